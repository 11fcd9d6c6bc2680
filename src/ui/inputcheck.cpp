// Binding boxes to what they write, refusing input beyond a box's limit, and the check before writing.
#include "ui/inputcheck.h"
#include "data/columnwidths.h"
#include "data/connectionuse.h"
#include "data/dberror.h"
#include "data/dialect.h"
#include "data/text.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QToolTip>
#include <QValidator>

namespace ui {

namespace {

// Ties each bound box to an InputBinding child object that holds its caption, its column and any
// limit of its own. That object serves two moments: while the user edits, a validator refuses text
// that is too long, and before writing, check() throws DbError for the first box with a forbidden
// character or too long a text. Binding has to come first for the length to count: an unbound box
// has its characters checked but has no limit. The limit is worked out at each use, not stored, so
// both moments follow the same rule.
QString boxText(const QWidget *box)
{
    if (auto *edit = qobject_cast<const QLineEdit *>(box))
        return edit->text();
    if (auto *combo = qobject_cast<const QComboBox *>(box))
        return combo->currentText();
    return {};
}

// A box for which this returns null still gets its binding, so its caption and limit work in
// check(); it only goes without the validator and the tip.
QLineEdit *lineEditOf(QWidget *box)
{
    if (auto *edit = qobject_cast<QLineEdit *>(box))
        return edit;
    if (auto *combo = qobject_cast<QComboBox *>(box))
        return combo->lineEdit(); // none for a pick-only combo box
    return nullptr;
}

} // namespace

// What a box is bound to; a child of the box, so it lives as long as the box.
class InputBinding : public QObject {
    Q_OBJECT
public:
    InputBinding(QWidget *box, const QLabel *caption, const QString &table, const QString &column, int limit)
        : QObject(box), caption(caption), table(table), column(column), ownLimit(limit)
    {
        // bindingOf() and boundBoxes() search for the object by this name, so the string must stay
        // the same in all three places.
        setObjectName(QStringLiteral("inputBinding"));
    }

    int limit() const
    {
        // bindToColumn() passes 0 here, which leads on to the column's width. A negative width
        // becomes 0, which the callers read as no limit.
        if (ownLimit > 0)
            return ownLimit;
        // Without a connection, the embedded database's widths.
        return qMax(0, schema::columnWidth(SqlDialect::of(conn::defaultConnection()).kind(), table, column));
    }

    // The label may be destroyed before the box; the pointer then turns null and fieldName() falls
    // back to the objectName.
    QPointer<const QLabel> caption;
    QString table;
    QString column;
    int ownLimit;
    // True from a refused edit until its queued tip has run, so several refusals in one pass of
    // the event loop give one tip.
    bool tipPending = false;
};

namespace {

InputBinding *bindingOf(const QWidget *box)
{
    // Direct children only, so a binding on a widget nested inside the box is not taken for the
    // box's own.
    return box ? box->findChild<InputBinding *>(QStringLiteral("inputBinding"), Qt::FindDirectChildrenOnly)
               : nullptr;
}

// Refuses a text longer than the box's limit. Qt then undoes the keystroke or paste that made it.
class LengthValidator : public QValidator {
public:
    LengthValidator(const InputBinding *binding, QObject *parent) : QValidator(parent), binding_(binding) {}
    State validate(QString &input, int &) const override
    {
        // Asked again at each validation, so a changed binding takes effect without a new
        // validator. With a limit of 20, a text of 20 units is accepted and one of 21 is refused.
        const int limit = binding_->limit();
        return limit > 0 && input.size() > limit ? Invalid : Acceptable;
    }

private:
    const InputBinding *binding_;
};

QString limitTip(const QWidget *box, int limit)
{
    return QStringLiteral("“%1”最多 %2 个字符，这次输入会超出，没有接受").arg(fieldName(box)).arg(limit);
}

void bind(QWidget *box, const QLabel *caption, const QString &table, const QString &column, int limit)
{
    // A box bound again keeps its object and only the fields change: the validator and the
    // connection below hold this pointer, and a second set would answer each refusal twice.
    auto *binding = bindingOf(box);
    if (binding) {
        binding->caption = caption;
        binding->table = table;
        binding->column = column;
        binding->ownLimit = limit;
        return;
    }
    binding = new InputBinding(box, caption, table, column, limit);
    QLineEdit *edit = lineEditOf(box);
    if (!edit)
        return;
    edit->setValidator(new LengthValidator(binding, binding));
    // Qt reports a refused edit (and also a long text set by the program, which it keeps): once
    // the edit has been handled, a box that still fits was refused input, and says so.
    QObject::connect(edit, &QLineEdit::inputRejected, binding, [box, edit, binding] {
        if (binding->tipPending)
            return;
        binding->tipPending = true;
        // The binding is the timer's context, so the call is dropped if the box is destroyed
        // before it runs.
        QTimer::singleShot(0, binding, [box, edit, binding] {
            binding->tipPending = false;
            const int limit = binding->limit();
            if (limit > 0 && edit->text().size() <= limit)
                QToolTip::showText(box->mapToGlobal(QPoint(0, box->height())), limitTip(box, limit), box);
        });
    });
}

// Pads to four hex digits: the unit 0x1f becomes "U+001F".
QString codeOf(QChar c) { return QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper(); }

// Boxes are taken in list order, and in each the characters come before the length, so a box with
// both faults is reported for its character. With `length` false only the second test is skipped.
void check(const QList<const QWidget *> &boxes, bool length)
{
    for (const QWidget *box : boxes) {
        const QString text = boxText(box);
        const qsizetype bad = forbiddenCharacterAt(text);
        if (bad >= 0) {
            // One UTF-16 unit, not a whole character: half a surrogate pair has no character to
            // show, hence its separate wording.
            const QChar c = text.at(bad);
            const QString what = c.isSurrogate() ? QStringLiteral("无效的字符") : QStringLiteral("不能保存的控制字符");
            throw DbError(QStringLiteral("“%1”含有%2 %3（第 %4 个字符），请删去后再试")
                              .arg(fieldName(box), what, codeOf(c))
                              .arg(characterNumber(text, bad)));
        }
        const int limit = inputLimit(box);
        if (length && limit > 0 && text.size() > limit)
            throw DbError(QStringLiteral("“%1”最多 %2 个字符，现有 %3 个，请删减后再试")
                              .arg(fieldName(box))
                              .arg(limit)
                              .arg(text.size()));
    }
}

} // namespace

void bindToColumn(QWidget *box, const QLabel *caption, const QString &table, const QString &column)
{
    bind(box, caption, table, column, 0);
}

// Table and column stay empty because limit() returns a positive own limit before it looks at
// them.
void bindWithLimit(QWidget *box, const QLabel *caption, int limit) { bind(box, caption, {}, {}, limit); }

QList<QWidget *> boundBoxes(const QWidget *window)
{
    QList<QWidget *> boxes;
    // The search goes through all levels, so boxes inside group boxes or tabs are found too. The
    // cast holds because the constructor takes only a QWidget as parent.
    for (InputBinding *b : window->findChildren<InputBinding *>(QStringLiteral("inputBinding")))
        boxes << static_cast<QWidget *>(b->parent());
    return boxes;
}

const QLabel *captionOf(const QWidget *box)
{
    const InputBinding *b = bindingOf(box);
    return b ? b->caption.data() : nullptr;
}

int inputLimit(const QWidget *box)
{
    const InputBinding *b = bindingOf(box);
    return b ? b->limit() : 0;
}

QString fieldName(const QWidget *box)
{
    const QLabel *caption = captionOf(box);
    if (!caption)
        return box->objectName();
    QString name = trimBlanks(caption->text());
    // Loops because blanks and colons can alternate: "Name ::" becomes "Name :", then "Name".
    // U+FF1A is the full-width colon of Chinese captions.
    while (name.endsWith(QLatin1Char(':')) || name.endsWith(QChar(0xFF1A)))
        name = trimBlanks(name.chopped(1));
    return name;
}

void checkInput(const QList<const QWidget *> &boxes) { check(boxes, true); }

void checkCharacters(const QList<const QWidget *> &boxes) { check(boxes, false); }

} // namespace ui

#include "inputcheck.moc"
