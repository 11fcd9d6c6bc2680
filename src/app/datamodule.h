// The data module dm: the one database connection and the seven shared query objects.
#pragma once
#include "data/connection.h"
#include "data/query.h"
#include <QObject>
#include <QString>

// Reads `key` of section "sql" of SysConfig.ini beside the executable, or `def`.
QString ReadSqlSetting(const QString &key, const QString &def);
// The path of SysConfig.ini: the executable's folder followed by the file name.
QString SysConfigPath();
// The connection settings of SysConfig.ini, read anew on every call.
ConnectionSettings ReadConnectionSettings();
// The connection string of those settings (ODBC's own string; a description for the others).
QString BuildConnectionString();

class Tdm : public QObject {
    Q_OBJECT
public:
    // connectNow=false leaves the connection closed and unconfigured (tests configure it).
    explicit Tdm(QObject *parent = nullptr, bool connectNow = true);
    ~Tdm() override;

    Connection *ADOConnection1;
    Query *ADOQuery1;
    Query *ADOQuery2;
    Query *ADOQuery3;
    Query *ADOQuery4;
    Query *ADOQuery5;
    Query *ADOQuery6;
    Query *ADOQuery7;

private:
    void DataModuleCreate();
};

extern Tdm *dm;
