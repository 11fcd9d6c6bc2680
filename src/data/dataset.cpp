// Rows in memory with a current row and an optional equality filter.
#include "data/dataset.h"
#include "data/connection.h"
#include "data/dberror.h"
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>

DataSet::DataSet(Connection *connection, QObject *parent) : QObject(parent), connection_(connection) {}

Connection *DataSet::connection() const
{
    Connection *c = connection_ ? connection_ : Connection::defaultConnection();
    if (!c)
        throw DbError(QStringLiteral("没有数据库连接"));
    return c;
}

void DataSet::close()
{
    if (!open_ && pages_.empty() && columns_.isEmpty())
        return;
    open_ = false;
    clearData();
    emit reset();
    emit currentChanged(current_);
}

QString DataSet::fieldName(int field) const
{
    return field >= 0 && field < visible_.size() ? columns_.at(visible_.at(field)) : QString();
}

int DataSet::fieldIndex(const QString &name) const
{
    for (int i = 0; i < visible_.size(); ++i)
        if (columns_.at(visible_.at(i)).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QStringList DataSet::fieldNames() const
{
    QStringList names;
    for (int c : visible_)
        names << columns_.at(c);
    return names;
}

int DataSet::columnIndex(const QString &name) const
{
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

namespace {
DataSet::ReadProgress &readProgress()
{
    static DataSet::ReadProgress handler;
    return handler;
}
} // namespace

void DataSet::setReadProgress(ReadProgress handler) { readProgress() = std::move(handler); }

void DataSet::setCurrentRow(int row)
{
    const int n = recordCount();
    if (n == 0)
        row = -1;
    else if (row >= n)
        row = n; // past the last row: eof
    else if (row < 0)
        row = 0;
    if (row == current_)
        return;
    current_ = row;
    emit currentChanged(current_ < n ? current_ : -1);
}

void DataSet::next()
{
    if (current_ >= 0 && current_ < recordCount())
        setCurrentRow(current_ + 1);
}

const QVariant &DataSet::cell(int storedRow, int column) const
{
    const int page = storedRow / kPageRows;
    ensurePage(page);
    return pages_[page].at((storedRow % kPageRows) * width() + column);
}

QVariant &DataSet::cellRef(int storedRow, int column)
{
    const int page = storedRow / kPageRows;
    ensurePage(page);
    return pages_[page][(storedRow % kPageRows) * width() + column];
}

int DataSet::rowsRead() const
{
    int rows = 0;
    for (const QVector<QVariant> &p : pages_)
        rows += width() > 0 ? int(p.size() / width()) : 0;
    return rows;
}

QVector<QVariant> DataSet::fetchRows(int, int)
{
    throw DbError(QStringLiteral("数据集不能按需读取记录"));
}

// Reads the pages [first, first + count), all of them missing, in one statement.
void DataSet::readPages(int first, int count)
{
    const int offset = first * kPageRows;
    const int rows = std::min(count * kPageRows, rowCount_ - offset);
    QVector<QVariant> cells = fetchRows(offset, rows);
    const int w = width();
    cells.resize(qsizetype(rows) * w); // a result that shrank since it was counted: NULLs
    for (int i = 0; i < count; ++i) {
        const int from = i * kPageRows * w;
        const int n = std::min(kPageRows, rows - i * kPageRows) * w;
        pages_[first + i] = cells.mid(from, n);
    }
    missingPages_ -= count;
}

void DataSet::ensurePage(int page) const
{
    if (!pages_[page].isEmpty() || width() == 0)
        return;
    // Rows asked for in order (a walk, a report, scrolling down) come in runs that double, so that
    // reading a whole result costs few statements; a jump reads the one page it lands on.
    int run = page > 0 && !pages_[page - 1].isEmpty() ? std::min(std::max(1, lastRun_ * 2), kMaxRunPages) : 1;
    int count = 0;
    while (count < run && page + count < int(pages_.size()) && pages_[page + count].isEmpty())
        ++count;
    const_cast<DataSet *>(this)->readPages(page, count);
    lastRun_ = count;
}

void DataSet::fetchAll()
{
    if (isComplete())
        return;
    const qint64 total = rowCount_;
    ReadProgress &progress = readProgress();
    const auto report = [&](qint64 done) {
        if (progress && !progress(done, total))
            throw ReadCancelled();
    };
    report(0);
    struct End {
        ReadProgress &progress;
        qint64 total;
        ~End()
        {
            if (progress)
                progress(total, total); // the read has ended, read whole or stopped
        }
    } end{progress, total};
    for (int page = 0; page < int(pages_.size());) {
        if (!pages_[page].isEmpty()) {
            ++page;
            continue;
        }
        int count = 0;
        while (count < kMaxRunPages && page + count < int(pages_.size()) && pages_[page + count].isEmpty())
            ++count;
        readPages(page, count);
        page += count;
        report(std::min<qint64>(total, qint64(page) * kPageRows));
    }
}

QVariant DataSet::value(int row, int field) const
{
    if (row < 0 || row >= recordCount() || field < 0 || field >= visible_.size())
        return {};
    return cell(sourceRow(row), visible_.at(field));
}

QVariant DataSet::value(const QString &field) const
{
    const int f = fieldIndex(field);
    if (f < 0)
        throw DbError(QStringLiteral("找不到字段 %1").arg(field));
    return value(current_, f);
}

QString DataSet::textOf(const QVariant &v)
{
    if (v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

QString DataSet::asText(int field) const
{
    if (field < 0 || field >= visible_.size())
        throw DbError(QStringLiteral("字段序号 %1 超出范围").arg(field));
    return textOf(value(current_, field));
}

QString DataSet::asText(const QString &field) const { return textOf(value(field)); }

QStringList DataSet::columnTexts(int field) const
{
    const_cast<DataSet *>(this)->fetchAll();
    QStringList texts;
    texts.reserve(recordCount());
    for (int r = 0; r < recordCount(); ++r)
        texts << text(r, field);
    return texts;
}

QVariant DataSet::rawValue(int row, const QString &column) const
{
    const int c = columnIndex(column);
    if (c < 0 || row < 0 || row >= recordCount())
        return {};
    return cell(sourceRow(row), c);
}

// A NULL is no text at all: it equals no filter text, not even the empty one.
bool DataSet::passes(const QVariant &value) const
{
    return !value.isNull() && textOf(value) == filterText_;
}

void DataSet::setFilterEquals(const QString &field, const QString &text)
{
    filterField_ = field;
    filterText_ = text;
    if (filtered_)
        rebuildView();
}

void DataSet::setFiltered(bool on)
{
    if (on)
        fetchAll(); // the filter looks at every row
    filtered_ = on;
    rebuildView();
}

void DataSet::takeColumns(const QStringList &columns, int rows)
{
    columns_ = columns;
    visible_.clear();
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_.at(i).compare(kHiddenKeyColumn, Qt::CaseInsensitive) != 0)
            visible_ << i;
    pages_.clear();
    rowCount_ = columns_.isEmpty() ? 0 : rows;
    pages_.resize(pagesFor(rowCount_));
    missingPages_ = int(pages_.size());
    lastRun_ = 0;
    current_ = -1;
}

void DataSet::load(const QStringList &columns, QVector<QVariant> cells)
{
    const int w = int(columns.size());
    takeColumns(columns, w == 0 ? 0 : int(cells.size() / w));
    if (pages_.size() == 1) {
        cells.resize(qsizetype(rowCount_) * w);
        pages_[0] = std::move(cells);
    } else {
        for (int p = 0; p < int(pages_.size()); ++p) {
            const qsizetype from = qsizetype(p) * kPageRows * w;
            const qsizetype to = std::min<qsizetype>(from + qsizetype(kPageRows) * w, qsizetype(rowCount_) * w);
            QVector<QVariant> &page = pages_[p];
            page.reserve(to - from);
            for (qsizetype i = from; i < to; ++i)
                page << std::move(cells[i]);
        }
    }
    missingPages_ = 0;
    rebuildView();
}

void DataSet::loadFirst(const QStringList &columns, QVector<QVariant> cells, int total)
{
    takeColumns(columns, total);
    const int w = width();
    const int first = w == 0 ? 0 : std::min<int>(int(cells.size() / w), rowCount_);
    // Only whole pages are kept: a page the first read ended inside is read again whole.
    const int whole = first == rowCount_ ? pagesFor(first) : first / kPageRows;
    for (int p = 0; p < whole; ++p) {
        const qsizetype from = qsizetype(p) * kPageRows * w;
        pages_[p] = cells.mid(from, std::min<qsizetype>(qsizetype(kPageRows) * w, qsizetype(first) * w - from));
        --missingPages_;
    }
    rebuildView();
}

void DataSet::load(const QStringList &columns, const QVector<QVector<QVariant>> &rows)
{
    QVector<QVariant> cells;
    cells.reserve(rows.size() * columns.size());
    for (const QVector<QVariant> &r : rows)
        for (int c = 0; c < columns.size(); ++c)
            cells << r.value(c);
    load(columns, std::move(cells));
}

QVector<QVariant> DataSet::rowData(int row) const
{
    const int src = sourceRow(row);
    const int w = width();
    cell(src, 0); // reads its page
    return pages_[src / kPageRows].mid((src % kPageRows) * w, w);
}

void DataSet::clearData()
{
    columns_.clear();
    visible_.clear();
    pages_.clear();
    rowCount_ = 0;
    missingPages_ = 0;
    lastRun_ = 0;
    view_.clear();
    current_ = -1;
}

void DataSet::rebuildView()
{
    view_.clear();
    if (filtered_) {
        const int c = columnIndex(filterField_);
        for (int i = 0; i < rowCount_; ++i)
            if (c >= 0 && passes(cell(i, c)))
                view_ << i;
    }
    current_ = recordCount() == 0 ? -1 : 0;
    emit reset();
    emit currentChanged(current_);
}

int DataSet::appendRow(const QVector<QVariant> &data)
{
    fetchAll(); // a new row goes after the last one read
    const int w = width();
    if (pages_.empty() || pages_.back().size() == qsizetype(kPageRows) * w)
        pages_.emplace_back();
    for (int c = 0; c < w; ++c)
        pages_.back() << data.value(c);
    ++rowCount_;
    if (filtered_) {
        const int c = columnIndex(filterField_);
        if (!(c >= 0 && passes(data.value(c))))
            return -1;
        view_ << rowCount_ - 1;
    }
    const int row = recordCount() - 1;
    emit rowInserted(row);
    return row;
}

void DataSet::replaceRow(int row, const QVector<QVariant> &data)
{
    const int src = sourceRow(row);
    for (int c = 0; c < width(); ++c)
        cellRef(src, c) = data.value(c);
    emit rowChanged(row);
}

void DataSet::removeRow(int row)
{
    const int src = sourceRow(row);
    const int w = width();
    const int page = src / kPageRows;
    if (!isComplete()) {
        // The row is gone from the database too: the pages from its own on are read again when
        // asked for, at their new places.
        for (int p = page; p < int(pages_.size()); ++p) {
            if (!pages_[p].isEmpty()) {
                pages_[p].clear();
                ++missingPages_;
            }
        }
        --rowCount_;
        if (int(pages_.size()) > pagesFor(rowCount_)) {
            if (pages_.back().isEmpty())
                --missingPages_;
            pages_.pop_back();
        }
    } else {
        pages_[page].remove(qsizetype(src % kPageRows) * w, w);
        for (int p = page + 1; p < int(pages_.size()); ++p) {
            pages_[p - 1].append(pages_[p].mid(0, w));
            pages_[p].remove(0, w);
        }
        if (!pages_.empty() && pages_.back().isEmpty())
            pages_.pop_back();
        --rowCount_;
    }
    if (filtered_) {
        view_.removeAt(row);
        for (int &v : view_)
            if (v > src)
                --v;
    }
    emit rowRemoved(row);
    const int n = recordCount();
    if (n == 0)
        current_ = -1;
    else if (current_ >= n)
        current_ = n - 1;
    emit currentChanged(current_);
}

DataSource *newDataSource(DataSet *dataSet, QObject *owner, const QString &name)
{
    auto *source = new DataSource(dataSet, owner);
    source->setObjectName(name);
    return source;
}
