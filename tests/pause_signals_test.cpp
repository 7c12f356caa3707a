// Signals at the pause: one that ends the program puts the terminal back
// first; one that was ignored stays so; one that ends nothing leaves the
// pause waiting; one the moment single-key mode begins, or after the pause,
// finds everything in order.

#include <sys/ptrace.h>

#include "terminal.h"

namespace {

using std::chrono::milliseconds;

class PauseSignal : public Terminal, public testing::WithParamInterface<int> {};

// Any signal that ends the program during the pause puts the terminal back
// first, then ends the program as that signal would have.
TEST_P(PauseSignal, LeavesTheTerminalAsItWas)
{
    if (program_is_emulated() && GetParam() == SIGABRT)
        GTEST_SKIP()
            << "qemu-user ends at once on a SIGABRT sent to it, without passing it on to the program";
    if (program_is_emulated() && GetParam() == SIGRTMIN)
        GTEST_SKIP() << "qemu-user keeps signal " << SIGRTMIN << " for itself: the program never sees it";
    if (program_uses_musl() && GetParam() >= 32 && GetParam() <= 34)
        GTEST_SKIP() << "musl keeps signals 32 to 34 for itself: no program built on it can catch signal "
                     << GetParam();
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    ASSERT_TRUE(program.signal(GetParam()));
    const Outcome outcome = program.finish(std::chrono::seconds(5), "the signal");

    EXPECT_EQ(outcome.status, -GetParam());
    expect_settings_as_before();
    EXPECT_EQ(program.input_flags(), program.input_flags_at_start())
        << "standard input's status flags were not left as they were";
}

// Every signal whose default action ends a process, but SIGPIPE, which the
// program ignores throughout, and those the C library keeps for itself
// (the manual page's CAVEATS say which): the real-time ones start at this
// driver's SIGRTMIN, which a musl program keeps too, and skips above. The
// real-time signals between SIGRTMIN and SIGRTMAX are handled as those two
// are.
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
    IgnoredSignal()
        : Terminal(terminal_options([](Options& options) { options.ignored_signals = {GetParam()}; }))
    {
    }
};

// A signal ignored when the program starts, as nohup or `trap '' SIG`
// leave it, is still ignored at the pause: the key ends the run as usual.
TEST_P(IgnoredSignal, StaysIgnoredAtThePause)
{
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    ASSERT_TRUE(program.signal(GetParam()));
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

class HarmlessSignal : public Terminal, public testing::WithParamInterface<int> {};

// A signal that ends nothing by default (a resize, a child, urgent data, a
// continue) leaves the pause waiting for its key, in single-key mode.
TEST_P(HarmlessSignal, LeavesThePauseWaiting)
{
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    const std::string before_signal = program.output();
    ASSERT_TRUE(program.signal(GetParam()));
    ASSERT_NO_FATAL_FAILURE(expect_still_waiting());
    // A continued pause says again what it waits for.
    const std::string shown_again = GetParam() == SIGCONT ? "\r" + std::string(pause_request) : "";
    EXPECT_EQ(program.output(), before_signal + shown_again);
    expect_pause_ends_on_key();
}

INSTANTIATE_TEST_SUITE_P(
    Signals,
    HarmlessSignal,
    // And the stop signals, which a program that no shell controls (an
    // orphaned process group) is not stopped by: the pause goes on.
    testing::Values(SIGWINCH, SIGCHLD, SIGURG, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU),
    [](const testing::TestParamInfo<int>& info) { return signal_name(info.param); });

// A signal that ends the program just as single-key mode begins still puts
// the terminal back.
TEST_F(Terminal, SignalAsSingleKeyModeBeginsLeavesTheTerminalAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(answer_up_to_the_seventh_prompt());
    program.send("7\r");
    ASSERT_TRUE(program.wait_until(
        [&] { return (settings().c_lflag & ICANON) == 0; },
        "waited for single-key mode",
        can_go_on_now_and_then(),
        milliseconds(0)));
    ASSERT_TRUE(program.signal(SIGTERM));
    const Outcome outcome = program.finish(std::chrono::seconds(5), "the signal");

    EXPECT_EQ(outcome.status, -SIGTERM);
    expect_settings_as_before();
}

// The program held the moment the terminal is in single-key mode, before it
// does anything else, while a signal is sent. Run as a job, it is the test's
// grandchild: the driver, which waits for its own child, never takes the
// reports that tracing it brings.
class SingleKeyModeBegins : public Terminal {
protected:
    SingleKeyModeBegins() : Terminal(terminal_options([](Options& options) { options.as_job = true; })) {}

    // Types the seventh number and lets the program run one system call at a
    // time, whatever their numbers on its machine, until the terminal is
    // seen in single-key mode after one: the call that changed it. The
    // program is left there, traced and held.
    void hold_as_single_key_mode_begins()
    {
        ASSERT_NO_FATAL_FAILURE(answer_up_to_the_seventh_prompt());
        job = child_of(program.pid());
        ASSERT_GT(job, 0);
        ASSERT_TRUE(program.hold(job)) << "the program was not held";
        shown_before_seventh = program.output();
        program.send("7\r");
        do {
            ASSERT_TRUE(program.run_to_next_system_call(job))
                << "the program ended, or waited, before single-key mode";
        } while ((settings().c_lflag & ICANON) != 0);
    }

    void let_go() { ASSERT_EQ(ptrace(PTRACE_DETACH, job, nullptr, 0), 0) << std::strerror(errno); }

    pid_t job = -1;
    std::string shown_before_seventh;
};

// A signal that ends the program the moment single-key mode begins still
// puts the terminal back.
TEST_F(SingleKeyModeBegins, EndingSignalPutsTheTerminalBack)
{
    ASSERT_NO_FATAL_FAILURE(hold_as_single_key_mode_begins());
    ASSERT_TRUE(program.signal(job, SIGTERM));
    ASSERT_NO_FATAL_FAILURE(let_go());
    const Outcome outcome = program.finish(std::chrono::seconds(5), "the signal");

    EXPECT_EQ(outcome.status, -SIGTERM);
    expect_settings_as_before();
}

// A continue the moment single-key mode begins, before the request is
// shown: the request is shown once, and the pause takes its key.
TEST_F(SingleKeyModeBegins, ContinueShowsTheRequestOnce)
{
    ASSERT_NO_FATAL_FAILURE(hold_as_single_key_mode_begins());
    ASSERT_TRUE(program.signal(job, SIGCONT));
    ASSERT_NO_FATAL_FAILURE(let_go());
    ASSERT_TRUE(program.wait_for_output(pause_request));
    ASSERT_TRUE(program.wait_until_reading_input(job));
    EXPECT_EQ(program.output(), shown_before_seventh + "7\r\n" + std::string(pause_request));
    expect_single_key_mode();
    expect_pause_ends_on_key();
}

// A stream of resizes while keys arrive at the pause: none of them is ever
// echoed, nor left for the next reader.
TEST_F(Terminal, ResizesAtThePauseNeverEchoAKey)
{
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    const std::string before_keys = program.output();
    // A held key's repeats, 5 ms apart, taken as one key press, under
    // resizes as fast as they can be sent.
    for (int repeat = 0; repeat < 60 && program.running(); ++repeat) {
        program.send("x");
        const auto next_key = std::chrono::steady_clock::now() + milliseconds(5);
        while (std::chrono::steady_clock::now() < next_key && program.running())
            program.signal(SIGWINCH);
    }
    const Outcome outcome = program.finish();

    EXPECT_EQ(outcome.out, before_keys + "\r\n");
    EXPECT_EQ(outcome.status, 0);
    expect_settings_as_before();
    EXPECT_EQ(left_in_terminal(program.terminal()), "");
}

// Signals after the key, while the line end that follows it is held up
// because the terminal's output is stopped (tcflow()), then resumed.
struct AfterPause {
    const char* name;
    bool input_nonblocking;
    std::vector<int> signals;
    int status;
    // What the screen shows after the request once the output resumes: the
    // line end, unless the program has ended first; the request never again.
    const char* after_request;
};

void PrintTo(const AfterPause& after, std::ostream* os) { *os << after.name; }

class SignalAfterThePause : public Terminal, public testing::WithParamInterface<AfterPause> {
protected:
    SignalAfterThePause()
        : Terminal(terminal_options(
            [](Options& options) { options.input_nonblocking = GetParam().input_nonblocking; }))
    {
    }
};

TEST_P(SignalAfterThePause, LeavesAllAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    const std::string before_key = program.output();
    ASSERT_EQ(tcflow(program.terminal(), TCOOFF), 0);
    program.send("x");
    ASSERT_TRUE(program.wait_until(
        [&] { return program.writing_output(); },
        "waited for the line end to be held up",
        [&] { return program.can_go_on(); }));
    for (const int signal_number : GetParam().signals) {
        if (signal_number == SIGSTOP) {
            ASSERT_TRUE(program.stop());
        } else {
            ASSERT_TRUE(program.signal(signal_number));
        }
    }
    ASSERT_EQ(tcflow(program.terminal(), TCOON), 0);
    const Outcome outcome = program.finish(std::chrono::seconds(10), "the signals and the output resumed");

    EXPECT_EQ(outcome.status, GetParam().status);
    EXPECT_EQ(outcome.out, before_key + GetParam().after_request);
    expect_settings_as_before();
    if (GetParam().input_nonblocking) {
        EXPECT_NE(program.input_flags() & O_NONBLOCK, 0) << "the flag was not put back";
        EXPECT_EQ(program.input_flags(), program.input_flags_at_start())
            << "the other flags were not left alone";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals,
    SignalAfterThePause,
    testing::Values(
        AfterPause{"term", false, {SIGTERM}, -SIGTERM, ""},
        AfterPause{"term_with_nonblocking_input", true, {SIGTERM}, -SIGTERM, ""},
        AfterPause{"stop_and_continue", false, {SIGSTOP, SIGCONT}, 0, "\r\n"},
        AfterPause{"stop_and_continue_with_nonblocking_input", true, {SIGSTOP, SIGCONT}, 0, "\r\n"},
        AfterPause{
            "stop_continue_and_term_with_nonblocking_input",
            true,
            {SIGSTOP, SIGCONT, SIGTERM},
            -SIGTERM,
            ""}),
    [](const testing::TestParamInfo<AfterPause>& info) { return std::string(info.param.name); });

} // namespace
