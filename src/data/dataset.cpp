// Rows in memory with a current row and an optional equality filter.
#include "data/dataset.h"
#include "data/workers.h"
#include "data/connectionuse.h"
#include "data/dberror.h"
#include "data/numbertext.h"
#include <QDate>
#include <QDateTime>
#include <QCollator>
#include <QCollatorSortKey>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <limits>
#include <QHash>

DataSet::DataSet(Connection *connection, QObject *parent) : QObject(parent), connection_(connection) {}

DataSet::~DataSet() = default;

Connection *DataSet::connection() const
{
    Connection *c = connection_ ? connection_ : conn::defaultConnection();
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
    told_ = kUntold;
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
    tellCurrentRecord();
}

void DataSet::tellCurrentRecord()
{
    const int now = currentStoredRow();
    if (now == told_)
        return;
    told_ = now;
    emit currentRecordChanged(now < 0 ? -1 : current_);
}

void DataSet::next()
{
    if (current_ >= 0 && current_ < recordCount())
        setCurrentRow(current_ + 1);
}

const QVariant &DataSet::cell(int storedRow, int column) const
{
    const int page = storedRow / kPageRows;
    if (walk_ && !walk_->place.isEmpty() && pages_[page].isEmpty()) {
        const auto it = walk_->place.constFind(storedRow);
        if (it != walk_->place.cend())
            return walk_->cells.at(qsizetype(*it) * width() + column);
    }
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
    // A walk reads shorter runs, which it lets go as it passes them: what it holds stays small.
    const int most = walk_ ? kWalkRunPages : kMaxRunPages;
    int run = page > 0 && !pages_[page - 1].isEmpty() ? std::min(std::max(1, lastRun_ * 2), most) : 1;
    int count = 0;
    while (count < run && page + count < int(pages_.size()) && pages_[page + count].isEmpty())
        ++count;
    const_cast<DataSet *>(this)->readPages(page, count);
    lastRun_ = count;
}

DataSet::ReadReport::ReadReport(qint64 total) : total_(total) { at(0); }

DataSet::ReadReport::~ReadReport()
{
    if (readProgress())
        readProgress()(total_, total_); // the read has ended, read whole or stopped
}

void DataSet::ReadReport::at(qint64 done)
{
    if (readProgress() && !readProgress()(done, total_))
        throw ReadCancelled();
}

void DataSet::fetchAll()
{
    if (isComplete())
        return;
    ReadReport report(rowCount_);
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
        report.at(std::min<qint64>(rowCount_, qint64(page) * kPageRows));
    }
}

bool DataSet::scanColumns(const QVector<int> &, viewindex::PassSink &)
{
    return false;
}

QVector<QVariant> DataSet::fetchStoredRows(const std::vector<int> &)
{
    return {};
}

namespace {
constexpr int kWalkRows = 2048; // the shown rows of a view a walk reads ahead by their keys at once
}

DataSet::Walk::Walk(const DataSet *rows) : rows_(rows)
{
    rows_->endWalk();
    rows_->walk_ = std::make_unique<WalkState>();
    WalkState &w = *rows_->walk_;
    w.held.resize(rows_->pages_.size());
    for (size_t p = 0; p < rows_->pages_.size(); ++p)
        w.held[p] = !rows_->pages_[p].isEmpty();
}

DataSet::Walk::~Walk() { rows_->endWalk(); }

void DataSet::Walk::at(int row) { rows_->walkAt(row); }

void DataSet::letGo(int page) const
{
    if (page < 0 || page >= int(pages_.size()) || pages_[page].isEmpty())
        return;
    if (size_t(page) < walk_->held.size() && walk_->held[size_t(page)])
        return;
    pages_[page] = QVector<QVariant>();
    ++missingPages_;
}

void DataSet::endWalk() const
{
    if (!walk_)
        return;
    for (int p = 0; p < int(pages_.size()); ++p)
        letGo(p);
    walk_.reset();
}

void DataSet::walkAt(int row) const
{
    WalkState &w = *walk_;
    if (row < 0 || row >= recordCount())
        return;
    if (!viewed()) {
        // Pages passed go, but the one before this: a run read in order goes on from it.
        const int page = row / kPageRows;
        for (; w.passed < page - 1; ++w.passed)
            letGo(w.passed);
        return;
    }
    if (!w.byKeys || (row >= w.from && row < w.to))
        return;
    w.place.clear();
    w.cells.clear();
    w.from = row;
    w.to = std::min(recordCount(), row + kWalkRows);
    std::vector<int> missing;
    for (int r = w.from; r < w.to; ++r) {
        const int stored = view_.at(r);
        if (pages_[stored / kPageRows].isEmpty())
            missing.push_back(stored);
    }
    if (missing.empty())
        return;
    QVector<QVariant> cells = const_cast<DataSet *>(this)->fetchStoredRows(missing);
    if (cells.size() != qsizetype(missing.size()) * width()) {
        w.byKeys = false;
        return;
    }
    w.place.reserve(qsizetype(missing.size()));
    for (size_t i = 0; i < missing.size(); ++i)
        w.place.insert(missing[i], int(i));
    w.cells = std::move(cells);
}

QVariant DataSet::value(int row, int field) const
{
    if (row < 0 || row >= recordCount() || field < 0 || field >= visible_.size())
        return {};
    return cell(sourceRow(row), visible_.at(field));
}

const QVariant &DataSet::valueRef(int row, int field) const
{
    static const QVariant null;
    if (row < 0 || row >= recordCount() || field < 0 || field >= visible_.size())
        return null;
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

QVector<std::pair<QString, QVariant>> DataSet::rowValues(int row) const
{
    QVector<std::pair<QString, QVariant>> values;
    if (row < 0 || row >= recordCount())
        return values;
    const QVector<QVariant> data = rowData(row);
    for (int c = 0; c < columns_.size(); ++c)
        values.append({columns_.at(c), data.value(c)});
    return values;
}

int DataSet::findRow(const QVector<std::pair<QString, QVariant>> &values) const
{
    QVector<std::pair<int, QString>> wanted; // column, text
    for (const auto &[name, value] : values) {
        const int c = columnIndex(name);
        if (c >= 0)
            wanted.append({c, textOf(value)});
    }
    if (wanted.isEmpty())
        return -1;
    for (int row = 0; row < recordCount(); ++row) {
        const int src = sourceRow(row);
        if (pages_[src / kPageRows].isEmpty())
            continue;
        bool same = true;
        for (const auto &[c, text] : std::as_const(wanted))
            same = same && textOf(cell(src, c)) == text;
        if (same)
            return row;
    }
    return -1;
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
    if (filtered_) {
        rebuildView();
        tellCurrentRecord();
    }
}

void DataSet::setFiltered(bool on)
{
    if (on)
        fetchAll(); // the filter looks at every row
    filtered_ = on;
    rebuildView();
    tellCurrentRecord();
}

// ---- the view: sort and find ----

namespace {
using viewindex::classify;
using viewindex::pinyinCollator;
using viewindex::SortClass;
using viewindex::Number;
using viewindex::Moment;
using viewindex::Text;
using viewindex::Empty;

// Two numbers whose doubles are equal, by their exact values where their texts give them.
int exactOrder(const QVariant &a, const QVariant &b)
{
    return numbertext::compare(DataSet::textOf(a), DataSet::textOf(b));
}

int compareClassed(SortClass ca, double na, SortClass cb, double nb)
{
    if (ca != cb)
        return ca < cb ? -1 : 1;
    return na < nb ? -1 : (nb < na ? 1 : 0);
}
} // namespace

QString DataSet::foldForFind(const QString &text)
{
    QString folded;
    folded.reserve(text.size());
    for (const QChar ch : text) {
        char16_t u = ch.unicode();
        if (u >= 0xFF01 && u <= 0xFF5E)
            u = char16_t(u - 0xFEE0); // full-width letters, digits and signs: their half-width forms
        else if (u == 0x3000)
            u = u' '; // the ideographic blank
        else if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            continue; // control characters: the separator between a row's fields never matches
        folded += QChar(u);
    }
    return folded.toCaseFolded();
}

int DataSet::compareValues(const QVariant &a, const QVariant &b)
{
    double na = 0, nb = 0;
    QString ta, tb;
    bool ea = true, eb = true;
    const SortClass ca = classify(a, na, ta, ea), cb = classify(b, nb, tb, eb);
    if (ca == Text && cb == Text)
        return pinyinCollator().compare(ta, tb);
    const int order = compareClassed(ca, na, cb, nb);
    return order == 0 && ca == Number && !(ea && eb) ? exactOrder(a, b) : order;
}

void DataSet::dropViewCaches()
{
    if (walk_) { // the rows changed under a walk: what it read ahead is read again
        walk_->place.clear();
        walk_->cells.clear();
        walk_->from = walk_->to = 0;
    }
    findTexts_.clear();
    findCacheFields_.clear();
    ranks_.clear();
    sortedRows_.clear();
}

namespace {
constexpr int kEmptyRank = viewindex::kEmptyRank;
}

bool DataSet::ranked(int column) const
{
    return ranks_.size() > size_t(column) && ranks_[column].size() == size_t(rowCount_);
}

const std::vector<int> &DataSet::ranksOf(int column) const
{
    if (!ranked(column)) {
        if (ranks_.size() < size_t(width()))
            ranks_.resize(width());
        // Every row in memory: ranges of rows ranked at the same time, their ranks merged, as the
        // parts of a pass are (reading cells of pages held changes nothing).
        const int parts = isComplete() && !walk_ && rowCount_ >= kRankPartRows ? workers::threadCount() : 1;
        std::vector<std::unique_ptr<viewindex::RankBuilder>> builders(static_cast<std::size_t>(parts));
        for (auto &b : builders) {
            b = std::make_unique<viewindex::RankBuilder>(0);
            b->reserve(rowCount_ / parts + 1);
        }
        workers::run(parts, [&](int k) {
            const int from = int(qint64(rowCount_) * k / parts), to = int(qint64(rowCount_) * (k + 1) / parts);
            viewindex::RankBuilder &b = *builders[std::size_t(k)];
            for (int r = from; r < to; ++r)
                b.add(r - from, cell(r, column));
            b.prepare();
        });
        std::vector<viewindex::RankBuilder *> all;
        for (auto &b : builders)
            all.push_back(b.get());
        ranks_[column] = viewindex::RankBuilder::merged(all);
    }
    return ranks_[column];
}

const std::vector<int> &DataSet::sortedRows() const
{
    if (sortedRows_.size() == size_t(rowCount_))
        return sortedRows_;
    const int f = fieldIndex(sortField_);
    if (f < 0) {
        sortedRows_.resize(rowCount_);
        for (int r = 0; r < rowCount_; ++r)
            sortedRows_[r] = r;
        return sortedRows_;
    }
    // Descending reverses the values; empty ones stay last. Ties keep the result's order.
    sortedRows_ = viewindex::rowsByRank(ranksOf(visible_.at(f)), sortOrder_ == Qt::DescendingOrder);
    return sortedRows_;
}

int DataSet::placeRank(int column, int storedRow) const
{
    std::vector<int> &rank = ranks_[column];
    const QVariant value = cell(storedRow, column);
    if (compareValues(value, QVariant()) == 0)
        return kEmptyRank;
    // One row of each rank the other rows hold, the ranks in order: the value's place among them.
    int top = -1;
    for (int r = 0; r < rowCount_; ++r)
        if (r != storedRow && rank[r] != kEmptyRank)
            top = std::max(top, rank[r]);
    std::vector<int> rowOf(size_t(top + 1), -1);
    for (int r = 0; r < rowCount_; ++r)
        if (r != storedRow && rank[r] != kEmptyRank)
            rowOf[rank[r]] = r;
    std::vector<int> present; // ranks held
    for (int k = 0; k <= top; ++k)
        if (rowOf[k] >= 0)
            present.push_back(k);
    size_t lo = 0, hi = present.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (compareValues(cell(rowOf[present[mid]], column), value) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < present.size() && compareValues(cell(rowOf[present[lo]], column), value) == 0)
        return present[lo];
    const int place = lo < present.size() ? present[lo] : top + 1;
    if (lo < present.size())
        for (int r = 0; r < rowCount_; ++r)
            if (r != storedRow && rank[r] != kEmptyRank && rank[r] >= place)
                ++rank[r];
    return place;
}

std::string DataSet::findTextOfRow(int storedRow) const
{
    std::string text;
    for (int c : columnsOfFields(findCacheFields_))
        viewindex::appendFolded(text, cell(storedRow, c));
    return text;
}

void DataSet::viewCachesRowAdded(int storedRow)
{
    sortedRows_.clear();
    if (findTexts_.rows() == rowCount_ - 1)
        findTexts_.insertRow(storedRow, findTextOfRow(storedRow));
    else
        findTexts_.clear();
    for (size_t c = 0; c < ranks_.size(); ++c) {
        std::vector<int> &rank = ranks_[c];
        if (rank.size() != size_t(rowCount_ - 1)) {
            rank.clear();
            continue;
        }
        rank.insert(rank.begin() + storedRow, kEmptyRank);
        rank[storedRow] = placeRank(int(c), storedRow);
    }
}

void DataSet::viewCachesRowChanged(int storedRow)
{
    sortedRows_.clear();
    if (findTexts_.rows() == rowCount_)
        findTexts_.replaceRow(storedRow, findTextOfRow(storedRow));
    else
        findTexts_.clear();
    for (size_t c = 0; c < ranks_.size(); ++c) {
        if (ranked(int(c)))
            ranks_[c][storedRow] = placeRank(int(c), storedRow);
        else
            ranks_[c].clear();
    }
}

void DataSet::viewCachesRowRemoved(int storedRow)
{
    sortedRows_.clear();
    if (findTexts_.rows() == rowCount_)
        findTexts_.removeRow(storedRow);
    else
        findTexts_.clear();
    for (size_t c = 0; c < ranks_.size(); ++c) {
        if (ranked(int(c)))
            ranks_[c].erase(ranks_[c].begin() + storedRow);
        else
            ranks_[c].clear();
    }
}

bool DataSet::lessShown(int a, int b) const
{
    const int f = fieldIndex(sortField_);
    if (f < 0)
        return a < b;
    const int c = visible_.at(f);
    const QVariant va = cell(a, c), vb = cell(b, c);
    const bool ea = compareValues(va, QVariant()) == 0, eb = compareValues(vb, QVariant()) == 0;
    if (ea || eb)
        return !ea && eb ? true : (ea && eb ? a < b : false);
    const int order = compareValues(va, vb);
    if (order == 0)
        return a < b;
    return sortOrder_ == Qt::DescendingOrder ? order > 0 : order < 0;
}

bool DataSet::findReady(const QStringList &fields) const
{
    return findCacheFields_ == fields && findTexts_.rows() == rowCount_;
}

void DataSet::ensureFindCache(const QStringList &fields) const
{
    if (findReady(fields))
        return;
    findTexts_.clear();
    findTexts_.reserve(rowCount_, size_t(rowCount_) * 24);
    const QVector<int> cols = columnsOfFields(fields);
    for (int r = 0; r < rowCount_; ++r) {
        for (int c : cols)
            viewindex::appendFolded(findTexts_.text(), cell(r, c));
        findTexts_.endRow();
    }
    findTexts_.shrink();
    findCacheFields_ = fields;
}

QVector<int> DataSet::columnsOfFields(const QStringList &fields) const
{
    QVector<int> cols;
    for (const QString &f : fields) {
        const int i = fieldIndex(f);
        if (i >= 0)
            cols << visible_.at(i);
    }
    return cols;
}

// The sort's ranks and the find's texts that the view lacks, from one pass over the columns they
// look at, when the result can be read so: its rows are then read only as they are shown.
bool DataSet::scanForView(const QStringList &findFields)
{
    if (filtered_)
        return false; // the equality filter looks at the rows themselves
    const int sortField = sortField_.isEmpty() ? -1 : fieldIndex(sortField_);
    const int sortColumn = sortField < 0 ? -1 : visible_.at(sortField);
    const bool ranking = sortColumn >= 0 && !ranked(sortColumn);
    const bool finding = !findFields.isEmpty() && !findReady(findFields);
    if (!ranking && !finding)
        return true;
    QVector<int> cols;
    if (ranking)
        cols << sortColumn;
    const QVector<int> findCols = finding ? columnsOfFields(findFields) : QVector<int>();
    const int findFrom = int(cols.size());
    cols += findCols;
    // The bytes a row's find texts take, from the rows in memory.
    int bytesPerRow = 24;
    if (finding) {
        std::string sample;
        int sampled = 0;
        for (int r = 0; r < std::min(rowCount_, kPageRows); ++r) {
            bool held = true;
            for (int c : findCols) {
                const QVariant *v = readCell(r, c);
                held = held && v;
                if (v)
                    viewindex::appendFolded(sample, *v);
            }
            sampled += held ? 1 : 0;
        }
        if (sampled > 0)
            bytesPerRow = int(sample.size() / std::size_t(sampled)) + 2;
    }
    viewindex::ViewPass pass(ranking, findFrom, int(findCols.size()), rowCount_, bytesPerRow);
    if (!scanColumns(cols, pass) || pass.rows() != rowCount_)
        return false; // the result is not as counted any more: the rows are read instead
    if (ranking) {
        if (ranks_.size() < size_t(width()))
            ranks_.resize(width());
        ranks_[sortColumn] = pass.ranks();
    }
    if (finding) {
        findTexts_ = pass.texts();
        findCacheFields_ = findFields;
    }
    return true;
}

void DataSet::prepareFind(const QStringList &fields)
{
    if (!isOpen())
        return;
    if (!isComplete() && scanForView(fields))
        return;
    fetchAll();
    ensureFindCache(fields);
}

bool DataSet::buildView()
{
    view_.clear();
    baseCount_ = 0;
    if (!viewed())
        return true;
    if (!isComplete()) {
        // The view looks at every row: at the columns it needs, read in one pass where the result
        // allows it, else at the rows, read whole. A read the user stops drops the sort and the
        // find: the rows show in the result's own order, read as they are asked for.
        try {
            if (!scanForView(findText_.isEmpty() ? QStringList() : findFields_))
                fetchAll();
        } catch (const ReadCancelled &) {
            sortField_.clear();
            findText_.clear();
            dropViewCaches();
            return false;
        }
    }
    const int fc = filtered_ ? columnIndex(filterField_) : -1;
    const bool finding = !findText_.isEmpty();
    std::vector<char> hits;
    if (finding) {
        ensureFindCache(findFields_);
        hits = findTexts_.rowsHolding(foldForFind(findText_).toUtf8());
    }
    const bool sorting = !sortField_.isEmpty();
    const std::vector<int> *order = sorting ? &sortedRows() : nullptr;
    view_.reserve(rowCount_);
    for (int i = 0; i < rowCount_; ++i) {
        const int r = order ? (*order)[i] : i;
        if (filtered_ && !(fc >= 0 && passes(cell(r, fc))))
            continue;
        ++baseCount_;
        if (finding && !hits[r])
            continue;
        view_ << r;
    }
    return true;
}

void DataSet::dropMissingViewFields()
{
    if (!sortField_.isEmpty() && fieldIndex(sortField_) < 0)
        sortField_.clear();
    QStringList kept;
    for (const QString &f : std::as_const(findFields_))
        if (fieldIndex(f) >= 0)
            kept << f;
    findFields_ = kept;
    if (findFields_.isEmpty())
        findText_.clear();
}

int DataSet::currentStoredRow() const
{
    return isOpen() && current_ >= 0 && current_ < recordCount() ? sourceRow(current_) : -1;
}

void DataSet::setSort(const QString &field, Qt::SortOrder order)
{
    const int keep = currentStoredRow(); // before the view changes
    sortField_ = fieldIndex(field) >= 0 ? fieldName(fieldIndex(field)) : QString();
    sortOrder_ = order;
    sortedRows_.clear();
    refreshView(keep);
}

void DataSet::setFind(const QString &text, const QStringList &fields)
{
    const int keep = currentStoredRow(); // before the view changes
    // A text that holds the one before (a keystroke more) keeps only rows shown now.
    const bool narrowing = isOpen() && !findText_.isEmpty() && fields == findFields_
        && findReady(fields)
        && foldForFind(text).contains(foldForFind(findText_));
    findFields_ = fields;
    findText_ = text;
    dropMissingViewFields();
    refreshView(keep, narrowing && !findText_.isEmpty());
}

void DataSet::refreshView(int keep, bool narrow)
{
    if (!isOpen())
        return;
    keptCurrent_ = true;
    bool built = true;
    if (narrow) {
        // Few rows shown: each one looked at; many: one pass over every row's text.
        const QByteArray needle = foldForFind(findText_).toUtf8();
        ensureFindCache(findFields_);
        QVector<int> kept;
        kept.reserve(view_.size());
        if (view_.size() < rowCount_ / 16) {
            for (int r : std::as_const(view_))
                if (findTexts_.contains(r, needle))
                    kept << r;
        } else {
            const std::vector<char> hits = findTexts_.rowsHolding(needle);
            for (int r : std::as_const(view_))
                if (hits[r])
                    kept << r;
        }
        view_ = std::move(kept);
    } else {
        built = buildView();
    }
    int row = -1;
    if (keep >= 0) {
        if (!viewed())
            row = keep;
        else
            row = int(view_.indexOf(keep));
    }
    keptCurrent_ = row >= 0 || keep < 0;
    if (row < 0)
        row = recordCount() == 0 ? -1 : 0;
    current_ = row;
    emit reset();
    emit currentChanged(current_);
    tellCurrentRecord();
    if (!built)
        throw ReadCancelled();
}

void DataSet::takeColumns(const QStringList &columns, int rows)
{
    columns_ = columns;
    visible_.clear();
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_.at(i).compare(kHiddenKeyColumn, Qt::CaseInsensitive) != 0)
            visible_ << i;
    pages_.clear();
    rowKeys_.clear();
    rowCount_ = columns_.isEmpty() ? 0 : rows;
    pages_.resize(pagesFor(rowCount_));
    missingPages_ = int(pages_.size());
    lastRun_ = 0;
    current_ = -1;
    told_ = kUntold;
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
    rowKeys_.clear();
    rowCount_ = 0;
    missingPages_ = 0;
    lastRun_ = 0;
    view_.clear();
    baseCount_ = 0;
    dropViewCaches();
    current_ = -1;
}

void DataSet::rebuildView()
{
    dropViewCaches();
    dropMissingViewFields();
    buildView();
    current_ = recordCount() == 0 ? -1 : 0;
    if (told_ == kUntold)
        told_ = currentStoredRow(); // a result just read: its first row is no move away from another
    emit reset();
    emit currentChanged(current_);
}

const QVariant *DataSet::readCell(int storedRow, int column) const
{
    if (storedRow < 0 || storedRow >= rowCount_ || column < 0 || column >= width())
        return nullptr;
    const QVector<QVariant> &page = pages_[storedRow / kPageRows];
    return page.isEmpty() ? nullptr : &page.at((storedRow % kPageRows) * width() + column);
}

int DataSet::placeOfNewRow(const QVector<QVariant> &) { return rowCount_; }

void DataSet::forgetPagesFrom(int page)
{
    for (int p = page; p < int(pages_.size()); ++p) {
        if (!pages_[p].isEmpty()) {
            pages_[p].clear();
            ++missingPages_;
        }
    }
}

// The new row goes into its page when that page is in memory, each following page in memory
// passing its last row on to the next; a row passed to a page not read is dropped, since reading
// that page by the key before it brings the row back, and the pages after it are read again.
int DataSet::insertInPlace(int storedRow, const QVector<QVariant> &data)
{
    const int w = width();
    const int pos = std::clamp(storedRow, 0, rowCount_);
    ++rowCount_;
    if (int(pages_.size()) < pagesFor(rowCount_))
        pages_.emplace_back();
    QVector<QVariant> carry = data;
    carry.resize(w);
    int at = pos % kPageRows;
    for (int p = pos / kPageRows; p < int(pages_.size()); ++p) {
        QVector<QVariant> &page = pages_[p];
        if (page.isEmpty()) {
            if (p == int(pages_.size()) - 1 && rowCount_ - p * kPageRows == 1 && at == 0)
                page = carry; // a new last page holding only this row
            else
                forgetPagesFrom(p + 1);
            break;
        }
        for (int c = 0; c < w; ++c)
            page.insert(qsizetype(at) * w + c, carry.at(c));
        if (page.size() <= qsizetype(kPageRows) * w)
            break;
        carry = page.mid(qsizetype(kPageRows) * w, w);
        page.resize(qsizetype(kPageRows) * w);
        at = 0;
    }
    countMissingPages();
    rowKeys_.clear();
    dropViewCaches();
    if (told_ >= pos)
        ++told_;
    if (current_ >= pos)
        ++current_; // the current record keeps being current
    emit rowInserted(pos);
    return pos;
}

// The rows after the deleted one move up: each page in memory takes the first row of the next
// one; a page whose next one is not read lacks its last row and is read again, with the pages
// after it.
void DataSet::removeInPlace(int storedRow)
{
    const int w = width();
    const int first = storedRow / kPageRows;
    int p = first;
    if (!pages_[p].isEmpty())
        pages_[p].remove(qsizetype(storedRow % kPageRows) * w, w);
    for (; p < int(pages_.size()); ++p) {
        if (pages_[p].isEmpty()) {
            forgetPagesFrom(p);
            break;
        }
        const bool last = p == int(pages_.size()) - 1;
        if (last)
            break;
        if (pages_[p + 1].isEmpty()) {
            pages_[p].clear();
            forgetPagesFrom(p + 1);
            break;
        }
        pages_[p].append(pages_[p + 1].mid(0, w));
        pages_[p + 1].remove(0, w);
    }
    --rowCount_;
    if (int(pages_.size()) > pagesFor(rowCount_))
        pages_.pop_back();
    countMissingPages();
}

void DataSet::countMissingPages()
{
    missingPages_ = 0;
    for (const QVector<QVariant> &page : pages_)
        if (page.isEmpty())
            ++missingPages_;
}

int DataSet::appendRow(const QVector<QVariant> &data)
{
    if (inKeyOrder() && !viewed())
        return insertInPlace(placeOfNewRow(data), data);
    fetchAll(); // a new row goes after the last one read
    rowKeys_.clear(); // every row is read: no row is read by its key any more
    const int w = width();
    if (pages_.empty() || pages_.back().size() == qsizetype(kPageRows) * w)
        pages_.emplace_back();
    for (int c = 0; c < w; ++c)
        pages_.back() << data.value(c);
    ++rowCount_;
    viewCachesRowAdded(rowCount_ - 1);
    int row = viewed() ? int(view_.size()) : rowCount_ - 1;
    if (viewed()) {
        if (filtered_) {
            const int c = columnIndex(filterField_);
            if (!(c >= 0 && passes(data.value(c))))
                return -1;
        }
        ++baseCount_;
        // A new row is shown even when the find would not keep it; a sorted view takes it at its
        // place in the order.
        const int stored = rowCount_ - 1;
        if (!sortField_.isEmpty())
            row = int(std::upper_bound(view_.begin(), view_.end(), stored,
                                       [&](int a, int b) { return lessShown(a, b); })
                      - view_.begin());
        view_.insert(row, stored);
        if (current_ >= row)
            ++current_; // the current record keeps being current
    }
    emit rowInserted(row);
    return row;
}

void DataSet::replaceRow(int row, const QVector<QVariant> &data)
{
    const int src = sourceRow(row);
    for (int c = 0; c < width(); ++c)
        cellRef(src, c) = data.value(c);
    viewCachesRowChanged(src); // the row keeps its place in the view until the next sort or find
    emit rowChanged(row);
}

void DataSet::removeRow(int row)
{
    const int src = sourceRow(row);
    viewCachesRowRemoved(src);
    const int w = width();
    const int page = src / kPageRows;
    if (rowKeys_.size() == size_t(rowCount_))
        rowKeys_.erase(rowKeys_.begin() + src);
    else
        rowKeys_.clear();
    if (!isComplete() && inKeyOrder()) {
        removeInPlace(src);
    } else if (!isComplete()) {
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
    if (viewed()) {
        view_.removeAt(row);
        --baseCount_;
        for (int &v : view_)
            if (v > src)
                --v;
    }
    if (told_ == src)
        told_ = kGone;
    else if (told_ > src)
        --told_;
    if (row < current_)
        --current_; // the current record keeps being current
    emit rowRemoved(row);
    const int n = recordCount();
    if (n == 0)
        current_ = -1;
    else if (current_ >= n)
        current_ = n - 1;
    emit currentChanged(current_);
    tellCurrentRecord();
}

DataSource *newDataSource(DataSet *dataSet, QObject *owner, const QString &name)
{
    auto *source = new DataSource(dataSet, owner);
    source->setObjectName(name);
    return source;
}
