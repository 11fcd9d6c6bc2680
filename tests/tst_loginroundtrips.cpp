// What a login costs on a server: the round trips, statements and prepares from the click on 登录
// to the main window, timed by the database's own clock as a workstation is; and what the start-up
// costs from the connection opened to the login window's list and the windows' first reads.
#include "app/startup.h"
#include "data/connectionuse.h"
#include "data/datamodule.h"
#include "data/password.h"
#include "forms/shell/Unit1.h"
#include "forms/registers/UnitBJ.h"
#include "forms/registers/pingding.h"
#include "forms/shell/Unit2.h"
#include "ui/grid.h"
#include "ui/startupreads.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/testdb.h"
#include <QtTest>

using jxtest::ModalAnswerer;
using jxtest::TestDatabase;

namespace {

const QString kUser = QStringLiteral("alice");
const QString kRightPassword = QStringLiteral("Secret");

struct Cost {
    quint64 statements = 0;
    quint64 prepares = 0;
    quint64 roundTrips = 0;
};

// Chooses the user, types `typed` and clicks 登录; returns what the click sent.
Cost attemptLogin(TForm1 &window, const QString &typed)
{
    auto *combo = jxtest::child<QComboBox>(&window, "FlatComboBox1");
    const int i = combo->findText(kUser);
    combo->setCurrentIndex(i);
    emit combo->activated(i);
    jxtest::child<QLineEdit>(&window, "FlatEdit1")->setText(typed);
    const Connection &c = *dm->ADOConnection1;
    const quint64 statements = conn::statementCount(c);
    const quint64 prepares = conn::prepareCount(c);
    const quint64 roundTrips = conn::roundTripCount(c);
    jxtest::child<QPushButton>(&window, "FlatSpeedButton1")->click();
    return {conn::statementCount(c) - statements, conn::prepareCount(c) - prepares, conn::roundTripCount(c) - roundTrips};
}

} // namespace

class TestLoginRoundTrips : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!jxtest::backends().contains(QStringLiteral("postgresql")))
            QSKIP("no PostgreSQL server named in the environment");
        Form2 = new TForm2;
    }
    void init() { Form2->hide(); }
    void login();
    void startUp();
};

// Counted by the connection: the begin, the lock and the look at the user's count (with the
// clock) go in one batch; after the hash the record of the outcome, the commit and the change
// log's look at its tables in another. Nothing is prepared ahead: the values go with each statement.
void TestLoginRoundTrips::login()
{
    TestDatabase db(QStringLiteral("postgresql"));
    db.exec(QStringLiteral("insert into admin(admin, pass) values(:u, :p)"),
            {{QStringLiteral("u"), kUser}, {QStringLiteral("p"), password::hash(kRightPassword)}});
    conn::close(*dm->ADOConnection1); // the login opens the session, as at start-up
    ModalAnswerer boxes;
    TForm1 window;
    window.show();

    const Cost first = attemptLogin(window, kRightPassword);
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(QLatin1Char('\n'))));
    QVERIFY(Form2->isVisible());
    QCOMPARE(first.roundTrips, quint64(2));
    QCOMPARE(first.prepares, quint64(0));
    // begin, lock, look; the run cleared, commit, the log's two tables.
    QCOMPARE(first.statements, quint64(7));

    Form2->hide();
    window.show();
    const Cost wrong = attemptLogin(window, QStringLiteral("guess"));
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("密码错误")});
    QCOMPARE(db.count(QStringLiteral("login_failure")), 1);
    // The failure recorded and counted again with the commit, in the second round trip.
    QCOMPARE(wrong.roundTrips, quint64(2));
    QCOMPARE(wrong.prepares, quint64(0));

    boxes.clear();
    const Cost again = attemptLogin(window, kRightPassword);
    QVERIFY(boxes.texts().isEmpty());
    QVERIFY(Form2->isVisible());
    QCOMPARE(again.roundTrips, quint64(2));
    QCOMPARE(again.statements, quint64(7));
    QCOMPARE(db.count(QStringLiteral("login_failure")), 1);
    QCOMPARE(db.scalar(QStringLiteral("select cleared from login_failure")), QStringLiteral("1"));
}

// The users with their passwords in one read, the catalogue in one, and the first pages with their
// counts of every list the windows read as they are created in one pipeline: three round trips
// after connecting (the goal is four). The lists are those the database holds, showing the windows
// reads nothing more, and the first user logs in with the password read with the list.
void TestLoginRoundTrips::startUp()
{
    TestDatabase db(QStringLiteral("postgresql"));
    db.exec(QStringLiteral("insert into admin(admin, pass) values(:u, :p), ('bob', :q)"),
            {{QStringLiteral("u"), kUser},
             {QStringLiteral("p"), password::hash(kRightPassword)},
             {QStringLiteral("q"), password::hash(QStringLiteral("other"))}});
    db.exec(QStringLiteral("insert into 部门(名称) values('销售部'), ('培训部')"));
    db.exec(QStringLiteral("insert into 教练(名称,电话,性别) values('张三','1','男')"));
    db.exec(QStringLiteral("insert into 车辆(nj,bj,yx,zy) values('粤A00001','小型汽车','销售部','张三')"));
    delete Form2; // the window list makes its own
    Form2 = nullptr;
    Connection &c = *dm->ADOConnection1;
    conn::close(c);
    conn::open(c);
    ModalAnswerer boxes;
    const quint64 before = conn::roundTripCount(c);
    createAllForms();
    Form1->show();
    QVERIFY(QTest::qWaitFor([] { return Form1->FlatComboBox1->count() > 0 && !ui::startupReadsPending(); }));
    const quint64 startUp = conn::roundTripCount(c) - before;
    QCOMPARE(startUp, quint64(3));
    QCOMPARE(jxtest::items(Form1->FlatComboBox1), (QStringList{kUser, QStringLiteral("bob")}));
    QCOMPARE(formYX->DBGrid1->dataSet()->recordCount(), 2);
    QCOMPARE(jxtest::items(frmBj->FlatComboBox1), (QStringList{QStringLiteral("销售部"), QStringLiteral("培训部")}));
    QCOMPARE(jxtest::items(frmBj->FlatComboBox2), QStringList{QStringLiteral("张三")});
    QCOMPARE(frmBj->DBGrid1->dataSet()->recordCount(), 1);

    const quint64 shown = conn::roundTripCount(c);
    formYX->show();
    frmBj->show();
    QCOMPARE(conn::roundTripCount(c), shown);
    formYX->hide();
    frmBj->hide();

    // The user chosen at the start, untouched: its password was read with the list.
    QCOMPARE(Form1->FlatComboBox1->currentText(), kUser);
    Form1->FlatEdit1->setText(kRightPassword);
    const quint64 beforeLogin = conn::roundTripCount(c);
    Form1->FlatSpeedButton1->click();
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(QLatin1Char('\n'))));
    QVERIFY(Form2->isVisible());
    QCOMPARE(conn::roundTripCount(c) - beforeLogin, quint64(2));
    destroyAllForms();
    Form2 = new TForm2;
}

QTEST_MAIN(TestLoginRoundTrips)
#include "tst_loginroundtrips.moc"
