// POSIX: no command processor here knows "pause", and handing the word to
// /bin/sh would run whatever program named pause comes first on PATH. The
// pause is therefore done here, natively, and no other program is started.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

#include "key.h"
#include "platform.h"
#include "single_key_mode.h"

namespace {

// The home console's own request, Italian edition: a blank before each group
// of dots and one after, and no line end until a key has been pressed.
const char pause_request[] = "Premere un tasto per continuare . . . ";

int input_flags_at_start = -1;

void restore_input_flags() { fcntl(STDIN_FILENO, F_SETFL, input_flags_at_start); }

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
        show_again_on_continue(pause_request);
        take_key_press();
        leave_single_key_mode();
    } else {
        wait_for_byte();
    }
    std::cout << std::endl;
}
