#include "key.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <sys/select.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One key press is everything that arrives until the terminal has been quiet
// this long: the rest of an escape sequence whose bytes come in pieces over a
// slow link, a paste, a held key's repeats.
constexpr milliseconds quiet_after_key(100);
// Input that never goes quiet is taken for this long at most, counted from
// its first byte, so that it cannot hold the pause for ever.
constexpr milliseconds longest_key(1000);

constexpr unsigned char escape = 0x1b;

// Whether input arrives before `deadline`. A signal (a stop and continue)
// does not cut the wait short. select(), not poll(): macOS's poll() does not
// serve terminals.
bool input_before(Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            std::max(deadline - Clock::now(), Clock::duration::zero()));
        timeval timeout = {};
        timeout.tv_sec = static_cast<decltype(timeout.tv_sec)>(left.count() / 1000000);
        timeout.tv_usec = static_cast<decltype(timeout.tv_usec)>(left.count() % 1000000);
        fd_set input;
        FD_ZERO(&input);
        FD_SET(STDIN_FILENO, &input);
        const int ready = select(STDIN_FILENO + 1, &input, nullptr, nullptr, &timeout);
        if (ready >= 0 || errno != EINTR)
            return ready > 0;
    }
}

// False at the end of input or on an error.
bool read_byte(unsigned char& byte)
{
    ssize_t got = 0;
    while ((got = read(STDIN_FILENO, &byte, 1)) < 0 && errno == EINTR) {
    }
    return got == 1;
}

// The next byte of a key already begun comes within the quiet time, or the
// key has ended.
bool next_byte_of_key(unsigned char& byte)
{
    return input_before(Clock::now() + quiet_after_key) && read_byte(byte);
}

// The bytes that follow a UTF-8 character's first byte.
int continuation_bytes(unsigned char first)
{
    if (first >= 0xc2 && first <= 0xdf)
        return 1;
    if (first >= 0xe0 && first <= 0xef)
        return 2;
    if (first >= 0xf0 && first <= 0xf4)
        return 3;
    return 0;
}

// Keys are read as UTF-8. A byte that cannot continue the character (after
// a Latin-1 letter, say) ends it: it is the one byte lost to the mistake.
void take_rest_of_character(unsigned char first)
{
    unsigned char byte = 0;
    for (int left = continuation_bytes(first); left > 0 && next_byte_of_key(byte) && (byte & 0xc0) == 0x80;
         --left) {
    }
}

// After an Escape: nothing (the Escape key itself), a control sequence
// (arrows, function keys, with modifiers), a single-shift sequence (F1 to
// F4, the keypad), or a key pressed with Alt, which may be one of those
// (Alt+Up: ESC ESC [ A).
void take_rest_of_escape_sequence()
{
    unsigned char byte = 0;
    if (!next_byte_of_key(byte) || (byte == escape && !next_byte_of_key(byte)))
        return;
    if (byte == '[') {
        // Parameter and intermediate bytes, up to the final byte.
        while (next_byte_of_key(byte) && byte >= 0x20 && byte <= 0x3f) {
        }
    } else if (byte == 'O') {
        next_byte_of_key(byte);
    } else {
        take_rest_of_character(byte);
    }
}

// Exactly one key: one byte, one escape sequence or one multibyte
// character.
void take_one_key()
{
    unsigned char first = 0;
    if (!read_byte(first))
        return;
    if (first == escape)
        take_rest_of_escape_sequence();
    else
        take_rest_of_character(first);
}

// Everything until the terminal is quiet, so that none of it is echoed or
// reaches the next reader.
void take_burst()
{
    char bytes[4096];
    ssize_t got = 0;
    while ((got = read(STDIN_FILENO, bytes, sizeof bytes)) < 0 && errno == EINTR) {
    }
    if (got <= 0)
        return;
    const Clock::time_point give_up = Clock::now() + longest_key;
    while (Clock::now() < give_up && input_before(std::min(give_up, Clock::now() + quiet_after_key))
           && read(STDIN_FILENO, bytes, sizeof bytes) > 0) {
    }
}

} // namespace

void take_key_press()
{
    // Typed ahead, the keys were meant one each for whoever reads next: the
    // pause takes its own and leaves the others, as the home console does.
    if (input_before(Clock::now()))
        take_one_key();
    else
        take_burst();
}
