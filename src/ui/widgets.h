// Small factories for the flat controls: each control gets its objectName, caption and flat look.
#pragma once
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStyle>
#include <QStringList>
#include <functional>

class DataSet;

namespace ui {
QLabel *newLabel(QWidget *parent, const QString &name, const QString &text);
// A flat button (the flat speed buttons) or an ordinary one.
QPushButton *newButton(QWidget *parent, const QString &name, const QString &caption, bool flat = true);
QLineEdit *newEdit(QWidget *parent, const QString &name, bool password = false);
// editable: the user may type any text (drop-down style), taken exactly as typed (no completion);
// otherwise pick-only (drop-down list).
QComboBox *newCombo(QWidget *parent, const QString &name, bool editable, const QStringList &items = {});

// The style's standard icon, read from its image files only when first drawn: a window created at
// start but shown later (or never) costs nothing for its icons.
QIcon standardIcon(QStyle::StandardPixmap which);

// Fills a pick list from one column (by position) of every row of an open data set, in order,
// through the combo's model (fast for tens of thousands of entries). clear=false appends.
// Afterwards nothing is chosen; an editable combo keeps the text it shows.
void fillPickList(QComboBox *combo, const DataSet &rows, int column, bool clear = true);
void setPickList(QComboBox *combo, const QStringList &items);

// Enter in `box` is swallowed (nothing typed) and runs `action` (which is guarded).
void onEnter(QWidget *box, std::function<void()> action);
} // namespace ui
