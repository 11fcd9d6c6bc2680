// Small factories for the flat controls: each control gets its objectName, caption and flat look.
#pragma once
#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStyle>
#include <QStringList>
#include <functional>

#include "data/sqlparams.h"

class Query;

namespace ui {
QLabel *newLabel(QWidget *parent, const QString &name, const QString &text);
// A flat button (the flat speed buttons) or an ordinary one.
QPushButton *newButton(QWidget *parent, const QString &name, const QString &caption, bool flat = true);
QLineEdit *newEdit(QWidget *parent, const QString &name, bool password = false);
// editable: the user may type any text (drop-down style), taken exactly as typed (no completion);
// otherwise pick-only (drop-down list). No item is chosen; an editable combo shows `text`.
QComboBox *newCombo(QWidget *parent, const QString &name, bool editable, const QStringList &items = {},
                    const QString &text = {});
// A panel that groups controls, drawn with the frame `shape`.
QFrame *newPanel(QWidget *parent, const QString &name, QFrame::Shape shape);

// The style's standard icon, read from its image files only when first drawn: a window created at
// start but shown later (or never) costs nothing for its icons.
QIcon standardIcon(QStyle::StandardPixmap which);

// Pick lists. A pick list's items are replaced as a whole, through the combo's model (fast for
// tens of thousands of entries); afterwards nothing is chosen, and an editable combo keeps the
// text it shows.
void fillPickList(QComboBox *combo, const QStringList &items);
// The items are `leading`, then one column (by position) of every row that `statement` returns, in
// the order the database returns them, on the connection of the borrowed query `q` (left closed).
// A long result is not read whole: the list keeps it open and reads its entries as the popup shows
// them (ui/picklist.h). `pageKey` (see Query::setPageKey) lets a server read it so too.
void fillPickList(QComboBox *combo, Query &q, const QString &statement, const SqlParams &params = {},
                  int column = 0, const QStringList &leading = {}, const QString &pageKey = {});
// No items, nothing chosen, no text.
void emptyPickList(QComboBox *combo);

// Enter in `box` is swallowed (nothing typed) and runs `action` (which is guarded).
void onEnter(QWidget *box, std::function<void()> action);

// Runs `action` (guarded) when an entry is picked from the combo's list. Unlike QComboBox::activated,
// finishing an editable combo's text (Return, or leaving the box) is no pick, even when the text
// equals an entry.
void onPick(QComboBox *combo, std::function<void()> action);
template <class Receiver, class Handler> void onPick(QComboBox *combo, Receiver *receiver, Handler handler)
{
    onPick(combo, [receiver, handler] { (receiver->*handler)(); });
}
} // namespace ui
