// Reading the key press that ends the pause, from a terminal in single-key
// mode.
#pragma once

// Takes one key press from standard input and returns. A key typed ahead,
// waiting already when the pause begins, is taken alone, and whatever was
// typed after it is left for the next reader. A key pressed at the pause is
// taken whole, however its bytes arrive.
void take_key_press();

// How far a key has come, from the bytes of it read so far. Keys are read
// by their structure, not from a list: one byte, a UTF-8 character, Escape
// with one of those (Alt), or a control or single-shift sequence, with
// Escape before it for Alt.
enum class KeyProgress : unsigned char {
    nothing_yet,
    complete,
    // ESC: the Escape key alone, Alt with another key, or a sequence.
    escape,
    // ESC ESC: Alt with a key that begins with Escape itself.
    alt_escape,
    // ESC [
    control_sequence,
    // ESC O
    single_shift,
    // ESC [ [: the Linux console's F1 to F5, one letter to come.
    console_function_key,
    // In a sequence's parameter bytes (0x30 to 0x3f).
    parameters,
    // In a sequence's intermediate bytes (0x20 to 0x2f).
    intermediates,
    // In a UTF-8 character, with this many bytes left.
    one_byte_left,
    two_bytes_left,
    three_bytes_left,
};

// Where a key stands once `byte` follows the bytes that brought it to
// `so_far`: complete, or in need of more. It decides where every key ends,
// and nothing else: no input, no output, no clock.
KeyProgress key_progress(KeyProgress so_far, unsigned char byte);
