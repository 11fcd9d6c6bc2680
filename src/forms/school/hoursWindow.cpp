// 学时记录: table 学时记录 in a table editor; each session is checked against the registers and
// the other sessions of its day, in a transaction that holds the table, and keeps its length.
#include "forms/school/hoursWindow.h"
#include "data/connectionuse.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/feerules.h"
#include "data/money.h"
#include "data/school.h"
#include "data/table.h"
#include "forms/school/schoolnav.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include <QDate>

// Edits training sessions through the shared table editor and stores with each its length in
// minutes, which has no box of its own. The guard gathers the boxes into a SessionRow, lets
// checkSession judge and measure it, writes it with the minutes and then charges hours beyond the
// requirement, in one serialised run. FormShow brings the pick lists up to date before the
// editor's own showing. Other windows arrive through the registered opener with a trainee's
// number.
ThoursWindow *hoursWindow = nullptr;

ThoursWindow::ThoursWindow(QWidget *parent) : forms::TableEditorForm(parent, "hoursWindow", "学时记录")
{
    // The lambda captures this window, which therefore has to outlive any use of the opener.
    school::nav::registerOpener(school::nav::Target::Hours, [this](const QString &number) { openFor(number); });
    buildOrDefer();
}

void ThoursWindow::buildControls()
{
    forms::makeLabels(this, {{&Label1, "Label1", "学号"}, {&Label2, "Label2", "教练"}, {&Label3, "Label3", "车牌"},
                               {&Label4, "Label4", "日期"}, {&Label5, "Label5", "开始"}, {&Label6, "Label6", "结束"},
                               {&Label7, "Label7", "阶段"}});
    forms::makeEdits(this, {&Edit1, &Edit2, &Edit3, &Edit4});
    Edit2->setPlaceholderText(QStringLiteral("yyyy-MM-dd"));
    Edit3->setPlaceholderText(QStringLiteral("hh:mm"));
    Edit4->setPlaceholderText(QStringLiteral("hh:mm"));
    ComboBox1 = ui::newCombo(this, QStringLiteral("ComboBox1"), true);
    ComboBox2 = ui::newCombo(this, QStringLiteral("ComboBox2"), true);
    QStringList stages;
    // Stages count from 1 while combo entries count from 0, so entry 0 is stage 1 and entry 3 is
    // stage 4.
    for (int s = 1; s <= 4; ++s)
        stages << school::stageText(s);
    ComboBox3 = ui::newCombo(this, QStringLiteral("ComboBox3"), false, stages);
    layOut({forms::row({Label1, Edit1, Label2, ComboBox1, Label3, ComboBox2, Label7, ComboBox3}),
            forms::row({Label4, Edit2, Label5, Edit3, Label6, Edit4})},
           makeStandardButtons(this));
    resize(860, 480);

    // 分钟 is among the grid's columns but not among the edited fields, because its value comes from
    // the guard.
    forms::EditorConfig config{QStringLiteral("学时记录"),
                                 {{QStringLiteral("学号"), Edit1, Label1},
                                  {QStringLiteral("教练"), ComboBox1, Label2},
                                  {QStringLiteral("车牌"), ComboBox2, Label3},
                                  {QStringLiteral("日期"), Edit2, Label4},
                                  {QStringLiteral("开始"), Edit3, Label5},
                                  {QStringLiteral("结束"), Edit4, Label6},
                                  {QStringLiteral("阶段"), ComboBox3, Label7}},
                                 {},
                                 {Edit3, Edit4},
                                 forms::Copy::ExactText,
                                 {{QStringLiteral("学号"), {}, 100},
                                  names_.column(QStringLiteral("学号")),
                                  {QStringLiteral("教练"), {}, 90},
                                  {QStringLiteral("车牌"), {}, 90},
                                  {QStringLiteral("日期"), {}, 100},
                                  {QStringLiteral("开始"), {}, 60},
                                  {QStringLiteral("结束"), {}, 60},
                                  {QStringLiteral("阶段"), {}, 80},
                                  {QStringLiteral("分钟"), {}, 60}}};
    config.guard = [this](bool append, const std::function<void(const SqlParams &)> &write) {
        Connection *c = ADOTable1->connection();
        school::SessionRow row{Edit1->text(),
                               ComboBox1->currentText(),
                               ComboBox2->currentText(),
                               Edit2->text(),
                               Edit3->text(),
                               Edit4->text(),
                               ComboBox3->currentText(),
                               0};
        // The hidden key marks which session is being changed, so that the check can tell it from
        // the others of the day. A new row, or a table without a current row, leaves it at 0.
        if (!append && !ADOTable1->eof())
            row.editing = ADOTable1->rawValue(ADOTable1->currentRow(), kHiddenKeyColumn).toLongLong();
        // Checked and written while the table is held: no other clerk's session comes in between.
        // Hours beyond the grade's required ones are charged with the session that makes them.
        money::Fen extra = 0;
        conn::runSerialised(*c, QStringLiteral("学时记录"), [&] {
            // Set by checkSession through the pointer, and used once the session has been
            // accepted.
            int minutes = 0;
            const school::Refusal refusal = school::checkSession(*c, row, school::readSettings(*c), QDate::currentDate(), &minutes);
            if (refusal)
                throw DbError(refusal.message());
            // Adds the length to the values taken from the boxes, so a changed start or end also
            // renews the stored minutes.
            write({{QStringLiteral("分钟"), minutes}});
            // Comes after the write so that the new session counts towards the trainee's hours,
            // and inside the run so that the charge shares the session's transaction.
            extra = feerules::chargeExtraHours(*c, row.number, feerules::clerk(*c));
        });
        // Zero means nothing was charged. The message waits until the run is over, so the table is
        // not held while it is open.
        if (extra > 0)
            ui::showMessage(QStringLiteral("学员 %1 的学时已超出要求，已收取超学时费 %2 元").arg(row.number, money::format(extra, true)));
    };
    config.deleteQuestion = {QStringLiteral("学时记录"),
                             {QStringLiteral("学号"), QStringLiteral("日期"), QStringLiteral("开始")}};
    setUpEditor(std::move(config));
}

// Show: the coaches and plates of the registers in the pick lists, each list once.
void ThoursWindow::FormShow()
{
    // Uses the number left by openFor once; clearing the flag keeps later showings from
    // overwriting the box.
    if (pending_) {
        pending_ = false;
        Edit1->setText(pendingNumber_);
    }
    // Comes before the pick lists, whose queries need the school's tables.
    school::requireTables(*ADOTable1->connection());
    names_.forget(); // names corrected since are shown as they are now
    ui::fillPickList(ComboBox1, *dm->ADOQuery1, QStringLiteral("select distinct 名称 from 教练 order by 名称"));
    // The condition drops null plates as well as empty ones, since a comparison with null is not
    // true in SQL. Both lists go through the same shared query, one after the other.
    ui::fillPickList(ComboBox2, *dm->ADOQuery1, QStringLiteral("select distinct nj from 车辆 where nj <> '' order by nj"));
    TableEditorForm::FormShow();
}

// Stores the number before exec(), which blocks until the window closes; FormShow picks it up on
// the way in.
void ThoursWindow::openFor(const QString &number)
{
    pendingNumber_ = number;
    pending_ = true;
    exec();
}
