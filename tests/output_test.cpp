// Whatever standard input holds, the program writes the seven prompt lines
// and the pause, nothing to standard error, and ends with status 0.

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "expected.h"
#include "program.h"

namespace {

struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> args;
    std::vector<std::string> env;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Output : public testing::TestWithParam<Case> {};

TEST_P(Output, IsSevenPromptLinesThenThePause)
{
    Options options;
    options.args = GetParam().args;
    options.env = GetParam().env;
    const PipeRun run(GetParam().input, options);

    expect_complete_run(run.outcome);
}

INSTANTIATE_TEST_SUITE_P(
    AnyInput,
    Output,
    testing::Values(
        Case{"one_number_a_line", "1\n2\n3\n4\n5\n6\n7\n", {}, {}},
        Case{"all_on_one_line", "1 2 3 4 5 6 7\n", {}, {}},
        Case{"more_than_seven", "1 2 3 4 5 6 7 8 9\n10\n", {}, {}},
        Case{"no_line_end_at_the_end", "1\n2\n3\n4\n5\n6\n7", {}, {}},
        Case{"carriage_returns", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n", {}, {}},
        Case{"empty", "", {}, {}},
        Case{"only_white_space", " \t\n\r\n\n", {}, {}},
        Case{"letter_for_element_3", "1\n2\nx\n4\n5\n6\n7\n", {}, {}},
        Case{"out_of_range", "99999999999999999999999\n2\n", {}, {}},
        Case{"range_limits", "2147483647\n-2147483648\n+0\n-0\n007\n0x10\n", {}, {}},
        Case{"binary_bytes", std::string("\x01\xff\x80\x00\n", 5), {}, {}},
        Case{"arguments_ignored", "1 2 3 4 5 6 7\n", {"--help", "-h", "3", ""}, {}},
        Case{
            "locale_ignored",
            "1 2 3 4 5 6 7\n",
            {},
            {"LC_ALL=it_IT.UTF-8", "LANG=it_IT.UTF-8", "LC_NUMERIC=de_DE.UTF-8"}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A long line without a digit fails the first read; nothing else is taken.
TEST(Output, LongInputIsHandledLikeAnyOther)
{
    const PipeRun run(std::string(1 << 20, 'x') + "\n");
    expect_complete_run(run.outcome);
}

// The run goes on to the end when whoever read its output has gone.
TEST(Output, ReaderGoingAwayDoesNotEndTheRun)
{
    Options options;
    options.output_reader_gone = true;
    const PipeRun run("1 2 3 4 5 6 7\n", options);
    EXPECT_EQ(run.outcome.err, "");
    EXPECT_EQ(run.outcome.status, 0);
}

// The pause never hands the word "pause" to a shell, which would run the
// first program of that name on PATH.
TEST(Output, NoProgramNamedPauseIsRun)
{
    char folder[] = "/tmp/elementi-path-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string impostor = std::string(folder) + "/pause";
    const std::string marker = std::string(folder) + "/ran";
    {
        std::ofstream script(impostor);
        script << "#!/bin/sh\necho impostor\ntouch '" << marker << "'\n";
    }
    chmod(impostor.c_str(), 0755);

    Options options;
    options.env = {"PATH=" + std::string(folder) + ":" + std::getenv("PATH")};
    const PipeRun run("1 2 3 4 5 6 7\n", options);

    expect_complete_run(run.outcome);
    EXPECT_NE(access(marker.c_str(), F_OK), 0) << "a program named pause was run";
    unlink(impostor.c_str());
    unlink(marker.c_str());
    rmdir(folder);
}

} // namespace
