// The start-up sequence: the application object, dm and every window, in their fixed order.
#include "app/startup.h"
#include "app/commands.h"
#include "app/termination.h"
#include "data/backup.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/sysconfig.h"
#include "forms/accounts/Unit11.h"
#include "forms/dormitory/Unit10.h"
#include "forms/dormitory/Unit4.h"
#include "forms/dormitory/Unit5.h"
#include "forms/editors/NwInfo.h"
#include "forms/editors/Unit14.h"
#include "forms/editors/Unit15.h"
#include "forms/editors/Unit20.h"
#include "forms/editors/Unit22.h"
#include "forms/editors/Unit23.h"
#include "forms/queries/Unit12.h"
#include "forms/queries/Unit6.h"
#include "forms/queries/Unit7.h"
#include "forms/queries/Unit8.h"
#include "forms/queries/Unit9.h"
#include "forms/registers/Unit3.h"
#include "forms/registers/UnitBJ.h"
#include "forms/registers/pingding.h"
#include "forms/school/chartsWindow.h"
#include "forms/school/dueBoard.h"
#include "forms/school/examWindow.h"
#include "forms/school/hoursWindow.h"
#include "forms/school/progressWindow.h"
#include "forms/school/vehicleDueWindow.h"
#include "forms/shell/Unit1.h"
#include "forms/shell/Unit2.h"
#include "forms/shell/UnitLog.h"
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
    if (g_dailyBackup || !c || c->backend() != Backend::SQLite || !c->isOpen())
        return;
    // Only a file that passed its check is copied: a damaged copy would push a sound one out of
    // those kept. A check still pending runs now (a failure leaves the connection unusable, closed).
    c->runPendingCheck();
    if (!c->isOpen())
        return;
    g_dailyBackup = new DailyBackup(c->settings(), SysConfigPath(), QDate::currentDate());
    g_dailyBackup->start();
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
    Form1 = new TForm1;
    Form2 = new TForm2(mainWindowTable());
    zscx = new Tzscx;
    zsfp = new Tzsfp;
    sskxxll = new Tsskxxll;
    if (!dm) {
        dm = new Tdm;
        // A connection that fails to open shows its error and start-up goes on. The embedded
        // database's check of its file waits until the login window has been painted (it reads
        // the whole file); it comes before any write, and first among the reads queued here.
        dm->setIntegrityCheckDeferred(true);
        ui::guarded([] { dm->DataModuleCreate(); });
        ui::queueStartupRead(dm, [] { dm->ADOConnection1->runPendingCheck(); });
        // After the check of the file (queued just before it; a file that failed it is not
        // copied), as the windows' reads are, after the login window's first paint.
        ui::queueStartupRead(Form1, startDailyBackup);
    }
    xsxxll = new Txsxxll;
    xskxxcx = new Txskxxcx;
    sjcx = new Tsjcx(queryLauncherWindows());
    sskxxcx = new Tsskxxcx;
    sjcz = new Tsjcz;
    pass = new Tpass;
    gjcx = new Tgjcx;
    Form14 = new TForm14;
    Form15 = new TForm15;
    formYX = new TformYX;
    frmBj = new TfrmBj;
    f20 = new Tf20;
    f22 = new Tf22;
    f23 = new Tf23;
    nwFrm = new TnwFrm;
    changeLog = new TchangeLog;
    // The school's windows, and the reminder board after the login (with [ui] school = 1).
    progressWindow = new TprogressWindow;
    examWindow = new TexamWindow;
    hoursWindow = new ThoursWindow;
    vehicleDueWindow = new TvehicleDueWindow;
    dueBoard = new TdueBoard;
    chartsWindow = new TchartsWindow;
    Form2->setAfterLogin([] { dueBoard->showIfDue(); });
    ui::setQueueingStartupReads(false);
    ui::setDeferredBuilding(false);
    ui::runStartupReadsAfterFirstPaint(Form1);
}

namespace {
template <class T> void destroy(T *&object)
{
    delete object;
    object = nullptr;
}
} // namespace

void destroyAllForms()
{
    if (g_dailyBackup) { // a copy still being written is finished, not cut off
        g_dailyBackup->wait();
        delete g_dailyBackup;
        g_dailyBackup = nullptr;
    }
    // Windows first, then dm, so that no window outlives the connection it reads through.
    destroy(chartsWindow); destroy(dueBoard); destroy(vehicleDueWindow); destroy(hoursWindow);
    destroy(examWindow); destroy(progressWindow);
    destroy(changeLog); destroy(nwFrm); destroy(f23); destroy(f22); destroy(f20); destroy(frmBj); destroy(formYX);
    destroy(Form15); destroy(Form14); destroy(gjcx); destroy(pass); destroy(sjcz); destroy(sskxxcx);
    destroy(sjcx); destroy(xskxxcx); destroy(xsxxll); destroy(sskxxll); destroy(zsfp); destroy(zscx);
    destroy(Form2); destroy(Form1);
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
