// The change log window 操作日志: who changed what and when, newest first, with filters; a deleted
// row can be put back (恢复) and an update undone (撤销修改).
#include "forms/shell/UnitLog.h"
#include "data/changelog.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/query.h"
#include "ui/grid.h"
#include "ui/guard.h"
#include "ui/inputcheck.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TchangeLog *changeLog = nullptr;

namespace {
const QString kAll = QStringLiteral("（全部）");
const QString kCaption = QStringLiteral("提示");
} // namespace

TchangeLog::TchangeLog(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("changeLog"));
    setWindowTitle(QStringLiteral("操作日志"));
    LogQuery = newQuery(this, QStringLiteral("LogQuery"));
    LogSource = newDataSource(LogQuery, this, QStringLiteral("LogSource"));
    buildOrDefer();
}

void TchangeLog::build()
{
    ByDate = new QCheckBox(QStringLiteral("日期从"), this);
    ByDate->setObjectName(QStringLiteral("ByDate"));
    const auto dateBox = [this](const QString &name) {
        auto *d = new QDateEdit(QDate::currentDate(), this);
        d->setObjectName(name);
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        return d;
    };
    DateFrom = dateBox(QStringLiteral("DateFrom"));
    DateTo = dateBox(QStringLiteral("DateTo"));
    UserBox = ui::newCombo(this, QStringLiteral("UserBox"), false, {kAll});
    TableBox = ui::newCombo(this, QStringLiteral("TableBox"), false, {kAll});
    TextEdit = ui::newEdit(this, QStringLiteral("TextEdit"));
    TextEdit->setMaxLength(200);
    SearchButton = ui::newButton(this, QStringLiteral("SearchButton"), QStringLiteral("查询"));
    RestoreButton = ui::newButton(this, QStringLiteral("RestoreButton"), QStringLiteral("恢复"));
    UndoButton = ui::newButton(this, QStringLiteral("UndoButton"), QStringLiteral("撤销修改"));
    CloseButton = ui::newButton(this, QStringLiteral("CloseButton"), QStringLiteral("关闭"));
    LogGrid = new ui::DataGrid(this, QStringLiteral("LogGrid"));
    LogGrid->setDataSource(LogSource);
    LogGrid->setColumns({
        {QStringLiteral("id"), QStringLiteral("序号"), 60},
        {QStringLiteral("local_time"), QStringLiteral("时间"), 140},
        {QStringLiteral("user_name"), QStringLiteral("用户"), 90},
        {QStringLiteral("workstation"), QStringLiteral("工作站"), 100},
        {QStringLiteral("table_name"), QStringLiteral("表"), 90},
        {QStringLiteral("action"), QStringLiteral("操作"), 60},
        {QStringLiteral("row_key"), QStringLiteral("键"), 120},
        {QStringLiteral("old_values"), QStringLiteral("原值"), 260},
        {QStringLiteral("new_values"), QStringLiteral("新值"), 260},
        {QStringLiteral("undone"), QStringLiteral("撤销"), 110},
    });
    LogGrid->setMinimumSize(900, 360);

    auto *filters = new QHBoxLayout;
    filters->addWidget(ByDate);
    filters->addWidget(DateFrom);
    filters->addWidget(new QLabel(QStringLiteral("到"), this));
    filters->addWidget(DateTo);
    filters->addWidget(new QLabel(QStringLiteral("用户"), this));
    filters->addWidget(UserBox);
    filters->addWidget(new QLabel(QStringLiteral("表"), this));
    filters->addWidget(TableBox);
    filters->addWidget(new QLabel(QStringLiteral("内容"), this));
    filters->addWidget(TextEdit, 1);
    filters->addWidget(SearchButton);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(RestoreButton);
    buttons->addWidget(UndoButton);
    buttons->addWidget(CloseButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(LogGrid, 1);
    layout->addLayout(buttons);

    ui::on(SearchButton, &QPushButton::clicked, this, &TchangeLog::SearchButtonClick);
    ui::on(RestoreButton, &QPushButton::clicked, this, &TchangeLog::RestoreButtonClick);
    ui::on(UndoButton, &QPushButton::clicked, this, &TchangeLog::UndoButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::close);
    ui::onEnter(TextEdit, [this] { SearchButton->click(); });
}

void TchangeLog::fillFilterLists()
{
    Connection &c = *dm->ADOConnection1;
    for (auto [box, names] : {std::pair{UserBox, changelog::users(c)}, std::pair{TableBox, changelog::tables(c)}}) {
        const QString chosen = box->currentText();
        ui::fillPickList(box, QStringList{kAll} + names);
        const int at = box->findText(chosen);
        box->setCurrentIndex(at < 0 ? 0 : at);
    }
}

void TchangeLog::FormShow()
{
    fillFilterLists();
    SearchButtonClick();
}

void TchangeLog::SearchButtonClick()
{
    ui::checkInput({TextEdit});
    changelog::Filter filter;
    if (ByDate->isChecked()) {
        filter.from = DateFrom->date();
        filter.to = DateTo->date();
    }
    if (UserBox->currentIndex() > 0)
        filter.user = UserBox->currentText();
    if (TableBox->currentIndex() > 0)
        filter.table = TableBox->currentText();
    filter.text = TextEdit->text();
    SqlParams params;
    const QString sql = changelog::listStatement(*LogQuery->connection(), filter, params);
    LogQuery->reopen(sql, params);
    LogQuery->first();
}

qint64 TchangeLog::chosenEntry() const
{
    if (LogQuery->eof())
        return 0;
    return LogQuery->asText(QStringLiteral("id")).toLongLong();
}

void TchangeLog::undoWith(QString (*action)(Connection &, qint64))
{
    const qint64 id = chosenEntry();
    if (id == 0) {
        ui::messageBox(this, QStringLiteral("请先在列表中选择一条日志"), kCaption, QMessageBox::Information);
        return;
    }
    QString said;
    try {
        said = action(*dm->ADOConnection1, id);
    } catch (const DbError &e) {
        // A refusal: nothing was written.
        ui::messageBox(this, e.message(), kCaption, QMessageBox::Warning);
        return;
    }
    // Written and committed: the list shows the new entry too.
    ui::messageBox(this, said, kCaption, QMessageBox::Information);
    fillFilterLists();
    SearchButtonClick();
}

void TchangeLog::RestoreButtonClick() { undoWith(&changelog::restoreDeleted); }

void TchangeLog::UndoButtonClick() { undoWith(&changelog::undoUpdate); }
