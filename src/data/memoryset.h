// A data set over rows the program has computed rather than read (the reminder board, the list of
// an exam day), so that a grid shows, prints and exports them as it does a table.
#pragma once
#include "data/dataset.h"

class MemoryDataSet : public DataSet {
    Q_OBJECT
public:
    explicit MemoryDataSet(QObject *parent = nullptr);
    // The rows to show, each with one value per column; an open data set shows them at once.
    void setRows(const QStringList &columns, const QVector<QVector<QVariant>> &rows);
    void open() override; // shows the rows last set

private:
    QStringList columns_;
    QVector<QVector<QVariant>> rows_;
};
