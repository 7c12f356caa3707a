// A person at a terminal: prompts appear before the typing, the pause takes
// one key without Enter or echo, and the terminal is left as it was found.

#include <csignal>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include "expected.h"
#include "program.h"

namespace {

// What the terminal shows of standard output: each line end as CR LF.
std::string on_screen(std::string_view written)
{
    std::string shown;
    for (char c : written)
        c == '\n' ? shown.append("\r\n") : shown.append(1, c);
    return shown;
}

bool same_settings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag
        && a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

class Terminal : public testing::Test {
protected:
    Terminal() : program(terminal_options()) { tcgetattr(program.terminal(), &settings_before); }

    static Options terminal_options()
    {
        Options options;
        options.on_terminal = true;
        return options;
    }

    // Types the seven numbers, one line each, and waits for the pause.
    void type_numbers_up_to_the_pause()
    {
        std::string screen;
        for (int number = 1; number <= 7; ++number) {
            screen += on_screen(prompt_lines(number, number));
            ASSERT_TRUE(program.wait_for_output(screen));
            ASSERT_TRUE(program.wait_until_reading_input());
            ASSERT_EQ(program.output(), screen);
            program.send(std::to_string(number * 11) + "\r");
            screen += std::to_string(number * 11) + "\r\n"; // the terminal's echo
        }
        screen += pause_request;
        ASSERT_TRUE(program.wait_for_output(screen));
        ASSERT_TRUE(program.wait_until_reading_input());
        ASSERT_EQ(program.output(), screen);
    }

    void expect_settings_as_before()
    {
        termios settings_after;
        ASSERT_EQ(tcgetattr(program.terminal(), &settings_after), 0);
        EXPECT_TRUE(same_settings(settings_before, settings_after));
    }

    Program program;
    termios settings_before{};
};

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

struct Key {
    const char* name;
    const char* bytes;
};

void PrintTo(const Key& key, std::ostream* os) { *os << key.name; }

class PauseKey : public Terminal, public testing::WithParamInterface<Key> {};

// One key ends the pause at once: no Enter, no echo, nothing left behind.
TEST_P(PauseKey, EndsThePauseAlone)
{
    type_numbers_up_to_the_pause();
    const std::string before_key = program.output();
    program.send(GetParam().bytes);
    const Outcome outcome = program.finish();

    EXPECT_EQ(outcome.out, before_key + "\r\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    expect_settings_as_before();
    int left_over = -1;
    ASSERT_EQ(ioctl(program.terminal(), FIONREAD, &left_over), 0);
    EXPECT_EQ(left_over, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys,
    PauseKey,
    testing::Values(
        Key{"letter", "x"},
        Key{"enter", "\r"},
        Key{"space", " "},
        Key{"interrupt", "\x03"},
        Key{"quit", "\x1c"},
        Key{"suspend", "\x1a"},
        Key{"stop_output", "\x13"},
        Key{"end_of_file", "\x04"},
        Key{"literal_next", "\x16"},
        Key{"escape", "\x1b"},
        Key{"arrow_up", "\x1b[A"},
        Key{"function_key_5", "\x1b[15~"}),
    [](const testing::TestParamInfo<Key>& info) { return std::string(info.param.name); });

class PauseSignal : public Terminal, public testing::WithParamInterface<int> {};

// A signal that ends the program during the pause still puts the terminal
// back as it was.
TEST_P(PauseSignal, LeavesTheTerminalAsItWas)
{
    type_numbers_up_to_the_pause();
    kill(program.pid(), GetParam());
    const Outcome outcome = program.finish();

    EXPECT_EQ(outcome.status, -GetParam());
    expect_settings_as_before();
}

INSTANTIATE_TEST_SUITE_P(
    Signals,
    PauseSignal,
    testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT),
    [](const testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

} // namespace
