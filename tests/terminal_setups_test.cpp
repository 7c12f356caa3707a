// The ways a program can be started on a terminal: output to a pipe or to
// another terminal, input from one that does not control it, through
// /dev/tty or a script. The pause takes one key in each.

#include "terminal.h"

namespace {

class OutputToPipe : public Terminal {
protected:
    OutputToPipe() : Terminal(terminal_options([](Options& options) { options.output_to_pipe = true; })) {}

    void answer_up_to_the_pause()
    {
        ASSERT_TRUE(program.wait_for_output(prompt_lines(1, 1)));
        ASSERT_TRUE(program.wait_until_reading_input());
        program.send("1 2 3 4 5 6 7\r");
        ASSERT_TRUE(program.wait_for_output(pause_request));
        ASSERT_TRUE(program.wait_until_reading_input());
    }
};

// `elementi > file`: the terminal is still standard input, so the pause
// still takes a single key there.
TEST_F(OutputToPipe, PauseTakesOneKey)
{
    ASSERT_NO_FATAL_FAILURE(answer_up_to_the_pause());
    program.send("x");
    const Outcome outcome = program.finish();

    expect_complete_run(outcome);
    expect_settings_as_before();
}

// Stopped and continued, the pause shows its request again on the terminal
// only: a redirected output's bytes stay as they are.
TEST_F(OutputToPipe, ContinuedPauseWritesNothingMore)
{
    ASSERT_NO_FATAL_FAILURE(answer_up_to_the_pause());
    ASSERT_TRUE(program.stop());
    ASSERT_TRUE(program.signal(SIGCONT));
    ASSERT_TRUE(program.wait_until_reading_input());
    program.send("x");
    const Outcome outcome = program.finish();

    expect_complete_run(outcome);
    expect_settings_as_before();
}

// `elementi | head -8`: the reader quits at the pause, and the key still
// ends the run normally.
TEST_F(OutputToPipe, ReaderQuittingAtThePauseDoesNotEndTheRun)
{
    ASSERT_NO_FATAL_FAILURE(answer_up_to_the_pause());
    program.close_output();
    program.send("x");
    const Outcome outcome = program.finish();

    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    expect_settings_as_before();
}

class NotControllingTerminal : public Terminal {
protected:
    NotControllingTerminal()
        : Terminal(terminal_options([](Options& options) { options.controlling_terminal = false; }))
    {
    }
};

// `setsid -w elementi`: standard input is a terminal, though not the
// program's controlling one, and the pause takes one key there all the same.
TEST_F(NotControllingTerminal, PauseTakesOneKey)
{
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    expect_single_key_mode();
    expect_pause_ends_on_key();
}

// However the program is started on a terminal, the pause takes one key,
// and, stopped and continued, shows its request again where it shows on
// that terminal, and nowhere else.
struct Setup {
    const char* name;
    std::function<void(Options&)> adjust;
    bool request_shown_again;
    // The program runs as a child of the command started.
    bool started_by_the_command = false;
    // How standard output shows a line end.
    const char* line_end = "\r\n";
};

void PrintTo(const Setup& setup, std::ostream* os) { *os << setup.name; }

class PauseSetup : public Terminal, public testing::WithParamInterface<Setup> {
protected:
    PauseSetup() : Terminal(terminal_options(GetParam().adjust)) {}
};

// `sh -c` with the program's file as $0.
std::function<void(Options&)> shell_command(const char* script)
{
    return [script](Options& options) { options.command = {"/bin/sh", "-c", script, program_file()}; };
}

TEST_P(PauseSetup, PauseTakesOneKeyAfterAStop)
{
    ASSERT_TRUE(program.wait_until_reading_input());
    program.send("1 2 3 4 5 6 7\r");
    ASSERT_TRUE(program.wait_for_output(pause_request));
    ASSERT_TRUE(program.wait_until_reading_input());
    expect_single_key_mode();
    const pid_t elementi = GetParam().started_by_the_command ? child_of(program.pid()) : program.pid();

    ASSERT_TRUE(program.stop(elementi));
    ASSERT_TRUE(program.signal(elementi, SIGCONT));
    if (GetParam().request_shown_again) {
        ASSERT_TRUE(program.wait_for_output(std::string(pause_request) + "\r" + std::string(pause_request)));
    }
    ASSERT_TRUE(program.wait_until_reading_input());
    expect_single_key_mode();
    program.send("x");
    const Outcome outcome = program.finish();

    const std::string again = GetParam().request_shown_again ? "\r" + std::string(pause_request) : "";
    const std::size_t request = outcome.out.find(pause_request);
    ASSERT_NE(request, std::string::npos);
    EXPECT_EQ(outcome.out.substr(request), std::string(pause_request) + again + GetParam().line_end);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    expect_settings_as_before();
}

INSTANTIATE_TEST_SUITE_P(
    Setups,
    PauseSetup,
    testing::Values(
        Setup{"terminal", {}, true},
        Setup{"input_from_dev_tty", shell_command("exec \"$0\" </dev/tty"), true},
        Setup{"output_to_dev_tty", shell_command("exec \"$0\" >/dev/tty"), true},
        Setup{"both_on_dev_tty", shell_command("exec \"$0\" </dev/tty >/dev/tty"), true},
        // As make or a script starts it: in the shell's process group.
        Setup{"started_by_a_script", shell_command("\"$0\"; exit 0"), true, true},
        Setup{
            "output_to_a_pipe", [](Options& options) { options.output_to_pipe = true; }, false, false, "\n"},
        Setup{
            "output_to_another_terminal",
            [](Options& options) { options.output_to_other_terminal = true; },
            false},
        // `elementi < /dev/pts/5`: the request shows on the controlling
        // terminal, which another process may be using meanwhile.
        Setup{
            "input_from_another_terminal",
            [](Options& options) {
                options.output_to_other_terminal = true;
                options.other_terminal_controls = true;
            },
            false},
        Setup{
            "not_controlling_terminal", [](Options& options) { options.controlling_terminal = false; }, true},
        // A parent's signal mask, inherited: the continue is still seen.
        Setup{"continue_blocked", [](Options& options) { options.blocked_signals = {SIGCONT}; }, true}),
    [](const testing::TestParamInfo<Setup>& info) { return std::string(info.param.name); });

} // namespace
