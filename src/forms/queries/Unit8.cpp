// Dormitory statistics: how many buildings, room numbers, trainees and housed trainees there are.
#include "forms/queries/Unit8.h"
#include "data/datamodule.h"
#include "data/query.h"
#include "ui/guard.h"
#include "ui/widgets.h"
#include <QGridLayout>

// Shows four totals, each on its own line between a fixed caption and its unit. The widgets are
// built once with the counts blank; each showing then runs four count queries one after another
// through a single shared query object and puts each result in its red label. Both the showing and
// the closing end by calling askLauncherToClose.
Tsskxxcx *sskxxcx = nullptr;

namespace {
QLabel *countLabel(QWidget *parent, const QString &name)
{
    QLabel *l = ui::newLabel(parent, name, QString());
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    l->setPalette(p);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The window is sized while the counts are still empty, so this minimum width is what keeps
    // room for the digits.
    l->setMinimumWidth(60);
    return l;
}
} // namespace

Tsskxxcx::Tsskxxcx(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("sskxxcx"));
    setWindowTitle(QStringLiteral("宿舍库信息查询"));
    buildOrDefer();
}

void Tsskxxcx::build()
{
    Label1 = ui::newLabel(this, QStringLiteral("Label1"), QStringLiteral("当前学校共有"));
    Label3 = countLabel(this, QStringLiteral("Label3"));
    Label2 = ui::newLabel(this, QStringLiteral("Label2"), QStringLiteral("栋宿舍楼"));
    Label4 = countLabel(this, QStringLiteral("Label4"));
    Label5 = ui::newLabel(this, QStringLiteral("Label5"), QStringLiteral("间宿舍"));
    Label6 = countLabel(this, QStringLiteral("Label6"));
    Label7 = ui::newLabel(this, QStringLiteral("Label7"), QStringLiteral("名学生"));
    Label8 = countLabel(this, QStringLiteral("Label8"));
    Label9 = ui::newLabel(this, QStringLiteral("Label9"), QStringLiteral("名学生入住"));
    FlatSpeedButton1 = ui::newButton(this, QStringLiteral("FlatSpeedButton1"), QStringLiteral("关  闭"));
    FlatSpeedButton1->setFocusPolicy(Qt::NoFocus);

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->addWidget(Label1, 0, 0, 1, 2);
    const QList<QPair<QLabel *, QLabel *>> lines{
        {Label3, Label2}, {Label4, Label5}, {Label6, Label7}, {Label8, Label9}};
    int row = 1;
    for (const auto &line : lines) {
        layout->addWidget(line.first, row, 0);
        layout->addWidget(line.second, row, 1);
        ++row;
    }
    // The heading took row 0 and the four lines rows 1 to 4, so row is 5 here and the button sits
    // below them across both columns.
    layout->addWidget(FlatSpeedButton1, row, 0, 1, 2, Qt::AlignHCenter);

    ui::on(FlatSpeedButton1, &QPushButton::clicked, this, &Tsskxxcx::FlatSpeedButton1Click);

    // No border and no title bar: the window's own button closes it.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    adjustSize();
    // The size is frozen only once the layout holds every widget, since the hint is worked out
    // from them.
    setFixedSize(sizeHint());
}

void Tsskxxcx::FormShow()
{
    Label3->setText(QString());
    // The inner select drops repeats and count(column) skips nulls: sslh values 1, 1, 2 and null
    // give 2.
    const QList<QPair<QString, QLabel *>> counts{
        {QStringLiteral("select count(a.sslh) as sslhcount from (select distinct sslh from sskxx) as a "), Label3},
        {QStringLiteral("select count(a.ssh) as sshcount from (select distinct ssh from sskxx) as a "), Label4},
        {QStringLiteral("select count(a.xh) as stucount from (select distinct xh from 受训人员信息) as a "), Label6},
        {QStringLiteral("select count(a.xh) as sturzcount from (select distinct xh from zs) as a "), Label8},
    };
    Query *q = dm->ADOQuery6;
    for (const auto &count : counts) {
        q->reopen(count.first);
        // The four counts share one query, so each result must be read before the next reopen
        // replaces it.
        count.second->setText(q->asText(0));
    }
    askLauncherToClose();
}

void Tsskxxcx::FlatSpeedButton1Click() { close(); }

void Tsskxxcx::FormClose()
{
    askLauncherToClose();
}
