#include "program.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

// Generous: CI machines are loaded, and the first start of an emulator
// prepares its whole environment.
constexpr auto patience = std::chrono::seconds(120);

using Clock = std::chrono::steady_clock;

// Whether a wait begun at `started` has gone on too long: past the
// patience, or, once the test has failed, past a few seconds, so that a
// failed test ends in seconds and never waits out its patience.
bool waited_too_long(Clock::time_point started)
{
    const auto waited = Clock::now() - started;
    return waited > patience || (testing::Test::HasFailure() && waited > std::chrono::seconds(5));
}

// Bytes as a C string literal would spell them: every control byte, and
// every byte beyond ASCII, made visible (\r, \n, \e for ESC, \x9b).
std::string visible(std::string_view bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string shown = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '\r':
            shown += "\\r";
            break;
        case '\n':
            shown += "\\n";
            break;
        case '\t':
            shown += "\\t";
            break;
        case 0x1b:
            shown += "\\e";
            break;
        case '"':
        case '\\':
            shown += '\\';
            shown += c;
            break;
        default:
            if (byte < 0x20 || byte >= 0x7f)
                shown.append("\\x").append(1, hex[byte >> 4U]).append(1, hex[byte & 0xfU]);
            else
                shown += c;
        }
    }
    return shown + '"';
}

// What the program wrote, a line to a row, the last `most` lines of it.
std::string visible_lines(std::string_view written, std::size_t most)
{
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < written.size();) {
        const std::size_t end = std::min(written.find('\n', at), written.size() - 1) + 1;
        lines.push_back(written.substr(at, end - at));
        at = end;
    }
    std::string shown;
    if (lines.size() > most)
        shown += "    (" + std::to_string(lines.size() - most) + " lines before these)\n";
    for (std::size_t line = lines.size() > most ? lines.size() - most : 0; line < lines.size(); ++line)
        shown += "    " + visible(lines[line]) + "\n";
    return lines.empty() ? "    nothing\n" : shown;
}

void close_fd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings)
{
    std::vector<char*> pointers(strings.size() + 1, nullptr);
    std::transform(strings.begin(), strings.end(), pointers.begin(), [](std::string& s) { return s.data(); });
    return pointers;
}

// The child's standard streams are set up by descriptor number; a test run
// started with one of them closed would hand that number to a pipe.
void ensure_standard_descriptors_open()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) == -1)
            open("/dev/null", O_RDWR);
}

std::vector<std::string> command_line(const Options& options)
{
    if (!options.command.empty())
        return options.command;
    // The launcher's words, if any, go first: it runs a program built for
    // another system.
    std::vector<std::string> argv = {ELEMENTI_LAUNCHER};
    argv.emplace_back(ELEMENTI_PROGRAM);
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    return argv;
}

// The test's own environment, with the options' entries added or replaced.
std::vector<std::string> environment(const Options& options)
{
    std::vector<std::string> envp = options.env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view name(*entry, std::strcspn(*entry, "="));
        const bool replaced = std::any_of(envp.begin(), envp.end(), [name](const std::string& e) {
            return e.compare(0, name.size() + 1, std::string(name) + '=') == 0;
        });
        if (!replaced)
            envp.emplace_back(*entry);
    }
    return envp;
}

void make_pipe(int (&ends)[2])
{
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
}

// A terminal pair whose two sides are closed when a program starts; the
// master side is non-blocking.
void open_terminal(int& master, int& terminal)
{
    if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(terminal, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, O_NONBLOCK);
}

// A second, non-blocking way to write to the terminal whose master side is
// `master`.
int open_writer(int master)
{
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0)
        throw std::runtime_error("ptsname failed");
    const int writer = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0)
        throw std::runtime_error("could not open the terminal again");
    return writer;
}

// The ELF machine a program file is built for, or 0.
unsigned elf_machine(const std::string& file)
{
    std::ifstream elf(file, std::ios::binary);
    unsigned char header[20] = {};
    if (!elf.read(reinterpret_cast<char*>(header), sizeof header) || header[0] != 0x7f || header[1] != 'E')
        return 0;
    // Little-endian (EI_DATA 1) on every machine tested here.
    return header[5] == 1 ? header[18] | header[19] << 8U : header[18] << 8U | header[19];
}

// The descriptors that the program's standard streams are made of, and the
// terminal that becomes its controlling one (on_terminal only).
struct Streams {
    int input = -1;
    int output = -1;
    int errors = -1;
    int controlling = -1;
};

// In the child, for a program run as a job: forks the job, which returns
// to go on becoming the program; the child stays behind, as the session's
// leader, and ends as the job ends.
void start_job(int terminal)
{
    const pid_t job = fork();
    if (job == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setpgid(0, 0);
        // Taken from the background, which would otherwise stop the job.
        sigset_t hold_stop;
        sigset_t mask;
        sigemptyset(&hold_stop);
        sigaddset(&hold_stop, SIGTTOU);
        sigprocmask(SIG_BLOCK, &hold_stop, &mask);
        tcsetpgrp(terminal, getpid());
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        return;
    }
    int status = 0;
    while (job > 0 && waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    if (job > 0 && WIFSIGNALED(status)) {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_UNBLOCK, &all, nullptr);
        (void)signal(WTERMSIG(status), SIG_DFL);
        (void)raise(WTERMSIG(status));
    }
    _exit(job > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

// In the child: sets up its standard streams, signals and limits, and
// starts the program. Only async-signal-safe calls from here to exec.
[[noreturn]] void become_program(
    pid_t driver,
    const Options& options,
    const Streams& streams,
    std::vector<char*>& argv,
    std::vector<char*>& envp)
{
    // A program never outlives the test that started it, even one that
    // CTest ends for running out of time.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != driver)
        _exit(127);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal_number : options.blocked_signals)
        sigaddset(&blocked, signal_number);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    // Every signal at its default action, whatever the test was started
    // with (nohup ignores SIGHUP, a shell's background job SIGINT and
    // SIGQUIT), but those the test ignores on purpose.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        (void)signal(signal_number, SIG_DFL);
    for (const int ignored : options.ignored_signals)
        (void)signal(ignored, SIG_IGN);
    // Signals that dump core are among those sent to the program.
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (options.on_terminal) {
        setsid();
        if (options.controlling_terminal)
            ioctl(streams.controlling, TIOCSCTTY, 0);
        if (options.as_job)
            start_job(streams.controlling);
    }
    dup2(streams.input, STDIN_FILENO);
    dup2(streams.output, STDOUT_FILENO);
    dup2(streams.errors, STDERR_FILENO);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

} // namespace

Program::Program(const Options& options)
{
    std::vector<std::string> argv = command_line(options);
    std::vector<std::string> envp = environment(options);
    console_reads_ahead_ = options.console_reads_ahead;
    as_job_ = options.as_job;
    program_is_native_ = options.command.empty() && std::vector<std::string>{ELEMENTI_LAUNCHER}.empty()
        && !program_is_emulated();
    std::vector<char*> argv_pointers = pointers_to(argv);
    std::vector<char*> envp_pointers = pointers_to(envp);

    // The test writes to a program that may have ended already.
    (void)::signal(SIGPIPE, SIG_IGN);
    ensure_standard_descriptors_open();

    // Sending waits for room with poll, so that it can give up.
    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    Streams child;
    if (options.on_terminal) {
        int master = -1;
        open_terminal(master, terminal_);
        input_ = output_ = master;
        child.input = child.output = child.controlling = terminal_;
        if (options.output_to_other_terminal) {
            open_terminal(output_, other_terminal_);
            child.output = other_terminal_;
            if (options.other_terminal_controls)
                child.controlling = other_terminal_;
        }
        if (options.output_to_master) {
            output_master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (output_master_ < 0 || grantpt(output_master_) != 0 || unlockpt(output_master_) != 0)
                throw std::runtime_error("could not open a pseudo-terminal's master");
            child.output = output_master_;
        }
    } else {
        make_pipe(in_pipe);
        input_ = in_pipe[1];
        child.input = in_pipe[0];
    }
    if (!options.on_terminal || options.output_to_pipe) {
        make_pipe(out_pipe);
        output_ = out_pipe[0];
        child.output = out_pipe[1];
        if (options.output_reader_gone)
            close_fd(output_);
    } else {
        output_marker_writer_ = open_writer(output_);
    }
    make_pipe(err_pipe);
    errors_ = err_pipe[0];
    child.errors = err_pipe[1];
    input_reader_ = options.on_terminal ? terminal_ : fcntl(in_pipe[0], F_DUPFD_CLOEXEC, 0);
    if (options.input_nonblocking)
        fcntl(input_reader_, F_SETFL, input_flags() | O_NONBLOCK | O_APPEND);
    input_flags_at_start_ = input_flags();
    input_file_ = link_target("/proc/self/fd/" + std::to_string(child.input));
    output_file_ = link_target("/proc/self/fd/" + std::to_string(child.output));

    const pid_t driver = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        become_program(driver, options, child, argv_pointers, envp_pointers);
    }
    running_ = pid_ > 0;
    close_fd(in_pipe[0]);
    close_fd(out_pipe[1]);
    close(err_pipe[1]);
    if (!running_)
        throw std::runtime_error("fork failed");
    // The test shares the program's input pipe, so no write to it fails
    // once the program has gone: each write takes what fits, and send()
    // waits for room only while the program runs.
    fcntl(input_, F_SETFL, O_NONBLOCK);
    if (output_ >= 0)
        fcntl(output_, F_SETFL, O_NONBLOCK);
    fcntl(errors_, F_SETFL, O_NONBLOCK);
}

Program::~Program()
{
    // A test that failed with no report of the driver, by a comparison of
    // its own: the report goes with the test's output.
    if (!reported_ && testing::Test::HasFailure())
        std::cout << "The program under test, as the test failed:\n" << report();
    // What a shell under test started goes too: the processes of the
    // session that the program leads on its terminal.
    if (terminal_ >= 0)
        for (const std::string& process : numbered_entries("/proc")) {
            const pid_t member = std::stoi(process);
            if (member != pid_ && getsid(member) == pid_)
                deliver(member, SIGKILL);
        }
    if (running_) {
        deliver(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close_fd(output_marker_writer_);
    close_fd(other_terminal_);
    close_fd(output_master_);
    if (input_ != output_)
        close_fd(input_);
    close_fd(output_);
    close_fd(errors_);
    if (input_reader_ != terminal_)
        close_fd(input_reader_);
    close_fd(terminal_);
}

void Program::send(std::string_view bytes)
{
    note(
        "typed " + visible(bytes.substr(0, 64))
        + (bytes.size() > 64 ? "... (" + std::to_string(bytes.size()) + " bytes)" : ""));
    const auto started = Clock::now();
    while (!bytes.empty()) {
        const ssize_t written = write(input_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EPIPE)
            return; // the program has ended, or closed its input: that is its right
        if (written < 0 && errno != EINTR && errno != EAGAIN) {
            ADD_FAILURE() << std::strerror(errno);
            return;
        }
        // A full terminal: the program takes the rest as it reads, unless it
        // has ended.
        if (exited() || waited_too_long(started))
            return;
        pollfd room = {input_, POLLOUT, 0};
        poll(&room, 1, 20);
        collect(0);
    }
}

void Program::close_input()
{
    note("closed the input");
    if (input_ != output_)
        close_fd(input_);
}

long long Program::bytes_read() const
{
    std::ifstream io("/proc/" + std::to_string(pid_) + "/io");
    std::string field;
    long long count = 0;
    while (io >> field >> count)
        if (field == "rchar:")
            return count;
    return -1;
}

void Program::close_output()
{
    note("closed the output");
    if (output_ != input_)
        close_fd(output_);
}

void Program::stop_reading_output(CallSite at)
{
    if (output_master_ >= 0) {
        fill_output_master();
        return;
    }
    note("stopped reading the output, and filled its pipe");
    drain();
    output_unread_ = true;
    // The pipe opened again, for writing, through its reading end.
    const int filler =
        open(("/proc/self/fd/" + std::to_string(output_)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (filler < 0) {
        fail(at, std::string("could not open the output pipe for writing: ") + std::strerror(errno));
        return;
    }
    // Whole pages, then single bytes into whatever room is left.
    const std::string page(4096, '.');
    while (write(filler, page.data(), page.size()) > 0) {
    }
    while (write(filler, ".", 1) > 0) {
    }
    close(filler);
}

void Program::fill_output_master()
{
    note("filled the master that the output is");
    // Non-blocking for the fill alone: the open file is the program's too,
    // which meanwhile waits for input and writes nothing.
    const int flags = fcntl(output_master_, F_GETFL);
    fcntl(output_master_, F_SETFL, flags | O_NONBLOCK);
    // Lines, since a line that never ends is discarded there once long
    // enough, rather than held. The terminal takes what was written in its
    // own time, and may make room again meanwhile: full is when a write of
    // a single byte still fails a quarter of a second after the last one
    // that went through. Only a write tells: Linux's poll() may say there
    // is no room, all that quarter, while a short write still fits.
    const std::string line = std::string(79, '.') + "\n";
    for (bool took_more = true; took_more;) {
        took_more = false;
        while (write(output_master_, line.data(), line.size()) > 0)
            took_more = true;
        while (write(output_master_, "\n", 1) > 0)
            took_more = true;
        if (took_more) {
            // Ends early if poll() does see room.
            pollfd room = {output_master_, POLLOUT, 0};
            (void)poll(&room, 1, 250);
        }
    }
    fcntl(output_master_, F_SETFL, flags);
}

int Program::input_flags() const { return fcntl(input_reader_, F_GETFL); }

void Program::set_input_nonblocking(bool nonblocking)
{
    note(nonblocking ? "made the input non-blocking" : "made the input blocking");
    const int flags = input_flags();
    fcntl(input_reader_, F_SETFL, nonblocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

void Program::collect(int timeout_ms)
{
    // poll() passes over a descriptor below 0.
    pollfd fds[2] = {{output_unread_ ? -1 : output_, POLLIN, 0}, {errors_, POLLIN, 0}};
    if (poll(fds, 2, timeout_ms) <= 0)
        return;
    std::string* sinks[2] = {&out_, &err_};
    for (int i = 0; i < 2; ++i) {
        if (fds[i].revents == 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0)
            sinks[i]->append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || (errno != EAGAIN && errno != EINTR))
            close_fd(i == 0 ? output_ : errors_);
    }
}

void Program::drain()
{
    // A pipe holds all that was written to it. A terminal passes it on in
    // its own time, and in order: a marker written to it now comes out after
    // everything the program wrote before. The terminal refuses it for a
    // moment while another write holds it, and for good while its output is
    // stopped (Ctrl-S), when nothing comes through anyway. It throws away
    // what it has yet to pass on whenever it acts on an interrupt or suspend
    // character (unless NOFLSH), a marker included: so a marker that has
    // not come through after a while is written again, numbered, and the
    // drain ends with the last one written. Everything before it, and every
    // earlier marker that was not thrown away, has come through by then.
    const std::size_t from = out_.size();
    const auto started = Clock::now();
    for (int attempt = 1; output_marker_writer_ >= 0 && output_ >= 0; ++attempt) {
        const std::string marker = "<all collected " + std::to_string(attempt) + ">";
        const auto refused_for_good = Clock::now() + std::chrono::seconds(2);
        ssize_t written = -1;
        while ((written = write(output_marker_writer_, marker.data(), marker.size())) < 0
               && (errno == EAGAIN || errno == EINTR) && Clock::now() < refused_for_good)
            collect(1);
        if (written != static_cast<ssize_t>(marker.size()))
            break;
        const auto written_again = Clock::now() + std::chrono::seconds(1);
        while (output_ >= 0 && out_.find(marker, from) == std::string::npos && Clock::now() < written_again)
            collect(20);
        if (out_.find(marker, from) != std::string::npos) {
            for (std::size_t at = out_.find("<all collected ", from); at != std::string::npos;
                 at = out_.find("<all collected ", at))
                out_.erase(at, out_.find('>', at) + 1 - at);
            break;
        }
        if (waited_too_long(started)) {
            fail(CallSite(), "waited for all the program wrote to come through its terminal, for too long");
            break;
        }
    }
    for (std::size_t before = ~std::size_t{0}; before != out_.size() + err_.size();) {
        before = out_.size() + err_.size();
        collect(0);
    }
}

bool Program::exited()
{
    if (!running_)
        return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_)
        return false;
    running_ = false;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    note(
        WIFEXITED(status) ? "the program ended with status " + std::to_string(status_)
                          : "the program was ended by " + signal_name(WTERMSIG(status)));
    // Whoever notices the end first, all the program wrote is there.
    drain();
    return true;
}

bool Program::wait_until(
    const std::function<bool()>& condition,
    std::string_view what,
    const std::function<bool()>& possible,
    std::chrono::milliseconds step,
    CallSite at)
{
    const auto started = Clock::now();
    for (;;) {
        // Checked once more after the end, with all the program wrote
        // collected (by exited()): what it did last counts.
        const bool ended = exited();
        if (condition())
            return true;
        bool impossible = ended;
        if (!impossible && possible && !possible()) {
            // Decided only with everything the program wrote collected.
            drain();
            if (condition())
                return true;
            impossible = true;
        }
        if (impossible || waited_too_long(started)) {
            fail(
                at,
                std::string(what)
                    + (ended            ? ", and the program has ended"
                           : impossible ? ", which can no longer happen"
                                        : ", for too long"));
            return false;
        }
        collect(static_cast<int>(step.count()));
    }
}

bool Program::wait_for_output(std::string_view text, CallSite at)
{
    return wait_until(
        [&] { return out_.find(text) != std::string::npos; },
        "waited for " + visible(text) + " in the output",
        [&] { return can_go_on(); },
        std::chrono::milliseconds(20),
        at);
}

bool Program::reading_input(pid_t reader) const
{
    // The reader may be another process than the one started: the home
    // platform's pause runs in the command processor.
    return someone_waits(input_file_, reader, [](const Awaited& awaited) { return !awaited.to_write; });
}

pid_t Program::program_process() const { return as_job_ ? child_of(pid_) : pid_; }

bool Program::writing_output(pid_t writer) const
{
    if (writer <= 0)
        writer = program_process();
    return writer > 0
        && someone_waits(output_file_, writer, [](const Awaited& awaited) { return awaited.to_write; });
}

bool Program::can_go_on()
{
    if (console_reads_ahead_)
        return true;
    int unread = 0;
    const bool input_pending = ioctl(input_reader_, FIONREAD, &unread) == 0 && unread > 0;
    const bool waiting_for_test = running_
        && ((!input_pending
             && someone_waits(
                 input_file_, 0, [](const Awaited& awaited) { return !awaited.to_write && !awaited.timed; }))
            || writing_output() || held_until_a_signal(program_process()));
    if (!waiting_for_test) {
        waiting_for_test_since_.reset();
        return true;
    }
    // Counted only while it is seen to wait on end: after a while unasked,
    // what the program did meanwhile is not known.
    const Clock::time_point now = Clock::now();
    if (!waiting_for_test_since_ || now - last_asked_ > std::chrono::milliseconds(500))
        waiting_for_test_since_ = now;
    last_asked_ = now;
    return now - *waiting_for_test_since_ < std::chrono::seconds(2);
}

bool Program::wait_until_reading_input(pid_t reader, CallSite at)
{
    // A reader woken by what was sent may still show as waiting: it is
    // waiting for more only once the pipe is empty.
    const auto all_taken = [&] {
        int unread = 0;
        return terminal_ >= 0 || input_ < 0 || (ioctl(input_, FIONREAD, &unread) == 0 && unread == 0);
    };
    // A process that waits for input uses no processor time, and one held
    // until a signal cannot read until the test lets it go on: the wait
    // gives up on a reader busy (a read retried at once, say) or held, by
    // the bounds that program.h gives. Only the program's own time is counted,
    // run natively and by itself: an emulator or a shell does work of its
    // own. By default the reader is the program, a job's included, as in
    // can_go_on().
    const pid_t program = program_process();
    const pid_t waiter = reader > 0 ? reader : program > 0 ? program : pid_;
    const bool counted = program_is_native_ && waiter == program;
    const long long time_before = processor_time(waiter);
    std::optional<Clock::time_point> held_since;
    const auto may_read = [&] {
        if (process_state(waiter) == '\0' || (counted && busy_since(waiter, time_before)))
            return false;
        if (!held_until_a_signal(waiter))
            held_since.reset();
        else if (!held_since)
            held_since = Clock::now();
        return !held_since || Clock::now() - *held_since < std::chrono::seconds(2);
    };
    if (!wait_until(
            [&] { return all_taken() && reading_input(reader); },
            "waited for a read of the input",
            may_read,
            std::chrono::milliseconds(20),
            at))
        return false;
    drain();
    return true;
}

Outcome Program::finish(CallSite at) { return finish_unless({}, "waited for the program to end", at); }

Outcome Program::finish(std::chrono::seconds bound, std::string_view after, CallSite at)
{
    const auto deadline = Clock::now() + bound;
    return finish_unless(
        [deadline] { return Clock::now() < deadline; },
        "waited " + std::to_string(bound.count()) + " s for the program to end after " + std::string(after),
        at);
}

Outcome Program::finish_unless(const std::function<bool()>& possible, std::string_view what, CallSite at)
{
    // exited() itself is no condition: a condition that notices the end
    // first would miss what wait_until() collects after it.
    if (!wait_until(
            [this] { return !running_; },
            what,
            [&] { return (!possible || possible()) && can_go_on(); },
            std::chrono::milliseconds(20),
            at))
        deliver(pid_, SIGKILL);
    return {out_, err_, status_};
}

bool Program::started_here(pid_t target) const
{
    // A reaped program's number may already belong to another process.
    if (target <= 0 || !running_)
        return false;
    for (pid_t process = target; process > 0; process = parent_of(process))
        if (process == pid_)
            return true;
    // A process that a shell under test started, left behind by it.
    return terminal_ >= 0 && getsid(target) == pid_;
}

bool Program::deliver(pid_t target, int signal_number) const
{
    return started_here(target) && kill(target, signal_number) == 0;
}

bool Program::signal(pid_t target, int signal_number, CallSite at)
{
    if (!started_here(target)) {
        fail(
            at,
            "refused to send " + signal_name(signal_number) + " to " + std::to_string(target)
                + ", a process that the test did not start");
        return false;
    }
    note(
        "sent " + signal_name(signal_number) + " to "
        + (target == pid_ ? "the program" : std::to_string(target)));
    return deliver(target, signal_number);
}

bool Program::stop(pid_t target, int stop_signal, CallSite at)
{
    const long long time_before = processor_time(target);
    return signal(target, stop_signal, at)
        && wait_until(
               [&] { return process_stopped(target); },
               "waited for the stop",
               // Gone, or a zombie that its parent has yet to reap; or
               // waiting for the test, or busy, without having stopped.
               [&] {
                   const char state = process_state(target);
                   return state != '\0' && state != 'Z' && can_go_on() && !busy_since(target, time_before);
               },
               std::chrono::milliseconds(20),
               at);
}

int Program::traced_stop(pid_t traced, CallSite at)
{
    int status = 0;
    pid_t reported = 0;
    const bool stopped = wait_until(
        [&] {
            reported = waitpid(traced, &status, WNOHANG | __WALL);
            return reported != 0;
        },
        "waited for the traced program to stop",
        [&] { return can_go_on(); },
        std::chrono::milliseconds(1),
        at);
    return stopped && reported == traced && WIFSTOPPED(status) ? status : 0;
}

bool Program::hold(pid_t target, CallSite at)
{
    if (!started_here(target)) {
        fail(at, "refused to trace process " + std::to_string(target) + ", which the test did not start");
        return false;
    }
    if (ptrace(PTRACE_SEIZE, target, nullptr, PTRACE_O_TRACESYSGOOD) != 0
        || ptrace(PTRACE_INTERRUPT, target, nullptr, nullptr) != 0) {
        fail(at, std::string("could not trace the program: ") + std::strerror(errno));
        return false;
    }
    return traced_stop(target, at) >> 16 == PTRACE_EVENT_STOP;
}

bool Program::run_to_next_system_call(pid_t traced, CallSite at)
{
    int signal_passed_on = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, traced, nullptr, signal_passed_on) != 0)
            return false;
        const int status = traced_stop(traced, at);
        if (!WIFSTOPPED(status))
            return false;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80))
            return true;
        // A signal on its way goes on as it would have.
        signal_passed_on = status >> 16 == 0 ? WSTOPSIG(status) : 0;
    }
}

void Program::note(std::string step)
{
    constexpr std::size_t steps_kept = 12;
    steps_.emplace_back(Clock::now(), std::move(step));
    if (steps_.size() > steps_kept)
        steps_.pop_front();
}

std::string Program::report() const
{
    std::string report = "  its screen so far, a line to a row:\n" + visible_lines(out_, 30);
    if (!err_.empty())
        report += "  its standard error:\n" + visible_lines(err_, 10);
    report += "  the test's last steps, in seconds from the program's start:\n";
    for (const auto& [when, step] : steps_) {
        char seconds[32];
        (void)std::snprintf(
            seconds, sizeof seconds, "%8.3f", std::chrono::duration<double>(when - started_).count());
        report += "  " + std::string(seconds) + "  " + step + "\n";
    }
    return report;
}

void Program::fail(CallSite at, const std::string& what)
{
    ADD_FAILURE_AT(at.file, at.line) << what << "\n" << report();
    reported_ = true;
}

PipeRun::PipeRun(std::string_view input, const Options& options, CallSite at) : program(options)
{
    program.send(input);
    program.close_input();
    outcome = program.finish(at);
}

std::string program_file() { return ELEMENTI_PROGRAM; }

std::string signal_name(int signal_number)
{
    const char* abbreviation = sigabbrev_np(signal_number);
    return abbreviation != nullptr ? abbreviation : "SIG" + std::to_string(signal_number);
}

bool program_is_emulated()
{
    const unsigned machine = elf_machine(program_file());
    return machine != 0 && machine != elf_machine("/proc/self/exe");
}

bool program_uses_musl()
{
    // A dynamically linked musl program names musl's loader as its
    // interpreter; a static one holds musl's locale code, which reads
    // MUSL_LOCPATH.
    std::ifstream file(program_file(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return bytes.find("/ld-musl-") != std::string::npos || bytes.find("MUSL_LOCPATH") != std::string::npos;
}
