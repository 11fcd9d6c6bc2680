// The data module: the shared connection and query objects.
#include "data/datamodule.h"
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
    if (dm == this)
        dm = nullptr;
}

void Tdm::DataModuleCreate()
{
    ADOConnection1->close();
    ConnectionSettings settings;
    try {
        settings = ReadConnectionSettings();
    } catch (const DbError &e) {
        // Wrong settings never fall back to the embedded database: nothing is opened at all.
        ADOConnection1->setUnusable(e.message());
        throw;
    }
    ADOConnection1->setSettings(settings);
    ADOConnection1->open();
    ADOConnection1->deferIntegrityCheck();
    if (!deferCheck_)
        ADOConnection1->runPendingCheck();
}
