// 课程套餐: table 课程套餐 in a table editor; a row names a grade the register holds and a fee item
// of that grade or of every grade, once.
#include "forms/fees/packageWindow.h"
#include "data/connectionuse.h"
#include "data/dberror.h"
#include "data/feerules.h"
#include "data/money.h"
#include "data/school.h"
#include "data/table.h"
#include "ui/widgets.h"
#include <QSqlQuery>

TpackageWindow *packageWindow = nullptr;

TpackageWindow::TpackageWindow(QWidget *parent) : forms::TableEditorForm(parent, "packageWindow", "课程套餐")
{
    buildOrDefer();
}

void TpackageWindow::buildControls()
{
    forms::makeLabels(this, {{&Label1, "Label1", "等级"}, {&Label2, "Label2", "项目"}});
    forms::makeEdits(this, {&Edit1, &Edit2});
    layOut({forms::row({Label1, Edit1, Label2, Edit2})}, makeStandardButtons(this));
    resize(560, 420);

    forms::EditorConfig config{QStringLiteral("课程套餐"),
                                 {{QStringLiteral("等级"), Edit1, Label1}, {QStringLiteral("项目"), Edit2, Label2}},
                                 {},
                                 {Edit2},
                                 forms::Copy::TrimmedText,
                                 {{QStringLiteral("等级"), {}, 100}, {QStringLiteral("项目"), {}, 160}}};
    // The editor hands the storing step in as write, so nothing is stored through it until write
    // is called at the end. A throw from one of the checks leaves it uncalled.
    config.guard = [this](bool append, const std::function<void(const SqlParams &)> &write) {
        Connection &c = *ADOTable1->connection();
        const school::Refusal refusal = feerules::checkPackageRow(c, Edit1->text(), Edit2->text());
        if (refusal)
            throw DbError(refusal.message());
        // The edits are trimmed before the comparisons below, so a grade typed with a trailing
        // space still meets the stored one in the duplicate search.
        Edit1->setText(Edit1->text().trimmed());
        Edit2->setText(Edit2->text().trimmed());
        const QString grade = Edit1->text(), item = Edit2->text();
        // A change that keeps the current row's grade and item skips the search, which would
        // otherwise find that very row and refuse it. The eof test comes before the field reads,
        // so they happen only on a current row. Changing C1/培训费 to C1/考试费 does run the search.
        const bool sameRow = !append && !ADOTable1->eof() && ADOTable1->asText(QStringLiteral("等级")).trimmed() == grade
                             && ADOTable1->asText(QStringLiteral("项目")).trimmed() == item;
        if (!sameRow) {
            QSqlQuery q = conn::run(c, QStringLiteral("select 1 from 课程套餐 where 等级 = :g and 项目 = :i"),
                                    {{QStringLiteral("g"), grade}, {QStringLiteral("i"), item}});
            if (q.next())
                throw DbError(QStringLiteral("“项目”%1的课程套餐已有“%2”").arg(grade, item));
        }
        write({});
    };
    config.deleteQuestion = {QStringLiteral("课程套餐"), {QStringLiteral("等级"), QStringLiteral("项目")}};
    setUpEditor(std::move(config));
}

// Show: a database without the school's tables is told how to get them.
void TpackageWindow::FormShow()
{
    // The check runs ahead of the base class's showing step, which is not reached if the check
    // throws.
    school::requireTables(*ADOTable1->connection());
    TableEditorForm::FormShow();
}
