// The terminal on standard input in single-key mode for the pause: each key
// delivered as it is typed, without echo, and the terminal's own settings
// put back when the pause ends, with the changes that someone else made
// while the program was stopped or in the background (keep_changes() in
// single_key_mode.cpp says which it can tell). The caller guards the shared state first (signals.h), so
// that the handlers put them back however the program ends or stops
// meanwhile, and take single-key mode up again when it goes on.
#pragma once

// Returns false, with everything left as it was, when standard input is no
// terminal or its settings cannot be read or changed. In the background it
// changes nothing: the settings are taken once the program runs in the
// foreground (take_up_single_key_mode()).
bool enter_single_key_mode();

// Whether standard output shows on the terminal that standard input is:
// the same device, or both the controlling terminal, which /dev/tty names
// too under another device number. A pseudo-terminal's master side is
// neither.
bool output_on_input_terminal();

// From now on, whenever the program is continued in the foreground in
// single-key mode, or given the terminal without a continue
// (wait_for_key_input()), the request is written again, from the start of a line, so that the screen
// says what the program waits for; with nullptr, or once single-key mode
// has ended, no longer. It does not check where standard output goes: call
// it only where output_on_input_terminal() holds, since anywhere else the
// request would be written into the output again. The text must outlive
// single-key mode.
void show_again_on_continue(const char* request);

// Waits until the key can be read: input on the terminal, with the program
// in the foreground. Single-key mode that was due while the program was in
// the background is taken up here once the program has the terminal, with
// the request shown again, whether a continue came or not. Returns at once
// where a read would fail.
void wait_for_key_input();

void leave_single_key_mode();

// For the signal handlers: each is safe in one, and does nothing outside
// single-key mode. In the background, where the terminal belongs to the
// foreground, they leave it alone: take_up_single_key_mode() then leaves
// single-key mode due, for the next continue in the foreground, or for
// wait_for_key_input() where the program gets the terminal without one.
void put_terminal_back();
void take_up_single_key_mode();
void show_request_again();
