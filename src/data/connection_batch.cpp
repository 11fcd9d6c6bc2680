// Statements sent together: on PostgreSQL through Qt's driver one round trip for all of them, each
// with its values bound in the extended protocol (libpq's pipeline), elsewhere one after another.
#include "data/connection.h"
#include "data/dberror.h"
#include "data/dialect.h"
#include <QDateTime>
#include <QLibrary>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <libpq-fe.h>
#include <optional>

namespace {

// libpq's functions a pipeline needs, from the library Qt's driver has loaded (the program is not
// linked to it).
struct PipelineCalls {
    int (*enter)(PGconn *) = nullptr;
    int (*exit)(PGconn *) = nullptr;
    int (*sync)(PGconn *) = nullptr;
    int (*send)(PGconn *, const char *, int, const Oid *, const char *const *, const int *, const int *, int) = nullptr;
    PGresult *(*result)(PGconn *) = nullptr;
    ExecStatusType (*status)(const PGresult *) = nullptr;
    int (*rows)(const PGresult *) = nullptr;
    int (*fields)(const PGresult *) = nullptr;
    char *(*value)(const PGresult *, int, int) = nullptr;
    int (*isNull)(const PGresult *, int, int) = nullptr;
    char *(*errorField)(const PGresult *, int) = nullptr;
    char *(*resultError)(const PGresult *) = nullptr;
    char *(*connectionError)(const PGconn *) = nullptr;
    void (*clear)(PGresult *) = nullptr;
    bool complete() const
    {
        return enter && exit && sync && send && result && status && rows && fields && value && isNull && errorField
               && resultError && connectionError && clear;
    }
};

const PipelineCalls &calls()
{
    static const PipelineCalls pq = [] {
        PipelineCalls f;
        QLibrary lib(QStringLiteral("pq"), 5);
        if (!lib.load())
            return f;
        const auto get = [&lib](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib.resolve(name));
        };
        get(f.enter, "PQenterPipelineMode");
        get(f.exit, "PQexitPipelineMode");
        get(f.sync, "PQpipelineSync");
        get(f.send, "PQsendQueryParams");
        get(f.result, "PQgetResult");
        get(f.status, "PQresultStatus");
        get(f.rows, "PQntuples");
        get(f.fields, "PQnfields");
        get(f.value, "PQgetvalue");
        get(f.isNull, "PQgetisnull");
        get(f.errorField, "PQresultErrorField");
        get(f.resultError, "PQresultErrorMessage");
        get(f.connectionError, "PQerrorMessage");
        get(f.clear, "PQclear");
        return f;
    }();
    return pq;
}

// A statement's ":name" placeholders as $1, $2, ... (a name used twice takes one number), outside
// quoted texts and identifiers and never a "::" cast; `values` gets each number's value.
QByteArray numbered(const QString &sql, const SqlParams &params, QVector<QVariant> &values)
{
    QString out;
    QStringList names;
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar ch = sql.at(i);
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
            qsizetype at = -1;
            for (qsizetype k = 0; k < names.size() && at < 0; ++k)
                if (names.at(k).compare(name, Qt::CaseInsensitive) == 0)
                    at = k;
            if (at < 0) {
                at = names.size();
                names << name;
                QVariant value;
                bool found = false;
                for (const auto &p : params) {
                    if (p.first.compare(name, Qt::CaseInsensitive) == 0) {
                        value = p.second;
                        found = true;
                        break;
                    }
                }
                if (!found)
                    throw DbError(QStringLiteral("参数 %1 没有值").arg(name));
                values << value;
            }
            out += QLatin1Char('$') + QString::number(at + 1);
            i = j - 1;
            continue;
        }
        out += ch;
    }
    return out.toUtf8();
}

// A value as the text the server reads it from; a null (other than a text's: an empty text is an
// empty text, as run() writes it) is NULL.
std::optional<QByteArray> textOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString)
        return v.toString().toUtf8();
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return QByteArray(v.toBool() ? "true" : "false");
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate).toUtf8();
    case QMetaType::QDateTime:
        return v.toDateTime().toString(Qt::ISODateWithMs).toUtf8();
    case QMetaType::QByteArray:
        return "\\x" + v.toByteArray().toHex();
    default:
        return v.toString().toUtf8();
    }
}

bool isStatement(const SqlStatement &s, const QString &word)
{
    return s.params.isEmpty() && s.sql.trimmed().compare(word, Qt::CaseInsensitive) == 0;
}

} // namespace

QVector<Connection::TextRows> Connection::runBatch(const QVector<SqlStatement> &statements)
{
    runPendingCheck();
    if (!isOpen())
        open();
    QVector<TextRows> results;
    if (pipelined(statements, results))
        return results;
    // One after the other, the transaction's begin and end as the driver words them.
    for (const SqlStatement &s : statements) {
        TextRows rows;
        if (isStatement(s, kBegin)) {
            beginTransaction();
        } else if (isStatement(s, kCommit)) {
            commit();
        } else {
            execute(s.sql, s.params, [&](QSqlQuery &q) {
                const int n = q.record().count();
                while (q.next()) {
                    QStringList row;
                    for (int i = 0; i < n; ++i)
                        row << (q.isNull(i) ? QString() : q.value(i).toString());
                    rows << row;
                }
            });
        }
        results << rows;
    }
    return results;
}

bool Connection::pipelined(const QVector<SqlStatement> &statements, QVector<TextRows> &results)
{
    if (settings_.backend != Backend::PostgreSQL || !calls().complete())
        return false;
    const QSqlDatabase db = QSqlDatabase::database(name_, false);
    const QVariant handle = db.isValid() && db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return false;
    PGconn *pg = *static_cast<PGconn *const *>(handle.constData());
    const PipelineCalls &pq = calls();

    // Everything is converted before anything is sent: a value missing fails here, having sent nothing.
    struct Prepared {
        QByteArray sql;
        std::vector<QByteArray> texts;
        std::vector<const char *> values;
    };
    std::vector<Prepared> sent(size_t(statements.size()));
    for (qsizetype i = 0; i < statements.size(); ++i) {
        const SqlStatement &s = statements.at(i);
        for (const auto &p : s.params)
            if (p.second.typeId() == QMetaType::QString && p.second.toString().contains(QChar()))
                throw DbError(QStringLiteral("文本中含有空字符 U+0000，数据库无法原样接收，请删去后再试"));
        QVector<QVariant> values;
        Prepared &p = sent[size_t(i)];
        p.sql = numbered(s.sql, s.params, values);
        std::vector<bool> null;
        for (const QVariant &v : values) {
            const std::optional<QByteArray> text = textOf(v);
            p.texts.push_back(text.value_or(QByteArray()));
            null.push_back(!text);
        }
        for (size_t k = 0; k < p.texts.size(); ++k) // the texts stay where they are from here on
            p.values.push_back(null[k] ? nullptr : p.texts[k].constData());
    }
    if (pq.enter(pg) != 1) {
        // Qt's driver may leave the end of the last result unread (every row of it read): taken
        // now, which the driver would take before its next statement anyway.
        while (PGresult *r = pq.result(pg))
            pq.clear(r);
        if (pq.enter(pg) != 1)
            return false; // sent one after the other instead
    } // a result is pending on the connection: sent one after the other instead
    startClock();
    statements_ += quint64(statements.size());
    ++roundTrips_;
    bool sentAll = true;
    for (const Prepared &p : sent) {
        if (pq.send(pg, p.sql.constData(), int(p.values.size()), nullptr, p.values.data(), nullptr, nullptr, 0) != 1) {
            sentAll = false;
            break;
        }
    }
    QString failure, code;
    if (!sentAll || pq.sync(pg) != 1)
        failure = QString::fromUtf8(pq.connectionError(pg));
    // Each statement's results up to its end (a null), then the sync's.
    bool began = inTransaction_;
    for (qsizetype i = 0; sentAll && i < statements.size(); ++i) {
        TextRows rows;
        while (PGresult *r = pq.result(pg)) {
            const ExecStatusType status = pq.status(r);
            if (status == PGRES_TUPLES_OK) {
                const int n = pq.fields(r);
                for (int row = 0; row < pq.rows(r); ++row) {
                    QStringList texts;
                    for (int f = 0; f < n; ++f)
                        texts << (pq.isNull(r, row, f) ? QString() : QString::fromUtf8(pq.value(r, row, f)));
                    rows << texts;
                }
            } else if (status == PGRES_FATAL_ERROR && failure.isEmpty()) {
                failure = QString::fromUtf8(pq.resultError(r)).trimmed();
                code = QString::fromLatin1(pq.errorField(r, PG_DIAG_SQLSTATE));
            } else if (status == PGRES_COMMAND_OK && failure.isEmpty()) {
                if (isStatement(statements.at(i), kBegin))
                    began = true;
                else if (isStatement(statements.at(i), kCommit))
                    began = false;
            }
            pq.clear(r);
        }
        results << rows;
    }
    if (sentAll) {
        if (PGresult *r = pq.result(pg)) // the sync
            pq.clear(r);
    }
    pq.exit(pg);
    inTransaction_ = began;
    if (failure.isEmpty())
        return true;
    if (inTransaction_) {
        // The failed statement aborted the transaction: it is rolled back, and the session probed.
        recover();
    } else if (!sentAll) {
        recover();
    }
    throwFailure(failure.isEmpty() ? QStringLiteral("无法连接数据库") : failure, code);
}
