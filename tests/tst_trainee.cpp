// Trainee records in the school's edition: the identity-number and phone checks as tables of cases,
// 修改 in the trainee window (written over the row as read, refused after another clerk's change),
// the school's details (学员资料) saved, listed, exported, deleted with the trainee, upgraded and
// copied; the vehicle window taking only registered departments and coaches; the pick lists after
// a vehicle added elsewhere. Without the setting both windows are as before.
#include "data/backup.h"
#include "data/changelog.h"
#include "data/connection.h"
#include "data/datamodule.h"
#include "data/idnumber.h"
#include "data/schema.h"
#include "data/school.h"
#include "forms/registers/Unit3.h"
#include "forms/registers/UnitBJ.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/testdb.h"
#include "ui/gridexport.h"
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using jxtest::child;
using jxtest::ModalAnswerer;
using jxtest::TestDatabase;

namespace {

// [ui] school = 1 in the SysConfig.ini beside the test program while alive (the file is this
// test's own: it runs from a folder of its own).
class SchoolEdition {
public:
    explicit SchoolEdition(bool on) : path_(QCoreApplication::applicationDirPath() + QStringLiteral("/SysConfig.ini"))
    {
        QFile::remove(path_);
        if (!on)
            return;
        QFile file(path_);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path_));
        file.write("[ui]\nschool = 1\n");
    }
    ~SchoolEdition() { QFile::remove(path_); }

private:
    QString path_;
};

const QString kId = QStringLiteral("110105199003071239");  // a man born 1990-03-07
const QString kIdX = QStringLiteral("11010519491231002X"); // a woman born 1949-12-31

QLineEdit *edit(QWidget *w, const char *name) { return child<QLineEdit>(w, name); }
QPushButton *button(QWidget *w, const char *name) { return child<QPushButton>(w, name); }

void pick(QComboBox *combo, const QString &text)
{
    const int i = combo->findText(text, Qt::MatchExactly);
    QVERIFY2(i >= 0, qPrintable(text));
    combo->setCurrentIndex(i);
}

int gridRow(ui::DataGrid *grid, const QString &number)
{
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (grid->cellText(r, 0) == number)
            return r;
    return -1;
}

// Two vehicles, two grades, a trainee 1001 with details and a trainee 1002 without.
void seed(TestDatabase &db)
{
    db.exec(QStringLiteral("insert into 车辆(yx, zy, nj, bj) values('d', 'c', '京A1', 't'), ('d', 'c', '京B2', 't')"));
    db.exec(QStringLiteral("insert into 等级(名称, 金额) values('C1', '100'), ('B2', '200')"));
    db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, xb, jg, yx, zy, nj, bj) values"
                           "('1001', '张三', '男', '京', '京A1', 'C1', '', ''), ('1002', '李四', '女', '沪', '京B2', 'B2', '', '')"));
    db.exec(QStringLiteral("insert into 学员资料(xh, 身份证号, 报名日期, 电话, 出生年月) "
                           "values('1001', :id, '2024-03-01', '13812345678', '1990-03-07')"),
            {{QStringLiteral("id"), kId}});
}

QString unzipped(const QString &zip, const QString &member)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, member});
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestTrainee : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(!QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/SysConfig.ini"))); }

    void idNumbers_data();
    void idNumbers();
    void phones_data();
    void phones();
    void details_data();
    void details();

    void faces_data();
    void faces();
    void modify_data() { jxtest::addBackendRows(); }
    void modify();
    void modifyAfterAnotherClerk_data() { jxtest::addBackendRows(); }
    void modifyAfterAnotherClerk();
    void addListExportDelete_data() { jxtest::addBackendRows(); }
    void addListExportDelete();
    void vehicleRegisters_data() { jxtest::addBackendRows(); }
    void vehicleRegisters();
    void pickListsAfterWrites_data() { jxtest::addBackendRows(); }
    void pickListsAfterWrites();
    void upgradeAndCopy();
};

// The identity number: 18 characters with its check character (GB 11643, MOD 11-2), a birth date
// that exists and has been, the sex in the 17th digit; the old 15-digit form is refused, not guessed.
void TestTrainee::idNumbers_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("refusal"); // a part of the refusal; empty: valid
    QTest::addColumn<QString>("birth");
    QTest::addColumn<bool>("male");
    QTest::newRow("valid, a man") << kId << QString() << "1990-03-07" << true;
    QTest::newRow("X check character, a woman") << kIdX << QString() << "1949-12-31" << false;
    QTest::newRow("lower-case x") << QStringLiteral("11010519491231002x") << QString() << "1949-12-31" << false;
    QTest::newRow("leap day") << QStringLiteral("320106200002290019") << QString() << "2000-02-29" << true;
    QTest::newRow("bad check digit") << QStringLiteral("110105199003071238") << "最后一位应为 9" << QString() << false;
    QTest::newRow("X where a digit belongs") << QStringLiteral("11010519900307123X") << "最后一位应为 9" << QString() << false;
    QTest::newRow("digit where X belongs") << QStringLiteral("110105194912310020") << "最后一位应为 X" << QString() << false;
    QTest::newRow("no such day") << QStringLiteral("110105199002301231") << "19900230 不是存在的日期" << QString() << false;
    QTest::newRow("born in the future") << QStringLiteral("110105209901011234") << "不可能" << QString() << false;
    QTest::newRow("born before 1900") << QStringLiteral("440524188001010014") << "不可能" << QString() << false;
    QTest::newRow("old 15-digit form") << QStringLiteral("110105900307123") << "15 位的旧号码" << QString() << false;
    QTest::newRow("17 characters") << QStringLiteral("11010519900307123") << "有 17 个字符" << QString() << false;
    QTest::newRow("a letter inside") << QStringLiteral("1101051990O3071239") << "17 位数字" << QString() << false;
    QTest::newRow("full-width digits") << QStringLiteral("１１０１０５１９９００３０７１２３９") << "17 位数字" << QString()
                                       << false;
}

void TestTrainee::idNumbers()
{
    QFETCH(QString, number);
    QFETCH(QString, refusal);
    QFETCH(QString, birth);
    QFETCH(bool, male);
    idnumber::Holder holder;
    const QString why = idnumber::check(number, QDate(2025, 6, 1), &holder);
    if (refusal.isEmpty()) {
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QCOMPARE(holder.birth, QDate::fromString(birth, Qt::ISODate));
        QCOMPARE(holder.male, male);
        QCOMPARE(idnumber::normalised(number).right(1), number.right(1).toUpper());
    } else {
        QVERIFY2(why.contains(refusal), qPrintable(why));
    }
}

void TestTrainee::phones_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<bool>("valid");
    QTest::newRow("mobile") << "13812345678" << true;
    QTest::newRow("mobile, 10 digits") << "1381234567" << false;
    QTest::newRow("mobile, 12 digits") << "138123456789" << false;
    QTest::newRow("mobile with a blank") << "138 12345678" << false;
    QTest::newRow("landline with area code and dash") << "010-12345678" << true;
    QTest::newRow("landline, 4-digit area code, 7 digits") << "07551234567" << true;
    QTest::newRow("landline without area code") << "12345678" << false;
    QTest::newRow("letters") << "0755-ABCDEFG" << false;
    QTest::newRow("full-width digits") << "１３８１２３４５６７８" << false;
    QTest::newRow("mobile, a letter") << "1381234567a" << false;
    QTest::newRow("mobile with a dash") << "138-1234567" << false;
    QTest::newRow("landline, 3-digit area code, 7 digits") << "010-1234567" << true;
    QTest::newRow("landline, no dash, 10 digits") << "0101234567" << true;
    QTest::newRow("landline, no dash, 12 digits") << "075512345678" << true;
    QTest::newRow("landline, no dash, 9 digits") << "010123456" << false;
    QTest::newRow("landline, no dash, 13 digits") << "0755123456789" << false;
    QTest::newRow("landline, 1-digit area code") << "01-12345678" << false;
    QTest::newRow("landline, 4-digit area code, 9 digits") << "0755-123456789" << false;
    QTest::newRow("landline, 6 digits") << "0755-123456" << false;
    QTest::newRow("landline, two dashes") << "0755--1234567" << false;
    QTest::newRow("landline, dash late") << "07551-234567" << false;
    QTest::newRow("landline, dash first") << "0-7551234567" << false;
    QTest::newRow("starts with 2") << "23812345678" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("one final line break, as before") << "13812345678\n" << true;
    QTest::newRow("two final line breaks") << "13812345678\n\n" << false;
    QTest::newRow("a line break inside") << "138\n12345678" << false;
}

void TestTrainee::phones()
{
    QFETCH(QString, phone);
    QFETCH(bool, valid);
    QCOMPARE(idnumber::checkPhone(phone).isEmpty(), valid);
}

// The details together: the ID number against 出生年月 and 性别, the dates as real dates.
void TestTrainee::details_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("birth");
    QTest::addColumn<QString>("enrolled");
    QTest::addColumn<QString>("sex");
    QTest::addColumn<QString>("field");       // the field refused; empty: accepted
    QTest::addColumn<QString>("storedBirth"); // what is stored as 出生年月 when accepted
    QTest::newRow("all empty") << "" << "" << "" << "男" << "" << "";
    QTest::newRow("birth from the ID") << kId << "" << "2024-03-01" << "男" << "" << "1990-03-07";
    QTest::newRow("birth agrees") << kIdX << "1949-12-31" << "" << "女" << "" << "1949-12-31";
    QTest::newRow("birth disagrees") << kId << "1990-03-08" << "" << "男" << "出生年月" << "";
    QTest::newRow("sex disagrees") << kId << "" << "" << "女" << "性别" << "";
    QTest::newRow("bad ID") << QStringLiteral("110105199003071238") << "" << "" << "男" << "身份证号" << "";
    QTest::newRow("birth a month only") << "" << "1990-01" << "" << "男" << "出生年月" << "";
    QTest::newRow("birth no such day") << "" << "1990-02-30" << "" << "男" << "出生年月" << "";
    QTest::newRow("birth without ID") << "" << "1990-02-28" << "" << "女" << "" << "1990-02-28";
    QTest::newRow("enrolled in the future") << "" << "" << "2099-01-01" << "男" << "报名日期" << "";
    QTest::newRow("enrolled before birth") << kId << "" << "1989-01-01" << "男" << "报名日期" << "";
}

void TestTrainee::details()
{
    QFETCH(QString, id);
    QFETCH(QString, birth);
    QFETCH(QString, enrolled);
    QFETCH(QString, sex);
    QFETCH(QString, field);
    QFETCH(QString, storedBirth);
    school::Details stored;
    const school::Refusal r = school::checkDetails({id, enrolled, QString(), birth}, sex, QDate(2025, 6, 1), &stored);
    QCOMPARE(r.field, field);
    if (field.isEmpty()) {
        QCOMPARE(stored.birth, storedBirth);
        QCOMPARE(stored.idNumber, id);
    }
}

// Without the setting the window is the Part's; with it, the details and 修改 are there.
void TestTrainee::faces_data()
{
    QTest::addColumn<bool>("school");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("plain") << false << QStringList{"编号", "姓名", "性别", "籍贯", "车牌号", "等级"};
    QTest::newRow("school") << true
                            << QStringList{"编号", "姓名", "性别", "籍贯", "车牌号", "等级",
                                           "身份证号", "报名日期", "电话", "出生年月"};
}

void TestTrainee::faces()
{
    QFETCH(bool, school);
    QFETCH(QStringList, titles);
    TestDatabase db(QStringLiteral("sqlite"));
    seed(db);
    SchoolEdition edition(school);
    Txsxxll w;
    ModalAnswerer boxes;
    w.show();
    QCOMPARE(jxtest::titles(w.DBGrid1), titles);
    QCOMPARE(w.findChild<QPushButton *>(QStringLiteral("FlatSpeedButton4")) != nullptr, school);
    QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("FlatEdit6")) != nullptr, school);
    QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("FlatEdit7")) != nullptr, school);
    // A click in the list fills the boxes only in the school's edition (the Part's window has no
    // cell click).
    w.DBGrid1->clickCell(gridRow(w.DBGrid1, QStringLiteral("1001")), 0);
    QCOMPARE(edit(&w, "FlatEdit2")->text(), school ? QStringLiteral("张三") : QString());
    QCOMPARE(edit(&w, "FlatEdit4")->text(), school ? QStringLiteral("13812345678") : QString());
    if (school) {
        // Tab goes 出生年月, 身份证号, 报名日期, 添加入库, 修改.
        QStringList chain;
        QWidget *at = edit(&w, "FlatEdit5");
        while (chain.size() < 5) {
            if (at->focusPolicy() & Qt::TabFocus)
                chain << at->objectName();
            at = at->nextInFocusChain();
        }
        QCOMPARE(chain, (QStringList{"FlatEdit5", "FlatEdit6", "FlatEdit7", "FlatSpeedButton1", "FlatSpeedButton4"}));
        QCOMPARE(edit(&w, "FlatEdit6")->text(), kId);
        QCOMPARE(child<QComboBox>(&w, "FlatComboBox2")->currentText(), QStringLiteral("京A1"));
        // Numbers are texts in the grid: the ID number whole.
        QCOMPARE(w.DBGrid1->cellText(gridRow(w.DBGrid1, QStringLiteral("1001")), 6), kId);
        QCOMPARE(w.DBGrid1->cellText(gridRow(w.DBGrid1, QStringLiteral("1002")), 6), QString());
    }
    QCOMPARE(boxes.count(), 0);
}

// 修改 writes the chosen trainee's boxes and its details; a bad ID, an unregistered plate or a
// changed number is refused with nothing written.
void TestTrainee::modify()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    seed(db);
    SchoolEdition edition(true);
    // Logged, as a clerk's changes are: on PostgreSQL each write and its log row are one statement.
    QVERIFY(changelog::start(*dm->ADOConnection1, QStringLiteral("clerk"), QStringLiteral("PC-1")));
    const auto stopLog = qScopeGuard([] { changelog::stop(*dm->ADOConnection1); });
    const auto logged = [&](const char *table, const char *action) {
        return db.scalar(QStringLiteral("select count(*) from change_log where table_name = :t and action = :a"),
                         {{QStringLiteral("t"), QString::fromUtf8(table)}, {QStringLiteral("a"), QString::fromUtf8(action)}})
            .toInt();
    };
    Txsxxll w;
    ModalAnswerer boxes;
    w.show();
    auto *grid = w.DBGrid1;
    const QString trainee = QStringLiteral("select xm, xb, jg, yx, zy from 受训人员信息 where xh = :x");
    const QString details = QStringLiteral("select 身份证号, 报名日期, 电话, 出生年月 from 学员资料 where xh = :x");
    const auto of = [](const char *number) { return SqlParams{{QStringLiteral("x"), QString::fromLatin1(number)}}; };

    // Nothing chosen yet: nothing written.
    button(&w, "FlatSpeedButton4")->click();
    QCOMPARE(boxes.last().text, QStringLiteral("请先在列表中点击要修改的学员"));

    // The trainee without details: the boxes as typed, the details a new row; 出生年月 from the ID.
    grid->clickCell(gridRow(grid, QStringLiteral("1002")), 0);
    edit(&w, "FlatEdit2")->setText(QStringLiteral(" 李四四 "));
    pick(child<QComboBox>(&w, "FlatComboBox2"), QStringLiteral("京A1"));
    pick(child<QComboBox>(&w, "FlatComboBox3"), QStringLiteral("C1"));
    edit(&w, "FlatEdit6")->setText(kIdX);
    edit(&w, "FlatEdit7")->setText(QStringLiteral("2024-05-06"));
    edit(&w, "FlatEdit4")->setText(QStringLiteral("010-12345678"));
    boxes.clear();
    button(&w, "FlatSpeedButton4")->click();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("数据修改成功")});
    QCOMPARE(db.rows(trainee, of("1002")),
             (QList<QStringList>{{"李四四", "女", "沪", "京A1", "C1"}}));
    QCOMPARE(db.rows(details, of("1002")), (QList<QStringList>{{kIdX, "2024-05-06", "010-12345678", "1949-12-31"}}));
    // The list shows it, and stays on the trainee.
    const int row = gridRow(grid, QStringLiteral("1002"));
    QCOMPARE(grid->cellText(row, 1), QStringLiteral("李四四"));
    QCOMPARE(grid->cellText(row, 9), QStringLiteral("1949-12-31"));
    QCOMPARE(edit(&w, "FlatEdit5")->text(), QStringLiteral("1949-12-31"));
    // The other trainee is untouched.
    QCOMPARE(db.rows(trainee, of("1001")), (QList<QStringList>{{"张三", "男", "京", "京A1", "C1"}}));
    QCOMPARE(logged("受训人员信息", "update"), 1);
    QCOMPARE(logged("学员资料", "insert"), 1);

    // The trainee with details: its row of 学员资料 is updated.
    grid->clickCell(gridRow(grid, QStringLiteral("1001")), 0);
    QCOMPARE(edit(&w, "FlatEdit5")->text(), QStringLiteral("1990-03-07"));
    edit(&w, "FlatEdit4")->setText(QStringLiteral("13900001111"));
    boxes.clear();
    button(&w, "FlatSpeedButton4")->click();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("数据修改成功")});
    QCOMPARE(db.rows(details, of("1001")), (QList<QStringList>{{kId, "2024-03-01", "13900001111", "1990-03-07"}}));
    QCOMPARE(logged("学员资料", "update"), 1);

    // Refused, nothing written: each refusal names what is wrong.
    struct Case {
        const char *box;
        QString text;
        QString says;
    };
    const Case refused[] = {
        {"FlatEdit6", QStringLiteral("11010519491231002"), QStringLiteral("身份证号")},
        {"FlatEdit5", QStringLiteral("1949-12-30"), QStringLiteral("出生年月")},
        {"FlatEdit4", QStringLiteral("1381234"), QStringLiteral("电话")},
        {"FlatEdit7", QStringLiteral("2024-13-01"), QStringLiteral("报名日期")},
    };
    for (const Case &c : refused) {
        grid->clickCell(gridRow(grid, QStringLiteral("1002")), 0);
        edit(&w, "FlatEdit2")->setText(QStringLiteral("不该写入"));
        edit(&w, c.box)->setText(c.text);
        boxes.clear();
        button(&w, "FlatSpeedButton4")->click();
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.last().text.contains(c.says), qPrintable(boxes.last().text));
        QCOMPARE(boxes.last().icon, QMessageBox::Critical);
        QCOMPARE(db.rows(trainee, of("1002")).value(0).value(0), QStringLiteral("李四四"));
        QCOMPARE(db.rows(details, of("1002")).value(0).value(0), kIdX);
    }

    // A plate deleted from the register since the list was filled.
    grid->clickCell(gridRow(grid, QStringLiteral("1002")), 0);
    pick(child<QComboBox>(&w, "FlatComboBox2"), QStringLiteral("京B2"));
    edit(&w, "FlatEdit2")->setText(QStringLiteral("不该写入"));
    db.exec(QStringLiteral("delete from 车辆 where nj = '京B2'"));
    boxes.clear();
    button(&w, "FlatSpeedButton4")->click();
    QVERIFY2(boxes.last().text.contains(QStringLiteral("车牌“京B2”不在车辆登记中")), qPrintable(boxes.last().text));
    QCOMPARE(db.rows(trainee, of("1002")).value(0).value(3), QStringLiteral("京A1"));

    // The number is the key the trainee's records use: it is not changed.
    grid->clickCell(gridRow(grid, QStringLiteral("1002")), 0);
    edit(&w, "FlatEdit1")->setText(QStringLiteral("1003"));
    boxes.clear();
    button(&w, "FlatSpeedButton4")->click();
    QVERIFY2(boxes.last().text.startsWith(QStringLiteral("编号不能修改")), qPrintable(boxes.last().text));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from 受训人员信息 where xh = '1003'")), QStringLiteral("0"));
    // What was refused left nothing in the log either.
    QCOMPARE(logged("受训人员信息", "update"), 2);
    QCOMPARE(logged("学员资料", "update") + logged("学员资料", "insert"), 2);
}

// Another clerk's change since the list was read: the trainee's row or its details. Nothing of
// this clerk's is written, the warning shows, and the list then shows the other clerk's values.
void TestTrainee::modifyAfterAnotherClerk()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    seed(db);
    SchoolEdition edition(true);
    QVERIFY(changelog::start(*dm->ADOConnection1, QStringLiteral("clerk"), QStringLiteral("PC-1")));
    const auto stopLog = qScopeGuard([] { changelog::stop(*dm->ADOConnection1); });
    Txsxxll w;
    ModalAnswerer boxes;
    w.show();
    auto *grid = w.DBGrid1;
    const char *const otherClerk[] = {"update 受训人员信息 set jg = '津' where xh = '1001'",
                                      "update 学员资料 set 电话 = '13900000000' where xh = '1001'",
                                      "delete from 学员资料 where xh = '1001'"};
    const char *const expected[] = {"该记录已被其他用户修改，请刷新后重试", "该记录已被其他用户修改，请刷新后重试",
                                    "该记录已被其他用户删除，请刷新后重试"};
    for (int i = 0; i < 3; ++i) {
        w.hide();
        w.show();
        grid->clickCell(gridRow(grid, QStringLiteral("1001")), 0);
        edit(&w, "FlatEdit2")->setText(QStringLiteral("张三丰"));
        edit(&w, "FlatEdit7")->setText(QStringLiteral("2024-04-01"));
        db.exec(QString::fromUtf8(otherClerk[i]));
        boxes.clear();
        button(&w, "FlatSpeedButton4")->click();
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().text, QString::fromUtf8(expected[i]));
        QCOMPARE(boxes.last().caption, QStringLiteral("提示"));
        QCOMPARE(boxes.last().icon, QMessageBox::Warning);
        QCOMPARE(db.scalar(QStringLiteral("select xm from 受训人员信息 where xh = '1001'")), QStringLiteral("张三"));
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from 学员资料 where 报名日期 = '2024-04-01'")),
                 QStringLiteral("0"));
    }
    // Read again, the list shows the trainee as now stored; a second 修改 then goes through.
    const int row = gridRow(grid, QStringLiteral("1001"));
    QCOMPARE(grid->cellText(row, 3), QStringLiteral("津"));
    QCOMPARE(grid->cellText(row, 8), QString());
    grid->clickCell(row, 0);
    edit(&w, "FlatEdit2")->setText(QStringLiteral("张三丰"));
    boxes.clear();
    button(&w, "FlatSpeedButton4")->click();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("数据修改成功")});
    QCOMPARE(db.scalar(QStringLiteral("select xm from 受训人员信息 where xh = '1001'")), QStringLiteral("张三丰"));
}

// 添加入库 with details writes both rows; the list shows them and exports them with the ID number
// as text; 删除 takes the details with the trainee.
void TestTrainee::addListExportDelete()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    seed(db);
    SchoolEdition edition(true);
    Txsxxll w;
    ModalAnswerer boxes;
    w.show();
    edit(&w, "FlatEdit1")->setText(QStringLiteral("2001"));
    edit(&w, "FlatEdit2")->setText(QStringLiteral("王五"));
    pick(child<QComboBox>(&w, "FlatComboBox3"), QStringLiteral("B2"));
    edit(&w, "FlatEdit6")->setText(QStringLiteral("11010519491231002x"));
    edit(&w, "FlatEdit4")->setText(QStringLiteral("13812345678"));
    // The ID number says a woman: refused while 性别 says 男, nothing written.
    button(&w, "FlatSpeedButton1")->click();
    QVERIFY2(boxes.last().text.contains(QStringLiteral("性别")), qPrintable(boxes.last().text));
    QCOMPARE(db.count(QStringLiteral("受训人员信息")), 2);
    pick(child<QComboBox>(&w, "FlatComboBox1"), QStringLiteral("女"));
    boxes.clear();
    button(&w, "FlatSpeedButton1")->click();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("数据添加成功,按确定返回")});
    QCOMPARE(db.rows(QStringLiteral("select 身份证号, 报名日期, 电话, 出生年月 from 学员资料 where xh = '2001'")),
             (QList<QStringList>{{kIdX, "", "13812345678", "1949-12-31"}}));
    const int row = gridRow(w.DBGrid1, QStringLiteral("2001"));
    QVERIFY(row >= 0);
    QCOMPARE(w.DBGrid1->cellText(row, 6), kIdX);

    // A trainee without details adds no details row.
    edit(&w, "FlatEdit1")->setText(QStringLiteral("2002"));
    button(&w, "FlatSpeedButton1")->click();
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from 学员资料 where xh = '2002'")), QStringLiteral("0"));

    // Exported: the ID numbers and phones are whole, the 18-digit one a text cell, not a figure.
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("学员.csv"));
    ui::exportGrid(w.DBGrid1, csv);
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(text.contains(QStringLiteral("身份证号,报名日期,电话,出生年月")), qPrintable(text));
    QVERIFY2(text.contains(kId + QStringLiteral(",2024-03-01,13812345678,1990-03-07")), qPrintable(text));
    QVERIFY2(text.contains(kIdX), qPrintable(text));
    const QString xlsx = dir.filePath(QStringLiteral("学员.xlsx"));
    ui::exportGrid(w.DBGrid1, xlsx);
    const QString sheet = unzipped(xlsx, QStringLiteral("xl/worksheets/sheet1.xml"));
    const QString strings = unzipped(xlsx, QStringLiteral("xl/sharedStrings.xml"));
    QVERIFY(!sheet.isEmpty());
    QVERIFY2((strings + sheet).contains(kId) && (strings + sheet).contains(kIdX), qPrintable(strings));
    QVERIFY2(!sheet.contains(QStringLiteral("E+17"), Qt::CaseInsensitive), qPrintable(sheet));

    // 删除 takes the trainee's details along (they refer to the trainee).
    w.DBGrid1->clickCell(gridRow(w.DBGrid1, QStringLiteral("1001")), 0);
    boxes.answer(QMessageBox::Yes); // a question, where the window asks one
    boxes.clear();
    button(&w, "FlatSpeedButton2")->click();
    QTRY_COMPARE(db.scalar(QStringLiteral("select count(*) from 受训人员信息 where xh = '1001'")), QStringLiteral("0"));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from 学员资料 where xh = '1001'")), QStringLiteral("0"));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from 学员资料")), QStringLiteral("1"));
}

// 车辆管理: without the setting a department or coach is stored as typed; with it, an unknown
// coach is refused, an unknown department is offered for adding, and known names go through.
void TestTrainee::vehicleRegisters()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    db.exec(QStringLiteral("insert into 部门(名称) values('培训部')"));
    db.exec(QStringLiteral("insert into 教练(名称, 电话, 性别) values('张教练', '1', '男')"));
    const auto vehicles = [&] { return db.rows(QStringLiteral("select yx, zy, nj from 车辆 order by nj")); };
    const auto add = [](TfrmBj &w, const QString &department, const QString &coach, const QString &plate) {
        w.FlatComboBox1->setEditText(department);
        w.FlatComboBox2->setEditText(coach);
        w.Edit2->setText(plate);
        w.b_bc->click();
    };
    {
        SchoolEdition edition(false);
        TfrmBj w;
        ModalAnswerer boxes;
        w.show();
        add(w, QStringLiteral("无此部门"), QStringLiteral("无此教练"), QStringLiteral("京P0"));
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(vehicles(), (QList<QStringList>{{"无此部门", "无此教练", "京P0"}}));
        db.exec(QStringLiteral("delete from 车辆"));
    }
    SchoolEdition edition(true);
    TfrmBj w;
    ModalAnswerer boxes;
    w.show();

    add(w, QStringLiteral("培训部"), QStringLiteral("李教练"), QStringLiteral("京P1"));
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("教练“李教练”不在教练登记中，请先在“教练信息操作”中登记")});
    QCOMPARE(boxes.last().icon, QMessageBox::Warning);
    QCOMPARE(vehicles(), QList<QStringList>{});

    boxes.clear();
    boxes.answer(QMessageBox::No);
    add(w, QStringLiteral("销售部"), QStringLiteral("张教练"), QStringLiteral("京P2"));
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("部门“销售部”不在部门登记中，是否现在增加？")});
    QCOMPARE(boxes.last().icon, QMessageBox::Question);
    QCOMPARE(boxes.last().buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(vehicles(), QList<QStringList>{});
    QCOMPARE(db.count(QStringLiteral("部门")), 1);

    boxes.clear();
    boxes.answer(QMessageBox::Yes);
    add(w, QStringLiteral("销售部"), QStringLiteral("张教练"), QStringLiteral("京P3"));
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(vehicles(), (QList<QStringList>{{"销售部", "张教练", "京P3"}}));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from 部门 where 名称 = '销售部'")), QStringLiteral("1"));
    QVERIFY(w.FlatComboBox1->findText(QStringLiteral("销售部")) >= 0);

    // Known names (blanks around them as a cell click leaves none), and none at all, go through
    // without a word.
    boxes.clear();
    add(w, QStringLiteral(" 培训部 "), QStringLiteral("张教练 "), QStringLiteral("京P4"));
    add(w, QString(), QStringLiteral("  "), QStringLiteral("京P5"));
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(vehicles(), (QList<QStringList>{{"销售部", "张教练", "京P3"}, {"培训部", "张教练", "京P4"}, {"", "", "京P5"}}));
}

// The trainee window's pick lists after a vehicle was added elsewhere: in the vehicle window (the
// same connection) or by another client. They list it at the next showing; on the embedded database
// also after the trainee window's own add or delete, which keep them only while nothing but that
// write has changed the database (a server's list takes its own writes in place and keeps them as
// they are until the next showing). In both faces.
void TestTrainee::pickListsAfterWrites()
{
    QFETCH(QString, backend);
    const bool embedded = backend == QLatin1String("sqlite");
    struct Case {
        bool school;
        bool vehicleWindow; // else another client
        bool ownAdd;        // the trainee window's write after it: an add, else a delete
    };
    const Case cases[] = {{false, true, true},  {false, false, false}, {true, true, false},
                          {true, false, true}, {false, true, false},  {true, false, false}};
    int n = 0;
    for (const Case &c : cases) {
        const QString label = QStringLiteral("school %1, %2, %3")
                                  .arg(c.school)
                                  .arg(c.vehicleWindow ? QStringLiteral("vehicle window") : QStringLiteral("other client"),
                                       c.ownAdd ? QStringLiteral("add") : QStringLiteral("delete"));
        TestDatabase db(backend);
        seed(db);
        SchoolEdition edition(c.school);
        Txsxxll w;
        ModalAnswerer boxes;
        w.show();
        auto *plates = child<QComboBox>(&w, "FlatComboBox2");
        QCOMPARE(plates->count(), 2);

        // Its own write with nothing else written: the pick lists stay as they were read.
        edit(&w, "FlatEdit1")->setText(QStringLiteral("3000"));
        edit(&w, "FlatEdit2")->setText(QStringLiteral("自己"));
        button(&w, "FlatSpeedButton1")->click();
        QCOMPARE(plates->count(), 2);
        QVERIFY2(gridRow(w.DBGrid1, QStringLiteral("3000")) >= 0, qPrintable(label));

        const QString plate = QStringLiteral("京N%1").arg(++n);
        if (c.vehicleWindow) {
            TfrmBj vehicles;
            vehicles.show();
            vehicles.FlatComboBox1->setEditText(QString());
            vehicles.FlatComboBox2->setEditText(QString());
            vehicles.Edit2->setText(plate);
            vehicles.b_bc->click();
        } else {
            db.exec(QStringLiteral("insert into 车辆(yx, zy, nj, bj) values('', '', :p, '')"), {{QStringLiteral("p"), plate}});
            db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, xb, jg, yx, zy, nj, bj) "
                                   "values('4000', '别人', '男', '', '', '', '', '')"));
        }
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from 车辆 where nj = :p"), {{QStringLiteral("p"), plate}}),
                 QStringLiteral("1"));

        if (c.ownAdd) {
            edit(&w, "FlatEdit1")->setText(QStringLiteral("3001"));
            edit(&w, "FlatEdit2")->setText(QStringLiteral("又一个"));
            button(&w, "FlatSpeedButton1")->click();
            QVERIFY2(gridRow(w.DBGrid1, QStringLiteral("3001")) >= 0, qPrintable(label));
        } else {
            w.DBGrid1->clickCell(gridRow(w.DBGrid1, QStringLiteral("3000")), 0);
            boxes.answer(QMessageBox::Yes); // a question, where the window asks one
            button(&w, "FlatSpeedButton2")->click();
            QVERIFY2(boxes.texts().contains(QStringLiteral("删除成功")), qPrintable(label + boxes.texts().join(QLatin1Char('|'))));
            QCOMPARE(db.scalar(QStringLiteral("select count(*) from 受训人员信息 where xh = '3000'")), QStringLiteral("0"));
            QVERIFY2(gridRow(w.DBGrid1, QStringLiteral("3000")) < 0, qPrintable(label));
        }
        if (embedded) {
            QVERIFY2(plates->findText(plate) >= 0, qPrintable(label));
            // Read again, the list shows what another client wrote meanwhile, as a showing does.
            if (!c.vehicleWindow)
                QVERIFY2(gridRow(w.DBGrid1, QStringLiteral("4000")) >= 0, qPrintable(label));
        }
        w.hide();
        w.show();
        QVERIFY2(plates->findText(plate) >= 0, qPrintable(label));
        QCOMPARE(plates->count(), 3);
    }
}

// An existing database gets the details table from the upgrade; a copy to another database
// carries its rows.
void TestTrainee::upgradeAndCopy()
{
    TestDatabase db(QStringLiteral("sqlite"));
    seed(db);
    QTemporaryDir dir;
    ConnectionSettings s;
    s.backend = Backend::SQLite;
    s.server = dir.filePath(QStringLiteral("copy.db"));
    {
        QFile empty(s.server);
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }
    Connection target(QStringLiteral("tst_trainee_copy"));
    target.setSettings(s);
    backup::copyDatabase(db.check(), target);
    QSqlQuery q = target.run(QStringLiteral("select xh, 身份证号 from 学员资料"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("1001"));
    QCOMPARE(q.value(1).toString(), kId);
    q.finish();
    target.close();

    db.exec(QStringLiteral("drop table 学员资料"));
    const QVector<school::UpgradeStep> steps = school::upgrade(db.check());
    bool added = false;
    for (const school::UpgradeStep &step : steps)
        if (step.table == QStringLiteral("学员资料"))
            added = step.added;
    QVERIFY(added);
    QVERIFY(schema::tableExists(db.check(), QStringLiteral("学员资料")));
    for (const school::UpgradeStep &step : school::upgrade(db.check()))
        QVERIFY2(!step.added, qPrintable(step.table));
}

QTEST_MAIN(TestTrainee)
#include "tst_trainee.moc"
