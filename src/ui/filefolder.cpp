// Where the save dialogs of exports and printouts open.
#include "ui/filefolder.h"
#include "ui/userlayout.h"
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ui {
namespace {
const QString kKey = QStringLiteral("files/saveFolder");
}

QString saveFolder()
{
    const QString last = userLayout().value(kKey).toString();
    // A remembered folder that has since been deleted fails isDir() and falls through to the
    // documents folder.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A missing documents folder is created; home remains for when that fails.
    if (!documents.isEmpty() && (QFileInfo(documents).isDir() || QDir().mkpath(documents)))
        return documents;
    return QDir::homePath();
}

void rememberSaveFolder(const QString &file)
{
    QSettings settings = userLayout();
    // Only the folder is kept: "/home/u/list.csv" stores "/home/u".
    settings.setValue(kKey, QFileInfo(file).absolutePath());
}
} // namespace ui
