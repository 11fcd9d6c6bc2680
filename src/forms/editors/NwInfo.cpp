// Licence grade register: table 等级, copied back into the boxes trimmed.
#include "forms/editors/NwInfo.h"

// Turns the shared table editor into the register of 等级: buildControls makes two boxes and hands
// over a config that ties each box and label to its column.
TnwFrm *nwFrm = nullptr;

TnwFrm::TnwFrm(QWidget *parent) : forms::TableEditorForm(parent, "nwFrm", "等级信息")
{
    buildOrDefer();
}

void TnwFrm::buildControls()
{
    forms::makeLabels(this, {{&Label1, "Label1", "名称:"}, {&Label3, "Label3", "金额"}});
    forms::makeEdits(this, {&Edit1, &Edit2});
    QBoxLayout *boxes = forms::row({Label1, Edit1, Label3, Edit2});
    boxes->setStretchFactor(Edit2, 2); // the wide amount box
    layOut({boxes}, makeStandardButtons(this));
    resize(560, 400);
    forms::EditorConfig config{"等级", {{"名称", Edit1, Label1}, {"金额", Edit2, Label3}}, {Edit1, Edit2}, {Edit1, Edit2},
                               forms::Copy::TrimmedText, {}, {}, QStringLiteral("驾照等级表")};
    config.deleteQuestion = {"等级", {"名称"}, "等级"};
    // The config is moved from here, so whatever it should contain has to be set above this line.
    setUpEditor(std::move(config));
}
