// 日结: the day's cash per collector and method, the closing of the day and its cash report.
#include "forms/fees/dayCloseWindow.h"
#include "forms/common/rights.h"
#include "data/connectionuse.h"
#include "data/datamodule.h"
#include "data/money.h"
#include "data/school.h"
#include "report/cashreport.h"
#include "ui/guard.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QVBoxLayout>

// Reads one day's cash figures, shows them per collector and method, and closes the day on
// request. Reading and closing both end in showDay(), which keeps the figures in day_ and
// refreshes the table, the labels and the 日结 button from them. preview() prints from day_ and not
// from the database, so a day has to be shown before it is printed. The sums come ready from the
// dayclose functions; this window only formats them.
TdayCloseWindow *dayCloseWindow = nullptr;

namespace {
// Looks the connection up through dm on each call and keeps no copy, so dm must exist before any
// method that uses this runs.
Connection &db() { return *dm->ADOConnection1; }
} // namespace

TdayCloseWindow::TdayCloseWindow(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("dayCloseWindow"));
    setWindowTitle(QStringLiteral("日结"));
    buildOrDefer();
}

void TdayCloseWindow::build()
{
    Label1 = ui::newLabel(this, QStringLiteral("Label1"), QStringLiteral("日期"));
    stateLabel = ui::newLabel(this, QStringLiteral("stateLabel"), QString());
    receiptsLabel = ui::newLabel(this, QStringLiteral("receiptsLabel"), QString());
    // The computer's date is only a starting value; FormShow() replaces it with the database's
    // day.
    DateEdit1 = new QDateEdit(QDate::currentDate(), this);
    DateEdit1->setObjectName(QStringLiteral("DateEdit1"));
    DateEdit1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    DateEdit1->setCalendarPopup(true);
    dayTable = new QTableWidget(0, 8, this);
    dayTable->setObjectName(QStringLiteral("dayTable"));
    dayTable->setHorizontalHeaderLabels({QStringLiteral("经手人"), QStringLiteral("方式"), QStringLiteral("收款笔数"),
                                         QStringLiteral("收款金额"), QStringLiteral("退款笔数"), QStringLiteral("退款金额"),
                                         QStringLiteral("实收"), QStringLiteral("收据号")});
    dayTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dayTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    dayTable->verticalHeader()->setVisible(false);
    dayTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    dayTable->horizontalHeader()->setStretchLastSection(true);
    Button1 = ui::newButton(this, QStringLiteral("Button1"), QStringLiteral("查询"));
    Button2 = ui::newButton(this, QStringLiteral("Button2"), QStringLiteral("日结"));
    Button3 = ui::newButton(this, QStringLiteral("Button3"), QStringLiteral("打印"));
    Button4 = ui::newButton(this, QStringLiteral("Button4"), QStringLiteral("退出"));
    forms::requireRight(Button2, permissions::Area::Fees, permissions::Right::Add); // closing writes the day's row
    auto *top = new QHBoxLayout;
    top->addWidget(Label1);
    top->addWidget(DateEdit1);
    top->addWidget(Button1);
    top->addWidget(stateLabel, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(receiptsLabel, 1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    buttons->addWidget(Button4);
    auto *frame = new QVBoxLayout(this);
    frame->addLayout(top);
    frame->addWidget(dayTable, 1);
    frame->addLayout(buttons);
    resize(900, 480);
    ui::on(Button1, &QPushButton::clicked, this, &TdayCloseWindow::Button1Click);
    ui::on(Button2, &QPushButton::clicked, this, &TdayCloseWindow::Button2Click);
    ui::on(Button3, &QPushButton::clicked, this, &TdayCloseWindow::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &QDialog::close);
}

// Opens on today by the database's clock, the day the receipts are dated by.
void TdayCloseWindow::FormShow()
{
    school::requireTables(db());
    // Setting the date loads nothing by itself, since no handler is connected to the date box; the
    // call after it does the reading.
    DateEdit1->setDate(dayclose::today(db()));
    Button1Click();
}

void TdayCloseWindow::Button1Click() { showDay(dayclose::read(db(), DateEdit1->date())); }

void TdayCloseWindow::showDay(const dayclose::Day &d)
{
    // Kept so that the printed report carries the same figures as the table, without a second
    // read.
    day_ = d;
    const auto yuan = [](money::Fen fen) { return money::format(fen, true); };
    // One row more than the data, for 合计: with 3 rows the table gets 4, the data fills 0 to 2 and
    // the total goes into 3. The count is set before filling because an item can only be placed in
    // a row that exists.
    dayTable->setRowCount(int(d.rows.size()) + 1);
    const auto fill = [&](int r, const QStringList &cells) {
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells.at(c));
            // Columns 2 to 6 hold the counts and amounts, which line up on the right; names and
            // receipt numbers keep the default alignment.
            if (c >= 2 && c <= 6)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item and deletes the one it replaces, so repeated
            // refreshes leave nothing behind.
            dayTable->setItem(r, c, item);
        }
    };
    for (int r = 0; r < d.rows.size(); ++r) {
        const dayclose::Row &row = d.rows.at(r);
        // A single receipt is shown once instead of as a range. With first 0012, last 0015 and two
        // voided the cell reads "0012 至 0015（作废 2 张）".
        QString receipts = row.firstReceipt == row.lastReceipt ? row.firstReceipt
                                                               : row.firstReceipt + QStringLiteral(" 至 ") + row.lastReceipt;
        if (row.voided)
            receipts += QStringLiteral("（作废 %1 张）").arg(row.voided);
        fill(r, {row.collector, row.method, QString::number(row.payments), yuan(row.paid), QString::number(row.refunds),
                 yuan(row.refunded), yuan(row.net()), receipts});
    }
    // The totals are taken from the day itself, not added up from the rows above. The last cell
    // stays empty because the day's receipt range goes into receiptsLabel.
    fill(int(d.rows.size()), {QStringLiteral("合计"), QString(), QString::number(d.payments), yuan(d.paid),
                              QString::number(d.refunds), yuan(d.refunded), yuan(d.net()), QString()});
    // closed is set only for a closed day, so its name and time may be read only after this test.
    stateLabel->setText(d.closed ? QStringLiteral("已日结（%1 %2）").arg(d.closed->by, d.closed->time)
                                 : QStringLiteral("未日结"));
    // An empty first number stands for a day without receipts.
    QString receipts = d.firstReceipt.isEmpty() ? QStringLiteral("当日没有收据")
                                                : QStringLiteral("收据号 %1 至 %2").arg(d.firstReceipt, d.lastReceipt);
    if (!d.voidedReceipts.isEmpty())
        receipts += QStringLiteral("，作废 %1 张").arg(d.voidedReceipts.size());
    receiptsLabel->setText(receipts);
    Button2->setEnabled(!d.closed);
}

// 日结: asks, closes the day under the logged-in user's name and prints the cash report. A day
// closed already (here or by another clerk meanwhile) is refused, naming it, and nothing is written.
void TdayCloseWindow::Button2Click()
{
    // Taken once, so the day named in the question is the one passed to close(), whatever the date
    // box holds later.
    const QDate day = DateEdit1->date();
    // Checked before asking, because the closing is recorded under this name.
    if (dm->userName.isEmpty()) {
        ui::messageBox(this, QStringLiteral("“经手人”没有登录的用户：请先登录再日结"), ui::appTitle(), QMessageBox::Warning);
        return;
    }
    const auto answer = ui::messageBox(this,
                                       QStringLiteral("日结 %1 吗？\n日结后这一天不能再收款、退款或作废收付款。")
                                           .arg(day.toString(QStringLiteral("yyyy-MM-dd"))),
                                       QStringLiteral("提示"), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                                       QMessageBox::No);
    // Any answer but Yes, including a dismissed box, leaves the day open; No is also the preset
    // button.
    if (answer != QMessageBox::Yes)
        return;
    const dayclose::Closed closed = dayclose::close(db(), day, dm->userName);
    if (closed.refusal) {
        ui::messageBox(this, closed.refusal.message(), ui::appTitle(), QMessageBox::Warning);
        // Reads the day again, so the table and the 日结 button show the state that led to the
        // refusal.
        Button1Click();
        return;
    }
    // Must come before preview(), which prints day_: the other way round the report would show the
    // day as it was read before the closing.
    showDay(closed.day);
    preview();
}

// 打印: the cash report of the day shown, closed or not.
void TdayCloseWindow::Button3Click() { preview(); }

void TdayCloseWindow::preview()
{
    // Declared before the dialog, which keeps a pointer to it; being destroyed in reverse order,
    // the dialog goes first.
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("日结报表 %1").arg(day_.day.toString(QStringLiteral("yyyy-MM-dd"))));
    // The dialog asks for painting again whenever the page setup changes. The lambda holds its own
    // copy of the day, so each repaint prints the same figures.
    const dayclose::Day d = day_;
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
            [d](QPrinter *p) { report::paintCashReport(*p, d, ui::appTitle()); });
    dialog.exec();
}
