#include "key.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <sys/select.h>
#include <unistd.h>

#include "blocking_input.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One key press is everything that arrives until the terminal has been quiet
// this long: the rest of an escape sequence whose bytes come in pieces over a
// slow link, a paste, a held key's repeats.
constexpr milliseconds quiet_after_key(100);
// Input that never goes quiet is taken for this long at most, counted from
// the key's first byte, so that it cannot hold the pause for ever: neither a
// held key at the pause nor an escape sequence typed ahead that never ends.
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

// The bytes of one key press, as they come.
class KeyPress {
public:
    // Waits for the key's first byte. False at the end of input or on an
    // error.
    bool first(unsigned char& byte) { return first(&byte, 1) == 1; }

    // Waits for the key's first bytes, up to `size` of them.
    ssize_t first(void* bytes, std::size_t size)
    {
        const ssize_t got = read_input(bytes, size);
        give_up_ = Clock::now() + longest_key;
        return got;
    }

    // The next byte of the key comes within the quiet time, and within the
    // key's longest time, or the key has ended.
    bool next(unsigned char& byte) { return next(&byte, 1) == 1; }

    ssize_t next(void* bytes, std::size_t size)
    {
        const Clock::time_point now = Clock::now();
        if (now >= give_up_ || !input_before(std::min(give_up_, now + quiet_after_key)))
            return 0;
        return read_input(bytes, size);
    }

private:
    Clock::time_point give_up_;
};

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
void take_rest_of_character(KeyPress& key, unsigned char first)
{
    unsigned char byte = 0;
    for (int left = continuation_bytes(first); left > 0 && key.next(byte) && (byte & 0xc0) == 0x80; --left) {
    }
}

bool is_parameter_byte(unsigned char byte) { return byte >= 0x30 && byte <= 0x3f; }
bool is_intermediate_byte(unsigned char byte) { return byte >= 0x20 && byte <= 0x2f; }

// A control or single-shift sequence, from its first byte after ESC [ or
// ESC O: parameter bytes, then intermediate bytes, then the final byte, as
// xterm sends Ctrl+Up (ESC [ 1 ; 5 A) and its older releases Ctrl+F1
// (ESC O 5 P). rxvt ends its shifted keys in '$' (Shift+F11: ESC [ 2 3 $),
// which would otherwise be an intermediate byte; no terminal's key has '$'
// before its final byte, so it ends the key.
void take_rest_of_sequence(KeyPress& key, unsigned char byte)
{
    bool more = true;
    while (more && is_parameter_byte(byte))
        more = key.next(byte);
    while (more && is_intermediate_byte(byte) && byte != '$')
        more = key.next(byte);
}

// After an Escape: nothing (the Escape key itself), a control sequence
// (arrows, function keys, with modifiers), a single-shift sequence (F1 to
// F4, the keypad), or a key pressed with Alt, which may be one of those
// (Alt+Up: ESC ESC [ A).
void take_rest_of_escape_sequence(KeyPress& key)
{
    unsigned char byte = 0;
    if (!key.next(byte) || (byte == escape && !key.next(byte)))
        return;
    if (byte != '[' && byte != 'O') {
        take_rest_of_character(key, byte);
        return;
    }
    const bool control_sequence = byte == '[';
    if (!key.next(byte))
        return;
    // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
    if (control_sequence && byte == '[')
        key.next(byte);
    else
        take_rest_of_sequence(key, byte);
}

// Exactly one key: one byte, one escape sequence or one multibyte
// character.
void take_one_key()
{
    KeyPress key;
    unsigned char first = 0;
    if (!key.first(first))
        return;
    if (first == escape)
        take_rest_of_escape_sequence(key);
    else
        take_rest_of_character(key, first);
}

// Everything until the terminal is quiet, so that none of it is echoed or
// reaches the next reader.
void take_burst()
{
    KeyPress key;
    char bytes[4096];
    if (key.first(bytes, sizeof bytes) <= 0)
        return;
    while (key.next(bytes, sizeof bytes) > 0) {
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
