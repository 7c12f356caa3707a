// The program at the pause in an interactive shell's job control, as a
// person meets it: stopped, brought back with fg, or killed while stopped.

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <termios.h>

#include "expected.h"
#include "program.h"

namespace {

// Gone, or a zombie that the shell has yet to reap: a shell at its prompt
// may reap a background job only when it next reads a command.
bool has_ended(pid_t pid)
{
    const char state = process_state(pid);
    return state == '\0' || state == 'Z';
}

// The stop signal is the parameter.
class JobControl : public testing::TestWithParam<int> {
protected:
    JobControl() : shell(shell_options()) {}

    static Options shell_options()
    {
        Options options;
        options.on_terminal = true;
        options.command = {"/bin/bash", "--norc", "--noprofile", "-i"};
        options.env = {"PS1=$ ", "TERM=dumb", "HISTFILE=/dev/null", "INPUTRC=/dev/null"};
        return options;
    }

    termios settings() const
    {
        termios now{};
        EXPECT_EQ(tcgetattr(shell.terminal(), &now), 0);
        return now;
    }

    // Starts the program from the shell, answers its prompts, and stops it
    // at the pause with the signal under test.
    void stop_the_program_at_the_pause()
    {
        ASSERT_TRUE(shell.wait_until_reading_input(shell.pid()));
        settings_at_prompt = settings();
        shell.send(program_file() + "\r");
        ASSERT_TRUE(shell.wait_until(
            [&] { return (program = child_of(shell.pid())) > 0; }, "waited for the program"));
        ASSERT_TRUE(shell.wait_until_reading_input(program));
        shell.send("1 2 3 4 5 6 7\r");
        ASSERT_TRUE(shell.wait_for_output(pause_request));
        ASSERT_TRUE(shell.wait_until_reading_input(program));
        settings_at_pause = settings();

        kill(program, GetParam());
        ASSERT_TRUE(shell.wait_until([&] { return process_state(program) == 'T'; }, "waited for the stop"));
        ASSERT_TRUE(shell.wait_until_reading_input(shell.pid()));
    }

    Program shell;
    pid_t program = -1;
    termios settings_at_prompt{};
    termios settings_at_pause{};
};

// Brought back with fg, the pause takes one key again, without echo, and the
// shell gets its terminal back as it was.
TEST_P(JobControl, PauseTakesOneKeyAfterFg)
{
    stop_the_program_at_the_pause();
    shell.send("fg\r");
    ASSERT_TRUE(shell.wait_until(
        [&] { return process_state(program) != 'T'; }, "waited for the program to continue"));
    ASSERT_TRUE(shell.wait_until_reading_input(program));
    EXPECT_TRUE(same_settings(settings(), settings_at_pause));

    const std::size_t before_key = shell.output().size();
    shell.send("x");
    ASSERT_TRUE(shell.wait_until([&] { return has_ended(program); }, "waited for the end"));
    ASSERT_TRUE(shell.wait_until_reading_input(shell.pid()));
    EXPECT_EQ(shell.output().substr(before_key), "\r\n");
    EXPECT_TRUE(same_settings(settings(), settings_at_prompt));
    shell.send("echo status=$?\r");
    EXPECT_TRUE(shell.wait_for_output("status=0"));
}

// A stopped pause ends on kill %1 like any program, without stopping again
// and without touching the terminal that the shell now uses.
TEST_P(JobControl, StoppedPauseEndsOnKill)
{
    stop_the_program_at_the_pause();
    shell.send("kill %1\r");
    ASSERT_TRUE(shell.wait_until([&] { return has_ended(program); }, "waited for the end"));
    ASSERT_TRUE(shell.wait_until_reading_input(shell.pid()));
    EXPECT_TRUE(same_settings(settings(), settings_at_prompt));
}

INSTANTIATE_TEST_SUITE_P(
    StopSignals,
    JobControl,
    testing::Values(SIGTSTP, SIGSTOP, SIGTTIN, SIGTTOU),
    [](const testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

} // namespace
