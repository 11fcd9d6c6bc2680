// The widths of the text columns as the schema scripts declare them (varchar(n), nvarchar(n),
// char(n)): what limits the boxes that write to those columns.
#pragma once
#include "data/connectionsettings.h"
#include <QHash>
#include <QString>

namespace schema {
// Table name -> column name -> declared width in characters; 0 for a column with no width
// (numbers, dates, unbounded text). Names as the script spells them, without their quotes.
using ColumnWidths = QHash<QString, QHash<QString, int>>;

// The widths declared by the CREATE TABLE statements of a script's text.
ColumnWidths parseColumnWidths(const QString &scriptText);
// The widths in the script carried for `dialect`, read once.
const ColumnWidths &columnWidths(Dialect dialect);
// The width of one column in the script for `dialect`: 0 when it has none, -1 when the script has
// no such column.
int columnWidth(Dialect dialect, const QString &table, const QString &column);
} // namespace schema
