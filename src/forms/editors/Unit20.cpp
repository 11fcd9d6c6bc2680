// Regulations: table 条例表 in eight boxes, of which a write clears only the first two.
#include "forms/editors/Unit20.h"

// Edits the rows of 条例表 through the shared table editor. buildControls makes eight labels and
// boxes, places them in four rows of two, and hands the editor the list that ties each box to its
// column.
Tf20 *f20 = nullptr;

Tf20::Tf20(QWidget *parent) : forms::TableEditorForm(parent, "f20", "条例表操作")
{
    buildOrDefer();
}

void Tf20::buildControls()
{
    forms::makeLabels(this, {{&Label1, "Label1", "管理制度条例"}, {&Label2, "Label2", "卫生标准"},
                               {&Label3, "Label3", "具体管理制度"}, {&Label4, "Label4", "卫生标准内容"},
                               {&Label5, "Label5", "卫生评分   "}, {&Label6, "Label6", "违章  "},
                               {&Label7, "Label7", "违章处理办法       "}, {&Label8, "Label8", "违章评分      "}});
    forms::makeEdits(this, {&Edit1, &Edit2, &Edit3, &Edit4, &Edit5, &Edit6, &Edit7, &Edit8});
    QGridLayout *boxes = forms::rows({{Label1, Edit1, Label3, Edit2}, {Label2, Edit3, Label4, Edit4},
                                        {Label5, Edit5, Label6, Edit6}, {Label7, Edit7, Label8, Edit8}});
    boxes->setColumnStretch(1, 1);
    boxes->setColumnStretch(3, 2); // the right box is the wider one
    layOut({boxes}, makeStandardButtons(this));
    resize(760, 460);
    // The numbers of labels and boxes do not run in step: 具体管理制度 is Edit2 with Label3, and 卫生标准 is
    // Edit3 with Label2. The pairs here have to agree with the rows laid out above, or a text
    // lands in a column other than the one its label names.
    setUpEditor({"条例表",
                 {{"管理制度条例", Edit1, Label1}, {"具体管理制度", Edit2, Label3}, {"卫生标准", Edit3, Label2},
                  {"卫生标准内容", Edit4, Label4}, {"卫生评分", Edit5, Label5}, {"违章", Edit6, Label6},
                  {"违章处理办法", Edit7, Label7}, {"违章评分", Edit8, Label8}},
                 {Edit1, Edit2}, {Edit1, Edit2}, forms::Copy::ExactText,
                 {{"管理制度条例", {}, 140}, {"具体管理制度", {}, 100}, {"卫生标准"}, {"卫生标准内容"}, {"卫生评分"},
                  {"违章"}, {"违章处理办法"}, {"违章评分"}}});
}
