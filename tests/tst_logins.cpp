// Several clerks at once: wrong passwords typed on several workstations together, a database that
// takes no writes, and saves that meet another client's write lock.
#include "data/changelog.h"
#include "data/connectionuse.h"
#include <QSqlQuery>
#include "data/datamodule.h"
#include "data/logins.h"
#include "data/password.h"
#include "forms/editors/Unit14.h"
#include "forms/registers/pingding.h"
#include "forms/shell/Unit1.h"
#include "forms/shell/Unit2.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/testdb.h"
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sqlite3.h>
#include <thread>

using jxtest::ModalAnswerer;
using jxtest::TestDatabase;

namespace {

// Set in a child of this test program: it is one workstation typing wrong passwords (see runChild).
const char *const kChildVariable = "JX_LOGINS_CHILD";
constexpr int kWorkstations = 6;
constexpr int kAttemptsEach = 3;

const QDateTime kStart(QDate(2024, 3, 1), QTime(8, 0, 0), Qt::UTC);
const QString kUser = QStringLiteral("alice");
const QString kRightPassword = QStringLiteral("Secret");
const QString kReadOnlyLogin = QStringLiteral("数据库是只读的，无法登录：登录要记下密码错误的次数，各窗口的修改也无法保存。"
                                              "请让管理员恢复数据库的写入权限后再登录。");

void addUser(TestDatabase &db)
{
    db.exec(QStringLiteral("insert into admin(admin, pass) values(:u, :p)"),
            {{QStringLiteral("u"), kUser}, {QStringLiteral("p"), password::hash(kRightPassword)}});
}

// Chooses the user in a shown login window, types `typed` and clicks 登录.
void attemptLogin(TForm1 &window, const QString &typed)
{
    auto *combo = jxtest::child<QComboBox>(&window, "FlatComboBox1");
    const int i = combo->findText(kUser);
    combo->setCurrentIndex(i);
    emit combo->activated(i);
    jxtest::child<QLineEdit>(&window, "FlatEdit1")->setText(typed);
    jxtest::child<QPushButton>(&window, "FlatSpeedButton1")->click();
}

// What a child is told of its database: "sqlite:<file>" or "postgresql:<database>".
QString childSpec(const TestDatabase &db)
{
    return db.backend() == QLatin1String("sqlite") ? QStringLiteral("sqlite:") + db.settings().server
                                                   : QStringLiteral("postgresql:") + db.settings().database;
}

// A child: one workstation's login window on the database of `spec`. It says "ready" once the
// window shows, waits for a line on its standard input, types a wrong password kAttemptsEach times
// and prints each answer on a line of its own (a line break in it written as "\n").
int runChild(const QString &spec)
{
    ConnectionSettings settings;
    const QString where = spec.section(QLatin1Char(':'), 1);
    if (spec.startsWith(QLatin1String("sqlite:"))) {
        settings.backend = Backend::SQLite;
        settings.server = where;
    } else {
        settings = TestDatabase::pgAdminSettings();
        settings.database = where;
    }
    dm = new Tdm;
    conn::setSettings(*dm->ADOConnection1, settings);
    ModalAnswerer boxes;
    TForm1 window;
    window.setClock([] { return kStart; });
    window.show();
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly) || in.readLine().isEmpty())
        return 3;
    for (int i = 0; i < kAttemptsEach; ++i) {
        boxes.clear();
        attemptLogin(window, QStringLiteral("guess %1").arg(i));
        const QString text = boxes.count() == 1 ? boxes.last().text : QStringLiteral("(%1 boxes)").arg(boxes.count());
        std::fputs(QString(text).replace(QLatin1Char('\n'), QLatin1String("\\n")).toUtf8().append('\n').constData(),
                   stdout);
    }
    std::fflush(stdout);
    return 0;
}

// Another client's write lock on an SQLite file, held through SQLite's own interface so that it
// can end on another thread while this one waits for it.
class WriteLock {
public:
    explicit WriteLock(const QString &file)
    {
        ok_ = sqlite3_open_v2(QFile::encodeName(file).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
              && exec("begin immediate");
    }
    ~WriteLock()
    {
        if (ender_.joinable())
            ender_.join();
        else
            exec("rollback");
        sqlite3_close(db_);
    }
    bool held() const { return ok_; }
    // Ends the lock a moment from now, on another thread.
    void endSoon()
    {
        ender_ = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            exec("commit");
        });
    }

private:
    bool exec(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    sqlite3 *db_ = nullptr;
    bool ok_ = false;
    std::thread ender_;
};

QStringList boxTexts(QWidget *window)
{
    QStringList texts;
    for (const QLineEdit *e : window->findChildren<QLineEdit *>())
        texts << e->objectName() + QLatin1Char('=') + e->text();
    return texts;
}

// A window that saves what is typed in its boxes, and what the database holds once it has.
struct SaveCase {
    const char *name;
    std::function<void(TestDatabase &)> prepare;
    std::function<QWidget *()> open;       // shows the window, with the boxes filled in
    const char *button;
    const char *saved;                     // a query whose first value is "1" once the save is in
};

const QList<SaveCase> &saveCases()
{
    static const QList<SaveCase> cases{
        {"部门管理: add", [](TestDatabase &) {},
         [] {
             auto *w = new TformYX;
             w->show();
             jxtest::child<QLineEdit>(w, "Edit1")->setText(QStringLiteral("培训三部"));
             return static_cast<QWidget *>(w);
         },
         "b_bc", "select count(*) from 部门 where 名称 = '培训三部'"},
        // A logged write reads before it writes, in one transaction.
        {"教练: add, logged",
         [](TestDatabase &) { changelog::start(*dm->ADOConnection1, kUser, QStringLiteral("PC-1")); },
         [] {
             auto *w = new TForm14;
             w->show();
             jxtest::child<QLineEdit>(w, "Edit1")->setText(QStringLiteral("王教练"));
             jxtest::child<QLineEdit>(w, "Edit2")->setText(QStringLiteral("139"));
             return static_cast<QWidget *>(w);
         },
         "Button1", "select count(*) from 教练 where 名称 = '王教练'"},
        {"教练: save, logged",
         [](TestDatabase &db) {
             db.exec(QStringLiteral("insert into 教练(名称, 性别, 电话) values('张教练', '男', '111')"));
             changelog::start(*dm->ADOConnection1, kUser, QStringLiteral("PC-1"));
         },
         [] {
             auto *w = new TForm14;
             w->show();
             jxtest::child<QLineEdit>(w, "Edit1")->setText(QStringLiteral("张教练"));
             jxtest::child<QLineEdit>(w, "Edit2")->setText(QStringLiteral("138"));
             return static_cast<QWidget *>(w);
         },
         "Button2", "select count(*) from 教练 where 电话 = '138'"},
    };
    return cases;
}

} // namespace

class TestLogins : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Form2 = new TForm2; }
    void init()
    {
        Form2->hide();
        conn::setBusyTimeout(conn::defaultBusyTimeout());
    }
    void wrongPasswordsAtOnce_data() { jxtest::addBackendRows(); }
    void wrongPasswordsAtOnce();
    void readOnlyDatabase_data();
    void readOnlyDatabase();
    void saveMeetsAnotherClientsLock_data();
    void saveMeetsAnotherClientsLock();
};

// Workstations typing wrong passwords for one user at the same moment: the user waits after the
// fifth checked one, however the attempts interleave, and every later one is refused unchecked.
void TestLogins::wrongPasswordsAtOnce()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    addUser(db);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), childSpec(db));
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < kWorkstations; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(p->waitForStarted());
        children.push_back(std::move(p));
    }
    for (auto &p : children) {
        while (!p->canReadLine())
            QVERIFY2(p->waitForReadyRead(30000), qPrintable(p->readAllStandardError()));
        QCOMPARE(p->readLine(), QByteArray("ready\n"));
    }
    // All told at once: a write waits in the pipe's buffer until it is sent.
    for (auto &p : children)
        p->write("go\n");
    for (auto &p : children)
        QVERIFY(p->waitForBytesWritten(10000));

    int checked = 0;
    QStringList refusals;
    QStringList unexpected;
    for (auto &p : children) {
        QVERIFY(p->waitForFinished(60000));
        QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0, qPrintable(p->readAllStandardError()));
        const QStringList lines = QString::fromUtf8(p->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), kAttemptsEach);
        for (const QString &line : lines) {
            if (line == QStringLiteral("密码错误") || line.startsWith(QStringLiteral("密码错误\\n")))
                ++checked;
            else if (line.startsWith(QStringLiteral("用户“alice”已连续")))
                refusals << line;
            else
                unexpected << line;
        }
    }
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QLatin1Char('\n'))));
    QCOMPARE(checked, logins::kFreeFailures);
    QCOMPARE(db.count(QStringLiteral("login_failure")), logins::kFreeFailures);
    QCOMPARE(refusals, QStringList(kWorkstations * kAttemptsEach - logins::kFreeFailures,
                                   QStringLiteral("用户“alice”已连续5次密码错误，请1分钟后再试。")));
}

void TestLogins::readOnlyDatabase_data()
{
    QTest::addColumn<QString>("backend");
    // A connection SQLite keeps from writing answers as a file without write permission does
    // (which the superuser could write all the same).
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    if (jxtest::backends().contains(QStringLiteral("postgresql")))
        QTest::newRow("postgresql: database set read-only") << QStringLiteral("postgresql");
}

// A database that takes no writes: no password, wrong or right, logs in, and the login says why.
// A save in a window says the same, and keeps what was typed.
void TestLogins::readOnlyDatabase()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    addUser(db);
    db.exec(QStringLiteral("insert into login_failure(admin, failed_utc, workstation) values(:u, :t, 'PC-2')"),
            {{QStringLiteral("u"), kUser}, {QStringLiteral("t"), kStart.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))}});
    if (backend == QLatin1String("sqlite")) {
        conn::run(*dm->ADOConnection1, QStringLiteral("pragma query_only = 1"));
    } else {
        db.exec(QStringLiteral("alter database \"%1\" set default_transaction_read_only = on").arg(db.settings().database));
        conn::close(*dm->ADOConnection1); // the next session is read-only
    }
    ModalAnswerer boxes;
    {
        TForm1 login;
        login.setClock([] { return kStart.addSecs(5); });
        login.show();
        for (const QString &typed : {QStringLiteral("guess"), kRightPassword}) {
            boxes.clear();
            attemptLogin(login, typed);
            QCOMPARE(boxes.texts(), QStringList{kReadOnlyLogin});
            QVERIFY(login.isVisible());
            QVERIFY(!Form2->isVisible());
        }
    }
    // Nothing was counted, nor the earlier wrong password cleared.
    QCOMPARE(db.rows(QStringLiteral("select admin, cleared from login_failure")), (QList<QStringList>{{kUser, "0"}}));

    boxes.clear();
    TformYX departments;
    departments.show();
    auto *name = jxtest::child<QLineEdit>(&departments, "Edit1");
    name->setText(QStringLiteral("培训三部"));
    jxtest::child<QPushButton>(&departments, "b_bc")->click();
    QCOMPARE(boxes.count(), 1);
    QVERIFY2(boxes.last().text.startsWith(QStringLiteral("数据库是只读的，修改无法保存。")), qPrintable(boxes.last().text));
    QCOMPARE(name->text(), QStringLiteral("培训三部"));
    QCOMPARE(db.count(QStringLiteral("部门")), 0);
}

void TestLogins::saveMeetsAnotherClientsLock_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < saveCases().size(); ++i)
        QTest::newRow(saveCases().at(i).name) << i;
}

// Another client holds the embedded database's write lock. A save waits for it: when the lock
// outlasts the wait the window says the database is busy and keeps everything typed; when the
// lock ends within it the save goes through.
void TestLogins::saveMeetsAnotherClientsLock()
{
    QFETCH(int, index);
    const SaveCase &c = saveCases().at(index);
    conn::setBusyTimeout(200); // the lock outlasts it
    TestDatabase db(QStringLiteral("sqlite"));
    c.prepare(db);
    ModalAnswerer boxes;
    const std::unique_ptr<QWidget> window(c.open());
    const QStringList typed = boxTexts(window.get());
    auto *button = jxtest::child<QPushButton>(window.get(), c.button);
    {
        WriteLock other(db.settings().server);
        QVERIFY(other.held());
        button->click();
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.last().text.startsWith(QStringLiteral("数据库正忙：另一位用户或另一个程序正在写入数据库，"
                                                             "等候后仍未结束。这次的修改没有保存，请稍后再试。")),
                 qPrintable(boxes.last().text));
        QVERIFY(window->isVisible());
        QCOMPARE(boxTexts(window.get()), typed);
    }
    QCOMPARE(db.scalar(QString::fromUtf8(c.saved)), QStringLiteral("0"));

    // The next session waits long enough for the lock to end.
    conn::setBusyTimeout(60000);
    conn::close(*dm->ADOConnection1);
    boxes.clear();
    {
        WriteLock other(db.settings().server);
        QVERIFY(other.held());
        other.endSoon();
        button->click();
    }
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(db.scalar(QString::fromUtf8(c.saved)), QStringLiteral("1"));
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString child = qEnvironmentVariable(kChildVariable);
    if (!child.isEmpty())
        return runChild(child);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestLogins test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logins.moc"
