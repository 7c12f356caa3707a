// The pause with standard input on a pipe, where scripts and graders feed
// the program: it takes one byte, and leaves the rest to whoever reads the
// pipe next.

#include <gtest/gtest.h>

#include "expected.h"
#include "program.h"

namespace {

// `{ elementi; cat; }`: what follows the byte that ends the pause, in the
// same burst or later, goes to cat.
TEST(PipePause, TakesOneByteAndLeavesTheRest)
{
    Options options;
    options.command = {"/bin/sh", "-c", "\"$0\"; cat", program_file()};
    Program program(options);
    program.send("1 2 3 4 5 6 7\n");
    ASSERT_TRUE(program.wait_until_reading_input());
    ASSERT_EQ(program.output(), prompt_lines(1, 7) + std::string(pause_request));
    program.send("ab");
    // The pause has ended, and cat waits for more.
    ASSERT_TRUE(program.wait_for_output(std::string(pause_request) + "\n"));
    ASSERT_TRUE(program.wait_until_reading_input());
    program.send("next");
    program.close_input();
    const Outcome outcome = program.finish();

    EXPECT_EQ(outcome.out, prompt_lines(1, 7) + std::string(pause_request) + "\nbnext");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

} // namespace
