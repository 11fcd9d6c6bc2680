// 考试记录: table 考试记录 in a table editor; each row is checked by the school's rules, in a
// transaction that holds the table, before it is written.
#include "forms/school/examWindow.h"
#include "data/connectionuse.h"
#include "data/dberror.h"
#include "data/feerules.h"
#include "data/money.h"
#include "data/school.h"
#include "data/memoryset.h"
#include "data/table.h"
#include "report/gridreport.h"
#include "ui/messages.h"
#include "forms/school/schoolnav.h"
#include "ui/guard.h"
#include "ui/widgets.h"
#include <QDate>
#include <QSqlQuery>

// Edits exam bookings and results through the shared table editor, with a guard that decides
// whether a row may be written. The guard gathers the boxes into an ExamRow, then checks it,
// writes it and charges a retake fee where one is due, in one serialised run. A separate path
// lists the candidates of a day in a hidden grid and prints that. Other windows come in through
// the opener registered in the constructor, which leaves a trainee's number for FormShow to put in
// the box.
TexamWindow *examWindow = nullptr;

TexamWindow::TexamWindow(QWidget *parent) : forms::TableEditorForm(parent, "examWindow", "考试记录")
{
    // The opener holds this window's pointer, so the window has to live as long as the opener can
    // be called.
    school::nav::registerOpener(school::nav::Target::Exam, [this](const QString &number) { openFor(number); });
    buildOrDefer();
}

// Makes the controls first and the editor's configuration last, because the configuration holds
// pointers to them.
void TexamWindow::buildControls()
{
    forms::makeLabels(this, {{&Label1, "Label1", "学号"}, {&Label2, "Label2", "科目"}, {&Label3, "Label3", "考试日期"},
                               {&Label4, "Label4", "结果"}, {&Label5, "Label5", "备注"}, {&traineeName, "traineeName", ""}});
    forms::makeEdits(this, {&Edit1, &Edit2, &Edit3});
    Edit2->setPlaceholderText(QStringLiteral("yyyy-MM-dd"));
    // The choices come from the rules' own text functions, so that the guard can turn the chosen
    // text back with parseSubject and parseResult.
    QStringList subjects, results;
    for (int s = 1; s <= 4; ++s)
        subjects << school::subjectText(s);
    for (school::Result r : {school::Result::Booked, school::Result::Passed, school::Result::Failed, school::Result::Absent})
        results << school::resultText(r);
    ComboBox1 = ui::newCombo(this, QStringLiteral("ComboBox1"), false, subjects);
    ComboBox2 = ui::newCombo(this, QStringLiteral("ComboBox2"), false, results);
    traineeName->setMinimumWidth(120);
    Button6 = ui::newButton(this, QStringLiteral("Button6"), QStringLiteral("待考名单"));
    candidateRows_ = new MemoryDataSet(this);
    candidateRows_->setObjectName(QStringLiteral("candidateRows"));
    candidateGrid = new ui::DataGrid(this, QStringLiteral("candidateGrid"));
    candidateGrid->setColumns({{QStringLiteral("科目"), {}, 70},
                               {QStringLiteral("学号"), {}, 100},
                               {QStringLiteral("姓名"), {}, 80},
                               {QStringLiteral("结果"), {}, 60},
                               {QStringLiteral("已学学时"), {}, 70},
                               {QStringLiteral("要求学时"), {}, 70},
                               {QStringLiteral("签到"), {}, 90}});
    candidateGrid->setDataSource(newDataSource(candidateRows_, this, QStringLiteral("candidateSource")));
    candidateGrid->hide();
    QList<QWidget *> buttons = makeStandardButtons(this);
    buttons.insert(buttons.size() - 1, Button6); // before 退出
    layOut({forms::row({Label1, Edit1, traineeName, Label2, ComboBox1, Label3, Edit2}),
            forms::row({Label4, ComboBox2, Label5, Edit3})},
           buttons);
    ui::on(Button6, &QPushButton::clicked, this, &TexamWindow::Button6Click);
    resize(760, 480);
    // textChanged also fires when the program sets the text, so a number brought by openFor gets
    // its name shown just as a typed one does.
    connect(Edit1, &QLineEdit::textChanged, this, [this] { ui::guarded([this] { showTraineeName(); }, this); });

    forms::EditorConfig config{QStringLiteral("考试记录"),
                                 {{QStringLiteral("学号"), Edit1, Label1},
                                  {QStringLiteral("科目"), ComboBox1, Label2},
                                  {QStringLiteral("考试日期"), Edit2, Label3},
                                  {QStringLiteral("结果"), ComboBox2, Label4},
                                  {QStringLiteral("备注"), Edit3, Label5}},
                                 {},
                                 {Edit2, Edit3},
                                 forms::Copy::ExactText,
                                 {{QStringLiteral("学号"), {}, 100},
                                  names_.column(QStringLiteral("学号")),
                                  {QStringLiteral("科目"), {}, 70},
                                  {QStringLiteral("考试日期"), {}, 100},
                                  {QStringLiteral("结果"), {}, 70},
                                  {QStringLiteral("备注"), {}, 200}}};
    // The editor passes in write, which stores the row. Throwing before it is called refuses the
    // row; append tells a new row from a changed one.
    config.guard = [this](bool append, const std::function<void(const SqlParams &)> &write) {
        Connection *c = ADOTable1->connection();
        school::ExamRow row{Edit1->text(), ComboBox1->currentText(), Edit2->text(), ComboBox2->currentText(), 0};
        // A changed row is known by its hidden key, so that the check can tell it from the
        // trainee's other attempts. The key stays 0 for a new row, or when the table has no
        // current row.
        if (!append && !ADOTable1->eof())
            row.editing = ADOTable1->rawValue(ADOTable1->currentRow(), kHiddenKeyColumn).toLongLong();
        // Checked and written while the table is held, so that no other clerk's booking comes in between.
        // A failed attempt's 补考费, when the settings charge it, is charged with the result.
        money::Fen retake = 0;
        // Settings, check, write and fee belong in the same run; a check made before it could be
        // out of date by the time of the write.
        conn::runSerialised(*c, QStringLiteral("考试记录"), [&] {
            const school::Refusal refusal = school::checkExam(*c, row, school::readSettings(*c), QDate::currentDate());
            if (refusal)
                throw DbError(refusal.message());
            write({});
            const auto result = school::parseResult(row.result);
            // Leaves the lambda, not the guard: the row is already written, and a booking or a
            // pass carries no retake fee.
            if (result != school::Result::Failed && result != school::Result::Absent)
                return;
            qint64 id = row.editing;
            // A row just added does not bring its key back, so it is looked up by trainee, subject
            // and date. If that finds keys 12 and 40, max gives 40. With no match max yields null,
            // which becomes 0, and the fee is skipped.
            if (!id) {
                QSqlQuery q = conn::run(*c, QStringLiteral("select max(jx_rowid) from 考试记录 where 学号 = :x and 科目 = :s and 考试日期 = :d"),
                                        {{QStringLiteral("x"), row.number}, {QStringLiteral("s"), row.subject}, {QStringLiteral("d"), row.date}});
                id = q.next() ? q.value(0).toLongLong() : 0;
            }
            if (id)
                retake = feerules::chargeRetake(*c, id, row.number, school::parseSubject(row.subject), feerules::clerk(*c));
        });
        // Shown after the run has ended, so that the table is not held while the clerk reads the
        // message.
        if (retake > 0)
            ui::showMessage(QStringLiteral("学员 %1 %2未通过，已收取补考费 %3 元")
                                .arg(row.number, row.subject, money::format(retake, true)));
    };
    config.deleteQuestion = {QStringLiteral("考试记录"),
                             {QStringLiteral("学号"), QStringLiteral("科目"), QStringLiteral("考试日期")}};
    setUpEditor(std::move(config));
}

// An empty box skips the query, and an unknown number clears the label, so the name of an earlier
// trainee does not stay beside a new number.
void TexamWindow::showTraineeName()
{
    const QString number = Edit1->text().trimmed();
    const auto trainee = number.isEmpty() ? std::nullopt : school::findTrainee(*ADOTable1->connection(), number);
    traineeName->setText(trainee ? QStringLiteral("%1（%2）").arg(trainee->name, trainee->grade) : QString());
}

// Show: a database without the school's tables is told how to get them.
void TexamWindow::FormShow()
{
    // The flag is cleared as the number is used, so a later ordinary showing does not put the old
    // number back in the box.
    if (pending_) {
        pending_ = false;
        Edit1->setText(pendingNumber_);
    }
    school::requireTables(*ADOTable1->connection());
    names_.forget(); // names corrected since are shown as they are now
    TableEditorForm::FormShow();
}

// The number is kept aside instead of being set in Edit1, since the controls may not be built
// before the showing. Both members are set first because exec() does not return until the window
// closes.
void TexamWindow::openFor(const QString &number)
{
    pendingNumber_ = number;
    pending_ = true;
    exec();
}

QString TexamWindow::listCandidates(const QDate &day)
{
    Connection &c = *ADOTable1->connection();
    school::requireTables(c);
    QVector<QVector<QVariant>> rows;
    // One row per candidate entry, so a trainee listed for two subjects counts as two in the
    // title. Negative required hours mean that none are set, while 0 is printed as 0. The last
    // column is left blank for signing on paper.
    for (const school::Candidate &k : school::candidatesOn(c, day, school::readSettings(c)))
        rows.append({k.subject, k.number, k.name, k.result, school::hoursText(k.doneMinutes),
                     k.requiredHours < 0 ? QStringLiteral("未设定") : QString::number(k.requiredHours), QString()});
    candidateRows_->setRows({QStringLiteral("科目"), QStringLiteral("学号"), QStringLiteral("姓名"), QStringLiteral("结果"),
                             QStringLiteral("已学学时"), QStringLiteral("要求学时"), QStringLiteral("签到")},
                            rows);
    // Opened once; later lists replace the rows of the open set.
    if (!candidateRows_->isOpen())
        candidateRows_->open();
    return QStringLiteral("待考名单 %1（共 %2 人次）").arg(school::dateText(day)).arg(rows.size());
}

// 待考名单: the day is the one in the 考试日期 box.
void TexamWindow::Button6Click()
{
    const auto day = school::parseDate(Edit2->text().trimmed());
    // No day comes back for an empty or malformed date, and going on would dereference it.
    if (!day) {
        ui::showMessage(QStringLiteral("请在“考试日期”中填写要列出的日期（yyyy-MM-dd）"));
        return;
    }
    // Fills the grid first, because both the test for an empty list and the printing work from its
    // rows.
    const QString title = listCandidates(*day);
    if (candidateRows_->recordCount() == 0) {
        ui::showMessage(QStringLiteral("%1 没有考试安排").arg(school::dateText(*day)));
        return;
    }
    PrintDBGridEh(candidateGrid, title);
}
