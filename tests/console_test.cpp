// The Windows program at a console, as a person at the home platform meets
// it: wine gives a console program started on a terminal a console there.
// What the console draws is compared as the screen shows it; the request
// to press a key and what follows the key are the command processor's own,
// and wine's, and are not pinned.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <gtest/gtest.h>
#include <string>
#include <termios.h>

#include "expected.h"
#include "program.h"
#include "settings.h"

namespace {

// The text that the console draws, as it stands on the screen: its
// control sequences left out, but for cursor moves to the right, which
// stand for blanks, and each line ended by a line feed alone.
std::string drawn_text(std::string_view output)
{
    std::string text;
    for (std::size_t at = 0; at < output.size(); ++at) {
        const char c = output[at];
        if (c == '\r')
            continue;
        if (c != '\x1b' || at + 1 >= output.size() || output[at + 1] != '[') {
            text += c;
            continue;
        }
        std::size_t end = at + 2;
        while (end < output.size() && (output[end] < 0x40 || output[end] > 0x7e))
            ++end;
        if (end < output.size() && output[end] == 'C') {
            const std::string count(output.substr(at + 2, end - at - 2));
            text.append(count.empty() ? 1 : std::stoul(count), ' ');
        }
        at = end;
    }
    return text;
}

class Console : public testing::Test {
protected:
    Console() : program(console_options()) { tcgetattr(program.terminal(), &settings_before); }

    static Options console_options()
    {
        Options options;
        options.on_terminal = true;
        options.console_reads_ahead = true;
        return options;
    }

    // Whether what the console has drawn so far begins with `screen`, or may
    // still come to: the program's output only grows, and an ESC at its very
    // end may yet begin a control sequence. While the program lives, only
    // this tells that a wait for the screen is in vain: the console reads the
    // terminal ahead of the program, so no read of it tells whether the
    // program waits for input.
    bool may_still_draw(const std::string& screen) const
    {
        std::string drawn = drawn_text(program.output());
        if (!drawn.empty() && drawn.back() == '\x1b')
            drawn.pop_back();
        const std::size_t common = std::min(drawn.size(), screen.size());
        return drawn.compare(0, common, screen, 0, common) == 0;
    }

    // Waits until what the console has drawn begins with `screen`.
    bool wait_for_drawn(const std::string& screen, CallSite at = CallSite())
    {
        return program.wait_until(
            [&] { return drawn_text(program.output()).compare(0, screen.size(), screen) == 0; },
            "waited for \"" + screen + "\" on the screen",
            [&] { return may_still_draw(screen); },
            std::chrono::milliseconds(20),
            at);
    }

    Program program;
    termios settings_before{};
};

// Each prompt before the typing, each number echoed as typed, one key
// without Enter to end the pause, status 0, the terminal as it was.
TEST_F(Console, PersonTypesTheNumbersAndPressesAKey)
{
    std::string screen;
    for (int number = 1; number <= 7; ++number) {
        screen += "Inserire l'elemento" + std::to_string(number) + "\n";
        ASSERT_TRUE(wait_for_drawn(screen));
        ASSERT_EQ(drawn_text(program.output()), screen) << "more than the prompt before the typing";
        if (number == 1) {
            // Wine's console takes the terminal over, keys one by one,
            // once the program first asks for input; typed before that,
            // Enter would reach it as a line feed.
            ASSERT_TRUE(program.wait_until(
                [&] {
                    termios now{};
                    return tcgetattr(program.terminal(), &now) == 0 && (now.c_lflag & ICANON) == 0;
                },
                "waited for the console to take the terminal over"));
        }
        program.send(std::to_string(number * 11) + "\r");
        screen += std::to_string(number * 11) + "\n";
    }
    // The command processor's request, whatever its words.
    ASSERT_TRUE(program.wait_until(
        [&] {
            const std::string drawn = drawn_text(program.output());
            return drawn.size() > screen.size() + 1 && drawn.compare(0, screen.size(), screen) == 0;
        },
        "waited for the request to press a key",
        [&] { return may_still_draw(screen); }));
    program.send("x");
    // Far longer than wine takes, even emulated; a pause that waits for
    // Enter never ends.
    const Outcome outcome = program.finish(std::chrono::seconds(30), "the key");

    EXPECT_EQ(drawn_text(outcome.out).compare(0, screen.size(), screen), 0);
    EXPECT_EQ(outcome.status, 0);
    termios settings_after{};
    ASSERT_EQ(tcgetattr(program.terminal(), &settings_after), 0);
    EXPECT_TRUE(same_settings(settings_before, settings_after)) << "the terminal was not put back";
}

} // namespace
