// Prompts on a terminal: each appears before anything is typed, and an
// empty line asks for nothing new.

#include "terminal.h"

namespace {

TEST_F(Terminal, FirstPromptIsShownBeforeAnythingIsTyped)
{
    ASSERT_TRUE(program.wait_for_output(on_screen(prompt_lines(1, 1))));
    ASSERT_TRUE(program.wait_until_reading_input());
    EXPECT_EQ(program.output(), on_screen(prompt_lines(1, 1)));
}

TEST_F(Terminal, EmptyLinesAskForNothingNew)
{
    ASSERT_TRUE(program.wait_for_output(on_screen(prompt_lines(1, 1))));
    program.send("\r\r");
    program.send("5\r");
    ASSERT_TRUE(program.wait_for_output(on_screen(prompt_lines(2, 2))));
    EXPECT_EQ(
        program.output(), on_screen(prompt_lines(1, 1)) + "\r\n\r\n5\r\n" + on_screen(prompt_lines(2, 2)));
}

} // namespace
