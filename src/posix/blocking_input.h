// Standard input made blocking for the run, when a parent left it
// non-blocking: every read would then fail at once, and nothing would wait
// for the user. The flag belongs to everyone who shares the open file, so
// it is put back whenever the program ends or stops.
#pragma once

// Returns whether the flag was cleared, and so has to be put back.
bool make_input_blocking();

// Both are safe in a signal handler, and do nothing unless the flag was
// cleared.
void put_input_flags_back();
void make_input_blocking_again();
