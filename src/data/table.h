// Table objects: a whole database table in memory, with a current row that grids share. A table
// object is a query on every row of its table whose update table is that same table, so its rows
// are written back by their key as Query describes.
#pragma once
#include "data/query.h"

class Table : public Query {
    Q_OBJECT
public:
    explicit Table(Connection *connection = nullptr, QObject *parent = nullptr);

    void setTableName(const QString &name) { setUpdateTable(name); }
    QString tableName() const { return updateTable(); }

    // Reads every row; the first row becomes the current row. An open table is not read again.
    void open() override;
};
