// What the program changes of what it shares with others (the terminal's
// settings, standard input's flags) is put back whenever a signal ends or
// stops it, and changed again when it goes on, while it is guarded.
#pragma once

// Installs the handlers; nested calls just count. A signal that was ignored
// when the program started stays ignored.
void guard_shared_state();

// Puts back the signals' previous actions after the last guard ends.
void stop_guarding();
