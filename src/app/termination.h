// Ending the program cleanly when the system asks it to (SIGTERM, SIGINT, SIGHUP on POSIX systems).
#pragma once

// From here on, a termination signal ends the message loops as quitting does, so that what the
// program sets up is taken down in order (its mark beside the database among it), rather than the
// process vanishing with its marks left behind. Does nothing where there are no such signals.
void endOnTerminationSignals();
// Whether such a signal came: one that came while start-up showed a box (before the main loop ran,
// which ending the loops then does not reach) means the main loop is not to run at all.
bool terminationRequested();
