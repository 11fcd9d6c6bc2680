// Ending the program: the message loop ends at once, whatever windows are open.
#pragma once

namespace ui {
// Ends the message loop; no window is asked whether it may close (the login window never agrees).
void terminateApplication();
} // namespace ui
