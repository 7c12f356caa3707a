#include "program.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

// Generous: CI machines are loaded, and the first start of an emulator
// prepares its whole environment.
constexpr auto patience = std::chrono::seconds(120);

using Clock = std::chrono::steady_clock;

void close_fd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

std::string link_target(const std::string& path)
{
    char target[256];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// The process or thread numbers listed in a /proc folder, which may change
// while it is read.
std::vector<std::string> numbered_entries(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (std::isdigit(static_cast<unsigned char>(name[0])) != 0)
            names.push_back(std::move(name));
    }
    return names;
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

// Whether any thread of any process is blocked in read(2) on a descriptor
// that refers to `file`.
bool someone_reads(const std::string& file)
{
    for (const std::string& process : numbered_entries("/proc")) {
        const std::string process_folder = "/proc/" + process;
        const std::string threads_folder = process_folder + "/task/";
        for (std::string thread : numbered_entries(threads_folder)) {
            std::ifstream syscall(threads_folder + thread.append("/syscall"));
            long number = -1;
            std::string fd;
            if (syscall >> number >> fd && number == 0 /* read */
                && link_target(process_folder + "/fd/" + std::to_string(std::stol(fd, nullptr, 16))) == file)
                return true;
        }
    }
    return false;
}

} // namespace

Program::Program(const Options& options)
{
    // The launcher's words, if any, go first: it runs a program built for
    // another system.
    std::vector<std::string> argv = {ELEMENTI_LAUNCHER};
    argv.emplace_back(ELEMENTI_PROGRAM);
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    std::vector<std::string> envp = options.env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view name(*entry, std::strcspn(*entry, "="));
        const bool replaced = std::any_of(envp.begin(), envp.end(), [name](const std::string& e) {
            return e.compare(0, name.size() + 1, std::string(name) + '=') == 0;
        });
        if (!replaced)
            envp.emplace_back(*entry);
    }
    std::vector<char*> argv_pointers = pointers_to(argv);
    std::vector<char*> envp_pointers = pointers_to(envp);

    // The test writes to a program that may have ended already.
    (void)signal(SIGPIPE, SIG_IGN);
    ensure_standard_descriptors_open();

    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    int err_pipe[2];
    if (options.on_terminal) {
        int master = -1;
        if (openpty(&master, &terminal_, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(terminal_, F_SETFD, FD_CLOEXEC);
        input_ = output_ = master;
    } else {
        if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        input_ = in_pipe[1];
        output_ = out_pipe[0];
        if (options.output_reader_gone)
            close_fd(output_);
    }
    if (pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    errors_ = err_pipe[0];

    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to exec.
        (void)signal(SIGPIPE, SIG_DFL);
        if (options.on_terminal) {
            setsid();
            ioctl(terminal_, TIOCSCTTY, 0);
            dup2(terminal_, STDIN_FILENO);
            dup2(terminal_, STDOUT_FILENO);
        } else {
            dup2(in_pipe[0], STDIN_FILENO);
            dup2(out_pipe[1], STDOUT_FILENO);
        }
        dup2(err_pipe[1], STDERR_FILENO);
        execve(argv_pointers[0], argv_pointers.data(), envp_pointers.data());
        _exit(127);
    }
    running_ = pid_ > 0;
    close_fd(in_pipe[0]);
    close_fd(out_pipe[1]);
    close(err_pipe[1]);
    if (!running_)
        throw std::runtime_error("fork failed");
    fcntl(output_, F_SETFL, O_NONBLOCK);
    fcntl(errors_, F_SETFL, O_NONBLOCK);
}

Program::~Program()
{
    if (running_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (input_ != output_)
        close_fd(input_);
    close_fd(output_);
    close_fd(errors_);
    close_fd(terminal_);
}

void Program::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(input_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EPIPE)
            return; // the program has ended, or closed its input: that is its right
        ASSERT_GT(written, 0) << std::strerror(errno);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void Program::close_input()
{
    if (input_ != output_)
        close_fd(input_);
}

void Program::collect(int timeout_ms)
{
    pollfd fds[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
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
    // Called once the program has stopped writing: all it wrote is waiting.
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
    return true;
}

bool Program::wait_for_output(std::string_view text)
{
    const auto deadline = Clock::now() + patience;
    while (out_.find(text) == std::string::npos) {
        if (Clock::now() > deadline || (exited() && output_ < 0)) {
            ADD_FAILURE() << "no \"" << text << "\" in output: \"" << out_ << '"';
            return false;
        }
        collect(50);
    }
    return true;
}

bool Program::wait_until_reading_input()
{
    // The pipe or terminal that the program reads, as /proc names it. The
    // reader may be another process than the one started: the home
    // platform's pause runs in the command processor.
    const std::string input =
        link_target("/proc/self/fd/" + std::to_string(terminal_ >= 0 ? terminal_ : input_));
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
        if (someone_reads(input)) {
            drain();
            return true;
        }
        collect(20);
    }
    ADD_FAILURE() << "the program did not wait for input; output: \"" << out_ << '"';
    return false;
}

Outcome Program::finish()
{
    const auto deadline = Clock::now() + patience;
    while (!exited()) {
        if (Clock::now() > deadline) {
            ADD_FAILURE() << "the program did not end; output: \"" << out_ << '"';
            kill(pid_, SIGKILL);
            break;
        }
        collect(20);
    }
    drain();
    return {out_, err_, status_};
}

Outcome run_program(std::string_view input, const Options& options)
{
    Program program(options);
    program.send(input);
    program.close_input();
    return program.finish();
}
