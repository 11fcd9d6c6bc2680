// Reading the files an import takes in: CSV in whatever encoding a spreadsheet saved it, and XLSX
// workbooks. Pure: no database, no widgets. Every cell arrives as text, exactly as the file holds
// it (an ID stored as a number keeps its digits; a date cell arrives as yyyy-MM-dd), and whatever
// the reader had to note about a cell goes into the grid's notes, never silently.
#pragma once
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

namespace importfile {

// The rows of one sheet or CSV file as read: rows[i] came from the file's line (CSV) or row (XLSX)
// lines[i], counted from 1. Blank rows are left out; the line numbers say where the others were.
struct Grid {
    QVector<QStringList> rows;
    QVector<int> lines;
    // Remarks on single cells ("B3：…"): rounded long numbers, error values, formulas without a
    // stored result, merged ranges filled in. The rows are still usable.
    QStringList notes;
    // What the file was read as.
    QString encoding;   // CSV: UTF-8, UTF-16LE, UTF-16BE or GB18030
    QChar delimiter;    // CSV: ',', '\t' or ';'
    // The file it came from (readFile): its name without the folder, and the SHA-256 of its bytes
    // in hex, which the change log keeps with the import.
    QString fileName;
    QString sha256;
};

// A cell holds at most what an Excel cell holds; a longer one refuses the whole file (no sheet
// that anyone typed has one, and the registers' columns are far narrower).
constexpr int kMaxCellCharacters = 32767;
// What one part of a workbook (a sheet, the shared texts) may unpack to: a small file that unpacks
// to more is a zip bomb, and a real sheet of that size is beyond what the import is for.
constexpr qint64 kMaxEntryBytes = qint64(256) * 1024 * 1024;

struct CsvOptions {
    // Empty: from the BOM, else UTF-8 when the bytes are valid UTF-8, else GB18030.
    QString encoding;
    // Null: guessed from the first lines (comma, tab or semicolon).
    QChar delimiter;
};

// The encoding of `bytes` by the rule above ("UTF-8", "UTF-16LE", "UTF-16BE", "GB18030").
QString guessEncoding(const QByteArray &bytes);
// The delimiter of CSV text: the one of comma, tab and semicolon that splits the first lines into
// the same number of fields; comma when none does.
QChar guessDelimiter(const QString &text);

// Throws DbError with the reason (undecodable bytes, a quote left open, a stray character after a
// closing quote, the line where it happened).
Grid readCsv(const QByteArray &bytes, const CsvOptions &options = CsvOptions());
Grid readCsvFile(const QString &path, const CsvOptions &options = CsvOptions());

// A workbook's sheet, in the workbook's order. Hidden ones are listed too: the user picks.
struct Sheet {
    QString name;
    bool hidden = false;
};

class Workbook {
public:
    // Throws DbError: not a workbook, an encrypted (password-protected) one, a damaged one.
    explicit Workbook(const QString &path);
    ~Workbook();
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;

    QList<Sheet> sheets() const;
    // The cells of sheet `index` (in sheets()'s order). Throws DbError when the sheet is damaged.
    Grid read(int index) const;

private:
    struct Data;
    Data *d;
};

// True when the file starts like an XLSX (a zip) file; false for CSV and everything else.
bool looksLikeXlsx(const QString &path);

// Reads `path` whole: XLSX by its content (the sheet `sheet`, 0 = the first), CSV otherwise; the
// grid names the file and its hash.
Grid readFile(const QString &path, int sheet = 0, const CsvOptions &options = CsvOptions());
// The SHA-256 of the file's bytes. Throws DbError when it cannot be read.
QByteArray sha256Of(const QString &path);

// A date written as text the ways spreadsheets and people write them: 2024-03-05, 2024/3/5,
// 2024.3.5, 2024年3月5日, 20240305, each optionally followed by a time. Invalid QDate otherwise.
QDate parseDate(const QString &text);
// The date of an Excel serial number (days since 1899-12-30, or since 1904-01-01 in a workbook
// of the 1904 system), with its fraction of a day as a time when there is one: "yyyy-MM-dd" or
// "yyyy-MM-dd hh:mm:ss". Empty when `serial` is no number or out of range.
QString serialDate(const QString &serial, bool date1904 = false);
// `date` as yyyy-MM-dd (Qt::ISODate), written by hand: an import writes one or two per row.
QString isoDate(const QDate &date);
// A number as stored in a cell ("4.4010119900101101E+17", "1E3", "12.50") written out in plain
// digits, without passing through a double: "440101199001011010", "1000", "12.50".
QString plainNumber(const QString &stored);

// A CSV field as RFC 4180 writes it: quoted when it holds the delimiter, a quote or a line break.
QString csvField(const QString &text, QChar delimiter = QLatin1Char(','));

} // namespace importfile
