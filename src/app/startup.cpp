// The start-up sequence: the application object, dm and every window in the order of the window list.
#include "app/startup.h"
#include "app/windowlist.h"
#include "app/termination.h"
#include "data/backup.h"
#include "data/connectionuse.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/profile.h"
#include "data/sysconfig.h"
#include "forms/shell/Unit1.h"
#include "ui/deferred.h"
#include "ui/fonts.h"
#include "ui/guard.h"
#include "ui/language.h"
#include "ui/messages.h"
#include "ui/readprogress.h"
#include "ui/startupreads.h"
#include <QApplication>
#include <QDir>
#include <QThread>

namespace {
// The day's copy, on a thread of its own. A QThread subclass, not QThread::create: that goes through
// std::async, whose thread-local state links the program to the dynamic loader itself.
class DailyBackup : public QThread {
public:
    DailyBackup(const ConnectionSettings &settings, const QString &ini, const QDate &today)
        : settings_(settings), ini_(ini), today_(today)
    {
    }

private:
    void run() override
    {
        try {
            const QString copy = backup::dailyCopy(settings_, ini_, today_);
            if (!copy.isEmpty()) {
                const QString note = backup::retentionNote(backup::readPolicy(ini_));
                qInfo().noquote() << QStringLiteral("Wrote the day's copy %1%2")
                                         .arg(QDir::toNativeSeparators(copy), note.isEmpty() ? QString() : QStringLiteral("; ") + note);
            }
        } catch (const DbError &e) {
            const QString text = QStringLiteral("今天的自动备份没有完成：%1。\n程序照常运行，数据库没有改动；"
                                                "请检查 SysConfig.ini 的 [backup] 设置、备份文件夹和磁盘空间。")
                                     .arg(e.message());
            QMetaObject::invokeMethod(
                qApp, [text] { ui::messageBox(QApplication::activeWindow(), text, QStringLiteral("提示"), QMessageBox::Warning); },
                Qt::QueuedConnection);
        }
    }
    const ConnectionSettings settings_;
    const QString ini_;
    const QDate today_;
};

QThread *g_dailyBackup = nullptr;

// The first start of a day copies the embedded database into its backup folder, on a thread and
// a connection of its own, so that the login window is not kept waiting. A copy that fails says so
// once; the program goes on either way.
void startDailyBackup()
{
    Connection *c = dm ? dm->ADOConnection1 : nullptr;
    if (g_dailyBackup || !c || conn::settings(*c).backend != Backend::SQLite || !conn::isOpen(*c))
        return;
    // Only a file that passed its check is copied: a damaged copy would push a sound one out of
    // those kept. A check still pending runs now (a failure leaves the connection unusable, closed).
    conn::runPendingCheck(*c);
    if (!conn::isOpen(*c))
        return;
    g_dailyBackup = new DailyBackup(conn::settings(*c), SysConfigPath(), QDate::currentDate());
    g_dailyBackup->start();
}

// The data module, where the window list has its place: a connection that fails to open shows its
// error and start-up goes on. The embedded database's check of its file starts once the login
// window has been painted, first among the reads queued here, on a thread of its own: it reads the
// whole file, which takes a while for a large one, and the user goes on meanwhile. It comes before
// any write (a write waits for it). The marks that killed programs left beside the file go then
// too: looking for them reads the whole folder, which may hold many files. A data module that
// exists already (the tests make their own) is kept.
void createDataModule()
{
    if (dm)
        return;
    dm = new Tdm;
    dm->setIntegrityCheckDeferred(true);
    dm->setMarkSweepDeferred(true);
    ui::guarded([] { dm->DataModuleCreate(); });
    ui::queueStartupRead(dm, [] {
        dm->sweepStaleMarks();
        conn::startPendingCheck(*dm->ADOConnection1, [] {
            // A file that failed the check says so, and is not copied.
            ui::guarded([] { conn::runPendingCheck(*dm->ADOConnection1); });
            if (Form1)
                startDailyBackup();
        });
    });
}
} // namespace

void createAllForms()
{
    if (Form1)
        return;
    ui::installReadProgress();
    // Windows build their controls when first shown; their objects exist from here on. What the
    // windows read as they are created waits until the login window has been painted.
    ui::setDeferredBuilding(true);
    ui::setQueueingStartupReads(true);
    {
        // Every window looks at SysConfig.ini as it is made; one reading serves them all.
        const ProfileSnapshot settings;
        for (const WindowRow &row : windowList()) {
            if (row.isDataModule())
                createDataModule();
            else
                row.create();
        }
    }
    ui::setQueueingStartupReads(false);
    ui::setDeferredBuilding(false);
    ui::runStartupReadsAfterFirstPaint(Form1);
}

void destroyAllForms()
{
    if (g_dailyBackup) { // a copy still being written is finished, not cut off
        g_dailyBackup->wait();
        delete g_dailyBackup;
        g_dailyBackup = nullptr;
    }
    // Windows first, the last created first, then dm, so that no window outlives the connection
    // it reads through.
    const std::vector<WindowRow> &windows = windowList();
    for (auto row = windows.rbegin(); row != windows.rend(); ++row)
        if (!row->isDataModule())
            row->destroy();
    ui::clearStartupReads();
    delete dm; // its destructor clears dm
}

int runApplication(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The installed menu entry's name: desktops show its icon and name for the program's windows.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.jiaxiao.Jiaxiao"));
    ui::installFontSubstitutions();
    ui::installQtTranslation();
    endOnTerminationSignals();
    createAllForms();
    Form1->show();
    const int code = terminationRequested() ? 0 : app.exec();
    destroyAllForms();
    return code;
}
