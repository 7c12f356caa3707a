// The pause with its key typed on one terminal and its output going
// elsewhere, where a write may wait: a pipe that nobody reads, another
// terminal whose output is stopped, as Ctrl-S typed there would stop it, or
// a pseudo-terminal's master side that nobody reads.
// While the program waits on its output, the settings of the terminal the
// key is typed on are as the user left them, and a Ctrl-C typed there, the
// program's controlling terminal, ends the program as at a prompt. Once the
// pause is over, they are the user's alone: a continue does not put
// single-key mode back on, and a change the user makes stays when a signal
// then ends the program.

#include <fstream>
#include <limits>

#include "terminal.h"

namespace {

enum class Output : unsigned char { pipe, other_terminal, master };

// What is done while the write waits.
enum class Meanwhile : unsigned char {
    // Typed on the terminal the key is typed on.
    ctrl_c,
    // SIGCONT, sent while the program runs; then the output's reader
    // goes away, so that the write fails and the run ends.
    continued,
    // The user turns the terminal's echo off, as `stty -echo` run from
    // elsewhere does; then SIGTERM.
    echo_turned_off_then_term,
};

struct Blocked {
    const char* name;
    Output output;
    // The write that waits: the line end after the key, or else the request.
    bool at_line_end;
    bool input_nonblocking;
    Meanwhile meanwhile = Meanwhile::ctrl_c;
};

void PrintTo(const Blocked& blocked, std::ostream* os) { *os << blocked.name; }

class BlockedOutput : public Terminal, public testing::WithParamInterface<Blocked> {
protected:
    BlockedOutput()
        : Terminal(terminal_options([](Options& options) {
              options.output_to_pipe = GetParam().output == Output::pipe;
              options.output_to_other_terminal = GetParam().output == Output::other_terminal;
              options.output_to_master = GetParam().output == Output::master;
              options.input_nonblocking = GetParam().input_nonblocking;
          }))
    {
    }

    // Types `typed`, a line. A master's output is not collected, so that
    // the wait that follows cannot see what the program wrote: there it
    // waits until the terminal has echoed the line and the program has
    // taken it, lest the read it was in before count.
    void type(std::string_view typed)
    {
        program.send(typed);
        if (GetParam().output == Output::master) {
            ASSERT_TRUE(
                program.wait_for_output(on_screen(std::string(typed.substr(0, typed.size() - 1)) + "\n")));
            ASSERT_TRUE(program.wait_until(
                [&] {
                    int unread = 0;
                    return ioctl(program.terminal(), FIONREAD, &unread) == 0 && unread == 0;
                },
                "waited for the line to be taken",
                [&] { return program.can_go_on(); }));
        }
    }

    // Waits until the program's output holds `written`, as it shows there
    // (but on a master), and the program waits for input.
    void wait_for_output_and_a_read(std::string_view written)
    {
        if (GetParam().output == Output::other_terminal) {
            ASSERT_TRUE(program.wait_for_output(on_screen(written)));
        } else if (GetParam().output == Output::pipe) {
            ASSERT_TRUE(program.wait_for_output(written));
        }
        ASSERT_TRUE(program.wait_until_reading_input());
    }

    // Whether `signal_number`, sent to the program, has yet to be taken by
    // it: pending for the process or its main thread, as /proc shows them, a
    // bit a signal, signal 1 the lowest.
    bool still_pending(int signal_number) const
    {
        std::ifstream status("/proc/" + std::to_string(program.pid()) + "/status");
        std::string field;
        std::string mask;
        while (status >> field) {
            if ((field == "SigPnd:" || field == "ShdPnd:") && status >> mask
                && (std::stoull(mask, nullptr, 16) >> (signal_number - 1U) & 1U) != 0)
                return true;
            status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        }
        return false;
    }

    void block_output()
    {
        if (GetParam().output == Output::other_terminal)
            ASSERT_EQ(tcflow(program.output_terminal(), TCOOFF), 0);
        else
            program.stop_reading_output();
    }
};

TEST_P(BlockedOutput, LeavesTheTerminalSettingsToTheUser)
{
    ASSERT_NO_FATAL_FAILURE(wait_for_output_and_a_read(prompt_lines(1, 1)));
    if (GetParam().at_line_end) {
        ASSERT_NO_FATAL_FAILURE(type("1 2 3 4 5 6 7\r"));
        ASSERT_NO_FATAL_FAILURE(wait_for_output_and_a_read(pause_request));
        ASSERT_NO_FATAL_FAILURE(expect_single_key_mode());
        ASSERT_NO_FATAL_FAILURE(block_output());
        program.send("x");
    } else {
        ASSERT_NO_FATAL_FAILURE(type("1 2 3 4 5 6\r"));
        ASSERT_NO_FATAL_FAILURE(wait_for_output_and_a_read(prompt_lines(7, 7)));
        ASSERT_NO_FATAL_FAILURE(block_output());
        program.send("7\r");
    }
    ASSERT_TRUE(program.wait_until(
        [&] { return program.writing_output(); },
        "waited for the write to be held up",
        [&] { return program.can_go_on(); }));
    expect_settings_as_before();

    // The settings at the end: as before the run, or as the user set them.
    termios expected = settings_before;
    int expected_status = -SIGINT;
    switch (GetParam().meanwhile) {
    case Meanwhile::ctrl_c:
        program.send("\x03");
        break;
    case Meanwhile::continued:
        ASSERT_TRUE(program.signal(SIGCONT));
        // Taken, and its handler done: the program waits in its write again.
        ASSERT_TRUE(program.wait_until(
            [&] { return !still_pending(SIGCONT) && program.writing_output(); },
            "waited for the continue to be taken, and the write to wait again",
            [&] { return program.can_go_on(); }));
        EXPECT_TRUE(same_settings(settings_before, settings()))
            << "a continue after the pause changed the terminal's settings";
        program.close_output();
        expected_status = 0;
        break;
    case Meanwhile::echo_turned_off_then_term: {
        termios echo_off = settings();
        echo_off.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ASSERT_EQ(tcsetattr(program.terminal(), TCSANOW, &echo_off), 0);
        expected = settings();
        ASSERT_TRUE(program.signal(SIGTERM));
        expected_status = -SIGTERM;
        break;
    }
    }
    const Outcome outcome = program.finish(std::chrono::seconds(5), "what was done while the write waited");

    EXPECT_EQ(outcome.status, expected_status);
    EXPECT_TRUE(same_settings(expected, settings())) << "the terminal's settings are not the user's";
    EXPECT_EQ(program.input_flags(), program.input_flags_at_start())
        << "standard input's status flags were not left as they were";
}

INSTANTIATE_TEST_SUITE_P(
    Outputs,
    BlockedOutput,
    testing::Values(
        Blocked{"request_on_a_full_pipe", Output::pipe, false, false},
        Blocked{"line_end_on_a_full_pipe", Output::pipe, true, false},
        Blocked{"request_on_a_stopped_terminal", Output::other_terminal, false, false},
        Blocked{"line_end_on_a_stopped_terminal", Output::other_terminal, true, false},
        Blocked{"request_on_a_full_master", Output::master, false, false},
        Blocked{"line_end_on_a_full_master", Output::master, true, false},
        Blocked{"request_on_a_full_pipe_with_nonblocking_input", Output::pipe, false, true},
        Blocked{"line_end_on_a_stopped_terminal_with_nonblocking_input", Output::other_terminal, true, true},
        // Non-blocking input keeps the handlers for the whole run: only so
        // does a signal after the pause reach them.
        Blocked{
            "line_end_on_a_full_pipe_continued_with_nonblocking_input",
            Output::pipe,
            true,
            true,
            Meanwhile::continued},
        Blocked{
            "line_end_on_a_full_pipe_echo_turned_off_then_term_with_nonblocking_input",
            Output::pipe,
            true,
            true,
            Meanwhile::echo_turned_off_then_term}),
    [](const testing::TestParamInfo<Blocked>& info) { return std::string(info.param.name); });

} // namespace
