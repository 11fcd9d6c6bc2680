// 学时要求: table 学时要求 in a table editor; each row is checked before it is written (the grade
// given, a stage of the four, whole hours in range), and the database keeps one row per grade and stage.
#include "forms/school/requiredHoursWindow.h"
#include "data/connectionuse.h"
#include "data/dberror.h"
#include "data/school.h"
#include "data/table.h"
#include "ui/widgets.h"
#include <QSqlQuery>

TrequiredHoursWindow *requiredHoursWindow = nullptr;

TrequiredHoursWindow::TrequiredHoursWindow(QWidget *parent)
    : forms::TableEditorForm(parent, "requiredHoursWindow", "学时要求")
{
    buildOrDefer();
}

void TrequiredHoursWindow::buildControls()
{
    forms::makeLabels(this, {{&Label1, "Label1", "等级"}, {&Label2, "Label2", "阶段"}, {&Label3, "Label3", "学时"}});
    forms::makeEdits(this, {&Edit1, &Edit2});
    QStringList stages;
    for (int s = 1; s <= 4; ++s)
        stages << school::stageText(s);
    ComboBox1 = ui::newCombo(this, QStringLiteral("ComboBox1"), false, stages);
    layOut({forms::row({Label1, Edit1, Label2, ComboBox1, Label3, Edit2})}, makeStandardButtons(this));
    resize(560, 420);

    forms::EditorConfig config{QStringLiteral("学时要求"),
                                 {{QStringLiteral("等级"), Edit1, Label1},
                                  {QStringLiteral("阶段"), ComboBox1, Label2},
                                  {QStringLiteral("学时"), Edit2, Label3}},
                                 {},
                                 {Edit2},
                                 forms::Copy::TrimmedText,
                                 {{QStringLiteral("等级"), {}, 100}, {QStringLiteral("阶段"), {}, 100}, {QStringLiteral("学时"), {}, 80}}};
    config.guard = [this](bool append, const std::function<void(const SqlParams &)> &write) {
        const school::Refusal refusal = school::checkRequiredHours(Edit1->text(), ComboBox1->currentText(), Edit2->text());
        if (refusal)
            throw DbError(refusal.message());
        Edit1->setText(Edit1->text().trimmed());
        Edit2->setText(Edit2->text().trimmed());
        const QString grade = Edit1->text(), stage = ComboBox1->currentText();
        // One row per grade and stage: a second one is refused in words rather than by the key.
        const bool sameRow = !append && !ADOTable1->eof() && ADOTable1->asText(QStringLiteral("等级")).trimmed() == grade
                             && ADOTable1->asText(QStringLiteral("阶段")).trimmed() == stage;
        Connection &c = *ADOTable1->connection();
        bool taken = false;
        if (!sameRow) {
            QSqlQuery q = conn::run(c, QStringLiteral("select 1 from 学时要求 where 等级 = :g and 阶段 = :s"),
                                    {{QStringLiteral("g"), grade}, {QStringLiteral("s"), stage}});
            taken = q.next();
        }
        if (taken)
            throw DbError(QStringLiteral("“阶段”%1 的%2已有学时要求，请在表格中点选那一行修改").arg(grade, stage));
        write({});
    };
    setUpEditor(std::move(config));
}

// Show: a database without the school's tables is told how to get them.
void TrequiredHoursWindow::FormShow()
{
    school::requireTables(*ADOTable1->connection());
    TableEditorForm::FormShow();
}
