// What the program needs from the system it runs on. One source file per
// platform implements it; the build picks the right one.
#pragma once

// Called once at start-up, before any input or output.
void platform_init();

// Asks for a key press and waits for one, as the home console's "pause"
// command does, then returns.
void pause_for_key();
