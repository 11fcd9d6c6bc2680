// Reading the declared widths of the text columns from the schema scripts the programs carry.
#include "data/columnwidths.h"
#include "data/schema.h"
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <map>

namespace schema {

namespace {

// A quoted ("name", [name]) or bare name at the start of `text`; `rest` gets what follows it.
QString leadingName(const QString &text, QString &rest)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    const QChar open = t.front();
    // A null `close` means a bare name, which ends at white space or an opening parenthesis
    // instead of at a quote.
    const QChar close = open == QLatin1Char('"') ? QLatin1Char('"') : open == QLatin1Char('[') ? QLatin1Char(']') : QChar();
    if (!close.isNull()) {
        const qsizetype end = t.indexOf(close, 1);
        // A quote that is never closed gives an empty name and leaves `rest` untouched;
        // parseColumnWidths skips such an entry.
        if (end < 0)
            return {};
        rest = t.mid(end + 1);
        return t.mid(1, end - 1);
    }
    qsizetype end = 0;
    // Stopping at the parenthesis as well lets `t(id int)` give the name `t` and leave `(id int)`
    // in `rest`.
    while (end < t.size() && !t[end].isSpace() && t[end] != QLatin1Char('('))
        ++end;
    rest = t.mid(end);
    return t.left(end);
}

// The parts of a column list, split at the commas outside parentheses.
QStringList splitTopLevel(const QString &body)
{
    // The depth count keeps a type's own comma inside its part: `a numeric(10,2), b int` gives two
    // parts, not three.
    QStringList parts;
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body[i];
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        else if (c == QLatin1Char(',') && depth == 0) {
            parts << body.mid(start, i - start);
            start = i + 1;
        }
    }
    // The last part has no comma after it. An empty body gives one empty part, which the caller
    // passes over because it has no name.
    parts << body.mid(start);
    return parts;
}

bool isConstraint(const QString &word)
{
    static const QStringList words{QStringLiteral("CONSTRAINT"), QStringLiteral("PRIMARY"),
                                   QStringLiteral("UNIQUE"),     QStringLiteral("FOREIGN"),
                                   QStringLiteral("CHECK"),      QStringLiteral("INDEX"),
                                   QStringLiteral("KEY"),        QStringLiteral("EXCLUDE")};
    return words.contains(word, Qt::CaseInsensitive);
}

} // namespace

ColumnWidths parseColumnWidths(const QString &scriptText)
{
    static const QRegularExpression createTable(QStringLiteral("^\\s*CREATE\\s+TABLE\\s+(.*)$"),
                                                QRegularExpression::CaseInsensitiveOption |
                                                    QRegularExpression::DotMatchesEverythingOption);
    // Matched against what follows the column's name: ` nvarchar(50) NOT NULL` gives 50, while
    // `numeric(10,2)` or a type without a number in parentheses does not match and is recorded as
    // 0.
    static const QRegularExpression sized(
        QStringLiteral("^\\s*(?:n?varchar|n?char|character\\s+varying|character)\\s*\\(\\s*(\\d+)\\s*\\)"),
        QRegularExpression::CaseInsensitiveOption);
    ColumnWidths widths;
    for (const QString &statement : splitScript(scriptText)) {
        const QRegularExpressionMatch m = createTable.match(statement);
        if (!m.hasMatch())
            continue;
        QString rest;
        const QString table = leadingName(m.captured(1), rest);
        // The first opening and the last closing parenthesis enclose the whole column list,
        // including the parentheses of types and constraints within it.
        const qsizetype open = rest.indexOf(QLatin1Char('('));
        const qsizetype close = rest.lastIndexOf(QLatin1Char(')'));
        if (table.isEmpty() || open < 0 || close < open)
            continue;
        QHash<QString, int> &columns = widths[table];
        for (const QString &part : splitTopLevel(rest.mid(open + 1, close - open - 1))) {
            QString type;
            const QString column = leadingName(part, type);
            // leadingName drops the quotes, so the part itself is asked: a quoted column named
            // "Key" is kept, while a bare KEY begins a constraint.
            const bool quoted = part.trimmed().startsWith(QLatin1Char('"')) || part.trimmed().startsWith(QLatin1Char('['));
            if (column.isEmpty() || (!quoted && isConstraint(column)))
                continue;
            const QRegularExpressionMatch size = sized.match(type);
            columns.insert(column, size.hasMatch() ? size.captured(1).toInt() : 0);
        }
    }
    return widths;
}

const ColumnWidths &columnWidths(Dialect dialect)
{
    // Entries of a std::map stay in place when others are added, so references returned earlier
    // remain valid.
    static std::map<Dialect, ColumnWidths> read;
    auto it = read.find(dialect);
    if (it == read.end()) {
        QFile file(scriptPath(dialect));
        ColumnWidths widths;
        // A script that cannot be opened leaves an empty result, which is kept too: columnWidth
        // then answers -1 for that dialect until the program ends.
        if (file.open(QIODevice::ReadOnly))
            widths = parseColumnWidths(QString::fromUtf8(file.readAll()));
        it = read.emplace(dialect, std::move(widths)).first;
    }
    return it->second;
}

int columnWidth(Dialect dialect, const QString &table, const QString &column)
{
    const ColumnWidths &widths = columnWidths(dialect);
    // Names are compared with their case, unlike the constraint words.
    const auto t = widths.constFind(table);
    if (t == widths.constEnd())
        return -1;
    return t->value(column, -1);
}

} // namespace schema
