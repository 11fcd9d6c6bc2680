// Buttons held off while the user's rights do not allow what they do.
#include "forms/common/rights.h"
#include <QAbstractButton>
#include <QEvent>
#include <QPointer>
#include <QRegularExpression>

namespace forms {

namespace {
// Watches one button: what others ask of its enabled state is kept, and given only while allowed.
class RightGate : public QObject {
public:
    // The button is the gate's parent, so the gate is deleted with it and button_ needs no check.
    // wanted_ starts as the state the button has now.
    RightGate(QAbstractButton *button, const QString &table, std::optional<permissions::Area> area, permissions::Right right)
        : QObject(button), button_(button), table_(table), area_(area), right_(right), wanted_(button->isEnabled())
    {
        setObjectName(QStringLiteral("rightGate"));
        button->installEventFilter(this);
        apply();
    }

    void apply()
    {
        const bool allowed = area_ ? permissions::allowed(*area_, right_) : permissions::mayWrite(table_, right_);
        // setEnabled sends EnabledChange before it returns. Without this mark eventFilter would
        // take the gate's own switching off as a wish of others, and the button would stay off
        // after the right is granted.
        setting_ = true;
        button_->setEnabled(wanted_ && allowed);
        setting_ = false;
        if (!allowed) {
            // Saved only on the first refusal; a repeated apply would otherwise keep the refusal
            // text as the button's own tip.
            if (!gated_)
                ownTip_ = button_->toolTip();
            gated_ = true;
            button_->setToolTip(area_ ? permissions::whyNot(*area_, right_) : permissions::whyNotWrite(table_, right_));
        } else if (gated_) {
            gated_ = false;
            button_->setToolTip(ownTip_);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Each showing looks again: the window may have been built before the login.
        if (watched == button_ && event->type() == QEvent::Show && !setting_)
            apply();
        if (watched == button_ && event->type() == QEvent::EnabledChange && !setting_) {
            wanted_ = button_->isEnabled();
            // Turned on by others without the right, the button is switched off again here. Turned
            // off, it already is as wanted.
            if (wanted_)
                apply();
        }
        return false;
    }

private:
    QAbstractButton *button_;
    QString table_;
    std::optional<permissions::Area> area_;
    permissions::Right right_;
    bool wanted_;
    bool setting_ = false;
    bool gated_ = false;
    QString ownTip_;
};
} // namespace

void requireRight(QAbstractButton *button, const QString &table, permissions::Right right)
{
    // A null button is accepted, since setUpEditor passes on findChild results.
    if (button)
        new RightGate(button, table, std::nullopt, right);
}

void requireRight(QAbstractButton *button, permissions::Area area, permissions::Right right)
{
    if (button)
        new RightGate(button, QString(), area, right);
}

void applyRights(QWidget *window)
{
    // The search is recursive, so it reaches gates beneath buttons at any depth.
    for (QObject *o : window->findChildren<QObject *>(QStringLiteral("rightGate")))
        if (auto *gate = dynamic_cast<RightGate *>(o))
            gate->apply();
}

QString tableOfStatement(const QString &sql)
{
    // Quotes and brackets stay out of the capture: "select a from [部门] order by a" gives 部门. In
    // "from (select b from t)" the parenthesis fails the first match, so t is found.
    static const QRegularExpression from(QStringLiteral(R"(\bfrom\s+["\[]?([^\s"\],()]+))"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto m = from.match(sql);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace forms
