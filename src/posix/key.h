// Reading the key press that ends the pause, from a terminal in single-key
// mode.
#pragma once

// Takes one key press from standard input and returns. A key typed ahead,
// waiting already when the pause begins, is taken alone, and whatever was
// typed after it is left for the next reader. A key pressed at the pause is
// taken whole, however its bytes arrive.
void take_key_press();
