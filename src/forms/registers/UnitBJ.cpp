// The vehicle register: lists the vehicles, registers one against a department and a coach, deletes one.
#include "forms/registers/UnitBJ.h"
#include "data/changelog.h"
#include "data/connectionuse.h"
#include "data/edition.h"
#include "data/query.h"
#include "data/dberror.h"
#include "data/edition.h"
#include "data/school.h"
#include "data/text.h"
#include "ui/guard.h"
#include "ui/inputcheck.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include <QGridLayout>

TfrmBj *frmBj = nullptr;

namespace {
const QString kDepartments = QStringLiteral("select * from 部门");
const QString kCoaches = QStringLiteral("select * from 教练");
} // namespace

TfrmBj::TfrmBj(QWidget *parent) : forms::RegisterForm(parent, "frmBj", "车辆管理")
{
    buildAtCreation();
}

void TfrmBj::buildRegister()
{
    DBGrid1->setMinimumSize(440, 240);
    Label3 = ui::newLabel(this, QStringLiteral("Label3"), QStringLiteral("部门"));
    FlatComboBox1 = ui::newCombo(this, QStringLiteral("FlatComboBox1"), true);
    Label2 = ui::newLabel(this, QStringLiteral("Label2"), QStringLiteral("教练"));
    FlatComboBox2 = ui::newCombo(this, QStringLiteral("FlatComboBox2"), true);
    Label4 = ui::newLabel(this, QStringLiteral("Label4"), QStringLiteral("车型"));
    Edit1 = ui::newEdit(this, QStringLiteral("Edit1"));
    if (!edition::school()) // the school's edition opens with the boxes empty
        Edit1->setText(QStringLiteral("小型货车"));
    Label1 = ui::newLabel(this, QStringLiteral("Label1"), QStringLiteral("牌照"));
    Edit2 = ui::newEdit(this, QStringLiteral("Edit2"));
    if (!edition::school())
        Edit2->setText(QStringLiteral("A00001"));
    ui::bindToColumn(FlatComboBox1, Label3, QStringLiteral("车辆"), QStringLiteral("yx"));
    ui::bindToColumn(FlatComboBox2, Label2, QStringLiteral("车辆"), QStringLiteral("zy"));
    ui::bindToColumn(Edit1, Label4, QStringLiteral("车辆"), QStringLiteral("bj"));
    ui::bindToColumn(Edit2, Label1, QStringLiteral("车辆"), QStringLiteral("nj"));
    setUpRegister({QStringLiteral("select * from 车辆"),
                   {{QStringLiteral("yx"), QStringLiteral("部门"), 120},
                    {QStringLiteral("zy"), QStringLiteral("教练"), 120},
                    {QStringLiteral("bj"), QStringLiteral("车型"), 80},
                    {QStringLiteral("nj"), QStringLiteral("牌照"), 80}},
                   {},
                   {{QStringLiteral("nj"), Edit2},
                    {QStringLiteral("bj"), Edit1},
                    {QStringLiteral("yx"), FlatComboBox1},
                    {QStringLiteral("zy"), FlatComboBox2}},
                   QStringLiteral("车辆"), {}, QStringLiteral("车辆名册")},
                  {QStringLiteral("车辆"), {QStringLiteral("nj")}, QStringLiteral("车辆")});

    auto *grid = new QGridLayout(this);
    grid->addWidget(DBGrid1, 0, 0, 1, 4);
    grid->addWidget(gb_2, 0, 4);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(FlatComboBox1, 1, 1);
    grid->addWidget(Label4, 1, 2);
    grid->addWidget(Edit1, 1, 3);
    grid->addWidget(Label2, 2, 0);
    grid->addWidget(FlatComboBox2, 2, 1);
    grid->addWidget(Label1, 2, 2);
    grid->addWidget(Edit2, 2, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
}

// The pick lists, through the list's own query, then the list. Department and coach names are the
// first column of their tables.
void TfrmBj::FormCreate()
{
    ui::fillPickList(FlatComboBox1, *ADOQuery1, kDepartments);
    ui::fillPickList(FlatComboBox2, *ADOQuery1, kCoaches);
    openList();
}

QVector<SqlStatement> TfrmBj::creationReads()
{
    // The pick lists are read through a query of their own, as fillPickList reads them.
    Query pick(ADOQuery1->connection());
    return pick.firstReads(kDepartments) + pick.firstReads(kCoaches) + listReads();
}

// 增加: the four values as they stand, untrimmed, with no check. A refused statement shows its error
// first; the grid then shows the table again either way.
void TfrmBj::b_bcClick()
{
    ui::checkInput({FlatComboBox1, Edit1, FlatComboBox2, Edit2});
    const SqlParams values{{QStringLiteral("nj"), Edit2->text()},
                           {QStringLiteral("bj"), Edit1->text()},
                           {QStringLiteral("yx"), FlatComboBox1->currentText()},
                           {QStringLiteral("zy"), FlatComboBox2->currentText()}};
    if (edition::school()) {
        AddChecked(values);
        openList();
        return;
    }
    ui::guarded(
        [&] {
            changelog::rerun(*ADOQuery1, QStringLiteral("车辆"),
                             QStringLiteral("insert into 车辆(nj,bj,yx,zy) values(:nj,:bj,:yx,:zy)"), values);
        },
        this);
    openList();
}

// The school's 增加: the department and coach, trimmed as their registers keep them, must be in
// their registers. A coach that is not is refused (coaches are kept in their own window); a
// department that is not may be added now, with the vehicle, in one transaction that finds both
// names still there as it writes (serialised with the other adds of a department, as the
// department window's are).
void TfrmBj::AddChecked(SqlParams values)
{
    Connection *c = ADOQuery1->connection();
    const QString department = trimBlanks(FlatComboBox1->currentText());
    const QString coach = trimBlanks(FlatComboBox2->currentText());
    for (auto &[name, value] : values) {
        if (name == QLatin1String("yx"))
            value = department;
        else if (name == QLatin1String("zy"))
            value = coach;
    }
    if (!coach.isEmpty() && !school::holds(*c, school::Register::Coach, coach)) {
        ui::messageBox(this, school::notHeld(school::Register::Coach, coach), QStringLiteral("提示"), QMessageBox::Warning);
        return;
    }
    bool addDepartment = false;
    if (!department.isEmpty() && !school::holds(*c, school::Register::Department, department)) {
        if (ui::messageBox(this, school::notHeld(school::Register::Department, department), QStringLiteral("提示"),
                           QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
            != QMessageBox::Yes)
            return;
        addDepartment = true;
    }
    const auto write = [&] {
        if (addDepartment && !school::holds(*c, school::Register::Department, department))
            changelog::rerun(*ADOQuery1, QStringLiteral("部门"), QStringLiteral("insert into 部门(名称) values(:n)"),
                             {{QStringLiteral("n"), department}});
        school::requireHeld(*c, {{school::Register::Department, department}, {school::Register::Coach, coach}});
        changelog::rerun(*ADOQuery1, QStringLiteral("车辆"),
                         QStringLiteral("insert into 车辆(nj,bj,yx,zy) values(:nj,:bj,:yx,:zy)"), values);
    };
    ui::guarded(
        [&] {
            if (addDepartment)
                conn::runSerialised(*c, QStringLiteral("部门"), write);
            else
                conn::runInTransaction(*c, write);
        },
        this);
    if (addDepartment && FlatComboBox1->findText(department, Qt::MatchExactly) < 0)
        FlatComboBox1->addItem(department);
}

// The list's row that the four controls show: each holds the row's value as stored or as a cell
// click copies it (trimmed). The current row when it is such a row, else the first such row, else
// none (-1).
int TfrmBj::chosenRow() const { return ChosenRow(); }

int TfrmBj::ChosenRow() const
{
    const std::pair<const char *, QString> shown[] = {{"nj", Edit2->text()},
                                                      {"bj", Edit1->text()},
                                                      {"yx", FlatComboBox1->currentText()},
                                                      {"zy", FlatComboBox2->currentText()}};
    const auto showsRow = [&](int row) {
        for (const auto &[column, text] : shown) {
            const QString stored = ADOQuery1->text(row, ADOQuery1->fieldIndex(QLatin1String(column)));
            if (text != stored && text != trimBlanks(stored))
                return false;
        }
        return true;
    };
    if (!ADOQuery1->isOpen())
        return -1;
    if (!ADOQuery1->eof() && showsRow(ADOQuery1->currentRow()))
        return ADOQuery1->currentRow();
    for (int row = 0; row < ADOQuery1->recordCount(); ++row)
        if (showsRow(row))
            return row;
    return -1;
}

// 删除: exactly the vehicle chosen (see ChosenRow), by its key, if it is still as the list shows it;
// nothing and no message when the controls show no vehicle; refused, saying why, while the school's
// records name its plate and no other vehicle holds it. The list is read again either way.
void TfrmBj::deleteConfirmed()
{
    ui::checkCharacters({FlatComboBox1, Edit1, FlatComboBox2, Edit2});
    const int row = ChosenRow();
    if (row >= 0) {
        ADOQuery1->setCurrentRow(row);
        ui::guarded(
            [&] {
                // A vehicle the school's records name stays: the database refuses, and the refusal
                // is told with the records counted.
                const QString plate = ADOQuery1->text(row, ADOQuery1->fieldIndex(QStringLiteral("nj")));
                try {
                    ADOQuery1->deleteCurrent();
                } catch (const DbError &e) {
                    if (!school::refusedInUse(e))
                        throw;
                    const QString why = school::vehicleInUse(*ADOQuery1->connection(), plate, false);
                    throw DbError(why.isEmpty() ? e.message() : why);
                }
            },
            this);
    }
    openList();
}
