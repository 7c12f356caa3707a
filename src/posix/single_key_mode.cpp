#include "single_key_mode.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The settings to put back and the pause's own, both taken from what the
// terminal held when the pause last came to run in the foreground, unless
// that was still the pause's own. The handlers
// change them too; the program's own code does so with every signal
// blocked.
termios saved_settings;
termios single_key_settings;
// Whether they have been taken yet: not by a pause that begins in the
// background, until it first runs in the foreground.
volatile std::sig_atomic_t settings_taken = 0;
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

bool same_settings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag
        && a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0
        && cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// Takes the terminal's settings as they are now for the ones to put back,
// unless they are still the pause's own (single-key mode outlives a stop
// that no handler sees, SIGSTOP), and puts single-key mode on. Only in the
// foreground: whoever has the terminal meanwhile may change its settings,
// and a continue must not undo that. Returns false if the settings could
// not be read or changed.
bool take_settings_and_set_single_key_mode()
{
    if (!in_foreground())
        return true;
    // Zeroed: a C library may fill fewer control characters than the
    // structure holds (musl leaves those the system does not use as they
    // were), and the comparison reads them all.
    termios found = {};
    if (tcgetattr(STDIN_FILENO, &found) != 0)
        return false;
    if (settings_taken == 0 || !same_settings(found, single_key_settings)) {
        saved_settings = found;
        single_key_settings = found;
        // Deliver each key as it is typed, without Enter and without echo.
        single_key_settings.c_lflag &= ~(ICANON | ECHO);
        // Any key ends the pause: the interrupt, quit and suspend keys, the
        // flow-control keys and the literal-next key arrive as ordinary
        // bytes instead of being acted on by the terminal.
        single_key_settings.c_lflag &= ~(ISIG | IEXTEN);
        single_key_settings.c_iflag &= ~IXON;
        single_key_settings.c_cc[VMIN] = 1;
        single_key_settings.c_cc[VTIME] = 0;
        settings_taken = 1;
    }
    if (tcsetattr(STDIN_FILENO, TCSANOW, &single_key_settings) != 0)
        return false;
    // As the terminal holds them, which may differ in bits it does not
    // support: the next continue compares against these.
    termios set = {};
    if (tcgetattr(STDIN_FILENO, &set) == 0)
        single_key_settings = set;
    return true;
}

void put_saved_settings_back()
{
    if (settings_taken != 0 && in_foreground())
        (void)tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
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
    // A pseudo-terminal's master side passes for a terminal, and for the
    // controlling one, in some of the calls below; but what is written there
    // is its terminal's input, not shown on it.
    if (isatty(STDOUT_FILENO) != 1 || ptsname(STDOUT_FILENO) != nullptr || fstat(STDIN_FILENO, &input) != 0
        || fstat(STDOUT_FILENO, &output) != 0)
        return false;
    if (input.st_rdev == output.st_rdev)
        return true;
    // Only the controlling terminal, or a master, tells its foreground
    // process group.
    return tcgetpgrp(STDIN_FILENO) != -1 && tcgetpgrp(STDOUT_FILENO) != -1;
}

bool enter_single_key_mode()
{
    if (isatty(STDIN_FILENO) != 1)
        return false;
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &signal_mask_before);
    settings_taken = 0;
    active = 1;
    // A program in the background changes nothing yet: its read of the key
    // stops it until it is in the foreground, and the handlers then take
    // the settings and make the change.
    if (!take_settings_and_set_single_key_mode()) {
        active = 0;
        sigprocmask(SIG_SETMASK, &signal_mask_before, nullptr);
        return false;
    }
    // A parent may have blocked SIGCONT; the pause must still be taken up
    // again whenever the program continues.
    sigset_t mask = signal_mask_before;
    sigdelset(&mask, SIGCONT);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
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
    put_saved_settings_back();
    sigprocmask(SIG_SETMASK, &signal_mask_before, nullptr);
}

void put_terminal_back()
{
    if (active != 0)
        put_saved_settings_back();
}

void take_up_single_key_mode()
{
    if (active != 0)
        (void)take_settings_and_set_single_key_mode();
}

void show_request_again()
{
    const char* request = request_to_show;
    if (active != 0 && request != nullptr && in_foreground()) {
        write_all(STDOUT_FILENO, "\r", 1);
        write_all(STDOUT_FILENO, request, std::strlen(request));
    }
}
