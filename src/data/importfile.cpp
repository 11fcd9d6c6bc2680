/*
 * Turns a CSV file or one sheet of an XLSX workbook into a Grid: rows of text cells, beside them
 * the line or row number each kept row came from, and, for workbooks, notes on doubtful cells.
 * readFile chooses the reader by the first bytes, then by the name, and adds the file's name and
 * SHA-256. A CSV is decoded whole, its delimiter settled, and then split in one pass that knows
 * quotes. A Workbook loads its sheet list, shared strings and cell styles when constructed,
 * because read() needs them to make sense of a cell. Numbers are rewritten as strings of digits,
 * not through a double, so long numbers keep the digits stored. What cannot be read is reported by
 * throwing DbError.
 */
#include "importfile.h"
#include "dberror.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QMap>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <unzip.h>

#include <QVarLengthArray>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <thread>
#include <type_traits>
#include <vector>

namespace importfile {

namespace {

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

QByteArray readWhole(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("无法打开文件 %1：%2").arg(native(path), f.errorString()));
    return f.readAll();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CSV

QString guessEncoding(const QByteArray &bytes)
{
    // The byte order marks are tested first because FF FE and FE FF are not valid UTF-8: a UTF-16
    // file would otherwise fail the test below and be taken for GB18030.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QStringLiteral("UTF-8");
    if (bytes.startsWith("\xFF\xFE"))
        return QStringLiteral("UTF-16LE");
    if (bytes.startsWith("\xFE\xFF"))
        return QStringLiteral("UTF-16BE");
    QStringDecoder utf8(QStringDecoder::Utf8);
    // Decoding bad UTF-8 does not fail, it only marks the error: that mark is the test. (decode()
    // is lazy: it decodes when its result becomes a QString.)
    const QString probe = utf8.decode(bytes);
    Q_UNUSED(probe);
    // A file of plain ASCII passes here too, which does no harm, since UTF-8 and GB18030 read
    // ASCII alike. GB18030 is the fallback without a test of its own; decode() tests it when it
    // converts the text.
    if (!utf8.hasError())
        return QStringLiteral("UTF-8");
    return QStringLiteral("GB18030");
}

namespace {

QString decode(const QByteArray &bytes, const QString &encoding)
{
    QByteArray body = bytes;
    // The upper-case copy serves the comparisons with the marks, so "utf-8" is recognised as well;
    // the decoder gets the name as it was given. The mark is cut only when it belongs to the
    // chosen encoding: 3 bytes for UTF-8, 2 for UTF-16.
    const QString e = encoding.toUpper();
    if (e == QLatin1String("UTF-8") && body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    else if ((e == QLatin1String("UTF-16LE") && body.startsWith("\xFF\xFE"))
             || (e == QLatin1String("UTF-16BE") && body.startsWith("\xFE\xFF")))
        body.remove(0, 2);
    // GB18030 is known to the ICU-backed decoder by name only (encodingForName does not list it).
    QStringDecoder decoder(encoding.toLatin1().constData());
    if (!decoder.isValid())
        throw DbError(QStringLiteral("不认识的文字编码“%1”").arg(encoding));
    QString text = decoder.decode(body);
    // The error state means something only once the line above has made a QString of the result.
    // Throwing here keeps a wrongly chosen encoding from filling the registers with replacement
    // characters.
    if (decoder.hasError())
        throw DbError(QStringLiteral("文件不是 %1 编码的文本（有不属于该编码的字节）；请选择文件实际的编码").arg(encoding));
    return text;
}

// The number of `delimiter`s on each of the first lines of `text`, outside quotes.
QVector<int> countsPerLine(const QString &text, QChar delimiter, int lines)
{
    QVector<int> counts;
    int count = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size() && counts.size() < lines; ++i) {
        const QChar c = text.at(i);
        // A doubled quote inside a quoted field flips the state twice and so leaves it as it was;
        // no look-ahead is needed for counting. Line ends inside quotes do not end a line here, as
        // they do not end a record in readCsv.
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == delimiter)
            ++count;
        else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r'))) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            counts.append(count);
            count = 0;
        }
    }
    // A last line without a line end counts if it holds the delimiter; if it holds none, it is
    // left out rather than entered as 0.
    if (counts.size() < lines && count > 0)
        counts.append(count);
    return counts;
}

} // namespace

QChar guessDelimiter(const QString &text)
{
    // Each candidate scores the number of the first 20 lines that hold it as often as the first
    // line does. A tie goes to the larger count, then to the earlier candidate. For the lines
    // "a;b,c", "1;2", "3;4" the comma counts 1, 0 and scores 1, while the semicolon counts 1, 1, 1
    // and scores 3, so the semicolon wins. A candidate absent from the first line is passed over,
    // and with none left the comma stands.
    const QChar candidates[] = {QLatin1Char(','), QLatin1Char('\t'), QLatin1Char(';')};
    QChar best = QLatin1Char(',');
    int bestScore = 0, bestCount = 0;
    for (QChar c : candidates) {
        const QVector<int> counts = countsPerLine(text, c, 20);
        if (counts.isEmpty() || counts.first() == 0)
            continue;
        const int score = int(std::count(counts.begin(), counts.end(), counts.first()));
        if (score > bestScore || (score == bestScore && counts.first() > bestCount)) {
            best = c;
            bestScore = score;
            bestCount = counts.first();
        }
    }
    return best;
}

Grid readCsv(const QByteArray &bytes, const CsvOptions &options)
{
    Grid grid;
    grid.encoding = options.encoding.isEmpty() ? guessEncoding(bytes) : options.encoding;
    const QString text = decode(bytes, grid.encoding);
    grid.delimiter = options.delimiter.isNull() ? guessDelimiter(text) : options.delimiter;
    const QChar delim = grid.delimiter;

    QStringList record;
    QString field;
    int line = 1, recordLine = 1;
    bool fieldStarted = false; // something (even an empty quoted field) is in this record
    // Runs before the field is appended, so record.size() + 1 is its number counted from 1.
    const auto checkField = [&] {
        if (field.size() > kMaxCellCharacters)
            throw DbError(QStringLiteral("第 %1 行第 %2 个字段有 %3 个字符，超过一个单元格最多的 %4 个：文件没有导入")
                              .arg(recordLine).arg(record.size() + 1).arg(field.size()).arg(kMaxCellCharacters));
    };
    const auto endRecord = [&] {
        checkField();
        record.append(field);
        field.clear();
        // A line with nothing on it is dropped, and its number is then missing from grid.lines. A
        // line holding just "" is kept as a row with one empty cell, because the quotes set
        // fieldStarted; a line holding one delimiter is kept with two empty cells. rows and lines
        // are appended together so that one index serves both.
        const bool blank = record.size() == 1 && record.first().isEmpty() && !fieldStarted;
        if (!blank) {
            grid.rows.append(record);
            grid.lines.append(recordLine);
        }
        record.clear();
        fieldStarted = false;
    };
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        // A quote opens a quoted field only at the field's start; in 5"x it is an ordinary
        // character. After a closed quote the check further down lets through nothing but a
        // delimiter, a line end or the end of the text, so a field that stays empty, as "" does,
        // cannot be opened a second time.
        if (c == QLatin1Char('"') && field.isEmpty()) {
            // A quoted field: up to the quote that is not doubled.
            const int openedAt = line;
            fieldStarted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar q = text.at(i);
                if (q == QLatin1Char('"')) {
                    // Two quotes stand for one: "a""b" gives a"b. The step of 2 passes both, so
                    // that the second is not taken for the closing one.
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        field.append(q);
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                if (q == QLatin1Char('\r') || q == QLatin1Char('\n')) {
                    ++line;
                    // A \r\n inside quotes is kept as both characters but counts as one line. The
                    // append below reads text.at(i) again instead of using q, because i has moved
                    // on to the \n by then.
                    if (q == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) {
                        field.append(QLatin1Char('\r'));
                        ++i; // the \n is appended below
                    }
                }
                field.append(text.at(i));
                ++i;
            }
            // The error names the line the quote was opened on. By now line has run on to the end
            // of the file, where nobody would find the mistake.
            if (!closed)
                throw DbError(QStringLiteral("第 %1 行：引号没有结束（从这一行的引号起直到文件末尾都没有对应的引号）").arg(openedAt));
            if (i < n) {
                const QChar after = text.at(i);
                if (after != delim && after != QLatin1Char('\r') && after != QLatin1Char('\n'))
                    throw DbError(QStringLiteral("第 %1 行第 %2 个字段：结束的引号后面应是分隔符或行尾，却是“%3”")
                                      .arg(line).arg(record.size() + 1).arg(after));
            }
            continue;
        }
        if (c == delim) {
            checkField();
            record.append(field);
            field.clear();
            fieldStarted = true;
            ++i;
            continue;
        }
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // \r\n, \n and a lone \r each end a line, mixed as they come.
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            ++i;
            endRecord();
            // The line is counted after endRecord(), which still needs the recordLine of the
            // record it closes.
            ++line;
            recordLine = line;
            continue;
        }
        field.append(c);
        ++i;
    }
    // Takes in a last record that has no line end. After a final line end record, field and
    // fieldStarted are all empty again, so no extra row appears; a text ending in "a," still
    // yields a and an empty cell.
    if (!field.isEmpty() || !record.isEmpty() || fieldStarted)
        endRecord();
    return grid;
}

Grid readCsvFile(const QString &path, const CsvOptions &options)
{
    return readCsv(readWhole(path), options);
}

QString csvField(const QString &text, QChar delimiter)
{
    // Quotes are added just where the reader would otherwise split or misread the field, and inner
    // quotes are doubled, which readCsv undoes. With a comma as delimiter, a"b,c is written as
    // "a""b,c".
    if (!text.contains(delimiter) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// ---------------------------------------------------------------------------------------------
// Numbers and dates

QString plainNumber(const QString &stored)
{
    // Writes a number with an exponent out in full by moving the point within its string of
    // digits, so no digit passes through a double. "1.38E+10" has the digits 138 and its point at
    // 1 + 10 = 11, so eight zeros are added: 13800000000. Text that is not a number is returned as
    // it came, spaces included.
    static const QRegularExpression number(
        QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?(?:[eE]([+-]?\\d+))?$"));
    const QRegularExpressionMatch m = number.match(stored.trimmed());
    // The expression also matches an empty text and a lone point, since its parts are all
    // optional; asking for a digit on one side of the point rules these out.
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
        return stored;
    // Without an exponent nothing but the surrounding spaces is changed, so 007 and 1.50 keep
    // their zeros.
    if (m.captured(4).isEmpty())
        return stored.trimmed();
    QString digits = m.captured(2) + m.captured(3);
    qsizetype point = m.captured(2).size() + m.captured(4).toInt();
    const qsizetype fractionWritten = m.captured(3).size();
    // The point falls before the first digit: zeros are put in front until one digit stands before
    // it. For "1.5E-3" the digits are 15 and the point is at -2; three zeros give 00015 with the
    // point at 1, which reads 0.0015.
    if (point <= 0) {
        digits.prepend(QString(-point + 1, QLatin1Char('0')));
        point = 1;
    } else if (point > digits.size()) {
        digits.append(QString(point - digits.size(), QLatin1Char('0')));
    }
    QString whole = digits.left(point), fraction = digits.mid(point);
    // Moving the point can leave zeros in front, as in "0.05E2", whose whole part becomes 005 and
    // then 5. One digit is kept, so zero is written 0 and not as nothing.
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    // Trailing zeros of the fraction that the exponent produced mean nothing; drop them.
    Q_UNUSED(fractionWritten);
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    QString out = m.captured(1) == QLatin1String("-") ? QStringLiteral("-") : QString();
    out += whole;
    if (!fraction.isEmpty())
        out += QLatin1Char('.') + fraction;
    return out;
}

QString isoDate(const QDate &date)
{
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    // The digits below are written by hand for years of up to four figures, the usual case when a
    // sheet has many date cells. Invalid dates and other years are left to Qt.
    if (!date.isValid() || y < 1 || y > 9999)
        return date.toString(Qt::ISODate);
    const char16_t text[10] = {char16_t('0' + y / 1000),     char16_t('0' + y / 100 % 10), char16_t('0' + y / 10 % 10),
                               char16_t('0' + y % 10),       u'-',
                               char16_t('0' + m / 10),       char16_t('0' + m % 10),       u'-',
                               char16_t('0' + d / 10),       char16_t('0' + d % 10)};
    return QString(reinterpret_cast<const QChar *>(text), 10);
}

QString serialDate(const QString &serial, bool date1904)
{
    // Reads a workbook's day count: 45292 gives 2024-01-01 and 45292.5 gives 2024-01-01 12:00:00.
    // The result is empty when the number stands for no date; read() then keeps the number itself
    // and adds a note, so an empty result must not be confused with an empty cell.
    bool ok = false;
    // A whole day's number, as most date cells hold, read without the parse of a double.
    double value = 0;
    // At most seven digits, so the sum stays exact in a double. Signs, points, spaces and
    // exponents go the longer way below.
    if (!serial.isEmpty() && serial.size() <= 7
        && std::all_of(serial.cbegin(), serial.cend(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); })) {
        for (const QChar c : serial)
            value = value * 10 + (c.unicode() - '0');
        ok = true;
    } else {
        value = serial.trimmed().toDouble(&ok);
    }
    if (!ok || !std::isfinite(value) || value < 0 || value > 2958465.999999)
        return QString();
    qint64 days = qint64(std::floor(value));
    double fraction = value - double(days);
    qint64 seconds = qint64(std::llround(fraction * 86400.0));
    // Rounding to whole seconds can reach a full day, which must be carried over. 45291.999999
    // leaves 86399.91 seconds, rounded to 86400, and becomes day 45292 at midnight instead of a
    // time of 24:00:00.
    if (seconds >= 86400) {
        ++days;
        seconds -= 86400;
    }
    QDate date;
    // In the 1900 system, serial 1 is 1900-01-01 and 59 is 1900-02-28. Serial 60 is a day that did
    // not exist, so from 61, which is 1900-03-01, the count starts one day earlier. In the 1904
    // system serial 0 is itself a date. Choosing the wrong system moves dates by about four years.
    if (date1904)
        date = QDate(1904, 1, 1).addDays(days);
    else if (days >= 61)
        date = QDate(1899, 12, 30).addDays(days);
    else if (days == 60)
        return QString(); // Excel's 1900-02-29, a day that never was
    else if (days >= 1)
        date = QDate(1899, 12, 31).addDays(days);
    else if (seconds == 0)
        return QString();
    // Reached without a date for a serial below 1 in the 1900 system: 0.5 gives 12:00:00. A plain
    // 0 has already been returned as empty.
    if (!date.isValid()) // a time of day alone
        return QTime(0, 0).addSecs(int(seconds)).toString(QStringLiteral("hh:mm:ss"));
    if (seconds == 0)
        return isoDate(date);
    return isoDate(date) + QLatin1Char(' ')
           + QTime(0, 0).addSecs(int(seconds)).toString(QStringLiteral("hh:mm:ss"));
}

QDate parseDate(const QString &text)
{
    // Takes a four-digit year, then month and day of one or two digits, parted by a hyphen, slash,
    // point or the Chinese characters; 2024年1月5日 and 2024/1/5 give the same day. A time after the
    // date is accepted but not returned. The expressions check the shape and QDate the calendar,
    // so 2024-02-30 comes back as an invalid date, as unreadable text does.
    static const QRegularExpression separated(QStringLiteral(
        "^\\s*(\\d{4})\\s*[-/.年]\\s*(\\d{1,2})\\s*[-/.月]\\s*(\\d{1,2})\\s*日?(?:[ T]+\\d{1,2}:\\d{2}(?::\\d{2}(?:\\.\\d+)?)?)?\\s*$"));
    static const QRegularExpression compact(QStringLiteral("^\\s*(\\d{4})(\\d{2})(\\d{2})\\s*$"));
    // yyyy-MM-dd, as exports write it, without the expressions.
    const auto digit = [&](int i) { return text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); };
    // The length is tested first because the later tests index up to character 9. This way out and
    // the expression below read such a text alike, so it saves time without changing a result.
    if (text.size() == 10 && text.at(4) == QLatin1Char('-') && text.at(7) == QLatin1Char('-') && digit(0) && digit(1) && digit(2)
        && digit(3) && digit(5) && digit(6) && digit(8) && digit(9))
        return QDate(QStringView(text).left(4).toInt(), QStringView(text).mid(5, 2).toInt(), QStringView(text).mid(8, 2).toInt());
    QRegularExpressionMatch m = separated.match(text);
    if (!m.hasMatch())
        m = compact.match(text);
    if (!m.hasMatch())
        return QDate();
    return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

// ---------------------------------------------------------------------------------------------
// XLSX

namespace {

// minizip is loaded when the first workbook is opened rather than linked: most starts of the
// programs never import, and would otherwise load and bind it (and zlib) for nothing.
struct Unzip {
    // The types are taken from minizip's header with decltype, which does not call or link the
    // functions. open also tells whether the library can be used: it is null when the library or
    // one of the functions was not found, and loadError then says why.
    decltype(&::unzOpen64) open = nullptr;
    decltype(&::unzClose) close = nullptr;
    decltype(&::unzLocateFile) locate = nullptr;
    decltype(&::unzOpenCurrentFile) openCurrent = nullptr;
    decltype(&::unzReadCurrentFile) readCurrent = nullptr;
    decltype(&::unzCloseCurrentFile) closeCurrent = nullptr;
    decltype(&::unzGetCurrentFileInfo64) currentInfo = nullptr;
    QString loadError;
};

const Unzip &unzip()
{
    // Runs once, on the first call; C++ makes other threads wait until it is done. A failed load
    // is remembered too and not tried again while the program runs.
    static const Unzip u = [] {
        Unzip f;
        // The QLibrary object goes away at the end of the lambda, but its destructor does not
        // unload the library, so the resolved pointers stay valid.
        QLibrary lib(QStringLiteral("minizip"), 1);
        if (!lib.load()) {
            f.loadError = lib.errorString();
            return f;
        }
        bool complete = true;
        const auto get = [&](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib.resolve(name));
            // Keeps the message of the first function not found; later failures would overwrite it
            // with a less useful one.
            if (!fn && complete) {
                complete = false;
                f.loadError = lib.errorString();
            }
        };
        get(f.open, "unzOpen64");
        get(f.close, "unzClose");
        get(f.locate, "unzLocateFile");
        get(f.openCurrent, "unzOpenCurrentFile");
        get(f.readCurrent, "unzReadCurrentFile");
        get(f.closeCurrent, "unzCloseCurrentFile");
        get(f.currentInfo, "unzGetCurrentFileInfo64");
        // Clears open even if it was found, so that callers need to test one pointer and not
        // seven.
        if (!complete)
            f.open = nullptr;
        return f;
    }();
    return u;
}

// Column letters of a cell reference ("AB12") as a 0-based index; row number into `row`.
int cellColumn(QStringView ref, int *row)
{
    // The letters count in base 26 with A as 1 and no zero. For AB12, A gives 1 and B gives 1 * 26
    // + 2 = 28, so the index is 27 and the row 12. A reference without a row number sets the row
    // to 0, which the callers take to mean that none was given.
    int col = 0;
    qsizetype i = 0;
    for (; i < ref.size() && ref.at(i).isLetter(); ++i)
        col = col * 26 + (ref.at(i).toUpper().unicode() - 'A' + 1);
    if (row)
        *row = ref.mid(i).toInt();
    return col - 1;
}

QString cellName(int col, int row)
{
    QString letters;
    // The reverse of cellColumn. Index 27 starts as 28: 27 % 26 = 1 gives B, then 27 / 26 = 1
    // gives A, so the name is AB. The 1 is subtracted in both steps because the letters have no
    // zero.
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar('A' + (c - 1) % 26));
    return letters + QString::number(row);
}

// read() asks whether a cell is a Date; a number in a Text cell takes the same way as one in a
// Number cell.
enum class NumberKind { Number, Date, Text };

// What a number format shows: a date (or time), text (the "@" format), or a plain number.
NumberKind formatKind(int id, const QString &code)
{
    // The built-in formats are decided by their number alone, before the code is looked at,
    // because a workbook need not spell them out in its styles; their code is then empty.
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58))
        return NumberKind::Date;
    if (id == 49)
        return NumberKind::Text;
    if (code.isEmpty())
        return NumberKind::Number;
    if (code == QLatin1String("@"))
        return NumberKind::Text;
    // Letters inside quotes, after a backslash and inside brackets (colours, locales) are no
    // part of the pattern.
    QString bare;
    bool quoted = false;
    int bracket = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*'))
            ++i;
        else if (c == QLatin1Char('['))
            ++bracket;
        else if (c == QLatin1Char(']'))
            --bracket;
        else if (bracket == 0)
            bare.append(c.toLower());
    }
    // In [Red]0.00"days" just 0.00 is left, a number; with the quoted word kept, its d would have
    // made the cell a date.
    for (QChar c : {QLatin1Char('y'), QLatin1Char('d'), QLatin1Char('h'), QLatin1Char('s')})
        if (bare.contains(c))
            return NumberKind::Date;
    // An m means months or minutes, but beside a digit placeholder it is taken for a unit and the
    // format stays a number. The elapsed time [h]:mm loses its bracket and is still recognised
    // here, by the mm that remains.
    if (bare.contains(QLatin1Char('m')) && !bare.contains(QLatin1Char('0')) && !bare.contains(QLatin1Char('#')))
        return NumberKind::Date;
    return NumberKind::Number;
}

// The digits of a plain number before its point, leading zeros and sign aside.
int significantDigits(const QString &plain)
{
    int n = 0;
    bool started = false;
    for (QChar c : plain) {
        if (c == QLatin1Char('.'))
            break;
        if (!c.isDigit())
            continue;
        // Zeros before the first other digit are not counted, later ones are: -0010203.5 has 5.
        // read() compares the result with 15, the number of digits Excel keeps.
        if (c != QLatin1Char('0'))
            started = true;
        if (started)
            ++n;
    }
    return n;
}

// A merged range of a sheet, by its first and last cell.
struct SheetMerge {
    // Rows are counted from 1, as the sheet writes them, and columns from 0, as cellColumn gives
    // them. Both corners belong to the range.
    int r1, c1, r2, c2;
};

// The text of XML character data or an attribute value: its entities and character references
// replaced, its line ends as XML reads them. False for an entity it does not know.
bool xmlText(const char *from, const char *to, QString *out)
{
    // Most texts hold neither an entity nor a carriage return, and are converted in one go without
    // the copy built below.
    if (!std::memchr(from, '&', size_t(to - from)) && !std::memchr(from, '\r', size_t(to - from))) {
        *out = QString::fromUtf8(from, to - from);
        return true;
    }
    QByteArray bytes;
    bytes.reserve(to - from);
    for (const char *p = from; p < to; ++p) {
        if (*p == '\r') {
            bytes.append('\n');
            if (p + 1 < to && p[1] == '\n')
                ++p;
            continue;
        }
        if (*p != '&') {
            bytes.append(*p);
            continue;
        }
        const char *semi = static_cast<const char *>(std::memchr(p, ';', size_t(to - p)));
        if (!semi)
            return false;
        const QByteArrayView name(p + 1, semi - p - 1);
        if (name == "lt")
            bytes.append('<');
        else if (name == "gt")
            bytes.append('>');
        else if (name == "amp")
            bytes.append('&');
        else if (name == "quot")
            bytes.append('"');
        else if (name == "apos")
            bytes.append('\'');
        else if (name.startsWith("#")) {
            // A character by its number, decimal or hexadecimal: &#20013; and &#x4E2D; both give
            // 中. Zero and numbers beyond Unicode's last are refused, and the false returned sends
            // the caller to Qt's reader.
            bool ok = false;
            const uint code = name.startsWith("#x") ? name.sliced(2).toByteArray().toUInt(&ok, 16) : name.sliced(1).toByteArray().toUInt(&ok, 10);
            if (!ok || code == 0 || code > 0x10FFFF)
                return false;
            const char32_t c = code;
            bytes.append(QString::fromUcs4(&c, 1).toUtf8());
        } else {
            return false;
        }
        // The loop's own ++p then steps past the semicolon.
        p = semi;
    }
    *out = QString::fromUtf8(bytes);
    return true;
}

// Reads the cells and merged ranges of a sheet's XML straight from its bytes, a good deal faster
// than a general XML reader on a sheet of many rows, handing each cell to `cell` as Qt's reader
// would. Returns false, having handed over some cells perhaps, on anything it does not expect (a
// document type, CDATA, an unknown entity, a tag left open): the caller then reads the part again
// with Qt's reader, which also names the fault of a damaged one.
//
// `from`..`to` is the whole part, or (`whole` false) a run of its rows: the rest of the part holds
// the end of the worksheet then.
template <class Cell> bool scanSheet(const char *from, const char *to, bool whole, Cell &&cell, QVector<SheetMerge> &merges)
{
    // p is the one reading position, moved by nextTag and by nothing else; the text of an element
    // is read from p up to the next tag. Names and attributes are views into the sheet's bytes,
    // which must therefore outlive the scan.
    const char *p = from;
    const char *const end = to;
    const auto find = [&](const char *from, const char *what) -> const char * {
        const QByteArrayView rest(from, end - from);
        const qsizetype at = rest.indexOf(QByteArrayView(what));
        return at < 0 ? nullptr : from + at;
    };
    struct Tag {
        QByteArrayView name; // without its namespace prefix
        bool closing = false, empty = false;
        QVarLengthArray<std::pair<QByteArrayView, QByteArrayView>, 4> attributes;
        QByteArrayView attribute(const char *n) const
        {
            for (const auto &a : attributes)
                if (a.first == n)
                    return a.second;
            return {};
        }
    };
    // The next tag at or after `p`, `p` left after it; comments and processing instructions are
    // passed over. False at the end or on a tag it cannot read.
    const auto nextTag = [&](Tag &tag) -> bool {
        for (;;) {
            const char *lt = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
            if (!lt || lt + 1 >= end)
                return false;
            p = lt + 1;
            if (*p == '?') {
                const char *close = find(p, "?>");
                if (!close)
                    return false;
                p = close + 2;
                continue;
            }
            if (*p == '!') {
                // Of the tags beginning with <! just comments are passed over. A document type or
                // CDATA gives false, which leaves the part to Qt's reader.
                if (end - p < 3 || p[1] != '-' || p[2] != '-')
                    return false;
                const char *close = find(p, "-->");
                if (!close)
                    return false;
                p = close + 3;
                continue;
            }
            // The caller reuses one Tag, so the attributes of the last one must go first; a cell
            // without a style would otherwise inherit its neighbour's.
            tag = Tag();
            tag.closing = *p == '/';
            if (tag.closing)
                ++p;
            const char *n = p;
            while (p < end && *p != '>' && *p != '/' && !std::isspace(static_cast<unsigned char>(*p)))
                ++p;
            QByteArrayView name(n, p - n);
            // With the prefix cut, x:row is read as row, so it does not matter which prefix a
            // program gave the namespace.
            if (const qsizetype colon = name.indexOf(':'); colon >= 0)
                name = name.sliced(colon + 1);
            tag.name = name;
            for (;;) {
                while (p < end && std::isspace(static_cast<unsigned char>(*p)))
                    ++p;
                if (p >= end)
                    return false;
                if (*p == '>') {
                    ++p;
                    return true;
                }
                if (*p == '/') {
                    if (p + 1 >= end || p[1] != '>')
                        return false;
                    // No closing tag follows an element such as <c/>. Code that reads on to the
                    // end of an element must test this first, or it would run into the next one.
                    tag.empty = true;
                    p += 2;
                    return true;
                }
                const char *a = p;
                while (p < end && *p != '=' && !std::isspace(static_cast<unsigned char>(*p)))
                    ++p;
                QByteArrayView attr(a, p - a);
                if (const qsizetype colon = attr.indexOf(':'); colon >= 0)
                    attr = attr.sliced(colon + 1);
                while (p < end && std::isspace(static_cast<unsigned char>(*p)))
                    ++p;
                if (p + 1 >= end || *p != '=')
                    return false;
                ++p;
                while (p < end && std::isspace(static_cast<unsigned char>(*p)))
                    ++p;
                if (p >= end || (*p != '"' && *p != '\''))
                    return false;
                const char quote = *p++;
                const char *v = p;
                // The value runs to the same kind of quote that opened it, so a > or the other
                // quote inside it does not end the tag.
                p = static_cast<const char *>(std::memchr(p, quote, size_t(end - p)));
                if (!p)
                    return false;
                tag.attributes.append({attr, QByteArrayView(v, p - v)});
                ++p;
            }
        }
    };
    const auto text = [](QByteArrayView v, QString *out) { return xmlText(v.data(), v.data() + v.size(), out); };
    Tag tag;
    int rowNumber = 0, nextColumn = 0;
    bool ended = false;
    while (nextTag(tag)) {
        if (tag.closing) {
            if (tag.name == "worksheet")
                ended = true;
            continue;
        }
        if (tag.name == "row") {
            const int r = tag.attribute("r").toByteArray().toInt();
            // The row number may be left out; the row is then the one after the last. Numbers may
            // also jump, as empty rows need not be written.
            rowNumber = r > 0 ? r : rowNumber + 1;
            nextColumn = 0;
            continue;
        }
        if (tag.name == "mergeCell") {
            QString ref;
            if (!text(tag.attribute("ref"), &ref))
                return false;
            const QStringList range = ref.split(QLatin1Char(':'));
            if (range.size() == 2) {
                SheetMerge m;
                m.c1 = cellColumn(range.at(0), &m.r1);
                m.c2 = cellColumn(range.at(1), &m.r2);
                merges.append(m);
            }
            continue;
        }
        if (tag.name != "c")
            continue;
        // A cell without a reference stands right after the one before it. One with a reference
        // sets the column, and its row number too, so that later cells without one go on from
        // there.
        int col = nextColumn;
        const QByteArrayView ref = tag.attribute("r");
        if (!ref.isEmpty()) {
            int r = 0;
            col = cellColumn(QString::fromLatin1(ref), &r);
            if (r > 0)
                rowNumber = r;
        }
        nextColumn = std::max(nextColumn, col + 1);
        // Type and style are taken now because the loop below reads the cell's inner tags into the
        // same Tag. A cell without an s attribute gets style 0, the first of the list.
        const QString type = QString::fromLatin1(tag.attribute("t"));
        const int style = tag.attribute("s").toByteArray().toInt();
        QString value, inlineText;
        bool hasValue = false, hasFormula = false;
        if (!tag.empty) {
            // The cell's elements up to its end: <v>, <f>, <is> with its <t> and <r><t>, whose
            // phonetic readings (<rPh>) are no part of the text.
            int phonetic = 0;
            bool inInline = false;
            for (;;) {
                if (!nextTag(tag))
                    return false;
                if (tag.closing) {
                    if (tag.name == "c")
                        break;
                    if (tag.name == "rPh")
                        --phonetic;
                    else if (tag.name == "is")
                        inInline = false;
                    continue;
                }
                if (tag.name == "v" || tag.name == "t" || tag.name == "f") {
                    const QByteArrayView name = tag.name;
                    QString content;
                    if (!tag.empty) {
                        // Its text runs to the next tag, which must close it.
                        const char *from = p;
                        const char *lt = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
                        // The text must be followed at once by its closing tag. A comment or an
                        // element inside a value makes the scan give up, since stopping at the
                        // first < would cut the value short.
                        if (!lt || lt + 1 >= end || lt[1] != '/' || !xmlText(from, lt, &content))
                            return false;
                        Tag close;
                        if (!nextTag(close) || !close.closing || close.name != name)
                            return false;
                    }
                    if (name == "v") {
                        value = content;
                        hasValue = true;
                    } else if (name == "f") {
                        hasFormula = true;
                    } else if (inInline && phonetic == 0) {
                        inlineText += content;
                    }
                    continue;
                }
                if (tag.name == "is" && !tag.empty) {
                    inInline = true;
                    // Even an empty <is/> counts as a value, but it does not set inInline, because
                    // no closing tag would come to clear it.
                    hasValue = true;
                } else if (tag.name == "is") {
                    hasValue = true;
                } else if (tag.name == "rPh" && !tag.empty) {
                    ++phonetic;
                }
            }
        }
        cell(rowNumber, col, QStringView(type), style, value, inlineText, hasValue, hasFormula);
    }
    // The run that reaches the end of the part must have met the closing worksheet tag, which a
    // truncated part lacks. An earlier run stops just before a row and cannot have met it.
    return ended || !whole;
}

} // namespace

// What a workbook keeps between calls. The zip handle has one current entry at a time, which has()
// and entry() move, so it must not be used by two threads at once: read() unpacks the sheet before
// it starts any. The threads then use the shared strings, the style kinds and the date system,
// which nothing changes after the constructor. sheets and sheetParts share their index.
struct Workbook::Data {
    QString path;
    unzFile zip = nullptr;
    QList<Sheet> sheets;
    QStringList sheetParts; // the zip entry of each sheet
    QStringList shared;
    QVector<NumberKind> styleKinds; // per cell style (the s attribute)
    bool date1904 = false;

    bool has(const QString &entry) const
    {
        return unzip().locate(zip, entry.toUtf8().constData(), 0) == UNZ_OK;
    }
    QByteArray entry(const QString &name) const
    {
        // Finds, measures, opens, reads and closes one entry, in the order minizip asks for.
        // entry() locates the entry itself and so does not depend on what has() looked for last.
        const Unzip &u = unzip();
        if (u.locate(zip, name.toUtf8().constData(), 0) != UNZ_OK)
            throw DbError(QStringLiteral("工作簿 %1 已损坏：缺少 %2").arg(native(path), name));
        // The size the entry says it unpacks to is checked first, and the bytes as they unpack
        // too: a damaged or forged entry may say less than it holds.
        const auto tooBig = [&] {
            return DbError(QStringLiteral("工作簿 %1 的 %2 解压后超过 %3 MB（可能是恶意构造的压缩文件，或工作表过大）：文件没有导入")
                               .arg(native(path), name).arg(kMaxEntryBytes / (1024 * 1024)));
        };
        unz_file_info64 info{};
        if (u.currentInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            throw DbError(QStringLiteral("工作簿 %1 已损坏：无法读出 %2").arg(native(path), name));
        // Tested before the reserve below, so that a size stated in the file cannot ask for more
        // memory than kMaxEntryBytes.
        if (info.uncompressed_size > quint64(kMaxEntryBytes))
            throw tooBig();
        if (u.openCurrent(zip) != UNZ_OK)
            throw DbError(QStringLiteral("工作簿 %1 已损坏：无法读出 %2").arg(native(path), name));
        QByteArray data;
        data.reserve(qsizetype(info.uncompressed_size));
        char buffer[65536];
        int got = 0;
        while ((got = u.readCurrent(zip, buffer, sizeof buffer)) > 0) {
            // Tested before the append, so data does not grow past the limit whatever size the
            // entry stated. The entry is closed before throwing, as the archive stays open for
            // other reads.
            if (data.size() + got > kMaxEntryBytes) {
                u.closeCurrent(zip);
                throw tooBig();
            }
            data.append(buffer, got);
        }
        // minizip compares the checksum when an entry read to its end is closed, so the result of
        // closing counts as much as that of reading.
        const int closed = u.closeCurrent(zip);
        if (got < 0 || closed != UNZ_OK)
            throw DbError(QStringLiteral("工作簿 %1 已损坏：%2 的内容无法解压（校验不符）").arg(native(path), name));
        return data;
    }
    [[noreturn]] void damaged(const QString &part, const QXmlStreamReader &xml) const
    {
        throw DbError(QStringLiteral("工作簿 %1 已损坏：%2 第 %3 行：%4")
                          .arg(native(path), part).arg(xml.lineNumber()).arg(xml.errorString()));
    }
};

bool looksLikeXlsx(const QString &path)
{
    // Tests the four-byte signature that a zip begins with, whatever the name says. Other zip
    // files pass as well; the constructor then looks for the workbook's own part. A file that
    // cannot be opened gives false.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("PK\x03\x04", 4);
}

Workbook::Workbook(const QString &path) : d(new Data)
{
    // Loads in order of need: the relations first, since the sheet list looks its parts up in
    // them, then the shared strings and the styles. Sheets themselves are unpacked by read(), so
    // listing the sheets of a large workbook does not unpack them.
    d->path = path;
    try {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw DbError(QStringLiteral("无法打开文件 %1：%2").arg(native(path), f.errorString()));
        const QByteArray head = f.read(8);
        f.close();
        // An encrypted workbook is no zip at all but an OLE compound file, as an old .xls is.
        if (head == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
            throw DbError(QStringLiteral("%1 设有打开密码（已加密），或是旧的 .xls 格式：请在 Excel 中去掉密码、另存为 .xlsx 后再导入")
                              .arg(native(path)));
        if (!head.startsWith(QByteArray("PK\x03\x04", 4)))
            throw DbError(QStringLiteral("%1 不是 XLSX 工作簿").arg(native(path)));
        // The library is asked for after the signatures are tested, so a wrong file is reported as
        // such even where minizip is not installed.
        const Unzip &u = unzip();
        if (!u.open)
            throw DbError(QStringLiteral("无法读取 XLSX 文件：找不到 minizip 库（%1）").arg(u.loadError));
        d->zip = u.open(QFile::encodeName(path).constData());
        if (!d->zip)
            throw DbError(QStringLiteral("工作簿 %1 已损坏（无法作为 ZIP 打开）").arg(native(path)));
        if (!d->has(QStringLiteral("xl/workbook.xml")))
            throw DbError(QStringLiteral("%1 不是 XLSX 工作簿（缺少 xl/workbook.xml）").arg(native(path)));

        // Which part holds each sheet.
        QHash<QString, QString> targets;
        {
            const QString part = QStringLiteral("xl/_rels/workbook.xml.rels");
            QXmlStreamReader xml(d->entry(part));
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")) {
                    QString target = xml.attributes().value(QLatin1String("Target")).toString();
                    // A target is relative to xl/ unless it begins with a slash:
                    // worksheets/sheet1.xml and /xl/worksheets/sheet1.xml both become
                    // xl/worksheets/sheet1.xml. cleanPath resolves any ../, as entries are looked
                    // up by their exact path.
                    target = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
                    targets.insert(xml.attributes().value(QLatin1String("Id")).toString(), QDir::cleanPath(target));
                }
            }
            if (xml.hasError())
                d->damaged(part, xml);
        }
        {
            const QString part = QStringLiteral("xl/workbook.xml");
            QXmlStreamReader xml(d->entry(part));
            while (!xml.atEnd()) {
                xml.readNext();
                if (!xml.isStartElement())
                    continue;
                const auto a = xml.attributes();
                if (xml.name() == QLatin1String("workbookPr")) {
                    const auto v = a.value(QLatin1String("date1904"));
                    d->date1904 = v == QLatin1String("1") || v == QLatin1String("true");
                } else if (xml.name() == QLatin1String("sheet")) {
                    Sheet s;
                    s.name = a.value(QLatin1String("name")).toString();
                    const auto state = a.value(QLatin1String("state"));
                    s.hidden = state == QLatin1String("hidden") || state == QLatin1String("veryHidden");
                    QString rid;
                    // The id comes with a namespace prefix, which may differ between programs, so
                    // it is found by its local name. sheetId is another name and does not match.
                    for (const auto &attr : a)
                        if (attr.name() == QLatin1String("id"))
                            rid = attr.value().toString();
                    d->sheets.append(s);
                    // A sheet whose relation is not found gets an empty part. read() reports it
                    // when that sheet is asked for, and the other sheets can still be read.
                    d->sheetParts.append(targets.value(rid));
                }
            }
            if (xml.hasError())
                d->damaged(part, xml);
        }
        // The part is optional: a workbook without shared texts has none.
        if (d->has(QStringLiteral("xl/sharedStrings.xml"))) {
            const QString part = QStringLiteral("xl/sharedStrings.xml");
            QXmlStreamReader xml(d->entry(part));
            QString current;
            int depthPhonetic = 0;
            bool inItem = false;
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement()) {
                    if (xml.name() == QLatin1String("si")) {
                        inItem = true;
                        current.clear();
                    } else if (xml.name() == QLatin1String("rPh")) {
                        ++depthPhonetic; // the reading aid above the text, no part of it
                    } else if (xml.name() == QLatin1String("t") && inItem && depthPhonetic == 0) {
                        current += xml.readElementText();
                    }
                } else if (xml.isEndElement()) {
                    if (xml.name() == QLatin1String("si")) {
                        // An empty text is appended too, because cells refer to these by position;
                        // leaving one out would shift those after it.
                        d->shared.append(current);
                        inItem = false;
                    } else if (xml.name() == QLatin1String("rPh")) {
                        --depthPhonetic;
                    }
                }
            }
            if (xml.hasError())
                d->damaged(part, xml);
        }
        if (d->has(QStringLiteral("xl/styles.xml"))) {
            const QString part = QStringLiteral("xl/styles.xml");
            QXmlStreamReader xml(d->entry(part));
            QHash<int, QString> codes;
            bool inCellXfs = false;
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement()) {
                    const auto a = xml.attributes();
                    if (xml.name() == QLatin1String("numFmt"))
                        codes.insert(a.value(QLatin1String("numFmtId")).toInt(), a.value(QLatin1String("formatCode")).toString());
                    else if (xml.name() == QLatin1String("cellXfs"))
                        inCellXfs = true;
                    else if (inCellXfs && xml.name() == QLatin1String("xf")) {
                        const int id = a.value(QLatin1String("numFmtId")).toInt();
                        d->styleKinds.append(formatKind(id, codes.value(id)));
                    }
                } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
                    inCellXfs = false;
                }
            }
            if (xml.hasError())
                d->damaged(part, xml);
        }
    } catch (...) {
        // A destructor does not run for an object whose constructor threw, so the archive is
        // closed and the data freed here.
        if (d->zip)
            unzip().close(d->zip);
        delete d;
        throw;
    }
}

Workbook::~Workbook()
{
    if (d->zip)
        unzip().close(d->zip);
    delete d;
}

QList<Sheet> Workbook::sheets() const { return d->sheets; }

Grid Workbook::read(int index) const
{
    if (index < 0 || index >= d->sheets.size())
        throw DbError(QStringLiteral("工作簿 %1 没有第 %2 张工作表").arg(native(d->path)).arg(index + 1));
    const QString part = d->sheetParts.at(index);
    if (part.isEmpty())
        throw DbError(QStringLiteral("工作簿 %1 已损坏：找不到工作表“%2”的内容").arg(native(d->path), d->sheets.at(index).name));
    Grid grid;
    // These bytes must live until the scan is over, since the scanner and its threads work on
    // pointers into them.
    const QByteArray bytes = d->entry(part);
    // The cells read, by row, and the notes on them: of the whole sheet, or of one run of its rows.
    struct Cells {
        // A map keeps the rows in the order of their numbers, whatever order the sheet has them
        // in, and takes no space for rows left out.
        QMap<int, QStringList> rows;
        QStringList notes;
        QVector<SheetMerge> merges;
        // The row written last, kept to save a search of the map for each further cell of it. It
        // points into rows and must be reset when rows is cleared.
        QStringList *lastRow = nullptr;
        int lastRowNumber = -1;
    };
    // One cell as the sheet holds it, typed as it shows, into `into`.
    const auto addCellTo = [&](Cells &into, int rowNumber, int col, QStringView type, int style, const QString &value,
                               const QString &inlineText, bool hasValue, bool hasFormula) {
        QStringList &notes = into.notes;
        // The cell's name, for notes and errors only.
        const auto where = [&] { return cellName(col, rowNumber); };
        QString text;
        if (type == QLatin1String("s")) {
            const int i = value.toInt();
            if (i < 0 || i >= d->shared.size())
                throw DbError(QStringLiteral("工作簿 %1 已损坏：单元格 %2 指向不存在的共享文字").arg(native(d->path), where()));
            text = d->shared.at(i);
        } else if (type == QLatin1String("inlineStr")) {
            text = inlineText;
        } else if (type == QLatin1String("str")) {
            text = value;
        } else if (type == QLatin1String("b")) {
            text = value.trimmed() == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0");
        } else if (type == QLatin1String("e")) {
            // The error, such as #N/A, stays in the cell as text, so that the import's own checks
            // see it; the note says where it was.
            text = value;
            notes.append(QStringLiteral("%1：单元格是错误值 %2").arg(where(), value));
        } else if (type == QLatin1String("d")) {
            // An ISO date and time at midnight is shortened to the date: 2024-01-05T00:00:00 gives
            // 2024-01-05. A value Qt cannot read is kept as it is.
            const QDateTime when = QDateTime::fromString(value, Qt::ISODate);
            text = when.isValid() ? (when.time() == QTime(0, 0) ? when.date().toString(Qt::ISODate)
                                                                 : when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                                  : value;
        } else if (hasValue && !value.isEmpty()) {
            const NumberKind kind = style >= 0 && style < d->styleKinds.size() ? d->styleKinds.at(style) : NumberKind::Number;
            if (kind == NumberKind::Date) {
                text = serialDate(value, d->date1904);
                if (text.isEmpty()) {
                    text = plainNumber(value);
                    notes.append(QStringLiteral("%1：日期格式的单元格存着 %2，不是有效的日期").arg(where(), value));
                }
            } else {
                // The digits as stored: an ID kept as a number must not pass through a double.
                text = plainNumber(value);
                // The number is kept, but its last digits are not to be relied on.
                // 1.23456789012345E+17 becomes 123456789012345000, which has 18 digits, the last
                // three of them mere filling.
                if (significantDigits(text) > 15)
                    notes.append(QStringLiteral("%1：数字 %2 超过 15 位，Excel 保存时已舍入了末几位；身份证号等编号请以文本格式保存后重新导出")
                                          .arg(where(), text));
            }
        }
        if (text.size() > kMaxCellCharacters)
            throw DbError(QStringLiteral("工作簿 %1 的单元格 %2 有 %3 个字符，超过一个单元格最多的 %4 个：文件没有导入")
                              .arg(native(d->path), where()).arg(text.size()).arg(kMaxCellCharacters));
        if (hasFormula && value.isEmpty())
            notes.append(QStringLiteral("%1：公式没有保存的计算结果（请在 Excel 中重新计算并保存）").arg(where()));
        if (rowNumber != into.lastRowNumber || !into.lastRow) {
            into.lastRow = &into.rows[rowNumber];
            into.lastRowNumber = rowNumber;
        }
        QStringList &row = *into.lastRow;
        // Cells left out of the sheet become empty ones, so that an index into the row is the
        // column.
        while (row.size() <= col)
            row.append(QString());
        row[col] = text;
    };
    Cells all;
    QMap<int, QStringList> &rows = all.rows;
    QVector<SheetMerge> &merges = all.merges;
    const auto addCell = [&](int rowNumber, int col, QStringView type, int style, const QString &value, const QString &inlineText,
                             bool hasValue, bool hasFormula) {
        addCellTo(all, rowNumber, col, type, style, value, inlineText, hasValue, hasFormula);
    };
    // Most sheets go through the quick scanner; what it does not expect, Qt's reader reads (and
    // names the fault of a damaged part).
    const bool scanned = !bytes.contains("<!DOCTYPE") && !bytes.contains("<![CDATA[") && [&] {
        // A large sheet is cut at its rows' starts into a few runs, scanned on threads of their
        // own and put together in order; a sheet whose rows might not cut cleanly (comments, rows
        // without their numbers, a row in two runs) is scanned whole.
        const char *const begin = bytes.constData(), *const end = begin + bytes.size();
        const int runs = bytes.size() < (2 << 20) || bytes.contains("<!--") ? 1
                                                                             : int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
        QVector<const char *> cuts{begin};
        for (int r = 1; r < runs; ++r) {
            // Cuts are sought at even distances and moved on to the next row's start. With four
            // runs over 8 MB, the search begins at 2, 4 and 6 MB.
            const qsizetype at = bytes.indexOf("<row ", (bytes.size() / runs) * r);
            if (at < 0 || begin + at <= cuts.last())
                break;
            // A run that starts with a row without a number could not tell which row it is, as
            // that is counted from the row before. The sheet is then scanned in one piece.
            if (!QByteArrayView(begin + at, std::min<qsizetype>(200, end - begin - at)).contains(" r=\""))
                return scanSheet(begin, end, true, addCell, merges);
            cuts << begin + at;
        }
        if (cuts.size() == 1)
            return scanSheet(begin, end, true, addCell, merges);
        cuts << end;
        std::vector<Cells> parts(size_t(cuts.size() - 1));
        // char and not bool: a vector of bool packs several flags into one byte, and threads
        // setting neighbouring ones would disturb each other. Here each run writes to places of
        // its own, so no lock is needed.
        std::vector<char> ok(parts.size(), 0);
        std::vector<std::exception_ptr> failures(parts.size());
        const auto scan = [&](size_t i) {
            try {
                const bool last = i + 1 == parts.size();
                ok[i] = scanSheet(cuts.at(qsizetype(i)), cuts.at(qsizetype(i + 1)), last,
                                  [&](int rowNumber, int col, QStringView type, int style, const QString &value, const QString &inlineText,
                                      bool hasValue, bool hasFormula) {
                                      addCellTo(parts[i], rowNumber, col, type, style, value, inlineText, hasValue, hasFormula);
                                  },
                                  parts[i].merges);
            } catch (...) {
                // An exception that leaves a thread's function ends the program. It is kept and
                // thrown again on the calling thread after the others have been joined.
                failures[i] = std::current_exception();
            }
        };
        std::vector<std::thread> threads;
        for (size_t i = 1; i < parts.size(); ++i)
            threads.emplace_back(scan, i);
        // The calling thread scans the first run itself, so four runs need three more threads.
        // Results are looked at after the joins.
        scan(0);
        for (std::thread &t : threads)
            t.join();
        // Going through the runs in order reports the fault that comes first in the sheet,
        // whichever thread met it first.
        for (size_t i = 0; i < parts.size(); ++i) {
            if (failures[i])
                std::rethrow_exception(failures[i]);
            if (!ok[i])
                return false;
        }
        for (Cells &part : parts) {
            for (auto it = part.rows.cbegin(); it != part.rows.cend(); ++it)
                if (all.rows.contains(it.key()))
                    return false; // read again by Qt's reader, whole
            all.rows.insert(part.rows);
            all.notes += part.notes;
            all.merges += part.merges;
        }
        return true;
    }();
    if (!scanned) {
        // The scanner may have handed over cells before it gave up; they are dropped, or their
        // notes would appear twice. lastRow is reset because the row it pointed to is gone.
        grid.notes.clear();
        rows.clear();
        merges.clear();
        all.notes.clear();
        all.lastRow = nullptr;
        all.lastRowNumber = -1;
        QXmlStreamReader xml(bytes);
        int rowNumber = 0;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == QLatin1String("row")) {
                const int r = xml.attributes().value(QLatin1String("r")).toInt();
                rowNumber = r > 0 ? r : rowNumber + 1;
                continue;
            }
            if (xml.name() == QLatin1String("mergeCell")) {
                const QStringList range = xml.attributes().value(QLatin1String("ref")).toString().split(QLatin1Char(':'));
                if (range.size() == 2) {
                    SheetMerge m;
                    m.c1 = cellColumn(range.at(0), &m.r1);
                    m.c2 = cellColumn(range.at(1), &m.r2);
                    merges.append(m);
                }
                continue;
            }
            if (xml.name() != QLatin1String("c"))
                continue;
            const auto a = xml.attributes();
            const QString ref = a.value(QLatin1String("r")).toString();
            int col = 0;
            if (!ref.isEmpty()) {
                int r = 0;
                col = cellColumn(ref, &r);
                if (r > 0)
                    rowNumber = r;
            } else {
                // Without a reference the cell goes after those the row already holds, which
                // addCell has padded up to the last column.
                col = int(rows.value(rowNumber).size());
            }
            const QString type = a.value(QLatin1String("t")).toString();
            const int style = a.value(QLatin1String("s")).toInt();
            QString value, inlineText;
            bool hasValue = false, hasFormula = false;
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("v")) {
                    value = xml.readElementText();
                    hasValue = true;
                } else if (xml.name() == QLatin1String("f")) {
                    hasFormula = true;
                    xml.skipCurrentElement();
                } else if (xml.name() == QLatin1String("is")) {
                    while (xml.readNextStartElement()) {
                        if (xml.name() == QLatin1String("t"))
                            inlineText += xml.readElementText();
                        else if (xml.name() == QLatin1String("r")) {
                            while (xml.readNextStartElement()) {
                                if (xml.name() == QLatin1String("t"))
                                    inlineText += xml.readElementText();
                                else
                                    xml.skipCurrentElement();
                            }
                        } else
                            xml.skipCurrentElement();
                    }
                    hasValue = true;
                } else {
                    xml.skipCurrentElement();
                }
            }
            addCell(rowNumber, col, type, style, value, inlineText, hasValue, hasFormula);
        }
        if (xml.hasError())
            d->damaged(part, xml);
    }
    grid.notes = all.notes;
    // A merged range shows its first cell's value all over it: every row of it gets that value.
    for (const SheetMerge &m : merges) {
        // Done after all the cells are read, because a sheet lists its merged ranges behind its
        // rows. An empty first cell leaves the range as it is.
        const QString value = rows.value(m.r1).value(m.c1);
        if (value.isEmpty())
            continue;
        for (int r = m.r1; r <= m.r2; ++r) {
            // Creates the row if the sheet had none. With 一班 in A2 merged down to A4, rows 3 and 4
            // get 一班 in their first cell, so each of them can be imported by itself.
            QStringList &row = rows[r];
            for (int c = m.c1; c <= m.c2; ++c) {
                while (row.size() <= c)
                    row.append(QString());
                row[c] = value;
            }
        }
        grid.notes.append(QStringLiteral("%1:%2：合并的单元格，各格都取了“%3”")
                              .arg(cellName(m.c1, m.r1), cellName(m.c2, m.r2), value));
    }
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        QStringList row = it.value();
        // Empty cells at the end are cut, so rows may differ in length and a reader must not count
        // on a cell being there. Rows left with nothing are dropped, while lines keeps the sheet's
        // own numbers for the others.
        while (!row.isEmpty() && row.last().isEmpty())
            row.removeLast();
        if (row.isEmpty())
            continue;
        grid.rows.append(row);
        grid.lines.append(it.key());
    }
    return grid;
}

Grid readFile(const QString &path, int sheet, const CsvOptions &options)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("无法打开文件 %1：%2").arg(native(path), f.errorString()));
    const QByteArray head = f.read(8);
    f.close();
    Grid grid;
    // The content goes before the name: a workbook called .csv is still read as one. Old or
    // encrypted files, and an .xlsx without the zip signature, are sent to Workbook too, whose
    // constructor says what is wrong, where the CSV reader would split the bytes as text. sheet
    // has no effect on a CSV, nor options on a workbook.
    if (head.startsWith(QByteArray("PK\x03\x04", 4)) || head == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)
        || path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) {
        Workbook book(path);
        grid = book.read(sheet);
    } else {
        grid = readCsvFile(path, options);
    }
    grid.fileName = QFileInfo(path).fileName();
    // The hash is taken over the file's bytes as they lie on disk, in a second reading, so it does
    // not depend on the encoding, the delimiter or the sheet chosen.
    grid.sha256 = QString::fromLatin1(sha256Of(path).toHex());
    return grid;
}

QByteArray sha256Of(const QString &path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The file is hashed from the device instead of being loaded whole. A read that fails midway
    // throws as well, so no hash of half a file is returned.
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f))
        throw DbError(QStringLiteral("无法读取文件 %1：%2").arg(native(path), f.errorString()));
    return hash.result();
}

} // namespace importfile
