// POSIX: no command processor here knows "pause", and handing the word to
// /bin/sh would run whatever program named pause comes first on PATH. The
// pause is therefore done here, natively, and no other program is started.

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <iostream>
#include <iterator>

#include <termios.h>
#include <unistd.h>

#include "platform.h"

namespace {

// The home console's own request, Italian edition: a blank before each group
// of dots and one after, and no line end until a key has been pressed.
const char pause_request[] = "Premere un tasto per continuare . . . ";

// Signals that may end the program while the terminal is in single-key mode.
const int terminating_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// The terminal settings to put back, kept where the signal handler sees them.
termios saved_settings;
struct sigaction saved_actions[std::size(terminating_signals)];

extern "C" {
static void restore_terminal_and_reraise(int signal_number)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    // Installed with SA_RESETHAND: once this handler returns, the signal,
    // blocked meanwhile, ends the program the way it would have anyway.
    (void)raise(signal_number);
}
}

void restore_terminal()
{
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    for (std::size_t i = 0; i < std::size(terminating_signals); ++i)
        sigaction(terminating_signals[i], &saved_actions[i], nullptr);
}

// Returns false, with everything left as it was, when standard input is no
// terminal or its settings cannot be read or changed.
bool enter_single_key_mode()
{
    if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &saved_settings) != 0)
        return false;

    struct sigaction restoring = {};
    restoring.sa_handler = restore_terminal_and_reraise;
    restoring.sa_flags = SA_RESETHAND;
    sigemptyset(&restoring.sa_mask);
    for (std::size_t i = 0; i < std::size(terminating_signals); ++i)
        sigaction(terminating_signals[i], &restoring, &saved_actions[i]);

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
    if (tcsetattr(STDIN_FILENO, TCSANOW, &single_key) != 0) {
        restore_terminal();
        return false;
    }
    return true;
}

void wait_for_key()
{
    // An arrow or function key sends its bytes in one burst: take the whole
    // burst as one key press, and drop anything that is still left over so
    // that none of it reaches whatever reads the terminal next.
    char key[32];
    while (read(STDIN_FILENO, key, sizeof key) < 0 && errno == EINTR) {
    }
    tcflush(STDIN_FILENO, TCIFLUSH);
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
}

void pause_for_key()
{
    // Single-key mode starts before the request is shown, so that a key
    // pressed as soon as it appears is neither echoed nor held for Enter.
    const bool single_key = enter_single_key_mode();
    std::cout << pause_request << std::flush;
    if (single_key) {
        wait_for_key();
        restore_terminal();
    } else {
        wait_for_byte();
    }
    std::cout << std::endl;
}
