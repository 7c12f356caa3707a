// The pause with its key typed on one terminal and its output going
// elsewhere, where a write may wait: a pipe that nobody reads, another
// terminal whose output is stopped, as Ctrl-S typed there would stop it, or
// a pseudo-terminal's master side that nobody reads.
// While the program waits on its output, the settings of the terminal the
// key is typed on are as the user left them, and a Ctrl-C typed there, the
// program's controlling terminal, ends the program as at a prompt.

#include "terminal.h"

namespace {

enum class Output : unsigned char { pipe, other_terminal, master };

struct Blocked {
    const char* name;
    Output output;
    // The write that waits: the line end after the key, or else the request.
    bool at_line_end;
    bool input_nonblocking;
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

    void block_output()
    {
        if (GetParam().output == Output::other_terminal)
            ASSERT_EQ(tcflow(program.output_terminal(), TCOOFF), 0);
        else
            program.stop_reading_output();
    }
};

TEST_P(BlockedOutput, LeavesTheTerminalAsFoundAndCtrlCEndsTheProgram)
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

    program.send("\x03");
    const Outcome outcome = program.finish(std::chrono::seconds(5), "Ctrl-C");

    EXPECT_EQ(outcome.status, -SIGINT);
    expect_settings_as_before();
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
        Blocked{"line_end_on_a_stopped_terminal_with_nonblocking_input", Output::other_terminal, true, true}),
    [](const testing::TestParamInfo<Blocked>& info) { return std::string(info.param.name); });

} // namespace
