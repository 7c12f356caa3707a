/*
 * Gives the pause its clock and its keys from standard input: input_by() waits up to a deadline
 * and takes nothing, read() waits without limit and then takes bytes.
 */
#include "terminal_input.h"

#include <algorithm>
#include <cerrno>

#include <sys/select.h>
#include <unistd.h>

#include "blocking_input.h"
#include "single_key_mode.h"

namespace {

class TerminalInput final : public KeyInput {
public:
    Clock::time_point now() override { return Clock::now(); }

    // A signal (a stop and continue) does not cut the wait short. select(),
    // not poll(): macOS's poll() does not serve terminals.
    bool input_by(Clock::time_point deadline) override
    {
        for (;;) {
            // A deadline already past becomes zero, since select() refuses a negative time; input
            // already there is still seen.
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                std::max(deadline - Clock::now(), Clock::duration::zero()));
            timeval timeout = {};
            timeout.tv_sec = static_cast<decltype(timeout.tv_sec)>(left.count() / 1000000);
            timeout.tv_usec = static_cast<decltype(timeout.tv_usec)>(left.count() % 1000000);
            // select() overwrites the set, so each turn fills it anew.
            fd_set input;
            FD_ZERO(&input);
            FD_SET(STDIN_FILENO, &input);
            const int ready = select(STDIN_FILENO + 1, &input, nullptr, nullptr, &timeout);
            // A timeout (0) and an error other than EINTR (-1) both give false.
            if (ready >= 0 || errno != EINTR)
                return ready > 0;
        }
    }

    ssize_t read(void* bytes, std::size_t size) override
    {
        // Takes up single-key mode still due from the background before any byte is read.
        wait_for_key_input();
        return read_input(bytes, size);
    }
};

} // namespace

KeyInput& terminal_input()
{
    static TerminalInput input;
    return input;
}
