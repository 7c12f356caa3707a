// POSIX: no command processor here knows "pause", and handing the word to
// /bin/sh would run whatever program named pause comes first on PATH. The
// pause is therefore done here, natively, and no other program is started.

#include <csignal>
#include <iostream>

#include <unistd.h>

#include "blocking_input.h"
#include "key.h"
#include "platform.h"
#include "signals.h"
#include "single_key_mode.h"
#include "terminal_input.h"

namespace {

// The home console's own request, Italian edition: a blank before each group
// of dots and one after, and no line end until a key has been pressed.
const char pause_request[] = "Premere un tasto per continuare . . . ";

void wait_for_byte()
{
    // Straight from the descriptor: what std::cin has buffered already must
    // not end the wait. End of input or an error ends it at once.
    char byte;
    (void)read_input(&byte, 1);
}

// The pause on a terminal: one key, in single-key mode. Guarded first, so
// that the terminal is put back however the program ends or stops from the
// moment single-key mode begins (but for SIGKILL and SIGSTOP, which no
// program can catch). Single-key mode starts before the request is shown,
// so that a key pressed as soon as it appears is neither echoed nor held
// for Enter. Returns false, with nothing changed, where standard input is
// no terminal: that pause needs no handler, and a run from a file or a
// pipe changes no signal's action for it.
bool pause_in_single_key_mode()
{
    if (isatty(STDIN_FILENO) != 1)
        return false;
    guard_shared_state();
    const bool entered = enter_single_key_mode();
    if (entered) {
        std::cout << pause_request << std::flush;
        show_again_on_continue(pause_request);
        take_key_press(terminal_input());
        // The line ends before the terminal echoes again, so that a key
        // still held lands on the next line, not on the request's; and a
        // continue from now on has no request to show again.
        show_again_on_continue(nullptr);
        std::cout << std::endl;
        leave_single_key_mode();
    }
    stop_guarding();
    return entered;
}

} // namespace

void platform_init()
{
    // A reader of standard output that goes away must not end the run: the
    // failed writes are simply lost, as they would be on the home console.
    (void)signal(SIGPIPE, SIG_IGN);

    // The flag is the parent's: a signal that ends the program, at a prompt
    // as at the pause, must not leave it cleared.
    if (make_input_blocking())
        guard_shared_state();
}

void pause_for_key()
{
    if (!pause_in_single_key_mode()) {
        std::cout << pause_request << std::flush;
        wait_for_byte();
        std::cout << std::endl;
    }
}
