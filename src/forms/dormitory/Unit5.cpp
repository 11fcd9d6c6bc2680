// Accommodation allocation: moves a trainee into a room.
#include "forms/dormitory/Unit5.h"
#include "data/changelog.h"
#include "data/datamodule.h"
#include "data/dialect.h"
#include "data/edition.h"
#include "data/query.h"
#include "ui/guard.h"
#include "ui/inputcheck.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

// Records that a trainee lives in a room by inserting a row into zs. Two chains of lists lead to
// that row: picks in FlatComboBox1 to FlatComboBox4 narrow down to the trainee numbers in
// FlatComboBox5, and the building in FlatComboBox7 gives the rooms in FlatComboBox8. The lists,
// the name lookup and the insert share dm->ADOQuery5, so a result has to be read before the next
// statement runs. FormShow starts both chains afresh, and the button's handler calls it again
// after an attempted insert.
Tzsfp *zsfp = nullptr;

namespace {
// The lists are read through the window's shared query.
void fillList(QComboBox *combo, const QString &sql, const SqlParams &params = {})
{
    ui::fillPickList(combo, *dm->ADOQuery5, sql, params);
}
} // namespace

Tzsfp::Tzsfp(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("zsfp"));
    setWindowTitle(QStringLiteral("住宿分配"));
    buildOrDefer();
}

// The control pointers have no value until this has run, so creation comes first; the column
// bindings, the layouts, the tab order and the connections all use them.
void Tzsfp::build()
{
    FlatPanel1 = ui::newPanel(this, QStringLiteral("FlatPanel1"), QFrame::StyledPanel);
    Label5 = ui::newLabel(FlatPanel1, QStringLiteral("Label5"), QStringLiteral("院系"));
    FlatComboBox1 = ui::newCombo(FlatPanel1, QStringLiteral("FlatComboBox1"), false);
    Label6 = ui::newLabel(FlatPanel1, QStringLiteral("Label6"), QStringLiteral("专业"));
    FlatComboBox2 = ui::newCombo(FlatPanel1, QStringLiteral("FlatComboBox2"), false);
    Label7 = ui::newLabel(FlatPanel1, QStringLiteral("Label7"), QStringLiteral("年级"));
    FlatComboBox3 = ui::newCombo(FlatPanel1, QStringLiteral("FlatComboBox3"), false);
    Label8 = ui::newLabel(FlatPanel1, QStringLiteral("Label8"), QStringLiteral("班级"));
    FlatComboBox4 = ui::newCombo(FlatPanel1, QStringLiteral("FlatComboBox4"), false);
    Label1 = ui::newLabel(FlatPanel1, QStringLiteral("Label1"), QStringLiteral("学号"));
    // The last argument makes the list editable. The connection to its lineEdit() further down
    // depends on that, because Qt returns null there for a combo box that is not editable.
    FlatComboBox5 = ui::newCombo(FlatPanel1, QStringLiteral("FlatComboBox5"), true);
    Label2 = ui::newLabel(FlatPanel1, QStringLiteral("Label2"), QStringLiteral("姓名"));
    FlatEdit1 = ui::newEdit(FlatPanel1, QStringLiteral("FlatEdit1"));
    // The name is only looked up from the number and shown for comparison; it is not part of the
    // row written to zs.
    FlatEdit1->setReadOnly(true);
    Label3 = ui::newLabel(FlatPanel1, QStringLiteral("Label3"), QStringLiteral("院系，专业，年级，班级可选"));
    // The first two levels are a trainee's vehicle and licence grade: the school's edition says so.
    if (edition::school()) {
        Label5->setText(QStringLiteral("车牌号"));
        Label6->setText(QStringLiteral("驾照等级"));
        Label3->setText(QStringLiteral("车牌号，驾照等级，年级，班级可选"));
    }
    Label4 = ui::newLabel(FlatPanel1, QStringLiteral("Label4"), QStringLiteral("学号必选，以便宿舍信息的"));
    Label9 = ui::newLabel(FlatPanel1, QStringLiteral("Label9"), QStringLiteral("正确录入,姓名仅起参照作用"));
    Label10 = ui::newLabel(FlatPanel1, QStringLiteral("Label10"), QStringLiteral("学号可直接输入"));

    FlatPanel2 = ui::newPanel(this, QStringLiteral("FlatPanel2"), QFrame::StyledPanel);
    Label11 = ui::newLabel(FlatPanel2, QStringLiteral("Label11"), QStringLiteral("宿舍楼号"));
    FlatComboBox7 = ui::newCombo(FlatPanel2, QStringLiteral("FlatComboBox7"), true);
    Label12 = ui::newLabel(FlatPanel2, QStringLiteral("Label12"), QStringLiteral("宿舍号"));
    FlatComboBox8 = ui::newCombo(FlatPanel2, QStringLiteral("FlatComboBox8"), true);

    FlatSpeedButton1 = ui::newButton(this, QStringLiteral("FlatSpeedButton1"), QStringLiteral("确定该学生搬入该宿舍"));
    // These three boxes supply the values of the insert, and each is bound to the zs column it
    // fills: xh, sslh and ssh. A renamed column has to change here and in the statement.
    ui::bindToColumn(FlatComboBox5, Label1, QStringLiteral("zs"), QStringLiteral("xh"));
    ui::bindToColumn(FlatComboBox7, Label11, QStringLiteral("zs"), QStringLiteral("sslh"));
    ui::bindToColumn(FlatComboBox8, Label12, QStringLiteral("zs"), QStringLiteral("ssh"));

    auto *upper = new QGridLayout(FlatPanel1);
    upper->addWidget(Label5, 0, 0);
    upper->addWidget(FlatComboBox1, 0, 1);
    upper->addWidget(Label6, 1, 0);
    upper->addWidget(FlatComboBox2, 1, 1);
    upper->addWidget(Label7, 2, 0);
    upper->addWidget(FlatComboBox3, 2, 1);
    upper->addWidget(Label8, 3, 0);
    upper->addWidget(FlatComboBox4, 3, 1);
    upper->addWidget(Label1, 0, 2);
    upper->addWidget(FlatComboBox5, 0, 3);
    upper->addWidget(Label2, 1, 2);
    upper->addWidget(FlatEdit1, 1, 3);
    auto *hints = new QVBoxLayout;
    for (QLabel *l : {Label3, Label4, Label9, Label10})
        hints->addWidget(l);
    // The hints start at row 2, column 2 and span three rows and two columns, that is rows 2 to 4,
    // so they sit below the number and the name without pushing the class row down.
    upper->addLayout(hints, 2, 2, 3, 2);
    upper->setColumnMinimumWidth(1, 140);
    upper->setColumnMinimumWidth(3, 140);

    auto *lower = new QHBoxLayout(FlatPanel2);
    lower->addWidget(Label11);
    lower->addWidget(FlatComboBox7, 1);
    lower->addSpacing(16);
    lower->addWidget(Label12);
    lower->addWidget(FlatComboBox8, 1);

    auto *main = new QVBoxLayout(this);
    main->addWidget(FlatPanel1);
    main->addWidget(FlatPanel2);
    main->addWidget(FlatSpeedButton1, 0, Qt::AlignCenter);

    // Each pair begins with the widget that ended the pair before, which makes one chain; a new
    // control has to be linked in at its place in the sequence.
    setTabOrder(FlatComboBox1, FlatComboBox2);
    setTabOrder(FlatComboBox2, FlatComboBox3);
    setTabOrder(FlatComboBox3, FlatComboBox4);
    setTabOrder(FlatComboBox4, FlatComboBox5);
    setTabOrder(FlatComboBox5, FlatComboBox7);
    setTabOrder(FlatComboBox7, FlatComboBox8);
    setTabOrder(FlatComboBox8, FlatSpeedButton1);

    // Pick-only lists change on a pick; the typing lists on every edit by the user and every pick.
    ui::on(FlatComboBox1, &QComboBox::activated, this, &Tzsfp::FlatComboBox1Change);
    ui::on(FlatComboBox2, &QComboBox::activated, this, &Tzsfp::FlatComboBox2Change);
    ui::on(FlatComboBox3, &QComboBox::activated, this, &Tzsfp::FlatComboBox3Change);
    ui::on(FlatComboBox4, &QComboBox::activated, this, &Tzsfp::FlatComboBox4Change);
    // Return in the typing lists is no pick (Qt would report one when the text equals an entry).
    ui::onPick(FlatComboBox5, this, &Tzsfp::FlatComboBox5Change);
    // textEdited stays silent when the program changes the text, so emptying the lists in FormShow
    // does not set off a lookup.
    ui::on(FlatComboBox5->lineEdit(), &QLineEdit::textEdited, this, &Tzsfp::FlatComboBox5Change);
    ui::onPick(FlatComboBox7, this, &Tzsfp::FlatComboBox7Change);
    ui::on(FlatComboBox7->lineEdit(), &QLineEdit::textEdited, this, &Tzsfp::FlatComboBox7Change);
    ui::onEnter(FlatComboBox8, [this] { FlatComboBox8KeyPress(); });
    ui::on(FlatSpeedButton1, &QPushButton::clicked, this, &Tzsfp::FlatSpeedButton1Click);

}

// Runs on showing and again after an attempted insert. Only the heads of the two chains are
// loaded; the number list waits for a class to be picked, though a number can be typed without any
// of the four picks.
void Tzsfp::FormShow()
{
    for (QComboBox *c : {FlatComboBox1, FlatComboBox2, FlatComboBox3, FlatComboBox4, FlatComboBox5, FlatComboBox7,
                         FlatComboBox8})
        ui::emptyPickList(c);
    FlatEdit1->clear();
    fillList(FlatComboBox1, QStringLiteral("select distinct yx from 受训人员信息"));
    fillList(FlatComboBox7, QStringLiteral("select distinct sslh from sskxx"));
}

// This and the next two fills filter by the list directly above them alone; FlatComboBox4Change is
// where the four picks are combined.
void Tzsfp::FillZyCombo()
{
    ui::emptyPickList(FlatComboBox2);
    fillList(FlatComboBox2, QStringLiteral("select distinct zy from 受训人员信息 where yx = :yx"),
             {{QStringLiteral("yx"), FlatComboBox1->currentText()}});
}

void Tzsfp::FillNjCombo()
{
    ui::emptyPickList(FlatComboBox3);
    fillList(FlatComboBox3, QStringLiteral("select distinct nj from 受训人员信息 where zy = :zy"),
             {{QStringLiteral("zy"), FlatComboBox2->currentText()}});
}

void Tzsfp::FillBjCombo()
{
    ui::emptyPickList(FlatComboBox4);
    fillList(FlatComboBox4, QStringLiteral("select distinct bj from 受训人员信息 where nj = :nj"),
             {{QStringLiteral("nj"), FlatComboBox3->currentText()}});
}

void Tzsfp::FlatComboBox1Change() { FillZyCombo(); }
void Tzsfp::FlatComboBox2Change() { FillNjCombo(); }
void Tzsfp::FlatComboBox3Change() { FillBjCombo(); }

// Lists the numbers that match all four levels at once. A level without a pick is not skipped: its
// current text, empty in that case, still goes into the condition.
void Tzsfp::FlatComboBox4Change()
{
    const QString yx = FlatComboBox1->currentText();
    const QString zy = FlatComboBox2->currentText();
    const QString nj = FlatComboBox3->currentText();
    const QString bj = FlatComboBox4->currentText();
    ui::emptyPickList(FlatComboBox5);
    fillList(FlatComboBox5,
             QStringLiteral("select distinct xh from 受训人员信息 where yx = :yx and zy = :zy and nj = :nj and bj = :bj"),
             {{QStringLiteral("yx"), yx}, {QStringLiteral("zy"), zy}, {QStringLiteral("nj"), nj},
              {QStringLiteral("bj"), bj}});
}

// Runs on every keystroke as well as on a pick, and the number must match in full. Typing 102
// looks up 1, 10 and 102 in turn, and the name stays blank until one of them exists.
void Tzsfp::FlatComboBox5Change()
{
    Query *q = dm->ADOQuery5;
    q->reopen(QStringLiteral("select distinct xm from 受训人员信息 where xh = :xh"),
              {{QStringLiteral("xh"), FlatComboBox5->currentText()}});
    // If several names share the number, the first row is shown.
    FlatEdit1->setText(q->isEmpty() ? QString() : q->text(0, 0));
    q->close();
}

// Also runs while the building is being typed, so the room list stays empty until the text equals
// a building in sskxx.
void Tzsfp::FlatComboBox7Change()
{
    ui::emptyPickList(FlatComboBox8);
    fillList(FlatComboBox8, QStringLiteral("select distinct ssh from sskxx where sslh = :sslh"),
             {{QStringLiteral("sslh"), FlatComboBox7->currentText()}});
}

// Return in the room list goes through the button's own click, so it takes the same path as the
// mouse and does nothing while the button is disabled.
void Tzsfp::FlatComboBox8KeyPress() { FlatSpeedButton1->click(); }

// The insert makes the decision: it carries both existence conditions, and the number of rows it
// added tells whether they held. Only after 0 rows does a second query find out what to tell the
// user.
void Tzsfp::FlatSpeedButton1Click()
{
    ui::checkInput({FlatComboBox5, FlatComboBox7, FlatComboBox8});
    // The texts are copied here because the messages and the statement need them together, and the
    // lists are emptied at the end.
    const QString building = FlatComboBox7->currentText();
    const QString room = FlatComboBox8->currentText();
    const QString number = FlatComboBox5->currentText();
    Query *q = dm->ADOQuery5;
    Connection *c = q->connection();
    // The room travels as text and is compared with ssh cast to text. For a room stored as the
    // number 101, the entry 101 matches and 0101 does not.
    const SqlParams values{{QStringLiteral("sslh"), building}, {QStringLiteral("ssh"), room}, {QStringLiteral("xh"), number}};
    try {
        // Written only for a registered trainee and an existing room, which stay so until it is written.
        const int added = changelog::rerun(
            *q, QStringLiteral("zs"),
            QStringLiteral("insert into zs(sslh, ssh, xh) select :sslh, :ssh, :xh where %1 and %2")
                .arg(SqlDialect::of(c).lockedExists(QStringLiteral("受训人员信息"), QStringLiteral("xh = :xh")),
                     SqlDialect::of(c).lockedExists(QStringLiteral("sskxx"),
                                                    QStringLiteral("sslh = :sslh and cast(ssh as varchar(20)) = :ssh"))),
            values);
        if (added > 0) {
            ui::showMessage(QStringLiteral("操作成功，该学生信息已填入新宿舍"));
        } else {
            // The trainee is looked up first, so when both the number and the room are unknown the
            // message names the number; the room is blamed only if the trainee exists.
            q->reopen(QStringLiteral("select xh from 受训人员信息 where xh = :xh"), values);
            ui::showMessage(q->isEmpty()
                                ? QStringLiteral("没有学号为“%1”的学生，请检查后重新输入").arg(number)
                                : QStringLiteral("宿舍楼“%1”中没有宿舍“%2”，请检查后重新输入").arg(building, room));
        }
    } catch (...) {
        // An exception from the insert or from the follow-up query ends here and goes no further,
        // so the reset below still takes place.
        ui::showMessage(QStringLiteral("发生异常，可能该学生已经入住宿舍，请检查后重新输入"));
    }
    // Released before FormShow, which fills its lists through the same query.
    q->close();
    ui::emptyPickList(FlatComboBox7);
    ui::emptyPickList(FlatComboBox8);
    FormShow();
}

void Tzsfp::FormClose()
{
    askLauncherToClose();
}
