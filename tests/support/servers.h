// Servers a test starts for itself: private PostgreSQL clusters (a primary and its streaming
// standby, a server with TLS), PgBouncer, a test certificate authority, and a TCP proxy the test can
// cut, stall and listen to. Each runs in a temporary folder and is stopped and removed with its
// object (or, when a test ends by an exception nobody caught, before it aborts); under root the
// servers run as the postgres account, as PostgreSQL and PgBouncer refuse root.
#pragma once
#include "data/connectionsettings.h"
#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class QThread;

namespace jxtest {

// The PostgreSQL program `name` (initdb, pg_ctl, pg_basebackup …) or, for others, the program on
// PATH (pgbouncer, openssl); empty when it is not installed.
QString serverProgram(const QString &name);
// A TCP port on 127.0.0.1 that nothing listens on just now.
int freePort();

// Runs a program (as the postgres account when the test runs as root and `asServer`), waiting up
// to `timeoutMs`; false with its output in *error when it fails.
bool runProgram(const QString &program, const QStringList &args, QString *error, bool asServer = true,
                int timeoutMs = 60000, const QStringList &env = {});

// A folder the servers may read and write (owned by postgres under root).
class ServerFolder {
public:
    ServerFolder();
    ~ServerFolder();
    QString path() const { return dir_.path(); }
    QString file(const QString &name) const { return dir_.filePath(name); }
    // Writes a file that the servers may read (mode 0600, owned by the servers' account).
    bool write(const QString &name, const QByteArray &content) const;
    // Hands a file or folder to the servers' account.
    void own(const QString &path) const;

private:
    QTemporaryDir dir_;
};

class PgCluster {
public:
    static constexpr const char *kUser = "jxnet";
    explicit PgCluster(const ServerFolder &folder, const QString &name);
    ~PgCluster(); // stops the server at once

    // initdb with a superuser kUser whose password is password(); `conf` lines go into
    // postgresql.conf, `hba` lines replace the TCP lines of pg_hba.conf (local socket: trust).
    bool init(const QStringList &conf, const QStringList &hba, QString *error);
    // A streaming standby of `primary` (pg_basebackup -R), with `conf` lines of its own.
    bool initStandby(const PgCluster &primary, const QStringList &conf, QString *error);
    bool start(QString *error);
    bool stop(const QString &mode = QStringLiteral("fast"));
    bool promote(QString *error);
    // A statement run by psql as kUser on database postgres over the socket; its output in *out.
    bool psql(const QString &sql, QString *out = nullptr, const QString &database = QStringLiteral("postgres")) const;

    int port() const { return port_; }
    QString dataDir() const { return data_; }
    QString name() const { return name_; }
    static QString password();
    // Settings reaching this server at 127.0.0.1 as kUser.
    ConnectionSettings settings(const QString &database) const;

private:
    const ServerFolder &folder_;
    QString name_;
    QString data_;
    int port_ = 0;
    bool running_ = false;
};

// A certificate authority made with openssl, and a server certificate it signs.
struct TestCa {
    // ca.crt and ca.key under `folder`/`prefix`; false with openssl's words in *error.
    bool make(const ServerFolder &folder, const QString &prefix, QString *error);
    // server.crt and server.key for `dnsName`, signed by this authority, into `dataDir` for the server.
    bool signServer(const ServerFolder &folder, const QString &dnsName, const QString &dataDir, QString *error);
    QString certificate; // the authority's certificate (sslrootcert)
    QString key;
};

// PgBouncer in front of a PostgreSQL server on 127.0.0.1, every database name passed on.
class PgBouncer {
public:
    explicit PgBouncer(const ServerFolder &folder);
    ~PgBouncer();
    // `user`/`password` are the server's login, which clients also give PgBouncer. Extra lines go
    // into section [pgbouncer].
    bool start(int serverPort, const QString &user, const QString &password, const QString &poolMode,
               const QStringList &extra, QString *error);
    void stop();
    int port() const { return port_; }

private:
    const ServerFolder &folder_;
    int port_ = 0;
    qint64 pid_ = 0;
    bool running_ = false;
};

// A TCP proxy from a port of 127.0.0.1 to another, running in a thread of its own (the test's own
// thread waits inside the database driver while a statement runs).
class TcpProxy {
public:
    explicit TcpProxy(int targetPort);
    ~TcpProxy();
    int port() const { return port_; }
    // Cut: every connection closed and new ones refused (a server that went away, or a network
    // that dropped long enough for both ends to give up). Stall: connections held, nothing passed
    // on either way until resume() (a network that drops and comes back: nothing is lost, it is late).
    void cut();
    void stall();
    void resume();
    // Everything that clients sent, since the proxy started.
    QByteArray clientBytes() const;

private:
    class Worker;
    int port_ = 0;
    std::unique_ptr<QThread> thread_;
    Worker *worker_ = nullptr;
};

} // namespace jxtest
