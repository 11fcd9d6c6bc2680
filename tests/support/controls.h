// Reading the controls of a window under test: children by objectName, lists, grid cells.
#pragma once
#include "ui/grid.h"
#include <QComboBox>
#include <QList>
#include <QStringList>
#include <QWidget>

namespace jxtest {

// The child of `w` with that objectName; the test process stops when there is none.
template <class T> T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

QStringList items(const QComboBox *combo);      // every entry, in list order
QStringList sorted(QStringList list);
QStringList titles(const ui::DataGrid *grid);   // column titles as shown
QList<int> widths(const ui::DataGrid *grid);    // column widths in pixels
QStringList gridColumn(const ui::DataGrid *grid, int column); // every row's cell, in row order
int gridRow(const ui::DataGrid *grid, int column, const QString &text); // the first row showing it, or -1

} // namespace jxtest
