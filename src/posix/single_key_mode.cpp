#include "single_key_mode.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// All are set before any handler is installed, and only read afterwards.
termios saved_settings;
termios single_key_settings;
bool output_is_the_terminal = false;
// The signals whose handlers are installed, and what they did before.
sigset_t handled_signals;
struct sigaction actions_before[NSIG];

// Set once the request is on the screen; read by the SIGCONT handler.
const char* volatile request_to_show = nullptr;

// The terminal's settings belong to whoever is in its foreground: a program
// in the background leaves them alone.
bool in_foreground()
{
    // -1: not the controlling terminal, where no job control applies.
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground == -1 || foreground == getpgrp();
}

// Returns false if the change failed.
bool set_terminal_if_foreground(const termios& settings)
{
    return !in_foreground() || tcsetattr(STDIN_FILENO, TCSANOW, &settings) == 0;
}

bool same_terminal(int fd_a, int fd_b)
{
    struct stat a = {};
    struct stat b = {};
    return fstat(fd_a, &a) == 0 && fstat(fd_b, &b) == 0 && S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)
        && a.st_rdev == b.st_rdev;
}

void write_all(int fd, const char* text, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, text, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}

using Handler = void (*)(int);

void set_action(int signal_number, Handler handler)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    // No handler interrupts another, nor the terminal changes they make:
    // with SIGTTOU blocked too, a change made just as the program is put in
    // the background cannot stop it.
    sigfillset(&action.sa_mask);
    // A read of the key just goes on waiting after a stop and continue.
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

// Delivers the signal again with its default action: ends or stops the
// program the way it would have without the handler, so that a parent sees
// the same status. Returns when a stopped program continues.
void act_by_default(int signal_number)
{
    set_action(signal_number, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    (void)raise(signal_number);
}

extern "C" {
static void restore_terminal_and_end(int signal_number)
{
    set_terminal_if_foreground(saved_settings);
    act_by_default(signal_number);
}

// Stopped, the program leaves the terminal as it found it, for the shell;
// continued in the foreground, it takes up the pause again.
static void restore_terminal_and_stop(int signal_number)
{
    const int saved_errno = errno;
    set_terminal_if_foreground(saved_settings);
    act_by_default(signal_number);
    set_action(signal_number, restore_terminal_and_stop);
    set_terminal_if_foreground(single_key_settings);
    errno = saved_errno;
}

// Also after SIGSTOP, which no handler sees. Meanwhile the shell may have put
// back its own settings, and its job lines are the last thing on the screen.
static void resume_pause(int /*signal_number*/)
{
    const int saved_errno = errno;
    if (in_foreground()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &single_key_settings);
        const char* request = request_to_show;
        if (request != nullptr && output_is_the_terminal) {
            write_all(STDOUT_FILENO, "\r", 1);
            write_all(STDOUT_FILENO, request, std::strlen(request));
        }
    }
    errno = saved_errno;
}
}

Handler handler_for(int signal_number)
{
    switch (signal_number) {
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
        return restore_terminal_and_stop;
    case SIGCONT:
        return resume_pause;
    case SIGKILL: // cannot be caught
    case SIGSTOP:
    case SIGCHLD: // ignored by default: they end nothing
    case SIGURG:
    case SIGWINCH:
        return nullptr;
    default:
        return restore_terminal_and_end;
    }
}

void install_signal_handlers()
{
    sigemptyset(&handled_signals);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        const Handler handler = handler_for(signal_number);
        // Numbers the system keeps for itself fail here and are skipped.
        if (handler == nullptr || sigaction(signal_number, nullptr, &actions_before[signal_number]) != 0)
            continue;
        // A signal ignored when the program started stays ignored. But a
        // stopped program continues whatever SIGCONT's disposition, and must
        // then take up the pause again.
        if (actions_before[signal_number].sa_handler != SIG_DFL && signal_number != SIGCONT)
            continue;
        sigaddset(&handled_signals, signal_number);
        set_action(signal_number, handler);
    }
}

} // namespace

bool enter_single_key_mode()
{
    if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &saved_settings) != 0)
        return false;

    single_key_settings = saved_settings;
    // Deliver each key as it is typed, without Enter and without echo.
    single_key_settings.c_lflag &= ~(ICANON | ECHO);
    // Any key ends the pause: the interrupt, quit and suspend keys, the
    // flow-control keys and the literal-next key arrive as ordinary bytes
    // instead of being acted on by the terminal.
    single_key_settings.c_lflag &= ~(ISIG | IEXTEN);
    single_key_settings.c_iflag &= ~IXON;
    single_key_settings.c_cc[VMIN] = 1;
    single_key_settings.c_cc[VTIME] = 0;
    output_is_the_terminal = same_terminal(STDIN_FILENO, STDOUT_FILENO);

    // Installed first, so that the terminal is put back however the program
    // ends or stops from here on (but for SIGKILL and SIGSTOP, which no
    // program can catch). A program in the background changes nothing yet:
    // its read of the key stops it until it is in the foreground, and the
    // handlers then make the change.
    install_signal_handlers();
    if (!set_terminal_if_foreground(single_key_settings)) {
        leave_single_key_mode();
        return false;
    }
    return true;
}

void show_again_on_continue(const char* request) { request_to_show = request; }

void leave_single_key_mode()
{
    // Blocked meanwhile: a handler run between the two steps would put
    // single-key mode back on.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    set_terminal_if_foreground(saved_settings);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (sigismember(&handled_signals, signal_number) == 1)
            sigaction(signal_number, &actions_before[signal_number], nullptr);
    request_to_show = nullptr;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}
