// Which window each command opens: the main window's menus and toolbar, the query launcher.
#pragma once
#include "forms/queries/Unit9.h"
#include "forms/shell/Unit2.h"
#include <vector>

// The main window's menus, items and toolbar buttons, in order, with what each one runs.
std::vector<TForm2::Entry> mainWindowTable();
// The windows the query launcher opens.
Tsjcx::Windows queryLauncherWindows();
