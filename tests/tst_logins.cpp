// Several clerks at once: saves that meet another client's write lock.
#include "data/changelog.h"
#include "data/datamodule.h"
#include "forms/editors/Unit14.h"
#include "forms/registers/pingding.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/testdb.h"
#include <QFile>
#include <QtTest>
#include <chrono>
#include <functional>
#include <sqlite3.h>
#include <thread>

using jxtest::ModalAnswerer;
using jxtest::TestDatabase;

namespace {

const QString kUser = QStringLiteral("alice");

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
    void init() { Connection::setBusyTimeout(Connection::kDefaultBusyTimeoutMs); }
    void saveMeetsAnotherClientsLock_data();
    void saveMeetsAnotherClientsLock();
};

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
    Connection::setBusyTimeout(200); // the lock outlasts it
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
    Connection::setBusyTimeout(60000);
    dm->ADOConnection1->close();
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

QTEST_MAIN(TestLogins)
#include "tst_logins.moc"
