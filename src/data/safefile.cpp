// Files written whole or not at all, their modes, and the marks of work files.
#include "data/safefile.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QStorageInfo>
#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace safefile {

namespace {
// QFileInfo::permissions() also reports the current user's rights as separate User bits. The mask
// drops them, so a mode holds only the owner, group and other bits that can be set on another
// file.
constexpr QFileDevice::Permissions kModeBits =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
    | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
    | QFileDevice::ExeOther;
const QString kLock = QStringLiteral(".lock");

// An existing file gives its canonical path. Otherwise the folder is resolved and the name put
// back: with /a linking to /b, /a/new.db gives /b/new.db. If the folder is missing too, the
// absolute path is returned unresolved. The depth limit of 16 ends a ring of links that point at
// one another.
QString realPathOf(const QString &path, int depth)
{
    const QFileInfo info(path);
    if (info.exists()) {
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty())
            return canonical;
    }
    // A link to a file not made yet names that file.
    if (info.isSymLink() && depth < 16)
        return realPathOf(info.symLinkTarget(), depth + 1);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName());
}
} // namespace

QString realPath(const QString &path) { return realPathOf(path, 0); }

QFileDevice::Permissions modeOf(const QString &path, QFileDevice::Permissions fallback)
{
    const QFileInfo info(path);
    return info.exists() ? info.permissions() & kModeBits : fallback;
}

// For example 0644 gives 0600, 0444 gives 0400, and a missing file gives 0600.
QFileDevice::Permissions ownerPart(const QString &like)
{
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    return modeOf(like, owner) & owner;
}

bool writeAll(QFileDevice &file, const char *data, qint64 size, QString *error)
{
    qint64 done = 0;
    // After a short write the loop goes on at data + done: of 10 bytes with 6 taken, the next call
    // offers the last 4. A size of 0 succeeds without a write.
    while (done < size) {
        const qint64 n = file.write(data + done, size - done);
        if (n <= 0) {
            // The system's own reason; a write that took nothing without one is a full disk too.
            const QString reason = file.errorString();
            *error = file.error() != QFileDevice::NoError && !reason.isEmpty() ? reason
                                                                              : QStringLiteral("No space left on device");
            return false;
        }
        done += n;
    }
    return true;
}

bool writeAll(QFileDevice &file, const QByteArray &data, QString *error)
{
    return writeAll(file, data.constData(), data.size(), error);
}

bool sync(QFileDevice &file, QString *error)
{
    // Qt's own buffer has to reach the system first, since the sync below covers only what the
    // system already holds.
    if (!file.flush()) {
        *error = file.errorString();
        return false;
    }
    const int fd = file.handle();
    if (fd < 0) {
        *error = QStringLiteral("no handle to sync");
        return false;
    }
#ifdef Q_OS_WIN
    if (::_commit(fd) != 0) {
        *error = QStringLiteral("FlushFileBuffers failed");
        return false;
    }
#else
    if (::fsync(fd) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
#endif
    return true;
}

bool syncPath(const QString &path, QString *error)
{
    QFile f(path);
    // ReadWrite leaves the content as it is, and on Windows gives the handle the write access that
    // FlushFileBuffers needs.
    if (!f.open(QIODevice::ReadWrite)) {
        *error = f.errorString();
        return false;
    }
    return sync(f, error);
}

void syncFolder(const QString &folder)
{
#ifndef Q_OS_WIN
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder); // a rename on NTFS is journalled; MoveFileEx's write-through covers it
#endif
}

QString copyFile(const QString &from, const QString &to, QFileDevice::Permissions mode)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    QFile out(to);
    // NewOnly refuses an existing target, and this return comes before the removal below, so a
    // file that was already there is not deleted. Passing mode at creation leaves no moment with
    // wider rights.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, mode))
        return out.errorString();
    QString reason;
    // The umask may have taken bits the mode asks for.
    if (!out.setPermissions(mode))
        reason = out.errorString();
    while (reason.isEmpty() && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty()) {
            reason = in.error() != QFileDevice::NoError ? in.errorString() : QStringLiteral("read nothing");
            break;
        }
        writeAll(out, chunk, &reason);
    }
    // A last comparison of the sizes, which also notices a source that became shorter or longer
    // around the copy.
    if (reason.isEmpty() && out.size() != in.size())
        reason = QStringLiteral("%1 bytes written of %2").arg(out.size()).arg(in.size());
    if (reason.isEmpty())
        sync(out, &reason);
    // Closing can fail too, so the error is read after it; Windows also refuses to remove a file
    // that is still open.
    out.close();
    if (reason.isEmpty() && out.error() != QFileDevice::NoError)
        reason = out.errorString();
    if (!reason.isEmpty())
        QFile::remove(to);
    return reason;
}

QString replaceFile(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    if (!MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                     reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return QStringLiteral("MoveFileEx failed (error %1)").arg(GetLastError());
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    syncFolder(QFileInfo(to).absolutePath());
#endif
    return QString();
}

bool diskFull(const QString &path, const QString &reason)
{
    const QString lower = reason.toLower();
    if (lower.contains(QLatin1String("full")) || lower.contains(QLatin1String("too large"))
        || lower.contains(QLatin1String("no space")) || lower.contains(QLatin1String("quota")))
        return true;
    // When the message holds none of these words, less than 1 MiB free counts as full. A negative
    // figure means the space is unknown and does not count.
    const QStorageInfo disk(QFileInfo(path).absolutePath());
    return disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < 1024 * 1024;
}

WorkMark::WorkMark(const QString &workFile)
{
    lock_ = std::make_unique<QLockFile>(workFile + kLock);
    lock_->setStaleLockTime(0); // stale only when its process is gone
    // Zero means no waiting: a lock held elsewhere leaves lock_ empty, and held() then answers
    // false.
    if (!lock_->tryLock(0))
        lock_.reset();
}

WorkMark::~WorkMark() = default; // QLockFile removes its file

bool WorkMark::held() const { return lock_ && lock_->isLocked(); }

QStringList removeStale(const QString &folder, const QRegularExpression &pattern)
{
    const QDir dir(folder);
    QStringList removed;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const bool isMark = name.endsWith(kLock);
        const QString work = isMark ? name.chopped(kLock.size()) : name;
        // With x.part and x.part.lock both listed, the mark is skipped here and the turn of x.part
        // removes both. A mark left alone goes on: locking and unlocking it deletes it.
        if (!pattern.match(work).hasMatch() || (isMark && names.contains(work)))
            continue; // not a work file, or a mark that its work file's turn deals with
        QLockFile mark(dir.filePath(work + kLock));
        mark.setStaleLockTime(0);
        if (!mark.tryLock(0))
            continue; // its writer runs
        // Removed while the lock is held, so that a writer starting now on the same name cannot
        // take its mark in between.
        if (!isMark && QFile::remove(dir.filePath(work)))
            removed << dir.filePath(work);
        mark.unlock();
    }
    return removed;
}

} // namespace safefile
