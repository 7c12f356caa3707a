/*
 * Clears O_NONBLOCK on standard input and remembers having done so, which lets the flag be set and
 * cleared again around stops. Reads fall back on select() if the descriptor turns non-blocking
 * again.
 */
#include "blocking_input.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

namespace {

// Stays 1 once set, so put-back and clearing can alternate over repeated stops.
volatile std::sig_atomic_t flag_cleared = 0;

// Only the one flag: whoever shares the open file may change the others
// meanwhile.
void set_nonblocking(bool nonblocking)
{
    const int flags = fcntl(STDIN_FILENO, F_GETFL);
    if (flags != -1)
        fcntl(STDIN_FILENO, F_SETFL, nonblocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

void wait_for_input()
{
    fd_set input;
    do {
        // select() overwrites the set, so each retry refills it.
        FD_ZERO(&input);
        FD_SET(STDIN_FILENO, &input);
    } while (select(STDIN_FILENO + 1, &input, nullptr, nullptr, nullptr) < 0 && errno == EINTR);
}

} // namespace

bool make_input_blocking()
{
    const int flags = fcntl(STDIN_FILENO, F_GETFL);
    if (flags == -1 || (flags & O_NONBLOCK) == 0 || fcntl(STDIN_FILENO, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return false;
    flag_cleared = 1;
    (void)std::atexit(put_input_flags_back);
    return true;
}

void put_input_flags_back()
{
    if (flag_cleared != 0)
        set_nonblocking(true);
}

void make_input_blocking_again()
{
    if (flag_cleared != 0)
        set_nonblocking(false);
}

ssize_t read_input(void* bytes, std::size_t size)
{
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, bytes, size);
        if (got >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return got;
        // An interrupted read is retried at once; one that found no input waits first, or this
        // loop would spin.
        if (errno != EINTR)
            wait_for_input();
    }
}
