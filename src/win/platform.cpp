// Windows: the console's command processor does the pause itself.

#include <cstdlib>

#include "platform.h"

void platform_init()
{
    // A write to a pipe without a reader fails with an error here; it never
    // ends the process, so there is nothing to prepare.
}

void pause_for_key()
{
    // Handing a command to the command processor is the point here, and the
    // command line is a fixed literal. The result is ignored: without a
    // command processor, or one that does not know "pause", the run still
    // ends normally.
    (void)std::system("pause"); // NOLINT(cert-env33-c)
}
