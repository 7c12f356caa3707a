// The terminal on standard input in single-key mode for the pause: each key
// delivered as it is typed, without echo, and the terminal's own settings
// put back however the program ends, stops or leaves the pause.
#pragma once

// Returns false, with everything left as it was, when standard input is no
// terminal or its settings cannot be read or changed.
bool enter_single_key_mode();

// From now on, whenever the program is continued in the foreground, the
// request is written again, from the start of a line, so that the screen
// says what the program waits for; only when standard output is that same
// terminal. The text must outlive single-key mode.
void show_again_on_continue(const char* request);

void leave_single_key_mode();
