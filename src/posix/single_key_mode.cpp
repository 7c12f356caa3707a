#include "single_key_mode.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Set before `active`; the handlers read them only while it is set.
termios saved_settings;
termios single_key_settings;
sigset_t signal_mask_before;

// Cleared, with every signal blocked, as the pause ends: from then on no
// handler touches the terminal.
volatile std::sig_atomic_t active = 0;
// Set once the request is on the screen.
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

} // namespace

bool output_on_input_terminal()
{
    struct stat input = {};
    struct stat output = {};
    if (isatty(STDOUT_FILENO) != 1 || fstat(STDIN_FILENO, &input) != 0 || fstat(STDOUT_FILENO, &output) != 0)
        return false;
    if (input.st_rdev == output.st_rdev)
        return true;
    // Only the controlling terminal tells its foreground process group.
    return tcgetpgrp(STDIN_FILENO) != -1 && tcgetpgrp(STDOUT_FILENO) != -1;
}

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

    // A program in the background changes nothing yet: its read of the key
    // stops it until it is in the foreground, and the handlers then make
    // the change. A parent may have blocked SIGCONT; the pause must still be taken up
    // again whenever the program continues.
    sigset_t continue_signal;
    sigemptyset(&continue_signal);
    sigaddset(&continue_signal, SIGCONT);
    sigprocmask(SIG_UNBLOCK, &continue_signal, &signal_mask_before);
    active = 1;
    if (!set_terminal_if_foreground(single_key_settings)) {
        leave_single_key_mode();
        return false;
    }
    return true;
}

void show_again_on_continue(const char* request) { request_to_show = request; }

void leave_single_key_mode()
{
    // Blocked meanwhile: a handler run between the steps would put
    // single-key mode back on.
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    active = 0;
    request_to_show = nullptr;
    set_terminal_if_foreground(saved_settings);
    sigprocmask(SIG_SETMASK, &signal_mask_before, nullptr);
}

void put_terminal_back()
{
    if (active != 0)
        set_terminal_if_foreground(saved_settings);
}

void take_up_single_key_mode()
{
    if (active != 0)
        set_terminal_if_foreground(single_key_settings);
}

void show_request_again()
{
    const char* request = request_to_show;
    if (active != 0 && request != nullptr && in_foreground()) {
        write_all(STDOUT_FILENO, "\r", 1);
        write_all(STDOUT_FILENO, request, std::strlen(request));
    }
}
