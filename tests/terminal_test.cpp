// A person at a terminal: prompts appear before the typing, the pause takes
// one key without Enter or echo, and the terminal is left as it was found,
// whatever arrives at the pause and whatever signal ends it.

#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <vector>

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

std::string signal_name(int signal_number)
{
    const char* abbreviation = sigabbrev_np(signal_number);
    return abbreviation != nullptr ? abbreviation : "SIG" + std::to_string(signal_number);
}

class Terminal : public testing::Test {
protected:
    explicit Terminal(const Options& options = terminal_options()) : program(options)
    {
        tcgetattr(program.terminal(), &settings_before);
    }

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
    // Sent a few milliseconds apart, as a slow link or a terminal
    // multiplexer delivers them.
    std::vector<std::string> pieces;
};

void PrintTo(const Key& key, std::ostream* os) { *os << key.name; }

// A few hundred lines of shell commands, cut where a terminal's writes
// would cut them.
std::vector<std::string> paste()
{
    std::string text;
    for (int line = 1; line <= 300; ++line)
        text += "echo pasted line " + std::to_string(line) + "\r";
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < text.size(); at += 512)
        pieces.push_back(text.substr(at, 512));
    return pieces;
}

class PauseKey : public Terminal, public testing::WithParamInterface<Key> {};

// One key ends the pause: no Enter, no echo, nothing left behind for the
// next reader of the terminal, however its bytes arrive.
TEST_P(PauseKey, EndsThePauseAlone)
{
    type_numbers_up_to_the_pause();
    const std::string before_key = program.output();
    for (const std::string& piece : GetParam().pieces) {
        if (&piece != &GetParam().pieces.front())
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        program.send(piece);
    }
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
        Key{"letter", {"x"}},
        Key{"enter", {"\r"}},
        Key{"space", {" "}},
        Key{"interrupt", {"\x03"}},
        Key{"quit", {"\x1c"}},
        Key{"suspend", {"\x1a"}},
        Key{"stop_output", {"\x13"}},
        Key{"end_of_file", {"\x04"}},
        Key{"literal_next", {"\x16"}},
        Key{"escape", {"\x1b"}},
        Key{"arrow_up", {"\x1b[A"}},
        Key{"function_key_5", {"\x1b[15~"}},
        Key{"arrow_up_in_two_pieces", {"\x1b", "[A"}},
        Key{"function_key_5_byte_by_byte", {"\x1b", "[", "1", "5", "~"}},
        Key{"held_key", {"x", "x", "x", "x", "x", "x"}},
        Key{"paste", paste()}),
    [](const testing::TestParamInfo<Key>& info) { return std::string(info.param.name); });

class PauseSignal : public Terminal, public testing::WithParamInterface<int> {};

// Any signal that ends the program during the pause puts the terminal back
// first, then ends the program as that signal would have.
TEST_P(PauseSignal, LeavesTheTerminalAsItWas)
{
    type_numbers_up_to_the_pause();
    kill(program.pid(), GetParam());
    const Outcome outcome = program.finish();

    EXPECT_EQ(outcome.status, -GetParam());
    expect_settings_as_before();
}

// Every signal whose default action ends a process, but SIGPIPE, which the
// program ignores throughout.
INSTANTIATE_TEST_SUITE_P(
    Signals,
    PauseSignal,
    testing::Values(
        SIGHUP,
        SIGINT,
        SIGQUIT,
        SIGILL,
        SIGTRAP,
        SIGABRT,
        SIGBUS,
        SIGFPE,
        SIGUSR1,
        SIGSEGV,
        SIGUSR2,
        SIGALRM,
        SIGTERM,
        SIGSTKFLT,
        SIGXCPU,
        SIGXFSZ,
        SIGVTALRM,
        SIGPROF,
        SIGIO,
        SIGPWR,
        SIGSYS,
        SIGRTMIN,
        SIGRTMAX),
    [](const testing::TestParamInfo<int>& info) { return signal_name(info.param); });

class IgnoredSignal : public Terminal, public testing::WithParamInterface<int> {
protected:
    IgnoredSignal() : Terminal(ignoring(GetParam())) {}

    static Options ignoring(int signal_number)
    {
        Options options = terminal_options();
        options.ignored_signals = {signal_number};
        return options;
    }
};

// A signal ignored when the program starts, as nohup or `trap '' SIG`
// leave it, is still ignored at the pause: the key ends the run as usual.
TEST_P(IgnoredSignal, StaysIgnoredAtThePause)
{
    type_numbers_up_to_the_pause();
    kill(program.pid(), GetParam());
    program.send("x");
    const Outcome outcome = program.finish();

    EXPECT_EQ(outcome.status, 0);
    expect_settings_as_before();
}

INSTANTIATE_TEST_SUITE_P(
    Signals,
    IgnoredSignal,
    testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1),
    [](const testing::TestParamInfo<int>& info) { return signal_name(info.param); });

class OutputToPipe : public Terminal {
protected:
    OutputToPipe() : Terminal(output_to_pipe()) {}

    static Options output_to_pipe()
    {
        Options options = terminal_options();
        options.output_to_pipe = true;
        return options;
    }
};

// `elementi > file`: the terminal is still standard input, so the pause
// still takes a single key there.
TEST_F(OutputToPipe, PauseTakesOneKey)
{
    ASSERT_TRUE(program.wait_for_output(prompt_lines(1, 1)));
    ASSERT_TRUE(program.wait_until_reading_input());
    program.send("1 2 3 4 5 6 7\r");
    ASSERT_TRUE(program.wait_for_output(pause_request));
    ASSERT_TRUE(program.wait_until_reading_input());
    program.send("x");
    const Outcome outcome = program.finish();

    expect_complete_run(outcome);
    expect_settings_as_before();
}

} // namespace
