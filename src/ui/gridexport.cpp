// Export of the rows a grid shows: .xlsx through libxlsxwriter, .csv as RFC 4180 text in UTF-8.
#include "ui/gridexport.h"
#include "data/dataset.h"
#include "data/dberror.h"
#include "data/edition.h"
#include "data/numbertext.h"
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
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>
#include <memory>
#include <vector>
#include <xlsxwriter.h>
#if defined(__linux__)
#include <dlfcn.h>
#endif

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
    constexpr int deflated = 8, defaultLevel = -1, fastest = 1; // zlib's Z_DEFLATED and levels
    if (method == deflated && level == defaultLevel)
        level = fastest;
    return real(file, filename, zipfi, extraLocal, sizeExtraLocal, extraGlobal, sizeExtraGlobal, comment, method,
                level, raw, windowBits, memLevel, strategy, password, crc, versionMadeBy, flagBase, zip64);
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
};

Shown shownOf(DataGrid *grid)
{
    Shown s;
    s.ds = grid->dataSet();
    if (!s.ds || !s.ds->isOpen())
        throw DbError(QStringLiteral("没有可导出的数据"));
    s.columns = grid->shownColumns();
    for (int c : s.columns)
        s.fields << grid->fieldOf(c);
    return s;
}

QString textCell(const QVariant &v)
{
    return DataSet::textOf(v);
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
    try {
        for (int r = 0; r < rows; ++r) {
            progress.at(r);
            line.clear();
            for (int f : s.fields)
                line << csvField(s.ds->value(r, f));
            out += line.join(QLatin1Char(',')).toUtf8();
            out += "\r\n";
            if (out.size() > (1 << 20)) {
                if (file.write(out) != out.size())
                    break;
                out.clear();
            }
        }
        file.write(out);
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    if (!file.commit())
        throw DbError(QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path), file.errorString()));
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
    if (!x.workbookNew)
        throw DbError(QStringLiteral("无法导出 XLSX 文件：没有找到 libxlsxwriter（%1），请安装它，或导出为 CSV 文件")
                          .arg(x.loadError));
    const QFileInfo target(path);
    // The workbook is written beside the file asked for, then put in its place.
    QTemporaryFile temp(target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
    if (!temp.open())
        throw DbError(QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path), temp.errorString()));
    const QByteArray tempName = QFile::encodeName(temp.fileName());
    temp.close();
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
                const QVariant &v = s.ds->valueRef(r, s.fields.at(i));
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
        QFile::remove(temp.fileName());
        throw;
    }
    // Into place under the name asked for, replacing a file there at once or not at all (QSaveFile
    // does so on every system, where a rename over an existing file does not).
    QSaveFile out(target.absoluteFilePath());
    QFile in(temp.fileName());
    bool ok = out.open(QIODevice::WriteOnly) && in.open(QIODevice::ReadOnly);
    while (ok && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        ok = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    const QString error = out.errorString();
    ok = ok && out.commit();
    in.close();
    QFile::remove(temp.fileName());
    if (!ok)
        throw DbError(QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path), error));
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
