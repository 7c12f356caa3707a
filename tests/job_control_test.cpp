// The program at the pause in an interactive shell's job control, as a
// person meets it: stopped, brought back with fg, or killed while stopped.

#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <termios.h>
#include <thread>

#include "expected.h"
#include "program.h"
#include "settings.h"

namespace {

// Gone, or a zombie that the shell has yet to reap: a shell at its prompt
// may reap a background job only when it next reads a command.
bool has_ended(pid_t pid)
{
    const char state = process_state(pid);
    return state == '\0' || state == 'Z';
}

const char* const bash = "/bin/bash";
const char* const prompt = "$ ";
// Debian's /bin/sh: a shell that leaves the terminal's settings to its jobs.
const char* const dash = "/bin/dash";

struct Job {
    const char* name;
    const char* shell;
    int stop_signal;
    // Sends SIGCONT with its SIGTERM, so that a stopped job ends at once.
    const char* kill_command;
    // Whether the program can put the terminal back as it stops: no program
    // sees SIGSTOP, and putting the terminal back is then the shell's job
    // (bash does it; dash does not).
    bool terminal_as_found_while_stopped;
    // Ignored by the shell and so by the program.
    std::vector<int> ignored_signals = {};
    // Blocked in the signal mask that the shell and so the program inherit.
    std::vector<int> blocked_signals = {};
    // Continued in the background (bg) first, where it must leave the
    // terminal and the screen to the shell, then brought back with fg.
    bool bg_first = false;
    // The shell's standard output, and so the program's, on another
    // terminal.
    bool output_to_other_terminal = false;
    // A command typed at the shell before the program is started.
    const char* before_the_program = nullptr;
};

void PrintTo(const Job& job, std::ostream* os) { *os << job.name; }

class JobControl : public testing::TestWithParam<Job> {
protected:
    JobControl() : shell(shell_options()) {}

    static Options shell_options()
    {
        Options options;
        options.on_terminal = true;
        options.command = {GetParam().shell, "-i"};
        if (std::strcmp(GetParam().shell, bash) == 0)
            options.command.insert(options.command.begin() + 1, {"--norc", "--noprofile"});
        options.env = {
            "PS1=" + std::string(prompt), "TERM=dumb", "HISTFILE=/dev/null", "INPUTRC=/dev/null", "ENV="};
        options.ignored_signals = GetParam().ignored_signals;
        options.blocked_signals = GetParam().blocked_signals;
        options.output_to_other_terminal = GetParam().output_to_other_terminal;
        return options;
    }

    termios settings() const
    {
        termios now{};
        EXPECT_EQ(tcgetattr(shell.terminal(), &now), 0);
        return now;
    }

    // Whether the shell has written its prompt again since `from` in its
    // standard error, where shells write prompts: whatever it ran has ended.
    bool prompt_since(std::size_t from) const
    {
        return shell.errors().find(prompt, from) != std::string::npos;
    }

    // Starts the program from the shell, and waits at its first prompt.
    void start_the_program()
    {
        ASSERT_TRUE(shell.wait_until_reading_input(shell.pid()));
        if (GetParam().before_the_program != nullptr) {
            const std::size_t prompts_before = shell.errors().size();
            shell.send(GetParam().before_the_program + std::string("\r"));
            ASSERT_TRUE(shell.wait_until(
                [&] { return prompt_since(prompts_before); },
                "waited for the prompt after the command before the program"));
            ASSERT_TRUE(shell.wait_until_reading_input(shell.pid()));
        }
        settings_at_prompt = settings();
        const std::size_t before_command = shell.errors().size();
        shell.send(program_file() + "\r");
        ASSERT_TRUE(shell.wait_until(
            [&] { return (program = child_of(shell.pid())) > 0; },
            "waited for the program",
            [&] { return !prompt_since(before_command); }));
        ASSERT_TRUE(shell.wait_until_reading_input(program));
    }

    // Starts the program from the shell and answers its prompts.
    void run_the_program_up_to_the_pause()
    {
        ASSERT_NO_FATAL_FAILURE(start_the_program());
        shell.send("1 2 3 4 5 6 7\r");
        ASSERT_TRUE(shell.wait_for_output(pause_request));
        ASSERT_TRUE(shell.wait_until_reading_input(program));
        settings_at_pause = settings();
    }

    // Stops the program with the signal under test; the shell takes over.
    void stop_the_program()
    {
        ASSERT_TRUE(shell.stop(program, GetParam().stop_signal));
        ASSERT_TRUE(shell.wait_until_reading_input(shell.pid()));
        if (GetParam().terminal_as_found_while_stopped) {
            EXPECT_TRUE(same_settings(settings_at_prompt, settings())) << "settings while stopped";
        }
    }

    // In the background the program waits until its read of the terminal
    // stops it again; the shell's prompt and settings stay as they are.
    // The program is held until the shell is at its prompt again with its
    // own settings on, so that whatever it does in the background comes
    // after them.
    void continue_in_the_background()
    {
        const std::size_t before_bg = shell.output().size();
        ASSERT_TRUE(shell.hold(program)) << "the program was not held";
        ASSERT_NO_FATAL_FAILURE(send_bg());
        ASSERT_TRUE(shell.wait_until_reading_input(shell.pid()));
        ASSERT_NO_FATAL_FAILURE(let_go());
        ASSERT_TRUE(shell.wait_until(
            [&] { return process_stopped(program) || shell.reading_input(program); },
            "waited for the program to stop or wait again",
            // What the program does by itself it has done once the shell
            // has waited for the test at its prompt for a while.
            [&] { return !has_ended(program) && shell.can_go_on(); }));
        ASSERT_TRUE(shell.wait_until_reading_input(shell.pid()));
        EXPECT_EQ(shell.output().find(pause_request, before_bg), std::string::npos)
            << "request shown after bg";
        EXPECT_TRUE(same_settings(settings_at_prompt, settings())) << "settings after bg";
        if (process_stopped(program)) {
            ASSERT_NO_FATAL_FAILURE(wait_until_the_shell_lists_it_stopped());
        }
    }

    void send_bg()
    {
        const std::size_t prompts_before_bg = shell.errors().size();
        shell.send("bg\r");
        ASSERT_TRUE(shell.wait_until(
            [&] { return prompt_since(prompts_before_bg); },
            "waited for the prompt after bg",
            [&] { return !has_ended(program); }));
    }

    void let_go() const { ASSERT_EQ(ptrace(PTRACE_DETACH, program, nullptr, 0), 0) << std::strerror(errno); }

    // The shell must have seen the stop before fg: /proc shows a stop a
    // moment before the shell is told, and bash takes the job for running
    // until it has collected the stop, so an fg typed meanwhile gives the
    // job the terminal without continuing it (bash then reports it stopped
    // again). The shell's own jobs says when it has: "Stopped" in bash,
    // "Stopped (tty input)" in dash; while it says Running, it is asked again.
    void wait_until_the_shell_lists_it_stopped()
    {
        const std::size_t before_jobs = shell.output().size();
        std::size_t prompts_before_jobs = shell.errors().size();
        shell.send("jobs\r");
        ASSERT_TRUE(shell.wait_until(
            [&] {
                if (!prompt_since(prompts_before_jobs))
                    return false;
                if (shell.output().find("Stopped", before_jobs) != std::string::npos)
                    return true;
                // Running, or the listing has yet to come through the
                // terminal: asking again costs nothing.
                prompts_before_jobs = shell.errors().size();
                shell.send("jobs\r");
                return false;
            },
            "waited for the shell's jobs to list the program as stopped",
            // Only a stopped job is ever listed so.
            [&] { return process_stopped(program); }));
        ASSERT_TRUE(shell.wait_until_reading_input(shell.pid()));
    }

    // With the output on another terminal (output_to_other_terminal): the
    // request's write is held up there by stopped output, and the program,
    // stopped with Ctrl-Z, is continued with bg, so that its pause begins
    // in the background once that output resumes.
    void hold_the_request_and_continue_in_the_background()
    {
        ASSERT_NO_FATAL_FAILURE(start_the_program());
        shell.send("1 2 3 4 5 6\r");
        // As the other terminal shows it.
        ASSERT_TRUE(shell.wait_for_output("Inserire l'elemento7\r\n"));
        ASSERT_TRUE(shell.wait_until_reading_input(program));
        ASSERT_EQ(tcflow(shell.output_terminal(), TCOOFF), 0);
        shell.send("7\r");
        ASSERT_TRUE(shell.wait_until(
            [&] { return shell.writing_output(program); },
            "waited for the request's write to be held up",
            [&] { return !has_ended(program) && shell.can_go_on(); }));

        const std::size_t before_stop = shell.errors().size();
        shell.send("\x1a");
        ASSERT_TRUE(shell.wait_until(
            [&] { return process_stopped(program) && prompt_since(before_stop); },
            "waited for the program to stop on Ctrl-Z",
            [&] { return !has_ended(program) && shell.can_go_on(); }));
        const std::size_t before_bg = shell.errors().size();
        // Shells tell of bg on their standard output, which the stopped
        // terminal would hold up.
        shell.send("bg >/dev/null\r");
        ASSERT_TRUE(shell.wait_until(
            [&] {
                return prompt_since(before_bg) && !process_stopped(program) && shell.writing_output(program);
            },
            "waited for the program to wait on its write in the background",
            [&] { return !has_ended(program) && shell.can_go_on(); }));
    }

    // Whether the program waits to read the terminal with no time limit: it
    // wakes for nothing until a key or a signal comes, however long it
    // waits.
    bool waits_with_no_time_limit() const
    {
        return someone_waits(
            link_target("/proc/" + std::to_string(program) + "/fd/0"), program, [](const Awaited& awaited) {
                return !awaited.to_write && !awaited.timed;
            });
    }

    // Waits for the program to end by itself. What it does by itself it has
    // done once a process has waited, with no time limit, to read the
    // terminal (the shell at its prompt, or the program for its key), or the
    // shell has been held, for a while.
    bool wait_for_the_end(CallSite at = CallSite())
    {
        return shell.wait_until(
            [&] { return has_ended(program); },
            "waited for the end",
            [&] { return shell.can_go_on(); },
            std::chrono::milliseconds(20),
            at);
    }

    Program shell;
    pid_t program = -1;
    termios settings_at_prompt{};
    termios settings_at_pause{};
};

// Brought back with fg, each time, the pause says again what it waits for
// and takes one key, without echo, however long it comes after, waiting for
// it with no time limit; the shell gets its terminal back as it was.
TEST_P(JobControl, PauseTakesOneKeyAfterFg)
{
    ASSERT_NO_FATAL_FAILURE(run_the_program_up_to_the_pause());
    EXPECT_TRUE(waits_with_no_time_limit()) << "as the pause began";
    for (int stop = 1; stop <= 2; ++stop) {
        ASSERT_NO_FATAL_FAILURE(stop_the_program());
        if (GetParam().bg_first) {
            ASSERT_NO_FATAL_FAILURE(continue_in_the_background());
        }
        const std::size_t before_fg = shell.output().size();
        const std::size_t prompts_before_fg = shell.errors().size();
        shell.send("fg\r");
        ASSERT_TRUE(shell.wait_until(
            [&] { return process_state(program) != 'T'; },
            "waited for the program to continue",
            // A shell that prompts again has left the job stopped.
            [&] { return !prompt_since(prompts_before_fg); }));
        ASSERT_TRUE(shell.wait_until(
            [&] {
                const std::string since_fg = shell.output().substr(before_fg);
                const std::string request_again = "\r" + std::string(pause_request);
                return since_fg.size() >= request_again.size()
                    && since_fg.compare(
                           since_fg.size() - request_again.size(), request_again.size(), request_again)
                    == 0;
            },
            "waited for the request again",
            // Once the program waits for its key, the request is there.
            [&] { return !has_ended(program) && shell.can_go_on(); }));
        ASSERT_TRUE(shell.wait_until_reading_input(program));
        EXPECT_TRUE(same_settings(settings_at_pause, settings())) << "settings after fg " << stop;
        EXPECT_TRUE(waits_with_no_time_limit()) << "after fg " << stop;
    }

    // A key may come long after: the pause still waits for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(shell.wait_until_reading_input(program));
    const std::size_t before_key = shell.output().size();
    shell.send("x");
    ASSERT_TRUE(wait_for_the_end());
    ASSERT_TRUE(shell.wait_until_reading_input(shell.pid()));
    EXPECT_EQ(shell.output().substr(before_key, 2), "\r\n");
    EXPECT_TRUE(same_settings(settings_at_prompt, settings()));
    shell.send("echo status=$?\r");
    EXPECT_TRUE(shell.wait_for_output("status=0"));
}

// A stopped pause ends on kill %1 like any program, without stopping again
// and without touching the terminal that the shell now uses.
TEST_P(JobControl, StoppedPauseEndsOnKill)
{
    ASSERT_NO_FATAL_FAILURE(run_the_program_up_to_the_pause());
    ASSERT_NO_FATAL_FAILURE(stop_the_program());
    shell.send(std::string(GetParam().kill_command) + "\r");
    ASSERT_TRUE(wait_for_the_end());
    ASSERT_TRUE(shell.wait_until_reading_input(shell.pid()));
    if (GetParam().terminal_as_found_while_stopped) {
        EXPECT_TRUE(same_settings(settings_at_prompt, settings()));
    }
}

const char* const bash_kill = "kill %1";
const char* const dash_kill = "kill %1; kill -CONT %1";

INSTANTIATE_TEST_SUITE_P(
    Shells,
    JobControl,
    testing::Values(
        Job{"bash_TSTP", bash, SIGTSTP, bash_kill, true},
        Job{"bash_STOP", bash, SIGSTOP, bash_kill, true},
        Job{"bash_TTIN", bash, SIGTTIN, bash_kill, true},
        Job{"bash_TTOU", bash, SIGTTOU, bash_kill, true},
        Job{"bash_STOP_with_CONT_ignored", bash, SIGSTOP, bash_kill, true, {SIGCONT}},
        Job{"bash_TSTP_with_CONT_blocked", bash, SIGTSTP, bash_kill, true, {}, {SIGCONT}},
        Job{"bash_STOP_with_CONT_blocked", bash, SIGSTOP, bash_kill, true, {}, {SIGCONT}},
        Job{"bash_TSTP_then_bg", bash, SIGTSTP, bash_kill, true, {}, {}, true},
        Job{"dash_TSTP_then_bg", dash, SIGTSTP, dash_kill, true, {}, {}, true},
        Job{"dash_TSTP", dash, SIGTSTP, dash_kill, true},
        Job{"dash_STOP", dash, SIGSTOP, dash_kill, false},
        Job{"dash_TTIN", dash, SIGTTIN, dash_kill, true},
        Job{"dash_TTOU", dash, SIGTTOU, dash_kill, true}),
    [](const testing::TestParamInfo<Job>& info) { return std::string(info.param.name); });

// What the pause puts back, in dash, which leaves the terminal's settings
// to its jobs: the test puts settings on the terminal while the job is
// away, as the user or a shell's line editor would.
class SettingsWhileAway : public JobControl {
protected:
    // Brings the program back with fg and waits until its pause goes on in
    // single-key mode.
    void bring_back_with_fg()
    {
        shell.send("fg\r");
        ASSERT_TRUE(shell.wait_until(
            [&] { return !process_stopped(program) && shell.reading_input(program); },
            "waited for the pause to go on in the foreground",
            [&] { return !has_ended(program) && shell.can_go_on(); }));
        const termios now = settings();
        EXPECT_EQ(local_flag_names(now.c_lflag & (ICANON | ECHO | ISIG)), "")
            << "the terminal is not in single-key mode: these are on";
    }

    // Ends the pause with a key and waits for the shell's prompt.
    void end_the_pause()
    {
        shell.send("x");
        ASSERT_TRUE(wait_for_the_end());
        ASSERT_TRUE(shell.wait_until_reading_input(shell.pid()));
    }
};

// A change to the settings, as stty makes it.
struct SettingsChange {
    const char* name;
    int stop_signal;
    void (*change)(termios&);
};

// A change made while the program is stopped at the pause, as the user types
// stty at the shell, is what the terminal holds after the key, on the
// settings from before the run. After SIGTSTP the program has put those back
// as it stopped. After SIGSTOP, which no handler sees, single-key mode stays
// on, and the change, typed blind, is made to it: single-key mode's own flags
// and characters must not be taken for the user's. After SIGSTOP: a control
// character, a local flag, and a flag that single-key mode clears; after
// SIGTSTP, a control character.
TEST_P(SettingsWhileAway, ChangeMadeWhileStoppedIsKept)
{
    const SettingsChange changes[] = {
        {"erase ^H after TSTP", SIGTSTP, [](termios& t) { t.c_cc[VERASE] = '\b'; }},
        {"erase ^H after STOP", SIGSTOP, [](termios& t) { t.c_cc[VERASE] = '\b'; }},
        {"-echoctl after STOP", SIGSTOP, [](termios& t) { t.c_lflag &= ~tcflag_t{ECHOCTL}; }},
        {"echo after STOP", SIGSTOP, [](termios& t) { t.c_lflag |= ECHO; }},
    };
    for (const SettingsChange& change : changes) {
        SCOPED_TRACE(change.name);
        ASSERT_NO_FATAL_FAILURE(run_the_program_up_to_the_pause());
        const termios settings_before_run = settings_at_prompt;
        ASSERT_TRUE(shell.stop(program, change.stop_signal));
        ASSERT_TRUE(shell.wait_until_reading_input(shell.pid()));
        termios changed = settings();
        change.change(changed);
        ASSERT_EQ(tcsetattr(shell.terminal(), TCSANOW, &changed), 0);
        ASSERT_NO_FATAL_FAILURE(bring_back_with_fg());
        ASSERT_NO_FATAL_FAILURE(end_the_pause());
        termios expected = settings_before_run;
        change.change(expected);
        EXPECT_TRUE(same_settings(expected, settings()))
            << "not the settings from before the run with the change";
        ASSERT_EQ(tcsetattr(shell.terminal(), TCSANOW, &settings_before_run), 0);
    }
}

// With the request's write held up by output stopped on another terminal,
// the program is stopped with Ctrl-Z and continued with bg: its pause
// begins in the background, while a line editor's settings are on the
// terminal. What it puts back are the job's own settings, which the test
// puts back before fg, as a shell that keeps each job's settings does, not
// the line editor's.
TEST_P(SettingsWhileAway, PauseBegunInTheBackgroundTakesTheSettingsAtFg)
{
    ASSERT_NO_FATAL_FAILURE(hold_the_request_and_continue_in_the_background());
    const termios job_settings = settings();

    termios line_editor = job_settings;
    line_editor.c_lflag &= ~(ICANON | ECHO);
    line_editor.c_cc[VSUSP] = _POSIX_VDISABLE;
    line_editor.c_cc[VQUIT] = _POSIX_VDISABLE;
    ASSERT_EQ(tcsetattr(shell.terminal(), TCSANOW, &line_editor), 0);
    // The write goes through, and the pause's read of its key, in the
    // background, stops the program.
    ASSERT_EQ(tcflow(shell.output_terminal(), TCOON), 0);
    ASSERT_TRUE(shell.wait_until(
        [&] { return process_stopped(program); },
        "waited for the pause to stop in the background",
        [&] { return !has_ended(program) && shell.can_go_on(); }));
    EXPECT_TRUE(same_settings(line_editor, settings())) << "settings changed in the background";

    ASSERT_EQ(tcsetattr(shell.terminal(), TCSANOW, &job_settings), 0);
    ASSERT_NO_FATAL_FAILURE(bring_back_with_fg());
    ASSERT_NO_FATAL_FAILURE(end_the_pause());
    EXPECT_TRUE(same_settings(job_settings, settings())) << "the line editor's settings were put back";
}

INSTANTIATE_TEST_SUITE_P(
    Shell,
    SettingsWhileAway,
    testing::Values(Job{"dash", dash, SIGTSTP, dash_kill, true, {}, {}, false, true}),
    [](const testing::TestParamInfo<Job>& info) { return std::string(info.param.name); });

// bash's fg gives the terminal without a continue to a job that it takes for
// running: one continued in the background (bg) that has yet to stop again.
// The program is held in the background just after its handlers of that
// continue have run, at its next read of the terminal, and let go only once
// the shell has given it the terminal: what a continue in the foreground
// does, it must then do by itself. With the output on another terminal, the
// pause begins in the background, and has taken no settings yet.
class GivenTheTerminal : public JobControl {
protected:
    void hold_at_a_read_in_the_background()
    {
        if (GetParam().output_to_other_terminal) {
            ASSERT_NO_FATAL_FAILURE(hold_the_request_and_continue_in_the_background());
            ASSERT_EQ(tcflow(shell.output_terminal(), TCOON), 0);
            ASSERT_TRUE(shell.wait_until(
                [&] { return process_stopped(program); },
                "waited for the pause to stop in the background",
                [&] { return !has_ended(program) && shell.can_go_on(); }));
            ASSERT_NO_FATAL_FAILURE(wait_until_the_shell_lists_it_stopped());
        } else {
            ASSERT_NO_FATAL_FAILURE(run_the_program_up_to_the_pause());
            ASSERT_NO_FATAL_FAILURE(stop_the_program());
        }
        ASSERT_TRUE(shell.hold(program)) << "the program was not held";
        ASSERT_NO_FATAL_FAILURE(send_bg());
        do {
            ASSERT_TRUE(shell.run_to_next_system_call(program))
                << "the program ended, or waited, before it read the terminal again";
        } while (!shell.reading_input(program));
    }

    void give_it_the_terminal()
    {
        before_fg = shell.output().size();
        const std::size_t prompts_before_fg = shell.errors().size();
        shell.send("fg\r");
        ASSERT_TRUE(shell.wait_until(
            [&] { return terminal_foreground_group(program) == process_group(program); },
            "waited for the shell to give the program the terminal",
            [&] { return !has_ended(program) && !prompt_since(prompts_before_fg); }));
        settings_given = settings();
    }

    std::size_t before_fg = 0;
    termios settings_given{};
};

TEST_P(GivenTheTerminal, WithoutAContinueThePauseTakesItUp)
{
    ASSERT_NO_FATAL_FAILURE(hold_at_a_read_in_the_background());
    ASSERT_NO_FATAL_FAILURE(give_it_the_terminal());
    ASSERT_NO_FATAL_FAILURE(let_go());
    if (!GetParam().output_to_other_terminal) {
        ASSERT_TRUE(shell.wait_until(
            [&] {
                return shell.output().find("\r" + std::string(pause_request), before_fg) != std::string::npos;
            },
            "waited for the request again",
            [&] { return !has_ended(program) && shell.can_go_on(); }));
    }
    ASSERT_TRUE(shell.wait_until(
        [&] { return (settings().c_lflag & ICANON) == 0 && shell.reading_input(program); },
        "waited for the pause to wait in single-key mode",
        [&] { return !has_ended(program) && shell.can_go_on(); }));
    const termios now = settings();
    EXPECT_EQ(local_flag_names(now.c_lflag & (ICANON | ECHO | ISIG)), "")
        << "the terminal is not in single-key mode: these are on";
    EXPECT_TRUE(waits_with_no_time_limit());

    const std::size_t before_key = shell.output().size();
    shell.send("x");
    ASSERT_TRUE(wait_for_the_end());
    ASSERT_TRUE(shell.wait_until_reading_input(shell.pid()));
    if (!GetParam().output_to_other_terminal) {
        EXPECT_EQ(shell.output().substr(before_key, 2), "\r\n");
    }
    EXPECT_TRUE(same_settings(settings_at_prompt, settings()));
}

// Interrupted the moment it has the terminal, a pause begun in the
// background, which has taken no settings yet, has none to put back: the
// terminal holds what the shell gave it until the program has gone. The
// program is held throughout, so that the shell, which mends the terminal
// after a job that a signal ends, cannot hide a change.
class InterruptedWhenGivenTheTerminal : public GivenTheTerminal {};

TEST_P(InterruptedWhenGivenTheTerminal, PauseBegunInTheBackgroundChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(hold_at_a_read_in_the_background());
    ASSERT_NO_FATAL_FAILURE(give_it_the_terminal());
    ASSERT_TRUE(shell.signal(program, SIGINT));
    bool as_given = true;
    while (as_given && shell.run_to_next_system_call(program))
        as_given = same_settings(settings_given, settings());
    if (!as_given) {
        ASSERT_NO_FATAL_FAILURE(let_go());
    }
    EXPECT_TRUE(as_given) << "the terminal's settings were changed";
    ASSERT_TRUE(wait_for_the_end());
}

INSTANTIATE_TEST_SUITE_P(
    Shell,
    GivenTheTerminal,
    testing::Values(
        Job{"bash", bash, SIGTSTP, bash_kill, true},
        Job{"bash_pause_begun_in_the_background", bash, SIGTSTP, bash_kill, true, {}, {}, false, true}),
    [](const testing::TestParamInfo<Job>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Shell,
    InterruptedWhenGivenTheTerminal,
    testing::Values(Job{
        "bash_pause_begun_in_the_background", bash, SIGTSTP, bash_kill, true, {}, {}, false, true}),
    [](const testing::TestParamInfo<Job>& info) { return std::string(info.param.name); });

// Where the system refuses the pause a read of the terminal in the
// background, rather than stopping it (SIGTTIN ignored or blocked when the
// program starts), a pause continued with bg ends there, and leaves the
// terminal's settings as the shell has them. A shell with job control starts its jobs with
// SIGTTIN's default action, even where it was ignored when the shell
// started, unless a trap of the shell's says to ignore it.
class RefusedBackgroundRead : public JobControl {};

TEST_P(RefusedBackgroundRead, EndsThePause)
{
    ASSERT_NO_FATAL_FAILURE(run_the_program_up_to_the_pause());
    ASSERT_NO_FATAL_FAILURE(stop_the_program());
    const long long ticks_before = processor_time(program);
    ASSERT_NO_FATAL_FAILURE(send_bg());
    ASSERT_TRUE(shell.wait_until(
        [&] { return has_ended(program); },
        "waited for the pause to end in the background",
        [&] { return !process_stopped(program) && !busy_since(program, ticks_before); }));
    ASSERT_TRUE(shell.wait_until_reading_input(shell.pid()));
    EXPECT_TRUE(same_settings(settings_at_prompt, settings()));
}

INSTANTIATE_TEST_SUITE_P(
    Shell,
    RefusedBackgroundRead,
    testing::Values(
        Job{"bash_TTIN_ignored", bash, SIGTSTP, bash_kill, true, {}, {}, false, false, "trap '' TTIN"},
        Job{"bash_TTIN_blocked", bash, SIGTSTP, bash_kill, true, {}, {SIGTTIN}}),
    [](const testing::TestParamInfo<Job>& info) { return std::string(info.param.name); });

} // namespace
