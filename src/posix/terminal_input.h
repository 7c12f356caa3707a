// The terminal on standard input, as the pause reads its key from it.
#pragma once

#include "key.h"

// select() and read() on standard input, and the steady clock.
KeyInput& terminal_input();
