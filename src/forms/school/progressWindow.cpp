// 学员进度: one trainee's subjects, attempts, hours and permit, and the training record.
#include "forms/school/progressWindow.h"
#include "data/query.h"
#include "data/school.h"
#include "forms/school/schoolnav.h"
#include "report/gridreport.h"
#include "ui/fonts.h"
#include "ui/guard.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include <QDate>
#include <QGridLayout>
#include <QHeaderView>
#include <QVBoxLayout>

// Looks a trainee up and lays out their standing from the school's rules. Typing in the search box
// fills the match list; choosing a match, pressing Enter or being opened from another window leads
// to showTrainee, which reads the register, attempts, sessions and settings and refills the
// labels, tables and grid. The number it stores in number_ is what the print and account buttons
// work from, and an empty one means no trainee is shown. openFor leaves its number in
// pendingNumber_ before the window runs, and FormShow takes it from there.
TprogressWindow *progressWindow = nullptr;

namespace {
// Makes a read-only table with one column per title and no rows; the callers set the row count
// before filling it.
QTableWidget *newTable(QWidget *parent, const QString &name, const QStringList &titles)
{
    auto *t = new QTableWidget(0, int(titles.size()), parent);
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(titles);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->verticalHeader()->setVisible(false);
    // The row header is hidden but still governs row heights; fixed sections keep rows at the
    // default size, which build() multiplies to set the tables' heights.
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

// Writes one row from its first column on. The row must already exist, since setItem only places
// cells inside the table's current size; the table owns the new items and deletes those they
// replace.
void setRow(QTableWidget *t, int row, const QStringList &cells)
{
    for (int c = 0; c < cells.size(); ++c)
        t->setItem(row, c, new QTableWidgetItem(cells.at(c)));
}
} // namespace

TprogressWindow::TprogressWindow(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("progressWindow"));
    setWindowTitle(QStringLiteral("学员进度"));
    // The opener holds a plain pointer to this window, so the window has to outlive later requests
    // to open Progress.
    school::nav::registerOpener(school::nav::Target::Progress, [this](const QString &number) { openFor(number); });
    buildOrDefer();
}

// Creates the controls, then the layout, then the connections. The query comes before its data
// source and the source before the grid, as each is handed to the next; FormShow and showTrainee
// reach the database through sessionQuery, so they need this done first.
void TprogressWindow::build()
{
    Label1 = ui::newLabel(this, QStringLiteral("Label1"), QStringLiteral("学号或姓名："));
    searchEdit = ui::newEdit(this, QStringLiteral("searchEdit"));
    searchEdit->setPlaceholderText(QStringLiteral("输入学号或姓名的一部分"));
    matchList = new QListWidget(this);
    matchList->setObjectName(QStringLiteral("matchList"));
    // Lets Qt measure one item instead of each, which keeps the list quick while it is refilled
    // during typing.
    matchList->setUniformItemSizes(true);
    ui::makeRowsTallEnough(matchList);
    matchList->setMaximumWidth(260);
    traineeLabel = ui::newLabel(this, QStringLiteral("traineeLabel"), QString());
    permitLabel = ui::newLabel(this, QStringLiteral("permitLabel"), QString());
    lapseLabel = ui::newLabel(this, QStringLiteral("lapseLabel"), QString());
    lapseLabel->setWordWrap(true);
    lapseLabel->setStyleSheet(QStringLiteral("color: #b00000;"));
    subjectTable = newTable(this, QStringLiteral("subjectTable"),
                            {QStringLiteral("科目"), QStringLiteral("状态"), QStringLiteral("预约次数"),
                             QStringLiteral("剩余次数"), QStringLiteral("最近一次"), QStringLiteral("可补考日期")});
    attemptTable = newTable(this, QStringLiteral("attemptTable"),
                            {QStringLiteral("考试日期"), QStringLiteral("科目"), QStringLiteral("结果"),
                             QStringLiteral("第几次预约"), QStringLiteral("轮次"), QStringLiteral("状态")});
    hoursTable = newTable(this, QStringLiteral("hoursTable"),
                          {QStringLiteral("阶段"), QStringLiteral("已计学时"), QStringLiteral("要求学时"),
                           QStringLiteral("还差")});
    sessionQuery = newQuery(this, QStringLiteral("sessionQuery"));
    sessionSource = newDataSource(sessionQuery, this, QStringLiteral("sessionSource"));
    sessionGrid = new ui::DataGrid(this, QStringLiteral("sessionGrid"));
    // The footer is the record's signature lines and the total of hours.
    const auto fixed = [](const char *text) { return ui::GridFooter{ui::GridFooter::Type::Fixed, QString::fromUtf8(text)}; };
    // The first entry of each column is the field it reads, so these names must match the columns
    // and the 学时 alias selected in showTrainee. The fixed text 合计学时 sits in the footer just left
    // of the summed hours.
    sessionGrid->setColumns({{QStringLiteral("日期"), {}, 100, true, fixed("学员签字：")},
                             {QStringLiteral("开始"), {}, 60},
                             {QStringLiteral("结束"), {}, 60},
                             {QStringLiteral("阶段"), {}, 90, true, fixed("教练签字：")},
                             {QStringLiteral("教练"), {}, 100},
                             {QStringLiteral("车牌"), {}, 100, true, fixed("合计学时")},
                             {QStringLiteral("学时"), {}, 70, true, {ui::GridFooter::Type::Sum, {}}}});
    sessionGrid->setFooterRowCount(1);
    sessionGrid->setDataSource(sessionSource);
    printButton = ui::newButton(this, QStringLiteral("printButton"), QStringLiteral("打印培训记录"));
    closeButton = ui::newButton(this, QStringLiteral("closeButton"), QStringLiteral("退出"));
    accountButton = ui::newButton(this, QStringLiteral("accountButton"), QStringLiteral("学员账户"));

    auto *left = new QVBoxLayout;
    left->addWidget(Label1);
    left->addWidget(searchEdit);
    left->addWidget(matchList, 1);
    auto *right = new QVBoxLayout;
    right->addWidget(traineeLabel);
    right->addWidget(permitLabel);
    right->addWidget(lapseLabel);
    right->addWidget(subjectTable);
    right->addWidget(attemptTable);
    right->addWidget(hoursTable);
    right->addWidget(sessionGrid, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(accountButton);
    buttons->addWidget(printButton);
    buttons->addWidget(closeButton);
    right->addLayout(buttons);
    // The right side takes the spare width, and inside it the session grid takes the spare height,
    // since the subject and hours tables are fixed in height.
    auto *frame = new QHBoxLayout(this);
    frame->addLayout(left);
    frame->addLayout(right, 1);
    // The four rows are made once here, one per subject; showTrainee merely overwrites their
    // cells.
    subjectTable->setRowCount(4);
    // Five row heights leave room for the four rows and the title row, plus 4 pixels: with a
    // default section of 30 the table is 154 high.
    subjectTable->setFixedHeight(subjectTable->verticalHeader()->defaultSectionSize() * 5 + 4);
    hoursTable->setRowCount(4);
    hoursTable->setFixedHeight(hoursTable->verticalHeader()->defaultSectionSize() * 5 + 4);
    resize(1000, 720);

    // Fires for text set by code too, so the setText in FormShow also fills the match list.
    connect(searchEdit, &QLineEdit::textChanged, this, [this] { ui::guarded([this] { searchEditChange(); }, this); });
    ui::on(matchList, &QListWidget::itemClicked, this, &TprogressWindow::matchListClick);
    // Activation covers the keyboard. A double click may raise both signals, which just loads the
    // same trainee again.
    ui::on(matchList, &QListWidget::itemActivated, this, &TprogressWindow::matchListClick);
    // Enter takes the first match. The row is made current first because matchListClick reads the
    // current item, and setting it in code raises no click signal; with no matches Enter does
    // nothing.
    ui::onEnter(searchEdit, [this] {
        if (matchList->count() > 0) {
            matchList->setCurrentRow(0);
            matchListClick();
        }
    });
    ui::on(printButton, &QPushButton::clicked, this, &TprogressWindow::printButtonClick);
    ui::on(accountButton, &QPushButton::clicked, this, &TprogressWindow::accountButtonClick);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
}

void TprogressWindow::FormShow()
{
    // Comes before the pending lookup, which reads the school's tables.
    school::requireTables(*sessionQuery->connection());
    if (!pendingNumber_.isEmpty()) {
        // Emptied as it is taken, so showing the window later without openFor does not bring this
        // trainee back.
        const QString number = std::exchange(pendingNumber_, QString());
        searchEdit->setText(number);
        // Called directly because filling the search box only lists matches and chooses none.
        showTrainee(number);
    }
}

// The number is stored before exec, which does not return until the window is closed; FormShow
// does the lookup.
void TprogressWindow::openFor(const QString &number)
{
    pendingNumber_ = number;
    exec();
}

// As the user types: the trainees whose number or name holds the text.
void TprogressWindow::searchEditChange()
{
    // Cleared before the text is tested, so an empty or blank search leaves an empty list and does
    // not query the register.
    matchList->clear();
    const QString typed = searchEdit->text().trimmed();
    if (typed.isEmpty())
        return;
    for (const school::Trainee &t : school::searchTrainees(*sessionQuery->connection(), typed)) {
        // Giving the list as parent appends the item and hands over its ownership; clear() deletes
        // it.
        auto *item = new QListWidgetItem(QStringLiteral("%1  %2  %3").arg(t.number, t.name, t.grade), matchList);
        // The number travels with the item, so matchListClick need not cut it out of the displayed
        // text.
        item->setData(Qt::UserRole, t.number);
    }
}

void TprogressWindow::matchListClick()
{
    if (QListWidgetItem *item = matchList->currentItem())
        showTrainee(item->data(Qt::UserRole).toString());
}

// Reads the trainee first and stops if there is none, then evaluates attempts and hours and
// refills the window from top to bottom.
void TprogressWindow::showTrainee(const QString &number)
{
    Connection &c = *sessionQuery->connection();
    const auto trainee = school::findTrainee(c, number);
    if (!trainee) {
        // An empty number_ stops printing and the account button from acting on the trainee shown
        // before.
        number_.clear();
        traineeLabel->setText(QStringLiteral("没有学号为 %1 的学员").arg(number));
        return;
    }
    number_ = trainee->number;
    name_ = trainee->name;
    grade_ = trainee->grade;
    const school::Settings settings = school::readSettings(c);
    // Taken once, so the rules and the days left on the permit count from the same day.
    const QDate today = QDate::currentDate();
    const school::Progress p = school::evaluate(school::readAttempts(c, number), settings, today);
    const QVector<school::Session> sessions = school::readSessions(c, number);
    // Both arrays are indexed by stage 1 to 4, leaving slot 0 unread here. Counted time is in
    // minutes, required time in whole hours.
    const std::array<int, 5> done = school::countedByStage(sessions, settings);
    const std::array<int, 5> required = school::requiredHours(c, grade_);

    traineeLabel->setText(QStringLiteral("学号 %1　姓名 %2　等级 %3　第 %4 轮").arg(number_, name_, grade_).arg(p.round));
    // Completion is tested first, so a finished trainee sees no permit countdown. A permit ending
    // tomorrow shows 1 day left, one ending today 0.
    if (p.completed())
        permitLabel->setText(QStringLiteral("四个科目均已合格"));
    else if (p.permitUntil.isValid())
        permitLabel->setText(QStringLiteral("学习驾驶证明 %1 到期（还有 %2 天）")
                                 .arg(school::dateText(p.permitUntil))
                                 .arg(today.daysTo(p.permitUntil)));
    else
        permitLabel->setText(QStringLiteral("科目一尚未合格，还没有学习驾驶证明"));
    QStringList lapses;
    for (const school::Lapse &l : p.lapses)
        lapses << l.text();
    // With no lapses the joined text is empty, which also wipes the previous trainee's warnings.
    lapseLabel->setText(lapses.join(QLatin1Char('\n')));

    // Subjects and stages are both numbered 1 to 4, so one loop fills row s - 1 of both tables.
    for (int s = 1; s <= 4; ++s) {
        const school::SubjectState &sub = p.subject(s);
        // The first case that holds wins: a pass, then a pending exam, then earlier bookings. A
        // subject booked twice with an exam still pending therefore reads 待考, not 未通过.
        QString state = sub.passed ? QStringLiteral("合格（%1）").arg(school::dateText(sub.passedOn))
                        : sub.pending.isValid() ? QStringLiteral("待考（%1）").arg(school::dateText(sub.pending))
                        : sub.bookings > 0 ? QStringLiteral("未通过")
                                           : QStringLiteral("未考");
        // A negative number of bookings left means no limit, and the retake date stays blank once
        // the subject is passed or when there is none.
        setRow(subjectTable, s - 1,
               {school::subjectText(s), state, QString::number(sub.bookings),
                sub.left < 0 ? QStringLiteral("不限") : QString::number(sub.left), school::dateText(sub.lastFailure),
                sub.passed || !sub.retakeFrom.isValid() ? QString() : school::dateText(sub.retakeFrom)});
        // Negative means no requirement is set, and nothing is then reported as missing. With 30
        // hours required and 1500 minutes counted, 30 * 60 - 1500 leaves 300 minutes; a surplus is
        // shown as zero.
        const int need = required[size_t(s)];
        setRow(hoursTable, s - 1,
               {school::stageText(s), school::hoursText(done[size_t(s)]),
                need < 0 ? QStringLiteral("未设定") : QString::number(need),
                need < 0 ? QString() : school::hoursText(std::max(0, need * 60 - done[size_t(s)]))});
    }
    // Resizing to this trainee's attempts drops rows left from a longer list and makes the rows
    // setRow needs.
    attemptTable->setRowCount(int(p.attempts.size()));
    for (int i = 0; i < p.attempts.size(); ++i) {
        const school::AttemptState &a = p.attempts.at(i);
        // A booking number of 0 is shown as a blank cell.
        setRow(attemptTable, i,
               {school::dateText(a.attempt.date), school::subjectText(a.attempt.subject), school::resultText(a.attempt.result),
                a.booking ? QString::number(a.booking) : QString(), QString::number(a.round),
                a.lapsed ? QStringLiteral("作废") : QStringLiteral("有效")});
    }
    // Hours as the record prints them: each session's length; the stages' counted hours are above.
    sessionQuery->reopen(QStringLiteral("select 日期, 开始, 结束, 阶段, 教练, 车牌, cast(分钟 as float) / 60 as 学时 "
                                        "from 学时记录 where 学号 = :x order by 日期, 开始"),
                         {{QStringLiteral("x"), number_}});
}

// Uses the values showTrainee stored, so it describes a trainee only after one has been found.
QString TprogressWindow::recordTitle() const
{
    return QStringLiteral("培训记录（%1 %2 %3）").arg(number_, name_, grade_);
}

// 打印培训记录: the sessions with the signature lines, through the grid report's preview.
void TprogressWindow::printButtonClick()
{
    if (number_.isEmpty())
        return;
    // The preview gets the grid itself, so the columns and footer set in build() decide what the
    // record contains.
    PrintDBGridEh(sessionGrid, recordTitle());
}

// 学员账户: the ledger of the trainee shown.
void TprogressWindow::accountButtonClick()
{
    if (number_.isEmpty()) {
        ui::showMessage(QStringLiteral("请先选择一名学员"));
        return;
    }
    // The navigation checks the right to view fees before it calls the registered opener, so this
    // window makes no check of its own.
    school::nav::open(school::nav::Target::Account, number_);
}
