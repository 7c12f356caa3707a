// Reading the key press that ends the pause, from a terminal in single-key
// mode.
#pragma once

#include <chrono>
#include <cstddef>

#include <sys/types.h>

// The input the pause reads its key from, and the clock that says when a
// key has ended. The program gives it the terminal and the steady clock;
// the tests give it a script of bytes at chosen times, on a clock of their
// own.
class KeyInput {
public:
    using Clock = std::chrono::steady_clock;

    virtual Clock::time_point now() = 0;
    // Whether input has arrived by `deadline`, waiting until then at most.
    // A deadline already past asks whether input is waiting now.
    virtual bool input_by(Clock::time_point deadline) = 0;
    // Waits for input, then reads what has arrived, up to `size` bytes: as
    // read() does, 0 at the end of input and -1 on an error.
    virtual ssize_t read(void* bytes, std::size_t size) = 0;

protected:
    ~KeyInput() = default;
};

// Takes one key press from `input` and returns. A key typed ahead, waiting
// already when the pause begins, is taken alone, and whatever was typed
// after it is left for the next reader; a key cut short by the start of
// another is taken with that other, so that no fragment of it is left. A
// key pressed at the pause is taken whole, however its bytes arrive.
void take_key_press(KeyInput& input);

// How far a key has come, from the bytes of it read so far. Keys are read
// by their structure, not from a list: one byte, a UTF-8 character, Escape
// with one of those (Alt), or a control or single-shift sequence, with
// Escape before it for Alt.
enum class KeyProgress : unsigned char {
    nothing_yet,
    complete,
    // After an ESC: the Escape key alone, Alt with another key, or a
    // sequence. An ESC after ESC leaves it here (see key.cpp).
    escape,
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

// Where the key typed ahead stands once `byte` follows the bytes that
// brought it to `so_far`: complete, or in need of more. A byte that cuts a
// key short and can begin one (an ESC; after a sequence, the first byte of
// a UTF-8 character) begins the next key, and the progress returned is that
// key's. It decides where every key ends, and nothing else: no input, no
// output, no clock.
KeyProgress key_progress(KeyProgress so_far, unsigned char byte);
