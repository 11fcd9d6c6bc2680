// 收费项目: table 收费项目 in a table editor; the amount box reads yuan with at most two decimals and
// the row is written with whole fen, after the checks of the fee rules.
#include "forms/fees/feeItemsWindow.h"
#include "data/connectionuse.h"
#include "data/dberror.h"
#include "data/feerules.h"
#include "data/money.h"
#include "data/school.h"
#include "data/table.h"
#include "ui/widgets.h"
#include <QSqlQuery>

// Edits the fee items through the shared table editor, adding what the plain editor lacks: an
// amount typed in yuan but stored in fen, and a check for duplicates. The other boxes are tied to
// their columns in the configuration, while the amount travels separately, through the guard when
// saving and through DBGridEh1CellClick() when a row is chosen.
TfeeItemsWindow *feeItemsWindow = nullptr;

TfeeItemsWindow::TfeeItemsWindow(QWidget *parent) : forms::TableEditorForm(parent, "feeItemsWindow", "收费项目")
{
    buildOrDefer();
}

void TfeeItemsWindow::buildControls()
{
    forms::makeLabels(this, {{&Label1, "Label1", "名称"}, {&Label2, "Label2", "等级"}, {&Label3, "Label3", "金额"},
                               {&Label4, "Label4", "备注"}});
    forms::makeEdits(this, {&Edit1, &Edit2, &Edit3, &Edit4});
    Edit2->setPlaceholderText(QStringLiteral("留空：所有等级"));
    Edit3->setPlaceholderText(QStringLiteral("元，如 3,800.00"));
    Edit3->setMaxLength(20);
    layOut({forms::row({Label1, Edit1, Label2, Edit2}), forms::row({Label3, Edit3, Label4, Edit4})}, makeStandardButtons(this));
    resize(640, 440);

    // Grid cells arrive as text in fen; text that is not a whole number, such as an empty cell, is
    // shown unchanged.
    const auto yuan = [](const QString &fen) {
        bool ok = false;
        const qint64 v = fen.toLongLong(&ok);
        return ok ? money::format(v, true) : fen;
    };
    // 金额 is left out of the box-to-column pairs on purpose: its box holds yuan and the column fen,
    // so a direct copy would store the wrong unit.
    forms::EditorConfig config{QStringLiteral("收费项目"),
                                 {{QStringLiteral("名称"), Edit1, Label1},
                                  {QStringLiteral("等级"), Edit2, Label2},
                                  {QStringLiteral("备注"), Edit4, Label4}},
                                 {},
                                 {},
                                 forms::Copy::TrimmedText,
                                 {{QStringLiteral("名称"), {}, 140},
                                  {QStringLiteral("等级"), {}, 80, true, {},
                                   [](const QString &grade) { return grade.isEmpty() ? QStringLiteral("所有等级") : grade; }},
                                  {QStringLiteral("金额"), QStringLiteral("金额（元）"), 110, true, {}, yuan},
                                  {QStringLiteral("备注"), {}, 200}}};
    // The row is stored only when the guard calls write, so a throw before that point leaves the
    // table as it was.
    config.guard = [this](bool append, const std::function<void(const SqlParams &)> &write) {
        Connection &c = *ADOTable1->connection();
        money::Fen fen = 0;
        // Besides checking, this turns the typed amount into fen: 3800 yuan gives 380000.
        const school::Refusal refusal = feerules::checkItem(c, Edit1->text(), Edit2->text(), Edit3->text(), &fen);
        if (refusal)
            throw DbError(refusal.message());
        // Trimmed in the boxes too, so they show the same text that the duplicate check compares.
        Edit1->setText(Edit1->text().trimmed());
        Edit2->setText(Edit2->text().trimmed());
        const QString name = Edit1->text(), grade = Edit2->text();
        // One item of a name per grade: a second one is refused in words rather than by the key.
        const bool sameRow = !append && !ADOTable1->eof() && ADOTable1->asText(QStringLiteral("名称")).trimmed() == name
                             && ADOTable1->asText(QStringLiteral("等级")).trimmed() == grade;
        // Saving a row with its name and grade unchanged skips the lookup, which would find that
        // very row and refuse it. A new row, or one whose name or grade changed, is looked up.
        if (!sameRow) {
            QSqlQuery q = conn::run(c, QStringLiteral("select 1 from 收费项目 where 名称 = :n and 等级 = :g"),
                                    {{QStringLiteral("n"), name}, {QStringLiteral("g"), grade}});
            if (q.next())
                throw DbError(QStringLiteral("“名称”%1已有收费项目“%2”，请在表格中点选那一行修改")
                                  .arg(grade.isEmpty() ? QStringLiteral("所有等级") : grade, name));
        }
        // Supplies the one column that has no paired box. The box is rewritten in the standard
        // format only after the write has returned.
        write({{QStringLiteral("金额"), fen}});
        Edit3->setText(money::format(fen, true));
    };
    config.deleteQuestion = {QStringLiteral("收费项目"), {QStringLiteral("名称"), QStringLiteral("等级")}};
    setUpEditor(std::move(config));
}

void TfeeItemsWindow::DBGridEh1CellClick()
{
    // Fills the paired boxes only, so the amount is converted and set separately, and only while
    // the table stands on a row.
    copyRow();
    if (ADOTable1->isOpen() && !ADOTable1->eof())
        Edit3->setText(money::format(ADOTable1->asText(QStringLiteral("金额")).toLongLong(), true));
}

// Show: a database without the school's tables is told how to get them.
void TfeeItemsWindow::FormShow()
{
    school::requireTables(*ADOTable1->connection());
    TableEditorForm::FormShow();
}
