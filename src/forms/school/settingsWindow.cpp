// 教学设置: table 教学设置 in a table editor whose 保存 writes the chosen setting's value after the
// range check; a refused value is named in the message and nothing is written.
#include "forms/school/settingsWindow.h"
#include "data/dberror.h"
#include "data/school.h"
#include "data/table.h"
#include "ui/guard.h"
#include "ui/widgets.h"

TsettingsWindow *settingsWindow = nullptr;

namespace {
TsettingsWindow::Checks schoolChecks()
{
    return {&school::checkSetting, [](const QString &name) {
                for (const school::SettingRange &range : school::settingRanges())
                    if (range.name == name)
                        return QStringLiteral("（%1 到 %2）").arg(range.min).arg(range.max);
                return QString();
            }};
}
} // namespace

TsettingsWindow::TsettingsWindow(QWidget *parent) : TsettingsWindow(parent, "settingsWindow", "教学设置", schoolChecks()) {}

TsettingsWindow::TsettingsWindow(QWidget *parent, const char *name, const char *table, Checks checks)
    : forms::TableEditorForm(parent, QString::fromUtf8(name), QString::fromUtf8(table)), table_(QString::fromUtf8(table)),
      checks_(std::move(checks))
{
    buildOrDefer();
}

void TsettingsWindow::buildControls()
{
    forms::makeLabels(this, {{&Label1, "Label1", "名称"}, {&Label2, "Label2", "值"}, {&Label3, "Label3", "说明"},
                               {&rangeLabel, "rangeLabel", ""}});
    forms::makeEdits(this, {&Edit1, &Edit2, &Edit3});
    // The settings are the rules' own: only their values change here.
    Edit1->setReadOnly(true);
    Edit3->setReadOnly(true);
    Button2 = ui::newButton(this, QStringLiteral("Button2"), QStringLiteral("保存"));
    Button4 = ui::newButton(this, QStringLiteral("Button4"), QStringLiteral("打印"));
    Button3 = ui::newButton(this, QStringLiteral("Button3"), QStringLiteral("退出"));
    layOut({forms::row({Label1, Edit1, Label2, Edit2, rangeLabel}), forms::row({Label3, Edit3})},
           {Button2, Button4, Button3});
    resize(720, 400);
    connect(Edit1, &QLineEdit::textChanged, this, &TsettingsWindow::showRange);

    forms::EditorConfig config{table_,
                                 {{QStringLiteral("名称"), Edit1, Label1},
                                  {QStringLiteral("值"), Edit2, Label2},
                                  {QStringLiteral("说明"), Edit3, Label3}},
                                 {},
                                 {},
                                 forms::Copy::TrimmedText,
                                 {{QStringLiteral("名称"), {}, 130}, {QStringLiteral("值"), {}, 70}, {QStringLiteral("说明"), {}, 440}}};
    config.guard = [this](bool, const std::function<void(const SqlParams &)> &write) {
        // 保存 changes the setting the boxes show, which must be the grid's current row.
        if (ADOTable1->eof() || Edit1->text().isEmpty() || ADOTable1->asText(QStringLiteral("名称")).trimmed() != Edit1->text())
            throw DbError(QStringLiteral("请先在表格中点选要修改的设置"));
        const school::Refusal refusal = checks_.check(Edit1->text(), Edit2->text());
        if (refusal)
            throw DbError(refusal.message());
        Edit2->setText(QString::number(Edit2->text().trimmed().toLongLong())); // "05" is kept as 5
        write({});
    };
    setUpEditor(std::move(config));
}

void TsettingsWindow::showRange() { rangeLabel->setText(checks_.range(Edit1->text())); }

// Show: a database without the school's tables is told how to get them.
void TsettingsWindow::FormShow()
{
    school::requireTables(*ADOTable1->connection());
    TableEditorForm::FormShow();
}
