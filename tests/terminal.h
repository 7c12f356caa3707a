// The program on a pseudo-terminal, as a person at a terminal meets it: the
// fixture that the terminal tests share, and what they look at there.
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "expected.h"
#include "program.h"
#include "settings.h"

// A key press may take up to a second; anything the pause does on its own,
// it has done by then.
inline constexpr std::chrono::milliseconds longer_than_a_key(1500);

// What the terminal shows of standard output: each line end as CR LF.
inline std::string on_screen(std::string_view written)
{
    std::string shown;
    for (char c : written)
        c == '\n' ? shown.append("\r\n") : shown.append(1, c);
    return shown;
}

// What the program left in its terminal for the next reader.
inline std::string left_in_terminal(int terminal)
{
    std::string left;
    pollfd waiting = {terminal, POLLIN, 0};
    char bytes[4096];
    ssize_t got = 0;
    while (poll(&waiting, 1, 0) > 0 && (got = read(terminal, bytes, sizeof bytes)) > 0)
        left.append(bytes, static_cast<std::size_t>(got));
    return left;
}

class Terminal : public testing::Test {
protected:
    explicit Terminal(const Options& options = terminal_options(nullptr)) : program(options)
    {
        tcgetattr(program.terminal(), &settings_before);
    }

    // A terminal for standard input and output, with what a fixture changes.
    static Options terminal_options(const std::function<void(Options&)>& adjust)
    {
        Options options;
        options.on_terminal = true;
        if (adjust)
            adjust(options);
        return options;
    }

    // Types the seven numbers, one line each, and waits for the pause.
    void type_numbers_up_to_the_pause(CallSite at = CallSite())
    {
        const testing::ScopedTrace from_the_test(at.file, at.line, "called from here");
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

    // Answers six prompts on one line and waits at the seventh, so that
    // whatever is sent after the seventh number is typed ahead of the pause.
    void answer_up_to_the_seventh_prompt(CallSite at = CallSite())
    {
        const testing::ScopedTrace from_the_test(at.file, at.line, "called from here");
        ASSERT_TRUE(program.wait_for_output(on_screen(prompt_lines(1, 1))));
        ASSERT_TRUE(program.wait_until_reading_input());
        program.send("1 2 3 4 5 6\r");
        ASSERT_TRUE(program.wait_for_output(on_screen(prompt_lines(7, 7))));
        ASSERT_TRUE(program.wait_until_reading_input());
    }

    // What a wait that looks every millisecond or more often, where the
    // moment it sees matters, gives up on: the program's can_go_on(). It is
    // asked at most every tenth of a second, and not in the wait's first
    // tenth: an ask may read /proc for every process, which takes time that
    // the wait would add to the moment it sees.
    std::function<bool()> can_go_on_now_and_then()
    {
        using Clock = std::chrono::steady_clock;
        return [this, next_ask = Clock::now() + std::chrono::milliseconds(100)]() mutable {
            if (Clock::now() < next_ask)
                return true;
            next_ask = Clock::now() + std::chrono::milliseconds(100);
            return program.can_go_on();
        };
    }

    termios settings() const
    {
        termios now{};
        EXPECT_EQ(tcgetattr(program.terminal(), &now), 0);
        return now;
    }

    void expect_settings_as_before(CallSite at = CallSite())
    {
        const testing::ScopedTrace from_the_test(at.file, at.line, "called from here");
        EXPECT_TRUE(same_settings(settings_before, settings()))
            << "the terminal's settings were not put back";
    }

    // Keys one by one, unechoed, and none of them acted on by the terminal.
    void expect_single_key_mode(CallSite at = CallSite())
    {
        const testing::ScopedTrace from_the_test(at.file, at.line, "called from here");
        const termios now = settings();
        EXPECT_EQ(local_flag_names(now.c_lflag & (ICANON | ECHO | ISIG)), "")
            << "the terminal is not in single-key mode: these are on";
    }

    // Still at the pause a while later, well past the time a key may take.
    void expect_still_waiting(CallSite at = CallSite())
    {
        const testing::ScopedTrace from_the_test(at.file, at.line, "called from here");
        std::this_thread::sleep_for(longer_than_a_key);
        ASSERT_TRUE(program.wait_until_reading_input());
        expect_single_key_mode();
    }

    // The key and the end of the run, with the terminal put back and
    // nothing typed left behind.
    void expect_pause_ends_on_key(CallSite at = CallSite())
    {
        const testing::ScopedTrace from_the_test(at.file, at.line, "called from here");
        const std::string output_before_key = program.output();
        program.send("x");
        const Outcome outcome = program.finish();
        EXPECT_EQ(outcome.out, output_before_key + "\r\n");
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.status, 0);
        expect_settings_as_before();
        EXPECT_EQ(left_in_terminal(program.terminal()), "");
    }

    Program program;
    termios settings_before{};
};
