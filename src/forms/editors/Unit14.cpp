// Coach register: table 教练, copied back into the boxes exactly as stored; a coach that training
// sessions name is neither deleted nor renamed.
#include "forms/editors/Unit14.h"
#include "ui/widgets.h"
#include "data/dberror.h"
#include "data/school.h"
#include "data/table.h"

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
    forms::EditorConfig config{"教练", {{"名称", Edit1, Label1}, {"电话", Edit2, Label3}, {"性别", ComboBox1, Label2}},
                                 {Edit1, Edit2}, {Edit1, Edit2}, forms::Copy::ExactText};
    config.listTitle = QStringLiteral("教练名册");
    // A coach that training sessions name keeps its row and its name: the database refuses, and
    // the refusal is told with the sessions counted.
    config.guard = [this](bool append, const std::function<void(const SqlParams &)> &write) {
        const QString stored = append || ADOTable1->eof() ? QString() : ADOTable1->value(QStringLiteral("名称")).toString();
        explainRefusal([&] { write({}); }, stored, true);
    };
    config.removeGuard = [this](const std::function<void()> &remove) {
        explainRefusal(remove, ADOTable1->eof() ? QString() : ADOTable1->value(QStringLiteral("名称")).toString(), false);
    };
    config.deleteQuestion = {"教练", {"名称"}, "教练"};
    setUpEditor(std::move(config));
}

void TForm14::explainRefusal(const std::function<void()> &write, const QString &name, bool rename)
{
    try {
        write();
    } catch (const DbError &e) {
        if (!school::refusedInUse(e))
            throw;
        const QString why = school::coachInUse(*ADOTable1->connection(), name, rename);
        throw DbError(why.isEmpty() ? e.message() : why);
    }
}
