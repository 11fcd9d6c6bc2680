// Roles and rights in the school's edition: what each role may write through the data layer, what
// the windows offer it, the last administrator, the refusals of bad role edits, the upgrade of a
// database made before the roles, and passwords reset by an administrator or changed by their owner.
#include "app/commands.h"
#include "data/changelog.h"
#include "data/connection.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/feerules.h"
#include "data/fees.h"
#include "data/password.h"
#include "data/permissions.h"
#include "data/query.h"
#include "data/table.h"
#include "data/users.h"
#include "forms/accounts/Unit11.h"
#include "forms/accounts/permissionsWindow.h"
#include "forms/editors/NwInfo.h"
#include "forms/registers/Unit3.h"
#include "forms/school/schoolnav.h"
#include "forms/fees/accountWindow.h"
#include "forms/import/importWindow.h"
#include "forms/shell/Unit1.h"
#include "forms/shell/Unit2.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/setuptool.h"
#include "support/testdb.h"
#include <QApplication>
#include <QMenu>
#include <QSqlQuery>
#include <QtTest>
#include <functional>

using jxtest::ModalAnswerer;
using jxtest::TestDatabase;
using namespace permissions;

namespace {

// The program reads SysConfig.ini beside itself; this test has a folder of its own for it.
QString iniPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/SysConfig.ini"); }

void setSchool(bool on, const QByteArray &more = {})
{
    QFile::remove(iniPath());
    if (!on)
        return;
    QFile file(iniPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[ui]\nschool = 1\n" + more);
}

Connection &dmConnection() { return *dm->ADOConnection1; }

// Users of every built-in role, one without a role, and a coach user linked to 张三; a department,
// coaches, a grade with its price, a trainee with sessions of both coaches.
void fill(TestDatabase &db)
{
    for (const char *user : {"boss", "desk", "money", "coach", "viewer", "nobody"})
        db.exec(QStringLiteral("insert into admin(admin, pass) values(:u, :p)"),
                {{QStringLiteral("u"), QString::fromUtf8(user)}, {QStringLiteral("p"), password::hash(QStringLiteral("password1"))}});
    const std::pair<const char *, const char *> roles[] = {
        {"boss", "管理员"}, {"desk", "前台"}, {"money", "财务"}, {"coach", "教练"}, {"viewer", "只读"}};
    for (const auto &[user, role] : roles)
        db.exec(QStringLiteral("insert into 用户角色(用户, 角色) values(:u, :r)"),
                {{QStringLiteral("u"), QString::fromUtf8(user)}, {QStringLiteral("r"), QString::fromUtf8(role)}});
    db.exec(QStringLiteral("update 用户角色 set 教练 = '张三' where 用户 = 'coach'"));
    db.exec(QStringLiteral("insert into 部门(名称) values('一队')"));
    db.exec(QStringLiteral("insert into 教练(名称, 电话, 性别) values('张三', '1', '男'), ('李四', '2', '男')"));
    db.exec(QStringLiteral("insert into 等级(名称, 金额) values('C1', '3000')"));
    db.exec(QStringLiteral("insert into 车辆(yx, zy, nj, bj) values('一队', '张三', 'A12345', '小车')"));
    db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, yx, zy) values('S1', '王五', 'A12345', 'C1')"));
    db.exec(QStringLiteral("insert into 学时记录(学号, 教练, 车牌, 日期, 开始, 结束, 阶段, 分钟) values"
                           "('S1', '张三', 'A12345', '2024-05-01', '08:00', '08:50', '第二阶段', 50),"
                           "('S1', '李四', 'A12345', '2024-05-02', '08:00', '08:50', '第二阶段', 50)"));
}

// One write through the data layer, as a window would make it (or forget to check first).
using Write = std::function<void(Connection &)>;

void editFirst(Connection &c, const QString &table, const QString &where, const QString &column, const QString &value)
{
    Table t(&c);
    t.setTableName(table);
    t.open();
    for (int r = 0; r < t.recordCount(); ++r) {
        t.setCurrentRow(r);
        if (where.isEmpty() || t.value(where.section(QLatin1Char('='), 0, 0)).toString() == where.section(QLatin1Char('='), 1))
            break;
    }
    t.edit();
    t.setFieldValue(column, value);
    t.post();
}

Write addDepartment = [](Connection &c) {
    Table t(&c);
    t.setTableName(QStringLiteral("部门"));
    t.open();
    t.append();
    t.setFieldValue(QStringLiteral("名称"), QStringLiteral("二队"));
    t.post();
};
Write deleteDepartment = [](Connection &c) {
    Table t(&c);
    t.setTableName(QStringLiteral("部门"));
    t.open();
    t.deleteCurrent();
};
Write renameDepartmentBySql = [](Connection &c) {
    Query q(&c);
    changelog::rerun(q, QStringLiteral("部门"), QStringLiteral("update 部门 set 名称 = '三队' where 名称 = '一队'"));
};
Write editGradePrice = [](Connection &c) { editFirst(c, QStringLiteral("等级"), {}, QStringLiteral("金额"), QStringLiteral("3500")); };
Write addFeeItem = [](Connection &c) {
    Table t(&c);
    t.setTableName(QStringLiteral("收费项目"));
    t.open();
    t.append();
    t.setFieldValue(QStringLiteral("名称"), QStringLiteral("培训费"));
    t.setFieldValue(QStringLiteral("等级"), QStringLiteral("C1"));
    t.setFieldValue(QStringLiteral("金额"), 300000);
    t.post();
};
Write chargeFee = [](Connection &c) {
    const fees::Posted p = fees::charge(c, {QStringLiteral("S1"), QStringLiteral("培训费"), QStringLiteral("100.00"), {}, {}},
                                        QStringLiteral("t"));
    if (p.refusal)
        throw DbError(p.refusal.message());
};
Write editSetting = [](Connection &c) {
    editFirst(c, QStringLiteral("教学设置"), QStringLiteral("名称=提醒天数"), QStringLiteral("值"), QStringLiteral("20"));
};
Write addUser = [](Connection &c) {
    Query q(&c);
    users::add(q, QStringLiteral("newbie"), password::hash(QStringLiteral("password1")));
};
Write editOwnHours = [](Connection &c) {
    editFirst(c, QStringLiteral("学时记录"), QStringLiteral("教练=张三"), QStringLiteral("结束"), QStringLiteral("08:55"));
};
Write editOthersHours = [](Connection &c) {
    editFirst(c, QStringLiteral("学时记录"), QStringLiteral("教练=李四"), QStringLiteral("结束"), QStringLiteral("08:55"));
};
Write moveOwnHoursToOther = [](Connection &c) {
    editFirst(c, QStringLiteral("学时记录"), QStringLiteral("教练=张三"), QStringLiteral("教练"), QStringLiteral("李四"));
};
Write deleteOthersHours = [](Connection &c) {
    Query q(&c);
    changelog::rerun(q, QStringLiteral("学时记录"), QStringLiteral("delete from 学时记录 where 教练 = '李四'"));
};

// A failed exam recorded by a clerk: its 补考费 follows it into the ledger without 收费 of the clerk's own.
Write failedExamCharges = [](Connection &c) {
    Table t(&c);
    t.setTableName(QStringLiteral("考试记录"));
    t.open();
    t.append();
    t.setFieldValue(QStringLiteral("学号"), QStringLiteral("S1"));
    t.setFieldValue(QStringLiteral("科目"), QStringLiteral("科目一"));
    t.setFieldValue(QStringLiteral("考试日期"), QStringLiteral("2024-06-01"));
    t.setFieldValue(QStringLiteral("结果"), QStringLiteral("不合格"));
    t.post();
    QSqlQuery id = c.run(QStringLiteral("select max(jx_rowid) from 考试记录"));
    QVERIFY(id.next());
    if (feerules::chargeRetake(c, id.value(0).toLongLong(), QStringLiteral("S1"), 1, QStringLiteral("t")) == 0)
        throw DbError(QStringLiteral("no retake charged"));
};

// What the database holds that the writes above change: equal before and after a refused write.
QString snapshot(TestDatabase &db)
{
    QStringList parts;
    for (const char *sql : {"select 名称 from 部门 order by 名称", "select 金额 from 等级", "select count(*) from 收费项目",
                            "select count(*) from 学员账目", "select 值 from 教学设置 where 名称 = '提醒天数'",
                            "select admin from admin order by admin", "select 教练, 结束 from 学时记录 order by 日期",
                            "select count(*) from 考试记录"})
        for (const QStringList &row : db.rows(QString::fromUtf8(sql)))
            parts << row.join(QLatin1Char('|'));
    return parts.join(QLatin1Char(';'));
}

} // namespace

class TestPermissions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void seedsMatchTheCode_data() { jxtest::addBackendRows(); }
    void seedsMatchTheCode();
    void writePath_data();
    void writePath();
    void windows_data();
    void windows();
    void feeAndImportButtons();
    void loginStartsTheSession();
    void plainFaceChecksNothing();
    void lastAdministrator_data() { jxtest::addBackendRows(); }
    void lastAdministrator();
    void roleEdits_data() { jxtest::addBackendRows(); }
    void roleEdits();
    void permissionsWindow();
    void upgradeMakesAdministrators();
    void passwords_data() { jxtest::addBackendRows(); }
    void passwords();
    void ownEntriesOnly_data() { jxtest::addBackendRows(); }
    void ownEntriesOnly();
};

void TestPermissions::initTestCase()
{
    QVERIFY2(!QFile::exists(iniPath()), "a SysConfig.ini is left beside the test");
}

void TestPermissions::cleanup()
{
    if (dm) {
        stop(dmConnection());
        changelog::stop(dmConnection());
    }
    setSchool(false);
}

// The rights the scripts seed are those the code describes, and every user of fill() reads its role.
void TestPermissions::seedsMatchTheCode()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    fill(db);
    Connection &c = db.check();
    const QVector<Role> all = roles(c);
    QStringList names;
    for (const Role &r : all) {
        names << r.name;
        QVERIFY2(r.grid == seededGrid(r.name), qPrintable(r.name));
        QVERIFY(r.builtIn);
    }
    QCOMPARE(names, builtInRoles());
    QCOMPARE(all.first().holders, QStringList{QStringLiteral("boss")});
    QCOMPARE(account(c, QStringLiteral("coach")).coach, QStringLiteral("张三"));
    QVERIFY(!account(c, QStringLiteral("nobody")).hasRole());
    QCOMPARE(effectiveGrid(c, account(c, QStringLiteral("nobody"))), seededGrid(kReadOnly));
}

// The table of cases: a user (its role, with an exception where the case gives one), a write made
// directly through the data layer, and whether it goes through. A refusal names the area and the
// right and leaves the database as it was.
void TestPermissions::writePath_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("exception"); // "area:right:1/0" or empty
    QTest::addColumn<int>("write");
    QTest::addColumn<QString>("refusal"); // empty: allowed; else what the message names
    const struct {
        const char *user, *exception;
        int write;
        const char *refusal;
    } cases[] = {
        {"boss", "", 1, ""},
        {"boss", "", 7, ""},
        {"desk", "", 0, ""},
        {"desk", "", 1, "“登记信息”的“删除”"},
        {"desk", "", 2, ""},
        {"desk", "", 3, "“收费”的“修改”"}, // the price is money
        {"boss", "", 3, ""},
        {"money", "", 3, "“登记信息”的“修改”"},
        {"desk", "", 4, "“收费”的“新增”"},
        {"desk", "", 6, "“设置”的“修改”"},
        {"desk", "", 7, "“用户与权限”的“新增”"},
        {"desk", "登记信息:新增:0", 0, "“登记信息”的“新增”"},
        {"money", "", 4, ""},
        {"money", "", 5, ""},
        {"money", "", 0, "“登记信息”的“新增”"},
        {"viewer", "", 2, "（只读）没有“登记信息”的“修改”"},
        {"viewer", "登记信息:删除:1", 1, ""},
        {"nobody", "", 0, "（未分配角色，按只读处理）没有“登记信息”的“新增”"},
        {"coach", "", 8, ""},
        {"coach", "", 9, "只能修改自己学员的学时"},
        {"coach", "", 10, "只能修改自己学员的学时"},
        {"coach", "", 11, "“教学记录”的“删除”"},
        {"coach", "", 0, "“登记信息”的“新增”"},
        {"desk", "", 11, "“教学记录”的“删除”"},
        {"desk", "", 5, "“收费”的“新增”"},
        {"desk", "", 12, ""},
        {"viewer", "", 12, "“教学记录”的“新增”"},
    };
    for (const QString &backend : jxtest::backends())
        for (const auto &k : cases)
            QTest::addRow("%s %s %s write %d", qPrintable(backend), k.user, k.exception, k.write)
                << backend << QString::fromUtf8(k.user) << QString::fromUtf8(k.exception) << k.write
                << QString::fromUtf8(k.refusal);
}

void TestPermissions::writePath()
{
    QFETCH(QString, backend);
    QFETCH(QString, user);
    QFETCH(QString, exception);
    QFETCH(int, write);
    QFETCH(QString, refusal);
    static const QVector<Write> writes{addDepartment, deleteDepartment, renameDepartmentBySql, editGradePrice,
                                       addFeeItem,    chargeFee,        editSetting,           addUser,
                                       editOwnHours,  editOthersHours,  moveOwnHoursToOther,   deleteOthersHours,
                                       failedExamCharges};
    TestDatabase db(backend);
    fill(db);
    if (write == 5) // a charge needs its item
        db.exec(QStringLiteral("insert into 收费项目(名称, 等级, 金额) values('培训费', 'C1', 300000)"));
    if (write == 12)
        db.exec(QStringLiteral("insert into 收费项目(名称, 等级, 金额) values('补考费', '', 20000)"));
    Connection &c = dmConnection();
    if (!exception.isEmpty()) {
        QVERIFY(start(c, QStringLiteral("boss")));
        setException(c, user, *areaNamed(exception.section(QLatin1Char(':'), 0, 0)),
                     *rightNamed(exception.section(QLatin1Char(':'), 1, 1)), exception.endsWith(QLatin1Char('1')));
    }
    QVERIFY(start(c, user));
    const QString before = snapshot(db);
    try {
        writes.at(write)(c);
        QVERIFY2(refusal.isEmpty(), qPrintable(QStringLiteral("went through: ") + refusal));
        QVERIFY(snapshot(db) != before);
    } catch (const Denied &e) {
        QVERIFY2(!refusal.isEmpty(), qPrintable(e.message()));
        QVERIFY2(e.message().contains(refusal), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("“%1”").arg(user)), qPrintable(e.message()));
        QCOMPARE(snapshot(db), before);
    } catch (const DbError &e) {
        QFAIL(qPrintable(QStringLiteral("not a refusal of a right: ") + e.message()));
    }
}

// The same rights through the windows: the main window's entries and the editor's buttons are off
// with a tool tip that says why, and money stays out of sight without 收费 查看.
void TestPermissions::windows_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QStringList>("offEntries");
    QTest::addColumn<QStringList>("onEntries");
    QTest::addColumn<QStringList>("offButtons"); // of the licence grade window
    QTest::addColumn<bool>("seesMoney");
    QTest::newRow("管理员") << QStringLiteral("boss") << QStringList{}
                         << QStringList{"mnuFeesAccount", "mnuPermissions", "mnuBackup", "fileImportAction", "N7"}
                         << QStringList{} << true;
    QTest::newRow("前台") << QStringLiteral("desk")
                        << QStringList{"mnuFeesAccount", "mnuFeesArrears", "mnuPermissions", "mnuBackup", "fileImportAction",
                                       "mnuSchoolSettings"}
                        << QStringList{"N7", "N21", "mnuSchoolHours", "FlatSpeedButton3"} << QStringList{"Button5"} << false;
    QTest::newRow("财务") << QStringLiteral("money") << QStringList{"mnuPermissions", "mnuSchoolHours"}
                        << QStringList{"mnuFeesAccount", "N7", "N21"} << QStringList{"Button1", "Button2", "Button5"}
                        << true;
    QTest::newRow("无角色") << QStringLiteral("nobody") << QStringList{"mnuFeesAccount", "mnuPermissions"}
                         << QStringList{"N7", "N21"} << QStringList{"Button1", "Button2", "Button5"} << false;
}

void TestPermissions::windows()
{
    QFETCH(QString, user);
    QFETCH(QStringList, offEntries);
    QFETCH(QStringList, onEntries);
    QFETCH(QStringList, offButtons);
    QFETCH(bool, seesMoney);
    TestDatabase db(QStringLiteral("sqlite"));
    fill(db);
    setSchool(true);
    QVERIFY(start(dmConnection(), user));

    TForm2 main(mainWindowTable());
    main.setAfterLogin([] {});
    main.show();
    const auto entry = [&](const QString &name) -> QPair<bool, QString> {
        if (auto *button = main.findChild<QToolButton *>(name))
            return {button->isEnabled(), button->toolTip()};
        QAction *a = main.findChild<QAction *>(name);
        if (!a)
            qFatal("no entry %s", qPrintable(name));
        return {a->isEnabled(), a->toolTip()};
    };
    for (const QString &name : offEntries) {
        const auto [on, tip] = entry(name);
        QVERIFY2(!on, qPrintable(name));
        QVERIFY2(tip.contains(QStringLiteral("“%1”").arg(user)) && tip.contains(QStringLiteral("“查看”权限")), qPrintable(tip));
    }
    for (const QString &name : onEntries)
        QVERIFY2(entry(name).first, qPrintable(name));
    QVERIFY2(main.StatusBar1->currentMessage().startsWith(QStringLiteral("当前用户：%1（").arg(user)),
             qPrintable(main.StatusBar1->currentMessage()));
    if (user == QStringLiteral("nobody"))
        QVERIFY(main.StatusBar1->currentMessage().contains(QStringLiteral("未分配角色，按只读处理")));

    TnwFrm grades;
    grades.show();
    for (const char *name : {"Button1", "Button2", "Button5"}) {
        auto *b = jxtest::child<QPushButton>(&grades, name);
        const bool off = offButtons.contains(QString::fromLatin1(name));
        if (QByteArray(name) == "Button5" && !off) // 删除 waits for a row as well
            grades.DBGridEh1->clickCell(0, 0);
        QCOMPARE(b->isEnabled(), !off);
        if (off)
            QVERIFY2(b->toolTip().contains(QStringLiteral("登记信息")), qPrintable(b->toolTip()));
    }
    // The price of a grade is money: not in the grid (nor its print, export or copy), nor in the box.
    const int price = int(jxtest::titles(grades.DBGridEh1).indexOf(QStringLiteral("金额")));
    QVERIFY(price >= 0);
    QCOMPARE(grades.DBGridEh1->isColumnHidden(price), !seesMoney);
    QCOMPARE(grades.DBGridEh1->shownColumns().size(), seesMoney ? 2 : 1);
    QCOMPARE(grades.Edit2->isVisible(), seesMoney);
    grades.DBGridEh1->clickCell(0, 0);
    grades.DBGridEh1->selectRow(0);
    QCOMPARE(grades.DBGridEh1->selectedRowsText().contains(QStringLiteral("3000")), seesMoney);
}

// The fee and import windows' own buttons: posting needs 收费 新增 and voiding 收费 删除, importing
// 导入 新增, whatever lets a user open the window (here a 只读 user granted 收费 查看 alone).
void TestPermissions::feeAndImportButtons()
{
    TestDatabase db(QStringLiteral("sqlite"));
    fill(db);
    setSchool(true);
    Connection &c = dmConnection();
    QVERIFY(start(c, QStringLiteral("boss")));
    setException(c, QStringLiteral("viewer"), Area::Fees, Right::View, true);
    for (const auto &[user, posts, imports] : {std::tuple{"viewer", false, false}, std::tuple{"money", true, false},
                                               std::tuple{"boss", true, true}, std::tuple{"desk", false, false}}) {
        stop(c);
        QVERIFY(start(c, QString::fromUtf8(user)));
        // The trainee window's way to the account needs 收费 查看, and so does the way itself.
        const bool seesFees = QByteArray(user) != "desk";
        Txsxxll trainees;
        trainees.show();
        QCOMPARE(jxtest::child<QPushButton>(&trainees, "FlatSpeedButton5")->isEnabled(), seesFees);
        if (!seesFees) {
            ModalAnswerer boxes;
            school::nav::open(school::nav::Target::Account, QStringLiteral("S1"));
            QVERIFY2(boxes.count() == 1 && boxes.last().text.contains(QStringLiteral("没有“收费”的“查看”权限")),
                     qPrintable(boxes.texts().join(QLatin1Char('|'))));
            continue;
        }
        TaccountWindow account;
        account.show();
        for (const char *name : {"Button2", "Button3", "Button4", "Button5", "Button6", "Button8"}) {
            auto *b = jxtest::child<QPushButton>(&account, name);
            QVERIFY2(b->isEnabled() == posts, name);
            if (!posts)
                QVERIFY2(b->toolTip().contains(QStringLiteral("“收费”")), qPrintable(b->toolTip()));
        }
        TimportWindow import;
        import.show();
        QCOMPARE(import.runButton->isEnabled(), imports);
    }
}

// The login of the school's edition starts checking the user's writes; the plain face's does not.
void TestPermissions::loginStartsTheSession()
{
    TestDatabase db(QStringLiteral("sqlite"));
    fill(db);
    if (!Form2)
        Form2 = new TForm2;
    for (bool school : {false, true}) {
        setSchool(school);
        stop(dmConnection());
        TForm1 login;
        login.show();
        auto *users = jxtest::child<QComboBox>(&login, "FlatComboBox1");
        users->setCurrentIndex(users->findText(QStringLiteral("desk")));
        emit users->activated(users->currentIndex());
        jxtest::child<QLineEdit>(&login, "FlatEdit1")->setText(QStringLiteral("password1"));
        jxtest::child<QPushButton>(&login, "FlatSpeedButton1")->click();
        QCOMPARE(active(dmConnection()), school);
        if (!school)
            continue;
        QCOMPARE(sessionUser(dmConnection()), QStringLiteral("desk"));
        QVERIFY_THROWS_EXCEPTION(Denied, deleteDepartment(dmConnection()));
    }
    Form2->hide();
}

// Without the school's edition nobody's writes are checked and every window is as before, even for
// a user whose role would refuse them: the login starts no session.
void TestPermissions::plainFaceChecksNothing()
{
    TestDatabase db(QStringLiteral("sqlite"));
    fill(db);
    QVERIFY(!active(dmConnection()));
    deleteDepartment(dmConnection());
    TnwFrm grades;
    grades.show();
    QVERIFY(jxtest::titles(grades.DBGridEh1).contains(QStringLiteral("金额")));
    QVERIFY(jxtest::child<QPushButton>(&grades, "Button1")->isEnabled());
    TForm2 main(mainWindowTable());
    main.show();
    QVERIFY(!main.findChild<QAction *>(QStringLiteral("mnuPermissions")));
}

// The last administrator is never removed, demoted nor given exceptions; with a second one both
// are possible, and the user's role goes with the user.
void TestPermissions::lastAdministrator()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    fill(db);
    Connection &c = dmConnection();
    QVERIFY(start(c, QStringLiteral("boss")));
    const auto refused = [](const std::function<void()> &f, const QString &text) {
        try {
            f();
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(text), qPrintable(e.message()));
            return;
        }
        QFAIL("went through");
    };
    refused([&] { assignRole(c, QStringLiteral("boss"), QStringLiteral("前台")); }, QStringLiteral("“boss”是最后一位管理员"));
    Query q(&c);
    refused([&] { users::remove(q, QStringLiteral("boss")); }, QStringLiteral("“boss”是最后一位管理员"));
    refused([&] { setException(c, QStringLiteral("boss"), Area::Fees, Right::View, false); },
            QStringLiteral("不能为管理员设置例外"));
    QCOMPARE(db.scalar(QStringLiteral("select 角色 from 用户角色 where 用户 = 'boss'")), kAdministrator);
    QCOMPARE(db.count(QStringLiteral("admin")), 6);

    assignRole(c, QStringLiteral("desk"), kAdministrator);
    QCOMPARE(administratorCount(c), 2);
    assignRole(c, QStringLiteral("boss"), kReadOnly); // the other one stays
    QCOMPARE(users::remove(q, QStringLiteral("boss")), 1);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from 用户角色 where 用户 = 'boss'")), QStringLiteral("0"));
    refused([&] { users::remove(q, QStringLiteral("desk")); }, QStringLiteral("“desk”是最后一位管理员"));

    // Through the account window, whose administrator removes a user without that user's password.
    setSchool(true);
    stop(c);
    QVERIFY(start(c, QStringLiteral("desk")));
    Tpass w;
    w.show();
    for (const auto &[name, told] : {std::pair{QStringLiteral("desk"), QStringLiteral("“desk”是最后一位管理员")},
                                     std::pair{QStringLiteral("viewer"), QStringLiteral("删除成功")}}) {
        ModalAnswerer boxes;
        jxtest::child<QComboBox>(&w, "FlatComboBox1")->setEditText(name);
        jxtest::child<QPushButton>(&w, "FlatSpeedButton3")->click();
        QVERIFY2(boxes.count() == 1 && boxes.last().text.contains(told), qPrintable(boxes.texts().join(QLatin1Char('|'))));
    }
    QCOMPARE(db.count(QStringLiteral("admin")), 4);
}

// Bad role edits, each refused with its reason and nothing written; a grant beyond a role is kept
// and reported as such; two administrators saving the same role: the second one is told.
void TestPermissions::roleEdits()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    fill(db);
    Connection &c = dmConnection();
    QVERIFY(start(c, QStringLiteral("boss")));
    const auto rolesNow = [&] {
        QStringList all;
        for (const QStringList &row : db.rows(QStringLiteral("select 角色, 范围, 权限 from 角色权限 order by 1, 2, 3")))
            all << row.join(QLatin1Char(':'));
        for (const QStringList &row : db.rows(QStringLiteral("select 名称, 版本 from 角色 order by 1")))
            all << row.join(QLatin1Char(':'));
        for (const QStringList &row : db.rows(QStringLiteral("select 用户, 角色 from 用户角色 order by 1")))
            all << row.join(QLatin1Char(':'));
        return all;
    };
    const auto refused = [&](const std::function<void()> &f, const QString &text) {
        const QStringList before = rolesNow();
        try {
            f();
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(text), qPrintable(e.message()));
            QCOMPARE(rolesNow(), before);
            return;
        }
        QFAIL("went through");
    };
    const int deskVersion = role(c, QStringLiteral("前台"))->version;
    refused([&] { addRole(c, QStringLiteral("空角色"), Grid{}); }, QStringLiteral("没有勾选任何权限"));
    refused([&] { saveRole(c, QStringLiteral("前台"), Grid{}, deskVersion); }, QStringLiteral("没有勾选任何权限"));
    refused([&] { saveRole(c, kAdministrator, seededGrid(kReadOnly), 1); }, QStringLiteral("不能减少或修改"));
    refused([&] { renameRole(c, QStringLiteral("前台"), QStringLiteral("接待"), deskVersion); }, QStringLiteral("内置角色，不能改名"));
    refused([&] { removeRole(c, QStringLiteral("只读"), 1); }, QStringLiteral("内置角色，不能删除"));
    refused([&] { addRole(c, QStringLiteral("前台"), seededGrid(kReadOnly)); }, QStringLiteral("已经存在"));
    refused([&] { assignRole(c, QStringLiteral("desk"), QStringLiteral("无此角色")); }, QStringLiteral("没有角色“无此角色”"));

    // Two administrators have read 前台; the first saves, the second is told and changes nothing.
    Grid more = seededGrid(QStringLiteral("前台"));
    more.set(Area::Import, Right::Add, true);
    saveRole(c, QStringLiteral("前台"), more, deskVersion);
    Grid other = seededGrid(QStringLiteral("前台"));
    other.set(Area::Settings, Right::Edit, true);
    refused([&] { saveRole(c, QStringLiteral("前台"), other, deskVersion); }, QStringLiteral("已被其他管理员修改"));
    QCOMPARE(role(c, QStringLiteral("前台"))->grid, more);

    // A role of the school's own: made, renamed, held, not removed while held, then removed; each
    // change is an entry of the audit, in the administrator's words.
    QVERIFY(changelog::start(c, QStringLiteral("boss"), QStringLiteral("ws")));
    addRole(c, QStringLiteral("教务"), seededGrid(kReadOnly));
    renameRole(c, QStringLiteral("教务"), QStringLiteral("教务员"), role(c, QStringLiteral("教务"))->version);
    assignRole(c, QStringLiteral("viewer"), QStringLiteral("教务员"));
    refused([&] { removeRole(c, QStringLiteral("教务员"), role(c, QStringLiteral("教务员"))->version); },
            QStringLiteral("还有 1 位用户在用"));
    assignRole(c, QStringLiteral("viewer"), kReadOnly);
    removeRole(c, QStringLiteral("教务员"), role(c, QStringLiteral("教务员"))->version);
    QVERIFY(!role(c, QStringLiteral("教务员")));
    const QList<QStringList> entries = db.rows(QStringLiteral("select user_name, table_name, row_key from change_log "
                                                              "where action = 'permission' order by id"));
    QCOMPARE(entries.size(), 5);
    QCOMPARE(entries.at(0), (QStringList{"boss", "角色", "{\"名称\":\"教务\"}"}));
    QCOMPARE(entries.at(2), (QStringList{"boss", "用户角色", "{\"用户\":\"viewer\"}"}));

    // A grant beyond the role is allowed, and told as such.
    setException(c, QStringLiteral("viewer"), Area::Fees, Right::View, true);
    const QVector<Exception> beyond = grantsBeyondRole(c, account(c, QStringLiteral("viewer")));
    QCOMPARE(beyond.size(), 1);
    QCOMPARE(beyond.first().area, Area::Fees);
    QVERIFY(effectiveGrid(c, account(c, QStringLiteral("viewer"))).allows(Area::Fees, Right::View));

    // A clerk may not edit roles at all.
    stop(c);
    QVERIFY(start(c, QStringLiteral("desk")));
    try {
        addRole(c, QStringLiteral("自封"), Grid::all());
        QFAIL("a clerk made a role");
    } catch (const Denied &e) {
        QCOMPARE(e.area(), Area::Accounts);
        QCOMPARE(e.right(), Right::Add);
    }
}

// The window 用户与权限: users with their roles, a role's grid and holders, an assignment.
void TestPermissions::permissionsWindow()
{
    TestDatabase db(QStringLiteral("sqlite"));
    fill(db);
    setSchool(true);
    QVERIFY(start(dmConnection(), QStringLiteral("boss")));
    TpermissionsWindow w;
    w.show();
    QCOMPARE(w.userList->topLevelItemCount(), 6);
    QTreeWidgetItem *nobody = w.userList->findItems(QStringLiteral("nobody"), Qt::MatchExactly).value(0);
    QVERIFY(nobody);
    QCOMPARE(nobody->text(1), QStringLiteral("（未分配，按只读）"));
    for (int i = 0; i < w.roleList->count(); ++i)
        if (w.roleList->item(i)->data(Qt::UserRole).toString() == QStringLiteral("财务"))
            w.roleList->setCurrentRow(i);
    QCOMPARE(w.holdersLabel->text(), QStringLiteral("持有者：money"));
    QCOMPARE(w.roleGrid->item(int(Area::Fees), int(Right::Delete))->checkState(), Qt::Checked);
    QCOMPARE(w.roleGrid->item(int(Area::Registers), int(Right::Add))->checkState(), Qt::Unchecked);

    ModalAnswerer boxes;
    w.userList->setCurrentItem(nobody);
    w.roleCombo->setCurrentIndex(w.roleCombo->findText(QStringLiteral("前台")));
    w.assignRoleButton->click();
    QCOMPARE(db.scalar(QStringLiteral("select 角色 from 用户角色 where 用户 = 'nobody'")), QStringLiteral("前台"));
    // Demoting the only administrator: told, nothing changed.
    boxes.clear();
    w.userList->setCurrentItem(w.userList->findItems(QStringLiteral("boss"), Qt::MatchExactly).value(0));
    w.roleCombo->setCurrentIndex(w.roleCombo->findText(QStringLiteral("只读")));
    w.assignRoleButton->click();
    QVERIFY2(boxes.count() == 1 && boxes.last().text.contains(QStringLiteral("最后一位管理员")),
             qPrintable(boxes.texts().join(QLatin1Char('|'))));
    QCOMPARE(db.scalar(QStringLiteral("select 角色 from 用户角色 where 用户 = 'boss'")), kAdministrator);
    // An exception beyond the role: kept, and said so.
    boxes.clear();
    w.userList->setCurrentItem(w.userList->findItems(QStringLiteral("viewer"), Qt::MatchExactly).value(0));
    w.exceptionArea->setCurrentIndex(int(Area::Fees));
    w.exceptionRight->setCurrentIndex(int(Right::View));
    w.exceptionKind->setCurrentIndex(0);
    w.exceptionButton->click();
    QVERIFY2(boxes.count() == 1 && boxes.last().text.contains(QStringLiteral("超出角色")), qPrintable(boxes.texts().join(QLatin1Char('|'))));
    QCOMPARE(w.userList->findItems(QStringLiteral("viewer"), Qt::MatchExactly).value(0)->text(3),
             QStringLiteral("+收费:查看（超出角色）"));
}

// A database made before the roles: the upgrade adds their tables, makes every user an
// administrator and says so in both languages; nothing is refused afterwards.
void TestPermissions::upgradeMakesAdministrators()
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("SysConfig.ini"));
    const QString file = dir.filePath(QStringLiteral("驾校.db"));
    QFile ini(config);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[sql]\nserver = %1\n").arg(file).toUtf8());
    ini.close();
    jxtest::SetupRun r = jxtest::runSetup({QStringLiteral("--config"), config, QStringLiteral("init"), QStringLiteral("老王")}, "pw\n");
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    ConnectionSettings s;
    s.backend = Backend::SQLite;
    s.server = file;
    {
        Connection c(QStringLiteral("tst_permissions_old"));
        c.setSettings(s);
        QCOMPARE(account(c, QStringLiteral("老王")).role, kAdministrator); // init's first user
        for (const QString &table : tableNames())
            c.run(QStringLiteral("drop table %1").arg(c.quoteIdentifier(table)));
        c.run(QStringLiteral("insert into admin(admin, pass) values('小李', 'x')"));
        QVERIFY(!start(c, QStringLiteral("小李"))); // no role tables: nothing checked
        c.close();
    }
    r = jxtest::runSetup({QStringLiteral("--config"), config, QStringLiteral("upgrade")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QStringLiteral("用户角色")) && r.out.contains(QStringLiteral("小李, 老王")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("administrators")) || r.out.contains(QStringLiteral("管理员")), qPrintable(r.out));
    {
        Connection c(QStringLiteral("tst_permissions_new"));
        c.setSettings(s);
        QCOMPARE(account(c, QStringLiteral("小李")).role, kAdministrator);
        QCOMPARE(administratorCount(c), 2);
        QCOMPARE(roles(c).size(), builtInRoles().size());
        // Running it again changes nothing.
        c.close();
    }
    r = jxtest::runSetup({QStringLiteral("--config"), config, QStringLiteral("upgrade")});
    QVERIFY2(r.exitCode == 0 && !r.out.contains(QStringLiteral("小李, 老王")), qPrintable(r.out));
    // A user added by the tool later waits for a role.
    r = jxtest::runSetup({QStringLiteral("--config"), config, QStringLiteral("adduser"), QStringLiteral("小张")}, "pw\npw\n");
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    Connection c(QStringLiteral("tst_permissions_added"));
    c.setSettings(s);
    QVERIFY(!account(c, QStringLiteral("小张")).hasRole());
}

// The account window in the school's edition: an administrator resets another user's password
// without the old one; a clerk changes only their own, knowing the old one; a new password is at
// least the minimum length ([login] minpassword, default 8).
void TestPermissions::passwords()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    fill(db);
    setSchool(true);
    const auto stored = [&](const char *user) {
        return db.scalar(QStringLiteral("select pass from admin where admin = :u"), {{QStringLiteral("u"), QString::fromUtf8(user)}});
    };
    const auto change = [&](Tpass &w, const QString &user, const QString &old, const QString &fresh) {
        ModalAnswerer boxes;
        jxtest::child<QComboBox>(&w, "FlatComboBox2")->setEditText(user);
        jxtest::child<QLineEdit>(&w, "FlatEdit4")->setText(old);
        jxtest::child<QLineEdit>(&w, "FlatEdit5")->setText(fresh);
        jxtest::child<QPushButton>(&w, "FlatSpeedButton5")->click();
        return boxes.count() == 1 ? boxes.last().text : boxes.texts().join(QLatin1Char('|'));
    };
    struct Case {
        const char *who, *user, *old, *fresh, *told;
        bool changed;
    };
    const Case cases[] = {
        {"boss", "desk", "", "newpassword", "修改密码成功", true},        // a reset
        {"boss", "boss", "wrong", "newpassword", "原密码错误", false},    // one's own needs the old one
        {"boss", "boss", "password1", "newpassword", "修改密码成功", true},
        {"desk", "money", "password1", "newpassword", "没有“用户与权限”的“修改”权限", false},
        {"money", "money", "password1", "short", "新密码至少要8个字符", false},
        {"money", "money", "password1", "longenough", "修改密码成功", true},
        {"viewer", "viewer", "wrong", "longenough", "原密码错误", false},
    };
    for (const Case &k : cases) {
        stop(dmConnection());
        QVERIFY(start(dmConnection(), QString::fromUtf8(k.who)));
        Tpass w;
        w.show();
        const QString before = stored(k.user);
        const QString told = change(w, QString::fromUtf8(k.user), QString::fromUtf8(k.old), QString::fromUtf8(k.fresh));
        QVERIFY2(told.contains(QString::fromUtf8(k.told)), qPrintable(QStringLiteral("%1 → %2: %3").arg(k.who, k.user, told)));
        QCOMPARE(stored(k.user) != before, k.changed);
        if (k.changed)
            QVERIFY(password::verify(QString::fromUtf8(k.fresh), stored(k.user)));
    }
    // The minimum is a setting.
    setSchool(true, "[login]\nminpassword = 4\n");
    Tpass w;
    w.show();
    QCOMPARE(change(w, QStringLiteral("viewer"), QStringLiteral("password1"), QStringLiteral("abc")), QStringLiteral("新密码至少要4个字符"));
    QCOMPARE(change(w, QStringLiteral("viewer"), QStringLiteral("password1"), QStringLiteral("abcd")), QStringLiteral("修改密码成功"));
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestPermissions test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_permissions.moc"

// A user who may not restore or undo reads only their own entries of the change log, whatever the
// filter or the window asks; an exception granting 修改 of 备份与修改记录 shows everyone's.
void TestPermissions::ownEntriesOnly()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    fill(db);
    setSchool(true);
    Connection &c = dmConnection();
    for (const char *user : {"boss", "viewer"}) {
        changelog::start(c, QString::fromUtf8(user), QStringLiteral("pc"));
        Query q(&c);
        changelog::rerun(q, QStringLiteral("教练"),
                         QStringLiteral("update 教练 set 电话 = '%1' where 名称 = '张三'").arg(QString::fromUtf8(user)));
        changelog::stop(c);
    }
    const auto readers = [&](const QString &asked) {
        changelog::Filter filter;
        filter.user = asked;
        filter.table = QStringLiteral("教练");
        SqlParams params;
        QStringList seen;
        QSqlQuery q = c.run(changelog::listStatement(c, filter, params), params);
        while (q.next())
            seen << q.value(QStringLiteral("user_name")).toString();
        seen.sort();
        return seen;
    };
    QVERIFY(start(c, QStringLiteral("viewer")));
    QCOMPARE(changelog::ownEntriesOnly(c), QStringLiteral("viewer"));
    QCOMPARE(readers(QString()), QStringList{QStringLiteral("viewer")});
    QCOMPARE(readers(QStringLiteral("boss")), QStringList());
    QCOMPARE(changelog::users(c), QStringList{QStringLiteral("viewer")});
    stop(c);
    setException(c, QStringLiteral("viewer"), Area::BackupLog, Right::Edit, true);
    QVERIFY(start(c, QStringLiteral("viewer")));
    QCOMPARE(readers(QString()), (QStringList{QStringLiteral("boss"), QStringLiteral("viewer")}));
    QVERIFY(start(c, QStringLiteral("boss")));
    QVERIFY(changelog::ownEntriesOnly(c).isEmpty());
}
