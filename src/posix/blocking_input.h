// Standard input made blocking for the run, when a parent left it
// non-blocking: every read would then fail at once, and nothing would wait
// for the user. The flag belongs to everyone who shares the open file, so
// it is put back whenever the program ends or stops.
#pragma once

#include <cstddef>

#include <sys/types.h>

// Returns whether the flag was cleared, and so has to be put back.
bool make_input_blocking();

// Both are safe in a signal handler, and do nothing unless the flag was
// cleared. Each changes that one flag alone.
void put_input_flags_back();
void make_input_blocking_again();

// Reads standard input as read() does, but waits for input, through signals
// and even if someone who shares the open file made it non-blocking
// meanwhile.
ssize_t read_input(void* bytes, std::size_t size);
