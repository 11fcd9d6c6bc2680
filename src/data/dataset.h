// Rows held in memory with a current row: what query and table objects share, and grids show.
#pragma once
#include "data/viewindex.h"
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class Connection;

// Columns with this name are row keys that the data layer keeps but never shows or lists.
inline const QString kHiddenKeyColumn = QStringLiteral("jx_rowid");

class DataSet : public QObject {
    Q_OBJECT
public:
    explicit DataSet(Connection *connection = nullptr, QObject *parent = nullptr);
    ~DataSet() override;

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

    // Rows that pass the filter and the find, in the view's order; row numbers below count these
    // rows only.
    int recordCount() const { return viewed() ? int(view_.size()) : rowCount_; }
    bool isEmpty() const { return recordCount() == 0; }
    int currentRow() const { return current_; } // -1 when there is no row
    void setCurrentRow(int row);

    // Rows are read on demand: a result may hold rows that have not been read yet (see
    // Query::open). Reading one is transparent to every accessor below; fetchAll() reads them all
    // now, in steps that report to the read-progress handler, and throws ReadCancelled when the
    // user stops it.
    bool isComplete() const { return missingPages_ == 0; }
    int rowsRead() const; // rows held in memory now
    void fetchAll();

    // A walk over every shown row from the first to the last (an export) that holds few rows
    // beyond those in memory when it began: while it lasts, the rows it reaches are read a run at a
    // time (by their keys when a sort or a find shows them, where the result knows its rows' keys)
    // and let go once passed; the pages held before stay. Reading goes through the accessors as
    // ever. A result that cannot read rows by their keys keeps the pages a view's walk reads.
    class Walk {
    public:
        explicit Walk(const DataSet *rows);
        ~Walk(); // what the walk read is let go
        Walk(const Walk &) = delete;
        Walk &operator=(const Walk &) = delete;
        void at(int row); // the shown row read next
    private:
        const DataSet *rows_;
    };

    // Told how a long read goes: (0, total) when it starts, (done, total) after each step, and
    // (total, total) at its end; returns false to stop the read. One handler for the program,
    // installed by the user interface; none: reads are not reported.
    using ReadProgress = std::function<bool(qint64 done, qint64 total)>;
    static void setReadProgress(ReadProgress handler);

    // Delphi-style walking: first(), then read, then next() until eof().
    void first() { setCurrentRow(view_.isEmpty() ? -1 : 0); }
    void next();
    bool eof() const { return current_ < 0 || current_ >= recordCount(); }

    QVariant value(int row, int field) const;
    QVariant value(const QString &field) const; // current row; throws DbError for an unknown field
    // The value itself, not a copy (a NULL one when out of range): for readers of many cells.
    const QVariant &valueRef(int row, int field) const;
    // Text form of a value: NULL gives "", dates "yyyy-MM-dd hh:mm:ss", numbers in general format.
    static QString textOf(const QVariant &value);
    QString text(int row, int field) const { return textOf(value(row, field)); }
    QString asText(int field) const; // current row, by position
    QString asText(const QString &field) const; // current row, by name
    // The text of one field (by position) of every row, in order: what a pick list shows.
    QStringList columnTexts(int field) const;

    // Any column, hidden keys included, of a visible row.
    QVariant rawValue(int row, const QString &column) const;
    // Every column of a visible row, hidden keys included, by column name.
    QVector<std::pair<QString, QVariant>> rowValues(int row) const;
    // The first visible row among the rows in memory (a result read on demand is not read for it)
    // whose columns hold `values` as texts, a column the result lacks passed over; -1 for none. With
    // a hidden key among them, the row that key names.
    int findRow(const QVector<std::pair<QString, QVariant>> &values) const;

    // Rows kept are those for which the predicate holds; filtering off shows every row again.
    void setFilterEquals(const QString &field, const QString &text);
    void setFiltered(bool on);
    bool filtered() const { return filtered_; }

    // The view a grid's user makes: a sort order and a find, on top of the equality filter. Both
    // are kept by field name across openings (dropped when the field is gone) and change only the
    // order and the choice of rows: the current row stays the same record while it is shown.
    // Sorting: numbers and dates by value before texts, texts that read as numbers ("-3", "85.5",
    // an ID number's digits: see numbertext.h) by their exact value among the numbers, texts in the
    // Chinese (pinyin) order, empty values and NULLs last in either direction, ties in the result's
    // own order.
    // An empty field name: the result's own order.
    void setSort(const QString &field, Qt::SortOrder order = Qt::AscendingOrder);
    QString sortField() const { return sortField_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }
    // Keeps the rows where one of `fields` holds `text` as a part of its text, compared
    // case-insensitively with full-width and half-width forms alike (see foldForFind). Every
    // character matches itself. An empty text: every row.
    void setFind(const QString &text, const QStringList &fields);
    // Reads every row and makes ready what a find over `fields` looks at, so that the first
    // keystroke waits no longer than the others (a filter bar calls it as it opens).
    void prepareFind(const QStringList &fields);
    QString findText() const { return findText_; }
    QStringList findFields() const { return findFields_; }
    // Rows before the find: what "of M" counts while a find is on.
    int unfoundCount() const { return findText_.isEmpty() ? recordCount() : baseCount_; }
    // The form texts are compared in by the find: full-width letters, digits and signs become
    // half-width ones, control characters are left out, then case-folded.
    static QString foldForFind(const QString &text);
    // The order of two values as the sort sees them: <0, 0, >0 (ascending; empty last).
    static int compareValues(const QVariant &a, const QVariant &b);
    // Whether the last sort or find kept the current record current (false: it is not shown, and
    // the first row became the current one).
    bool viewKeptCurrent() const { return keptCurrent_; }

signals:
    void reset();                 // opened, closed, refiltered: everything may have changed
    void rowInserted(int row);
    void rowChanged(int row);
    void rowRemoved(int row);
    void currentChanged(int row);
    // Another record became the current one, or none is current any more (row -1), while the
    // result stays open: a move to another row, a find that hid the current record, the equality
    // filter, the current record deleted. Not a sort (it keeps the record) nor an opening (a result
    // just read has shown no record yet). What shows the current record (a window's edit boxes)
    // follows it here.
    void currentRecordChanged(int row);

protected:
    // Filled by subclasses: every column name, then every row's values (all columns), row after row.
    void load(const QStringList &columns, QVector<QVariant> cells);
    void load(const QStringList &columns, const QVector<QVector<QVariant>> &rows);
    // A result of `total` rows of which the first ones are in `cells`; the rest are read through
    // fetchRows as they are asked for.
    void loadFirst(const QStringList &columns, QVector<QVariant> cells, int total);
    // Reads `count` rows of the result from row `offset` on, all columns of each, row after row.
    // Returning fewer means the result has shrunk since it was counted: the missing rows read as
    // NULLs. Only called for results given by loadFirst.
    virtual QVector<QVariant> fetchRows(int offset, int count);
    // Reads, in one pass over the result in its own order, the values of `columns` (indices among
    // all columns) of every row, without keeping the rows: `sink` is given one value per column
    // asked, as the database gives it, the rows in parts (see viewindex::PassSink), which may be
    // read at the same time. Returns false, having given nothing or what `sink` is to drop, when
    // the result cannot be read so (the view then reads the rows themselves). The sort and the
    // find of a result not read whole look at their columns this way. By default: false.
    virtual bool scanColumns(const QVector<int> &columns, viewindex::PassSink &sink);
    // Reads the stored rows `rows` (all columns of each, row after row, in the order given) by their
    // keys, a row gone since reading as NULLs; empty when the result cannot read rows so. By
    // default: empty.
    virtual QVector<QVariant> fetchStoredRows(const std::vector<int> &rows);
    // The database's key of each row (SQLite's row id), in the result's order, when a pass over the
    // result has learned them: the rows a sort or a find shows are then read by their keys rather
    // than by their places. Empty when not known; kept as rows are removed.
    const std::vector<qint64> &rowKeys() const { return rowKeys_; }
    int storedRowCount() const { return rowCount_; } // every row of the result, shown or not
    bool walking() const { return walk_ != nullptr; } // a Walk is under way
    void setRowKeys(std::vector<qint64> keys) { rowKeys_ = std::move(keys); }
    // A value of a stored row when its page is in memory, else nullptr (nothing is read for it).
    const QVariant *readCell(int storedRow, int column) const;
    // Whether the rows of a result come in the order of a row key, so that an added row goes to its
    // key's place and, in a result not read whole, a deleted one leaves the rows around it in
    // memory, and only the pages whose rows moved to or from pages not read are read again. By
    // default: false (an added row goes after every row, which are all read first).
    virtual bool inKeyOrder() const { return false; }
    // The stored row an added row takes, for a result in key order not read whole.
    virtual int placeOfNewRow(const QVector<QVariant> &data);
    // Tells the read-progress handler how a long read goes, from (0, total) at its start to
    // (total, total) at its end; at() throws ReadCancelled when the user stops the read.
    class ReadReport {
    public:
        explicit ReadReport(qint64 total);
        ~ReadReport();
        void at(qint64 done);
    private:
        qint64 total_;
    };
    void clearData();
    int columnIndex(const QString &name) const; // among all columns, -1 when absent
    int sourceRow(int row) const { return viewed() ? view_.at(row) : row; }
    bool viewed() const { return filtered_ || !sortField_.isEmpty() || !findText_.isEmpty(); }
    QVector<QVariant> rowData(int row) const; // all columns of a visible row
    const QStringList &columns() const { return columns_; }
    int appendRow(const QVector<QVariant> &data); // returns the visible row, -1 if filtered out
    void replaceRow(int row, const QVector<QVariant> &data);
    void removeRow(int row);
    void rebuildView();
    // The sort or the find changed: the view is built again, `keep` (a stored row, -1 for none)
    // stays the current record when it is shown.
    void refreshView(int keep, bool narrow = false); // narrow: only rows shown now can stay
    int currentStoredRow() const; // the stored row of the current record, -1 for none
    bool passes(const QVariant &value) const; // the filter's test of a row's value in its field

    bool open_ = false;

public:
    // Rows in a page of storage: the unit of reading on demand.
    static constexpr int kPageRows = 128;
    // The most pages one statement reads when rows are read in order (a report, a walk, a drag of
    // the scroll bar past the rows read): runs double from one page up to this.
    static constexpr int kMaxRunPages = 256;
    static constexpr int kWalkRunPages = 32; // the most pages one statement reads for a walk
    // Rows from which a sort of rows in memory ranks ranges of them at the same time.
    static constexpr int kRankPartRows = 50000;

private:
    Connection *connection_ = nullptr;
    QStringList columns_;
    QVector<int> visible_; // visible field -> column
    // Rows are kept in pages of kPageRows rows, width() values a row: one allocation per page, not
    // one per row. An empty page has not been read; every page but the last is full.
    mutable std::vector<QVector<QVariant>> pages_;
    int rowCount_ = 0;
    std::vector<qint64> rowKeys_;
    mutable int missingPages_ = 0;
    mutable int lastRun_ = 0;
    QVector<int> view_;    // visible row -> stored row, while filtered
    int width() const { return int(columns_.size()); }
    static int pagesFor(int rows) { return (rows + kPageRows - 1) / kPageRows; }
    void takeColumns(const QStringList &columns, int rows); // no row read yet
    void ensurePage(int page) const;
    int insertInPlace(int storedRow, const QVector<QVariant> &data);
    void removeInPlace(int storedRow);
    void countMissingPages();
    void forgetPagesFrom(int page); // the pages from `page` on are read again when asked for
    void readPages(int first, int count);
    const QVariant &cell(int storedRow, int column) const;
    QVariant &cellRef(int storedRow, int column);
    int current_ = -1;
    // The stored row of the record last told by currentRecordChanged, -1 for none; kUntold in a
    // result just read, kGone once that record was deleted.
    static constexpr int kUntold = -2, kGone = -3;
    int told_ = kUntold;
    void tellCurrentRecord();
    bool filtered_ = false;
    QString filterField_;
    QString filterText_;

    QString sortField_;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    QString findText_;
    QStringList findFields_;
    int baseCount_ = 0; // rows passing the equality filter, before the find
    bool keptCurrent_ = true;
    // Caches of the view, per stored row, dropped when rows change.
    mutable viewindex::FindTexts findTexts_; // the folded texts of the find fields, joined, per row
    mutable QStringList findCacheFields_;
    mutable std::vector<std::vector<int>> ranks_; // per column: each row's place among its values
    mutable std::vector<int> sortedRows_;          // every stored row in the sort's order
    void dropViewCaches();
    bool buildView(); // false: the user stopped the read of the rows (sort and find dropped)
    bool findReady(const QStringList &fields) const; // the find texts of `fields` are there for every row
    void ensureFindCache(const QStringList &fields) const;
    const std::vector<int> &ranksOf(int column) const;
    bool ranked(int column) const; // whether the column's ranks are there for every stored row
    // The find text of a stored row as it is in memory (its fields' texts folded, joined).
    std::string findTextOfRow(int storedRow) const;
    // Keeps the find texts and the ranks in step with a stored row added at `storedRow` (its values
    // in place), changed, or about to be removed: built once, they are not built again for an edit.
    void viewCachesRowAdded(int storedRow);
    void viewCachesRowChanged(int storedRow);
    void viewCachesRowRemoved(int storedRow);
    // The rank of `storedRow`'s value in `column` among the other rows' ranks, those after it moved
    // up one when it takes a place of its own.
    int placeRank(int column, int storedRow) const;
    QVector<int> columnsOfFields(const QStringList &fields) const; // the fields' columns, those there
    bool scanForView(const QStringList &findFields);
    const std::vector<int> &sortedRows() const;
    bool lessShown(int a, int b) const; // stored rows a, b in the sort's order (ties: a < b)
    void dropMissingViewFields();
    // The walk under way, if any: the pages held as it began, and the rows of a view read ahead.
    struct WalkState {
        std::vector<bool> held;
        int passed = 0;        // pages before this one were let go (a walk without a view)
        int from = 0, to = 0;  // the shown rows [from, to) read ahead (a view)
        bool byKeys = true;    // false: the result cannot read rows by key, pages are read and kept
        QHash<int, int> place; // stored row -> its row in `cells`
        QVector<QVariant> cells;
    };
    mutable std::unique_ptr<WalkState> walk_;
    void walkAt(int row) const;
    void endWalk() const;
    void letGo(int page) const; // a page read for the walk, not held before it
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
