// Coach register: table 教练, copied back into the boxes exactly as stored.
#include "forms/editors/Unit14.h"
#include "ui/widgets.h"

TForm14 *Form14 = nullptr;

TForm14::TForm14(QWidget *parent) : forms::TableEditorForm(parent, "Form14", "教练用操作")
{
    buildOrDefer();
}

void TForm14::buildControls()
{
    forms::makeLabels(this, {{&Label1, "Label1", "教练名称:"}, {&Label2, "Label2", "性别"}, {&Label3, "Label3", "电话"}});
    forms::makeEdits(this, {&Edit1, &Edit2});
    ComboBox1 = ui::newCombo(this, "ComboBox1", true, {"男", "女"}, "男");
    layOut({forms::row({Label1, Edit1, Label2, ComboBox1, Label3, Edit2})}, makeStandardButtons(this));
    resize(620, 420);
    setUpEditor({"教练", {{"名称", Edit1, Label1}, {"电话", Edit2, Label3}, {"性别", ComboBox1, Label2}}, {Edit1, Edit2},
                 {Edit1, Edit2}, forms::Copy::ExactText});
}
