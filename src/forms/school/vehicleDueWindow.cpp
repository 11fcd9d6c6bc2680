// 车辆年检与保险: table 车辆年检保险 in a table editor, one row per plate of the vehicle register.
#include "forms/school/vehicleDueWindow.h"
#include "data/connectionuse.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/school.h"
#include "data/table.h"
#include "forms/school/schoolnav.h"
#include "ui/widgets.h"
#include <QSqlQuery>

// Edits the expiry dates of vehicles, holding the table to one row per plate. buildControls ties
// the boxes to the table's fields and installs a guard that checks a save and either throws or
// lets the write go on. When another window asks for a plate, openFor keeps it in pendingPlate_
// and runs the window, and FormShow picks its row once the form has been shown by its base class.
TvehicleDueWindow *vehicleDueWindow = nullptr;

TvehicleDueWindow::TvehicleDueWindow(QWidget *parent)
    : forms::TableEditorForm(parent, "vehicleDueWindow", "车辆年检与保险")
{
    // The opener keeps a plain pointer to this window, which must therefore outlive later requests
    // to open it.
    school::nav::registerOpener(school::nav::Target::VehicleDue, [this](const QString &plate) { openFor(plate); });
    buildOrDefer();
}

void TvehicleDueWindow::buildControls()
{
    forms::makeLabels(this, {{&Label1, "Label1", "车牌"}, {&Label2, "Label2", "年检到期"}, {&Label3, "Label3", "保险到期"},
                               {&Label4, "Label4", "备注"}});
    forms::makeEdits(this, {&Edit1, &Edit2, &Edit3});
    Edit1->setPlaceholderText(QStringLiteral("yyyy-MM-dd"));
    Edit2->setPlaceholderText(QStringLiteral("yyyy-MM-dd"));
    ComboBox1 = ui::newCombo(this, QStringLiteral("ComboBox1"), true);
    layOut({forms::row({Label1, ComboBox1, Label2, Edit1, Label3, Edit2}), forms::row({Label4, Edit3})},
           makeStandardButtons(this));
    resize(700, 460);
    // Edit1 is the inspection date and Edit2 the insurance date; the guard passes them to
    // checkVehicleDue in that same order.
    forms::EditorConfig config{QStringLiteral("车辆年检保险"),
                                 {{QStringLiteral("车牌"), ComboBox1, Label1},
                                  {QStringLiteral("年检到期"), Edit1, Label2},
                                  {QStringLiteral("保险到期"), Edit2, Label3},
                                  {QStringLiteral("备注"), Edit3, Label4}},
                                 {},
                                 {Edit1, Edit2, Edit3},
                                 forms::Copy::ExactText,
                                 {{QStringLiteral("车牌"), {}, 100},
                                  {QStringLiteral("年检到期"), {}, 100},
                                  {QStringLiteral("保险到期"), {}, 100},
                                  {QStringLiteral("备注"), {}, 200}}};
    config.guard = [this](bool append, const std::function<void(const SqlParams &)> &write) {
        Connection *c = ADOTable1->connection();
        const QString plate = ComboBox1->currentText();
        // The check, the duplicate count and the write share one serialised run, so that another
        // save cannot add the same plate between the count and the write.
        conn::runSerialised(*c, QStringLiteral("车辆年检保险"), [&] {
            school::Refusal refusal = school::checkVehicleDue(*c, plate, Edit1->text(), Edit2->text());
            // Saving a row under its own plate skips the count, which would otherwise find that
            // very row and refuse it. Changing the plate to one that already has a row is still
            // refused. Plates are compared exactly, without trimming.
            const bool sameRow = !append && !ADOTable1->eof() && ADOTable1->asText(QStringLiteral("车牌")) == plate;
            if (!refusal && !sameRow) {
                QSqlQuery q = conn::run(*c, QStringLiteral("select count(*) from 车辆年检保险 where 车牌 = :p"),
                                        {{QStringLiteral("p"), plate}});
                if (q.next() && q.value(0).toInt() > 0)
                    refusal = {QStringLiteral("车牌"), QStringLiteral("：%1 已有记录，请在表格中选中该行后保存").arg(plate)};
            }
            // Throwing here leaves before write is called, so a refused record changes nothing.
            if (refusal)
                throw DbError(refusal.message());
            write({});
        });
    };
    config.deleteQuestion = {QStringLiteral("年检保险记录"), {QStringLiteral("车牌")}};
    // Comes last because the configuration is moved away; the guard and delete question must
    // already be in it.
    setUpEditor(std::move(config));
}

void TvehicleDueWindow::FormShow()
{
    school::requireTables(*ADOTable1->connection());
    // Refilled at each show so the list follows the vehicle register, and before a pending plate
    // is put in the box.
    ui::fillPickList(ComboBox1, *dm->ADOQuery1, QStringLiteral("select distinct nj from 车辆 where nj <> '' order by nj"));
    TableEditorForm::FormShow();
    if (pending_) {
        // Cleared at once, so a later ordinary show does not jump to this plate.
        pending_ = false;
        // The box is set before the search, so a plate without a record still stands there, ready
        // to be added.
        forms::setControlText(ComboBox1, pendingPlate_);
        for (int r = 0; r < ADOTable1->recordCount(); ++r)
            if (ADOTable1->text(r, ADOTable1->fieldIndex(QStringLiteral("车牌"))) == pendingPlate_) {
                DBGridEh1->clickCell(r, 0);
                break;
            }
    }
}

// Both members are set before exec, which blocks until the window closes.
void TvehicleDueWindow::openFor(const QString &plate)
{
    pendingPlate_ = plate;
    pending_ = true;
    exec();
}
