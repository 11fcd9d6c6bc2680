// Export of the rows a grid shows: .xlsx through libxlsxwriter, .csv as RFC 4180 text in UTF-8.
#include "ui/gridexport.h"
#include "data/backup.h"
#include "data/connectionuse.h"
#include "data/dataset.h"
#include "data/dberror.h"
#include "data/edition.h"
#include "data/numbertext.h"
#include "data/safefile.h"
#include "ui/filefolder.h"
#include "ui/grid.h"
#include "ui/guard.h"
#include "ui/messages.h"
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibrary>
#include <QPointer>
#include <QProgressDialog>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringEncoder>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>
#include <xlsxwriter.h>
#if defined(__linux__)
#include <dlfcn.h>
#include <zlib.h>
#endif

namespace {
// A queue between two threads holding at most `capacity` items: a push waits for room, a pop for
// an item. Once closed, pops end when it is empty; once given up, pushes and pops end at once.
template <typename T> class HandOver {
public:
    explicit HandOver(size_t capacity) : capacity_(capacity) {}
    bool push(T &&item)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] { return items_.size() < capacity_ || givenUp_; });
        if (givenUp_)
            return false;
        items_.push_back(std::move(item));
        lock.unlock();
        ready_.notify_one();
        return true;
    }
    bool pop(T &item)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !items_.empty() || closed_ || givenUp_; });
        if (givenUp_ || items_.empty())
            return false;
        item = std::move(items_.front());
        items_.pop_front();
        lock.unlock();
        room_.notify_one();
        return true;
    }
    void close()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        ready_.notify_all();
    }
    void giveUp()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        givenUp_ = true;
        items_.clear();
        ready_.notify_all();
        room_.notify_all();
    }

private:
    const size_t capacity_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<T> items_;
    bool closed_ = false, givenUp_ = false;
};

// What the rows of a worksheet part, as they go into the workbook, show of its end: how many rows
// were opened and closed, the number of the last one, and the last bytes. libxlsxwriter keeps the
// rows in a temporary file of its own and does not check its writes: on a full disk the part ends
// early, its last rows missing, and the workbook is still reported as written.
// The part is hundreds of megabytes of XML at a million rows: its tags are found by their names,
// with no copy beyond the few bytes a tag cut by a chunk's end carries into the next.
struct SheetScan {
    bool seen = false;
    qint64 opens = 0, closes = 0;
    QByteArray lastRow; // the digits of the last <row r="...">
    QByteArray tail;    // the part's last bytes

    void reset()
    {
        *this = SheetScan();
        seen = true;
    }
    void feed(const char *data, qint64 size)
    {
        if (size <= 0)
            return;
        const QByteArray bytes = carry_ + QByteArray::fromRawData(data, qsizetype(size));
        tail = bytes.right(32);
        // Tags that start in the last bytes are looked at with the next chunk, all of them at hand.
        const qsizetype scanned = std::max<qsizetype>(0, bytes.size() - kLook);
        scan(bytes.constData(), bytes.size(), scanned);
        carry_ = bytes.mid(scanned);
    }
    // The bytes carried at the part's end are looked at as they are.
    void finish()
    {
        const QByteArray rest = carry_;
        carry_.clear();
        scan(rest.constData(), rest.size(), rest.size());
    }

private:
    static constexpr qsizetype kLook = 24; // <row r="1048576" and more
    static const char *find(const char *from, const char *to, const char (&what)[4])
    {
#if defined(__GLIBC__)
        return static_cast<const char *>(memmem(from, size_t(to - from), what, 3));
#else
        const std::string_view in(from, size_t(to - from));
        const size_t at = in.find(std::string_view(what, 3));
        return at == std::string_view::npos ? nullptr : from + at;
#endif
    }
    // The tags that start in data[0, startsBefore), found by their name: far rarer than '<' in a
    // worksheet, and no cell's text holds a '<' of its own (it is written "&lt;").
    void scan(const char *data, qsizetype size, qsizetype startsBefore)
    {
        const char *end = data + size;
        const char *from = data;
        const char *to = data + std::min(size, startsBefore + 5); // the name is 1 or 2 bytes in
        while (to - from >= 3) {
            const char *name = find(from, to, "row");
            if (!name)
                break;
            from = name + 1;
            const qsizetype left = end - name;
            if (name - data >= 1 && name - 1 - data < startsBefore && name[-1] == '<' && left >= 4 && name[3] == ' ') {
                ++opens;
                if (left >= 7 && memcmp(name + 3, " r=\"", 4) == 0) {
                    const char *digits = name + 7;
                    const char *quote = static_cast<const char *>(memchr(digits, '"', size_t(end - digits)));
                    lastRow = quote ? QByteArray(digits, qsizetype(quote - digits)) : QByteArray();
                }
            } else if (name - data >= 2 && name - 2 - data < startsBefore && name[-2] == '<' && name[-1] == '/'
                       && left >= 4 && name[3] == '>') {
                ++closes;
            }
        }
    }
    QByteArray carry_;
};
SheetScan g_sheet;
bool g_inSheet = false;
} // namespace

#if defined(__linux__)
namespace {
using ZipOpen = int (*)(void *, const char *, const void *, const void *, unsigned, const void *, unsigned,
                        const char *, int, int, int, int, int, int, const char *, unsigned long, unsigned long,
                        unsigned long, int);
using ZipWrite = int (*)(void *, const void *, unsigned);
using ZipClose = int (*)(void *);
using ZipCloseRaw = int (*)(void *, quint64, unsigned long);

template <typename F> F minizip(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// A worksheet's XML deflated on several threads at once, the way pigz does it: the part is cut
// into chunks, each deflated on its own (zlib's fastest level) and ended on a byte boundary with a
// sync flush but the last, which ends the stream; one after the other they are one valid deflate
// stream, which minizip is given as it stands (a "raw" part), with the whole part's length and
// CRC. A few chunks are in the works at a time, so memory stays flat; they go into the file in
// their order. The threads live while the part is written, each with a deflate stream of its own.
class SheetDeflate {
public:
    // Whether the part of `file` is taken over: minizip is then told to store what it is given.
    bool start(void *file)
    {
        stop();
        static const ZipCloseRaw closeRaw = minizip<ZipCloseRaw>("zipCloseFileInZipRaw64");
        static const ZipWrite write = minizip<ZipWrite>("zipWriteInFileInZip");
        if (!closeRaw || !write)
            return false;
        closeRaw_ = closeRaw;
        write_ = write;
        file_ = file;
        crc_ = crc32(0, nullptr, 0);
        length_ = 0;
        failed_ = false;
        pending_ = QByteArray();
        pending_.reserve(kChunk);
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const int threads = int(std::clamp(cores - 1, 1u, 2u));
        inFlight_ = threads;
        todo_ = std::make_unique<HandOver<std::shared_ptr<Piece>>>(size_t(threads + 1));
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { deflateEach(); });
        return true;
    }
    bool owns(void *file) const { return file_ && file == file_; }

    int write(const void *buf, unsigned len)
    {
        const char *data = static_cast<const char *>(buf);
        while (len > 0 && !failed_) {
            const unsigned room = unsigned(kChunk - pending_.size());
            const unsigned n = std::min(room, len);
            pending_.append(data, qsizetype(n));
            data += n;
            len -= n;
            if (pending_.size() == kChunk) {
                submit(false);
                while (int(running_.size()) > inFlight_ && !failed_)
                    writeFirst();
            }
        }
        return failed_ ? -1 : 0; // minizip's ZIP_ERRNO, ZIP_OK
    }

    int close()
    {
        if (!failed_)
            submit(true);
        while (!running_.empty() && !failed_)
            writeFirst();
        stop();
        void *file = file_;
        file_ = nullptr;
        if (failed_)
            return -1;
        return closeRaw_(file, length_, crc_);
    }

    ~SheetDeflate() { stop(); }

private:
    static constexpr int kChunk = 128 * 1024;
    struct Piece {
        QByteArray in;
        bool last = false;
        QByteArray out;
        uLong crc = 0;
        bool ok = false;
        bool done = false;
    };

    void submit(bool last)
    {
        auto piece = std::make_shared<Piece>();
        piece->in = std::move(pending_);
        piece->last = last;
        pending_ = QByteArray();
        pending_.reserve(kChunk);
        running_.push_back(piece);
        if (!todo_->push(std::move(piece)))
            failed_ = true;
    }

    void writeFirst()
    {
        const std::shared_ptr<Piece> p = running_.front();
        running_.pop_front();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [&] { return p->done; });
        }
        if (!p->ok || write_(file_, p->out.constData(), unsigned(p->out.size())) < 0) {
            failed_ = true;
            return;
        }
        crc_ = crc32_combine(crc_, p->crc, z_off_t(p->in.size()));
        length_ += quint64(p->in.size());
    }

    // A thread's work: the pieces it is given, deflated one by one through one stream.
    void deflateEach()
    {
        z_stream z{};
        const bool ready = deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        std::shared_ptr<Piece> p;
        while (todo_->pop(p)) {
            if (ready && deflateReset(&z) == Z_OK)
                deflatePiece(z, *p);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                p->done = true;
            }
            done_.notify_all();
            p.reset();
        }
        if (ready)
            deflateEnd(&z);
    }

    static void deflatePiece(z_stream &z, Piece &p)
    {
        p.crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(p.in.constData()), uInt(p.in.size()));
        p.out.resize(qsizetype(deflateBound(&z, uLong(p.in.size())) + 64));
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(p.in.constData()));
        z.avail_in = uInt(p.in.size());
        int status = Z_OK;
        for (;;) {
            z.next_out = reinterpret_cast<Bytef *>(p.out.data()) + z.total_out;
            z.avail_out = uInt(p.out.size() - qsizetype(z.total_out));
            status = deflate(&z, p.last ? Z_FINISH : Z_SYNC_FLUSH);
            if (status == Z_STREAM_ERROR || (p.last ? status == Z_STREAM_END : z.avail_out > 0))
                break;
            p.out.resize(p.out.size() * 2); // out of room: more, and on
        }
        p.ok = (p.last ? status == Z_STREAM_END : status == Z_OK) && z.avail_in == 0;
        p.out.resize(qsizetype(z.total_out));
    }

    // The threads ended, what they were given let go.
    void stop()
    {
        if (todo_)
            todo_->giveUp();
        for (std::thread &t : threads_)
            t.join();
        threads_.clear();
        running_.clear();
        todo_.reset();
    }

    ZipCloseRaw closeRaw_ = nullptr;
    ZipWrite write_ = nullptr;
    void *file_ = nullptr;
    QByteArray pending_;
    std::deque<std::shared_ptr<Piece>> running_;
    std::unique_ptr<HandOver<std::shared_ptr<Piece>>> todo_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable done_;
    int inFlight_ = 1;
    uLong crc_ = 0;
    quint64 length_ = 0;
    bool failed_ = false;
};
SheetDeflate g_deflate;
} // namespace

// libxlsxwriter compresses each part of the workbook through minizip at zlib's default level, and
// a sheet of many rows is hundreds of megabytes of XML: most of the time that closing a workbook
// takes went into deflating it. The library asks minizip through the dynamic linker, so this
// program's own definitions of the functions it calls to start a part, write it and close it
// (exported from the program: see the build) are the ones it gets. A worksheet is deflated here
// (SheetDeflate) and goes to minizip's own functions ready deflated; every other part goes on to
// minizip's with the fastest level, which deflates XML about four times as fast into a file about
// a third larger. Every other argument goes through as given.
extern "C" int zipOpenNewFileInZip4_64(void *file, const char *filename, const void *zipfi, const void *extraLocal,
                                       unsigned sizeExtraLocal, const void *extraGlobal, unsigned sizeExtraGlobal,
                                       const char *comment, int method, int level, int raw, int windowBits,
                                       int memLevel, int strategy, const char *password, unsigned long crc,
                                       unsigned long versionMadeBy, unsigned long flagBase, int zip64)
{
    static const ZipOpen real = minizip<ZipOpen>("zipOpenNewFileInZip4_64");
    if (!real)
        return -1; // minizip's ZIP_ERRNO-like failure: the export reports that it could not write
    g_inSheet = filename && qstrncmp(filename, "xl/worksheets/sheet", 19) == 0;
    if (g_inSheet)
        g_sheet.reset();
    constexpr int deflated = 8, defaultLevel = -1, fastest = 1; // zlib's Z_DEFLATED and levels
    if (method == deflated && level == defaultLevel)
        level = fastest;
    const bool ours = g_inSheet && method == deflated && !raw && !password && g_deflate.start(file);
    const int status = real(file, filename, zipfi, extraLocal, sizeExtraLocal, extraGlobal, sizeExtraGlobal, comment,
                            method, level, ours ? 1 : raw, windowBits, memLevel, strategy, password, crc,
                            versionMadeBy, flagBase, zip64);
    if (ours && status != 0)
        g_deflate.close(); // nothing was opened: nothing goes on
    return status;
}

// The bytes of each part pass here on their way to minizip: a worksheet's are looked at
// (SheetScan) and deflated here, all others go on as given.
extern "C" int zipWriteInFileInZip(void *file, const void *buf, unsigned len)
{
    static const ZipWrite real = minizip<ZipWrite>("zipWriteInFileInZip");
    if (!real)
        return -1;
    if (g_inSheet && buf)
        g_sheet.feed(static_cast<const char *>(buf), len);
    if (g_deflate.owns(file))
        return g_deflate.write(buf, len);
    return real(file, buf, len);
}

// A worksheet's part ends with the last of its chunks written and its length and CRC told.
extern "C" int zipCloseFileInZip(void *file)
{
    static const ZipClose real = minizip<ZipClose>("zipCloseFileInZip");
    if (g_inSheet)
        g_sheet.finish();
    g_inSheet = false;
    if (g_deflate.owns(file))
        return g_deflate.close();
    return real ? real(file) : -1;
}
#endif

namespace ui {

QString exportFormatOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("xlsx") || suffix == QLatin1String("csv") ? suffix : QString();
}

QString sheetNameFor(const QString &caption)
{
    QString name;
    for (const QChar ch : caption)
        if (!QStringLiteral("[]:*?/\\").contains(ch) && ch.category() != QChar::Other_Control)
            name += ch;
    name = name.trimmed();
    while (name.startsWith(QLatin1Char('\'')))
        name.remove(0, 1);
    name = name.left(31);
    while (name.endsWith(QLatin1Char('\'')))
        name.chop(1);
    if (name.compare(QLatin1String("History"), Qt::CaseInsensitive) == 0 || name.trimmed().isEmpty())
        name = QStringLiteral("Sheet1");
    return name;
}

bool looksLikeFormula(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@')
        || c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

namespace {
bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::Double: case QMetaType::Float:
        return !v.isNull();
    default:
        return false;
    }
}

// A date (and time) the value holds: a date or date-time value, or a text in the form the system
// writes dates in ("yyyy-MM-dd", "yyyy-MM-dd hh:mm:ss"). Invalid otherwise.
QDateTime dateOf(const QVariant &v, bool &hasTime)
{
    hasTime = false;
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    if (v.typeId() == QMetaType::QDateTime) {
        hasTime = true;
        return v.toDateTime();
    }
    if (v.typeId() != QMetaType::QString)
        return {};
    const QString text = v.toString();
    if ((text.size() != 10 && text.size() != 19) || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-'))
        return {}; // not in either form: most texts leave here
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?: (\\d{2}):(\\d{2}):(\\d{2}))?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return {};
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!d.isValid())
        return {};
    if (m.captured(4).isEmpty())
        return QDateTime(d, QTime(0, 0));
    const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!t.isValid())
        return {};
    hasTime = true;
    return QDateTime(d, t);
}

// The progress of an export: a dialog after half a second, with a cancel button.
class Progress {
public:
    Progress(QWidget *owner, int rows)
    {
        timer_.start();
        if (rows < kStep)
            return;
        dialog_ = new QProgressDialog(QStringLiteral("正在导出…"), QStringLiteral("取消"), 0, rows, owner);
        dialog_->setObjectName(QStringLiteral("exportProgress"));
        dialog_->setWindowTitle(QStringLiteral("导出"));
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setMinimumDuration(500);
        dialog_->setAutoReset(false);
        dialog_->setAutoClose(false);
        dialog_->setValue(0);
    }
    ~Progress() { delete dialog_.data(); }
    // Throws ReadCancelled once the user has cancelled.
    void at(int row)
    {
        if (!dialog_ || row % kStep != 0)
            return;
        // The dialog hears of the export some twenty times a second: each time it is shown it
        // repaints and lets the GUI work, which would otherwise cost more than the export.
        const qint64 now = timer_.elapsed();
        if (now - told_ < 50)
            return;
        told_ = now;
        dialog_->setValue(row);
        if (dialog_->wasCanceled())
            throw ReadCancelled();
    }
    static constexpr int kStep = 512;

private:
    QElapsedTimer timer_;
    qint64 told_ = 0;
    QPointer<QProgressDialog> dialog_;
};

struct Shown {
    DataSet *ds = nullptr;
    QVector<int> columns; // grid columns
    QVector<int> fields;  // their fields
    QVector<bool> shows;  // whether a column shows something else than its field's value
    QVariant shown(DataGrid *grid, int row, int i) const
    {
        return shows.at(i) ? QVariant(grid->cellText(row, columns.at(i))) : ds->value(row, fields.at(i));
    }
};

Shown shownOf(DataGrid *grid)
{
    Shown s;
    s.ds = grid->dataSet();
    if (!s.ds || !s.ds->isOpen())
        throw DbError(QStringLiteral("没有可导出的数据"));
    s.columns = grid->shownColumns();
    for (int c : s.columns) {
        s.fields << grid->fieldOf(c);
        s.shows << grid->columns().at(c).worded();
    }
    return s;
}

QString textCell(const QVariant &v)
{
    return DataSet::textOf(v);
}

// The mode an export of the grid's rows gets: that of the database file they come from (empty:
// the system's default).
QFileDevice::Permissions modeFor(const Shown &s)
{
    Connection *c = s.ds->connection();
    return c ? backup::exportMode(conn::settings(*c)) : QFileDevice::Permissions();
}

[[noreturn]] void cannotWrite(const QString &path, const QString &reason)
{
    const bool full = safefile::diskFull(path, reason) && !reason.contains(QStringLiteral("磁盘"));
    throw DbError(QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path),
                                                          full ? QStringLiteral("磁盘已满（%1）").arg(reason) : reason));
}

// An export's workbook is written under a hidden name beside the file asked for, marked while it is
// written: ".<name>.<six letters or digits>".
const QRegularExpression &workbookTemporaryName()
{
    static const QRegularExpression name(QStringLiteral("^\\..+\\.xlsx\\.[A-Za-z0-9]{6}$"));
    return name;
}

// Whether the worksheet went into the workbook whole: every row opened is closed, the last row is
// `last`, the sheet's row of the last row with a cell (1: the titles' row; 0: no row), and the part
// ends as a worksheet ends. (Not known where the parts' bytes cannot be watched.)
QString sheetProblem(qint64 last)
{
    if (!g_sheet.seen)
        return QString();
    g_sheet.finish();
    const bool whole = g_sheet.opens == g_sheet.closes && g_sheet.tail.trimmed().endsWith("</worksheet>")
                       && (last == 0 || g_sheet.lastRow == QByteArray::number(last));
    return whole ? QString() : QStringLiteral("工作表不完整（磁盘可能已满）");
}

// Whether the workbook `file` is whole: a zip file ends with its central directory's end record,
// which names where the directory starts and how long it is.
QString zipProblem(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return f.errorString();
    const qint64 size = f.size();
    constexpr int endRecord = 22; // libxlsxwriter writes no comment after it
    if (size < endRecord || !f.seek(size - endRecord))
        return QStringLiteral("工作簿不完整");
    const QByteArray end = f.read(endRecord);
    const auto le32 = [&end](int at) {
        return quint32(quint8(end[at])) | quint32(quint8(end[at + 1])) << 8 | quint32(quint8(end[at + 2])) << 16
               | quint32(quint8(end[at + 3])) << 24;
    };
    if (end.size() != endRecord || !end.startsWith(QByteArray("PK\x05\x06", 4)))
        return QStringLiteral("工作簿不完整");
    const quint32 directorySize = le32(12), directoryAt = le32(16);
    if (directorySize != 0xffffffffu && directoryAt != 0xffffffffu && qint64(directoryAt) + directorySize != size - endRecord)
        return QStringLiteral("工作簿不完整");
    return QString();
}

void writeCsv(DataGrid *grid, const QString &path)
{
    const Shown s = shownOf(grid);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw DbError(QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path), file.errorString()));
    const int rows = s.ds->recordCount();
    Progress progress(grid->window(), rows);
    QByteArray out("\xEF\xBB\xBF"); // so that spreadsheet programs read the file as UTF-8
    QStringList line;
    for (int c : s.columns)
        line << csvField(grid->columnTitle(c));
    out += line.join(QLatin1Char(',')).toUtf8() + "\r\n";
    // Every write is checked to its last byte: one cut short by a full disk ends the export, and
    // nothing is committed.
    QString failure;
    DataSet::Walk walk(s.ds); // rows read for the export are let go once written
    try {
        for (int r = 0; r < rows && failure.isEmpty(); ++r) {
            progress.at(r);
            walk.at(r);
            line.clear();
            for (int i = 0; i < s.fields.size(); ++i)
                line << csvField(s.shown(grid, r, i));
            out += line.join(QLatin1Char(',')).toUtf8();
            out += "\r\n";
            if (out.size() > (1 << 20)) {
                safefile::writeAll(file, out, &failure);
                out.clear();
            }
        }
        if (failure.isEmpty())
            safefile::writeAll(file, out, &failure);
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    if (failure.isEmpty() && !file.flush())
        failure = file.errorString();
    const QFileDevice::Permissions mode = modeFor(s);
    if (failure.isEmpty() && mode && !file.setPermissions(mode))
        failure = file.errorString();
    if (!failure.isEmpty()) {
        file.cancelWriting();
        cannotWrite(path, failure);
    }
    if (!file.commit()) // it syncs the file before the rename
        cannotWrite(path, file.errorString());
}

// libxlsxwriter's functions, taken from the library when the first workbook is written rather
// than linked: the library and the minizip and zlib it needs would otherwise be loaded and bound at
// every start of every program that never exports a workbook. The library goes into the global
// scope so that its calls into minizip reach the definition above first and that one finds
// minizip's own after it.
struct XlsxWriter {
    decltype(&::workbook_new_opt) workbookNew = nullptr;
    decltype(&::workbook_close) workbookClose = nullptr;
    decltype(&::workbook_add_worksheet) addWorksheet = nullptr;
    decltype(&::workbook_add_format) addFormat = nullptr;
    decltype(&::format_set_bold) setBold = nullptr;
    decltype(&::format_set_num_format) setNumFormat = nullptr;
    decltype(&::worksheet_set_column_pixels) setColumnPixels = nullptr;
    decltype(&::worksheet_write_string) writeString = nullptr;
    decltype(&::worksheet_write_number) writeNumber = nullptr;
    decltype(&::worksheet_write_datetime) writeDatetime = nullptr;
    decltype(&::lxw_strerror) strerror = nullptr;
    QString loadError; // why the functions are not at hand, when they are not
};

const XlsxWriter &xlsxWriter()
{
    static const XlsxWriter x = [] {
        XlsxWriter f;
        QLibrary lib(QStringLiteral("xlsxwriter"), 4);
        lib.setLoadHints(QLibrary::ExportExternalSymbolsHint);
        if (!lib.load()) {
            f.loadError = lib.errorString();
            return f;
        }
        bool complete = true;
        const auto get = [&](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib.resolve(name));
            if (!fn && complete) {
                complete = false;
                f.loadError = lib.errorString();
            }
        };
        get(f.workbookNew, "workbook_new_opt");
        get(f.workbookClose, "workbook_close");
        get(f.addWorksheet, "workbook_add_worksheet");
        get(f.addFormat, "workbook_add_format");
        get(f.setBold, "format_set_bold");
        get(f.setNumFormat, "format_set_num_format");
        get(f.setColumnPixels, "worksheet_set_column_pixels");
        get(f.writeString, "worksheet_write_string");
        get(f.writeNumber, "worksheet_write_number");
        get(f.writeDatetime, "worksheet_write_datetime");
        get(f.strerror, "lxw_strerror");
        if (!complete)
            f.workbookNew = nullptr; // nothing is written with part of the library
        return f;
    }();
    return x;
}

void xlsxCheck(lxw_error e, const QString &path)
{
    if (e != LXW_NO_ERROR)
        throw DbError(QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path),
                                                               QString::fromUtf8(xlsxWriter().strerror(e))));
}

// The decimal places a number cell's format keeps (a number held as text has at most
// numbertext::kExactDigits digits), and the digits of a whole number the general format shows.
constexpr int kMaxDecimals = numbertext::kExactDigits;
constexpr int kGeneralDigits = 11;

// The formats of a worksheet's cells.
struct SheetFormats {
    lxw_format *date = nullptr, *dateTime = nullptr, *whole = nullptr;
    std::vector<lxw_format *> decimals; // 1, 2, ... decimal places
};

// Rows of cells ready for libxlsxwriter: each cell a string (UTF-8, ended by a NUL, in `texts`), a
// number or a date, with its format, or nothing.
struct SheetCells {
    enum Kind : quint8 { None, Text, Number, Date };
    struct Cell {
        Kind kind = None;
        lxw_format *format = nullptr;
        double number = 0;
        qsizetype at = 0; // a text's offset in `texts`, a date's index in `dates`
    };
    lxw_row_t first = 0; // the sheet's row (from 0) of the first row
    int rows = 0;
    std::vector<Cell> cells;
    QByteArray texts;
    std::vector<lxw_datetime> dates;
    qint64 lastWithCell = 0; // the sheet's row (from 1) of the last cell, 0 for none
};

// How the values become cells: texts as strings, numbers (and the texts that a number cell shows as
// they stand) as numbers, dates as dates.
class CellMaker {
public:
    explicit CellMaker(const SheetFormats &formats) : formats_(formats) {}

    // A value, or a text (`v` then invalid).
    void add(SheetCells &out, lxw_row_t row, const QVariant &v, const QString &text)
    {
        SheetCells::Cell cell;
        if (v.isValid())
            make(out, v, cell);
        else if (!makeFromText(out, text, cell))
            make(out, QVariant(text), cell);
        if (cell.kind != SheetCells::None)
            out.lastWithCell = qint64(row) + 1;
        out.cells.push_back(cell);
    }

private:
    // Whether the text was made a cell here; a text in a date's form is left to the value's turn.
    bool makeFromText(SheetCells &out, const QString &text, SheetCells::Cell &cell)
    {
        // Texts, the most cells; one that a number cell shows as it stands is a number (amounts
        // held as text add up), one in a date's form a date.
        if (text.isEmpty())
            return true;
        int decimals = 0;
        if (numbertext::showsAsNumberCell(text, &cell.number, &decimals)) {
            cell.kind = SheetCells::Number;
            cell.format = decimals > 0 ? formats_.decimals.at(size_t(std::min(decimals, kMaxDecimals) - 1))
                                       : (text.size() > kGeneralDigits ? formats_.whole : nullptr);
            return true;
        }
        if (text.size() != 10 && text.size() != 19) {
            makeText(out, text, cell);
            return true;
        }
        return false;
    }

    void make(SheetCells &out, const QVariant &v, SheetCells::Cell &cell)
    {
        if (v.isNull())
            return;
        if (v.typeId() == QMetaType::QString && makeFromText(out, *static_cast<const QString *>(v.constData()), cell))
            return;
        if (isNumber(v)) {
            cell.kind = SheetCells::Number;
            cell.number = v.toDouble();
            return;
        }
        bool hasTime = false;
        const QDateTime when = dateOf(v, hasTime);
        if (when.isValid() && when.date().year() >= 1900 && when.date().year() <= 9999) {
            cell.kind = SheetCells::Date;
            cell.format = hasTime ? formats_.dateTime : formats_.date;
            cell.at = qsizetype(out.dates.size());
            out.dates.push_back({when.date().year(), when.date().month(), when.date().day(), when.time().hour(),
                                 when.time().minute(), double(when.time().second())});
            return;
        }
        // Every text is a string cell, a text like "=1+1" too: nothing is written as a formula.
        const QString text = textCell(v);
        if (!text.isEmpty())
            makeText(out, text, cell);
    }

    void makeText(SheetCells &out, const QString &text, SheetCells::Cell &cell)
    {
        constexpr qsizetype kMaxCell = 32767; // Excel's longest text in a cell
        const QStringView cut = QStringView(text).left(kMaxCell);
        cell.kind = SheetCells::Text;
        cell.at = out.texts.size();
        out.texts.resize(cell.at + encoder_.requiredSpace(cut.size()) + 1);
        char *end = encoder_.appendToBuffer(out.texts.data() + cell.at, cut); // no allocation of its own
        *end++ = '\0';
        out.texts.resize(end - out.texts.constData());
    }

    const SheetFormats &formats_;
    QStringEncoder encoder_{QStringConverter::Utf8, QStringConverter::Flag::Stateless};
};

// A worksheet's rows written on threads of their own: the thread that reads the rows hands their
// values over in batches; one thread makes them cells (numbers told from texts, texts in UTF-8),
// another gives the cells to libxlsxwriter. The three steps, which took their time one after the
// other, now take it side by side. The values are copies (their texts shared, not copied) of what
// the data set holds, so its pages can go as they are passed; a few batches are on their way at a
// time, so memory stays flat whatever the rows (the reading comes in runs of rows, a good part of
// which the values' queue takes). A step that fails ends the writing, and the reading thread
// hears of it at its next batch; whatever ends the reading (a cancel, an error) ends the writing
// first.
class SheetWriter {
public:
    SheetWriter(const XlsxWriter &x, lxw_worksheet *sheet, const QString &path, const SheetFormats &formats,
                int columns)
        : x_(x), sheet_(sheet), path_(path), maker_(formats), columns_(columns)
    {
        filling_.values.resize(qsizetype(kBatchRows) * columns_);
        filling_.texts.resize(qsizetype(kBatchRows) * columns_);
        making_ = std::thread([this] { make(); });
        writing_ = std::thread([this] { write(); });
    }
    ~SheetWriter() { stop(true); } // what was not written is not: the export is given up

    // The values of a row to fill in. Texts are held as themselves: a copy of a QString is cheaper
    // than one of a QVariant, which goes through its type's functions.
    struct Row {
        QVariant *values;
        QString *texts;
        void set(int i, const QVariant &v) const
        {
            if (v.typeId() == QMetaType::QString)
                texts[i] = *static_cast<const QString *>(v.constData());
            else
                values[i] = v;
        }
        void setText(int i, const QString &text) const { texts[i] = text; }
    };
    // Sheet row `row` (from 0), its values to fill in.
    Row nextRow(lxw_row_t row)
    {
        if (filling_.rows == kBatchRows)
            hand();
        if (filling_.rows == 0)
            filling_.first = row;
        const qsizetype at = qsizetype(filling_.rows) * columns_;
        ++filling_.rows;
        return {filling_.values.data() + at, filling_.texts.data() + at};
    }

    // Writes what is left and waits for the writing to end; the sheet's row (from 1) of the last
    // cell written, 0 for none. Throws what the writing threw.
    qint64 finish()
    {
        if (filling_.rows > 0)
            hand();
        stop(false);
        rethrow();
        return lastWithCell_;
    }

private:
    static constexpr int kBatchRows = 256;
    struct Values {
        lxw_row_t first = 0;
        int rows = 0;
        QVector<QVariant> values; // invalid where the value is a text
        QVector<QString> texts;
    };

    void hand()
    {
        if (!values_.push(std::move(filling_)))
            rethrow();
        filling_ = Values();
        filling_.values.resize(qsizetype(kBatchRows) * columns_);
        filling_.texts.resize(qsizetype(kBatchRows) * columns_);
    }

    void rethrow()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failed_)
            throw DbError(failure_);
    }

    void stop(bool giveUp)
    {
        if (giveUp) {
            values_.giveUp();
            cells_.giveUp();
        } else {
            values_.close();
        }
        if (making_.joinable())
            making_.join();
        if (writing_.joinable())
            writing_.join();
    }

    void make()
    {
        try {
            makeEach();
        } catch (const std::exception &e) {
            fail(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            fail(QStringLiteral("无法写入工作表"));
        }
    }

    void makeEach()
    {
        Values batch;
        while (values_.pop(batch)) {
            SheetCells out;
            out.first = batch.first;
            out.rows = batch.rows;
            out.cells.reserve(size_t(batch.rows) * size_t(columns_));
            for (int r = 0; r < batch.rows; ++r) {
                const QVariant *values = batch.values.constData() + qsizetype(r) * columns_;
                const QString *texts = batch.texts.constData() + qsizetype(r) * columns_;
                for (int c = 0; c < columns_; ++c)
                    maker_.add(out, batch.first + lxw_row_t(r), values[c], texts[c]);
            }
            batch = Values(); // the texts let go here, not in the reading thread
            if (!cells_.push(std::move(out)))
                return;
        }
        cells_.close();
    }

    void write()
    {
        SheetCells batch;
        try {
            while (cells_.pop(batch)) {
                for (int r = 0; r < batch.rows; ++r) {
                    const lxw_row_t row = batch.first + lxw_row_t(r);
                    const SheetCells::Cell *cells = batch.cells.data() + size_t(r) * size_t(columns_);
                    for (int c = 0; c < columns_; ++c) {
                        const SheetCells::Cell &cell = cells[c];
                        const lxw_col_t col = lxw_col_t(c);
                        switch (cell.kind) {
                        case SheetCells::None: break;
                        case SheetCells::Text:
                            xlsxCheck(x_.writeString(sheet_, row, col, batch.texts.constData() + cell.at, nullptr), path_);
                            break;
                        case SheetCells::Number:
                            xlsxCheck(x_.writeNumber(sheet_, row, col, cell.number, cell.format), path_);
                            break;
                        case SheetCells::Date:
                            xlsxCheck(x_.writeDatetime(sheet_, row, col, &batch.dates.at(size_t(cell.at)), cell.format),
                                      path_);
                            break;
                        }
                    }
                }
                lastWithCell_ = std::max(lastWithCell_, batch.lastWithCell);
            }
        } catch (const DbError &e) {
            fail(e.message());
        } catch (const std::exception &e) {
            fail(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            fail(QStringLiteral("无法写入工作表"));
        }
    }

    void fail(const QString &why)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            failed_ = true;
            failure_ = why;
        }
        values_.giveUp();
        cells_.giveUp();
    }

    const XlsxWriter &x_;
    lxw_worksheet *sheet_;
    const QString &path_;
    CellMaker maker_;
    const int columns_;
    Values filling_;
    // The values' queue holds a good part of the rows the data set reads in one run: the making
    // of cells goes on through most of the next run's reading, and the texts held stay few.
    HandOver<Values> values_{size_t(DataSet::kWalkRunPages * DataSet::kPageRows * 3 / 8 / kBatchRows)};
    HandOver<SheetCells> cells_{4};
    std::thread making_, writing_;
    std::mutex mutex_;
    bool failed_ = false;
    QString failure_;
    qint64 lastWithCell_ = 0;
};

void writeXlsx(DataGrid *grid, const QString &path)
{
    const Shown s = shownOf(grid);
    const int rows = s.ds->recordCount();
    if (rows >= LXW_ROW_MAX)
        throw DbError(QStringLiteral("共 %1 条记录，超过 Excel 工作表的行数上限，请筛选后再导出，或导出为 CSV 文件").arg(rows));
    const XlsxWriter &x = xlsxWriter();
    g_sheet = SheetScan{};
    if (!x.workbookNew)
        throw DbError(QStringLiteral("无法导出 XLSX 文件：没有找到 libxlsxwriter（%1），请安装它，或导出为 CSV 文件")
                          .arg(x.loadError));
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    // The workbook is written beside the file asked for, then put in its place. What exports that
    // were killed left in the folder goes first; its mark is set before the file is made, so that
    // another export's clearing never takes a workbook being written.
    safefile::removeStale(folder, workbookTemporaryName());
    const QFileDevice::Permissions mode = modeFor(s);
    std::unique_ptr<safefile::WorkMark> mark;
    QString tempPath, failure = QStringLiteral("无法创建临时文件");
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 8 && tempPath.isEmpty(); ++attempt) {
        QString tag;
        for (int i = 0; i < 6; ++i)
            tag += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
        const QString candidate = QDir(folder).filePath(QStringLiteral(".%1.%2").arg(target.fileName(), tag));
        auto candidateMark = std::make_unique<safefile::WorkMark>(candidate);
        if (!candidateMark->held())
            continue;
        QFile file(candidate);
        const bool made = mode ? file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                                           QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                               : file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        if (!made) {
            failure = file.errorString();
            continue;
        }
        tempPath = candidate;
        mark = std::move(candidateMark);
    }
    if (tempPath.isEmpty())
        cannotWrite(path, failure);
    struct Temporary {
        QString path;
        ~Temporary() { QFile::remove(path); } // gone on every way out; after the rename, nothing to remove
    } temp{tempPath};
    const QByteArray tempName = QFile::encodeName(tempPath);
    const QByteArray tmpdir = QFile::encodeName(QDir::tempPath());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go to disk as they are written
    options.tmpdir = const_cast<char *>(tmpdir.constData());
    lxw_workbook *book = x.workbookNew(tempName.constData(), &options);
    if (!book)
        throw DbError(QStringLiteral("无法写入文件 %1").arg(QDir::toNativeSeparators(path)));
    constexpr size_t kRowBuffer = 64 * 1024;
    const std::unique_ptr<char[]> rowBuffer(new char[kRowBuffer]);
    bool closed = false;
    qint64 lastWithCell = s.columns.isEmpty() ? 0 : 1; // the sheet's row (from 1) of the last cell written
    const auto closeBook = [&] {
        if (!closed) {
            closed = true;
            return x.workbookClose(book);
        }
        return LXW_NO_ERROR;
    };
    try {
        const QByteArray sheetName = sheetNameFor(grid->caption()).toUtf8();
        lxw_worksheet *sheet = x.addWorksheet(book, sheetName.constData());
        if (!sheet)
            throw DbError(QStringLiteral("无法写入文件 %1").arg(QDir::toNativeSeparators(path)));
        // The rows go through a temporary file of libxlsxwriter's, written and read back in pieces
        // of its stream's buffer (a few kilobytes: hundreds of thousands of system calls at a
        // million rows); a bigger buffer of ours, given before the file's first use, makes them
        // few. It outlives the file, which closing the workbook closes.
        if (sheet->optimize && sheet->optimize_tmpfile && sheet->file == sheet->optimize_tmpfile)
            setvbuf(sheet->optimize_tmpfile, rowBuffer.get(), _IOFBF, kRowBuffer);
        lxw_format *bold = x.addFormat(book);
        x.setBold(bold);
        SheetFormats formats;
        formats.date = x.addFormat(book);
        x.setNumFormat(formats.date, "yyyy-mm-dd");
        formats.dateTime = x.addFormat(book);
        x.setNumFormat(formats.dateTime, "yyyy-mm-dd hh:mm:ss");
        // Numbers held as text keep their decimal places ("1.50"), and long whole ones their
        // digits, which the general format would show in exponent form.
        for (int d = 1; d <= kMaxDecimals; ++d) {
            formats.decimals.push_back(x.addFormat(book));
            x.setNumFormat(formats.decimals.back(), ("0." + QByteArray(d, '0')).constData());
        }
        formats.whole = x.addFormat(book);
        x.setNumFormat(formats.whole, "0");
        for (int i = 0; i < s.columns.size(); ++i)
            xlsxCheck(x.setColumnPixels(sheet, lxw_col_t(i), lxw_col_t(i),
                                                  uint32_t(std::max(1, grid->columnWidthPx(s.columns.at(i)))), nullptr),
                      path);
        for (int i = 0; i < s.columns.size(); ++i)
            xlsxCheck(x.writeString(sheet, 0, lxw_col_t(i), grid->columnTitle(s.columns.at(i)).toUtf8().constData(), bold),
                      path);
        // The rows are read here, and made cells and written on threads of their own.
        SheetWriter writer(x, sheet, path, formats, int(s.fields.size()));
        Progress progress(grid->window(), rows);
        DataSet::Walk walk(s.ds); // rows read for the export are let go once written
        for (int r = 0; r < rows; ++r) {
            progress.at(r);
            walk.at(r);
            const SheetWriter::Row row = writer.nextRow(lxw_row_t(r + 1));
            for (int i = 0; i < s.fields.size(); ++i) {
                if (s.shows.at(i))
                    row.setText(i, grid->cellText(r, s.columns.at(i)));
                else
                    row.set(i, s.ds->valueRef(r, s.fields.at(i)));
            }
        }
        lastWithCell = std::max(lastWithCell, writer.finish());
        xlsxCheck(closeBook(), path);
    } catch (...) {
        closeBook();
        throw;
    }
    // Whole to its last byte and on the disk, then into place under the name asked for in one
    // rename, replacing a file there at once or not at all. It gets the database file's mode, or
    // keeps that of the file it replaces.
    failure = zipProblem(temp.path);
    if (failure.isEmpty())
        failure = sheetProblem(lastWithCell);
    if (failure.isEmpty() && !safefile::syncPath(temp.path, &failure))
        failure = failure.isEmpty() ? QStringLiteral("无法同步到磁盘") : failure;
    const QFileDevice::Permissions finalMode = mode ? mode : safefile::modeOf(target.absoluteFilePath(), {});
    if (failure.isEmpty() && finalMode && !QFile::setPermissions(temp.path, finalMode))
        failure = QStringLiteral("无法设置文件权限");
    if (failure.isEmpty())
        failure = safefile::replaceFile(temp.path, target.absoluteFilePath());
    if (!failure.isEmpty())
        cannotWrite(path, failure);
}
} // namespace

QString csvField(const QVariant &value)
{
    QString text = DataSet::textOf(value);
    // A plain number ("-5") is no formula; "+86 138…" and "-3-4" are guarded.
    if (!isNumber(value) && looksLikeFormula(text) && !numbertext::showsAsNumberCell(text))
        text.prepend(QLatin1Char('\''));
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n'))
        || text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1String("\""), QLatin1String("\"\""));
        text = QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}

void exportGrid(DataGrid *grid, const QString &path)
{
    const QString format = exportFormatOf(path);
    if (format == QLatin1String("csv"))
        writeCsv(grid, path);
    else if (format == QLatin1String("xlsx"))
        writeXlsx(grid, path);
    else
        throw DbError(QStringLiteral("请选择 .xlsx 或 .csv 文件"));
}

void exportGridAsk(DataGrid *grid)
{
    const QString xlsx = QStringLiteral("Excel 工作簿 (*.xlsx)");
    const QString csv = QStringLiteral("CSV 文件 (*.csv)");
    QString filter = xlsx;
    // The school's edition saves where people keep their files (and then where they last did),
    // and says where the file went.
    const bool school = edition::school();
    QString name = sheetNameFor(grid->caption());
    if (school)
        name = QDir(saveFolder()).filePath(name);
    QString path = QFileDialog::getSaveFileName(grid->window(), QStringLiteral("导出"), name,
                                                xlsx + QStringLiteral(";;") + csv, &filter,
                                                QFileDialog::DontUseNativeDialog);
    if (path.isEmpty())
        return;
    if (exportFormatOf(path).isEmpty())
        path += filter == csv ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
    if (!guarded([&] { exportGrid(grid, path); }, grid) || !school)
        return;
    rememberSaveFolder(path);
    messageBox(grid->window(), QStringLiteral("已导出到 %1").arg(QDir::toNativeSeparators(path)),
               QStringLiteral("提示"), QMessageBox::Information);
}

} // namespace ui
