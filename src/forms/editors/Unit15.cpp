// Dormitory rewards and penalties: 确定 appends a row to tab2, 取消 empties the boxes; no cell click.
#include "forms/editors/Unit15.h"
#include "ui/widgets.h"

TForm15 *Form15 = nullptr;

TForm15::TForm15(QWidget *parent) : forms::TableEditorForm(parent, "Form15", "宿舍奖罚操作")
{
    buildOrDefer();
}

void TForm15::buildControls()
{
    forms::makeLabels(this, {{&Label1, "Label1", "宿舍号:"}, {&Label2, "Label2", "操作类型"},
                               {&Label3, "Label3", "分值"}, {&Label4, "Label4", "原因"}});
    forms::makeEdits(this, {&Edit1, &Edit2, &Edit3});
    ComboBox1 = ui::newCombo(this, "ComboBox1", true, {"加分", "减分"});
    ComboBox1->setCurrentIndex(0);
    Button1 = ui::newButton(this, "Button1", "确定");
    Button2 = ui::newButton(this, "Button2", "取消");
    Button4 = ui::newButton(this, "Button4", "打印");
    Button3 = ui::newButton(this, "Button3", "退出");
    layOut({forms::row({Label1, Edit1, Label2, ComboBox1, Label3, Edit2, Label4, Edit3})},
           {Button1, Button2, Button4, Button3});
    resize(640, 420);
    setUpEditor({"tab2",
                 {{"ssh", Edit1, Label1}, {"num2", ComboBox1, Label2}, {"num3", Edit2, Label3}, {"num4", Edit3, Label4}},
                 {Edit1, Edit2}, {Edit1, Edit2, Edit3}, forms::Copy::None,
                 {{"ssh", "宿舍号", 140}, {"num2", "操作类型", 100}, {"num3", "分值", 100}, {"num4", "原因", 150}}});
}

// 取消: the three edit boxes are emptied; the kind and the table stay as they are.
void TForm15::Button2Click() { clearBoxes(); }
