// Query objects: a statement with named parameters, opened (select) or executed (anything else);
// given an update table, a query also edits, appends and deletes single rows of its result.
#pragma once
#include "data/dataset.h"
#include "data/sqlparams.h"
#include <QMetaType>

class QSqlQuery;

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

    // Runs the statement and reads its result. On the embedded database a plain SELECT (no order,
    // limit or offset of its own) reads its first page of rows and, when there are more, counts
    // them: the rest are read by the same statement with LIMIT and OFFSET as they are asked for.
    // On a server a plain SELECT of the columns of one table with a key of one column (the hidden
    // row key or the primary key), the key among them, is read so too, in the key's order: each
    // page after the one before it by its last key, a page reached by a jump by its place.
    // Everything else reads its whole result. Either way no partly read result stays on the
    // connection.
    void open() override;
    // Whether the next opening may read its rows on demand (default: yes).
    void setPaging(bool on) { paging_ = on; }
    // A column of the result (by its name there) whose values are unique and never NULL, such as
    // the primary key of the table a list shows, that the list may be ordered by: on a server a
    // plain SELECT (a join's too) is then read a page at a time in that column's order, as a list
    // holding the hidden row key is. Empty (the default): only the hidden row key is so used.
    void setPageKey(const QString &column) { namedPageKey_ = column; }
    // What opening `statement` with `params` on this query would send to a server together (the
    // first page and the count of a list read a page at a time), for reading ahead with other
    // windows' first reads (Connection::readAhead); empty where the opening reads otherwise.
    QVector<SqlStatement> firstReads(const QString &statement, const SqlParams &params = {});
    // A row the borrower wrote to the database by a statement of its own, by the result's column
    // names (a column not named is NULL): taken into a result read a page at a time in its key's
    // order at the key's place, the current record staying current. Returns false, having changed
    // nothing, when the result is not read so: the borrower opens it again.
    bool showAdded(const QVector<std::pair<QString, QVariant>> &values);
    // How a pass over the columns of a result read a page at a time (a sort's, a find's) is split on
    // the embedded database: into `parts` parts read at the same time (0: one for each processor,
    // at most 8) when the result holds at least `minRows` rows; one part: a pass on the connection
    // itself. For tests and benchmarks; lastScanParts() tells how many parts the last pass had.
    static void setScanSplit(int parts, int minRows);
    static constexpr int kScanMinRows = 50000; // the default: below it the threads cost more than they save
    static int lastScanParts();
    // The runs of walks over the open result read after the last row id of the run before (see
    // walkRun), for tests and benchmarks.
    int walkRunsAfterRowId() const { return walkRunsAfterRowId_; }
    // Whether the open result is read a page at a time in its key's order (on a server).
    bool readInKeyOrder() const { return isOpen() && !pageKey_.isEmpty(); }
    void close() override; // a pending row is dropped
    // Runs a statement that returns no rows; returns the number of rows it affected.
    int execSql();

    // What every borrower of a query does: close it, clear its statement, set the new statement
    // and its parameters, then open it (reopen) or execute it (rerun, which returns the rows affected).
    void reopen(const QString &statement, const SqlParams &params = {});
    int rerun(const QString &statement, const SqlParams &params = {});

    // The table that the rows of the result are written back to. Its columns are the result's
    // columns of the same names, or those named by setUpdateColumns. A row is found by the table's
    // key as the database reports it: the hidden row key when the result has one, else the primary
    // key; a table without either is searched by every value of the row.
    //
    // An edit or a delete writes only while the row still holds every value this query read
    // (compared NULL-safely and exactly, see querywrites.cpp), in one statement. When another
    // client has changed or deleted the row since, nothing is written, the row is read again (or
    // leaves the result when it is gone) and RowConflict is thrown.
    void setUpdateTable(const QString &table) { updateTable_ = table; keysKnown_ = false; }
    QString updateTable() const { return updateTable_; }
    // The update table's column behind each column of the result, in the result's order, for a
    // statement that renames them ("select xh as 编号 ..."); an empty name keeps the result's own,
    // and kJoined marks a column of another table (a join's), never written back nor compared.
    void setUpdateColumns(const QStringList &columns) { updateColumns_ = columns; keysKnown_ = false; }
    static inline const QString kJoined = QStringLiteral("-");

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
    // places. Throws DbError on an empty result, RowConflict when the row is no longer as read.
    void deleteCurrent();

protected:
    QVector<QVariant> fetchRows(int offset, int count) override;
    // On the embedded database, a result read a page at a time whose rows are those of one table
    // is passed over once through SQLite's own interface, which also gives each row's row id: the
    // rows a sort or a find then shows are read by their row ids.
    // A file database's result of many rows is passed over in parts of its row ids, each on a thread
    // of its own (see Connection::scanRowRanges), where the parts give what one pass gives.
    bool scanColumns(const QVector<int> &columns, viewindex::PassSink &sink) override;
    // By the row ids a pass over the result learned (see scanColumns).
    QVector<QVariant> fetchStoredRows(const std::vector<int> &rows) override;
    bool inKeyOrder() const override { return !pageKey_.isEmpty(); }
    // The place among the rows of a key it does not know yet: by a count on the server, unless the
    // key is a number after the last row's, as a new row's hidden key is.
    int placeOfNewRow(const QVector<QVariant> &data) override;

private:
    // The pass of scanColumns over the columns `cols` only, planned as the whole statement is;
    // empty when that cannot be told.
    QString narrowedForScan(const QVector<int> &cols);
    bool pagesOnDemand();
    SqlParams boundParams() const;
    void requireUpdateTable() const;
    const QStringList &keys();
    QString tableColumn(int column) const; // the update table's name for a column of the result
    void postInsert();
    void postEdit();
    // WHERE clause matching the row `row` as it was read: its key and every value it holds.
    QString matchRead(int row, SqlParams &params);
    // The row is not as it was read: takes it as it is now (or drops it) and throws RowConflict.
    [[noreturn]] void conflict(int row);
    // The row `row` as read, by the update table's column names: what the change log keeps of it.
    QVector<std::pair<QString, QVariant>> readValues(int row) const;
    // The columns of `q`'s current row into `row`, matched by the update table's column names.
    void takeRow(QSqlQuery &q, QVector<QVariant> &row) const;

    QString sql_;
    SqlParams params_;
    bool paging_ = true;
    QString pageSql_;     // the statement of the open result, read a page at a time
    SqlParams pageParams_; // and its values as it was opened
    QString rowIdSql_;     // that statement with each row's row id first, when it has them
    QVector<QVariant> fetchRowsByKey(int offset, int count);
    // A walk's run on the embedded database where the statement reads its table as one scan in
    // row-id order: after the last row id of the run before, no rows stepped over; the first run
    // by its place. Empty when the statement is not read so (its runs are then read by place).
    QVector<QVariant> walkRun(int offset, int count);
    int afterRowIds_ = 0;   // whether walkRun reads this result: 0 not asked yet, 1 yes, -1 no
    QString afterRowIdSql_; // the run after :jx_last
    int walkNext_ = -1;     // the stored row the run after the last one begins at, -1: none
    int walkRows_ = 0;      // the result's rows then
    qint64 walkLastId_ = 0; // the row id of the row before walkNext_
    int walkRunsAfterRowId_ = 0;
    QVector<QVariant> rowsOfKeys(const std::vector<qint64> &keys); // in that order, a row gone: NULLs
    // The key a server's result is read by a page at a time, as the statement's result names it (in
    // SQL, and as the column's name); empty: read whole.
    std::pair<QString, QString> serverPageKey();
    // The first page by the key `key` and the count of the whole result, sent together.
    QVector<SqlStatement> firstPageWithCount(const QString &key, const SqlParams &params) const;
    // The count of the whole result: from the counts the server keeps of its table, for a result
    // of every row of one table where it keeps them, else by counting the result's rows.
    SqlStatement countStatement(const SqlParams &params) const;
    QString namedPageKey_;  // see setPageKey
    QString pageKey_;       // that key of the open result (in SQL), empty when not so read
    QString afterKeySql_;   // the page after a key
    int pageKeyColumn_ = -1; // the key's column in the result

    QVector<QMetaType> types_; // each column's type as the driver declared it, from the last opening

    QString updateTable_;
    QStringList updateColumns_;
    QStringList keys_;
    bool keysKnown_ = false; // learned at the first write after an opening
    State state_ = State::Browse;
    QVector<QVariant> pending_;
    QVector<bool> assigned_;
};

// A query on the default connection (dm's), owned by `owner`, with its objectName.
Query *newQuery(QObject *owner, const QString &name);
