#include "single_key_mode.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The settings to put back: those the terminal held when the pause first ran
// in the foreground, with the changes that someone else has made while the
// program was stopped or in the background (see keep_changes()). The handlers change them too; the program's
// own code does so with every signal blocked.
termios saved_settings;
// What the program last put on the terminal, as the terminal holds it:
// single-key mode, or the saved settings as it stopped.
termios last_set;
// Whether the settings have been taken yet: not by a pause that begins in
// the background, until it first runs in the foreground.
volatile std::sig_atomic_t settings_taken = 0;
// Set where single-key mode was to be taken up in the background, where the
// terminal is not the program's; cleared where it is taken up. A continue in
// the foreground takes it up in its handler; wait_for_key_input() does so
// where the program is given the terminal without one.
volatile std::sig_atomic_t due_in_foreground = 0;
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

// Reads what the terminal holds into `settings`, zeroed first: a C library
// may fill fewer control characters than the structure holds (musl leaves
// those the system does not use as they were), and keep_changes() compares
// them all.
bool read_settings(termios& settings)
{
    settings = {};
    return tcgetattr(STDIN_FILENO, &settings) == 0;
}

// Puts `settings` on the terminal, and notes what it then holds, which may
// differ in bits it does not support.
bool set_settings(const termios& settings)
{
    if (tcsetattr(STDIN_FILENO, TCSANOW, &settings) != 0)
        return false;
    if (!read_settings(last_set))
        last_set = settings;
    return true;
}

// Whatever the terminal holds that differs from what the program last set
// was changed by someone else while the program was stopped or in the
// background: the user's stty, or a shell's own settings. Those flags, control
// characters and speeds are kept in the settings to put back, and nothing
// else. After a stop that a handler saw, the saved settings were what the
// program last set, and all that is found is kept. After SIGSTOP, which no
// handler sees, single-key mode was: a change to what it sets itself (echo
// turned off, say) cannot be told, and is lost.
void keep_changes(const termios& found)
{
    const auto keep = [](tcflag_t& saved, tcflag_t set, tcflag_t now) {
        const tcflag_t changed = set ^ now;
        saved = (saved & ~changed) | (now & changed);
    };
    keep(saved_settings.c_iflag, last_set.c_iflag, found.c_iflag);
    keep(saved_settings.c_oflag, last_set.c_oflag, found.c_oflag);
    keep(saved_settings.c_cflag, last_set.c_cflag, found.c_cflag);
    keep(saved_settings.c_lflag, last_set.c_lflag, found.c_lflag);
    for (std::size_t i = 0; i < NCCS; ++i)
        if (found.c_cc[i] != last_set.c_cc[i])
            saved_settings.c_cc[i] = found.c_cc[i];
    if (cfgetispeed(&found) != cfgetispeed(&last_set))
        (void)cfsetispeed(&saved_settings, cfgetispeed(&found));
    if (cfgetospeed(&found) != cfgetospeed(&last_set))
        (void)cfsetospeed(&saved_settings, cfgetospeed(&found));
}

// Takes the settings to put back, or the changes made to them meanwhile, and
// puts single-key mode on. Only in the foreground: whoever has the terminal
// meanwhile may change its settings, and a continue must not undo that.
// Returns false if the settings could not be read or changed.
bool take_settings_and_set_single_key_mode()
{
    if (!in_foreground()) {
        due_in_foreground = 1;
        return true;
    }
    termios found;
    if (!read_settings(found))
        return false;
    if (settings_taken == 0)
        saved_settings = found;
    else
        keep_changes(found);
    settings_taken = 1;
    termios single_key = saved_settings;
    // Deliver each key as it is typed, without Enter and without echo.
    single_key.c_lflag &= ~(ICANON | ECHO);
    // Any key ends the pause: the interrupt, quit and suspend keys, the
    // flow-control keys and the literal-next key arrive as ordinary bytes
    // instead of being acted on by the terminal.
    single_key.c_lflag &= ~(ISIG | IEXTEN);
    single_key.c_iflag &= ~IXON;
    single_key.c_cc[VMIN] = 1;
    single_key.c_cc[VTIME] = 0;
    if (!set_settings(single_key))
        return false;
    due_in_foreground = 0;
    return true;
}

void put_saved_settings_back()
{
    if (settings_taken != 0 && in_foreground())
        (void)set_settings(saved_settings);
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
    // A program in the background changes nothing yet: the settings are
    // taken once it runs in the foreground.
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

void wait_for_key_input()
{
    for (;;) {
        if (!in_foreground()) {
            // A read of the terminal in the background stops the program
            // (SIGTTIN) until it is continued, and is made again after each
            // continue; this one reads nothing, so that it returns, once
            // the program has the terminal, to the program's own code, and
            // takes no key in the terminal's line mode. The read of the key
            // fails too where this one does (the system will not stop the
            // program: SIGTTIN ignored or blocked, an orphaned process
            // group).
            char nothing = 0;
            const ssize_t got = read(STDIN_FILENO, &nothing, 0);
            if (got < 0 && errno != EINTR)
                return;
            // A system that lets a read of nothing through in the
            // background is asked again a tenth of a second later.
            if (got == 0 && !in_foreground()) {
                timeval tenth = {0, 100000};
                (void)select(0, nullptr, nullptr, nullptr, &tenth);
            }
            continue;
        }
        if (due_in_foreground != 0) {
            // Given the terminal with no continue since single-key mode was
            // due (a shell may give it to a job that it takes for running):
            // what a continue in the foreground does.
            sigset_t all;
            sigset_t before;
            sigfillset(&all);
            sigprocmask(SIG_BLOCK, &all, &before);
            take_up_single_key_mode();
            show_request_again();
            sigprocmask(SIG_SETMASK, &before, nullptr);
        }
        // No time limit: select() comes back here after any handler, and
        // otherwise only once a key is there, however long that takes.
        fd_set input;
        FD_ZERO(&input);
        FD_SET(STDIN_FILENO, &input);
        const int ready = select(STDIN_FILENO + 1, &input, nullptr, nullptr, nullptr);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return;
    }
}
