// Backups, restore and copy when things go wrong: a full disk under a restore or an export, a
// database reached through a symbolic link, a backup of another schema or with damaged pages, the
// files' modes, the [backup] numbers, a copy while the source is in use, what killed runs leave
// behind, a damaged database file, and which copies the pruning keeps.
#include "data/backup.h"
#include "data/connection.h"
#include "data/connectionsettings.h"
#include "data/dberror.h"
#include "data/query.h"
#include "data/schema.h"
#include "support/setuptool.h"
#include "ui/grid.h"
#include "ui/gridexport.h"
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using jxtest::runSetup;
using jxtest::SetupRun;
using jxtest::setupProgram;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(bytes);
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::unique_ptr<Connection> sqliteFile(const QString &file)
{
    static int n = 0;
    auto c = std::make_unique<Connection>(QStringLiteral("tst_backupfaults_%1").arg(++n));
    ConnectionSettings s;
    s.backend = Backend::SQLite;
    s.server = file;
    c->setSettings(s);
    return c;
}

// A new embedded database of this system at `file`, with `trainees` rows of some length.
void makeDatabase(const QString &file, int trainees = 0)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile(file).open(QIODevice::WriteOnly);
    auto c = sqliteFile(file);
    schema::createTables(*c);
    c->run(QStringLiteral("insert into admin(admin, pass) values('boss', 'x')"));
    c->run(QStringLiteral("insert into 教练(名称, 电话, 性别) values('王师傅', '1', '男')"));
    if (trainees > 0)
        c->run(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < :n) "
                              "insert into 受训人员信息(xh, xm, jg) select printf('T%06d', i), '某人', "
                              "printf('%0100d', i) from n"),
               {{QStringLiteral("n"), trainees}});
    c->close();
}

QString quickCheck(const QString &file)
{
    auto c = sqliteFile(file);
    QString answer;
    try {
        QSqlQuery q = c->run(QStringLiteral("pragma quick_check"));
        answer = q.next() ? q.value(0).toString() : QStringLiteral("<none>");
    } catch (const DbError &e) {
        answer = e.message();
    }
    c->close();
    return answer;
}

QStringList configArgs(const QString &config) { return {QStringLiteral("--config"), config}; }

QStringList filesIn(const QString &folder, const QStringList &patterns = {})
{
    QStringList names = QDir(folder).entryList(patterns, QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

// Runs the setup tool with a file-size limit of `kib` KiB: every file it writes ends there, as on
// a full disk (a write that crosses the limit is cut short, the next one fails).
SetupRun runSetupWithFileLimit(int kib, const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("bash"),
            QStringList{QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f %1; exec \"$0\" \"$@\"").arg(kib),
                        setupProgram()} + args);
    SetupRun r;
    p.closeWriteChannel();
    if (!p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

#ifdef Q_OS_UNIX
// A small disk of its own (tmpfs), for root only; unmounted when it goes.
struct SmallDisk {
    QString path;
    bool mounted = false;
    SmallDisk(const QString &where, const QString &size)
        : path(where)
    {
        QDir().mkpath(path);
        if (geteuid() != 0)
            return;
        mounted = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                             QStringLiteral("size=") + size, QStringLiteral("tmpfs"), path})
                  == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {path});
    }
};

// A file-size limit for this process while it lives: a full disk for what the test calls.
struct FileSizeLimit {
    rlimit before{};
    void (*handler)(int) = nullptr;
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &before);
        handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = before;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, handler);
    }
};

struct Umask {
    mode_t before;
    explicit Umask(mode_t mask) : before(::umask(mask)) {}
    ~Umask() { ::umask(before); }
};

int modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
#endif

// The program, copied beside a SysConfig.ini naming `database`, started on the offscreen platform.
struct RunningProgram {
    QTemporaryDir dir;
    QProcess process;
    explicit RunningProgram(const QString &database)
    {
        const QString exe = QDir(dir.path()).filePath(QStringLiteral("jiaxiao"));
        QFile::copy(QStringLiteral(JX_BINARY_DIR "/jiaxiao"), exe);
        writeFile(QDir(dir.path()).filePath(QStringLiteral("SysConfig.ini")),
                  QStringLiteral("[sql]\nserver = %1\n[backup]\nfolder = %2\n")
                      .arg(database, QDir(dir.path()).filePath(QStringLiteral("copies")))
                      .toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(exe, {});
    }
    ~RunningProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

QString markOf(const QString &database, qint64 pid)
{
    return database + QStringLiteral(".in-use-") + QString::number(pid);
}

bool waitForFile(const QString &path, bool present = true)
{
    return QTest::qWaitFor([&] { return QFileInfo::exists(path) == present; }, 20000);
}

// A grid over `rows` rows of about 300 characters each, for the exports.
struct LongGrid {
    Query query;
    QWidget window;
    ui::DataGrid *grid = nullptr;
    explicit LongGrid(int rows, Connection *connection = nullptr) : query(connection)
    {
        query.setSql(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                    "select i, printf('%0300d', i) as u from n")
                         .arg(rows));
        query.open();
        grid = new ui::DataGrid(&window, QStringLiteral("grid"));
        grid->setDataSource(newDataSource(&query, &window, QStringLiteral("ds")));
    }
};
} // namespace

class TestBackupFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void restoreOnAFullDisk_data();
    void restoreOnAFullDisk();
    void copyOnAFullDisk();
    void exportOnAFullDisk_data();
    void exportOnAFullDisk();
    void damagedPagesAreRefused();
    void symlinkedDatabase_data();
    void symlinkedDatabase();
    void restoreComparesColumns_data();
    void restoreComparesColumns();
    void filesGetTheDatabasesMode_data();
    void filesGetTheDatabasesMode();
    void retentionNumbers_data();
    void retentionNumbers();
    void copyRefusedWhileTheSourceIsInUse();
    void terminatedProgramRemovesItsMark();
    void staleFilesGoAtTheNextRun();
    void damagedDatabaseIsNamedAsSuch_data();
    void damagedDatabaseIsNamedAsSuch();

private:
    std::unique_ptr<Connection> memory_; // for the grids' queries
};

void TestBackupFaults::initTestCase()
{
    memory_ = std::make_unique<Connection>(QStringLiteral("tst_backupfaults_memory"));
    ConnectionSettings s;
    s.server = QStringLiteral(":memory:");
    memory_->setSettings(s);
    Connection::setDefaultConnection(memory_.get());
}

// ---- A full disk -----------------------------------------------------------------------------

void TestBackupFaults::restoreOnAFullDisk_data()
{
    QTest::addColumn<bool>("tmpfs");
    QTest::newRow("a file-size limit") << false;
    QTest::newRow("a tmpfs of 3 MB (root only)") << true;
}

// A restore that runs out of disk while it writes the new file refuses, says so, and leaves the
// database as it was, byte for byte, with no half-written file beside it.
void TestBackupFaults::restoreOnAFullDisk()
{
#ifndef Q_OS_UNIX
    QSKIP("file-size limits and tmpfs are POSIX");
#else
    QFETCH(bool, tmpfs);
    QTemporaryDir dir;
    std::unique_ptr<SmallDisk> disk;
    QString home = dir.filePath(QStringLiteral("disk"));
    if (tmpfs) {
        disk = std::make_unique<SmallDisk>(home, QStringLiteral("3m"));
        if (!disk->mounted)
            QSKIP("no tmpfs: not root, or mounts are not allowed here");
    }
    const QString live = QDir(home).filePath(QStringLiteral("驾校.db"));
    const QString big = dir.filePath(QStringLiteral("big.db"));
    makeDatabase(live);
    makeDatabase(big, tmpfs ? 30000 : 15000); // larger than what is free
    QVERIFY(QFileInfo(big).size() > (tmpfs ? 3 : 1.5) * 1024 * 1024);
    const QString config = dir.filePath(QStringLiteral("SysConfig.ini"));
    writeFile(config, QStringLiteral("[sql]\nserver = %1\n[backup]\nfolder = %2\n")
                          .arg(live, QDir(home).filePath(QStringLiteral("kept")))
                          .toUtf8());
    const QByteArray before = fileBytes(live);
    const SetupRun r = tmpfs ? runSetup(configArgs(config) + QStringList{"restore", big})
                             : runSetupWithFileLimit(1500, configArgs(config) + QStringList{"restore", big});
    QVERIFY2(r.exitCode > 0, qPrintable(r.out + r.err));
    QVERIFY2(!r.out.contains(QStringLiteral("Restored")), qPrintable(r.out));
    QVERIFY2(r.err.contains(QStringLiteral("数据库未改动")), qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("磁盘已满")), qPrintable(r.err));
    QCOMPARE(fileBytes(live), before);
    QCOMPARE(quickCheck(live), QStringLiteral("ok"));
    QCOMPARE(filesIn(home), QStringList{QStringLiteral("驾校.db")});
#endif
}

// A copy into a new embedded file that runs out of disk fails (SQLite checks its own writes and
// says why) and leaves no file behind; the source is as it was.
void TestBackupFaults::copyOnAFullDisk()
{
#ifndef Q_OS_UNIX
    QSKIP("file-size limits are POSIX");
#else
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("驾校.db"));
    makeDatabase(source, 15000);
    const QString target = dir.filePath(QStringLiteral("out/copy.db"));
    const QString from = dir.filePath(QStringLiteral("from.ini"));
    const QString to = dir.filePath(QStringLiteral("to.ini"));
    writeFile(from, QStringLiteral("[sql]\nserver = %1\n").arg(source).toUtf8());
    writeFile(to, QStringLiteral("[sql]\nserver = %1\n").arg(target).toUtf8());
    const QByteArray before = fileBytes(source);
    const SetupRun r = runSetupWithFileLimit(1500, {"copy", "--from", from, "--to", to});
    QVERIFY2(r.exitCode > 0, qPrintable(r.out + r.err));
    QVERIFY2(!r.out.contains(QStringLiteral("Copied")), qPrintable(r.out));
    QCOMPARE(filesIn(dir.filePath(QStringLiteral("out"))), QStringList());
    QCOMPARE(fileBytes(source), before);
#endif
}

void TestBackupFaults::exportOnAFullDisk_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("csv") << "list.csv";
    QTest::newRow("xlsx") << "list.xlsx";
}

// An export cut short by a full disk ends in an error, and the file that was there stays as it was;
// no temporary file is left beside it.
void TestBackupFaults::exportOnAFullDisk()
{
#ifndef Q_OS_UNIX
    QSKIP("file-size limits are POSIX");
#else
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    writeFile(path, "the export before\n");
    LongGrid g(20000);
    {
        const FileSizeLimit limit(128 * 1024);
        try {
            ui::exportGrid(g.grid, path);
            QFAIL("an export cut short was reported as written");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("无法写入文件")), qPrintable(e.message()));
        }
    }
    QCOMPARE(fileBytes(path), QByteArray("the export before\n"));
    QCOMPARE(filesIn(dir.path()), QStringList{name});
    // The same export on a disk with room is whole.
    ui::exportGrid(g.grid, path);
    QVERIFY(QFileInfo(path).size() > 128 * 1024);
#endif
}

// A backup whose header and tables are sound but whose pages are damaged is refused by restore.
void TestBackupFaults::damagedPagesAreRefused()
{
    QTemporaryDir dir;
    const QString live = dir.filePath(QStringLiteral("驾校.db"));
    const QString damaged = dir.filePath(QStringLiteral("damaged.db"));
    makeDatabase(live);
    makeDatabase(damaged, 3000);
    {
        // A page of the trainees' rows in the middle: the schema and the header stay readable.
        auto c = sqliteFile(damaged);
        QSqlQuery q = c->run(QStringLiteral("pragma page_size"));
        q.next();
        const int pageSize = q.value(0).toInt();
        q = QSqlQuery();
        c->close();
        QFile f(damaged);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const qint64 pages = f.size() / pageSize;
        QVERIFY(pages > 20);
        f.seek((pages / 2) * pageSize + 8);
        f.write(QByteArray(pageSize - 16, '\x5a'));
    }
    {
        auto c = sqliteFile(damaged);
        QCOMPARE(c->run(QStringLiteral("select count(*) from sqlite_master")).next(), true);
        QCOMPARE(schema::columnsOf(*c, QStringLiteral("受训人员信息")).size(), 10);
        c->close();
    }
    const QString config = dir.filePath(QStringLiteral("SysConfig.ini"));
    writeFile(config, QStringLiteral("[sql]\nserver = %1\n").arg(live).toUtf8());
    const QByteArray before = fileBytes(live);
    const SetupRun r = runSetup(configArgs(config) + QStringList{"restore", damaged});
    QVERIFY2(r.exitCode > 0, qPrintable(r.out + r.err));
    QVERIFY2(r.err.contains(QStringLiteral("未通过检查")), qPrintable(r.err));
    QCOMPARE(fileBytes(live), before);
}

// ---- A database reached through a symbolic link ----------------------------------------------

void TestBackupFaults::symlinkedDatabase_data()
{
    QTest::addColumn<bool>("programByLink");
    QTest::addColumn<bool>("toolByLink");
    QTest::newRow("program by the link, tool by the file") << true << false;
    QTest::newRow("program by the file, tool by the link") << false << true;
    QTest::newRow("both by the link") << true << true;
}

// A program that uses the database under one name blocks a restore and a copy under the other;
// with no program, a restore through the link replaces the file the link names, and the link stays
// a link.
void TestBackupFaults::symlinkedDatabase()
{
#ifndef Q_OS_UNIX
    QSKIP("symbolic links need privileges on Windows");
#else
    QFETCH(bool, programByLink);
    QFETCH(bool, toolByLink);
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("data/驾校.db"));
    const QString link = dir.filePath(QStringLiteral("link/jx.db"));
    makeDatabase(real);
    QDir().mkpath(QFileInfo(link).absolutePath());
    QVERIFY(QFile::link(real, link));
    const QString backupFile = dir.filePath(QStringLiteral("copy.db"));
    makeDatabase(backupFile, 10);
    const QString config = dir.filePath(QStringLiteral("SysConfig.ini"));
    writeFile(config, QStringLiteral("[sql]\nserver = %1\n[backup]\nfolder = %2\n")
                          .arg(toolByLink ? link : real, dir.filePath(QStringLiteral("kept")))
                          .toUtf8());
    const QString target = dir.filePath(QStringLiteral("target.ini"));
    writeFile(target, QStringLiteral("[sql]\nserver = %1\n").arg(dir.filePath(QStringLiteral("target.db"))).toUtf8());
    const QByteArray before = fileBytes(real);
    {
        backup::RunningMark mark(programByLink ? link : real);
        QVERIFY(mark.held());
        QCOMPARE(backup::programsUsing(programByLink ? real : link).size(), 1);
        SetupRun r = runSetup(configArgs(config) + QStringList{"restore", backupFile});
        QVERIFY2(r.exitCode > 0 && r.err.contains(QStringLiteral("正在被程序使用")), qPrintable(r.out + r.err));
        QCOMPARE(fileBytes(real), before);
        r = runSetup({"copy", "--from", config, "--to", target});
        QVERIFY2(r.exitCode > 0 && r.err.contains(QStringLiteral("正在被程序使用")), qPrintable(r.out + r.err));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("target.db"))));
    }
    // The same folder of copies and the same name, whichever way the file is named.
    ConnectionSettings byLink, byFile;
    byLink.server = link;
    byFile.server = real;
    const backup::Policy policy;
    QCOMPARE(backup::folderFor(policy, byLink, config), backup::folderFor(policy, byFile, config));
    QCOMPARE(backup::baseNameOf(byLink), backup::baseNameOf(byFile));

    const SetupRun r = runSetup(configArgs(config) + QStringList{"restore", backupFile});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), QFileInfo(real).absoluteFilePath());
    QCOMPARE(fileBytes(real), fileBytes(backupFile));
#endif
}

// ---- Restoring a backup of another schema ----------------------------------------------------

void TestBackupFaults::restoreComparesColumns_data()
{
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QStringList>("says"); // empty: restored
    QTest::newRow("a coach without a phone")
        << QStringList{"alter table 教练 drop column 电话"} << QStringList{"教练", "电话"};
    QTest::newRow("a vehicle with a column of another program")
        << QStringList{"alter table 车辆 add column 颜色 varchar(20)"} << QStringList{"车辆", "颜色"};
    QTest::newRow("a trainee table without its hidden columns")
        << QStringList{"alter table 部门 rename column 名称 to 部门名称"} << QStringList{"部门", "名称"};
    // Made before the change log, the log of wrong passwords and the school's records: restored,
    // then upgraded as jiaxiao-setup upgrade does.
    QTest::newRow("an older schema the upgrade knows")
        << QStringList{"drop table 车辆年检保险", "drop table 学时记录", "drop table 考试记录", "drop table 学时要求",
                       "drop table 教学设置", "drop table change_log", "drop table login_failure"}
        << QStringList{};
}

// A backup whose tables lack a column the program expects, or hold one it does not know, is refused
// naming the table and the column; the database stays as it was. One of an older schema that the
// upgrade knows is restored and gets the later tables.
void TestBackupFaults::restoreComparesColumns()
{
    QFETCH(QStringList, changes);
    QFETCH(QStringList, says);
    QTemporaryDir dir;
    const QString live = dir.filePath(QStringLiteral("驾校.db"));
    const QString other = dir.filePath(QStringLiteral("other.db"));
    makeDatabase(live);
    makeDatabase(other, 5);
    {
        auto c = sqliteFile(other);
        c->run(QStringLiteral("pragma foreign_keys = off"));
        for (const QString &sql : changes)
            c->run(sql);
        c->close();
    }
    const QString config = dir.filePath(QStringLiteral("SysConfig.ini"));
    writeFile(config, QStringLiteral("[sql]\nserver = %1\n").arg(live).toUtf8());
    const QByteArray before = fileBytes(live);
    const SetupRun r = runSetup(configArgs(config) + QStringList{"restore", other});
    if (!says.isEmpty()) {
        QVERIFY2(r.exitCode > 0, qPrintable(r.out + r.err));
        for (const QString &word : says)
            QVERIFY2(r.err.contains(word), qPrintable(word + QStringLiteral(": ") + r.err));
        QCOMPARE(fileBytes(live), before);
        return;
    }
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    auto c = sqliteFile(live);
    for (const QString &table : schema::systemTables())
        QVERIFY2(schema::tableExists(*c, table), qPrintable(table));
    QCOMPARE(c->run(QStringLiteral("select count(*) from 受训人员信息")).next(), true);
    QSqlQuery q = c->run(QStringLiteral("select count(*) from 受训人员信息"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 5);
    q = c->run(QStringLiteral("select count(*) from 教学设置"));
    QVERIFY(q.next());
    QVERIFY(q.value(0).toInt() > 0); // the settings' defaults, as the upgrade gives them
    q = QSqlQuery();
    c->close();
}

// ---- Modes -----------------------------------------------------------------------------------

void TestBackupFaults::filesGetTheDatabasesMode_data()
{
    QTest::addColumn<int>("databaseMode");
    QTest::addColumn<int>("copyMode");
    QTest::newRow("0600") << 0600 << 0600;
    QTest::newRow("0640: at most the owner's") << 0640 << 0600;
    QTest::newRow("0644: at most the owner's") << 0644 << 0600;
    QTest::newRow("0400") << 0400 << 0400;
}

// Backups (dated and named) and the copy a restore keeps of the database it replaces get the
// database file's mode, at most the owner's read and write, whatever the umask; the restored
// database keeps the mode it had; an export gets the database file's mode (and its owner's write).
void TestBackupFaults::filesGetTheDatabasesMode()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX modes");
#else
    QFETCH(int, databaseMode);
    QFETCH(int, copyMode);
    const Umask open(0);
    QTemporaryDir dir;
    const QString live = dir.filePath(QStringLiteral("驾校.db"));
    makeDatabase(live, 10);
    QCOMPARE(::chmod(QFile::encodeName(live).constData(), mode_t(databaseMode)), 0);
    const QString folder = dir.filePath(QStringLiteral("copies"));
    const QString config = dir.filePath(QStringLiteral("SysConfig.ini"));
    writeFile(config, QStringLiteral("[sql]\nserver = %1\n[backup]\nfolder = %2\n").arg(live, folder).toUtf8());
    SetupRun r = runSetup(configArgs(config) + QStringList{"backup"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QStringList copies = filesIn(folder);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(QString::number(modeOf(QDir(folder).filePath(copies.first())), 8), QString::number(copyMode, 8));
    const QString named = dir.filePath(QStringLiteral("named.db"));
    r = runSetup(configArgs(config) + QStringList{"backup", named});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(QString::number(modeOf(named), 8), QString::number(copyMode, 8));

    ::chmod(QFile::encodeName(named).constData(), 0644);
    r = runSetup(configArgs(config) + QStringList{"restore", named});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QStringList kept = filesIn(folder, {QStringLiteral("*-replaced-*")});
    QCOMPARE(kept.size(), 1);
    QCOMPARE(QString::number(modeOf(QDir(folder).filePath(kept.first())), 8), QString::number(copyMode, 8));
    QCOMPARE(QString::number(modeOf(live), 8), QString::number(databaseMode, 8));

    // An export of rows read from the database.
    auto c = sqliteFile(live);
    {
        LongGrid g(10, c.get());
        const QString csv = dir.filePath(QStringLiteral("list.csv"));
        const QString xlsx = dir.filePath(QStringLiteral("list.xlsx"));
        ui::exportGrid(g.grid, csv);
        ui::exportGrid(g.grid, xlsx);
        // The owner may always write over an export of his.
        const int exportMode = databaseMode | 0600;
        QCOMPARE(QString::number(modeOf(csv), 8), QString::number(exportMode, 8));
        QCOMPARE(QString::number(modeOf(xlsx), 8), QString::number(exportMode, 8));
    }
    c->close();
#endif
}

// ---- [backup] daily and weekly ---------------------------------------------------------------

void TestBackupFaults::retentionNumbers_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("refusedNaming"); // empty: accepted
    QTest::addColumn<int>("kept");              // copies in the folder afterwards
    QTest::newRow("daily = 0 keeps only today's") << "daily = 0\nweekly = 0\n" << "" << 1;
    QTest::newRow("defaults when absent") << "" << "" << 4;
    QTest::newRow("an empty value is the default") << "daily =\nweekly =\n" << "" << 4;
    QTest::newRow("blanks around a number") << "daily =  2 \nweekly = 0\n" << "" << 2;
    QTest::newRow("daily = -1") << "daily = -1\n" << "daily" << 3;
    QTest::newRow("daily not a number") << "daily = many\n" << "daily" << 3;
    QTest::newRow("daily a fraction") << "daily = 1.5\n" << "daily" << 3;
    QTest::newRow("daily huge") << "daily = 99999999999\n" << "daily" << 3;
    QTest::newRow("daily beyond ten years") << "daily = 3651\n" << "daily" << 3;
    QTest::newRow("weekly = -2") << "weekly = -2\n" << "weekly" << 3;
    QTest::newRow("weekly not a number") << "weekly = 8w\n" << "weekly" << 3;
}

// A number of [backup] that is no count of days or weeks is refused, naming the setting, and nothing
// is written or pruned; zero is taken when written as such, and the backup's line says so.
void TestBackupFaults::retentionNumbers()
{
    QFETCH(QString, settings);
    QFETCH(QString, refusedNaming);
    QFETCH(int, kept);
    QTemporaryDir dir;
    const QString live = dir.filePath(QStringLiteral("驾校.db"));
    makeDatabase(live);
    const QString folder = dir.filePath(QStringLiteral("copies"));
    QDir().mkpath(folder);
    // Three older copies, on three days of three weeks.
    const QDate today = QDate::currentDate();
    for (int weeks : {1, 2, 3})
        QVERIFY(QFile::copy(live, QDir(folder).filePath(backup::fileName(QStringLiteral("驾校"),
                                                                          QDateTime(today.addDays(-7 * weeks), QTime(9, 0))))));
    const QString config = dir.filePath(QStringLiteral("SysConfig.ini"));
    writeFile(config, QStringLiteral("[sql]\nserver = %1\n[backup]\nfolder = %2\n%3").arg(live, folder, settings).toUtf8());
    if (!refusedNaming.isEmpty()) {
        try {
            backup::readPolicy(config);
            QFAIL("a bad number was taken");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(refusedNaming), qPrintable(e.message()));
        }
    }
    const SetupRun r = runSetup(configArgs(config) + QStringList{"backup"});
    QCOMPARE(filesIn(folder).size(), kept);
    if (!refusedNaming.isEmpty()) {
        QVERIFY(r.exitCode > 0);
        QVERIFY2(r.err.contains(QStringLiteral("[backup] ") + refusedNaming), qPrintable(r.err));
        return;
    }
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    if (settings.contains(QStringLiteral("daily = 0")))
        QVERIFY2(r.out.contains(QStringLiteral("daily = 0")), qPrintable(r.out));
}

// ---- Copy while the source is in use ---------------------------------------------------------

// A copy from an embedded database that a program uses is refused, names the program and writes
// nothing; once the program is gone, it copies.
void TestBackupFaults::copyRefusedWhileTheSourceIsInUse()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("驾校.db"));
    makeDatabase(source, 10);
    const QString from = dir.filePath(QStringLiteral("from.ini"));
    const QString to = dir.filePath(QStringLiteral("to.ini"));
    const QString target = dir.filePath(QStringLiteral("target/copy.db"));
    writeFile(from, QStringLiteral("[sql]\nserver = %1\n").arg(source).toUtf8());
    writeFile(to, QStringLiteral("[sql]\nserver = %1\n").arg(target).toUtf8());
    {
        backup::RunningMark mark(source);
        const SetupRun r = runSetup({"copy", "--from", from, "--to", to});
        QVERIFY2(r.exitCode > 0, qPrintable(r.out + r.err));
        QVERIFY2(r.err.contains(QStringLiteral("正在被程序使用")) && r.err.contains(QStringLiteral("pid")), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(target));
        // --force is for a server's source, whose sessions it cannot stop: a file's programs can quit.
        const SetupRun forced = runSetup({"copy", "--force", "--from", from, "--to", to});
        QVERIFY2(forced.exitCode > 0, qPrintable(forced.out + forced.err));
        QVERIFY(!QFileInfo::exists(target));
    }
    const SetupRun r = runSetup({"copy", "--from", from, "--to", to});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    auto c = sqliteFile(target);
    QSqlQuery q = c->run(QStringLiteral("select count(*) from 受训人员信息"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 10);
    q = QSqlQuery();
    c->close();
}

// ---- What stopped runs leave behind ----------------------------------------------------------

// SIGTERM ends the program as quitting does: its mark beside the database goes. A program killed
// outright leaves its mark, which the next program's start removes.
void TestBackupFaults::terminatedProgramRemovesItsMark()
{
#ifndef Q_OS_UNIX
    QSKIP("signals are POSIX");
#else
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("驾校.db"));
    makeDatabase(database);
    {
        RunningProgram program(database);
        QVERIFY(program.process.waitForStarted());
        const QString mark = markOf(database, program.process.processId());
        QVERIFY2(waitForFile(mark), qPrintable(filesIn(dir.path()).join(' ')));
        program.process.terminate();
        QVERIFY(program.process.waitForFinished(20000));
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
        QVERIFY2(!QFileInfo::exists(mark), qPrintable(filesIn(dir.path()).join(' ')));
    }
    QString left;
    {
        RunningProgram program(database);
        QVERIFY(program.process.waitForStarted());
        left = markOf(database, program.process.processId());
        QVERIFY(waitForFile(left));
        program.process.kill();
        QVERIFY(program.process.waitForFinished(20000));
    }
    QVERIFY(QFileInfo::exists(left));
    {
        // The program started next removes it once its login window is up (not before: the look
        // through the folder would hold up the window), and keeps its own.
        RunningProgram program(database);
        QVERIFY(program.process.waitForStarted());
        const QString own = markOf(database, program.process.processId());
        QVERIFY(waitForFile(own));
        QVERIFY2(waitForFile(left, false), qPrintable(filesIn(dir.path()).join(' ')));
        QVERIFY(QFileInfo::exists(own));
        program.process.kill();
        QVERIFY(program.process.waitForFinished(20000));
        left = own;
    }
    QVERIFY(QFileInfo::exists(left));
    const backup::RunningMark next(database);
    QVERIFY(next.held());
    QVERIFY2(!QFileInfo::exists(left), qPrintable(filesIn(dir.path()).join(' ')));
    QCOMPARE(filesIn(dir.path(), {QStringLiteral("*.in-use-*")}),
             QStringList{QFileInfo(markOf(database, QCoreApplication::applicationPid())).fileName()});
#endif
}

// A backup's partial file and an export's temporary file of a run that was killed are removed by the
// next backup or export into that folder; those of a run still going (its mark held) stay.
void TestBackupFaults::staleFilesGoAtTheNextRun()
{
    QTemporaryDir dir;
    const QString live = dir.filePath(QStringLiteral("驾校.db"));
    makeDatabase(live);
    const QString folder = dir.filePath(QStringLiteral("copies"));
    const QString stalePartial = QDir(folder).filePath(QStringLiteral("驾校-20250101-090000.db.partial"));
    const QString livePartial = QDir(folder).filePath(QStringLiteral("驾校-20250102-090000.db.partial"));
    writeFile(stalePartial, QByteArray(100000, 'x'));
    writeFile(livePartial, QByteArray(100000, 'y'));
    QLockFile writing(livePartial + QStringLiteral(".lock"));
    QVERIFY(writing.tryLock(0));
    const QString config = dir.filePath(QStringLiteral("SysConfig.ini"));
    writeFile(config, QStringLiteral("[sql]\nserver = %1\n[backup]\nfolder = %2\n").arg(live, folder).toUtf8());
    ConnectionSettings settings;
    settings.server = live;
    QVERIFY(!backup::dailyCopy(settings, config, QDate::currentDate()).isEmpty());
    QVERIFY(!QFileInfo::exists(stalePartial));
    QVERIFY(QFileInfo::exists(livePartial));
    // The next day's start finds the day's copy made, and still clears what a killed run left.
    writeFile(stalePartial, QByteArray(100, 'x'));
    QCOMPARE(backup::dailyCopy(settings, config, QDate::currentDate()), QString());
    QVERIFY(!QFileInfo::exists(stalePartial));
    writeFile(stalePartial, QByteArray(100, 'x'));
    const SetupRun r = runSetup(configArgs(config) + QStringList{"backup"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(stalePartial));
    QVERIFY(QFileInfo::exists(livePartial));
    writing.unlock();

    // An export's hidden temporary files: one of a killed export, one of an export under way.
    const QString exports = dir.filePath(QStringLiteral("exports"));
    const QString staleTemp = QDir(exports).filePath(QStringLiteral(".名单.xlsx.Ab12Cd"));
    const QString liveTemp = QDir(exports).filePath(QStringLiteral(".other.xlsx.Zz9Yx8"));
    const QString userFile = QDir(exports).filePath(QStringLiteral(".notes.txt"));
    writeFile(staleTemp, QByteArray());
    writeFile(liveTemp, QByteArray());
    writeFile(userFile, "mine");
    QLockFile exporting(liveTemp + QStringLiteral(".lock"));
    QVERIFY(exporting.tryLock(0));
    LongGrid g(3);
    ui::exportGrid(g.grid, QDir(exports).filePath(QStringLiteral("名单.xlsx")));
    QCOMPARE(filesIn(exports), (QStringList{QStringLiteral(".notes.txt"), QStringLiteral(".other.xlsx.Zz9Yx8"),
                                            QStringLiteral(".other.xlsx.Zz9Yx8.lock"), QStringLiteral("名单.xlsx")}));
}

// ---- A damaged database file -----------------------------------------------------------------

void TestBackupFaults::damagedDatabaseIsNamedAsSuch_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("text") << "text" << "is not a database or is damaged";
    QTest::newRow("header zeroed") << "header" << "is not a database or is damaged";
    QTest::newRow("users' table damaged") << "pages" << "is not a database or is damaged";
    QTest::newRow("an empty file has no tables") << "empty" << "has no tables";
}

// The setup tool on a file that is not a database, or a damaged one, says so and what to do, rather
// than that the file has no tables; an empty file is a database without tables.
void TestBackupFaults::damagedDatabaseIsNamedAsSuch()
{
    QFETCH(QString, kind);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("驾校.db"));
    if (kind == QLatin1String("text")) {
        writeFile(file, QByteArray("name,phone\n王,1\n").repeated(400));
    } else if (kind == QLatin1String("empty")) {
        writeFile(file, QByteArray());
    } else {
        makeDatabase(file, 100);
        QByteArray bytes = fileBytes(file);
        if (kind == QLatin1String("header")) {
            bytes.replace(0, 100, QByteArray(100, '\0'));
        } else {
            // The pages of the users' table and of its key, which hold its only row.
            auto c = sqliteFile(file);
            QSqlQuery q = c->run(QStringLiteral("select rootpage from sqlite_master where tbl_name = 'admin' and rootpage > 0"));
            QList<int> roots;
            while (q.next())
                roots << q.value(0).toInt();
            q = c->run(QStringLiteral("pragma page_size"));
            QVERIFY(q.next());
            const int pageSize = q.value(0).toInt();
            q = QSqlQuery();
            c->close();
            QCOMPARE(roots.size(), 2);
            for (int root : roots)
                bytes.replace((root - 1) * pageSize, pageSize, QByteArray(pageSize, '\xff'));
        }
        writeFile(file, bytes);
    }
    const QString config = dir.filePath(QStringLiteral("SysConfig.ini"));
    writeFile(config, QStringLiteral("[sql]\nserver = %1\n").arg(file).toUtf8());
    const SetupRun r = runSetup(configArgs(config) + QStringList{"upgrade"});
    QVERIFY(r.exitCode > 0);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    if (kind != QLatin1String("empty")) {
        QVERIFY2(r.err.contains(QStringLiteral("jiaxiao-setup restore")), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("has no tables")), qPrintable(r.err));
    }
}

QTEST_MAIN(TestBackupFaults)
#include "tst_backupfaults.moc"
