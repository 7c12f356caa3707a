#include "key.h"

#include <algorithm>

namespace {

using Clock = KeyInput::Clock;
using std::chrono::milliseconds;

// One key press is everything that arrives until the terminal has been quiet
// this long: the rest of an escape sequence whose bytes come in pieces over a
// slow link, a paste, a held key's repeats.
constexpr milliseconds quiet_after_key(100);
// Input that never goes quiet is taken for this long at most, counted from
// the key's first byte, so that it cannot hold the pause for ever: neither a
// held key at the pause nor an escape sequence typed ahead that never ends.
constexpr milliseconds longest_key(1000);

// The bytes of one key press, as they come.
class KeyPress {
public:
    explicit KeyPress(KeyInput& input) : input_(input) {}

    // Waits for the key's first byte. False at the end of input or on an
    // error.
    bool first(unsigned char& byte) { return first(&byte, 1) == 1; }

    // Waits for the key's first bytes, up to `size` of them.
    ssize_t first(void* bytes, std::size_t size)
    {
        const ssize_t got = input_.read(bytes, size);
        give_up_ = input_.now() + longest_key;
        return got;
    }

    // The next byte of the key comes within the quiet time, and within the
    // key's longest time, or the key has ended.
    bool next(unsigned char& byte) { return next(&byte, 1) == 1; }

    ssize_t next(void* bytes, std::size_t size)
    {
        const Clock::time_point now = input_.now();
        if (now >= give_up_ || !input_.input_by(std::min(give_up_, now + quiet_after_key)))
            return 0;
        return input_.read(bytes, size);
    }

private:
    KeyInput& input_;
    Clock::time_point give_up_;
};

// Exactly one key: one byte, one escape sequence or one multibyte
// character, and the key that cuts it short, if one does. Each byte read is
// part of what is taken: the one that shows a key has ended (a byte that
// cannot continue a character, a sequence's final byte) goes with it.
void take_one_key(KeyInput& input)
{
    KeyPress key(input);
    unsigned char byte = 0;
    if (!key.first(byte))
        return;
    for (KeyProgress progress = key_progress(KeyProgress::nothing_yet, byte);
         progress != KeyProgress::complete && key.next(byte);
         progress = key_progress(progress, byte)) {
    }
}

// Everything until the terminal is quiet, so that none of it is echoed or
// reaches the next reader.
void take_burst(KeyInput& input)
{
    KeyPress key(input);
    char bytes[4096];
    if (key.first(bytes, sizeof bytes) <= 0)
        return;
    while (key.next(bytes, sizeof bytes) > 0) {
    }
}

} // namespace

void take_key_press(KeyInput& input)
{
    // Typed ahead, the keys were meant one each for whoever reads next: the
    // pause takes its own and leaves the others.
    if (input.input_by(input.now()))
        take_one_key(input);
    else
        take_burst(input);
}

namespace {

constexpr unsigned char escape = 0x1b;

bool is_parameter_byte(unsigned char byte) { return byte >= 0x30 && byte <= 0x3f; }
bool is_intermediate_byte(unsigned char byte) { return byte >= 0x20 && byte <= 0x2f; }

// Keys are read as UTF-8: a character's first byte says how many follow.
KeyProgress character_from(unsigned char first)
{
    if (first >= 0xc2 && first <= 0xdf)
        return KeyProgress::one_byte_left;
    if (first >= 0xe0 && first <= 0xef)
        return KeyProgress::two_bytes_left;
    if (first >= 0xf0 && first <= 0xf4)
        return KeyProgress::three_bytes_left;
    return KeyProgress::complete;
}

// A byte that cannot continue a character (after a Latin-1 letter, say)
// ends it: it is the one byte lost to the mistake. Starting a character
// there would lose more of Latin-1 text, whose every letter is such a byte.
// An ESC, though, begins the next key.
KeyProgress character_after(KeyProgress left, unsigned char byte)
{
    if (byte == escape)
        return KeyProgress::escape;
    if ((byte & 0xc0) != 0x80)
        return KeyProgress::complete;
    switch (left) {
    case KeyProgress::three_bytes_left:
        return KeyProgress::two_bytes_left;
    case KeyProgress::two_bytes_left:
        return KeyProgress::one_byte_left;
    default:
        return KeyProgress::complete;
    }
}

// A control or single-shift sequence after ESC [ or ESC O: parameter bytes,
// then intermediate bytes, then the final byte, as xterm sends Ctrl+Up
// (ESC [ 1 ; 5 A) and its older releases Ctrl+F1 (ESC O 5 P). rxvt ends its
// shifted keys in '$' (Shift+F11: ESC [ 2 3 $), which would otherwise be an
// intermediate byte; no terminal's key has '$' before its final byte, so it
// ends the key. Any other byte ends the sequence too: a final byte with
// it, and an ESC or a UTF-8 character's first byte, which cut it short, as
// the first byte of the next key.
KeyProgress sequence_after(KeyProgress so_far, unsigned char byte)
{
    if (so_far != KeyProgress::intermediates && is_parameter_byte(byte))
        return KeyProgress::parameters;
    if (is_intermediate_byte(byte) && byte != '$')
        return KeyProgress::intermediates;
    return key_progress(KeyProgress::nothing_yet, byte);
}

// After an Escape: a control sequence (arrows, function keys, with
// modifiers), a single-shift sequence (F1 to F4, the keypad), or a key
// pressed with Alt. An ESC after ESC is read as after the first one: the
// two are Alt with a key that itself begins with Escape (Alt+Up:
// ESC ESC [ A), or Escape pressed twice, and either way the key after them
// goes with them, whole. So does the key after a longer run of ESCs.
KeyProgress escape_after(unsigned char byte)
{
    if (byte == '[')
        return KeyProgress::control_sequence;
    if (byte == 'O')
        return KeyProgress::single_shift;
    if (byte == escape)
        return KeyProgress::escape;
    return character_from(byte);
}

} // namespace

KeyProgress key_progress(KeyProgress so_far, unsigned char byte)
{
    switch (so_far) {
    case KeyProgress::nothing_yet:
        return byte == escape ? KeyProgress::escape : character_from(byte);
    case KeyProgress::escape:
        return escape_after(byte);
    case KeyProgress::control_sequence:
        // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
        return byte == '[' ? KeyProgress::console_function_key : sequence_after(so_far, byte);
    case KeyProgress::single_shift:
    case KeyProgress::parameters:
    case KeyProgress::intermediates:
        return sequence_after(so_far, byte);
    case KeyProgress::one_byte_left:
    case KeyProgress::two_bytes_left:
    case KeyProgress::three_bytes_left:
        return character_after(so_far, byte);
    case KeyProgress::console_function_key:
        return key_progress(KeyProgress::nothing_yet, byte);
    case KeyProgress::complete:
        break;
    }
    return KeyProgress::complete;
}
