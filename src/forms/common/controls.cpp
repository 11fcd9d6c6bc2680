// What windows build their boxes with: the boxes' texts, labels and edit boxes, rows, the tab order.
#include "forms/common/controls.h"
#include "ui/widgets.h"
#include <QBoxLayout>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSet>

namespace forms {

// Reads and writes the text of line edits and combo boxes, makes named labels and edits, and
// arranges widgets in rows. A window makes its controls first, places them with row() or rows(),
// and calls tabInLayoutOrder() once the layout is complete, since that walks the items then
// present. Controls of another kind read as empty text here.
QString controlText(const QWidget *control)
{
    if (auto *edit = qobject_cast<const QLineEdit *>(control))
        return edit->text();
    if (auto *combo = qobject_cast<const QComboBox *>(control))
        return combo->currentText();
    return {};
}

void setControlText(QWidget *control, const QString &text)
{
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        edit->setText(text);
    } else if (auto *combo = qobject_cast<QComboBox *>(control)) {
        // An unknown text gives index -1, which clears the choice. The typed text must be set
        // afterwards, because changing the index also changes what an editable box shows; a box
        // that is not editable stays blank.
        combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
        if (combo->isEditable())
            combo->setEditText(text);
    }
}

void makeLabels(QWidget *parent, std::initializer_list<LabelLine> labels)
{
    for (const LabelLine &l : labels)
        *l.label = ui::newLabel(parent, QString::fromLatin1(l.name), QString::fromUtf8(l.caption));
}

void makeEdits(QWidget *parent, std::initializer_list<QLineEdit **> edits)
{
    // Counting starts again with each call, so two calls for one parent would both make an Edit1.
    int n = 0;
    for (QLineEdit **edit : edits)
        *edit = ui::newEdit(parent, QStringLiteral("Edit%1").arg(++n));
}

QBoxLayout *row(const QList<QWidget *> &controls)
{
    // Made without a parent, so the caller has to put it on a widget or into another layout.
    auto *layout = new QHBoxLayout;
    for (QWidget *w : controls)
        layout->addWidget(w);
    return layout;
}

QGridLayout *rows(std::initializer_list<QList<QWidget *>> controls)
{
    auto *layout = new QGridLayout;
    int r = 0;
    for (const QList<QWidget *> &line : controls) {
        for (int c = 0; c < line.size(); ++c)
            layout->addWidget(line.at(c), r, c);
        ++r;
    }
    return layout;
}

namespace {
void collectWidgets(QLayoutItem *item, QList<QWidget *> &out, QSet<QLayoutItem *> &seen);

void collectWidgets(QLayout *layout, QList<QWidget *> &out, QSet<QLayoutItem *> &seen)
{
    // A grid is walked by cell, because its item order is the order of adding and not the position
    // on screen.
    if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        for (int r = 0; r < grid->rowCount(); ++r)
            for (int c = 0; c < grid->columnCount(); ++c)
                collectWidgets(grid->itemAtPosition(r, c), out, seen);
    } else {
        for (int i = 0; i < layout->count(); ++i)
            collectWidgets(layout->itemAt(i), out, seen);
    }
}

void collectWidgets(QLayoutItem *item, QList<QWidget *> &out, QSet<QLayoutItem *> &seen)
{
    // An empty cell gives null, and an item spanning two columns is met twice; it counts at its
    // first cell.
    if (!item || seen.contains(item))
        return;
    seen.insert(item);
    if (QWidget *w = item->widget())
        out << w;
    else if (QLayout *inner = item->layout())
        collectWidgets(inner, out, seen);
}
} // namespace

void tabInLayoutOrder(QLayout *layout)
{
    QList<QWidget *> widgets;
    QSet<QLayoutItem *> seen;
    collectWidgets(layout, widgets, seen);
    QWidget *previous = nullptr;
    for (QWidget *w : std::as_const(widgets)) {
        if (!(w->focusPolicy() & Qt::TabFocus))
            continue;
        // Widgets are linked in pairs: A, B, C gives A to B, then B to C. Those that Tab does not
        // reach, such as plain labels, were skipped above.
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

} // namespace forms
