// The data module: the shared connection and query objects.
#include "data/datamodule.h"
#include "data/backup.h"
#include "data/connection.h"
#include "data/dberror.h"
#include "data/query.h"
#include "data/sysconfig.h"
#include <QDir>

Tdm *dm = nullptr;

Tdm::Tdm(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("dm"));
    ADOConnection1 = new Connection(QStringLiteral("ADOConnection1"), this);
    ADOConnection1->setObjectName(QStringLiteral("ADOConnection1"));
    Connection::setDefaultConnection(ADOConnection1);
    Query **queries[] = {&ADOQuery1, &ADOQuery2, &ADOQuery3, &ADOQuery4, &ADOQuery5, &ADOQuery6, &ADOQuery7};
    int n = 1;
    for (Query **q : queries) {
        *q = new Query(ADOConnection1, this);
        (*q)->setObjectName(QStringLiteral("ADOQuery%1").arg(n++));
    }
}

Tdm::~Tdm()
{
    runningMark_.reset();
    if (dm == this)
        dm = nullptr;
}

void Tdm::sweepStaleMarks() const
{
    if (runningMark_)
        runningMark_->sweep();
}

void Tdm::DataModuleCreate()
{
    ADOConnection1->close();
    runningMark_.reset();
    ConnectionSettings settings;
    try {
        settings = ReadConnectionSettings();
    } catch (const DbError &e) {
        // Wrong settings never fall back to the embedded database: nothing is opened at all.
        ADOConnection1->setUnusable(e.message());
        throw;
    }
    ADOConnection1->setSettings(settings);
    // Held while the program may use the embedded database file: a restore refuses meanwhile.
    // Set before the restore's mark is looked at (see backup::restoreEmbedded).
    if (settings.backend == Backend::SQLite) {
        const QString file = sqliteFilePath(settings);
        runningMark_ = std::make_unique<backup::RunningMark>(
            file, deferSweep_ ? backup::RunningMark::Sweep::Later : backup::RunningMark::Sweep::Now);
        const bool restoring = backup::restoreUnderWay(file);
        if (restoring || backup::copyUnderWay(file)) {
            runningMark_.reset();
            const QString text = (restoring ? QStringLiteral("数据库 %1 正在从备份恢复，请在恢复完成后重新启动程序")
                                            : QStringLiteral("数据库 %1 正在被复制到另一个数据库，请在复制完成后重新启动程序"))
                                     .arg(QDir::toNativeSeparators(file));
            ADOConnection1->setUnusable(text);
            throw DbError(text);
        }
    }
    ADOConnection1->open();
    ADOConnection1->deferIntegrityCheck();
    if (!deferCheck_)
        ADOConnection1->runPendingCheck();
}
