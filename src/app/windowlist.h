// The program's windows in the order start-up creates them: each one's global, how it is made, and
// the name that the menus' commands open it by. Shutdown destroys them in the reverse order.
#pragma once
#include "ui/form.h"
#include <vector>

class QWidget;

struct WindowRow {
    const char *name;        // the global's name, which is also the window's objectName
    void (*create)();        // makes the window into its global
    void (*destroy)();       // deletes the window and clears its global
    QWidget *(*window)();    // the global: null before start-up and after shutdown
    ui::WindowRef dialog;    // the same for a window that commands show modally; null otherwise

    // The row that says where among the windows start-up makes the data module dm, which is no
    // window: it has nothing to create here, and is destroyed after every window.
    bool isDataModule() const { return create == nullptr; }
};

// Every window, and the data module's place among them, in the order of creation.
const std::vector<WindowRow> &windowList();
// The window named `name` in the list, for the commands that show it. A name that is not a window
// of the list is a fault of the program's tables and stops it.
ui::WindowRef windowNamed(const char *name);
