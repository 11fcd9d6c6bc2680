// Table objects: a whole database table in memory, with a current row that grids share.
// Rows are written back by their key (the table's primary key); a table without one is written
// by all of its original values, refusing any change that would touch more than one row.
#pragma once
#include "data/connection.h"
#include "data/dataset.h"

class Table : public DataSet {
    Q_OBJECT
public:
    enum class State { Browse, Insert, Edit };

    explicit Table(Connection *connection = nullptr, QObject *parent = nullptr);

    void setTableName(const QString &name) { tableName_ = name; }
    QString tableName() const { return tableName_; }

    void open() override; // reads every row; the first row becomes the current row
    void close() override;

    State state() const { return state_; }
    void append();         // starts a new row (shown once posted)
    void edit();           // the current row; starts a new row when the table holds none
    // Assigns a column of the row being appended or edited (by name); throws for an unknown name.
    void setFieldValue(const QString &field, const QVariant &value);
    // Writes the pending row. On success it is (or stays) the current row with the values the
    // database holds; on failure the pending row is discarded and DbError is thrown.
    void post();
    void cancel();
    void deleteCurrent();  // throws DbError on an empty table

private:
    QString selectRowSql(const QString &where) const;
    QVector<QVariant> readBack(QSqlQuery &q, int n) const;
    void postInsert();
    void postEdit();
    // WHERE clause locating the row `row` (by key or by every original value), parameters appended.
    QString locate(int row, SqlParams &params) const;

    QString tableName_;
    QStringList keys_;
    State state_ = State::Browse;
    QVector<QVariant> pending_;
    QVector<bool> assigned_;
};
