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
#include <memory>
#include <vector>
#include <xlsxwriter.h>
#if defined(__linux__)
#include <dlfcn.h>
#endif

namespace {
// What the rows of a worksheet part, as they go into the workbook, show of its end: how many rows
// were opened and closed, the number of the last one, and the last bytes. libxlsxwriter keeps the
// rows in a temporary file of its own and does not check its writes: on a full disk the part ends
// early, its last rows missing, and the workbook is still reported as written.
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
        const QByteArray out = QByteArray::fromRawData(data, size);
        if (pending_) {
            rest_ += out.left(16);
            const qsizetype quote = rest_.indexOf('"');
            if (quote >= 0 || rest_.size() > 16) {
                lastRow = quote >= 0 ? rest_.left(quote) : QByteArray();
                pending_ = false;
            }
        }
        const QByteArray buffer = carry_ + out;
        const qsizetype fresh = carry_.size();
        opens += countFrom(buffer, "<row ", fresh);
        closes += countFrom(buffer, "</row>", fresh);
        static const QByteArray rowStart("<row r=\"");
        const qsizetype at = buffer.lastIndexOf(rowStart);
        if (at >= 0 && at + rowStart.size() > fresh) {
            rest_ = buffer.mid(at + rowStart.size(), 16);
            const qsizetype quote = rest_.indexOf('"');
            pending_ = quote < 0;
            if (!pending_)
                lastRow = rest_.left(quote);
        }
        carry_ = buffer.right(15);
        tail = (tail + out.right(32)).right(32);
    }

private:
    // Occurrences of `what` in `buffer` that end after its first `fresh` bytes (those before were
    // counted with the bytes before).
    static qint64 countFrom(const QByteArray &buffer, const char *what, qsizetype fresh)
    {
        const qsizetype length = qsizetype(qstrlen(what));
        qint64 n = 0;
        for (qsizetype at = buffer.indexOf(what, std::max<qsizetype>(0, fresh - length + 1)); at >= 0;
             at = buffer.indexOf(what, at + length))
            ++n;
        return n;
    }
    bool pending_ = false;
    QByteArray carry_, rest_;
};
SheetScan g_sheet;
bool g_inSheet = false;
} // namespace

#if defined(__linux__)
// libxlsxwriter compresses each part of the workbook through minizip at zlib's default level, and
// a sheet of many rows is tens of megabytes of XML: most of an export's time went into deflating
// it. The library asks minizip through the dynamic linker, so this program's own definition of the
// one function it calls to start a part (exported from the program: see the build) is the one it
// gets; that definition passes the part on to
// minizip's with the fastest level, which deflates the XML about four times as fast into a file
// about a third larger. Every other argument goes through as given.
extern "C" int zipOpenNewFileInZip4_64(void *file, const char *filename, const void *zipfi, const void *extraLocal,
                                       unsigned sizeExtraLocal, const void *extraGlobal, unsigned sizeExtraGlobal,
                                       const char *comment, int method, int level, int raw, int windowBits,
                                       int memLevel, int strategy, const char *password, unsigned long crc,
                                       unsigned long versionMadeBy, unsigned long flagBase, int zip64)
{
    using Open = int (*)(void *, const char *, const void *, const void *, unsigned, const void *, unsigned,
                         const char *, int, int, int, int, int, int, const char *, unsigned long, unsigned long,
                         unsigned long, int);
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "zipOpenNewFileInZip4_64"));
    if (!real)
        return -1; // minizip's ZIP_ERRNO-like failure: the export reports that it could not write
    g_inSheet = filename && qstrncmp(filename, "xl/worksheets/sheet", 19) == 0;
    if (g_inSheet)
        g_sheet.reset();
    constexpr int deflated = 8, defaultLevel = -1, fastest = 1; // zlib's Z_DEFLATED and levels
    if (method == deflated && level == defaultLevel)
        level = fastest;
    return real(file, filename, zipfi, extraLocal, sizeExtraLocal, extraGlobal, sizeExtraGlobal, comment, method,
                level, raw, windowBits, memLevel, strategy, password, crc, versionMadeBy, flagBase, zip64);
}

// The same way, the bytes of each part pass here on their way to minizip: a worksheet's are looked
// at (SheetScan), and all go on as given.
extern "C" int zipWriteInFileInZip(void *file, const void *buf, unsigned len)
{
    using Write = int (*)(void *, const void *, unsigned);
    static const Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "zipWriteInFileInZip"));
    if (!real)
        return -1;
    if (g_inSheet && buf)
        g_sheet.feed(static_cast<const char *>(buf), len);
    return real(file, buf, len);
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
// the last one that has cells, and the part ends as a worksheet ends. (Not known where the parts'
// bytes cannot be watched.)
QString sheetProblem(const Shown &s)
{
    if (!g_sheet.seen)
        return QString();
    // The sheet's row of the last row with a cell: 1 is the titles' row.
    qint64 last = s.columns.isEmpty() ? 0 : 1;
    for (int r = s.ds->recordCount() - 1; r >= 0 && last <= 1; --r)
        for (int f : s.fields) {
            const QVariant &v = s.ds->valueRef(r, f);
            if (!v.isNull() && !DataSet::textOf(v).isEmpty()) {
                last = r + 2;
                break;
            }
        }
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
    try {
        for (int r = 0; r < rows && failure.isEmpty(); ++r) {
            progress.at(r);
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
    bool closed = false;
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
        lxw_format *bold = x.addFormat(book);
        x.setBold(bold);
        lxw_format *dateFormat = x.addFormat(book);
        x.setNumFormat(dateFormat, "yyyy-mm-dd");
        lxw_format *dateTimeFormat = x.addFormat(book);
        x.setNumFormat(dateTimeFormat, "yyyy-mm-dd hh:mm:ss");
        // Numbers held as text keep their decimal places ("1.50"), and long whole ones their
        // digits, which the general format would show in exponent form.
        std::vector<lxw_format *> decimalFormats;
        for (int d = 1; d <= kMaxDecimals; ++d) {
            decimalFormats.push_back(x.addFormat(book));
            x.setNumFormat(decimalFormats.back(), ("0." + QByteArray(d, '0')).constData());
        }
        lxw_format *wholeFormat = x.addFormat(book);
        x.setNumFormat(wholeFormat, "0");
        for (int i = 0; i < s.columns.size(); ++i)
            xlsxCheck(x.setColumnPixels(sheet, lxw_col_t(i), lxw_col_t(i),
                                                  uint32_t(std::max(1, grid->columnWidthPx(s.columns.at(i)))), nullptr),
                      path);
        for (int i = 0; i < s.columns.size(); ++i)
            xlsxCheck(x.writeString(sheet, 0, lxw_col_t(i), grid->columnTitle(s.columns.at(i)).toUtf8().constData(), bold),
                      path);
        Progress progress(grid->window(), rows);
        QByteArray utf8;
        for (int r = 0; r < rows; ++r) {
            progress.at(r);
            const lxw_row_t row = lxw_row_t(r + 1);
            for (int i = 0; i < s.fields.size(); ++i) {
                const QVariant shownValue = s.shows.at(i) ? QVariant(grid->cellText(r, s.columns.at(i))) : QVariant();
                const QVariant &v = s.shows.at(i) ? shownValue : s.ds->valueRef(r, s.fields.at(i));
                const lxw_col_t col = lxw_col_t(i);
                if (v.isNull())
                    continue;
                if (v.typeId() == QMetaType::QString) {
                    // Texts, the most cells, without copies; one that a number cell shows as it
                    // stands is a number (amounts held as text add up), one in a date's form a date.
                    const QString &text = *static_cast<const QString *>(v.constData());
                    if (text.isEmpty())
                        continue;
                    double number = 0;
                    int decimals = 0;
                    if (numbertext::showsAsNumberCell(text, &number, &decimals)) {
                        lxw_format *format = decimals > 0 ? decimalFormats.at(std::min(decimals, kMaxDecimals) - 1)
                                                          : (text.size() > kGeneralDigits ? wholeFormat : nullptr);
                        xlsxCheck(x.writeNumber(sheet, row, col, number, format), path);
                        continue;
                    }
                    if (text.size() != 10 && text.size() != 19) {
                        utf8 = text.left(32767).toUtf8();
                        xlsxCheck(x.writeString(sheet, row, col, utf8.constData(), nullptr), path);
                        continue;
                    }
                }
                if (isNumber(v)) {
                    xlsxCheck(x.writeNumber(sheet, row, col, v.toDouble(), nullptr), path);
                    continue;
                }
                bool hasTime = false;
                const QDateTime when = dateOf(v, hasTime);
                if (when.isValid() && when.date().year() >= 1900 && when.date().year() <= 9999) {
                    lxw_datetime dt{when.date().year(), when.date().month(), when.date().day(),
                                    when.time().hour(), when.time().minute(), double(when.time().second())};
                    xlsxCheck(x.writeDatetime(sheet, row, col, &dt, hasTime ? dateTimeFormat : dateFormat), path);
                    continue;
                }
                // Every text is a string cell, a text like "=1+1" too: nothing is written as a formula.
                const QString text = textCell(v);
                if (text.isEmpty())
                    continue;
                xlsxCheck(x.writeString(sheet, row, col, text.left(32767).toUtf8().constData(), nullptr),
                          path);
            }
        }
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
        failure = sheetProblem(s);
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
