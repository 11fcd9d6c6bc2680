// The fee rules that follow the training: the pro-rata refund and the extra hours as tables of
// cases, the settings (the amount limit among them), the items, package and settings windows, the
// package charged at enrolment through the trainee window, 补考费 on a failed attempt by setting,
// hours beyond the required ones, the refund on withdrawal in the ledger, and the ledger opened
// from the trainee and progress windows. Without the school's edition the trainee window asks nothing.
#include "data/connectionuse.h"
#include "data/datamodule.h"
#include "data/dialect.h"
#include "data/feerules.h"
#include "data/fees.h"
#include "data/money.h"
#include "data/school.h"
#include "forms/fees/accountWindow.h"
#include "forms/fees/feeItemsWindow.h"
#include "forms/fees/feeSettingsWindow.h"
#include "forms/fees/packageWindow.h"
#include "forms/registers/Unit3.h"
#include "forms/school/examWindow.h"
#include "forms/school/hoursWindow.h"
#include "forms/school/progressWindow.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/testdb.h"
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QtTest>

using jxtest::child;
using jxtest::ModalAnswerer;
using jxtest::TestDatabase;
using money::Fen;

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

QString dateText(int daysFromToday) { return QDate::currentDate().addDays(daysFromToday).toString(QStringLiteral("yyyy-MM-dd")); }

void addTrainee(TestDatabase &db, const QString &number, const QString &grade)
{
    db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, zy) values(:x, '张三', :g)"),
            {{QStringLiteral("x"), number}, {QStringLiteral("g"), grade}});
}

void addItem(TestDatabase &db, const char *name, const char *grade, Fen fen)
{
    db.exec(QStringLiteral("insert into 收费项目(名称, 等级, 金额) values(:n, :g, :a)"),
            {{QStringLiteral("n"), QString::fromUtf8(name)}, {QStringLiteral("g"), QString::fromUtf8(grade)}, {QStringLiteral("a"), fen}});
}

void setSetting(TestDatabase &db, const char *name, const char *value)
{
    db.exec(QStringLiteral("update 收费设置 set 值 = :v where 名称 = :n"),
            {{QStringLiteral("v"), QString::fromUtf8(value)}, {QStringLiteral("n"), QString::fromUtf8(name)}});
}

// Grade C1 in the register, its package 报名费 (every grade) + 培训费 + 考试费 = 3,800.50 yuan.
void seedPackage(TestDatabase &db)
{
    db.exec(QStringLiteral("insert into 等级(名称, 金额) values('C1', '100'), ('B2', '200')"));
    addItem(db, "报名费", "", 50000);
    addItem(db, "培训费", "C1", 300000);
    addItem(db, "考试费", "C1", 30050);
    addItem(db, "培训费", "B2", 500000); // another grade's price is not C1's
    for (const char *item : {"报名费", "培训费", "考试费"})
        db.exec(QStringLiteral("insert into 课程套餐(等级, 项目) values('C1', :i)"), {{QStringLiteral("i"), QString::fromUtf8(item)}});
}

Fen ledgerSum(TestDatabase &db, const QString &number, const char *kind)
{
    return db.scalar(QStringLiteral("select coalesce(sum(金额), 0) from 学员账目 where 学号 = :x and 类别 = :k and 作废 = 0"),
                     {{QStringLiteral("x"), number}, {QStringLiteral("k"), QString::fromUtf8(kind)}})
        .toLongLong();
}

} // namespace

class TestFeeRules : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(!QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/SysConfig.ini")));
        // As after a login: the charges that follow the training name the user who logged in.
        if (!dm)
            dm = new Tdm;
        dm->userName = QStringLiteral("clerk");
    }

    void proRataRefund_data();
    void proRataRefund();
    void extraHours_data();
    void extraHours();
    void settingChecks_data();
    void settingChecks();
    void amountLimitSetting_data() { jxtest::addBackendRows(); }
    void amountLimitSetting();
    void itemsPackageAndSettingsWindows_data() { jxtest::addBackendRows(); }
    void itemsPackageAndSettingsWindows();
    void packageAtEnrolment_data();
    void packageAtEnrolment();
    void retakeFee_data();
    void retakeFee();
    void extraHoursCharged_data() { jxtest::addBackendRows(); }
    void extraHoursCharged();
    void refundOnWithdrawal_data() { jxtest::addBackendRows(); }
    void refundOnWithdrawal();
    void ledgerFromTraineeAndProgress();
    void upgradeAddsTheTables();
};

// The share refunded by the stage reached, with the default shares and with a school's own.
void TestFeeRules::proRataRefund_data()
{
    QTest::addColumn<qint64>("paid");
    QTest::addColumn<int>("reached");
    QTest::addColumn<QVector<int>>("percent"); // empty: the defaults 80, 60, 30, 10
    QTest::addColumn<qint64>("refund");
    const QVector<int> defaults;
    QTest::newRow("before 科目一") << qint64(380050) << 0 << defaults << qint64(304040);
    QTest::newRow("科目一 passed") << qint64(380050) << 1 << defaults << qint64(228030);
    QTest::newRow("科目二 passed") << qint64(380050) << 2 << defaults << qint64(114015);
    QTest::newRow("科目三 passed") << qint64(380050) << 3 << defaults << qint64(38005);
    QTest::newRow("all passed") << qint64(380050) << 4 << defaults << qint64(0);
    QTest::newRow("nothing paid") << qint64(0) << 0 << defaults << qint64(0);
    QTest::newRow("rounded down to the fen") << qint64(100001) << 2 << defaults << qint64(30000);
    QTest::newRow("one fen at 80%") << qint64(1) << 0 << defaults << qint64(0);
    QTest::newRow("whole refund") << qint64(123456) << 1 << QVector<int>{100, 100, 0, 0} << qint64(123456);
    QTest::newRow("no refund") << qint64(123456) << 2 << QVector<int>{100, 100, 0, 0} << qint64(0);
    QTest::newRow("largest amount") << money::kMaxFen << 0 << QVector<int>{100, 0, 0, 0} << money::kMaxFen;
}

void TestFeeRules::proRataRefund()
{
    QFETCH(qint64, paid);
    QFETCH(int, reached);
    QFETCH(QVector<int>, percent);
    QFETCH(qint64, refund);
    feerules::Rules rules;
    if (!percent.isEmpty())
        for (int i = 0; i < 4; ++i)
            rules.refundPercent[size_t(i)] = percent.at(i);
    QCOMPARE(feerules::proRataRefund(paid, reached, rules), Fen(refund));
}

// Minutes beyond the required hours of each stage (a stage without a requirement adds none), and
// their price at an hourly rate, to the nearest fen.
void TestFeeRules::extraHours_data()
{
    QTest::addColumn<QVector<int>>("counted");  // minutes, stages 1 .. 4
    QTest::addColumn<QVector<int>>("required"); // hours, -1: none set
    QTest::addColumn<qint64>("perHour");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<qint64>("cost");
    QTest::newRow("within") << QVector<int>{720, 900, 0, 0} << QVector<int>{12, 16, 24, 10} << qint64(8000) << 0 << qint64(0);
    QTest::newRow("exactly") << QVector<int>{720, 960, 0, 0} << QVector<int>{12, 16, 24, 10} << qint64(8000) << 0 << qint64(0);
    QTest::newRow("two hours over") << QVector<int>{840, 0, 0, 0} << QVector<int>{12, 16, 24, 10} << qint64(8000) << 120 << qint64(16000);
    QTest::newRow("over in two stages") << QVector<int>{750, 990, 0, 0} << QVector<int>{12, 16, 24, 10} << qint64(6000) << 60 << qint64(6000);
    QTest::newRow("short in one, over in another") << QVector<int>{0, 1020, 0, 0} << QVector<int>{12, 16, 24, 10} << qint64(6000) << 60 << qint64(6000);
    QTest::newRow("no requirement") << QVector<int>{9000, 0, 0, 0} << QVector<int>{-1, 16, 24, 10} << qint64(8000) << 0 << qint64(0);
    QTest::newRow("one minute") << QVector<int>{721, 0, 0, 0} << QVector<int>{12, 16, 24, 10} << qint64(8000) << 1 << qint64(133);
    QTest::newRow("half a fen up") << QVector<int>{750, 0, 0, 0} << QVector<int>{12, 16, 24, 10} << qint64(1) << 30 << qint64(1);
    QTest::newRow("a third of a fen down") << QVector<int>{740, 0, 0, 0} << QVector<int>{12, 16, 24, 10} << qint64(1) << 20 << qint64(0);
}

void TestFeeRules::extraHours()
{
    QFETCH(QVector<int>, counted);
    QFETCH(QVector<int>, required);
    QFETCH(qint64, perHour);
    QFETCH(int, minutes);
    QFETCH(qint64, cost);
    std::array<int, 5> c{0, 0, 0, 0, 0}, r{-1, -1, -1, -1, -1};
    for (size_t i = 0; i < 4; ++i) {
        c[i + 1] = counted.at(int(i));
        r[i + 1] = required.at(int(i));
    }
    const int extra = feerules::extraMinutes(c, r);
    QCOMPARE(extra, minutes);
    QCOMPARE(feerules::extraHoursCost(extra, perHour), Fen(cost));
}

void TestFeeRules::settingChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("field"); // empty: allowed
    const auto row = [](const char *tag, const char *name, const char *value, const char *field) {
        QTest::newRow(tag) << QString::fromUtf8(name) << QString::fromUtf8(value) << QString::fromUtf8(field);
    };
    row("retakes on", "补考收费", "1", "");
    row("retakes off", "补考收费", "0", "");
    row("retakes two", "补考收费", "2", "值");
    row("limit default", "单笔金额上限", "1000000", "");
    row("limit largest", "单笔金额上限", "99999999", "");
    row("limit too large", "单笔金额上限", "100000000", "值");
    row("limit zero", "单笔金额上限", "0", "值");
    row("limit with decimals", "单笔金额上限", "5000.5", "值");
    row("limit as text", "单笔金额上限", "一万", "值");
    row("limit negative", "单笔金额上限", "-5", "值");
    row("share whole", "已过科目二退费比例", "100", "");
    row("share over", "已过科目二退费比例", "101", "值");
    row("unknown", "退费天数", "3", "名称");
}

void TestFeeRules::settingChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, field);
    QCOMPARE(feerules::checkSetting(name, value).field, field);
}

// The amount limit is the setting's: its default 1,000,000.00 yuan, then what the school set;
// beyond it every kind of line is refused, naming 金额, with nothing written.
void TestFeeRules::amountLimitSetting()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    addTrainee(db, QStringLiteral("1"), QStringLiteral("C1"));
    Connection &c = db.check();
    QCOMPARE(feerules::amountLimit(c), fees::kAmountLimit);
    QVERIFY(!fees::charge(c, {QStringLiteral("1"), QStringLiteral("培训费"), QStringLiteral("1,000,000.00"), {}, {}}, QStringLiteral("a")).refusal);
    const school::Refusal over =
        fees::charge(c, {QStringLiteral("1"), QStringLiteral("培训费"), QStringLiteral("1000000.01"), {}, {}}, QStringLiteral("a")).refusal;
    QCOMPARE(over.message(), QStringLiteral("“金额”超过上限 1,000,000.00 元"));
    setSetting(db, "单笔金额上限", "5000");
    QCOMPARE(feerules::amountLimit(c), Fen(500000));
    QVERIFY(!fees::pay(c, {QStringLiteral("1"), QStringLiteral("5,000"), QStringLiteral("现金"), {}, {}, false}, QStringLiteral("a")).refusal);
    const int lines = db.count(QStringLiteral("学员账目"));
    for (const school::Refusal &r :
         {fees::charge(c, {QStringLiteral("1"), QStringLiteral("培训费"), QStringLiteral("5000.01"), {}, {}}, QStringLiteral("a")).refusal,
          fees::pay(c, {QStringLiteral("1"), QStringLiteral("5000.01"), QStringLiteral("现金"), {}, {}, true}, QStringLiteral("a")).refusal,
          feerules::refundWithdrawal(c, QStringLiteral("1"), QStringLiteral("5000.01"), QStringLiteral("现金"), QStringLiteral("a"))})
        QCOMPARE(r.message(), QStringLiteral("“金额”超过上限 5,000.00 元"));
    QCOMPARE(db.count(QStringLiteral("学员账目")), lines);
    // An unreadable value keeps the default.
    setSetting(db, "单笔金额上限", "很多");
    QCOMPARE(feerules::amountLimit(c), fees::kAmountLimit);
}

// 收费项目 takes yuan and keeps fen, refuses bad rows naming the box; a changed price leaves what
// was charged before; 课程套餐 takes items of the grade or of every grade; 收费设置 keeps its ranges.
void TestFeeRules::itemsPackageAndSettingsWindows()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    SchoolEdition edition(true);
    db.exec(QStringLiteral("insert into 等级(名称, 金额) values('C1', '100')"));
    addTrainee(db, QStringLiteral("1"), QStringLiteral("C1"));
    ModalAnswerer boxes;
    {
        TfeeItemsWindow w;
        w.show();
        const auto enter = [&](const char *name, const char *grade, const char *amount, const char *button = "Button1") {
            child<QLineEdit>(&w, "Edit1")->setText(QString::fromUtf8(name));
            child<QLineEdit>(&w, "Edit2")->setText(QString::fromUtf8(grade));
            child<QLineEdit>(&w, "Edit3")->setText(QString::fromUtf8(amount));
            boxes.clear();
            child<QPushButton>(&w, button)->click();
        };
        enter("培训费", "C1", "3,800.5");
        QCOMPARE(boxes.count(), 0);
        enter("报名费", "", "500");
        QCOMPARE(db.rows(QStringLiteral("select 名称, 等级, 金额 from 收费项目 order by 金额")),
                 (QList<QStringList>{{"报名费", "", "50000"}, {"培训费", "C1", "380050"}}));
        QCOMPARE(jxtest::gridColumn(w.DBGridEh1, 2), (QStringList{QStringLiteral("3,800.50"), QStringLiteral("500.00")}));
        QCOMPARE(jxtest::gridColumn(w.DBGridEh1, 1), (QStringList{QStringLiteral("C1"), QStringLiteral("所有等级")}));
        const struct {
            const char *name, *grade, *amount, *says;
        } refusals[] = {{"考试费", "C1", "12.345", "“金额”最多两位小数（到分）"},
                        {"考试费", "C1", "-1", "“金额”不能为负数"},
                        {"考试费", "C1", "三百", "“金额”不是金额：请输入元，最多两位小数，如 12.50"},
                        {"考试费", "C1", "1000000.01", "“金额”超过上限 1,000,000.00 元"},
                        {"考试费", "Z9", "300", "“等级”：驾照等级中没有“Z9”（留空表示所有等级）"},
                        {"", "C1", "300", "“名称”不能为空"},
                        {"培训费", "C1", "300", "“名称”C1已有收费项目“培训费”，请在表格中点选那一行修改"}};
        for (const auto &r : refusals) {
            enter(r.name, r.grade, r.amount);
            QCOMPARE(boxes.count(), 1);
            QCOMPARE(boxes.last().text, QString::fromUtf8(r.says) + QLatin1Char('.')); // the error box's full stop
            QCOMPARE(db.count(QStringLiteral("收费项目")), 2);
        }
        // A charge copies the price: correcting the item later leaves it as charged.
        QVERIFY(!fees::charge(db.check(), {QStringLiteral("1"), QStringLiteral("培训费"),
                                           money::format(feerules::itemAmount(db.check(), QStringLiteral("培训费"), QStringLiteral("C1"))), {}, {}},
                              QStringLiteral("a"))
                     .refusal);
        w.DBGridEh1->clickCell(jxtest::gridRow(w.DBGridEh1, 0, QStringLiteral("培训费")), 0);
        QCOMPARE(child<QLineEdit>(&w, "Edit3")->text(), QStringLiteral("3,800.50"));
        enter("培训费", "C1", "4000", "Button2");
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(db.scalar(QStringLiteral("select 金额 from 收费项目 where 名称 = '培训费'")), QStringLiteral("400000"));
        QCOMPARE(db.scalar(QStringLiteral("select 金额 from 学员账目")), QStringLiteral("380050"));
    }
    {
        TpackageWindow w;
        w.show();
        const auto enter = [&](const char *grade, const char *item) {
            child<QLineEdit>(&w, "Edit1")->setText(QString::fromUtf8(grade));
            child<QLineEdit>(&w, "Edit2")->setText(QString::fromUtf8(item));
            boxes.clear();
            child<QPushButton>(&w, "Button1")->click();
        };
        enter("C1", "培训费");
        enter("C1", "报名费"); // an item of every grade
        QCOMPARE(boxes.count(), 0);
        const struct {
            const char *grade, *item, *says;
        } refusals[] = {{"C1", "考试费", "“项目”：收费项目中没有C1或所有等级的“考试费”"},
                        {"Z9", "报名费", "“等级”：驾照等级中没有“Z9”"},
                        {"C1", "培训费", "“项目”C1的课程套餐已有“培训费”"}};
        for (const auto &r : refusals) {
            enter(r.grade, r.item);
            QCOMPARE(boxes.count(), 1);
            QCOMPARE(boxes.last().text, QString::fromUtf8(r.says) + QLatin1Char('.')); // the error box's full stop
        }
        QCOMPARE(db.count(QStringLiteral("课程套餐")), 2);
        const QVector<feerules::PackageItem> package = feerules::package(db.check(), QStringLiteral("C1"));
        QCOMPARE(package.size(), 2);
        QCOMPARE(package.at(0).amount + package.at(1).amount, Fen(450000));
    }
    {
        TfeeSettingsWindow w;
        w.show();
        QCOMPARE(w.windowTitle(), QStringLiteral("收费设置"));
        const int row = jxtest::gridRow(w.DBGridEh1, 0, QStringLiteral("单笔金额上限"));
        QVERIFY(row >= 0);
        w.DBGridEh1->clickCell(row, 0);
        QCOMPARE(w.rangeLabel->text(), QStringLiteral("（1 到 99999999）"));
        for (const char *bad : {"0", "12.5", "100000000"}) {
            w.Edit2->setText(QString::fromUtf8(bad));
            boxes.clear();
            w.Button2->click();
            QCOMPARE(boxes.count(), 1);
            QVERIFY2(boxes.last().text.startsWith(QStringLiteral("“值”须是 1 到 99999999 之间的整数")), qPrintable(boxes.last().text));
        }
        QCOMPARE(feerules::amountLimit(db.check()), fees::kAmountLimit);
        w.Edit2->setText(QStringLiteral("20000"));
        boxes.clear();
        w.Button2->click();
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(feerules::amountLimit(db.check()), Fen(2'000'000));
    }
}

void TestFeeRules::packageAtEnrolment_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("school");
    for (const QString &backend : jxtest::backends()) {
        QTest::newRow(qPrintable(backend + QStringLiteral(" school"))) << backend << true;
        QTest::newRow(qPrintable(backend + QStringLiteral(" plain"))) << backend << false;
    }
}

// Adding a trainee whose grade has a package asks; yes charges each item with the trainee, no
// adds the trainee alone; a grade without one asks nothing. The plain edition never asks.
void TestFeeRules::packageAtEnrolment()
{
    QFETCH(QString, backend);
    QFETCH(bool, school);
    TestDatabase db(backend);
    seedPackage(db);
    SchoolEdition edition(school);
    Txsxxll w;
    ModalAnswerer boxes;
    w.show();
    const auto add = [&](const char *number, const char *grade) {
        child<QLineEdit>(&w, "FlatEdit1")->setText(QString::fromUtf8(number));
        child<QLineEdit>(&w, "FlatEdit2")->setText(QStringLiteral("王五"));
        auto *grades = child<QComboBox>(&w, "FlatComboBox3");
        grades->setCurrentIndex(grades->findText(QString::fromUtf8(grade)));
        boxes.clear();
        child<QPushButton>(&w, "FlatSpeedButton1")->click();
    };
    const QString added = QStringLiteral("数据添加成功,按确定返回");
    QCOMPARE(w.findChild<QPushButton *>(QStringLiteral("FlatSpeedButton5")) != nullptr, school); // 学员账户
    if (school)
        boxes.answer(QMessageBox::Yes); // the package's question; the message after it takes its default
    add("3001", "C1");
    QCOMPARE(db.count(QStringLiteral("受训人员信息")), 1);
    if (!school) {
        QCOMPARE(boxes.texts(), QStringList{added});
        QCOMPARE(db.count(QStringLiteral("学员账目")), 0);
        return;
    }
    QCOMPARE(boxes.count(), 2);
    const QString question = boxes.seen.at(0).text;
    for (const QString &part : {QStringLiteral("C1课程套餐："), QStringLiteral("报名费 500.00 元"), QStringLiteral("培训费 3,000.00 元"),
                                QStringLiteral("考试费 300.50 元"), QStringLiteral("共 3,800.50 元")})
        QVERIFY2(question.contains(part), qPrintable(question));
    QCOMPARE(boxes.seen.at(1).text, added);
    QCOMPARE(ledgerSum(db, QStringLiteral("3001"), "收费"), Fen(380050));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from 收费依据 where 学号 = '3001' and 依据 = '套餐'")), QStringLiteral("3"));

    boxes.answer(QMessageBox::No);
    add("3002", "C1");
    QCOMPARE(boxes.count(), 2);
    QCOMPARE(db.count(QStringLiteral("受训人员信息")), 2);
    QCOMPARE(ledgerSum(db, QStringLiteral("3002"), "收费"), Fen(0));

    add("3003", "B2"); // B2 has a price, no package
    QCOMPARE(boxes.texts(), QStringList{added});
    QCOMPARE(db.count(QStringLiteral("学员账目")), 3);
}

void TestFeeRules::retakeFee_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("charged");
    for (const QString &backend : jxtest::backends()) {
        QTest::newRow(qPrintable(backend + QStringLiteral(" on"))) << backend << true;
        QTest::newRow(qPrintable(backend + QStringLiteral(" off"))) << backend << false;
    }
}

// A failed or missed attempt charges its subject's 补考费 (else the general one) once, when 补考收费
// is 1; a pass charges nothing, nor does saving the same attempt again; with 0 nothing at all.
void TestFeeRules::retakeFee()
{
    QFETCH(QString, backend);
    QFETCH(bool, charged);
    TestDatabase db(backend);
    SchoolEdition edition(true);
    addTrainee(db, QStringLiteral("5001"), QStringLiteral("Z9")); // no hours required
    addItem(db, "科目一补考费", "", 5000);
    addItem(db, "补考费", "", 3000);
    if (!charged)
        setSetting(db, "补考收费", "0");
    ModalAnswerer boxes;
    TexamWindow w;
    w.show();
    const auto enter = [&](const char *subject, int day, const char *result) {
        w.Edit1->setText(QStringLiteral("5001"));
        w.ComboBox1->setCurrentText(QString::fromUtf8(subject));
        w.Edit2->setText(dateText(day));
        w.ComboBox2->setCurrentText(QString::fromUtf8(result));
        boxes.clear();
        w.Button1->click();
    };
    // Booked first, the result recorded later on the same row.
    enter("科目一", -40, "待考");
    QCOMPARE(boxes.count(), 0);
    w.DBGridEh1->clickCell(jxtest::gridRow(w.DBGridEh1, 3, dateText(-40)), 0);
    w.ComboBox2->setCurrentText(QStringLiteral("不合格"));
    boxes.clear();
    w.Button2->click();
    QCOMPARE(boxes.texts(), charged ? QStringList{QStringLiteral("学员 5001 科目一未通过，已收取补考费 50.00 元")} : QStringList());
    enter("科目一", -30, "合格");
    enter("科目二", -20, "缺考");
    QCOMPARE(db.count(QStringLiteral("考试记录")), 3);
    if (!charged) {
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(db.count(QStringLiteral("学员账目")), 0);
        return;
    }
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("学员 5001 科目二未通过，已收取补考费 30.00 元")});
    QCOMPARE(db.rows(QStringLiteral("select 项目, 金额 from 学员账目 order by jx_rowid")),
             (QList<QStringList>{{"科目一补考费", "5000"}, {"补考费", "3000"}}));
    // The same attempt saved again is not charged twice.
    w.DBGridEh1->clickCell(jxtest::gridRow(w.DBGridEh1, 3, dateText(-20)), 0);
    w.Edit3->setText(QStringLiteral("补记"));
    boxes.clear();
    w.Button2->click();
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(db.scalar(QStringLiteral("select 备注 from 考试记录 where 考试日期 = :d"), {{QStringLiteral("d"), dateText(-20)}}),
             QStringLiteral("补记"));
    QCOMPARE(db.count(QStringLiteral("学员账目")), 2);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from 收费依据 where 依据 = '补考'")), QStringLiteral("2"));
}

// A session that takes the trainee beyond the grade's required hours charges the extra-hours rate
// for the minutes beyond, once; sessions within the requirement charge nothing.
void TestFeeRules::extraHoursCharged()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    SchoolEdition edition(true);
    addTrainee(db, QStringLiteral("6001"), QStringLiteral("C1")); // 第一阶段: 12 hours required
    db.exec(QStringLiteral("insert into 教练(名称, 电话, 性别) values('张教练', '1', '男')"));
    addItem(db, "超学时费", "C1", 8000);
    for (int day = 0; day < 3; ++day)
        db.exec(QStringLiteral("insert into 学时记录(学号, 教练, 车牌, 日期, 开始, 结束, 阶段, 分钟) "
                               "values('6001', '张教练', '', :d, '08:00', '12:00', '第一阶段', 240)"),
                {{QStringLiteral("d"), dateText(-30 + day)}});
    ModalAnswerer boxes;
    ThoursWindow w;
    w.show();
    const auto enter = [&](int day, const char *start, const char *end, const char *stage) {
        w.Edit1->setText(QStringLiteral("6001"));
        w.ComboBox1->setEditText(QStringLiteral("张教练"));
        w.ComboBox2->setEditText(QString());
        w.Edit2->setText(dateText(day));
        w.Edit3->setText(QString::fromUtf8(start));
        w.Edit4->setText(QString::fromUtf8(end));
        w.ComboBox3->setCurrentText(QString::fromUtf8(stage));
        boxes.clear();
        w.Button1->click();
    };
    enter(-10, "08:00", "10:00", "第二阶段"); // within 第二阶段's 16
    QCOMPARE(boxes.count(), 0);
    enter(-9, "08:00", "10:00", "第一阶段");
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("学员 6001 的学时已超出要求，已收取超学时费 160.00 元")});
    enter(-8, "08:00", "08:30", "第一阶段");
    QCOMPARE(db.count(QStringLiteral("学时记录")), 6);
    QCOMPARE(db.rows(QStringLiteral("select 项目, 金额 from 学员账目 order by jx_rowid")),
             (QList<QStringList>{{"超学时费", "16000"}, {"超学时费", "4000"}}));
    QCOMPARE(db.rows(QStringLiteral("select 分钟 from 收费依据 order by jx_rowid")), (QList<QStringList>{{"120"}, {"30"}}));
}

// 退学退费: the share of what was paid towards the package, by the stage reached, proposed in a box;
// the clerk's amount is refunded from the latest payment back; more than the payments hold, or a
// text, is refused naming 金额 with nothing written.
void TestFeeRules::refundOnWithdrawal()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    SchoolEdition edition(true);
    seedPackage(db);
    addTrainee(db, QStringLiteral("7001"), QStringLiteral("C1"));
    Connection &c = db.check();
    conn::runInTransaction(c, [&] { feerules::chargePackage(c, QStringLiteral("7001"), QStringLiteral("C1"), QStringLiteral("a")); });
    const fees::Posted first = fees::pay(c, {QStringLiteral("7001"), QStringLiteral("2000"), QStringLiteral("现金"), {}, {}, false}, QStringLiteral("a"));
    const fees::Posted second = fees::pay(c, {QStringLiteral("7001"), QStringLiteral("1000"), QStringLiteral("微信"), {}, {}, false}, QStringLiteral("a"));
    QVERIFY(!first.refusal && !second.refusal);
    db.exec(QStringLiteral("insert into 考试记录(学号, 科目, 考试日期, 结果) values('7001', '科目一', :d, '合格')"),
            {{QStringLiteral("d"), dateText(-5)}});
    const feerules::Withdrawal proposal = feerules::proposeWithdrawal(c, QStringLiteral("7001"));
    QCOMPARE(proposal.reached, 1);
    QCOMPARE(proposal.paid, Fen(300000));
    QCOMPARE(proposal.proposed, Fen(180000));
    QCOMPARE(proposal.refundable, Fen(300000));

    ModalAnswerer boxes;
    TaccountWindow w;
    w.show();
    w.Edit1->setText(QStringLiteral("7001"));
    w.Button1->click();
    const auto withdraw = [&](const QString &amount) {
        boxes.handleNextWindow([amount](QWidget *window) {
            auto *dialog = qobject_cast<QInputDialog *>(window);
            if (!dialog)
                return;
            dialog->setTextValue(amount);
            dialog->accept();
        });
        boxes.clear();
        w.Button9->click();
    };
    const int lines = db.count(QStringLiteral("学员账目"));
    for (const char *bad : {"3000.01", "一千"}) {
        withdraw(QString::fromUtf8(bad));
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.last().text.startsWith(QStringLiteral("“金额”")), qPrintable(boxes.last().text));
        QCOMPARE(db.count(QStringLiteral("学员账目")), lines);
    }
    QCOMPARE(boxes.last().text, QStringLiteral("“金额”不是金额：请输入元，最多两位小数，如 12.50"));
    QString shown;
    boxes.handleNextWindow([&shown](QWidget *window) {
        auto *dialog = qobject_cast<QInputDialog *>(window);
        shown = dialog ? dialog->labelText() + QStringLiteral("|") + dialog->textValue() : QString();
        if (dialog)
            dialog->accept();
    });
    boxes.clear();
    w.Button9->click();
    QVERIFY2(shown.contains(QStringLiteral("已过科目一：已交课程费用 3,000.00 元，按规定退 60%")), qPrintable(shown));
    QVERIFY2(shown.endsWith(QStringLiteral("建议退款 1,800.00 元（最多可退 3,000.00 元），请确认或修改退款金额（元）：|1800.00")),
             qPrintable(shown));
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("已退款 1,800.00 元（现金）")});
    QCOMPARE(db.rows(QStringLiteral("select 关联, 金额, 方式 from 学员账目 where 类别 = '退款' order by jx_rowid")),
             (QList<QStringList>{{QString::number(second.id), "100000", "现金"}, {QString::number(first.id), "80000", "现金"}}));
    QCOMPARE(fees::balance(fees::ledger(c, QStringLiteral("7001"))), Fen(380050 - 300000 + 180000));
    // What is left of the payments is the most a refund may be; another trainee's or a bad method
    // is refused too, each naming its box.
    QCOMPARE(feerules::proposeWithdrawal(c, QStringLiteral("7001")).refundable, Fen(120000));
    const int after = db.count(QStringLiteral("学员账目"));
    QCOMPARE(feerules::refundWithdrawal(c, QStringLiteral("7001"), QStringLiteral("1200.01"), QStringLiteral("现金"), QStringLiteral("a")).message(),
             QStringLiteral("“金额”超过学员各笔付款尚可退还的 1200.00 元"));
    QCOMPARE(feerules::refundWithdrawal(c, QStringLiteral("7001"), QStringLiteral("1"), QStringLiteral("支票"), QStringLiteral("a")).field,
             QStringLiteral("方式"));
    QCOMPARE(feerules::refundWithdrawal(c, QStringLiteral("nobody"), QStringLiteral("1"), QStringLiteral("现金"), QStringLiteral("a")).message(),
             QStringLiteral("“学号”没有这个学员（可能已被删除）"));
    QCOMPARE(db.count(QStringLiteral("学员账目")), after);

    // A refund over two payments stands or falls whole: when the second payment's refund fails,
    // the first one's is not left behind.
    if (backend != QLatin1String("sqlite"))
        return; // the failure is made by a trigger of this connection's own
    const fees::Posted third = fees::pay(c, {QStringLiteral("7001"), QStringLiteral("500"), QStringLiteral("现金"), {}, {}, false}, QStringLiteral("a"));
    QVERIFY(!third.refusal);
    conn::run(c, QStringLiteral("create temp trigger fail_second_refund before insert on 学员账目 when new.关联 = %1 "
                                "begin select raise(abort, 'refused for the test'); end").arg(first.id));
    const int before = db.count(QStringLiteral("学员账目"));
    QVERIFY_THROWS_EXCEPTION(DbError, feerules::refundWithdrawal(c, QStringLiteral("7001"), QStringLiteral("1300"),
                                                                 QStringLiteral("现金"), QStringLiteral("a")));
    QCOMPARE(db.count(QStringLiteral("学员账目")), before);
    conn::run(c, QStringLiteral("drop trigger fail_second_refund"));
    QVERIFY(!feerules::refundWithdrawal(c, QStringLiteral("7001"), QStringLiteral("1300"), QStringLiteral("现金"), QStringLiteral("a")));
    QCOMPARE(db.count(QStringLiteral("学员账目")), before + 2);
}

// 学员账户 in the trainee window (the trainee chosen in the list) and in the progress window (the
// trainee shown) opens the ledger on that trainee.
void TestFeeRules::ledgerFromTraineeAndProgress()
{
    TestDatabase db(QStringLiteral("sqlite"));
    SchoolEdition edition(true);
    addTrainee(db, QStringLiteral("8001"), QStringLiteral("C1"));
    TaccountWindow account; // registers itself as the ledger's opener
    ModalAnswerer boxes;
    QStringList opened;
    const auto expectLedger = [&] {
        boxes.handleNextWindow([&opened](QWidget *window) {
            if (auto *ledger = qobject_cast<TaccountWindow *>(window))
                opened << ledger->traineeLabel->text();
            static_cast<QDialog *>(window)->reject();
        });
    };
    {
        Txsxxll w;
        w.show();
        boxes.clear();
        child<QPushButton>(&w, "FlatSpeedButton5")->click(); // nobody chosen yet
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("请先在列表中点击要查看账户的学员")});
        w.DBGrid1->clickCell(jxtest::gridRow(w.DBGrid1, 0, QStringLiteral("8001")), 0);
        expectLedger();
        child<QPushButton>(&w, "FlatSpeedButton5")->click();
    }
    {
        TprogressWindow w;
        w.show();
        w.showTrainee(QStringLiteral("8001"));
        expectLedger();
        child<QPushButton>(&w, "accountButton")->click();
    }
    QCOMPARE(opened.size(), 2);
    for (const QString &label : opened)
        QVERIFY2(label.startsWith(QStringLiteral("8001  张三")), qPrintable(label));
}

// An older database gets the fee rules' tables, with the settings' defaults, from the school's
// upgrade, once; until then the rules keep their defaults.
void TestFeeRules::upgradeAddsTheTables()
{
    TestDatabase db(QStringLiteral("sqlite"));
    Connection &c = db.check();
    for (const QString &table : feerules::tableNames())
        conn::run(c, QStringLiteral("drop table %1").arg(SqlDialect::of(&c).quoteIdentifier(table)));
    QCOMPARE(feerules::amountLimit(c), fees::kAmountLimit);
    QStringList added;
    for (const school::UpgradeStep &s : school::upgrade(c))
        if (s.added)
            added << s.table;
    QCOMPARE(added, feerules::tableNames());
    QCOMPARE(db.count(QStringLiteral("收费设置")), 6);
    for (const school::UpgradeStep &s : school::upgrade(c))
        QVERIFY2(!s.added, qPrintable(s.table));
}

QTEST_MAIN(TestFeeRules)
#include "tst_feerules.moc"
