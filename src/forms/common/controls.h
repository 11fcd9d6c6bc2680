// What windows build their boxes with: labels and edit boxes by name, rows of controls, the tab
// order of a layout, and the text a box holds.
#pragma once
#include <QList>
#include <QString>
#include <initializer_list>

class QBoxLayout;
class QGridLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QWidget;

namespace forms {

// The text a box holds (a combo box: what it shows, picked or typed), and setting it (a combo box
// takes any text, also one that is none of its items).
QString controlText(const QWidget *control);
void setControlText(QWidget *control, const QString &text);

// One label to make: where it goes, its name and its caption.
struct LabelLine {
    QLabel **label;
    const char *name;
    const char *caption;
};
void makeLabels(QWidget *parent, std::initializer_list<LabelLine> labels);
// Edit boxes named Edit1, Edit2, ... in the order given.
void makeEdits(QWidget *parent, std::initializer_list<QLineEdit **> edits);
// Controls side by side.
QBoxLayout *row(const QList<QWidget *> &controls);
// Rows of controls in the columns of a grid.
QGridLayout *rows(std::initializer_list<QList<QWidget *>> controls);
// Makes the tab order follow the layout: top to bottom, and left to right within a row.
void tabInLayoutOrder(QLayout *layout);

} // namespace forms
