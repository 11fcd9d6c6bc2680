// Writing files that must be whole or not there at all: every write checked to its last byte,
// the data on the disk before a rename puts it in place, modes that keep private files private,
// and marks that tell a work file of a running writer from one a killed run left behind.
#pragma once
#include <QFileDevice>
#include <QString>
#include <QStringList>
#include <memory>

class QLockFile;
class QRegularExpression;

namespace safefile {

// The file `path` names, symbolic links resolved: the same text for every way of naming one file.
// A file that does not exist yet is named in its folder's real path.
QString realPath(const QString &path);

// The owner's read and write of the file `like`, at most (its other bits dropped): the mode of a
// private copy of that file. A file that is not there gives the owner's read and write.
QFileDevice::Permissions ownerPart(const QString &like);
// The mode of the file `path`, or `fallback` when it is not there.
QFileDevice::Permissions modeOf(const QString &path, QFileDevice::Permissions fallback);

// Writes all of `data`, or fails: a write that takes fewer bytes (a full disk) is tried again for
// the rest, and one that takes none ends it. False with `error` set on failure.
bool writeAll(QFileDevice &file, const char *data, qint64 size, QString *error);
bool writeAll(QFileDevice &file, const QByteArray &data, QString *error);

// Flushes the open file's buffers and has the system put its data on the disk (fsync).
bool sync(QFileDevice &file, QString *error);
// The same for the file at `path`, opened for the purpose.
bool syncPath(const QString &path, QString *error);
// Makes a rename in `folder` last (fsync of the folder, where the system has it).
void syncFolder(const QString &folder);

// Copies `from` into the new file `to` (it must not exist), created with `mode` whatever the
// umask: every write checked, the data synced before it is closed. On failure `to` is removed and
// the reason returned; an empty text means the copy is whole.
QString copyFile(const QString &from, const QString &to, QFileDevice::Permissions mode);

// Puts the file `from` in the place of `to` in one rename, replacing `to` when it is there (on
// every system; QFile::rename refuses an existing target). Returns the reason on failure.
QString replaceFile(const QString &from, const QString &to);

// Whether `reason` (a system's message) or the disk under `path` says the disk is full.
bool diskFull(const QString &path, const QString &reason);

// The mark of a work file (a backup's partial file, an export's temporary file) while its writer
// runs: a lock file "<work file>.lock" held by the writer's process. A work file whose mark is not
// held by a live process was left by a run that was killed.
class WorkMark {
public:
    explicit WorkMark(const QString &workFile);
    ~WorkMark();
    bool held() const; // false: another live writer holds it, or the folder takes no files

private:
    std::unique_ptr<QLockFile> lock_;
};
// Removes the files of `folder` whose names match `pattern` and whose mark is not held by a live
// process (with their marks); returns their paths. Files of writers still running stay.
QStringList removeStale(const QString &folder, const QRegularExpression &pattern);

} // namespace safefile
