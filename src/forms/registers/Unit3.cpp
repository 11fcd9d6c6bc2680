// The trainee entry window: enters new trainees, deletes the selected one, lists them all.
#include "forms/registers/Unit3.h"
#include "forms/common/rights.h"
#include "data/changelog.h"
#include "data/connectionuse.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/edition.h"
#include "data/feerules.h"
#include "data/money.h"
#include "data/query.h"
#include "data/schema.h"
#include "data/text.h"
#include "ui/guard.h"
#include "ui/inputcheck.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include "forms/school/schoolnav.h"
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

Txsxxll *xsxxll = nullptr;

Txsxxll::Txsxxll(QWidget *parent) : forms::ListForm(parent, "xsxxll", "新生信息操作")
{
    buildOrDefer();
}

void Txsxxll::build()
{
    Label1 = ui::newLabel(this, QStringLiteral("Label1"), QStringLiteral("编号"));
    FlatEdit1 = ui::newEdit(this, QStringLiteral("FlatEdit1"));
    Label2 = ui::newLabel(this, QStringLiteral("Label2"), QStringLiteral("姓名"));
    FlatEdit2 = ui::newEdit(this, QStringLiteral("FlatEdit2"));
    Label3 = ui::newLabel(this, QStringLiteral("Label3"), QStringLiteral("性别"));
    FlatComboBox1 = ui::newCombo(this, QStringLiteral("FlatComboBox1"), false,
                                 {QStringLiteral("男"), QStringLiteral("女")});
    Label4 = ui::newLabel(this, QStringLiteral("Label4"), QStringLiteral("籍贯"));
    FlatEdit3 = ui::newEdit(this, QStringLiteral("FlatEdit3"));
    Label5 = ui::newLabel(this, QStringLiteral("Label5"), QStringLiteral("车辆信息"));
    FlatComboBox2 = ui::newCombo(this, QStringLiteral("FlatComboBox2"), false);
    Label7 = ui::newLabel(this, QStringLiteral("Label7"), QStringLiteral("驾照等级"));
    FlatComboBox3 = ui::newCombo(this, QStringLiteral("FlatComboBox3"), false);
    Label6 = ui::newLabel(this, QStringLiteral("Label6"), QStringLiteral("电话"));
    FlatEdit4 = ui::newEdit(this, QStringLiteral("FlatEdit4"));
    Label8 = ui::newLabel(this, QStringLiteral("Label8"), QStringLiteral("出生年月"));
    FlatEdit5 = ui::newEdit(this, QStringLiteral("FlatEdit5"));

    FlatSpeedButton1 = ui::newButton(this, QStringLiteral("FlatSpeedButton1"), QStringLiteral("添加入库"));
    FlatSpeedButton2 = ui::newButton(this, QStringLiteral("FlatSpeedButton2"), QStringLiteral("删         除"));
    FlatSpeedButton2->setToolTip(QStringLiteral("选中要删除的记录,点击删除"));
    FlatSpeedButton3 = ui::newButton(this, QStringLiteral("FlatSpeedButton3"), QStringLiteral("关闭窗口"));
    school_ = edition::school();
    if (school_) {
        Label9 = ui::newLabel(this, QStringLiteral("Label9"), QStringLiteral("身份证号"));
        FlatEdit6 = ui::newEdit(this, QStringLiteral("FlatEdit6"));
        Label10 = ui::newLabel(this, QStringLiteral("Label10"), QStringLiteral("报名日期"));
        FlatEdit7 = ui::newEdit(this, QStringLiteral("FlatEdit7"));
        FlatEdit7->setPlaceholderText(QStringLiteral("yyyy-MM-dd"));
        FlatEdit5->setPlaceholderText(QStringLiteral("yyyy-MM-dd"));
        FlatSpeedButton4 = ui::newButton(this, QStringLiteral("FlatSpeedButton4"), QStringLiteral("修改"));
        FlatSpeedButton4->setToolTip(QStringLiteral("在列表中选中学员，改好后点击修改"));
        FlatSpeedButton5 = ui::newButton(this, QStringLiteral("FlatSpeedButton5"), QStringLiteral("学员账户"));
        FlatSpeedButton5->setToolTip(QStringLiteral("在列表中选中学员，查看并收取费用"));
    }

    // Each box is limited to the width of the column it writes.
    const auto bind = [](QWidget *box, QLabel *caption, const QString &column) {
        ui::bindToColumn(box, caption, QStringLiteral("受训人员信息"), column);
    };
    bind(FlatEdit1, Label1, QStringLiteral("xh"));
    bind(FlatEdit2, Label2, QStringLiteral("xm"));
    bind(FlatComboBox1, Label3, QStringLiteral("xb"));
    bind(FlatEdit3, Label4, QStringLiteral("jg"));
    bind(FlatComboBox2, Label5, QStringLiteral("yx"));
    bind(FlatComboBox3, Label7, QStringLiteral("zy"));
    bind(FlatEdit4, Label6, QStringLiteral("电话"));
    bind(FlatEdit5, Label8, QStringLiteral("出生年月"));
    if (school_) {
        ui::bindToColumn(FlatEdit6, Label9, QString::fromUtf8(school::kDetailsTable), QStringLiteral("身份证号"));
        ui::bindToColumn(FlatEdit7, Label10, QString::fromUtf8(school::kDetailsTable), QStringLiteral("报名日期"));
    }

    makeList();
    DBGrid1->setMinimumSize(560, 260);
    SetUpTraineeList(false);

    setUpDelete(FlatSpeedButton2,
                {QStringLiteral("学员"), {QStringLiteral("编号"), QStringLiteral("姓名")}, QStringLiteral("受训人员信息")},
                false);

    auto *inputs = new QGridLayout;
    const std::pair<QLabel *, QWidget *> left[] = {
        {Label1, FlatEdit1}, {Label2, FlatEdit2}, {Label3, FlatComboBox1}, {Label4, FlatEdit3}};
    const std::pair<QLabel *, QWidget *> right[] = {
        {Label5, FlatComboBox2}, {Label7, FlatComboBox3}, {Label6, FlatEdit4}, {Label8, FlatEdit5}};
    for (int i = 0; i < 4; ++i) {
        inputs->addWidget(left[i].first, i, 0);
        inputs->addWidget(left[i].second, i, 1);
        inputs->addWidget(right[i].first, i, 2);
        inputs->addWidget(right[i].second, i, 3);
    }
    if (school_) {
        inputs->addWidget(Label9, 4, 0);
        inputs->addWidget(FlatEdit6, 4, 1);
        inputs->addWidget(Label10, 4, 2);
        inputs->addWidget(FlatEdit7, 4, 3);
    }
    inputs->setColumnStretch(1, 1);
    inputs->setColumnStretch(3, 1);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(FlatSpeedButton1);
    if (school_)
        buttons->addWidget(FlatSpeedButton4);
    buttons->addWidget(FlatSpeedButton2);
    if (school_)
        buttons->addWidget(FlatSpeedButton5);
    buttons->addWidget(FlatSpeedButton3);
    buttons->addStretch();
    auto *top = new QHBoxLayout;
    top->addLayout(inputs, 1);
    top->addLayout(buttons);
    auto *all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(DBGrid1, 1);

    ui::on(FlatSpeedButton1, &QPushButton::clicked, this, &Txsxxll::FlatSpeedButton1Click);
    forms::requireRight(FlatSpeedButton1, writtenTable(), permissions::Right::Add);
    setDefaultButton(FlatSpeedButton1);
    DBGrid1->setListTitle(QStringLiteral("学员名册"));
    ui::on(FlatSpeedButton2, &QPushButton::clicked, this, &Txsxxll::FlatSpeedButton2Click);
    ui::on(FlatSpeedButton3, &QPushButton::clicked, this, &Txsxxll::FlatSpeedButton3Click);
    if (school_) {
        // The details follow the Part's boxes, and 修改 follows 添加入库, in the tab order too.
        setTabOrder(FlatEdit5, FlatEdit6);
        setTabOrder(FlatEdit6, FlatEdit7);
        setTabOrder(FlatEdit7, FlatSpeedButton1);
        setTabOrder(FlatSpeedButton1, FlatSpeedButton4);
        setTabOrder(FlatSpeedButton4, FlatSpeedButton2);
        setTabOrder(FlatSpeedButton2, FlatSpeedButton5);
        setTabOrder(FlatSpeedButton5, FlatSpeedButton3);
        ui::on(FlatSpeedButton4, &QPushButton::clicked, this, &Txsxxll::FlatSpeedButton4Click);
        forms::requireRight(FlatSpeedButton4, writtenTable(), permissions::Right::Edit);
        ui::on(FlatSpeedButton5, &QPushButton::clicked, this, &Txsxxll::FlatSpeedButton5Click);
        forms::requireRight(FlatSpeedButton5, permissions::Area::Fees, permissions::Right::View);
        ui::on(DBGrid1, &ui::DataGrid::cellClick, this, &Txsxxll::TraineeChosen);
    }
}

void Txsxxll::SetUpTraineeList(bool details)
{
    const QStringList registerColumns{QStringLiteral("xh"), QStringLiteral("xm"), QStringLiteral("xb"),
                                      QStringLiteral("jg"), QStringLiteral("yx"), QStringLiteral("zy")};
    if (!details) {
        setUpList({QStringLiteral("select xh as 编号,xm as 姓名,xb as 性别,jg as 籍贯,yx as 车牌号,zy as 等级 "
                                  "from 受训人员信息"),
                   {},
                   {60, 60, 40, 80, 100, 150},
                   {},
                   QStringLiteral("受训人员信息"),
                   registerColumns});
        // On a server the list is read a page at a time in the order of the number, its key.
        ADOQuery1->setPageKey(QStringLiteral("编号"));
        return;
    }
    // The school's details beside each trainee: written back through their own table, so the
    // trainee's row is written and compared by the register's columns alone.
    setUpList({QStringLiteral("select t.xh as 编号,t.xm as 姓名,t.xb as 性别,t.jg as 籍贯,t.yx as 车牌号,t.zy as 等级,"
                              "d.身份证号 as 身份证号,d.报名日期 as 报名日期,d.电话 as 电话,d.出生年月 as 出生年月 "
                              "from 受训人员信息 t left join 学员资料 d on d.xh = t.xh"),
               {},
               {60, 60, 40, 80, 100, 150, 150, 90, 100, 90},
               {},
               QStringLiteral("受训人员信息"),
               registerColumns + QStringList{Query::kJoined, Query::kJoined, Query::kJoined, Query::kJoined}});
    // Each trainee has at most one row of details: the number stays the list's key.
    ADOQuery1->setPageKey(QStringLiteral("编号"));
}

void Txsxxll::ClearInputs()
{
    FlatEdit1->clear();
    FlatEdit2->clear();
    FlatEdit3->clear();
    FlatEdit4->clear();
    FlatEdit5->clear();
    if (school_) {
        FlatEdit6->clear();
        FlatEdit7->clear();
        chosen_.clear();
    }
    FlatComboBox1->setCurrentIndex(0);
    ui::fillPickList(FlatComboBox2, {});
    ui::fillPickList(FlatComboBox3, {});
}

void Txsxxll::ClearTyped()
{
    for (QLineEdit *edit : {FlatEdit1, FlatEdit2, FlatEdit3, FlatEdit4, FlatEdit5})
        edit->clear();
    if (school_) {
        FlatEdit6->clear();
        FlatEdit7->clear();
        chosen_.clear();
    }
    FlatComboBox1->setCurrentIndex(0);
    for (QComboBox *combo : {static_cast<QComboBox *>(FlatComboBox2), static_cast<QComboBox *>(FlatComboBox3)}) {
        combo->setCurrentIndex(-1);
        if (combo->isEditable())
            combo->clearEditText();
    }
}

void Txsxxll::FormShow()
{
    ClearInputs();

    // Vehicle plates are the third column of 车辆, grades the first column of 等级.
    ui::fillPickList(FlatComboBox2, *dm->ADOQuery2, QStringLiteral("select * from 车辆"), {}, 2);
    ui::fillPickList(FlatComboBox3, *dm->ADOQuery2, QStringLiteral("select *  from 等级"));
    shown_ = conn::changeStamp(*dm->ADOQuery2->connection());

    if (school_) {
        // A database not yet upgraded lists the trainees without the school's details.
        const bool details = schema::tableExists(*ADOQuery1->connection(), QString::fromUtf8(school::kDetailsTable));
        if (details != details_) {
            details_ = details;
            ADOQuery1->close();
            SetUpTraineeList(details_);
        }
        for (QWidget *w : {static_cast<QWidget *>(Label9), static_cast<QWidget *>(FlatEdit6),
                           static_cast<QWidget *>(Label10), static_cast<QWidget *>(FlatEdit7)})
            w->setVisible(details_);
    }
    openList();
}

void Txsxxll::DetectOptionalColumns()
{
    if (columnsKnown_)
        return;
    // The session's look at the table's columns, which the change log's write asks for too.
    const QStringList columns = conn::tableColumns(*ADOQuery1->connection(), QStringLiteral("受训人员信息"));
    if (columns.isEmpty())
        throw DbError(QStringLiteral("表 受训人员信息 不存在"));
    hasPhone_ = columns.contains(QStringLiteral("电话"), Qt::CaseInsensitive);
    hasBirth_ = columns.contains(QStringLiteral("出生年月"), Qt::CaseInsensitive);
    columnsKnown_ = true;
}

void Txsxxll::FlatSpeedButton1Click()
{
    ui::checkInput(
        {FlatEdit1, FlatEdit2, FlatComboBox1, FlatEdit3, FlatComboBox2, FlatComboBox3, FlatEdit4, FlatEdit5});
    if (school_)
        ui::checkInput({FlatEdit6, FlatEdit7});
    const QString number = trimBlanks(FlatEdit1->text());
    const QString name = trimBlanks(FlatEdit2->text());
    const QString sex = FlatComboBox1->currentText();
    const QString vehicle = FlatComboBox2->currentText();
    const QString grade = FlatComboBox3->currentText();
    const QString place = FlatEdit3->text().isEmpty() ? QStringLiteral("未输入") : trimBlanks(FlatEdit3->text());

    Query *count = dm->ADOQuery2;
    count->reopen(QStringLiteral("select count(*) as jl from 受训人员信息 where xh = :xh"),
                  {{QStringLiteral("xh"), number}});
    if (count->asText(QStringLiteral("jl")).toInt() > 0) {
        ui::showMessage(QStringLiteral("错误，编号为：'") + number + QStringLiteral("'的记录已经存在！请重新录入！"));
        return;
    }
    if (FlatEdit1->text().isEmpty()) {
        ui::showMessage(QStringLiteral("必须输入数据，请重新输入"));
        return;
    }
    // The school's details are checked before anything is written; they are kept in 学员资料 alone.
    const school::Details details = details_ ? CheckedDetails() : school::Details{};

    DetectOptionalColumns();
    QString columns = QStringLiteral("xh,xm,jg,xb,yx,zy,nj,bj");
    QString values = QStringLiteral(":xh,:xm,:jg,:xb,:yx,:zy,:nj,:bj");
    if (hasPhone_) {
        columns += QStringLiteral(",电话");
        values += QStringLiteral(",:dh");
    }
    if (hasBirth_) {
        columns += QStringLiteral(",出生年月");
        values += QStringLiteral(",:csny");
    }
    Query *insert = dm->ADOQuery1;
    // Nothing written since the showing but what this add writes: the pick lists still hold.
    bool picksHold = false;
    const auto write = [&] {
        changelog::rerun(*insert, QStringLiteral("受训人员信息"),
                         QStringLiteral("insert into 受训人员信息(%1) values(%2)").arg(columns, values),
                         {{QStringLiteral("xh"), number},
                          {QStringLiteral("xm"), name},
                          {QStringLiteral("jg"), place},
                          {QStringLiteral("xb"), sex},
                          {QStringLiteral("yx"), vehicle},
                          {QStringLiteral("zy"), grade},
                          {QStringLiteral("nj"), QString()},
                          {QStringLiteral("bj"), QString()},
                          {QStringLiteral("dh"), details_ ? QStringLiteral("") : FlatEdit4->text()},
                          {QStringLiteral("csny"), details_ ? QStringLiteral("") : FlatEdit5->text()}});
    };
    if (school_) {
        // Asked before the write, so that no question waits while the database is held.
        const bool package = OfferPackage(grade);
        picksHold = conn::changeStamp(*insert->connection()) == shown_;
        // The plate and grade are still in their registers when the trainee is written, and the
        // package is charged with the trainee or not at all.
        Connection *c = insert->connection();
        conn::runInTransaction(*c, [&] {
            school::requireHeld(*c, {{school::Register::Plate, vehicle}, {school::Register::Grade, grade}});
            write();
            if (details_)
                school::writeDetails(*insert, number, {}, details);
            if (package)
                feerules::chargePackage(*c, number, grade, feerules::clerk(*c));
        });
    } else {
        picksHold = conn::changeStamp(*insert->connection()) == shown_;
        write();
    }

    const ChangeStamp written = picksHold ? conn::changeStamp(*insert->connection()) : ChangeStamp{};
    // A list read a page at a time in the number's order takes the new trainee at its place.
    QVector<std::pair<QString, QVariant>> added{{QStringLiteral("编号"), number},  {QStringLiteral("姓名"), name},
                                                {QStringLiteral("性别"), sex},     {QStringLiteral("籍贯"), place},
                                                {QStringLiteral("车牌号"), vehicle}, {QStringLiteral("等级"), grade}};
    if (details_ && !details.isEmpty())
        added += {{QStringLiteral("身份证号"), details.idNumber},
                  {QStringLiteral("报名日期"), details.enrolled},
                  {QStringLiteral("电话"), details.phone},
                  {QStringLiteral("出生年月"), details.birth}};
    const bool inPlace = ADOQuery1->showAdded(added);

    ui::showMessage(QStringLiteral("数据添加成功,按确定返回"));

    count->close();
    insert->close();
    if (inPlace)
        ClearTyped();
    else
        ShowAfterWrite(written, false);
}

void Txsxxll::ShowAfterWrite(const ChangeStamp &written, bool rowGone)
{
    Connection &c = *ADOQuery1->connection();
    if (conn::changeStamp(c) != written) {
        FormShow();
        return;
    }
    // As a showing leaves the window, the pick lists as they are.
    ClearTyped();
    if (rowGone && ADOQuery1->isOpen()) {
        // The list let the row go in its place and holds what reading it again would read: it
        // shows its first row, as after a reading.
        if (!ADOQuery1->isEmpty())
            ADOQuery1->setCurrentRow(0);
    } else {
        openList();
    }
    shown_ = conn::changeStamp(c);
}

void Txsxxll::FlatSpeedButton2Click()
{
    // The selected trainee's number (the first column); with no row selected there is nothing to delete.
    if (ADOQuery1->eof() || !askDelete(ADOQuery1->currentRow()))
        return;
    const QString number = ADOQuery1->asText(0);
    const bool picksHold = conn::changeStamp(*ADOQuery1->connection()) == shown_;
    ChangeStamp written;
    // The trainee goes, if still as the list shows it, and the trainee's room allocation with it, in
    // one transaction: a room is never left allocated to a trainee who no longer exists.
    try {
        conn::runInTransaction(*ADOQuery1->connection(), [&] {
            if (details_) // the school's details first: they refer to the trainee
                changelog::rerun(*dm->ADOQuery1, QString::fromUtf8(school::kDetailsTable),
                                 QStringLiteral("delete from 学员资料 where xh = :xh"), {{QStringLiteral("xh"), number}});
            ADOQuery1->deleteCurrent();
            // The allocation goes with the commit: nothing in the transaction waits for it.
            changelog::rerunAtCommit(*dm->ADOQuery1, QStringLiteral("zs"), QStringLiteral("delete from zs where xh = :xh"),
                                     {{QStringLiteral("xh"), number}});
        });
        if (picksHold)
            written = conn::changeStamp(*ADOQuery1->connection());
    } catch (const RowConflict &) {
        throw; // the list shows the trainee as now stored, or no longer
    } catch (...) {
        // Nothing was deleted: the error shows, then the list again, as the vehicle window does.
        ui::reportException(std::current_exception(), this);
        openList();
        return;
    }
    // A list read a page at a time in the number's order has let the trainee go in place.
    if (ADOQuery1->readInKeyOrder())
        ClearTyped();
    else
        ShowAfterWrite(written, true);
    ui::messageBox(this, QStringLiteral("删除成功"), QStringLiteral("提示"), QMessageBox::Information);
}

void Txsxxll::FlatSpeedButton3Click() { close(); }

school::Details Txsxxll::CheckedDetails() const
{
    const school::Details typed{trimBlanks(FlatEdit6->text()), trimBlanks(FlatEdit7->text()),
                                trimBlanks(FlatEdit4->text()), trimBlanks(FlatEdit5->text())};
    school::Details stored;
    const school::Refusal refusal = school::checkDetails(typed, FlatComboBox1->currentText(), QDate::currentDate(), &stored);
    if (refusal)
        throw DbError(refusal.message());
    return stored;
}

void Txsxxll::TraineeChosen()
{
    if (ADOQuery1->eof())
        return;
    chosen_ = ADOQuery1->asText(0);
    const auto shown = [&](const char *column) { return trimBlanks(ADOQuery1->asText(QString::fromUtf8(column))); };
    FlatEdit1->setText(shown("编号"));
    FlatEdit2->setText(shown("姓名"));
    FlatEdit3->setText(shown("籍贯"));
    // A pick-only list shows a stored value only when its register still holds it.
    FlatComboBox1->setCurrentIndex(std::max(0, FlatComboBox1->findText(ADOQuery1->asText(QStringLiteral("性别")))));
    FlatComboBox2->setCurrentIndex(FlatComboBox2->findText(ADOQuery1->asText(QStringLiteral("车牌号"))));
    FlatComboBox3->setCurrentIndex(FlatComboBox3->findText(ADOQuery1->asText(QStringLiteral("等级"))));
    if (details_) {
        FlatEdit6->setText(shown("身份证号"));
        FlatEdit7->setText(shown("报名日期"));
        FlatEdit4->setText(shown("电话"));
        FlatEdit5->setText(shown("出生年月"));
    }
}

// 修改: the chosen trainee's record as the boxes show it, the number aside (the trainee's exams,
// sessions and room refer to it). Written only while the trainee is as the list read it, the plate
// and grade still in their registers, and the details checked; the list is read again either way.
void Txsxxll::FlatSpeedButton4Click()
{
    ui::checkInput({FlatEdit1, FlatEdit2, FlatComboBox1, FlatEdit3, FlatComboBox2, FlatComboBox3, FlatEdit4,
                    FlatEdit5, FlatEdit6, FlatEdit7});
    if (chosen_.isEmpty()) {
        ui::messageBox(this, QStringLiteral("请先在列表中点击要修改的学员"), QStringLiteral("提示"), QMessageBox::Information);
        return;
    }
    const QString number = chosen_;
    if (trimBlanks(FlatEdit1->text()) != trimBlanks(number)) {
        ui::messageBox(this,
                       QStringLiteral("编号不能修改：考试、学时和住宿记录都以编号为准。要修改的是编号为“%1”的学员").arg(number),
                       QStringLiteral("提示"), QMessageBox::Warning);
        return;
    }
    const school::Details details = details_ ? CheckedDetails() : school::Details{};
    const int row = ADOQuery1->findRow({{QStringLiteral("编号"), number}});
    if (row < 0)
        throw RowConflict(RowConflict::Kind::Deleted);
    ADOQuery1->setCurrentRow(row);
    school::Details asRead;
    if (details_)
        asRead = {ADOQuery1->asText(QStringLiteral("身份证号")), ADOQuery1->asText(QStringLiteral("报名日期")),
                  ADOQuery1->asText(QStringLiteral("电话")), ADOQuery1->asText(QStringLiteral("出生年月"))};
    const QString vehicle = FlatComboBox2->currentText();
    const QString grade = FlatComboBox3->currentText();
    const QString place = FlatEdit3->text().isEmpty() ? QStringLiteral("未输入") : trimBlanks(FlatEdit3->text());
    Connection *c = ADOQuery1->connection();
    const auto again = [&] {
        openList();
        const int now = ADOQuery1->findRow({{QStringLiteral("编号"), number}});
        if (now >= 0)
            ADOQuery1->setCurrentRow(now);
    };
    try {
        conn::runInTransaction(*c, [&] {
            school::requireHeld(*c, {{school::Register::Plate, vehicle}, {school::Register::Grade, grade}});
            ADOQuery1->edit();
            ADOQuery1->setFieldValue(QStringLiteral("姓名"), trimBlanks(FlatEdit2->text()));
            ADOQuery1->setFieldValue(QStringLiteral("性别"), FlatComboBox1->currentText());
            ADOQuery1->setFieldValue(QStringLiteral("籍贯"), place);
            ADOQuery1->setFieldValue(QStringLiteral("车牌号"), vehicle);
            ADOQuery1->setFieldValue(QStringLiteral("等级"), grade);
            ADOQuery1->post();
            if (details_)
                school::writeDetails(*dm->ADOQuery1, number, asRead, details);
        });
    } catch (...) {
        // Nothing was written: the list shows the trainee as now stored (or no longer).
        ADOQuery1->cancel();
        again();
        throw;
    }
    again();
    TraineeChosen();
    ui::messageBox(this, QStringLiteral("数据修改成功"), QStringLiteral("提示"), QMessageBox::Information);
}

void Txsxxll::FormClose()
{
    askLauncherToClose();
}

bool Txsxxll::OfferPackage(const QString &grade)
{
    Connection &c = *dm->ADOQuery1->connection();
    if (grade.isEmpty() || conn::tableColumns(c, QStringLiteral("课程套餐")).isEmpty())
        return false;
    const QVector<feerules::PackageItem> items = feerules::package(c, grade);
    if (items.isEmpty())
        return false;
    QStringList lines;
    money::Fen total = 0;
    for (const feerules::PackageItem &item : items) {
        lines << QStringLiteral("%1 %2 元").arg(item.name, money::format(item.amount, true));
        total += item.amount;
    }
    const auto answer = ui::messageBox(this,
                                       QStringLiteral("%1课程套餐：%2，共 %3 元。\n添加学员时一并收取吗？")
                                           .arg(grade, lines.join(QStringLiteral("、")), money::format(total, true)),
                                       QStringLiteral("收费"), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                                       QMessageBox::Yes);
    return answer == QMessageBox::Yes;
}

// 学员账户: the ledger of the trainee chosen in the list.
void Txsxxll::FlatSpeedButton5Click()
{
    if (chosen_.isEmpty()) {
        ui::messageBox(this, QStringLiteral("请先在列表中点击要查看账户的学员"), QStringLiteral("提示"), QMessageBox::Information);
        return;
    }
    school::nav::open(school::nav::Target::Account, chosen_);
}
