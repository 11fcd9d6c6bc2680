// Grades: table 成绩, whose id the database numbers; the window shows it and never writes it.
#include "forms/editors/Unit23.h"
#include "ui/widgets.h"

Tf23 *f23 = nullptr;

Tf23::Tf23(QWidget *parent) : forms::TableEditorForm(parent, "f23", "成绩情况操作")
{
    buildOrDefer();
}

void Tf23::buildControls()
{
    forms::makeLabels(this, {{&Label1, "Label1", "名称:"}, {&Label2, "Label2", "周数     "},
                               {&Label3, "Label3", "类型     "}, {&Label4, "Label4", "学期数         "},
                               {&Label5, "Label5", "安全成绩     "}, {&Label6, "Label6", "综合成绩         "}});
    forms::makeEdits(this, {&Edit1, &Edit2, &Edit3, &Edit4, &Edit5});
    ComboBox1 = ui::newCombo(this, "ComboBox1", true, {"寝室", "楼", "学院", "个人"}, "寝室");
    layOut({forms::rows({{Label1, Edit1, Label3, ComboBox1, Label5, Edit4}, {Label2, Edit2, Label4, Edit3, Label6, Edit5}})},
           makeStandardButtons(this));
    resize(640, 440);
    // The mapping's order is not the order of the boxes on the screen.
    setUpEditor({"成绩",
                 {{"名称", Edit1, Label1}, {"周数", Edit2, Label2}, {"类型", ComboBox1, Label3},
                  {"学期数", Edit3, Label4}, {"安全成绩", Edit4, Label5}, {"综合成绩", Edit5, Label6}},
                 {Edit1, Edit2}, {Edit1, Edit2, Edit3, Edit4, Edit5}, forms::Copy::ExactText,
                 {{"id", {}, 60}, {"名称", {}, 80}, {"类型", {}, 60}, {"周数", {}, 80}, {"学期数", {}, 60},
                  {"安全成绩", {}, 60}, {"综合成绩", {}, 60}}});
}
