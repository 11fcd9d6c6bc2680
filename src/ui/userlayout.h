// What each user's own screen looks like: column widths dragged and the size and place of the
// resizable windows, kept in the user's configuration folder (never in SysConfig.ini).
#pragma once
#include <QObject>
#include <QSettings>

class QWidget;

namespace ui {
// The user's layout settings (jiaxiao/layout.ini under the user's configuration folder).
QSettings userLayout();

// Keeps the size and place of `window` (a resizable one; fixed-size windows are left alone) by its
// objectName: restored at its first showing once the user has moved or resized it, saved when it
// is hidden after the user did so. Windows the user never moved or resized open as they always do.
void keepWindowPlacement(QWidget *window);
} // namespace ui
