// Start-up with the real start-up code and the SysConfig.ini beside this test program (which runs
// from a folder of its own): settings that cannot be used, a damaged embedded database, a database
// that cannot be opened, and one that can; the day's backup after the login window's first paint;
// the change log's menu entry behind its setting.
#include "app/startup.h"
#include "data/backup.h"
#include "data/connection.h"
#include "data/datamodule.h"
#include "data/password.h"
#include "data/query.h"
#include "data/schema.h"
#include "forms/registers/pingding.h"
#include "forms/shell/Unit1.h"
#include "forms/shell/Unit2.h"
#include "forms/shell/UnitLog.h"
#include "support/modal.h"
#include "support/paint.h"
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using jxtest::ModalAnswerer;

namespace {
QString iniPath() { return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("SysConfig.ini")); }

void removeIni()
{
    QFile::remove(iniPath());
    QDir(iniPath()).removeRecursively();
}

void writeIni(const QString &text)
{
    removeIni();
    QFile f(iniPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

// A new embedded database with its tables, one user and enough trainees to fill many pages.
void makeDatabase(const QString &path)
{
    QFile(path).open(QIODevice::WriteOnly);
    ConnectionSettings s;
    s.server = path;
    Connection c(QStringLiteral("tst_startconfig"));
    c.setSettings(s);
    schema::createTables(c);
    c.run(QStringLiteral("insert into admin(admin, pass) values('u1', :p)"),
          {{QStringLiteral("p"), password::hash(QStringLiteral("pw"))}});
    c.run(QStringLiteral("insert into 部门(名称) values('销售部')"));
    c.runInTransaction([&] {
        for (int i = 0; i < 3000; ++i)
            c.run(QStringLiteral("insert into 受训人员信息(xh,xm,xb,jg,yx,zy,nj,bj) values(:x,'某人','男','','','','','')"),
                  {{QStringLiteral("x"), QStringLiteral("T%1").arg(i, 5, 10, QLatin1Char('0'))}});
    });
    c.close();
}

QByteArray digest(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}
} // namespace

class TestStartConfig : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void unusableSettingsConnectNowhere_data();
    void unusableSettingsConnectNowhere();
    void damagedFileIsReportedAndLeftAlone();
    void goodDatabaseStartsWithoutABox();
    void dailyBackupAfterFirstPaint();
    void failedDailyBackupSaysSoOnce();
    void badRetentionNumberIsRefusedAtStart();
    void changeLogEntryWaitsForItsSetting();
    void startDuringARestoreOpensNothing();

private:
    // The program's start-up, then the login window shown and painted, and what its paint left
    // queued run, and unless told otherwise the check of the file that this started on a thread of
    // its own ended: the boxes all these showed.
    QStringList start(ModalAnswerer &boxes, bool checked = true);
    std::unique_ptr<QTemporaryDir> data_;
};

void TestStartConfig::init()
{
    // The user's data folder, where the embedded database would be.
    data_ = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", data_->filePath(QStringLiteral("share")).toUtf8());
    removeIni();
}

void TestStartConfig::cleanup()
{
    destroyAllForms();
    removeIni();
    data_.reset();
}

QStringList TestStartConfig::start(ModalAnswerer &boxes, bool checked)
{
    createAllForms();
    jxtest::PaintWatch paint(Form1);
    Form1->show();
    if (!QTest::qWaitFor([&] { return paint.painted(); }))
        qWarning("the login window was never painted");
    QCoreApplication::sendPostedEvents();
    if (checked && !QTest::qWaitFor([] { return !dm || !dm->ADOConnection1->integrityCheckPending(); }))
        qWarning("the check of the file never ended");
    QCoreApplication::sendPostedEvents();
    QStringList texts;
    for (const auto &b : boxes.seen) {
        texts << b.text;
        if (b.icon != QMessageBox::Critical)
            qWarning("not an error box: %s", qPrintable(b.text));
    }
    return texts;
}

void TestStartConfig::unusableSettingsConnectNowhere_data()
{
    QTest::addColumn<QString>("ini"); // "<folder>": SysConfig.ini is a folder; "<none>": no file
    QTest::addColumn<QString>("says");
    QTest::newRow("no file: the embedded default, not there yet") << "<none>" << "数据库文件不存在";
    QTest::newRow("file is a folder") << "<folder>" << "无法读取配置文件";
    QTest::newRow("unknown type") << "[sql]\ntype = mysql\n" << "mysql";
    QTest::newRow("server unreachable") << "[sql]\ntype = postgresql\nserver = 127.0.0.1:1\nuserid = nobody\n" << "127.0.0.1";
}

// One box as dm connects, one as the login window lists its users, both saying what is wrong; the
// department and vehicle windows, created at start, add none and leave their reads for their first
// showing. Nothing is created in the data folder.
void TestStartConfig::unusableSettingsConnectNowhere()
{
    QFETCH(QString, ini);
    QFETCH(QString, says);
    if (ini == QLatin1String("<folder>"))
        QVERIFY(QDir().mkpath(iniPath()));
    else if (ini != QLatin1String("<none>"))
        writeIni(ini);
    ModalAnswerer boxes;
    const QStringList texts = start(boxes);
    QCOMPARE(texts.size(), 2);
    for (const QString &t : texts)
        QVERIFY2(t.contains(says), qPrintable(t));
    if (ini == QLatin1String("<folder>"))
        QVERIFY2(texts.first().contains(QDir::toNativeSeparators(iniPath())), qPrintable(texts.first()));
    QCOMPARE(Form1->findChild<QComboBox *>(QStringLiteral("FlatComboBox1"))->count(), 0);
    QVERIFY(!formYX->ADOQuery1->isOpen());
    QVERIFY(!QDir(data_->filePath(QStringLiteral("share"))).exists());
}

// A file with overwritten pages: one box naming the file and the way out, and nothing written to
// it afterwards, not even by a window's add, nor a backup copy taken of it.
void TestStartConfig::damagedFileIsReportedAndLeftAlone()
{
    const QString db = data_->filePath(QStringLiteral("school.db"));
    makeDatabase(db);
    {
        QFile f(db);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.size() > 40 * 4096);
        for (qint64 page : {20, 21, 22, 30}) {
            f.seek(page * 4096);
            f.write(QByteArray(4096, '\x5A'));
        }
    }
    const QByteArray before = digest(db);
    writeIni(QStringLiteral("[sql]\nserver = %1\n").arg(db));
    ModalAnswerer boxes;
    start(boxes, false);
    // A write while the check may still be running waits for it, and is refused.
    formYX->show();
    formYX->findChild<QPushButton *>(QStringLiteral("b_bc"))->click();
    QVERIFY(!boxes.seen.isEmpty());
    QVERIFY(boxes.last().text.contains(QStringLiteral("已损坏")));
    QVERIFY(QTest::qWaitFor([] { return !dm->ADOConnection1->integrityCheckPending(); }));
    QCoreApplication::sendPostedEvents();
    const QString first = boxes.seen.first().text;
    QVERIFY2(first.contains(QStringLiteral("已损坏")) && first.contains(QDir::toNativeSeparators(db))
                 && first.contains(QStringLiteral("备份")),
             qPrintable(first));
    QCOMPARE(boxes.seen.first().icon, QMessageBox::Critical);
    // The day's copy waits for the check and is not taken of a file that failed it: a damaged copy
    // would push a sound one out of those kept. (Closing waits for a copy under way.)
    destroyAllForms();
    QVERIFY(!QDir(data_->filePath(QStringLiteral("backups"))).exists());
    QCOMPARE(digest(db), before);
}

void TestStartConfig::goodDatabaseStartsWithoutABox()
{
    const QString db = data_->filePath(QStringLiteral("school.db"));
    makeDatabase(db);
    writeIni(QStringLiteral("[SQL]\nServer = \"%1\"\n").arg(db));
    ModalAnswerer boxes;
    QCOMPARE(start(boxes), QStringList());
    QCOMPARE(Form1->findChild<QComboBox *>(QStringLiteral("FlatComboBox1"))->currentText(), QStringLiteral("u1"));
    QVERIFY(dm->ADOConnection1->isOpen());
    // The department window read its list after the login window came up, without being shown.
    QVERIFY(!formYX->isVisible());
    QCOMPARE(formYX->DBGrid1->dataSet()->recordCount(), 1);
}

// The first start of the day writes a copy into "backups" beside the database once the login
// window is up; a second start that day writes none. The running program marks the database.
void TestStartConfig::dailyBackupAfterFirstPaint()
{
    const QString db = data_->filePath(QStringLiteral("school.db"));
    makeDatabase(db);
    writeIni(QStringLiteral("[sql]\nserver = %1\n").arg(db));
    const QString folder = data_->filePath(QStringLiteral("backups"));
    const auto copies = [&] { return QDir(folder).entryList({QStringLiteral("school-*.db")}, QDir::Files); };
    {
        ModalAnswerer boxes;
        QCOMPARE(start(boxes), QStringList());
        QVERIFY(QTest::qWaitFor([&] { return copies().size() == 1; }, 20000));
        QVERIFY(copies().first().startsWith(QStringLiteral("school-") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
        QCOMPARE(backup::programsUsing(db).size(), 1);
        destroyAllForms();
        QVERIFY(backup::programsUsing(db).isEmpty());
        QCOMPARE(boxes.count(), 0);
    }
    // The copy is the database as it was, ready to restore.
    backup::checkRestoreFile(QDir(folder).filePath(copies().first()));
    ModalAnswerer boxes;
    QCOMPARE(start(boxes), QStringList());
    QTest::qWait(300);
    destroyAllForms();
    QCOMPARE(copies().size(), 1);
    QCOMPARE(boxes.count(), 0);
}

// A backup folder that cannot be written: one box says so, the login window works as ever, and the
// database is untouched.
void TestStartConfig::failedDailyBackupSaysSoOnce()
{
    const QString db = data_->filePath(QStringLiteral("school.db"));
    makeDatabase(db);
    const QString blocker = data_->filePath(QStringLiteral("blocker"));
    QVERIFY(QFile(blocker).open(QIODevice::WriteOnly));
    writeIni(QStringLiteral("[sql]\nserver = %1\n[backup]\nfolder = %2/copies\n").arg(db, blocker));
    const QByteArray before = digest(db);
    ModalAnswerer boxes;
    QCOMPARE(start(boxes), QStringList());
    QVERIFY(QTest::qWaitFor([&] { return boxes.count() > 0; }, 20000));
    QTest::qWait(200);
    QCOMPARE(boxes.count(), 1);
    QVERIFY2(boxes.last().text.contains(QStringLiteral("自动备份没有完成"))
                 && boxes.last().text.contains(QDir::toNativeSeparators(blocker)),
             qPrintable(boxes.last().text));
    QCOMPARE(boxes.last().icon, QMessageBox::Warning);
    QCOMPARE(Form1->findChild<QComboBox *>(QStringLiteral("FlatComboBox1"))->currentText(), QStringLiteral("u1"));
    destroyAllForms();
    QCOMPARE(digest(db), before);
}

// A [backup] number that is no count: one box names the setting at start, no copy is written and
// none of the old ones is pruned.
void TestStartConfig::badRetentionNumberIsRefusedAtStart()
{
    const QString db = data_->filePath(QStringLiteral("school.db"));
    makeDatabase(db);
    const QString folder = data_->filePath(QStringLiteral("copies"));
    QVERIFY(QDir().mkpath(folder));
    const QString old = QDir(folder).filePath(backup::fileName(QStringLiteral("school"),
                                                               QDateTime(QDate::currentDate().addDays(-3), QTime(9, 0))));
    QVERIFY(QFile::copy(db, old));
    writeIni(QStringLiteral("[sql]\nserver = %1\n[backup]\nfolder = %2\ndaily = -1\n").arg(db, folder));
    ModalAnswerer boxes;
    QCOMPARE(start(boxes), QStringList());
    QVERIFY(QTest::qWaitFor([&] { return boxes.count() > 0; }, 20000));
    QTest::qWait(200);
    QCOMPARE(boxes.count(), 1);
    QVERIFY2(boxes.last().text.contains(QStringLiteral("[backup] daily = -1")), qPrintable(boxes.last().text));
    QCOMPARE(boxes.last().icon, QMessageBox::Warning);
    destroyAllForms();
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(old).fileName()});
}

// 文件 > 操作日志, directly above 退出, opens the log: shown with [ui] changelog = 1, hidden with 0,
// and without the key shown in the school's edition only.
void TestStartConfig::changeLogEntryWaitsForItsSetting()
{
    const QString db = data_->filePath(QStringLiteral("school.db"));
    makeDatabase(db);
    const struct {
        const char *ui;
        bool on;
    } cases[] = {
        {"", false},
        {"changelog = 0\n", false},
        {"changelog = 1\n", true},
        {"school = 1\n", true},
        {"school = 1\nchangelog = 0\n", false},
        {"school = 0\nchangelog = 1\n", true},
    };
    for (const auto &c : cases) {
        const bool on = c.on;
        writeIni(QStringLiteral("[sql]\nserver = %1\n[backup]\nfolder = %2\n[ui]\n%3")
                     .arg(db, data_->filePath(QStringLiteral("copies")), QString::fromUtf8(c.ui)));
        ModalAnswerer boxes;
        start(boxes);
        Form2->show();
        QMenu *file = Form2->findChild<QMenu *>(QStringLiteral("N1"));
        QVERIFY(file);
        QStringList names;
        for (QAction *a : file->actions())
            if (a->isVisible())
                names << a->objectName();
        // The school's edition has 备份与恢复 and 用户与权限 there too, and leads the menu with its
        // import entry.
        const bool school = QByteArray(c.ui).contains("school = 1");
        QVERIFY2(names.removeAll(QStringLiteral("fileImportAction")) == (school ? 1 : 0), c.ui);
        if (!on) {
            QVERIFY2(names == (school ? QStringList{"N20", "N21", "N22", "mnuBackup", "mnuPermissions", "N4"} : QStringList{"N20", "N21", "N22", "N4"}),
                     c.ui);
            QVERIFY2(!Form2->findChild<QAction *>(QStringLiteral("changeLogAction")), c.ui);
        } else {
            QVERIFY2(names == (school ? QStringList{"N20", "N21", "N22", "mnuBackup", "mnuPermissions", "changeLogAction", "N4"}
                                      : QStringList{"N20", "N21", "N22", "changeLogAction", "N4"}),
                     c.ui);
            auto *entry = Form2->findChild<QAction *>(QStringLiteral("changeLogAction"));
            QCOMPARE(entry->text(), QStringLiteral("操作日志"));
            QString opened;
            boxes.handleNextWindow([&](QWidget *w) {
                opened = w->objectName() + QLatin1Char('|') + w->windowTitle();
                static_cast<QDialog *>(w)->reject();
            });
            entry->trigger();
            QCOMPARE(opened, QStringLiteral("changeLog|操作日志"));
        }
        destroyAllForms();
    }
}

// A start while a restore replaces the embedded database: one box says so, the file is neither
// opened nor marked, and a start after the restore works as ever. (A restore, for its part, refuses
// while a program's mark is there.)
void TestStartConfig::startDuringARestoreOpensNothing()
{
    const QString db = data_->filePath(QStringLiteral("school.db"));
    makeDatabase(db);
    writeIni(QStringLiteral("[sql]\nserver = %1\n[backup]\nfolder = %2\n").arg(db, data_->filePath(QStringLiteral("copies"))));
    const QByteArray before = digest(db);
    {
        const backup::RestoreMark restoring(db);
        QVERIFY(restoring.held());
        ModalAnswerer boxes;
        const QStringList texts = start(boxes);
        QVERIFY(!texts.isEmpty());
        QVERIFY2(texts.first().contains(QStringLiteral("正在从备份恢复")) && texts.first().contains(QDir::toNativeSeparators(db)),
                 qPrintable(texts.first()));
        QVERIFY(!dm->ADOConnection1->isOpen());
        QVERIFY(backup::programsUsing(db).isEmpty());
        destroyAllForms();
        QCOMPARE(digest(db), before);
        QVERIFY(!QDir(data_->filePath(QStringLiteral("copies"))).exists());
    }
    ModalAnswerer boxes;
    QCOMPARE(start(boxes), QStringList());
    QVERIFY(dm->ADOConnection1->isOpen());
    QCOMPARE(backup::programsUsing(db).size(), 1);
}

QTEST_MAIN(TestStartConfig)
#include "tst_startconfig.moc"
