// The data module: reads the connection settings at start and opens the connection.
#include "app/datamodule.h"
#include "data/profile.h"
#include "ui/guard.h"
#include <QCoreApplication>
#include <QDir>

// Builds one connection, makes it the default and ties seven query objects to it, then opens it
// with settings read from the ini file. The constructor leaves the global pointer alone: whoever
// creates the module assigns it.
Tdm *dm = nullptr;

QString SysConfigPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("SysConfig.ini"));
}

QString ReadSqlSetting(const QString &key, const QString &def)
{
    return readProfileString(SysConfigPath(), QStringLiteral("sql"), key, def);
}

ConnectionSettings ReadConnectionSettings() { return readConnectionSettings(&ReadSqlSetting); }

QString BuildConnectionString() { return connectionStringOf(ReadConnectionSettings()); }

Tdm::Tdm(QObject *parent, bool connectNow) : QObject(parent)
{
    setObjectName(QStringLiteral("dm"));
    ADOConnection1 = new Connection(QStringLiteral("ADOConnection1"), this);
    ADOConnection1->setObjectName(QStringLiteral("ADOConnection1"));
    Connection::setDefaultConnection(ADOConnection1);
    // Addresses of the members, so the loop fills the fields themselves; n runs 1 to 7 in step
    // with their names.
    Query **queries[] = {&ADOQuery1, &ADOQuery2, &ADOQuery3, &ADOQuery4, &ADOQuery5, &ADOQuery6, &ADOQuery7};
    int n = 1;
    for (Query **q : queries) {
        *q = new Query(ADOConnection1, this);
        (*q)->setObjectName(QStringLiteral("ADOQuery%1").arg(n++));
    }
    // Runs before the creator's assignment to dm, so nothing called here can count on dm.
    if (connectNow)
        ui::guarded([this] { DataModuleCreate(); });
}

Tdm::~Tdm()
{
    // Destroying another instance leaves dm pointing at the current one.
    if (dm == this)
        dm = nullptr;
}

void Tdm::DataModuleCreate()
{
    // Closed first, so a repeated call reconnects with the file's present settings.
    ADOConnection1->close();
    ADOConnection1->setSettings(ReadConnectionSettings());
    ADOConnection1->open();
}
