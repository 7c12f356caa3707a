#include "blocking_input.h"

#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

int flags_at_start = -1;
volatile std::sig_atomic_t flag_cleared = 0;

} // namespace

bool make_input_blocking()
{
    flags_at_start = fcntl(STDIN_FILENO, F_GETFL);
    if (flags_at_start == -1 || (flags_at_start & O_NONBLOCK) == 0
        || fcntl(STDIN_FILENO, F_SETFL, flags_at_start & ~O_NONBLOCK) != 0)
        return false;
    flag_cleared = 1;
    (void)std::atexit(put_input_flags_back);
    return true;
}

void put_input_flags_back()
{
    if (flag_cleared != 0)
        fcntl(STDIN_FILENO, F_SETFL, flags_at_start);
}

void make_input_blocking_again()
{
    if (flag_cleared != 0)
        fcntl(STDIN_FILENO, F_SETFL, flags_at_start & ~O_NONBLOCK);
}
