// The data module: the shared connection and query objects.
#include "data/datamodule.h"
#include "data/backup.h"
#include "data/dberror.h"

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
    if (settings.backend == Backend::SQLite)
        runningMark_ = std::make_unique<backup::RunningMark>(sqliteFilePath(settings));
    ADOConnection1->open();
    ADOConnection1->deferIntegrityCheck();
    if (!deferCheck_)
        ADOConnection1->runPendingCheck();
}
