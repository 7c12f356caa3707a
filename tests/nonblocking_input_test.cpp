// A parent may hand the program a non-blocking standard input. The program
// still waits at each prompt and at the pause, and leaves the flag as it
// found it for those who share the descriptor, however its run ends.

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <termios.h>
#include <thread>
#include <vector>

#include "expected.h"
#include "program.h"
#include "settings.h"

namespace {

struct Case {
    const char* name;
    bool on_terminal;
    // Typed, or sent, at the first prompt.
    std::string typed_at_prompt{};
    int signal_at_prompt = 0;
    int signal_at_pause = 0;
    std::vector<int> ignored_signals = {};
    // The exit status, or minus the number of the signal that ends the run.
    int status = 0;
    // Stopped at the first prompt, while another process that shares the
    // input makes it non-blocking again (as a shell may, for itself), then
    // continued.
    bool made_nonblocking_while_stopped = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class NonblockingInput : public testing::TestWithParam<Case> {};

TEST_P(NonblockingInput, WaitsAsWithABlockingOneAndPutsTheFlagBack)
{
    const Case& run = GetParam();
    Options options;
    options.on_terminal = run.on_terminal;
    options.input_nonblocking = true;
    options.ignored_signals = run.ignored_signals;
    Program program(options);
    termios settings_before{};
    if (run.on_terminal)
        tcgetattr(program.terminal(), &settings_before);

    ASSERT_TRUE(program.wait_until_reading_input());
    EXPECT_NE(program.output().find("Inserire l'elemento1"), std::string::npos);
    EXPECT_EQ(program.output().find("Inserire l'elemento2"), std::string::npos);
    if (!run.typed_at_prompt.empty())
        program.send(run.typed_at_prompt);
    if (run.signal_at_prompt != 0) {
        ASSERT_TRUE(program.signal(run.signal_at_prompt));
    }
    if (run.made_nonblocking_while_stopped) {
        ASSERT_TRUE(program.stop());
        program.set_input_nonblocking(true);
        ASSERT_TRUE(program.signal(SIGCONT));
    }
    const bool ends_at_prompt = run.status != 0 && run.signal_at_pause == 0;
    if (!ends_at_prompt) {
        // Whatever reached it at the prompt, the program still waits there.
        ASSERT_TRUE(program.wait_until_reading_input());
        EXPECT_EQ(program.output().find("Inserire l'elemento2"), std::string::npos);
        // A carriage return is white space on a pipe, and a line end on a
        // terminal.
        program.send("1 2 3 4 5 6 7\r");
        ASSERT_TRUE(program.wait_for_output(pause_request));
        ASSERT_TRUE(program.wait_until_reading_input());
        if (run.signal_at_pause != 0) {
            ASSERT_TRUE(program.signal(run.signal_at_pause));
        } else {
            program.send("x");
        }
    }
    const Outcome outcome = program.finish();

    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, run.status);
    EXPECT_NE(program.input_flags() & O_NONBLOCK, 0) << "the flag was not put back";
    EXPECT_EQ(program.input_flags(), program.input_flags_at_start()) << "the other flags were not left alone";
    if (run.on_terminal) {
        termios settings_after{};
        EXPECT_EQ(tcgetattr(program.terminal(), &settings_after), 0);
        EXPECT_TRUE(same_settings(settings_before, settings_after)) << "the terminal was not put back";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Input,
    NonblockingInput,
    testing::Values(
        Case{"pipe", false},
        Case{"terminal", true},
        Case{"pipe_SIGTERM_at_a_prompt", false, "", SIGTERM, 0, {}, -SIGTERM},
        Case{"terminal_interrupt_key_at_a_prompt", true, "\x03", 0, 0, {}, -SIGINT},
        Case{"terminal_interrupt_key_ignored", true, "\x03", 0, 0, {SIGINT}, 0},
        // No shell controls the program: the stop is discarded, and the run
        // goes on.
        Case{"terminal_suspend_key_at_a_prompt", true, "\x1a", 0, 0, {}, 0},
        Case{"pipe_made_nonblocking_while_stopped_at_a_prompt", false, "", 0, 0, {}, 0, true},
        Case{"terminal_made_nonblocking_while_stopped_at_a_prompt", true, "", 0, 0, {}, 0, true},
        Case{"terminal_SIGHUP_at_the_pause", true, "", 0, SIGHUP, {}, -SIGHUP},
        Case{"pipe_SIGTERM_at_the_pause", false, "", 0, SIGTERM, {}, -SIGTERM}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Another process that shares a pipe on standard input makes it
// non-blocking while the program is stopped at the pause. Continued, the
// pause still waits for its byte, and the flag, which is not the
// program's, stays as it was set.
TEST(NonblockingInput, SetByAnotherProcessLeavesThePauseWaiting)
{
    Program program;
    program.send("1 2 3 4 5 6 7\n");
    ASSERT_TRUE(program.wait_until_reading_input());
    ASSERT_TRUE(program.stop());
    program.set_input_nonblocking(true);
    ASSERT_TRUE(program.signal(SIGCONT));
    // Still waiting a while later, once the continued read has long been
    // taken up again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(program.wait_until_reading_input());
    program.send("x");
    const Outcome outcome = program.finish();

    expect_complete_run(outcome);
    EXPECT_NE(program.input_flags() & O_NONBLOCK, 0) << "the flag, not the program's, was cleared";
}

} // namespace
