// POSIX: no command processor here knows "pause", and handing the word to
// /bin/sh would run whatever program named pause comes first on PATH. The
// pause is therefore done here, natively, and no other program is started.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform.h"

namespace {

// The home console's own request, Italian edition: a blank before each group
// of dots and one after, and no line end until a key has been pressed.
const char pause_request[] = "Premere un tasto per continuare . . . ";

// One key press is everything that arrives until the terminal has been quiet
// this long: the rest of an escape sequence whose bytes come in pieces over a
// slow link, a paste, a held key's repeats.
constexpr std::chrono::milliseconds quiet_after_key(100);
// Input that never goes quiet is taken for this long at most, so that it
// cannot hold the pause for ever.
constexpr std::chrono::milliseconds longest_key(1000);

int input_flags_at_start = -1;

// Both are set before any handler is installed, and only read afterwards.
termios saved_settings;
termios single_key_settings;
// The signals whose handlers are installed during the pause.
sigset_t handled_signals;

void restore_input_flags() { fcntl(STDIN_FILENO, F_SETFL, input_flags_at_start); }

// The terminal's settings belong to whoever is in its foreground: a program
// in the background leaves them alone. Returns false if the change failed.
bool set_terminal_if_foreground(const termios& settings)
{
    // -1: not the controlling terminal, where no job control applies.
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (foreground != -1 && foreground != getpgrp())
        return true;
    return tcsetattr(STDIN_FILENO, TCSANOW, &settings) == 0;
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
    set_terminal_if_foreground(saved_settings);
    act_by_default(signal_number);
    set_action(signal_number, restore_terminal_and_stop);
    set_terminal_if_foreground(single_key_settings);
}

// Also after SIGSTOP, which no handler sees: the shell will have put back
// its own settings meanwhile.
static void resume_single_key_mode(int /*signal_number*/) { set_terminal_if_foreground(single_key_settings); }
}

Handler handler_for(int signal_number)
{
    switch (signal_number) {
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
        return restore_terminal_and_stop;
    case SIGCONT:
        return resume_single_key_mode;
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
        struct sigaction current = {};
        // A signal ignored when the program started stays ignored; numbers
        // the system keeps for itself fail here and are skipped.
        if (handler == nullptr || sigaction(signal_number, nullptr, &current) != 0
            || current.sa_handler != SIG_DFL)
            continue;
        sigaddset(&handled_signals, signal_number);
        set_action(signal_number, handler);
    }
}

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
            set_action(signal_number, SIG_DFL);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Returns false, with everything left as it was, when standard input is no
// terminal or its settings cannot be read or changed.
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

    // Installed first, so that the terminal is put back however the program
    // ends or stops from here on. A program in the background changes
    // nothing yet: its read of the key stops it until it is in the
    // foreground, and the handlers then make the change.
    install_signal_handlers();
    if (!set_terminal_if_foreground(single_key_settings)) {
        leave_single_key_mode();
        return false;
    }
    return true;
}

void wait_for_key()
{
    using Clock = std::chrono::steady_clock;
    char bytes[4096];
    while (read(STDIN_FILENO, bytes, sizeof bytes) < 0 && errno == EINTR) {
    }
    // Whatever follows closely belongs to the same key press, and is taken
    // with it so that none of it is echoed or reaches the next reader.
    const Clock::time_point give_up = Clock::now() + longest_key;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
        if (left.count() <= 0)
            return;
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, static_cast<int>(std::min(left, quiet_after_key).count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || read(STDIN_FILENO, bytes, sizeof bytes) <= 0)
            return;
    }
}

void wait_for_byte()
{
    // Straight from the descriptor: what std::cin has buffered already must
    // not end the wait. End of input or an error ends it at once.
    char byte;
    while (read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
    }
}

} // namespace

void platform_init()
{
    // A reader of standard output that goes away must not end the run: the
    // failed writes are simply lost, as they would be on the home console.
    (void)signal(SIGPIPE, SIG_IGN);

    // A parent may leave standard input non-blocking, where every read would
    // fail at once and nothing would wait for the user. The flag belongs to
    // everyone sharing the descriptor, so it is put back at the end.
    input_flags_at_start = fcntl(STDIN_FILENO, F_GETFL);
    if (input_flags_at_start != -1 && (input_flags_at_start & O_NONBLOCK) != 0
        && fcntl(STDIN_FILENO, F_SETFL, input_flags_at_start & ~O_NONBLOCK) == 0)
        (void)std::atexit(restore_input_flags);
}

void pause_for_key()
{
    // Single-key mode starts before the request is shown, so that a key
    // pressed as soon as it appears is neither echoed nor held for Enter.
    const bool single_key = enter_single_key_mode();
    std::cout << pause_request << std::flush;
    if (single_key) {
        wait_for_key();
        leave_single_key_mode();
    } else {
        wait_for_byte();
    }
    std::cout << std::endl;
}
