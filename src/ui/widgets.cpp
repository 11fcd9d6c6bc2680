// Flat control factories, pick lists filled through models, Enter-key wiring.
#include "ui/widgets.h"
#include "ui/picklist.h"
#include "data/query.h"
#include "ui/guard.h"
#include "data/edition.h"
#include "ui/fonts.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QIconEngine>
#include <QKeyEvent>
#include <QListView>
#include <QPointer>
#include <QProxyStyle>
#include <QStringListModel>
#include <QTimer>

namespace ui {

namespace {
// The application's style, with "*" for the characters of a password. A style sheet would say the
// same, but the first style sheet of a program builds Qt's style sheet machinery, which cost the
// login window about a millisecond before its first paint.
class PasswordStyle : public QProxyStyle {
public:
    PasswordStyle() : QProxyStyle(QApplication::style()->name()) { setParent(qApp); }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle *passwordStyle()
{
    static QPointer<QStyle> style;
    if (!style)
        style = new PasswordStyle;
    return style;
}

// Stands in for a standard icon until something needs its pixels or sizes.
class LazyStandardIcon : public QIconEngine {
public:
    explicit LazyStandardIcon(QStyle::StandardPixmap which) : which_(which) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("jx.lazy.standard"); }
    QIconEngine *clone() const override { return new LazyStandardIcon(which_); }

private:
    QIcon &icon()
    {
        if (!loaded_) {
            loaded_ = true;
            icon_ = QApplication::style()->standardIcon(which_);
        }
        return icon_;
    }

    QStyle::StandardPixmap which_;
    bool loaded_ = false;
    QIcon icon_;
};
} // namespace

QIcon standardIcon(QStyle::StandardPixmap which)
{
    return QIcon(new LazyStandardIcon(which));
}

QLabel *newLabel(QWidget *parent, const QString &name, const QString &text)
{
    auto *w = new QLabel(text, parent);
    w->setObjectName(name);
    return w;
}

QPushButton *newButton(QWidget *parent, const QString &name, const QString &caption, bool flat)
{
    auto *w = new QPushButton(caption, parent);
    w->setObjectName(name);
    // The school's edition draws the flat buttons framed, with the style's hover: they look like
    // buttons, with the same captions in the same places.
    w->setFlat(flat && !edition::school());
    w->setAutoDefault(false);
    w->setDefault(false);
    return w;
}

QLineEdit *newEdit(QWidget *parent, const QString &name, bool password)
{
    auto *w = new QLineEdit(parent);
    w->setObjectName(name);
    if (password) {
        // Every typed character shows as "*".
        w->setEchoMode(QLineEdit::Password);
        w->setStyle(passwordStyle());
    }
    return w;
}

QComboBox *newCombo(QWidget *parent, const QString &name, bool editable, const QStringList &items,
                    const QString &text)
{
    auto *w = new QComboBox(parent);
    w->setObjectName(name);
    w->setEditable(editable);
    w->setInsertPolicy(QComboBox::NoInsert);
    // Long pick lists: no measuring of every entry, uniform rows in the popup.
    w->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    w->setMinimumContentsLength(8);
    // The combo's own list view, set up for long lists: a view of our own would be a second one
    // built and thrown away per combo box, which doubled the cost of creating the windows.
    if (auto *view = qobject_cast<QListView *>(w->view())) {
        view->setUniformItemSizes(true);
        view->setLayoutMode(QListView::Batched);
        view->setBatchSize(200);
        if (edition::school()) // rows as tall as Chinese text needs (uniform: the first row's height)
            makeRowsTallEnough(view);
    }
    // What the user types stays exactly as typed: no completion from the list.
    if (editable)
        w->setCompleter(nullptr);
    // Fixed entries go into the combo's own model; a list filled from the database gets a string
    // list model at its first fill (swapping models costs more than building the combo box).
    if (!items.isEmpty()) {
        w->addItems(items);
        w->setCurrentIndex(-1);
    }
    if (!text.isEmpty())
        w->setEditText(text);
    return w;
}

QFrame *newPanel(QWidget *parent, const QString &name, QFrame::Shape shape)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameShape(shape);
    panel->setFrameShadow(QFrame::Plain);
    return panel;
}

namespace {
// Puts `model` under the combo box; nothing is chosen afterwards and an editable combo keeps its text.
void setPickModel(QComboBox *combo, QAbstractItemModel *model)
{
    const QString text = combo->isEditable() ? combo->currentText() : QString();
    combo->setModel(model); // the combo box deletes the model it had, which was its child
    combo->setCurrentIndex(-1);
    if (combo->isEditable())
        combo->setEditText(text);
}
} // namespace

void fillPickList(QComboBox *combo, const QStringList &items)
{
    auto *model = qobject_cast<QStringListModel *>(combo->model());
    if (!model) {
        setPickModel(combo, new QStringListModel(items, combo));
        return;
    }
    const QString text = combo->isEditable() ? combo->currentText() : QString();
    model->setStringList(items);
    // A freshly filled list has nothing chosen (Qt would choose its first entry); a typed text stays.
    combo->setCurrentIndex(-1);
    if (combo->isEditable())
        combo->setEditText(text);
}

void fillPickList(QComboBox *combo, Query &q, const QString &statement, const SqlParams &params, int column,
                  const QStringList &leading)
{
    q.close();
    auto *result = new Query(q.connection());
    try {
        result->reopen(statement, params);
    } catch (...) {
        delete result;
        throw;
    }
    if (result->isComplete()) {
        const QStringList texts = leading + result->columnTexts(column);
        delete result;
        fillPickList(combo, texts);
        return;
    }
    setPickModel(combo, new PickListModel(leading, result, column, params, combo));
}

void emptyPickList(QComboBox *combo)
{
    fillPickList(combo, {});
    if (combo->isEditable())
        combo->clearEditText();
}

namespace {
class EnterFilter : public QObject {
public:
    EnterFilter(QObject *parent, std::function<void()> action) : QObject(parent), action_(std::move(action)) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                if (event->type() == QEvent::KeyPress)
                    guarded(action_);
                event->accept();
                return event->type() == QEvent::KeyPress;
            }
        }
        return false;
    }

private:
    std::function<void()> action_;
};
} // namespace

void onEnter(QWidget *box, std::function<void()> action)
{
    auto *filter = new EnterFilter(box, std::move(action));
    box->installEventFilter(filter);
    if (auto *combo = qobject_cast<QComboBox *>(box); combo && combo->lineEdit())
        combo->lineEdit()->installEventFilter(filter);
}

namespace {
// Notes that a combo's text is being finished (Return, or the focus leaving it), until the event
// loop next runs: QComboBox then reports an "activated" entry when the text equals one.
class FinishWatcher : public QObject {
public:
    using QObject::QObject;
    bool finishing = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        bool finishes = event->type() == QEvent::FocusOut;
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            finishes = key == Qt::Key_Return || key == Qt::Key_Enter;
        }
        if (finishes && !finishing) {
            finishing = true;
            QTimer::singleShot(0, this, [this] { finishing = false; });
        }
        return false;
    }
};
} // namespace

void onPick(QComboBox *combo, std::function<void()> action)
{
    FinishWatcher *watcher = nullptr;
    if (combo->lineEdit()) {
        watcher = new FinishWatcher(combo);
        combo->lineEdit()->installEventFilter(watcher);
    }
    QObject::connect(combo, &QComboBox::activated, combo, [watcher, action = std::move(action)] {
        if (!watcher || !watcher->finishing)
            guarded(action);
    });
}

} // namespace ui
