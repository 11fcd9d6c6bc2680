// Rows in memory with a current row and an optional equality filter.
#include "data/dataset.h"
#include "data/connection.h"
#include "data/dberror.h"
#include <QDate>
#include <QDateTime>
#include <QTime>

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
    if (!open_ && rowCount_ == 0 && columns_.isEmpty())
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

void DataSet::setCurrentRow(int row)
{
    if (view_.isEmpty())
        row = -1;
    else if (row >= view_.size())
        row = view_.size(); // past the last row: eof
    else if (row < 0)
        row = 0;
    if (row == current_)
        return;
    current_ = row;
    emit currentChanged(current_ < view_.size() ? current_ : -1);
}

void DataSet::next()
{
    if (current_ >= 0 && current_ < view_.size())
        setCurrentRow(current_ + 1);
}

QVariant DataSet::value(int row, int field) const
{
    if (row < 0 || row >= view_.size() || field < 0 || field >= visible_.size())
        return {};
    return cell(view_.at(row), visible_.at(field));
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
    QStringList texts;
    texts.reserve(recordCount());
    for (int r = 0; r < recordCount(); ++r)
        texts << text(r, field);
    return texts;
}

QVariant DataSet::rawValue(int row, const QString &column) const
{
    const int c = columnIndex(column);
    if (c < 0 || row < 0 || row >= view_.size())
        return {};
    return cell(view_.at(row), c);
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
    filtered_ = on;
    rebuildView();
}

void DataSet::load(const QStringList &columns, QVector<QVariant> cells)
{
    columns_ = columns;
    visible_.clear();
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_.at(i).compare(kHiddenKeyColumn, Qt::CaseInsensitive) != 0)
            visible_ << i;
    cells_ = std::move(cells);
    rowCount_ = columns_.isEmpty() ? 0 : int(cells_.size() / columns_.size());
    current_ = -1;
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
    const int w = width();
    return cells_.mid(view_.at(row) * w, w);
}

void DataSet::clearData()
{
    columns_.clear();
    visible_.clear();
    cells_.clear();
    rowCount_ = 0;
    view_.clear();
    current_ = -1;
}

void DataSet::rebuildView()
{
    view_.clear();
    const int c = filtered_ ? columnIndex(filterField_) : -1;
    view_.reserve(rowCount_);
    for (int i = 0; i < rowCount_; ++i) {
        if (filtered_ && !(c >= 0 && passes(cell(i, c))))
            continue;
        view_ << i;
    }
    current_ = view_.isEmpty() ? -1 : 0;
    emit reset();
    emit currentChanged(current_);
}

int DataSet::appendRow(const QVector<QVariant> &data)
{
    for (int c = 0; c < width(); ++c)
        cells_ << data.value(c);
    ++rowCount_;
    const int c = filtered_ ? columnIndex(filterField_) : -1;
    if (filtered_ && !(c >= 0 && passes(data.value(c))))
        return -1;
    view_ << rowCount_ - 1;
    const int row = int(view_.size() - 1);
    emit rowInserted(row);
    return row;
}

void DataSet::replaceRow(int row, const QVector<QVariant> &data)
{
    const int base = view_.at(row) * width();
    for (int c = 0; c < width(); ++c)
        cells_[base + c] = data.value(c);
    emit rowChanged(row);
}

void DataSet::removeRow(int row)
{
    const int src = view_.at(row);
    cells_.remove(src * width(), width());
    --rowCount_;
    view_.removeAt(row);
    for (int &v : view_)
        if (v > src)
            --v;
    emit rowRemoved(row);
    if (view_.isEmpty())
        current_ = -1;
    else if (current_ >= view_.size())
        current_ = view_.size() - 1;
    emit currentChanged(current_);
}

DataSource *newDataSource(DataSet *dataSet, QObject *owner, const QString &name)
{
    auto *source = new DataSource(dataSet, owner);
    source->setObjectName(name);
    return source;
}
