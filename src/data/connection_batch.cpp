// Statements sent together: on PostgreSQL through Qt's driver one round trip for all of them, each
// with its values bound in the extended protocol (libpq's pipeline), elsewhere one after another.
#include "data/connection.h"
#include "data/dberror.h"
#include "data/dialect.h"
#include <QDateTime>
#include <memory>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include "data/libpqcalls.h"

namespace {

using libpq::calls;
using libpq::numbered;
using libpq::textOf;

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
    PGconn *pg = postgresConnection();
    if (!pg)
        return false;
    sendPendingBegin();
    const libpq::Calls &pq = calls();

    // Everything is converted before anything is sent: a value missing fails here, having sent nothing.
    std::vector<QByteArray> texts;
    std::vector<std::unique_ptr<libpq::Values>> values;
    for (const SqlStatement &s : statements) {
        for (const auto &p : s.params)
            if (p.second.typeId() == QMetaType::QString && p.second.toString().contains(QChar()))
                throw DbError(QStringLiteral("文本中含有空字符 U+0000，数据库无法原样接收，请删去后再试"));
        QVector<QVariant> bound;
        texts.push_back(numbered(s.sql, s.params, bound));
        values.push_back(std::make_unique<libpq::Values>(bound));
    }
    if (!enterPipeline(pg))
        return false; // sent one after the other instead
    startClock();
    statements_ += quint64(statements.size());
    ++roundTrips_;
    bool sentAll = true;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (pq.send(pg, texts[i].constData(), values[i]->count(), nullptr, values[i]->data(), nullptr, nullptr, 0) != 1) {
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
            if (status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE) {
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
    libpq::leavePipeline(pg);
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
