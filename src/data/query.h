// Query objects: a statement with named parameters, opened (select) or executed (anything else);
// given an update table, a query also edits, appends and deletes single rows of its result.
#pragma once
#include "data/connection.h"
#include "data/dataset.h"

class Query : public DataSet {
    Q_OBJECT
public:
    enum class State { Browse, Insert, Edit };

    explicit Query(Connection *connection = nullptr, QObject *parent = nullptr);

    void clearSql();                       // empties the statement and its parameters
    void setSql(const QString &statement); // replaces the statement; parameters are kept
    void addSql(const QString &line);      // appends a line to the statement
    QString sql() const { return sql_; }

    // Sets a named parameter (":name" in the statement). Values are normally texts; the database
    // converts them to the column's type.
    void setParam(const QString &name, const QVariant &value);

    // Runs the statement and reads its whole result (no partly read results stay on the connection).
    void open() override;
    void close() override; // a pending row is dropped
    // Runs a statement that returns no rows; returns the number of rows it affected.
    int execSql();

    // What every borrower of a query does: close it, clear its statement, set the new statement
    // and its parameters, then open it (reopen) or execute it (rerun, which returns the rows affected).
    void reopen(const QString &statement, const SqlParams &params = {});
    int rerun(const QString &statement, const SqlParams &params = {});

    // The table that the rows of the result are written back to. Its columns are the result's
    // columns of the same names. A row is found by the table's key as the database reports it: the
    // hidden row key when the result has one, else the primary key; a table without either is
    // searched by every original value of the row, and a write that would touch more than one row
    // is refused.
    void setUpdateTable(const QString &table) { updateTable_ = table; }
    QString updateTable() const { return updateTable_; }

    State state() const { return state_; }
    void append();         // starts a new row (shown once posted)
    void edit();           // the current row; starts a new row when the result holds none
    // Assigns a column of the row being appended or edited (by name); throws for an unknown name.
    void setFieldValue(const QString &field, const QVariant &value);
    // Writes the pending row. On success it is (or stays) the current row with the values the
    // database holds; on failure the pending row is discarded and DbError is thrown.
    void post();
    void cancel();
    // Deletes the current row from the database and from the result; the other rows keep their
    // places. Throws DbError on an empty result.
    void deleteCurrent();

protected:
    // A row that has already gone from the database when it is deleted: removed from the result
    // without a word (on), or refused with an error and kept (off, the default).
    void setGoneRowCountsAsDeleted(bool on) { goneRowCountsAsDeleted_ = on; }

private:
    SqlParams boundParams() const;
    void requireUpdateTable() const;
    const QStringList &keys();
    QString selectRowSql(const QString &where) const;
    void postInsert();
    void postEdit();
    // WHERE clause locating the row `row` (by key or by every original value), parameters appended.
    QString locate(int row, SqlParams &params);

    QString sql_;
    SqlParams params_;

    QString updateTable_;
    QStringList keys_;
    bool keysKnown_ = false; // learned at the first write after an opening
    bool goneRowCountsAsDeleted_ = false;
    State state_ = State::Browse;
    QVector<QVariant> pending_;
    QVector<bool> assigned_;
};

// A query on the default connection (dm's), owned by `owner`, with its objectName.
Query *newQuery(QObject *owner, const QString &name);
