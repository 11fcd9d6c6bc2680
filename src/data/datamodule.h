// The data module dm: the one database connection and the seven shared query objects.
#pragma once
#include <QObject>
#include <memory>

class Connection;
class Query;
namespace backup { class RunningMark; }

class Tdm : public QObject {
    Q_OBJECT
public:
    // The connection starts closed and unconfigured; DataModuleCreate configures and opens it.
    explicit Tdm(QObject *parent = nullptr);
    ~Tdm() override;

    Connection *ADOConnection1;
    Query *ADOQuery1;
    Query *ADOQuery2;
    Query *ADOQuery3;
    Query *ADOQuery4;
    Query *ADOQuery5;
    Query *ADOQuery6;
    Query *ADOQuery7;

    // The user who logged in (empty until someone has): who collects a payment, closes a day.
    // Kept apart from the change log's author, which is empty while the log is not kept.
    QString userName;

    // The creation handler: the connection takes the settings of SysConfig.ini and is opened.
    // Throws DbError when it cannot be opened; the connection then stays closed, configured, and
    // the next statement opens it again. Settings that cannot be used, or an embedded database
    // file that fails its check, leave it unusable instead: nothing is read or written.
    void DataModuleCreate();
    // Whether DataModuleCreate leaves the embedded database's integrity check pending (see
    // Connection::deferIntegrityCheck) instead of running it before it returns; default: it runs.
    void setIntegrityCheckDeferred(bool on) { deferCheck_ = on; }
    // The same for the removal of marks left beside the embedded database by programs that were
    // killed (backup::RunningMark): pending, DataModuleCreate leaves it to sweepStaleMarks().
    void setMarkSweepDeferred(bool on) { deferSweep_ = on; }
    void sweepStaleMarks() const;

private:
    bool deferCheck_ = false;
    bool deferSweep_ = false;
    // Held while the program uses an embedded database: a restore refuses meanwhile.
    std::unique_ptr<backup::RunningMark> runningMark_;
};

extern Tdm *dm;
