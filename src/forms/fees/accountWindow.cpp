// 学员账户: a trainee's ledger, its balance, and the clerk's money actions.
#include "forms/fees/accountWindow.h"
#include "forms/common/rights.h"
#include "data/datamodule.h"
#include "data/dayclose.h"
#include "data/feerules.h"
#include "data/fees.h"
#include "data/money.h"
#include "data/school.h"
#include "forms/school/schoolnav.h"
#include "report/receipt.h"
#include "ui/guard.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QVBoxLayout>

// Shows one trainee's ledger and balance and posts the clerk's entries to it. showTrainee keeps
// the number of the trainee it found in number_, and the actions work on that number or on the
// selected row, not on what Edit1 holds by then. An action typically asks collector() for the
// clerk, passes the typed texts to a ledger function, lets refused() report a refusal, and reloads
// through showTrainee on success. Nothing in the table is changed in place: what it shows comes
// from the ledger as read last.
TaccountWindow *accountWindow = nullptr;

namespace {
Connection &db() { return *dm->ADOConnection1; }
} // namespace

TaccountWindow::TaccountWindow(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("accountWindow"));
    setWindowTitle(QStringLiteral("学员账户"));
    // The opener holds a pointer to this window, so the window has to live for as long as the
    // opener can be called. It is registered before the controls are built, which is why openFor
    // checks for them.
    school::nav::registerOpener(school::nav::Target::Account, [this](const QString &number) { openFor(number); });
    buildOrDefer();
}

void TaccountWindow::build()
{
    Label1 = ui::newLabel(this, QStringLiteral("Label1"), QStringLiteral("学号"));
    Label2 = ui::newLabel(this, QStringLiteral("Label2"), QStringLiteral("项目"));
    Label3 = ui::newLabel(this, QStringLiteral("Label3"), QStringLiteral("金额"));
    Label4 = ui::newLabel(this, QStringLiteral("Label4"), QStringLiteral("方式"));
    Label5 = ui::newLabel(this, QStringLiteral("Label5"), QStringLiteral("付款人"));
    Label6 = ui::newLabel(this, QStringLiteral("Label6"), QStringLiteral("到期日"));
    Label7 = ui::newLabel(this, QStringLiteral("Label7"), QStringLiteral("备注"));
    traineeLabel = ui::newLabel(this, QStringLiteral("traineeLabel"), QString());
    balanceLabel = ui::newLabel(this, QStringLiteral("balanceLabel"), QString());
    Edit1 = ui::newEdit(this, QStringLiteral("Edit1"));
    Edit2 = ui::newEdit(this, QStringLiteral("Edit2"));
    Edit3 = ui::newEdit(this, QStringLiteral("Edit3"));
    Edit3->setPlaceholderText(QStringLiteral("元，如 1,200.50"));
    ComboBox1 = ui::newCombo(this, QStringLiteral("ComboBox1"), false, fees::methods());
    ComboBox1->setCurrentIndex(0);
    Edit4 = ui::newEdit(this, QStringLiteral("Edit4"));
    Edit5 = ui::newEdit(this, QStringLiteral("Edit5"));
    Edit5->setPlaceholderText(QStringLiteral("yyyy-MM-dd"));
    // One box serves two purposes: a note for the lines posted, and the reason when a line is
    // voided.
    Edit6 = ui::newEdit(this, QStringLiteral("Edit6"));
    Edit6->setPlaceholderText(QStringLiteral("作废时填写原因"));
    // The 12 columns, their titles and the cells put together in showTrainee go by position; a new
    // column has to be added in all three.
    ledgerTable = new QTableWidget(0, 12, this);
    ledgerTable->setObjectName(QStringLiteral("ledgerTable"));
    ledgerTable->setHorizontalHeaderLabels({QStringLiteral("类别"), QStringLiteral("项目"), QStringLiteral("金额"),
                                            QStringLiteral("状态"), QStringLiteral("方式"), QStringLiteral("付款人"),
                                            QStringLiteral("收据号"), QStringLiteral("到期日"), QStringLiteral("经手人"),
                                            QStringLiteral("时间(UTC)"), QStringLiteral("作废"), QStringLiteral("备注")});
    ledgerTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ledgerTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    ledgerTable->setSelectionMode(QAbstractItemView::SingleSelection);
    ledgerTable->verticalHeader()->setVisible(false);
    ledgerTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ledgerTable->horizontalHeader()->setStretchLastSection(true);
    // Captions and pointers run in parallel, and the object name is the index plus one: index 0 is
    // Button1 with 查询, index 6 is Button7 with 退出.
    const char *captions[] = {"查询", "收费", "减免", "付款", "退款", "作废", "退出"};
    QPushButton **buttons[] = {&Button1, &Button2, &Button3, &Button4, &Button5, &Button6, &Button7};
    for (int i = 0; i < 7; ++i)
        *buttons[i] = ui::newButton(this, QStringLiteral("Button%1").arg(i + 1), QString::fromUtf8(captions[i]));

    auto *top = new QHBoxLayout;
    top->addWidget(Label1);
    top->addWidget(Edit1);
    top->addWidget(Button1);
    top->addWidget(traineeLabel, 1);
    top->addWidget(balanceLabel);
    auto *boxes = new QGridLayout;
    boxes->addWidget(Label2, 0, 0);
    boxes->addWidget(Edit2, 0, 1);
    boxes->addWidget(Label3, 0, 2);
    boxes->addWidget(Edit3, 0, 3);
    boxes->addWidget(Label4, 0, 4);
    boxes->addWidget(ComboBox1, 0, 5);
    boxes->addWidget(Label5, 1, 0);
    boxes->addWidget(Edit4, 1, 1);
    boxes->addWidget(Label6, 1, 2);
    boxes->addWidget(Edit5, 1, 3);
    boxes->addWidget(Label7, 1, 4);
    boxes->addWidget(Edit6, 1, 5);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    // Starts at 1 because Button1 already sits beside the number box in the top row.
    for (int i = 1; i < 7; ++i)
        actions->addWidget(*buttons[i]);
    auto *frame = new QVBoxLayout(this);
    frame->addLayout(top);
    frame->addWidget(ledgerTable, 1);
    frame->addLayout(boxes);
    frame->addLayout(actions);
    resize(1000, 600);

    ui::on(Button1, &QPushButton::clicked, this, &TaccountWindow::Button1Click);
    ui::on(Edit1, &QLineEdit::returnPressed, this, &TaccountWindow::Button1Click);
    ui::on(Button2, &QPushButton::clicked, this, &TaccountWindow::Button2Click);
    ui::on(Button3, &QPushButton::clicked, this, &TaccountWindow::Button3Click);
    ui::on(Button4, &QPushButton::clicked, this, &TaccountWindow::Button4Click);
    ui::on(Button5, &QPushButton::clicked, this, &TaccountWindow::Button5Click);
    ui::on(Button6, &QPushButton::clicked, this, &TaccountWindow::Button6Click);
    Button8 = ui::newButton(this, QStringLiteral("Button8"), QStringLiteral("打印收据"));
    // Posting lines is 收费 新增, voiding one 收费 删除 (the ledger's writes check so too).
    for (QPushButton *b : {Button2, Button3, Button4, Button5, Button8})
        forms::requireRight(b, permissions::Area::Fees, permissions::Right::Add);
    forms::requireRight(Button6, permissions::Area::Fees, permissions::Right::Delete);
    // Inserts in front of the last item, so that 退出 stays at the end. The row holds a stretch and
    // six buttons, 7 items, so Button8 goes to index 6; with 8 items Button9 then goes to index 7,
    // between Button8 and Button7.
    actions->insertWidget(actions->count() - 1, Button8);
    ui::on(Button8, &QPushButton::clicked, this, &TaccountWindow::Button8Click);
    Button9 = ui::newButton(this, QStringLiteral("Button9"), QStringLiteral("退学退费"));
    actions->insertWidget(actions->count() - 1, Button9);
    ui::on(Button9, &QPushButton::clicked, this, &TaccountWindow::Button9Click);
    connect(Button7, &QPushButton::clicked, this, &QDialog::close);
}

void TaccountWindow::FormShow()
{
    forms::applyRights(this);
    school::requireTables(db());
}

// Entry point for other windows, which may come before this one has ever been shown; Edit1 has no
// value until build() has run.
void TaccountWindow::openFor(const QString &number)
{
    if (!isBuilt())
        build();
    Edit1->setText(number);
    ui::guarded([&] { showTrainee(number); }, this);
    // exec() returns only when the window closes, so the trainee has to be loaded before it.
    exec();
}

// Gives the name of the logged-in user, or an empty string after telling the clerk to log in;
// callers that test for empty need no message of their own. 经手人 matches no box in refused(), so
// the focus stays where it is.
QString TaccountWindow::collector()
{
    if (dm->userName.isEmpty())
        refused(QStringLiteral("经手人"), QStringLiteral("“经手人”没有登录的用户：请先登录再记账"));
    return dm->userName;
}

// Replaces everything shown with the state of the given trainee. An unknown number leaves an empty
// table and an empty number_, which is how Button1Click and the actions on a trainee recognise
// that there is none.
void TaccountWindow::showTrainee(const QString &number)
{
    const auto trainee = school::findTrainee(db(), number.trimmed());
    ledgerTable->setRowCount(0);
    if (!trainee) {
        number_.clear();
        traineeLabel->clear();
        balanceLabel->clear();
        return;
    }
    // From here on the number as found in the register is used, not the text as typed.
    number_ = trainee->number;
    traineeLabel->setText(QStringLiteral("%1  %2  %3").arg(trainee->number, trainee->name, trainee->grade));
    const QVector<fees::Line> lines = fees::ledger(db(), number_);
    QHash<qint64, QString> states;
    // Only charges have a standing. For the other lines the lookup by id finds nothing and yields
    // an empty text, which leaves the state column blank.
    for (const fees::ChargeStanding &s : fees::chargeStates(lines))
        states.insert(s.id, fees::stateText(s.state));
    ledgerTable->setRowCount(int(lines.size()));
    for (int r = 0; r < lines.size(); ++r) {
        const fees::Line &l = lines.at(r);
        const QStringList cells{fees::kindText(l.kind), l.item, money::format(l.amount, true), states.value(l.id),
                                l.method, l.payer, l.receipt, l.due, l.collector, l.time,
                                l.voided ? QStringLiteral("作废：%1（%2 %3）").arg(l.voidReason, l.voidBy, l.voidTime) : QString(),
                                l.note};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells.at(c));
            // The line's id travels hidden in the first cell; chosenLine() reads it back from
            // there, so the first column must keep its item.
            if (c == 0)
                item->setData(Qt::UserRole, l.id);
            if (c == 2)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            ledgerTable->setItem(r, c, item);
        }
    }
    // A positive balance is money owed, a negative one money held in advance. For -5000 fen the
    // label switches to 预收 and shows 5000 fen without the sign; exactly 0 appears as 欠费.
    const fees::Fen b = fees::balance(lines);
    balanceLabel->setText(b >= 0 ? QStringLiteral("欠费：%1 元").arg(money::format(b, true))
                                 : QStringLiteral("预收：%1 元").arg(money::format(-b, true)));
}

// The ledger id of the selected row, or 0 when no row is current or the row has no first cell.
// Callers take 0 as no selection.
qint64 TaccountWindow::chosenLine() const
{
    const int r = ledgerTable->currentRow();
    if (r < 0 || !ledgerTable->item(r, 0))
        return 0;
    return ledgerTable->item(r, 0)->data(Qt::UserRole).toLongLong();
}

// Tells a refusal from a success: an empty field means nothing was refused and gives false.
// Otherwise the message is shown, the box belonging to the field gets the focus, and true tells
// the caller to stop before reloading.
bool TaccountWindow::refused(const QString &field, const QString &message)
{
    if (field.isEmpty())
        return false;
    ui::messageBox(this, message, ui::appTitle(), QMessageBox::Warning);
    // Matched by the exact field name the refusal carries. 收费, 付款 and 账目 all lead to the table,
    // since there the remedy is another row; a name not listed shows its message and moves no
    // focus.
    const std::pair<const char *, QWidget *> boxes[] = {{"学号", Edit1}, {"项目", Edit2}, {"金额", Edit3},
                                                        {"方式", ComboBox1}, {"付款人", Edit4}, {"到期日", Edit5},
                                                        {"作废原因", Edit6}, {"收费", ledgerTable}, {"付款", ledgerTable},
                                                        {"账目", ledgerTable}};
    for (const auto &[name, box] : boxes)
        if (field == QString::fromUtf8(name))
            box->setFocus();
    return true;
}

// The search comes first and number_ is tested afterwards, because showTrainee reports an unknown
// number only by leaving number_ empty.
void TaccountWindow::Button1Click()
{
    showTrainee(Edit1->text());
    if (number_.isEmpty())
        refused(QStringLiteral("学号"), QStringLiteral("“学号”没有这个学员"));
}

void TaccountWindow::Button2Click()
{
    if (number_.isEmpty()) {
        refused(QStringLiteral("学号"), QStringLiteral("“学号”请先查询一名学员"));
        return;
    }
    const QString by = collector();
    if (by.isEmpty())
        return;
    // The input is filled by position: number, item, amount, due date, note.
    const fees::Posted p = fees::charge(db(), {number_, Edit2->text(), Edit3->text(), Edit5->text(), Edit6->text()}, by);
    if (refused(p.refusal.field, p.refusal.message()))
        return;
    showTrainee(number_);
}

// Works on the charge selected in the table, so number_ is not tested first; the amount comes from
// Edit3 and the note from Edit6.
void TaccountWindow::Button3Click()
{
    const QString by = collector();
    if (by.isEmpty())
        return;
    const fees::Posted p = fees::discount(db(), chosenLine(), Edit3->text(), Edit6->text(), by);
    if (refused(p.refusal.field, p.refusal.message()))
        return;
    showTrainee(number_);
}

void TaccountWindow::Button4Click()
{
    if (number_.isEmpty()) {
        refused(QStringLiteral("学号"), QStringLiteral("“学号”请先查询一名学员"));
        return;
    }
    const QString by = collector();
    if (by.isEmpty())
        return;
    // The last member is the consent to hold money in advance. The first attempt goes without it,
    // so a payment above the balance comes back as a refusal instead of being posted.
    fees::PaymentInput in{number_, Edit3->text(), ComboBox1->currentText(), Edit4->text(), Edit6->text(), false};
    fees::Posted p = fees::pay(db(), in, by);
    // With 300 owed and 500 entered, the clerk is asked whether the other 200 should be held in
    // advance. Yes repeats the same payment with the consent set; any other answer posts nothing
    // and returns to the amount.
    if (fees::exceedsBalance(p.refusal)) {
        const auto answer = ui::messageBox(this, p.refusal.message() + QStringLiteral("。\n多出的部分记为预收吗？"),
                                           QStringLiteral("提示"), QMessageBox::Question,
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            Edit3->setFocus();
            return;
        }
        in.credit = true;
        p = fees::pay(db(), in, by);
    }
    // Judges the attempt made last: the first one, or the repeat after the clerk's consent.
    if (refused(p.refusal.field, p.refusal.message()))
        return;
    showTrainee(number_);
    // The text is parsed without a test for failure, which relies on fees::pay having accepted the
    // same text just before.
    ui::showMessage(QStringLiteral("已收款 %1 元，收据号 %2").arg(money::format(*money::parse(in.amount), true), p.receipt));
}

// Refunds against the selected line, with the method taken from ComboBox1, which need not be the
// one shown in that row.
void TaccountWindow::Button5Click()
{
    const QString by = collector();
    if (by.isEmpty())
        return;
    const fees::Posted p = fees::refund(db(), chosenLine(), Edit3->text(), ComboBox1->currentText(), Edit6->text(), by);
    if (refused(p.refusal.field, p.refusal.message()))
        return;
    showTrainee(number_);
}

void TaccountWindow::Button6Click()
{
    if (!chosenLine()) {
        refused(QStringLiteral("账目"), QStringLiteral("“账目”请先在表格中选中一条"));
        return;
    }
    const QString by = collector();
    if (by.isEmpty())
        return;
    // Kept because showTrainee refills the table; the search through the ledger afterwards needs
    // the id of the line chosen before that.
    const qint64 id = chosenLine();
    const school::Refusal r = fees::voidLine(db(), id, Edit6->text(), by);
    if (refused(r.field, r.message()))
        return;
    showTrainee(number_);
    // A payment of a closed day stays live: it was reversed today instead, and the clerk is told.
    for (const fees::Line &l : fees::ledger(db(), number_))
        if (l.id == id && !l.voided)
            ui::showMessage(QStringLiteral("收据 %1 所在的 %2 已日结：这笔付款没有作废，已在今天记一笔冲销退款")
                                .arg(l.receipt, dayclose::dayOf(l.time).toString(QStringLiteral("yyyy-MM-dd"))));
}

// 打印收据: the chosen payment's receipt in a preview; a copy after the first says 补打.
void TaccountWindow::Button8Click()
{
    if (!chosenLine()) {
        refused(QStringLiteral("账目"), QStringLiteral("“账目”请先在表格中选中一笔有收据号的付款"));
        return;
    }
    const QString by = collector();
    if (by.isEmpty())
        return;
    // An empty result means the selected line has no receipt to print, and gets the same message
    // as no selection at all.
    const auto copy = fees::printReceipt(db(), chosenLine(), by);
    if (!copy) {
        refused(QStringLiteral("账目"), QStringLiteral("“账目”请先在表格中选中一笔有收据号的付款"));
        return;
    }
    // Declared before the preview, which keeps a pointer to it, so the printer is destroyed after
    // the dialog.
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(QStringLiteral("收据 %1").arg(copy->line.receipt));
    // The preview can ask for painting repeatedly, and each time the copy fetched above is drawn
    // again without another call to printReceipt. The captured references hold because exec() does
    // not return until the dialog is closed.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [&](QPrinter *p) { report::paintReceipt(*p, *copy, ui::appTitle()); });
    preview.exec();
}

// 退学退费: the share of what was paid for the course that the stage reached refunds (the school's
// settings), plus any money held in advance, proposed in a box the clerk confirms or corrects;
// refunded from the latest payments back by the method chosen.
void TaccountWindow::Button9Click()
{
    if (number_.isEmpty()) {
        refused(QStringLiteral("学号"), QStringLiteral("“学号”请先查询一名学员"));
        return;
    }
    const feerules::Withdrawal w = feerules::proposeWithdrawal(db(), number_);
    // Tests what can be refunded at all, not the proposal: a proposal of 0 still opens the dialog,
    // where the clerk may enter another amount.
    if (w.refundable == 0) {
        refused(QStringLiteral("金额"), QStringLiteral("“金额”该学员没有可退的付款"));
        return;
    }
    // The two texts fill %1 and %2, then the number takes %3; the percent sign after it remains as
    // text, so 50 reads 50%.
    QString why = QStringLiteral("%1：已交课程费用 %2 元，按规定退 %3%")
                      .arg(feerules::stageText(w.reached), money::format(w.paid, true))
                      .arg(w.percent);
    if (w.credit > 0)
        why += QStringLiteral("，另退预收 %1 元").arg(money::format(w.credit, true));
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("withdrawalDialog"));
    dialog.setWindowTitle(QStringLiteral("退学退费"));
    dialog.setLabelText(QStringLiteral("%1。\n建议退款 %2 元（最多可退 %3 元），请确认或修改退款金额（元）：")
                            .arg(why, money::format(w.proposed, true), money::format(w.refundable, true)));
    dialog.setTextValue(money::format(w.proposed));
    // Cancelling leaves here before anything is posted.
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString amount = dialog.textValue();
    // The amount sent is the text as the clerk left it in the dialog, which may differ from the
    // proposal; Edit3 plays no part.
    const school::Refusal r = feerules::refundWithdrawal(db(), number_, amount, ComboBox1->currentText(), collector());
    if (refused(r.field, r.message()))
        return;
    showTrainee(number_);
    ui::showMessage(QStringLiteral("已退款 %1 元（%2）").arg(money::format(*money::parse(amount), true), ComboBox1->currentText()));
}
