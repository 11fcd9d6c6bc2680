// Rows held in memory with a current row: what query and table objects share, and grids show.
#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

class Connection;

// Columns with this name are row keys that the data layer keeps but never shows or lists.
inline const QString kHiddenKeyColumn = QStringLiteral("jx_rowid");

class DataSet : public QObject {
    Q_OBJECT
public:
    explicit DataSet(Connection *connection = nullptr, QObject *parent = nullptr);

    void setConnection(Connection *connection) { connection_ = connection; }
    Connection *connection() const; // its own, or the default connection

    bool isOpen() const { return open_; }
    virtual void open() = 0;
    virtual void close();

    // Visible fields (hidden key columns left out), in the order of the result.
    int fieldCount() const { return int(visible_.size()); }
    QString fieldName(int field) const;
    int fieldIndex(const QString &name) const; // -1 when absent
    QStringList fieldNames() const;

    // Rows that pass the filter; row numbers below count these rows only.
    int recordCount() const { return int(view_.size()); }
    bool isEmpty() const { return view_.isEmpty(); }
    int currentRow() const { return current_; } // -1 when there is no row
    void setCurrentRow(int row);

    // Delphi-style walking: first(), then read, then next() until eof().
    void first() { setCurrentRow(view_.isEmpty() ? -1 : 0); }
    void next();
    bool eof() const { return current_ < 0 || current_ >= recordCount(); }

    QVariant value(int row, int field) const;
    QVariant value(const QString &field) const; // current row; throws DbError for an unknown field
    // Text form of a value: NULL gives "", dates "yyyy-MM-dd hh:mm:ss", numbers in general format.
    static QString textOf(const QVariant &value);
    QString text(int row, int field) const { return textOf(value(row, field)); }
    QString asText(int field) const; // current row, by position
    QString asText(const QString &field) const; // current row, by name
    // The text of one field (by position) of every row, in order: what a pick list shows.
    QStringList columnTexts(int field) const;

    // Any column, hidden keys included, of a visible row.
    QVariant rawValue(int row, const QString &column) const;

    // Rows kept are those for which the predicate holds; filtering off shows every row again.
    void setFilterEquals(const QString &field, const QString &text);
    void setFiltered(bool on);
    bool filtered() const { return filtered_; }

signals:
    void reset();                 // opened, closed, refiltered: everything may have changed
    void rowInserted(int row);
    void rowChanged(int row);
    void rowRemoved(int row);
    void currentChanged(int row);

protected:
    // Filled by subclasses: every column name, then every row's values (all columns), row after row.
    void load(const QStringList &columns, QVector<QVariant> cells);
    void load(const QStringList &columns, const QVector<QVector<QVariant>> &rows);
    void clearData();
    int columnIndex(const QString &name) const; // among all columns, -1 when absent
    int sourceRow(int row) const { return view_.at(row); }
    QVector<QVariant> rowData(int row) const; // all columns of a visible row
    const QStringList &columns() const { return columns_; }
    int appendRow(const QVector<QVariant> &data); // returns the visible row, -1 if filtered out
    void replaceRow(int row, const QVector<QVariant> &data);
    void removeRow(int row);
    void rebuildView();
    bool passes(const QVariant &value) const; // the filter's test of a row's value in its field

    bool open_ = false;

private:
    Connection *connection_ = nullptr;
    QStringList columns_;
    QVector<int> visible_; // visible field -> column
    // Rows are kept in one block, width() values a row: one allocation for the rows, not one per row.
    QVector<QVariant> cells_;
    int rowCount_ = 0;
    QVector<int> view_;    // visible row -> stored row
    int width() const { return int(columns_.size()); }
    const QVariant &cell(int storedRow, int column) const { return cells_.at(storedRow * width() + column); }
    int current_ = -1;
    bool filtered_ = false;
    QString filterField_;
    QString filterText_;
};

// A data source links a data set to the grids that show it; each window's link is fixed.
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(DataSet *dataSet = nullptr, QObject *parent = nullptr)
        : QObject(parent), dataSet_(dataSet) {}
    DataSet *dataSet() const { return dataSet_; }
private:
    DataSet *const dataSet_;
};

// A data source over `dataSet`, owned by `owner`, with its objectName.
DataSource *newDataSource(DataSet *dataSet, QObject *owner, const QString &name);
