// The table-editor pattern: its steps over the window's table object, grid and mapped boxes.
#include "forms/common/tableeditor.h"
#include "data/permissions.h"
#include "forms/common/rights.h"
#include "data/edition.h"
#include "data/table.h"
#include "data/text.h"
#include "report/gridreport.h"
#include "ui/guard.h"
#include "ui/inputcheck.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QShowEvent>

namespace forms {

QString exactText(const QVariant &value)
{
    return DataSet::textOf(value);
}

QString trimmedText(const QVariant &value)
{
    return trimBlanks(DataSet::textOf(value));
}

QList<QWidget *> StandardButtons::makeStandardButtons(QWidget *parent)
{
    Button1 = ui::newButton(parent, QStringLiteral("Button1"), QStringLiteral("新增"));
    Button5 = ui::newButton(parent, QStringLiteral("Button5"), QStringLiteral("删除"));
    Button2 = ui::newButton(parent, QStringLiteral("Button2"), QStringLiteral("保存"));
    Button4 = ui::newButton(parent, QStringLiteral("Button4"), QStringLiteral("打印"));
    Button3 = ui::newButton(parent, QStringLiteral("Button3"), QStringLiteral("退出"));
    return {Button1, Button5, Button2, Button4, Button3};
}

TableEditorForm::TableEditorForm(QWidget *parent, const QString &name, const QString &caption) : ui::Form(parent)
{
    setObjectName(name);
    setWindowTitle(caption);
}

void TableEditorForm::build()
{
    DBGridEh1 = new ui::DataGrid(this, QStringLiteral("DBGridEh1"));
    DBGridEh1->setMinimumSize(480, 200);
    ADOTable1 = newTable(QStringLiteral("ADOTable1"), QString());
    DataSource1 = newDataSource(ADOTable1, this, QStringLiteral("DataSource1"));
    buildControls();
}

Table *TableEditorForm::newTable(const QString &objectName, const QString &tableName)
{
    auto *table = new Table(nullptr, this);
    table->setObjectName(objectName);
    table->setTableName(tableName);
    return table;
}

void TableEditorForm::layOut(std::initializer_list<QLayout *> boxRows, const QList<QWidget *> &buttons)
{
    auto *frame = new QVBoxLayout(this);
    frame->addWidget(DBGridEh1, 1);
    for (QLayout *boxes : boxRows)
        frame->addLayout(boxes);
    frame->addLayout(row(buttons));
    tabInLayoutOrder(frame);
}

void TableEditorForm::setUpEditor(EditorConfig config)
{
    config_ = std::move(config);
    ADOTable1->setTableName(config_.table);
    for (const Binding &b : std::as_const(config_.mapping))
        ui::bindToColumn(b.control, b.caption, config_.table, b.column);
    if (!config_.columns.isEmpty())
        DBGridEh1->setColumns(config_.columns);
    DBGridEh1->setDataSource(DataSource1);

    using Handler = void (TableEditorForm::*)();
    static const struct {
        const char *button;
        Handler handler;
    } buttons[] = {
        {"Button1", &TableEditorForm::Button1Click}, {"Button2", &TableEditorForm::Button2Click},
        {"Button5", &TableEditorForm::Button5Click}, {"Button4", &TableEditorForm::Button4Click},
        {"Button3", &TableEditorForm::Button3Click},
    };
    for (const auto &b : buttons)
        if (auto *button = findChild<QAbstractButton *>(QLatin1String(b.button)))
            ui::on(button, &QAbstractButton::clicked, this, b.handler);
    // Enter adds what the boxes hold (never overwrites the row shown).
    setDefaultButton(findChild<QPushButton *>(QStringLiteral("Button1")));
    if (!config_.listTitle.isEmpty())
        DBGridEh1->setListTitle(config_.listTitle);
    if (config_.deleteQuestion.what.isEmpty()) {
        config_.deleteQuestion.what = config_.table;
        if (!config_.mapping.isEmpty())
            config_.deleteQuestion.nameFields = {config_.mapping.first().column};
    }
    if (auto *remove = findChild<QAbstractButton *>(QStringLiteral("Button5")))
        enableWhileChosen(remove, ADOTable1);
    // What the user may not do to the table's rows is off (the school's edition, once logged in).
    requireRight(findChild<QAbstractButton *>(QStringLiteral("Button1")), config_.table, permissions::Right::Add);
    requireRight(findChild<QAbstractButton *>(QStringLiteral("Button2")), config_.table, permissions::Right::Edit);
    requireRight(findChild<QAbstractButton *>(QStringLiteral("Button5")), config_.table, permissions::Right::Delete);
    // 刷新 and F5 read the window again as a showing does (its pick lists too), on the same record.
    DBGridEh1->setRefreshHandler([this] { FormShow(); });
    DBGridEh1->takeRefreshKeyOfWindow();
    if (config_.copy != Copy::None) {
        ui::on(DBGridEh1, &ui::DataGrid::cellClick, this, &TableEditorForm::DBGridEh1CellClick);
        // The boxes always show the row that 保存 and 删除 act on: whatever moves the current row
        // (keys, a find, a delete) does what a click on the new one does; with no row shown they
        // are emptied, so that 保存 does not start a row from another row's values.
        ui::on(DBGridEh1, &ui::DataGrid::currentRowMoved, this, &TableEditorForm::currentRowMoved);
    }
}

// Show: the table is read at the first showing only; in the school's edition again at each one, so
// that what other windows (or other clerks) changed meanwhile is there.
void TableEditorForm::FormShow()
{
    applyRights(this);
    // A money column's box shows only with 收费 查看 (the grid hides the column itself), and a
    // save then leaves the column as it is.
    for (const Binding &b : std::as_const(config_.mapping))
        if (permissions::isMoneyField(b.column)) {
            b.control->setVisible(!permissions::moneyHidden());
            if (b.caption)
                b.caption->setVisible(!permissions::moneyHidden());
        }
    if (ADOTable1->isOpen() && edition::school())
        ADOTable1->close();
    if (!ADOTable1->isOpen())
        ADOTable1->open();
}

void TableEditorForm::showEvent(QShowEvent *event)
{
    ui::Form::showEvent(event);
    if (isBuilt() && !event->spontaneous() && edition::school())
        DBGridEh1->chooseNoRow();
}

// 新增
void TableEditorForm::Button1Click() { writeRow(true); }

// 保存: the current row, or a new one when the table holds none.
void TableEditorForm::Button2Click() { writeRow(false); }

// 删除: afterwards the boxes show the row that took the deleted one's place (as a click on it
// would), or are emptied when none is left (see currentRowMoved).
void TableEditorForm::Button5Click()
{
    if (!askDelete(this, config_.deleteQuestion, *ADOTable1, ADOTable1->currentRow()))
        return;
    if (config_.removeGuard)
        config_.removeGuard([this] { ADOTable1->deleteCurrent(); });
    else
        ADOTable1->deleteCurrent();
}

void TableEditorForm::currentRowMoved()
{
    if (ADOTable1->eof())
        clearBoxes();
    else
        DBGridEh1CellClick();
}

// 打印
void TableEditorForm::Button4Click()
{
    PrintDBGridEh(DBGridEh1, config_.title.isEmpty() ? DBGridEh1->caption() : config_.title);
}

// 退出: the table stays open and the boxes keep their text.
void TableEditorForm::Button3Click() { close(); }

void TableEditorForm::DBGridEh1CellClick() { copyRow(); }

void TableEditorForm::writeRow(bool append)
{
    QList<const QWidget *> boxes;
    for (const Binding &b : std::as_const(config_.mapping))
        boxes << b.control;
    ui::checkInput(boxes);
    for (const QLineEdit *box : std::as_const(config_.required))
        if (box->text().isEmpty() && !box->isHidden())
            return;
    if (!ADOTable1->isOpen())
        ADOTable1->open();
    const auto write = [&](const SqlParams &extra) {
        if (append)
            ADOTable1->append();
        else
            ADOTable1->edit();
        try {
            for (const Binding &b : std::as_const(config_.mapping))
                if (!(permissions::isMoneyField(b.column) && permissions::moneyHidden()))
                    ADOTable1->setFieldValue(b.column, controlText(b.control));
            for (const auto &[column, value] : extra)
                ADOTable1->setFieldValue(column, value);
            ADOTable1->post(); // a refused row is discarded: the grid keeps only rows the database holds
        } catch (...) {
            ADOTable1->cancel();
            throw;
        }
    };
    if (config_.guard)
        config_.guard(append, write);
    else
        write({});
    clearBoxes();
}

void TableEditorForm::copyRow()
{
    if (!ADOTable1->isOpen())
        return;
    for (const Binding &b : std::as_const(config_.mapping)) {
        if (permissions::isMoneyField(b.column) && permissions::moneyHidden())
            continue;
        const QVariant value = ADOTable1->value(b.column);
        setControlText(b.control, config_.copy == Copy::TrimmedText ? trimmedText(value) : exactText(value));
    }
}

void TableEditorForm::clearBoxes()
{
    for (QLineEdit *box : std::as_const(config_.clears))
        box->clear();
}

} // namespace forms
