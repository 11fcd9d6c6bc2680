// The start-up sequence: the application object, dm and every window in the order of the window list.
#pragma once

// Creates the GUI application, dm and every window, runs the message loop, returns its exit code.
int runApplication(int argc, char *argv[]);
// Creates dm and every window in the order of the window list (app/windowlist.h; the application
// object must exist); idempotent. The reads
// that windows do as they are created run after the login window's first paint (ui/startupreads.h).
void createAllForms();
// Destroys every window in the reverse order, then dm (the end of the program; tests start again
// after it).
void destroyAllForms();
