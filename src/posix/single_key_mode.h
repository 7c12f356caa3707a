// The terminal on standard input in single-key mode for the pause: each key
// delivered as it is typed, without echo, and the terminal's own settings
// put back when the pause ends. The settings put back are those the
// terminal held when the pause last came to run in the foreground: as it
// began there, or as it was continued there. The caller guards the shared
// state first (signals.h), so that the handlers put them back however the
// program ends or stops meanwhile, and take single-key mode up again when
// it goes on.
#pragma once

// Returns false, with everything left as it was, when standard input is no
// terminal or its settings cannot be read or changed. In the background it
// changes nothing: the read of the key stops the program until it is in the
// foreground, where the handlers take the settings (or fails, where the
// system will not stop it, and the pause ends with nothing taken).
bool enter_single_key_mode();

// Whether standard output shows on the terminal that standard input is:
// the same device, or both the controlling terminal, which /dev/tty names
// too under another device number. A pseudo-terminal's master side is
// neither.
bool output_on_input_terminal();

// From now on, whenever the program is continued in the foreground in
// single-key mode, the request is written again, from the start of a line,
// so that the screen says what the program waits for; with nullptr, or once
// single-key mode has ended, no longer. It does not check where standard
// output goes: call it only where output_on_input_terminal() holds, since
// anywhere else the request would be written into the output again. The
// text must outlive single-key mode.
void show_again_on_continue(const char* request);

void leave_single_key_mode();

// For the signal handlers: each is safe in one, and does nothing outside
// single-key mode, or while the program is in the background, where the
// terminal belongs to the foreground.
void put_terminal_back();
void take_up_single_key_mode();
void show_request_again();
