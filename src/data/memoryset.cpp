// A data set over computed rows.
#include "data/memoryset.h"

MemoryDataSet::MemoryDataSet(QObject *parent) : DataSet(nullptr, parent) {}

void MemoryDataSet::setRows(const QStringList &columns, const QVector<QVector<QVariant>> &rows)
{
    columns_ = columns;
    rows_ = rows;
    // A closed set only keeps the rows, and open() loads them later, so setRows() may come before
    // it.
    if (isOpen())
        load(columns_, rows_);
}

void MemoryDataSet::open()
{
    open_ = true;
    load(columns_, rows_);
}
