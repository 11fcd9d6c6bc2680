// Reads one value from an INI file with the rules of the Windows profile-string functions.
#include "data/profile.h"
#include "data/text.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QThread>
#include <atomic>
#include <utility>
#include <QStringDecoder>
#include <QStringView>

namespace {

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The file's text: UTF-16 when it says so with a byte-order mark, UTF-8 (BOM optional) when its
// bytes are valid UTF-8, otherwise the Chinese ANSI code page (GB18030 covers GBK/CP936).
QString decodeFile(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringConverter::Utf16LE)(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringConverter::Utf16BE)(bytes.mid(2));

    QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QString text = utf8(body);
        if (!utf8.hasError())
            return text;
    }
    QStringDecoder gb("GB18030", QStringConverter::Flag::Stateless);
    if (gb.isValid())
        return gb(body);
    return QString::fromLatin1(body);
}

// Removes one matching pair of surrounding single or double quotes.
QStringView stripQuotes(QStringView value)
{
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

// The files read while a snapshot is held: whether each could be read, its text. Only the thread
// that holds it touches it. (Not thread_local: that would link the programs to the dynamic loader.)
using Snapshot = QHash<QString, std::pair<bool, QString>>;
Snapshot *g_snapshot = nullptr;
std::atomic<Qt::HANDLE> g_snapshotThread{nullptr};

Snapshot *snapshotHere()
{
    return g_snapshotThread.load(std::memory_order_acquire) == QThread::currentThreadId() ? g_snapshot : nullptr;
}

// The text of the file at `path`; false when it cannot be read.
bool fileText(const QString &path, QString &text)
{
    Snapshot *const snapshot = snapshotHere();
    if (snapshot) {
        const auto held = snapshot->constFind(path);
        if (held != snapshot->constEnd()) {
            text = held->second;
            return held->first;
        }
    }
    QFile file(path);
    const bool read = file.open(QIODevice::ReadOnly);
    text = read ? decodeFile(file.readAll()) : QString();
    if (snapshot)
        snapshot->insert(path, {read, text});
    return read;
}

} // namespace

ProfileSnapshot::ProfileSnapshot()
{
    // One snapshot at a time: one made while another thread holds its own does nothing.
    Qt::HANDLE none = nullptr;
    if (g_snapshotThread.compare_exchange_strong(none, QThread::currentThreadId())) {
        g_snapshot = new Snapshot; // read by this thread alone
        owner_ = true;
    }
}

ProfileSnapshot::~ProfileSnapshot()
{
    if (owner_) {
        g_snapshotThread.store(nullptr, std::memory_order_release);
        delete g_snapshot;
        g_snapshot = nullptr;
    }
}

QString readProfileString(const QString &path, const QString &section, const QString &key,
                          const QString &def)
{
    QString text;
    if (!fileText(path, text))
        return def;

    const QStringView wantedSection = trimBlanksView(section);
    const QStringView wantedKey = trimBlanksView(key);

    // Only the first section of that name is searched, as Windows does with duplicate sections.
    enum { Before, Inside, After } state = Before;
    qsizetype pos = 0;
    const QStringView all(text);
    while (pos <= all.size() && state != After) {
        qsizetype nl = all.indexOf(u'\n', pos);
        if (nl < 0)
            nl = all.size();
        const QStringView line = trimBlanksView(all.mid(pos, nl - pos)); // also drops the CR of CRLF
        pos = nl + 1;

        if (line.isEmpty() || line.front() == u';')
            continue;
        if (line.front() == u'[') {
            const qsizetype close = line.indexOf(u']');
            if (close > 0) {
                const bool match = sameName(trimBlanksView(line.mid(1, close - 1)), wantedSection);
                if (state == Inside)
                    state = After;
                else if (match)
                    state = Inside;
                continue;
            }
        }
        if (state != Inside)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue; // a line without '=' has no value and does not count as the key
        if (sameName(trimBlanksView(line.left(eq)), wantedKey))
            return stripQuotes(trimBlanksView(line.mid(eq + 1))).toString();
    }
    return def;
}
