// libpq's functions that the data layer reaches PostgreSQL through beside Qt's driver (which has
// loaded the library; the program is not linked to it, nor to the score of libraries libpq pulls
// in, which every start would load whatever database it uses), and the wording of values for them.
// One loader for all: the connection's pipelines, the statements sent whole, the backup's COPY.
#pragma once
#include "data/sqlparams.h"
#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>
#include <libpq-fe.h>
#include <optional>

namespace libpq {

struct Calls {
    int (*enter)(PGconn *) = nullptr;
    int (*exit)(PGconn *) = nullptr;
    int (*sync)(PGconn *) = nullptr;
    int (*send)(PGconn *, const char *, int, const Oid *, const char *const *, const int *, const int *, int) = nullptr;
    int (*sendPrepare)(PGconn *, const char *, const char *, int, const Oid *) = nullptr;
    int (*sendPrepared)(PGconn *, const char *, int, const char *const *, const int *, const int *, int) = nullptr;
    PGresult *(*result)(PGconn *) = nullptr;
    ExecStatusType (*status)(const PGresult *) = nullptr;
    int (*rows)(const PGresult *) = nullptr;
    int (*fields)(const PGresult *) = nullptr;
    char *(*fieldName)(const PGresult *, int) = nullptr;
    Oid (*fieldType)(const PGresult *, int) = nullptr;
    char *(*value)(const PGresult *, int, int) = nullptr;
    int (*isNull)(const PGresult *, int, int) = nullptr;
    char *(*cmdTuples)(PGresult *) = nullptr;
    char *(*errorField)(const PGresult *, int) = nullptr;
    char *(*resultError)(const PGresult *) = nullptr;
    char *(*connectionError)(const PGconn *) = nullptr;
    unsigned char *(*unescapeBytea)(const unsigned char *, size_t *) = nullptr;
    void (*freemem)(void *) = nullptr;
    void (*clear)(PGresult *) = nullptr;
    PGresult *(*exec)(PGconn *, const char *) = nullptr;
    PGresult *(*execParams)(PGconn *, const char *, int, const Oid *, const char *const *, const int *, const int *,
                            int) = nullptr;
    int (*putCopyData)(PGconn *, const char *, int) = nullptr;
    int (*putCopyEnd)(PGconn *, const char *) = nullptr;
    int (*consumeInput)(PGconn *) = nullptr;
    ConnStatusType (*connectionStatus)(const PGconn *) = nullptr;
    PGTransactionStatusType (*transactionStatus)(const PGconn *) = nullptr;
    // What each use needs is there (a libpq before pipelines has the rest).
    bool complete() const; // pipelines, and reading their results
    bool runsWhole() const; // statements sent whole, and a session's state
    bool copies() const;   // COPY ... FROM STDIN
};
const Calls &calls();
// The libpq connection under a database of Qt's PostgreSQL driver; null for any other.
PGconn *handleOf(const QSqlDatabase &db);
// Leaves pipeline mode once every result sent for is taken (what is left is dropped); false when
// the connection will not leave it (a broken connection).
bool leavePipeline(PGconn *pg);

// The statement with its ":name" placeholders as $1, $2, ... (each place a number of its own),
// outside quoted texts and identifiers and never a "::" cast; `values` gets each number's value
// (NULL for a placeholder given none).
QByteArray numbered(const QString &sql, const SqlParams &params, QVector<QVariant> &values);
// A value as the text the server reads it from; a null (other than a text's: an empty text is an
// empty text, as Connection::run writes it) is NULL.
std::optional<QByteArray> textOf(const QVariant &v);

// The values of one statement, as libpq takes them.
struct Values {
    std::vector<QByteArray> texts;
    std::vector<const char *> pointers;
    explicit Values(const QVector<QVariant> &values);
    Values(const Values &) = delete;
    int count() const { return int(pointers.size()); }
    const char *const *data() const { return pointers.data(); }
};

} // namespace libpq
