// Pick lists of the distinct values of one column. Read as "select distinct", the database goes
// through every row of the table; where an index leads with the column, one seek per value finds
// the same values, so the list costs what its entries cost, whatever the number of rows.
#pragma once
#include <QString>
#include <QStringList>
#include <QVector>

class Connection;

namespace distinctvalues {

// `plain` ("select distinct <column> [as <alias>] from <table>") as it stands, or, where index
// `index` of `table` exists and the database can seek through it, a statement giving the same
// values in the index's order: the order the plain statement gives when the database reads it
// through that index (on the embedded database it does).
QString statement(Connection &c, const QString &plain, const QString &table, const QString &column,
                  const QString &alias, const QString &index);

// One pick list: its plain statement and what statement() takes beside it.
struct Source {
    QString plain;
    QString table;
    QString column;
    QString alias;
    QString index;
};

// statement() of each source, the indexes looked for together (one round trip on a server that
// takes several statements at once).
QStringList statements(Connection &c, const QVector<Source> &sources);

} // namespace distinctvalues
