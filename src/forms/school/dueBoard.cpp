// 到期提醒: the groups of what is due, read through the school's rules, each row a way to its window.
#include "forms/school/dueBoard.h"
#include "data/datamodule.h"
#include "data/memoryset.h"
#include "report/gridreport.h"
#include "ui/fonts.h"
#include "ui/grid.h"
#include "ui/gridexport.h"
#include "forms/school/schoolnav.h"
#include "ui/guard.h"
#include "ui/widgets.h"
#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

// Shows what is due in two forms built from the one vector items_: a tree grouped by kind, and a
// flat hidden grid that printing and export work from. read() fetches the settings and items, and
// fill() rebuilds both forms without going to the database. A tree row carries its index in
// items_, so after a read the tree has to be filled again before a row is opened. Opening a row
// hands its key to the navigation module, with the target window chosen by the item's group.
TdueBoard *dueBoard = nullptr;

TdueBoard::TdueBoard(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("dueBoard"));
    setWindowTitle(QStringLiteral("到期提醒"));
    buildOrDefer();
}

void TdueBoard::build()
{
    summaryLabel = ui::newLabel(this, QStringLiteral("summaryLabel"), QString());
    dueTree = new QTreeWidget(this);
    dueTree->setObjectName(QStringLiteral("dueTree"));
    dueTree->setColumnCount(4);
    dueTree->setHeaderLabels({QStringLiteral("学号/车牌"), QStringLiteral("姓名"), QStringLiteral("日期"), QStringLiteral("说明")});
    dueTree->setUniformRowHeights(true);
    ui::makeRowsTallEnough(dueTree);
    dueTree->header()->setStretchLastSection(true);
    dueTree->setColumnWidth(0, 200);
    dueTree->setColumnWidth(1, 90);
    dueTree->setColumnWidth(2, 90);
    openButton = ui::newButton(this, QStringLiteral("openButton"), QStringLiteral("处理"));
    refreshButton = ui::newButton(this, QStringLiteral("refreshButton"), QStringLiteral("刷新"));
    printButton = ui::newButton(this, QStringLiteral("printButton"), QStringLiteral("打印"));
    exportButton = ui::newButton(this, QStringLiteral("exportButton"), QStringLiteral("导出"));
    closeButton = ui::newButton(this, QStringLiteral("closeButton"), QStringLiteral("关闭"));
    dueRows_ = new MemoryDataSet(this);
    dueRows_->setObjectName(QStringLiteral("dueRows"));
    // These five headings are repeated in fill()'s setRows call; a column renamed or added here
    // has to change there too.
    dueGrid = new ui::DataGrid(this, QStringLiteral("dueGrid"));
    dueGrid->setColumns({{QStringLiteral("事项"), {}, 150},
                         {QStringLiteral("学号/车牌"), {}, 110},
                         {QStringLiteral("姓名"), {}, 80},
                         {QStringLiteral("日期"), {}, 90},
                         {QStringLiteral("说明"), {}, 300}});
    dueGrid->setDataSource(newDataSource(dueRows_, this, QStringLiteral("dueSource")));
    // The grid is a child of the window but stands in no layout, so without this it would appear
    // over the other controls when the window is shown.
    dueGrid->hide();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(openButton);
    buttons->addWidget(refreshButton);
    buttons->addWidget(printButton);
    buttons->addWidget(exportButton);
    buttons->addWidget(closeButton);
    auto *frame = new QVBoxLayout(this);
    frame->addWidget(summaryLabel);
    frame->addWidget(dueTree, 1);
    frame->addLayout(buttons);
    resize(820, 520);
    ui::on(openButton, &QPushButton::clicked, this, &TdueBoard::openButtonClick);
    ui::on(dueTree, &QTreeWidget::itemActivated, this, &TdueBoard::openButtonClick);
    ui::on(refreshButton, &QPushButton::clicked, this, &TdueBoard::refresh);
    ui::on(printButton, &QPushButton::clicked, this, &TdueBoard::printButtonClick);
    ui::on(exportButton, &QPushButton::clicked, this, &TdueBoard::exportButtonClick);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
}

// Reads even when the controls are not built yet, so that items() is current; filling would then
// use pointers that have not been set.
void TdueBoard::refresh()
{
    read();
    if (isBuilt())
        fill();
}

void TdueBoard::read()
{
    Connection &c = *dm->ADOConnection1;
    school::requireTables(c);
    // Kept as a member because fill() quotes reminderDays from the settings the items were chosen
    // with.
    settings_ = school::readSettings(c);
    items_ = school::dueItems(c, settings_, QDate::currentDate());
}

void TdueBoard::fill()
{
    summaryLabel->setText(items_.isEmpty()
                              ? QStringLiteral("%1 天内没有到期的事项").arg(settings_.reminderDays)
                              : QStringLiteral("%1 天内到期或需处理的事项共 %2 项").arg(settings_.reminderDays).arg(items_.size()));
    QVector<QVector<QVariant>> rows;
    for (const school::DueItem &item : std::as_const(items_))
        rows.append({school::groupTitle(item.group), item.key, item.name, school::dateText(item.due), item.detail});
    dueRows_->setRows({QStringLiteral("事项"), QStringLiteral("学号/车牌"), QStringLiteral("姓名"), QStringLiteral("日期"),
                       QStringLiteral("说明")},
                      rows);
    if (!dueRows_->isOpen())
        dueRows_->open();
    dueTree->clear();
    QVector<QTreeWidgetItem *> groups(school::kDueGroups, nullptr);
    // Counted in a pass of their own because a heading carries its total when it is made. For
    // items of groups A, B, A the counts are 2 and 1: the first item makes heading A with 2, and
    // the third joins it. A group without items gets no heading.
    QVector<int> counts(school::kDueGroups, 0);
    for (const school::DueItem &item : std::as_const(items_))
        ++counts[int(item.group)];
    for (int i = 0; i < items_.size(); ++i) {
        const school::DueItem &item = items_.at(i);
        const int g = int(item.group);
        if (!groups[g]) {
            groups[g] = new QTreeWidgetItem(dueTree, {QStringLiteral("%1（%2）").arg(school::groupTitle(item.group)).arg(counts[g])});
            groups[g]->setFirstColumnSpanned(true);
            groups[g]->setExpanded(true);
        }
        auto *row = new QTreeWidgetItem(groups[g], {item.key, item.name, school::dateText(item.due), item.detail});
        row->setData(0, Qt::UserRole, i);
    }
}

void TdueBoard::FormShow()
{
    // exchange tests and clears the flag in one step, so the reading made by showIfDue serves a
    // single showing and the next one reads again.
    if (!std::exchange(fresh_, false))
        read();
    fill();
}

void TdueBoard::showIfDue()
{
    read();
    if (items_.isEmpty())
        return;
    fresh_ = true; // the showing fills in what was just read
    exec();
}

// 处理 (or a double click, or Enter on a row): the window where the row is dealt with.
void TdueBoard::openButtonClick()
{
    QTreeWidgetItem *row = dueTree->currentItem();
    // Nothing is selected, or the current item is a group heading, which has no parent and stands
    // for no item.
    if (!row || !row->parent())
        return;
    const int i = row->data(0, Qt::UserRole).toInt();
    if (i < 0 || i >= items_.size())
        return;
    // A copy, because the window opened below can run its own event loop; a reference would dangle
    // if items_ were read anew meanwhile.
    const school::DueItem item = items_.at(i);
    using school::nav::Target;
    // There is no default case: a group added to DueGroup needs its target here, or opening its
    // rows does nothing.
    switch (item.group) {
    case school::DueGroup::PermitExpiring:
    case school::DueGroup::LastBooking:
        school::nav::open(Target::Progress, item.key);
        break;
    case school::DueGroup::RetakeAllowed:
        school::nav::open(Target::Exam, item.key);
        break;
    case school::DueGroup::Inspection:
    case school::DueGroup::Insurance:
        school::nav::open(Target::VehicleDue, item.key);
        break;
    case school::DueGroup::Instalment:
        school::nav::open(Target::Account, item.key);
        break;
    }
}

// 打印: the board as a list, in the order it shows.
void TdueBoard::printButtonClick()
{
    // Prints the rows of the last fill(); the date in the title is the day of printing.
    PrintDBGridEh(dueGrid, QStringLiteral("到期提醒（%1）").arg(school::dateText(QDate::currentDate())));
}

// 导出: the same rows into a workbook or CSV file.
void TdueBoard::exportButtonClick() { ui::exportGridAsk(dueGrid); }
