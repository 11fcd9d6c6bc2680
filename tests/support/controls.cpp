// Reading the controls of a window under test: children by objectName, lists, grid cells.
#include "controls.h"
#include "data/dataset.h"

namespace jxtest {

// Reads combo boxes and grids into plain lists that a test can compare whole. The grid readers go
// through the grid's own accessors, and gridRow searches the list that gridColumn builds.
QStringList items(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList titles(const ui::DataGrid *grid)
{
    QStringList out;
    for (int c = 0; c < grid->columnCountShown(); ++c)
        out << grid->columnTitle(c);
    return out;
}

QList<int> widths(const ui::DataGrid *grid)
{
    QList<int> out;
    for (int c = 0; c < grid->columnCountShown(); ++c)
        out << grid->columnWidthPx(c);
    return out;
}

QStringList gridColumn(const ui::DataGrid *grid, int column)
{
    QStringList out;
    const DataSet *ds = grid->dataSet();
    // A grid with no data set, or a closed one, gives an empty list, so gridRow answers -1 for it.
    for (int r = 0; ds && ds->isOpen() && r < ds->recordCount(); ++r)
        out << grid->cellText(r, column);
    return out;
}

int gridRow(const ui::DataGrid *grid, int column, const QString &text)
{
    return int(gridColumn(grid, column).indexOf(text));
}

} // namespace jxtest
