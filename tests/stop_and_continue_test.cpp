// Stopped and continued at the pause: the terminal is left to the shell as
// it was found, and taken up again, with the request shown again, however
// the continue comes.

#include <sys/ptrace.h>

#include "terminal.h"

namespace {

using std::chrono::milliseconds;

class ContinueStream : public Terminal {
protected:
    // A sanitizer's leak check at the end stops the program with ptrace,
    // and would never finish under a stream of continues: it is left out.
    ContinueStream()
        : Terminal(terminal_options([](Options& options) {
              const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
              options.env = {
                  "ASAN_OPTIONS=" + std::string(sanitizer_options != nullptr ? sanitizer_options : "")
                  + ":detect_leaks=0"};
          }))
    {
    }
};

// A continue that arrives as the pause ends, even just after the terminal is
// put back, leaves the terminal as it was found.
TEST_F(ContinueStream, AsThePauseEndsLeavesTheTerminalAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    program.send("x");
    // From the moment the terminal is put back until the program has gone.
    ASSERT_TRUE(program.wait_until(
        [&] { return same_settings(settings_before, settings()); },
        "waited for the terminal to be put back",
        can_go_on_now_and_then(),
        milliseconds(0)));
    ASSERT_TRUE(program.wait_until(
        [&] { return !program.running() || !program.signal(SIGCONT); },
        "waited for the program to end under a stream of continues",
        can_go_on_now_and_then(),
        milliseconds(0)));
    const Outcome outcome = program.finish();

    EXPECT_EQ(outcome.status, 0);
    expect_settings_as_before();
}

// A stream of continues while the pause takes a key typed ahead: the key
// is taken alone, and the terminal is put back.
TEST_F(ContinueStream, WithAKeyTypedAheadLeavesTheRest)
{
    ASSERT_NO_FATAL_FAILURE(answer_up_to_the_seventh_prompt());
    program.send("7\rxls\r");
    // Continues take a moment each, and the key ends the pause at once.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    ASSERT_TRUE(program.wait_until(
        [&] { return !program.running() || !program.signal(SIGCONT); },
        "waited 10 s for the program to end under a stream of continues",
        [&] { return std::chrono::steady_clock::now() < give_up; },
        milliseconds(0)));
    const Outcome outcome = program.finish();

    EXPECT_EQ(outcome.status, 0);
    expect_settings_as_before();
    EXPECT_EQ(left_in_terminal(program.terminal()), "ls\n");
}

// Another process that shares standard input makes it non-blocking while
// the program is stopped at the pause. Continued, the pause still waits for
// its key, and the flag, which is not the program's, stays as it was set.
TEST_F(Terminal, SomeoneElsesNonblockingFlagLeavesThePauseWaiting)
{
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    ASSERT_TRUE(program.stop());
    program.set_input_nonblocking(true);
    ASSERT_TRUE(program.signal(SIGCONT));
    ASSERT_NO_FATAL_FAILURE(expect_still_waiting());
    expect_pause_ends_on_key();
    EXPECT_NE(program.input_flags() & O_NONBLOCK, 0) << "the flag, not the program's, was cleared";
}

// Started as a shell starts a job, where a stop signal stops the program
// (one that leads its own session would discard it).
class StopSignal : public Terminal, public testing::WithParamInterface<int> {
protected:
    StopSignal() : Terminal(terminal_options([](Options& options) { options.as_job = true; })) {}

    // Sends the job the stop signal under test, and a SIGCONT while its
    // handler of the signal runs: the job is held by tracing it at the
    // first system call after the signal is delivered, and let go once the
    // SIGCONT is on its way.
    void continue_while_the_stop_is_handled(pid_t job)
    {
        ASSERT_EQ(ptrace(PTRACE_SEIZE, job, nullptr, nullptr), 0) << std::strerror(errno);
        ASSERT_TRUE(program.signal(job, GetParam()));
        ASSERT_EQ(WSTOPSIG(program.traced_stop(job)), GetParam()) << "the signal was not delivered";
        ASSERT_EQ(ptrace(PTRACE_SYSCALL, job, nullptr, GetParam()), 0) << std::strerror(errno);
        ASSERT_EQ(WSTOPSIG(program.traced_stop(job)), SIGTRAP) << "no system call was made";
        ASSERT_TRUE(program.signal(job, SIGCONT));
        ASSERT_EQ(ptrace(PTRACE_DETACH, job, nullptr, 0), 0) << std::strerror(errno);
    }
};

// A continue sent after a stop signal wins, as it does for a program that
// leaves stop signals alone, even when it comes while the program is
// putting the terminal back to stop: the pause goes on, shows its request
// again and takes its key. It is never left stopped.
TEST_P(StopSignal, OvertakenByAContinueLeavesThePauseGoingOn)
{
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    const pid_t job = child_of(program.pid());
    ASSERT_GT(job, 0);
    const std::size_t shown = program.output().size();
    ASSERT_NO_FATAL_FAILURE(continue_while_the_stop_is_handled(job));
    ASSERT_TRUE(program.wait_until(
        [&] { return program.output().find("\r" + std::string(pause_request), shown) != std::string::npos; },
        "waited for the request again",
        // Continued already, a program that stops stays stopped; one that
        // waits for its key without showing the request waits for the test.
        [&] { return process_state(job) != 'T' && program.can_go_on(); }));
    ASSERT_TRUE(program.wait_until_reading_input(job));
    expect_single_key_mode();
    expect_pause_ends_on_key();
}

// The stop signal again while the continued pause shows its request again,
// held up there by the terminal's stopped output: the program stops once
// more with the terminal put back, and goes on when continued.
TEST_P(StopSignal, AgainAsThePauseGoesOnStopsWithTheTerminalPutBack)
{
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    const pid_t job = child_of(program.pid());
    ASSERT_GT(job, 0);
    ASSERT_TRUE(program.stop(job, GetParam()));
    ASSERT_EQ(tcflow(program.terminal(), TCOOFF), 0);
    ASSERT_TRUE(program.signal(job, SIGCONT));
    ASSERT_TRUE(program.wait_until(
        [&] { return program.writing_output(); },
        "waited for the request again to be held up",
        [&] { return program.can_go_on(); }));
    ASSERT_TRUE(program.signal(job, GetParam()));
    ASSERT_EQ(tcflow(program.terminal(), TCOON), 0);
    ASSERT_TRUE(program.wait_until(
        [&] { return process_stopped(job); },
        "waited for the program to stop again",
        [&] { return program.can_go_on(); }));
    expect_settings_as_before();
    ASSERT_TRUE(program.signal(job, SIGCONT));
    ASSERT_TRUE(program.wait_until_reading_input(job));
    expect_single_key_mode();
    expect_pause_ends_on_key();
}

INSTANTIATE_TEST_SUITE_P(
    Signals,
    StopSignal,
    testing::Values(SIGTSTP, SIGTTIN, SIGTTOU),
    [](const testing::TestParamInfo<int>& info) { return signal_name(info.param); });

} // namespace
