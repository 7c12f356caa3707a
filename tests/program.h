// Starts the program under test as a child process and talks to it through
// its standard streams: the test driver of elementi_tests, and of the
// Windows suite's elementi_tests_x86_64 and elementi_tests_i686. key_tests,
// which tests the platform library in-process, does without it.
#pragma once

#include <chrono>
#include <csignal>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include "proc.h"

struct Options {
    std::vector<std::string> args;
    // NAME=value entries added to the test's own environment.
    std::vector<std::string> env;
    // Standard input and output on a pseudo-terminal instead of pipes.
    bool on_terminal = false;
    // With on_terminal: the terminal is the program's controlling terminal,
    // as for a program started from a shell; not so with `setsid -w`.
    bool controlling_terminal = true;
    // With on_terminal: standard output goes to a pipe instead, as with
    // `elementi > file`.
    bool output_to_pipe = false;
    // With on_terminal: standard output goes to a second terminal, as with
    // `elementi > /dev/pts/5`.
    bool output_to_other_terminal = false;
    // With output_to_other_terminal: that second terminal is the controlling
    // one, and standard input's is not, as with `elementi < /dev/pts/5`.
    bool other_terminal_controls = false;
    // With on_terminal: standard output goes to the master side of a new
    // pseudo-terminal, whose other side nobody has open, as with
    // `elementi > /dev/ptmx`. What the program writes there is not
    // collected.
    bool output_to_master = false;
    // With on_terminal: the program runs as a shell's job does, in a
    // process group of its own in the terminal's foreground, under a parent
    // that leads the session, waits for it and ends as it ended; there, a
    // stop signal stops it. The program is then that parent's child.
    bool as_job = false;
    // Standard output is a pipe whose reading end is already closed.
    bool output_reader_gone = false;
    // Standard input's open file is non-blocking, as some parents leave it,
    // and appends, a flag that means nothing to a reader and that the
    // program must leave alone.
    bool input_nonblocking = false;
    // Ignored when the program starts, as `trap '' SIG` or nohup leave them.
    std::vector<int> ignored_signals;
    // Blocked when the program starts, in the signal mask it inherits.
    std::vector<int> blocked_signals;
    // With on_terminal: a Windows console program under wine, whose
    // console reads the terminal whether the program waits for input or
    // not, so that a read of it tells nothing of the program.
    bool console_reads_ahead = false;
    // Started instead of the program, such as a shell that starts it.
    std::vector<std::string> command;
};

// Where a test called the driver: the caller's own file and line, filled in
// by the compiler, so that a wait that fails names the test's line.
struct CallSite {
    explicit CallSite(const char* file = __builtin_FILE(), int line = __builtin_LINE())
        : file(file), line(line)
    {
    }

    const char* file;
    int line;
};

struct Outcome {
    std::string out;
    std::string err;
    // The exit status, or minus the number of the signal that ended it.
    int status = 0;
};

class Program {
public:
    explicit Program(const Options& options = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Sends as much as the program takes before it ends, waiting for room
    // at most as long as a wait_until().
    void send(std::string_view bytes);
    // Ends the input pipe (a terminal stays open).
    void close_input();
    // Closes the reading end of the output pipe, as a reader that quits.
    void close_output();
    // Fills the output pipe and collects nothing more from it, as a reader
    // that has stopped reading: the program's next write waits. What the
    // program wrote before is collected first. With output_to_master, fills
    // that master instead; call it only while the program waits for input.
    void stop_reading_output(CallSite at = CallSite());

    // Each wait gives up, and fails the test, after two minutes (five
    // seconds once the test has failed), or as soon as the condition can no
    // longer come true: the program has ended without it, or `possible`
    // says so. The condition is checked every
    // `step`: a short one where the moment it comes true matters.
    bool wait_until(
        const std::function<bool()>& condition,
        std::string_view what,
        const std::function<bool()>& possible = {},
        std::chrono::milliseconds step = std::chrono::milliseconds(20),
        CallSite at = CallSite());
    // Gives up too once the program cannot write it without the test (see
    // can_go_on()).
    bool wait_for_output(std::string_view text, CallSite at = CallSite());
    // True once `reader` (by default any process) waits to read the
    // program's standard input, with everything sent taken from a pipe, and
    // all written before that collected. Gives up once `reader` (by default
    // the program) has ended and been reaped, has been stopped or asleep
    // until a signal for two seconds, or, as the program run natively, has
    // used three seconds of processor time meanwhile. It asks none of
    // can_go_on()'s signs: a reader blocked in a write or in wait4 (a shell,
    // an `sh -c`), or an emulated one that is busy, is waited out to the
    // bound.
    bool wait_until_reading_input(pid_t reader = 0, CallSite at = CallSite());
    // Whether `reader` (by default any process) waits to read the program's
    // standard input now.
    bool reading_input(pid_t reader = 0) const;

    // Every signal a test sends goes through here. Refused, failing the
    // test, unless `target` is a process that the test started: the
    // program, before it is reaped, or a process it started in turn.
    bool signal(int signal_number, CallSite at = CallSite()) { return signal(pid_, signal_number, at); }
    bool signal(pid_t target, int signal_number, CallSite at = CallSite());
    // Waits until `traced`, a process that the test traces, stops, and
    // returns its wait status; 0 if it ended first, or came to wait for the
    // test instead.
    int traced_stop(pid_t traced, CallSite at = CallSite());
    // Traces `target`, a process that the test started, and holds it
    // stopped, so that the test can let it run one system call at a time.
    // The test lets it go with PTRACE_DETACH.
    bool hold(pid_t target, CallSite at = CallSite());
    // Lets the held `traced` run until it enters or leaves its next system
    // call, passing on any signal that comes meanwhile; false if it ended,
    // or came to wait for the test, first.
    bool run_to_next_system_call(pid_t traced, CallSite at = CallSite());
    // Stops `target` (by default the program) with `stop_signal` and waits
    // until every thread of it has stopped; false if it could not be sent,
    // or ended first, or waits for the test instead (can_go_on()), or has
    // been busy meanwhile, by the bound of wait_until_reading_input().
    bool stop(CallSite at = CallSite()) { return stop(pid_, SIGSTOP, at); }
    bool stop(pid_t target, int stop_signal = SIGSTOP, CallSite at = CallSite());
    // Waits for the program to end, and returns all it wrote. Gives up once
    // it cannot end without the test (see can_go_on()), or after `bound`,
    // saying what was waited for: the program's end after `after`.
    Outcome finish(CallSite at = CallSite());
    Outcome finish(std::chrono::seconds bound, std::string_view after, CallSite at = CallSite());
    // False once, for two seconds on end, the program (or any process on its
    // input) has waited with no time limit to read input that is not there,
    // or to write output that nothing takes, or the program has been stopped
    // or asleep until a signal: it then waits for the test, and
    // whatever it was to do by itself it has done. Two seconds, since a
    // terminal passes on what is sent in its own time. Always true at a
    // wine console (console_reads_ahead), where nothing tells.
    bool can_go_on();
    // Whether `writer` (by default the program) waits to write the program's
    // standard output, held up by the terminal (output stopped), a full
    // pipe or a full master.
    bool writing_output(pid_t writer = 0) const;

    const std::string& output() const { return out_; }
    const std::string& errors() const { return err_; }
    // Whether the program has yet to end, with what it wrote meanwhile
    // collected.
    bool running()
    {
        collect(0);
        return !exited();
    }
    // How many bytes the program has read so far, from anywhere.
    long long bytes_read() const;
    pid_t pid() const { return pid_; }
    // The program's side of its terminal, for reading the terminal's
    // settings (on_terminal only). The test keeps it open, so that the
    // terminal outlives the program.
    int terminal() const { return terminal_; }
    // The program's side of the second terminal (output_to_other_terminal).
    int output_terminal() const { return other_terminal_; }
    // The status flags of the program's standard input's open file, which
    // the test shares, as another process may.
    int input_flags() const;
    // Those flags as the program found them when it started.
    int input_flags_at_start() const { return input_flags_at_start_; }
    void set_input_nonblocking(bool nonblocking);

private:
    // finish(), giving up once `possible` is false.
    Outcome finish_unless(const std::function<bool()>& possible, std::string_view what, CallSite at);
    // stop_reading_output() for output_to_master.
    void fill_output_master();
    // Notes what the test did to the program, for a failure report.
    void note(std::string step);
    // What a person needs to see why a test failed: the program's screen
    // so far, with every control byte made visible, what it wrote to
    // standard error, and the test's last steps, with their times.
    std::string report() const;
    // Fails the test at `at`, saying what went wrong, with the report.
    void fail(CallSite at, const std::string& what);
    void collect(int timeout_ms);
    // Collects all that the program has written so far.
    void drain();
    bool exited();
    bool started_here(pid_t target) const;
    // The program itself: the started process, or its child as a job; -1
    // once a job has gone.
    pid_t program_process() const;
    // Sends the signal only to a process that the test started.
    bool deliver(pid_t target, int signal_number) const;

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    int terminal_ = -1;
    // The program's side of the second terminal (output_to_other_terminal).
    int other_terminal_ = -1;
    // The master that standard output is (output_to_master), which the
    // test shares with the program.
    int output_master_ = -1;
    // The files that the program's standard input and output are, as /proc
    // names them.
    std::string input_file_;
    std::string output_file_;
    // Writes to the terminal that standard output is on, after the program,
    // so as to know when all the program wrote has come through.
    int output_marker_writer_ = -1;
    // Shares the program's standard input's open file.
    int input_reader_ = -1;
    bool console_reads_ahead_ = false;
    // Set by stop_reading_output().
    bool output_unread_ = false;
    int input_flags_at_start_ = 0;
    // The program itself is the process started, run natively.
    bool program_is_native_ = false;
    // The program is the started process's child (Options::as_job).
    bool as_job_ = false;
    // Since when the program has waited for the test (can_go_on()).
    std::optional<std::chrono::steady_clock::time_point> waiting_for_test_since_;
    std::chrono::steady_clock::time_point last_asked_;
    std::string out_;
    std::string err_;
    int status_ = 0;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    // The test's last steps: when, and what.
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> steps_;
    // Whether a failure has come with the report already.
    bool reported_ = false;
    bool running_ = false;
};

// The program run to its end with all of `input` on a pipe closed after it.
// A wait for that end that fails names the test's line that made the run.
// The program lives as long as the run, so that a comparison of the test's
// own that fails gets the driver's report too, when the run goes.
struct PipeRun {
    explicit PipeRun(std::string_view input, const Options& options = {}, CallSite at = CallSite());

    Program program;
    Outcome outcome;
};

// A signal's name without its SIG, as kill -l prints it, or SIG and its
// number.
std::string signal_name(int signal_number);

// The program under test, as a shell would start it.
std::string program_file();
// Whether the program is built for another machine than the test driver,
// and so runs under an emulator.
bool program_is_emulated();
// Whether the program is built on the musl C library, which keeps signals
// 32 to 34 for itself.
bool program_uses_musl();
