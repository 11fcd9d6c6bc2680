// Filling test and benchmark databases quickly: many rows per statement, one transaction.
#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class Connection;

namespace jxtest {
// Inserts `count` rows of `columns` into `table`, value(row, column) for each value, a hundred rows
// per statement, in one transaction (rolled back on an error, which is rethrown).
void insertRows(Connection &c, const QString &table, const QStringList &columns, int count,
                const std::function<QVariant(int row, int col)> &value);
} // namespace jxtest
