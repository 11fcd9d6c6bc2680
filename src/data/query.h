// Query objects: a statement with named parameters, opened (select) or executed (anything else).
#pragma once
#include "data/connection.h"
#include "data/dataset.h"

class Query : public DataSet {
    Q_OBJECT
public:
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
    // Runs a statement that returns no rows; returns the number of rows it affected.
    int execSql();

    // What every borrower of a query does: close it, clear its statement, set the new statement
    // and its parameters, then open it (reopen) or execute it (rerun, which returns the rows affected).
    void reopen(const QString &statement, const SqlParams &params = {});
    int rerun(const QString &statement, const SqlParams &params = {});

private:
    SqlParams boundParams() const;
    QString sql_;
    SqlParams params_;
};
