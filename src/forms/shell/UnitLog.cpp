// The change log window 操作日志: who changed what and when, newest first, with filters; a deleted
// row can be put back (恢复), an update undone (撤销修改), and in the school's edition a whole
// import undone in one step (撤销整批导入).
#include "forms/shell/UnitLog.h"
#include "forms/common/rights.h"
#include "data/captions.h"
#include "data/changelog.h"
#include "data/edition.h"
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
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QVBoxLayout>

// Shows the change log in a grid and lets the clerk reverse a chosen entry or import. The
// constructor makes the query and its source, build() lays out the widgets, and showing the window
// applies the rights, fills the filter lists and runs the first search. A search turns the filter
// boxes into a changelog::Filter, gets its SQL from the data layer and reopens LogQuery, whose
// current row is what the undoing buttons act on. Those actions return a text to show or throw
// DbError; after a success the filter lists and then the grid are read again. The static text
// functions only turn stored codes and JSON into words for the clerk.
TchangeLog *changeLog = nullptr;

namespace {
const QString kAll = QStringLiteral("（全部）");
const QString kCaption = QStringLiteral("提示");

// Text that isn't a JSON object, an empty one included, gives an empty object, so callers loop
// over nothing instead of failing.
QJsonObject objectOf(const QString &json) { return QJsonDocument::fromJson(json.toUtf8()).object(); }

// Numbers and booleans go through QVariant, so 12 reads "12"; a null or a missing key reads as an
// empty text.
QString textOf(const QJsonValue &v) { return v.isString() ? v.toString() : v.toVariant().toString(); }

// The keys the database numbers rows by: nothing a clerk knows a record by.
bool isHiddenKey(const QString &column) { return column == QLatin1String("jx_rowid") || column == QLatin1String("id"); }

// A field the result doesn't carry gives an empty text rather than a read at index -1.
QString fieldText(DataSet *rows, int row, const char *field)
{
    const int f = rows->fieldIndex(QLatin1String(field));
    return f < 0 ? QString() : rows->text(row, f);
}
} // namespace

QString TchangeLog::actionText(const QString &action)
{
    if (action == changelog::kInsert)
        return QStringLiteral("新增");
    if (action == changelog::kUpdate)
        return QStringLiteral("修改");
    if (action == changelog::kDelete)
        return QStringLiteral("删除");
    // Each kind other than the row changes sits alone in its choice's list, so comparing with a
    // one-element list finds its label. 数据修改 holds three actions and can't match here, which is
    // why those three are answered above.
    for (const auto &choice : kindChoices())
        if (choice.second == QStringList{action})
            return choice.first;
    // An action without a label is shown as it is stored.
    return action;
}

// The order counts: build() fills KindBox from this list and SearchButtonClick finds the choice
// again by position, so both must read the same list.
QVector<std::pair<QString, QStringList>> TchangeLog::kindChoices()
{
    return {
        {QStringLiteral("数据修改"), {changelog::kInsert, changelog::kUpdate, changelog::kDelete}},
        {QStringLiteral("登录"), {changelog::kLogin}},
        {QStringLiteral("登录失败"), {changelog::kLoginFailed}},
        {QStringLiteral("锁定"), {changelog::kLockout}},
        {QStringLiteral("解锁"), {changelog::kUnlock}},
        {QStringLiteral("权限"), {changelog::kPermission}},
        {QStringLiteral("导入"), {changelog::kImport}},
    };
}

// Tries four sources and stops at the first that gives something: the table's naming columns, the
// visible parts of the key, one visible value, and last the hidden number itself. With the key
// {"id":5} and no usable values the result is 第 5 行.
QString TchangeLog::recordText(const QString &table, const QString &rowKey, const QString &oldValues,
                               const QString &newValues)
{
    // The record as it is now, or as it was when it went.
    const QJsonObject values = objectOf(newValues.isEmpty() ? oldValues : newValues);
    QStringList parts;
    for (const QString &column : captions::namingColumns(table)) {
        const QString text = textOf(values.value(column)).trimmed();
        // Blank naming columns are left out, so the joined text has no double spaces and a record
        // with no name at all falls through to its key.
        if (!text.isEmpty())
            parts << text;
    }
    if (!parts.isEmpty())
        return parts.join(QLatin1Char(' '));
    const QJsonObject key = objectOf(rowKey);
    for (auto it = key.begin(); it != key.end(); ++it)
        if (!isHiddenKey(it.key()))
            parts << textOf(it.value());
    if (!parts.isEmpty())
        return parts.join(QLatin1Char(' '));
    // A row known by a hidden number alone: its first value that says something.
    for (auto it = values.begin(); it != values.end(); ++it) {
        // QJsonObject runs through its keys in sorted order, so "first" means first by column
        // name, not by the table's column order.
        const QString text = textOf(it.value()).trimmed();
        if (!isHiddenKey(it.key()) && !text.isEmpty())
            return text;
    }
    for (auto it = key.begin(); it != key.end(); ++it)
        parts << QStringLiteral("第 %1 行").arg(textOf(it.value()));
    return parts.join(QLatin1Char(' '));
}

// Hidden keys are dropped and the rest joined: {"id":3,"a":"x","b":2} becomes a：x；b：2.
QString TchangeLog::valuesText(const QString &json)
{
    const QJsonObject values = objectOf(json);
    QStringList parts;
    for (auto it = values.begin(); it != values.end(); ++it)
        if (!isHiddenKey(it.key()))
            parts << it.key() + QStringLiteral("：") + textOf(it.value());
    // When nothing visible is left, because the text is no JSON object or holds hidden keys alone,
    // the stored text is shown unchanged rather than an empty cell.
    return parts.isEmpty() ? json : parts.join(QStringLiteral("；"));
}

TchangeLog::TchangeLog(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("changeLog"));
    setWindowTitle(QStringLiteral("操作日志"));
    // Query and source are made before buildOrDefer() because build() hands LogSource to the grid.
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
    // Both dates start at today, but they count only while ByDate is checked.
    DateFrom = dateBox(QStringLiteral("DateFrom"));
    DateTo = dateBox(QStringLiteral("DateTo"));
    UserBox = ui::newCombo(this, QStringLiteral("UserBox"), false, {kAll});
    TableBox = ui::newCombo(this, QStringLiteral("TableBox"), false, {kAll});
    // kAll takes index 0, so a box index n above 0 stands for element n - 1 of kindChoices().
    QStringList kinds{kAll};
    for (const auto &choice : kindChoices())
        kinds << choice.first;
    KindBox = ui::newCombo(this, QStringLiteral("KindBox"), false, kinds);
    TextEdit = ui::newEdit(this, QStringLiteral("TextEdit"));
    TextEdit->setMaxLength(200);
    SearchButton = ui::newButton(this, QStringLiteral("SearchButton"), QStringLiteral("查询"));
    RestoreButton = ui::newButton(this, QStringLiteral("RestoreButton"), QStringLiteral("恢复"));
    UndoButton = ui::newButton(this, QStringLiteral("UndoButton"), QStringLiteral("撤销修改"));
    CloseButton = ui::newButton(this, QStringLiteral("CloseButton"), QStringLiteral("关闭"));
    UndoBatchButton = ui::newButton(this, QStringLiteral("UndoBatchButton"), QStringLiteral("撤销整批导入"));
    // The button is made in both editions, so the rights and the click below can name it without a
    // check; outside the school's edition it is only hidden.
    UndoBatchButton->setVisible(edition::school());
    // Putting rows back is a change of 备份与修改记录 (and of the rows' own area, which the data layer checks).
    forms::requireRight(RestoreButton, permissions::Area::BackupLog, permissions::Right::Edit);
    forms::requireRight(UndoButton, permissions::Area::BackupLog, permissions::Right::Edit);
    forms::requireRight(UndoBatchButton, permissions::Area::BackupLog, permissions::Right::Edit);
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
    if (edition::school()) {
        // The clerk's words: what was done, to which kind of record, and which one by its name or
        // number, not the table's name and the row's hidden key.
        QVector<ui::GridColumn> columns = LogGrid->columns();
        // Columns are found by field name, so reordering or adding to the list above doesn't
        // disturb the changes made here.
        for (ui::GridColumn &c : columns) {
            if (c.field == QLatin1String("table_name")) {
                c.title = QStringLiteral("类别");
                c.shows = [](const QString &text) { return captions::tableCaption(text); };
            } else if (c.field == QLatin1String("action")) {
                c.shows = [](const QString &text) { return actionText(text); };
            } else if (c.field == QLatin1String("row_key")) {
                c.title = QStringLiteral("记录");
                // This column needs the whole row: row_key alone often holds just a number, while
                // the name comes from the table's name and the old or new values.
                c.showsRow = [](DataSet *rows, int row, const QString &text) {
                    return recordText(fieldText(rows, row, "table_name"), text, fieldText(rows, row, "old_values"),
                                      fieldText(rows, row, "new_values"));
                };
            } else if (c.field == QLatin1String("old_values") || c.field == QLatin1String("new_values")) {
                c.shows = [](const QString &text) { return valuesText(text); };
            }
        }
        // The loop changed a copy; the grid takes the new titles and texts only when the list is
        // set again.
        LogGrid->setColumns(columns);
    }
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
    // Logins, permissions and imports are entries of the school's edition.
    if (edition::school()) {
        filters->addWidget(new QLabel(QStringLiteral("种类"), this));
        filters->addWidget(KindBox);
    } else {
        // The box is still a child of the window though no layout holds it, so it must be hidden
        // or it would float over the other widgets. It stays at index 0 and filters nothing.
        KindBox->hide();
    }
    filters->addWidget(new QLabel(QStringLiteral("内容"), this));
    filters->addWidget(TextEdit, 1);
    filters->addWidget(SearchButton);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(RestoreButton);
    buttons->addWidget(UndoButton);
    buttons->addWidget(UndoBatchButton);
    buttons->addWidget(CloseButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(LogGrid, 1);
    layout->addLayout(buttons);

    ui::on(SearchButton, &QPushButton::clicked, this, &TchangeLog::SearchButtonClick);
    ui::on(RestoreButton, &QPushButton::clicked, this, &TchangeLog::RestoreButtonClick);
    ui::on(UndoButton, &QPushButton::clicked, this, &TchangeLog::UndoButtonClick);
    ui::on(UndoBatchButton, &QPushButton::clicked, this, &TchangeLog::UndoBatchButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::close);
    // Enter goes through the button's click, so it takes the same path as the mouse and does
    // nothing while the button is disabled.
    ui::onEnter(TextEdit, [this] { SearchButton->click(); });
}

// Refills the user and table boxes while keeping the clerk's choice, so a search run right after
// an undo still uses the same filters.
void TchangeLog::fillFilterLists()
{
    Connection &c = *dm->ADOConnection1;
    // The choice is remembered by name, since a new user in the list can shift the positions.
    const QString user = UserBox->currentText();
    ui::fillPickList(UserBox, QStringList{kAll} + changelog::users(c));
    const int userAt = UserBox->findText(user);
    // A user no longer listed falls back to 全部.
    UserBox->setCurrentIndex(userAt < 0 ? 0 : userAt);
    const bool ownOnly = !changelog::ownEntriesOnly(c).isEmpty();
    UserBox->setEnabled(!ownOnly);
    UserBox->setToolTip(ownOnly ? QStringLiteral("只能查看本人的记录：查看其他用户的记录需要“备份与修改记录”的“修改”权限")
                                : QString());

    // The chosen table's name must be read before tables_ is replaced below, because the box index
    // only means something against the old list.
    const QString table = TableBox->currentIndex() > 0 ? tables_.value(TableBox->currentIndex() - 1) : QString();
    tables_ = changelog::tables(c);
    QStringList shown{kAll};
    // The school's edition lists the tables by their captions; the filter still names the table.
    const bool captioned = edition::school();
    // shown and tables_ run in step, one place apart for 全部; skipping or sorting entries in just
    // one of them would make the filter name the wrong table.
    for (const QString &name : tables_)
        shown << (captioned ? captions::tableCaption(name) : name);
    ui::fillPickList(TableBox, shown);
    const int tableAt = int(tables_.indexOf(table));
    // A table found at position 2 of tables_ is box entry 3; one that is gone, or no choice, gives
    // entry 0.
    TableBox->setCurrentIndex(table.isEmpty() || tableAt < 0 ? 0 : tableAt + 1);
}

void TchangeLog::FormShow()
{
    forms::applyRights(this);
    // The lists come before the search, which reads its filters from them.
    fillFilterLists();
    SearchButtonClick();
}

// A box left at 全部 sets nothing in the filter, and neither do the dates while ByDate is unchecked.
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
        filter.table = tables_.value(TableBox->currentIndex() - 1);
    // Index 2 is 登录, element 1 of kindChoices(); its list of actions goes into the filter.
    if (KindBox->currentIndex() > 0)
        filter.kinds = kindChoices().value(KindBox->currentIndex() - 1).second;
    filter.text = TextEdit->text();
    SqlParams params;
    // listStatement fills params along with the SQL it returns, so the two must be passed on
    // together.
    const QString sql = changelog::listStatement(*LogQuery->connection(), filter, params);
    LogQuery->reopen(sql, params);
    // The first entry becomes the current one, so an undoing button pressed straight after a
    // search acts on it.
    LogQuery->first();
}

// Zero serves as "none", and a text that is no number also reads as 0.
qint64 TchangeLog::chosenEntry() const
{
    if (LogQuery->eof())
        return 0;
    return LogQuery->asText(QStringLiteral("id")).toLongLong();
}

// Restoring and undoing an update differ only in the data layer function passed in. Unlike the
// batch undo, this asks no question first.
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
    // Filter lists first, then the search, as in FormShow.
    fillFilterLists();
    SearchButtonClick();
}

void TchangeLog::RestoreButtonClick() { undoWith(&changelog::restoreDeleted); }

void TchangeLog::UndoButtonClick() { undoWith(&changelog::undoUpdate); }

void TchangeLog::UndoBatchButtonClick()
{
    const qint64 id = chosenEntry();
    if (id == 0) {
        ui::messageBox(this, QStringLiteral("请先在列表中选择一条日志"), kCaption, QMessageBox::Information);
        return;
    }
    Connection &c = *dm->ADOConnection1;
    // Any entry written by an import leads to its batch, so the clerk needn't find a particular
    // one; 0 means the entry belongs to none.
    const qint64 batch = changelog::batchOf(c, id);
    if (batch == 0) {
        ui::messageBox(this, QStringLiteral("这条日志不属于任何一批导入"), kCaption, QMessageBox::Information);
        return;
    }
    const changelog::Batch b = changelog::batch(c, batch);
    const QString question = QStringLiteral("撤销第 %1 批导入（%2，%3 %4，新增 %5 行、更新 %6 行）吗？")
                                 .arg(batch)
                                 .arg(b.fileName.isEmpty() ? QStringLiteral("无文件名") : b.fileName, b.user, b.startedUtc)
                                 .arg(b.inserted)
                                 .arg(b.updated);
    // The question shows the file, user, time and row counts because one click here reverses many
    // rows; any answer but Yes leaves everything as it is.
    if (ui::messageBox(this, question, kCaption, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    QString said;
    try {
        // Uses the batch number read before the question, so what is undone is the batch the clerk
        // agreed to.
        said = changelog::undoBatch(c, batch);
    } catch (const DbError &e) {
        ui::messageBox(this, e.message(), kCaption, QMessageBox::Warning);
        return;
    }
    ui::messageBox(this, said, kCaption, QMessageBox::Information);
    fillFilterLists();
    SearchButtonClick();
}
