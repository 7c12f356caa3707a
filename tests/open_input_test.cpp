// With standard input held open, the program waits where a person at the
// console would be asked to type, and nowhere else.

#include <gtest/gtest.h>

#include "expected.h"
#include "program.h"

namespace {

struct Case {
    const char* name;
    const char* input;
    // The prompt line the program waits after; 8 for the pause.
    int waits_at;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class OpenInput : public testing::TestWithParam<Case> {};

TEST_P(OpenInput, WaitsOnlyWhereInputIsMissing)
{
    Program program;
    program.send(GetParam().input);
    // Wherever the program waits, it says so at once: a program that waits
    // in the wrong place fails here, not at the end of a long wait.
    ASSERT_TRUE(program.wait_until_reading_input());
    const int last_prompt = std::min(GetParam().waits_at, 7);
    if (GetParam().waits_at <= 7)
        EXPECT_EQ(program.output(), prompt_lines(1, last_prompt));
    else
        expect_pause_request(after_prompts(program.output()));

    program.close_input();
    const Outcome outcome = program.finish();
    expect_complete_run(outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Input,
    OpenInput,
    testing::Values(
        Case{"nothing_yet", "", 1},
        Case{"empty_lines_ask_nothing_new", "\n\n \t\n", 1},
        Case{"one_number_a_line", "1\n2\n3\n", 4},
        Case{"several_numbers_a_line", "1 2\t3\n", 4},
        Case{"all_seven_on_one_line", "1 2 3 4 5 6 7\n", 8},
        Case{"carriage_returns", "1\r\n2\r\n", 3},
        Case{"signs", "+5\n-5\n", 3},
        Case{"largest", "2147483647\n", 2},
        Case{"smallest", "-2147483648\n", 2},
        Case{"leading_zeros", "007\n", 2},
        Case{"number_not_yet_ended", "12", 1},
        Case{"letter_for_element_3", "1\n2\nx\n", 8},
        Case{"letter_first", "abc\n", 8},
        Case{"lone_sign", "-\n", 8},
        Case{"lone_sign_then_digit", "- 5\n", 8},
        Case{"one_beyond_largest", "2147483648\n", 8},
        Case{"one_beyond_smallest", "-2147483649\n", 8},
        Case{"hexadecimal", "0x10\n", 8},
        Case{"number_then_letters", "12abc\n", 8},
        Case{"decimal_point", "1.5\n", 8}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The pause takes the byte after the numbers from the pipe itself: what the
// program had already read along with the numbers does not end it.
TEST(OpenInput, PauseWaitsForOneMoreByte)
{
    Program program;
    program.send("1 2 3 4 5 6 7 8 9\n");
    ASSERT_TRUE(program.wait_until_reading_input());
    expect_pause_request(after_prompts(program.output()));

    program.send("k");
    const Outcome outcome = program.finish();
    expect_complete_run(outcome);
}

} // namespace
