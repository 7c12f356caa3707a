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

void show_request() { std::cout << pause_request << std::flush; }

void end_line() { std::cout << std::endl; }

void wait_for_byte()
{
    // Straight from the descriptor: what std::cin has buffered already must
    // not end the wait. End of input or an error ends it at once.
    char byte;
    (void)read_input(&byte, 1);
}

// One key from the terminal on standard input, in single-key mode. Guarded
// first, so that the terminal is put back however the program ends or stops
// from the moment single-key mode begins (but for the few signals that no
// program can catch). With `output_on_terminal`, the request and the
// line end are written in single-key mode too. Returns false, with nothing
// changed or written, where single-key mode cannot begin.
bool take_key_in_single_key_mode(bool output_on_terminal)
{
    guard_shared_state();
    const bool entered = enter_single_key_mode();
    if (entered) {
        if (output_on_terminal) {
            show_request();
            show_again_on_continue(pause_request);
        }
        take_key_press(terminal_input());
        if (output_on_terminal) {
            // Before the terminal echoes again, so that a key still held
            // lands on the next line, not on the request's; and a continue
            // from now on has no request to show again.
            show_again_on_continue(nullptr);
            end_line();
        }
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
    // Where standard output shows on the terminal that the key is typed on,
    // single-key mode begins before the request and ends after the line end:
    // a key pressed as soon as the request appears is neither echoed nor held
    // for Enter, and a Ctrl-S typed there is a key, not a stop (output on
    // that terminal stopped by other means, tcflow(), still waits in
    // single-key mode). Output that goes elsewhere may block (a full pipe,
    // another terminal's output stopped); it is written outside single-key
    // mode, so that the terminal's settings are meanwhile as the user left
    // them, and Ctrl-C typed there works as at a prompt.
    const bool key_from_terminal = isatty(STDIN_FILENO) == 1;
    const bool output_on_terminal = key_from_terminal && output_on_input_terminal();
    if (output_on_terminal && take_key_in_single_key_mode(true))
        return;
    show_request();
    // From a file or a pipe, or a terminal that single-key mode could not be
    // set up on: one byte.
    const bool key_taken = key_from_terminal && !output_on_terminal && take_key_in_single_key_mode(false);
    if (!key_taken)
        wait_for_byte();
    end_line();
}
