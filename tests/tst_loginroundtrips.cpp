// What a login costs on a server: the statements sent and prepared from the click on 登录 to the
// main window, timed by the database's own clock as a workstation is.
#include "data/connectionuse.h"
#include "data/datamodule.h"
#include "data/password.h"
#include "forms/shell/Unit1.h"
#include "forms/shell/Unit2.h"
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
    jxtest::child<QPushButton>(&window, "FlatSpeedButton1")->click();
    return {conn::statementCount(c) - statements, conn::prepareCount(c) - prepares};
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
};

// Counted by the connection: the begin and the lock go in one message, so two statements there
// are one round trip; the clock comes with the count of wrong passwords; no catalogue is asked.
void TestLoginRoundTrips::login()
{
    TestDatabase db(QStringLiteral("postgresql"));
    db.exec(QStringLiteral("insert into admin(admin, pass) values(:u, :p)"),
            {{QStringLiteral("u"), kUser}, {QStringLiteral("p"), password::hash(kRightPassword)}});
    conn::close(*dm->ADOConnection1); // the login opens the session, as at start-up
    ModalAnswerer boxes;
    TForm1 window;
    window.show();

    // The first login of a session prepares what it runs.
    const Cost first = attemptLogin(window, kRightPassword);
    QVERIFY(boxes.texts().isEmpty());
    QVERIFY(Form2->isVisible());
    // The begin and the lock (one message), the count with the clock, the run cleared, the commit,
    // and the change log's look for its two tables.
    QCOMPARE(first.statements, quint64(7));
    QCOMPARE(first.prepares, quint64(3));

    Form2->hide();
    window.show();
    const Cost wrong = attemptLogin(window, QStringLiteral("guess"));
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("密码错误")});
    QCOMPARE(db.count(QStringLiteral("login_failure")), 1);
    // The begin and the lock, the count (kept from the first login), the failure recorded and
    // counted again, the commit.
    QCOMPARE(wrong.statements, quint64(6));
    QCOMPARE(wrong.prepares, quint64(2));

    boxes.clear();
    const Cost again = attemptLogin(window, kRightPassword);
    QVERIFY(boxes.texts().isEmpty());
    QVERIFY(Form2->isVisible());
    // As the first login, every statement kept from it.
    QCOMPARE(again.statements, quint64(7));
    QCOMPARE(again.prepares, quint64(0));
}

QTEST_MAIN(TestLoginRoundTrips)
#include "tst_loginroundtrips.moc"
