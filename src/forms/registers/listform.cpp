// The list/add/delete pattern of the register windows: the list, its reopening, the cell click, the
// button column and the delete question.
#include "forms/registers/listform.h"
#include "data/text.h"
#include "ui/guard.h"
#include "ui/messages.h"
#include "ui/startupreads.h"
#include "ui/widgets.h"
#include <QComboBox>
#include <QLineEdit>
#include <QVBoxLayout>

namespace registers {

ListForm::ListForm(QWidget *parent, const QString &name, const QString &caption) : ui::Form(parent)
{
    setObjectName(name);
    setWindowTitle(caption);
}

void ListForm::makeList()
{
    ADOQuery1 = newQuery(this, QStringLiteral("ADOQuery1"));
    DataSource1 = newDataSource(ADOQuery1, this, QStringLiteral("DataSource1"));
    DBGrid1 = new ui::DataGrid(this, QStringLiteral("DBGrid1"));
    DBGrid1->setDataSource(DataSource1);
}

void ListForm::setUpList(ListConfig config)
{
    config_ = std::move(config);
    ADOQuery1->setUpdateTable(config_.updateTable);
    ADOQuery1->setUpdateColumns(config_.updateColumns);
    if (!config_.columns.isEmpty())
        DBGrid1->setColumns(config_.columns);
    if (!config_.copy.isEmpty()) {
        ui::on(DBGrid1, &ui::DataGrid::cellClick, this, &ListForm::DBGrid1CellClick);
        // The boxes name the row that 删除 takes: whatever moves the current row (keys, a find, a
        // delete) copies the new one as a click does. With no row shown they keep their text (删除
        // has nothing to take then).
        ui::on(DBGrid1, &ui::DataGrid::currentRowMoved, this, &ListForm::currentRowMoved);
    }
}

void ListForm::currentRowMoved()
{
    if (!ADOQuery1->eof())
        DBGrid1CellClick();
}

void ListForm::openList()
{
    // Read again, the list stays on the record it was on (a row just added or written back) where
    // it is among the rows read; else its first row is current, and the boxes follow either way.
    const bool onRecord = ADOQuery1->isOpen() && !ADOQuery1->eof();
    QVector<std::pair<QString, QVariant>> record;
    if (onRecord)
        record = ADOQuery1->rowValues(ADOQuery1->currentRow());
    ADOQuery1->reopen(config_.listSql);
    for (int i = 0; i < config_.widths.size(); ++i)
        DBGrid1->setColumnWidthPx(i, config_.widths.at(i));
    if (!onRecord || config_.copy.isEmpty())
        return;
    const int row = ADOQuery1->findRow(record);
    if (row > 0)
        ADOQuery1->setCurrentRow(row); // the boxes follow (currentRowMoved)
    else if (!ADOQuery1->eof())
        DBGrid1CellClick();
}

void ListForm::copyRow()
{
    for (const CopyBinding &b : std::as_const(config_.copy)) {
        const QString text = trimBlanks(ADOQuery1->asText(b.column));
        if (auto *edit = qobject_cast<QLineEdit *>(b.box))
            edit->setText(text);
        else if (auto *combo = qobject_cast<QComboBox *>(b.box))
            combo->setEditText(text);
    }
}

RegisterForm::RegisterForm(QWidget *parent, const QString &name, const QString &caption)
    : ListForm(parent, name, caption)
{
}

void RegisterForm::buildAtCreation()
{
    buildOrDefer();
    if (!isBuilt() && ui::queueingStartupReads())
        ui::queueStartupRead(this, [this] { buildNow(); });
}

void RegisterForm::build()
{
    makeList();
    QPalette cream = DBGrid1->palette();
    cream.setColor(QPalette::Base, QColor(255, 251, 240));
    DBGrid1->setPalette(cream);
    buildRegister();
    runCreationHandler();
}

void RegisterForm::setUpRegister(ListConfig config)
{
    gb_2 = new QGroupBox(this);
    gb_2->setObjectName(QStringLiteral("gb_2"));
    b_bc = ui::newButton(gb_2, QStringLiteral("b_bc"), QStringLiteral("增加"));
    b_sc = ui::newButton(gb_2, QStringLiteral("b_sc"), QStringLiteral("删除"));
    Button1 = ui::newButton(gb_2, QStringLiteral("Button1"), QStringLiteral("关闭"));
    auto *buttons = new QVBoxLayout(gb_2);
    buttons->addWidget(b_bc);
    buttons->addWidget(b_sc);
    buttons->addWidget(Button1);
    buttons->addStretch();

    setUpList(std::move(config));
    ui::on(b_bc, &QPushButton::clicked, this, &RegisterForm::b_bcClick);
    ui::on(b_sc, &QPushButton::clicked, this, &RegisterForm::b_scClick);
    ui::on(Button1, &QPushButton::clicked, this, &RegisterForm::Button1Click);
}

void RegisterForm::b_scClick()
{
    if (ui::confirmDelete(this))
        deleteConfirmed();
}

void RegisterForm::runCreationHandler()
{
    if (!ADOQuery1->connection() || !ADOQuery1->connection()->isOpen()) {
        createPending_ = true;
    } else if (ui::queueingStartupReads()) {
        createPending_ = true;
        // A database found unusable meanwhile (a damaged file) waits for the first showing.
        ui::queueStartupRead(this, [this] {
            if (ADOQuery1->connection()->isOpen())
                runPendingCreation();
        });
    } else {
        ui::guarded([this] { FormCreate(); });
    }
}

void RegisterForm::runPendingCreation()
{
    if (!createPending_)
        return;
    createPending_ = false;
    FormCreate();
}

void RegisterForm::FormShow()
{
    ui::runStartupReads();
    runPendingCreation();
}

} // namespace registers
