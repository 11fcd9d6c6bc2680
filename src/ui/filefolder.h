// Where the save dialogs of exports and printouts open: the folder the user last saved into, else
// the user's documents folder. Kept per user, as the rest of the user's own layout is.
#pragma once
#include <QString>

namespace ui {
// The folder a save dialog starts in: the last one used (while it still exists), else the user's
// documents folder (QStandardPaths::DocumentsLocation), else the home folder.
QString saveFolder();
// Remembers the folder of `file`, just written, for the next save dialog.
void rememberSaveFolder(const QString &file);
} // namespace ui
