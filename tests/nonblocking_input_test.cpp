// A parent may hand the program a non-blocking standard input. The program
// still waits at each prompt and at the pause, and leaves the flag as it
// found it for those who share the descriptor.

#include <fcntl.h>
#include <gtest/gtest.h>

#include "expected.h"
#include "program.h"

namespace {

class NonblockingInput : public testing::TestWithParam<bool> {};

TEST_P(NonblockingInput, WaitsAsWithABlockingOne)
{
    Options options;
    options.on_terminal = GetParam();
    options.input_nonblocking = true;
    Program program(options);

    ASSERT_TRUE(program.wait_until_reading_input());
    EXPECT_NE(program.output().find("Inserire l'elemento1"), std::string::npos);
    EXPECT_EQ(program.output().find("Inserire l'elemento2"), std::string::npos);
    // A carriage return is white space on a pipe, and a line end on a
    // terminal.
    program.send("1 2 3 4 5 6 7\r");
    ASSERT_TRUE(program.wait_for_output(pause_request));
    ASSERT_TRUE(program.wait_until_reading_input());
    program.send("x");
    const Outcome outcome = program.finish();

    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(program.input_flags() & O_NONBLOCK, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Input, NonblockingInput, testing::Values(false, true), [](const testing::TestParamInfo<bool>& info) {
        return info.param ? "terminal" : "pipe";
    });

} // namespace
