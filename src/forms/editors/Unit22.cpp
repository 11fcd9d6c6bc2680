// Housekeeping evaluations (内务信息表) in a table editor, and a read-only grid of violations
// (违章情况表) narrowed to the trainee number in Edit1 by "查找违纪" and by every cell click.
#include "forms/editors/Unit22.h"
#include "data/table.h"
#include "ui/guard.h"
#include "ui/widgets.h"

Tf22 *f22 = nullptr;

Tf22::Tf22(QWidget *parent) : forms::TableEditorForm(parent, "f22", "内务评定")
{
    buildOrDefer();
}

void Tf22::buildControls()
{
    forms::makeLabels(this, {{&Label1, "Label1", "学号:"}, {&Label3, "Label3", "个人评定    "},
                               {&Label2, "Label2", "寝室评定    "}});
    forms::makeEdits(this, {&Edit1});
    const QStringList ratings{"良好", "合格", "差", "较差"};
    ComboBox1 = ui::newCombo(this, "ComboBox1", true, ratings, "良好");
    ComboBox2 = ui::newCombo(this, "ComboBox2", true, ratings, "良好");
    Button6 = ui::newButton(this, "Button6", "查找违纪");
    DBGridEh2 = new ui::DataGrid(this, "DBGridEh2");
    ADOTable2 = newTable("ADOTable2", "违章情况表");
    DataSource2 = newDataSource(ADOTable2, this, QStringLiteral("DataSource2"));
    DBGridEh2->setColumns({{"学号", {}, 140}, {"违章", {}, 200}});
    DBGridEh2->setDataSource(DataSource2);

    // The evaluations with the buttons in a column at their right; the boxes and the search under
    // them; the violations filling the lower part.
    auto *frame = new QGridLayout(this);
    frame->addWidget(DBGridEh1, 0, 0);
    QBoxLayout *buttons = forms::row(makeStandardButtons(this));
    buttons->setDirection(QBoxLayout::TopToBottom);
    buttons->addStretch();
    frame->addLayout(buttons, 0, 1);
    frame->addLayout(forms::row({Label1, Edit1, Label3, ComboBox1, Label2, ComboBox2}), 1, 0);
    QBoxLayout *search = forms::row({Button6});
    search->addStretch();
    frame->addLayout(search, 2, 0);
    frame->addWidget(DBGridEh2, 3, 0, 1, 2);
    frame->setRowStretch(0, 1);
    frame->setRowStretch(3, 2);
    forms::tabInLayoutOrder(frame);
    resize(640, 560);

    setUpEditor({"内务信息表",
                 {{"学号", Edit1, Label1}, {"个人评定", ComboBox1, Label3}, {"寝室评定", ComboBox2, Label2}},
                 {Edit1}, {Edit1}, forms::Copy::TrimmedText,
                 {{"学号"}, {"个人评定"}, {"寝室评定"}, {"评定时间"}}});
    ui::on(Button6, &QPushButton::clicked, this, &Tf22::Button6Click);
    ui::on(DBGridEh2, &ui::DataGrid::cellClick, this, &Tf22::DBGridEh1CellClick);
}

// A click on either grid: the boxes take the current evaluation, then its trainee's violations show.
void Tf22::DBGridEh1CellClick()
{
    copyRow();
    Button6Click();
}

// 查找违纪: the violations are read once; the filter compares the number exactly as typed.
void Tf22::Button6Click()
{
    if (!ADOTable2->isOpen())
        ADOTable2->open();
    ADOTable2->setFilterEquals("学号", Edit1->text());
    ADOTable2->setFiltered(true);
}
