// libpq beyond Qt's driver: statements with values sent whole (PQexecParams), for a session behind a
// pooler in transaction mode, and whether an idle session is still there.
#include "data/pgdirect.h"
#include "data/libpqcalls.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QLibrary>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlField>
#include <QStringList>
#include <cmath>
#include <libpq-fe.h>
#include <limits>
#include <memory>
#include <type_traits>

namespace pgdirect {

namespace {

// The types of the server's built-in types, as Qt's driver gives them (pg_type's oids).
QMetaType::Type typeOf(Oid oid)
{
    // Oids not listed fall to the default and are handled as text. The result's record and valueOf
    // both go by this mapping, so a new case needs a matching conversion there.
    switch (oid) {
    case 16:
        return QMetaType::Bool;
    case 20:
        return QMetaType::LongLong;
    case 21: case 23: case 26: case 24: case 28: case 29:
        return QMetaType::Int;
    case 1700: case 700: case 701:
        return QMetaType::Double;
    case 1082:
        return QMetaType::QDate;
    case 1083: case 1266:
        return QMetaType::QTime;
    case 1114: case 1184:
        return QMetaType::QDateTime;
    case 17:
        return QMetaType::QByteArray;
    default:
        return QMetaType::QString;
    }
}

// One value from its text form, as Qt's driver reads it with high precision (numeric as text).
QVariant valueOf(const libpq::Calls &pq, const char *text, Oid oid)
{
    const QString s = QString::fromUtf8(text);
    switch (typeOf(oid)) {
    case QMetaType::Bool:
        return QVariant(text[0] == 't');
    case QMetaType::LongLong:
        return QVariant(s.toLongLong());
    case QMetaType::Int:
        return QVariant(s.toInt());
    case QMetaType::Double: {
        // A numeric stays text, so digits a double cannot hold are kept, though typeOf gives its
        // column as Double.
        if (oid == 1700)
            return QVariant(s);
        bool ok = false;
        double d = s.toDouble(&ok);
        if (!ok) {
            if (s.compare(QLatin1String("NaN"), Qt::CaseInsensitive) == 0)
                d = std::numeric_limits<double>::quiet_NaN();
            else if (s == QLatin1String("Infinity"))
                d = std::numeric_limits<double>::infinity();
            else if (s == QLatin1String("-Infinity"))
                d = -std::numeric_limits<double>::infinity();
        }
        return QVariant(d);
    }
    case QMetaType::QDate:
        return QVariant(QDate::fromString(s, Qt::ISODate));
    case QMetaType::QTime:
        // Twelve characters hold HH:mm:ss.zzz, so microseconds are cut to milliseconds:
        // 08:30:15.123456 is read as 08:30:15.123.
        return QVariant(QTime::fromString(s.left(12), Qt::ISODateWithMs));
    case QMetaType::QDateTime: {
        QString t = s;
        // Too short for a date, such as "infinity" (8 characters); this also keeps the index taken
        // from the end below in range.
        if (t.size() < 10)
            return QVariant(QDateTime());
        // The server writes a whole-hour offset as two digits, so "2024-05-01 10:00:00+08" has its
        // sign third from the end and gets ":00" added. With "+05:30" or no offset at all, a colon
        // stands there and the text is left as it is.
        const QChar sign = t.at(t.size() - 3);
        if (sign == u'-' || sign == u'+')
            t += QStringLiteral(":00");
        return QVariant(QDateTime::fromString(t, Qt::ISODateWithMs));
    }
    case QMetaType::QByteArray: {
        size_t n = 0;
        unsigned char *bytes = pq.unescapeBytea(reinterpret_cast<const unsigned char *>(text), &n);
        if (!bytes)
            return QVariant(QByteArray());
        // The buffer belongs to libpq: its bytes are copied here before libpq's own function frees
        // it.
        const QByteArray out(reinterpret_cast<const char *>(bytes), qsizetype(n));
        pq.freemem(bytes);
        return QVariant(out);
    }
    default:
        return QVariant(s);
    }
}

// A value's text form for the server, or none for NULL. Texts go as texts, an empty one as an
// empty text (never NULL), as the connection's prepared statements bind them.
bool textOf(const QVariant &v, QByteArray *out)
{
    // This test comes before isNull so that a null text, too, is sent as an empty text; a null of
    // another type is sent as NULL.
    if (v.typeId() == QMetaType::QString) {
        *out = v.toString().toUtf8();
        return true;
    }
    if (v.isNull())
        return false;
    switch (v.typeId()) {
    case QMetaType::Bool:
        *out = v.toBool() ? "true" : "false";
        break;
    case QMetaType::QDate:
        *out = v.toDate().toString(Qt::ISODate).toLatin1();
        break;
    case QMetaType::QTime:
        *out = v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
        break;
    case QMetaType::QDateTime:
        *out = v.toDateTime().toString(Qt::ISODateWithMs).toLatin1();
        break;
    case QMetaType::QByteArray:
        *out = "\\x" + v.toByteArray().toHex();
        break;
    // Seventeen significant digits are enough for a double to be read back as exactly the same
    // value.
    case QMetaType::Double: case QMetaType::Float:
        *out = QByteArray::number(v.toDouble(), 'g', 17);
        break;
    default:
        *out = v.toString().toUtf8();
    }
    return true;
}

bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

} // namespace

// Copies the statement in one pass, replacing placeholders as it meets them: "a = :x or b = :y or
// c = :x" becomes "a = $1 or b = $2 or c = $1", with x, y in `order`. Names are matched with case,
// so :Id and :id get two numbers.
QString positional(const QString &sql, QStringList *order)
{
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        if (c == u'\'' || c == u'"') {
            // A quoted text or name runs to its closing quote (a doubled quote stays inside).
            qsizetype j = i + 1;
            // In 'it''s' the scan stops at the second quote, and the third opens a new quoted run,
            // so the whole text is still copied unchanged. Without a closing quote, the rest of
            // the statement is copied.
            while (j < n && sql.at(j) != c)
                ++j;
            out += sql.mid(i, j - i + 1);
            i = j;
            continue;
        }
        // A line comment is copied whole, so a colon or an apostrophe in it starts nothing. The
        // line break is left for the next round.
        if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            const qsizetype end = sql.indexOf(u'\n', i);
            const qsizetype stop = end < 0 ? n : end;
            out += sql.mid(i, stop - i);
            i = stop - 1;
            continue;
        }
        // In "x::text" the first colon is followed by no name character and the second is preceded
        // by a colon, so both are copied as they are.
        if (c == u':' && i + 1 < n && isNameChar(sql.at(i + 1)) && (i == 0 || sql.at(i - 1) != u':')) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql.at(j)))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            qsizetype k = order->indexOf(name);
            if (k < 0) {
                order->append(name);
                k = order->size() - 1;
            }
            out += u'$' + QString::number(k + 1);
            // The loop's own increment then lands on the first character after the name.
            i = j - 1;
            continue;
        }
        out += c;
    }
    return out;
}

bool available() { return libpq::calls().runsWhole(); }

bool sessionGone(const QSqlDatabase &db)
{
    const libpq::Calls &pq = libpq::calls();
    PGconn *conn = libpq::handleOf(db);
    if (!pq.runsWhole() || !conn)
        return false;
    // Only an idle session: one busy with a result is the driver's to read. A read that finds the
    // server's last words stops there; the closed connection behind them is found by the next read.
    for (int i = 0; i < 3 && pq.connectionStatus(conn) == CONNECTION_OK && pq.transactionStatus(conn) == PQTRANS_IDLE; ++i)
        if (!pq.consumeInput(conn))
            break;
    return pq.connectionStatus(conn) == CONNECTION_BAD;
}

Outcome run(const QSqlDatabase &db, const QString &sql, const SqlParams &params)
{
    Outcome o;
    const libpq::Calls &pq = libpq::calls();
    PGconn *conn = libpq::handleOf(db);
    if (!pq.runsWhole() || !conn) {
        o.errorText = QStringLiteral("PostgreSQL 的客户端库（libpq）不可用，无法不经预备语句执行");
        return o;
    }
    QStringList order;
    const QByteArray text = positional(sql, &order).toUtf8();
    // `pointers` refers to the bytes held in `values`, which must therefore outlive the execParams
    // call.
    QByteArrayList values;
    QVector<const char *> pointers;
    values.reserve(order.size());
    for (const QString &name : std::as_const(order)) {
        QVariant v; // a placeholder given no value is NULL
        // The search does not stop at a match, so of two values with the same name the last one
        // counts. Names must match in case.
        for (const auto &p : params)
            if (p.first == name)
                v = p.second;
        QByteArray bytes;
        const bool given = textOf(v, &bytes);
        values << bytes;
        // An empty text still has a non-null pointer, which is how libpq tells it from NULL.
        pointers << (given ? values.last().constData() : nullptr);
    }
    // With no parameter types given, the server infers them from the statement. The final 0 asks
    // for results as text, the form valueOf reads.
    PGresult *res = pq.execParams(conn, text.constData(), int(pointers.size()), nullptr, pointers.constData(),
                                  nullptr, nullptr, 0);
    // Frees the result on every return path below; the cells hold their own copies of the values.
    const std::unique_ptr<PGresult, void (*)(PGresult *)> hold(res, pq.clear);
    // libpq gives no result at all when, for instance, it could not send the statement; the
    // message is then the connection's.
    const ExecStatusType status = res ? pq.status(res) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        o.errorText = QString::fromUtf8(res ? pq.resultError(res) : pq.connectionError(conn)).trimmed();
        if (o.errorText.isEmpty())
            o.errorText = QString::fromUtf8(pq.connectionError(conn)).trimmed();
        if (res) {
            if (const char *code = pq.errorField(res, PG_DIAG_SQLSTATE))
                o.errorCode = QString::fromLatin1(code);
        }
        return o;
    }
    o.ok = true;
    o.select = status == PGRES_TUPLES_OK;
    bool ok = false;
    // The count arrives as text and is empty for commands that count no rows, such as CREATE
    // TABLE; `affected` is then -1.
    const int affected = QByteArray(pq.cmdTuples(res)).toInt(&ok);
    o.affected = ok ? affected : -1;
    const int columns = pq.fields(res);
    QVector<Oid> types;
    for (int c = 0; c < columns; ++c) {
        types << pq.fieldType(res, c);
        o.record.append(QSqlField(QString::fromUtf8(pq.fieldName(res, c)), QMetaType(typeOf(types.last()))));
    }
    const int rows = pq.rows(res);
    // The cast comes before the multiplication, so a large result does not overflow int.
    o.cells.reserve(qsizetype(rows) * columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            o.cells << (pq.isNull(res, r, c) ? QVariant(QMetaType(typeOf(types.at(c))))
                                                : valueOf(pq, pq.value(res, r, c), types.at(c)));
    return o;
}

} // namespace pgdirect
