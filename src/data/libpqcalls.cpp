// libpq's functions, taken from the library Qt's PostgreSQL driver has loaded, and the wording of
// statements and values for them.
#include "data/libpqcalls.h"
#include "data/dberror.h"
#include <QDate>
#include <QDateTime>
#include <QLibrary>
#include <QSqlDriver>
#include <QStringList>

namespace libpq {

// Finds libpq's functions at run time and prepares statements and values in the form they take.
// calls() fills one shared table; a function the library lacks stays null there, so a caller asks
// complete, runsWhole or copies before using the group it needs. handleOf supplies the connection
// those functions work on. A statement goes through numbered, which collects its values in order,
// and then Values, which words each with textOf and lays out the pointer array libpq expects.
bool Calls::complete() const
{
    return enter && exit && sync && send && sendPrepare && sendPrepared && result && status && rows && fields
           && fieldName && fieldType && value && isNull && cmdTuples && errorField && resultError && connectionError
           && unescapeBytea && freemem && clear;
}

bool Calls::runsWhole() const
{
    return execParams && status && resultError && errorField && connectionError && rows && fields && fieldName
           && fieldType && value && isNull && cmdTuples && unescapeBytea && freemem && clear && consumeInput
           && connectionStatus && transactionStatus;
}

// PQgetResult is needed here too: it gives the outcome of a COPY after PQputCopyEnd.
bool Calls::copies() const
{
    return exec && status && resultError && clear && putCopyData && putCopyEnd && result && connectionError;
}

PGconn *handleOf(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // Qt's driver names the type by libpq's own struct, pg_conn (PGconn is its typedef).
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    // The variant holds the pointer itself, so its data is a pointer to that pointer. The
    // connection still belongs to Qt's driver and must not be closed through it.
    return *static_cast<PGconn *const *>(handle.constData());
}

// The table is filled once, on the first call, and a failed load is kept as a table of nulls, not
// tried again. QLibrary's destructor does not unload the library, so the pointers outlive lib.
const Calls &calls()
{
    static const Calls pq = [] {
        Calls f;
        QLibrary lib(QStringLiteral("pq"), 5);
        if (!lib.load())
            return f;
        // The cast takes its type from the member passed in, so a wrong signature in Calls would
        // go unnoticed by the compiler.
        const auto get = [&lib](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib.resolve(name));
        };
        get(f.enter, "PQenterPipelineMode");
        get(f.exit, "PQexitPipelineMode");
        get(f.sync, "PQpipelineSync");
        get(f.send, "PQsendQueryParams");
        get(f.sendPrepare, "PQsendPrepare");
        get(f.sendPrepared, "PQsendQueryPrepared");
        get(f.result, "PQgetResult");
        get(f.status, "PQresultStatus");
        get(f.rows, "PQntuples");
        get(f.fields, "PQnfields");
        get(f.fieldName, "PQfname");
        get(f.fieldType, "PQftype");
        get(f.value, "PQgetvalue");
        get(f.isNull, "PQgetisnull");
        get(f.cmdTuples, "PQcmdTuples");
        get(f.errorField, "PQresultErrorField");
        get(f.resultError, "PQresultErrorMessage");
        get(f.connectionError, "PQerrorMessage");
        get(f.unescapeBytea, "PQunescapeBytea");
        get(f.freemem, "PQfreemem");
        get(f.clear, "PQclear");
        get(f.exec, "PQexec");
        get(f.execParams, "PQexecParams");
        get(f.putCopyData, "PQputCopyData");
        get(f.putCopyEnd, "PQputCopyEnd");
        get(f.consumeInput, "PQconsumeInput");
        get(f.connectionStatus, "PQstatus");
        get(f.transactionStatus, "PQtransactionStatus");
        return f;
    }();
    return pq;
}

// PQexitPipelineMode refuses while results are pending, so each refusal drops results up to the
// next null, at most 16, and asks again. With two statements and a sync pending, three rounds
// drain them and the fourth leaves. The bounds keep a connection that never drains from looping
// forever.
bool leavePipeline(PGconn *pg)
{
    const Calls &pq = calls();
    for (int tries = 0; tries < 64; ++tries) {
        if (pq.exit(pg) == 1)
            return true;
        // A result not taken yet (the end of a statement's, the sync's): taken and dropped.
        for (int n = 0; n < 16; ++n) {
            PGresult *r = pq.result(pg);
            if (!r)
                break;
            pq.clear(r);
        }
    }
    return false;
}

// "select :a::text where n = :a and m = ':b'" becomes "select $1::text where n = $2 and m = ':b'",
// with a's value appended twice. Numbering continues from what values already holds, so it must
// come in empty for $1 to be first.
QByteArray numbered(const QString &sql, const SqlParams &params, QVector<QVariant> &values)
{
    QString out;
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar ch = sql.at(i);
        // A doubled quote closes the text and reopens it at once, so 'it''s :x' stays quoted
        // throughout.
        if (!quote.isNull()) {
            if (ch == quote)
                quote = QChar();
            out += ch;
            continue;
        }
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            quote = ch;
            out += ch;
            continue;
        }
        // Both colons are taken together; otherwise the second would make a placeholder of the
        // type's name.
        if (ch == QLatin1Char(':') && i + 1 < sql.size() && sql.at(i + 1) == QLatin1Char(':')) {
            out += QLatin1String("::");
            ++i;
            continue;
        }
        if (ch == QLatin1Char(':') && i + 1 < sql.size() && (sql.at(i + 1).isLetter() || sql.at(i + 1) == QLatin1Char('_'))) {
            qsizetype j = i + 1;
            while (j < sql.size() && (sql.at(j).isLetterOrNumber() || sql.at(j) == QLatin1Char('_')))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            // Each place takes a number of its own, as Qt's driver numbers them: a name used twice
            // may stand for values of two types (a text selected, a column compared).
            const qsizetype at = values.size();
            const std::pair<QString, QVariant> *found = nullptr;
            for (const auto &p : params)
                if (!found && p.first.compare(name, Qt::CaseInsensitive) == 0)
                    found = &p;
            values << (found ? found->second : QVariant()); // a placeholder given no value is NULL
            out += QLatin1Char('$') + QString::number(at + 1);
            // The loop's own ++i then lands on the first character after the name.
            i = j - 1;
            continue;
        }
        out += ch;
    }
    return out.toUtf8();
}

std::optional<QByteArray> textOf(const QVariant &v)
{
    // This comes before the null test, so that a null QString is sent as empty text and not as
    // NULL.
    if (v.typeId() == QMetaType::QString)
        return v.toString().toUtf8();
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return QByteArray(v.toBool() ? "true" : "false");
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate).toUtf8();
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // A local time's ISO text carries no offset, and the server would read it in the session's
        // time zone; fixing the offset writes it out, as in 2024-03-05T08:00:00.000+08:00.
        return dt.toOffsetFromUtc(dt.offsetFromUtc()).toString(Qt::ISODateWithMs).toUtf8();
    }
    case QMetaType::QByteArray:
        return "\\x" + v.toByteArray().toHex();
    default:
        return v.toString().toUtf8();
    }
}

Values::Values(const QVector<QVariant> &values)
{
    // NULL and empty text both leave an empty entry in texts, so this remembers which was which.
    // Pointers are taken only once texts has stopped growing, and hold only while this object
    // lives.
    std::vector<bool> null;
    texts.reserve(size_t(values.size()));
    for (const QVariant &v : values) {
        const std::optional<QByteArray> text = textOf(v);
        texts.push_back(text.value_or(QByteArray()));
        null.push_back(!text);
    }
    for (size_t k = 0; k < texts.size(); ++k) // the texts stay where they are from here on
        pointers.push_back(null[k] ? nullptr : texts[k].constData());
}

} // namespace libpq
