// Servers a test starts for itself: PostgreSQL clusters, PgBouncer, a test CA, a TCP proxy.
#include "servers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jxtest {

namespace {

// Runs real server programs for tests on the loopback address: database clusters, a connection
// pooler, certificates from a throwaway CA, and a proxy that can cut or stall traffic. The
// programs go through runProgram, which can switch to the postgres account when the test is root,
// because PostgreSQL refuses to run as root. Running clusters, poolers and their folders are also
// noted in one shared register, from which a terminate handler stops and removes them. A cluster
// needs init or initStandby before start, since these create its data and choose its port.
bool isRoot() { return ::geteuid() == 0; }

// The servers running, so that a test that ends by an exception nobody caught (std::terminate: no
// destructor runs) stops them still, rather than leaving them running after it.
struct Running {
    // Guards the three lists, not `previous`, which is set once by watchRunning.
    QMutex mutex;
    QStringList dataDirs;
    QList<qint64> pids;
    QStringList folders;
    // The handler that ours replaced, called after the servers are stopped.
    std::terminate_handler previous = nullptr;
};
Running &running()
{
    static Running r;
    return r;
}
void stopAllRunning();
void onTerminate()
{
    // The servers come first: the previous handler normally ends the process, so nothing after it
    // would run.
    stopAllRunning();
    if (running().previous)
        running().previous();
    // Reached when there was no previous handler or it came back; a terminate handler must not
    // return.
    std::abort();
}
void watchRunning()
{
    // The initialiser of a local static runs once per process. Installing twice would make
    // `previous` point at onTerminate itself, which would then call itself without end.
    static const bool installed = [] {
        running().previous = std::set_terminate(&onTerminate);
        return true;
    }();
    Q_UNUSED(installed);
}

// The postgres account's ids, when the test runs as root.
bool serverAccount(uid_t *uid, gid_t *gid)
{
    // The record lies in storage that getpwnam may reuse, so the ids are copied out at once.
    const passwd *pw = ::getpwnam("postgres");
    if (!pw)
        return false;
    *uid = pw->pw_uid;
    *gid = pw->pw_gid;
    return true;
}

// Does nothing unless the test is root and a postgres account exists; otherwise the files already
// belong to the user who runs the servers.
void chownTo(const QString &path)
{
    uid_t uid;
    gid_t gid;
    if (isRoot() && serverAccount(&uid, &gid))
        (void)::chown(QFile::encodeName(path).constData(), uid, gid);
}

} // namespace

// Tries the PostgreSQL folders from the lowest version up, then the system folders listed; PATH is
// not searched. Where versions 15 and 16 both have the program, 15 wins for each name, which keeps
// initdb and pg_ctl at the same major version, as a data directory requires. The result is empty
// when nothing is found.
QString serverProgram(const QString &name)
{
    static const QStringList pgDirs{QStringLiteral("/usr/lib/postgresql/15/bin"), QStringLiteral("/usr/lib/postgresql/16/bin"),
                                    QStringLiteral("/usr/lib/postgresql/17/bin")};
    for (const QString &dir : pgDirs) {
        const QString path = dir + u'/' + name;
        if (QFile::exists(path))
            return path;
    }
    return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                                 QStringLiteral("/usr/local/bin"), QStringLiteral("/sbin")});
}

// Port 0 lets the system choose a free port. The probe closes on return, which leaves the number
// to the server about to start; 0 means that listening failed.
int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Runs a program to its end; true only for a normal exit with code 0. `error` may be null. It
// receives the output on success too, which is how psql() gets its rows; on failure it holds the
// command line followed by the output.
bool runProgram(const QString &program, const QStringList &args, QString *error, bool asServer, int timeoutMs,
                const QStringList &env)
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Split at the first equals sign only: A=b=c sets A to b=c.
    for (const QString &kv : env)
        e.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The test's own working directory may be closed to the postgres account.
    p.setWorkingDirectory(QDir::tempPath());
    if (asServer && isRoot()) {
        // runuser keeps the environment (PGPASSWORD among it).
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + args);
    } else {
        p.start(program, args);
    }
    // Ten seconds to start, then timeoutMs to finish; a program that cannot be started counts as
    // not finished.
    const bool finished = p.waitForStarted(10000) && p.waitForFinished(timeoutMs);
    const QString output = QString::fromLocal8Bit(p.readAll());
    if (finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) {
        if (error)
            *error = output;
        return true;
    }
    // After a timeout the program is still running.
    if (!finished)
        p.kill();
    if (error)
        *error = QStringLiteral("%1 %2: %3").arg(program, args.join(u' '), output);
    return false;
}

namespace {
// Stops processes, then clusters, then removes the folders they wrote to. It works on copies of
// the lists, so that the mutex is not held while pg_ctl runs.
void stopAllRunning()
{
    QStringList dirs;
    QList<qint64> pids;
    {
        QMutexLocker lock(&running().mutex);
        dirs = running().dataDirs;
        pids = running().pids;
    }
    // These are PgBouncer's process ids; clusters are registered by data directory and stopped
    // through pg_ctl below.
    for (qint64 pid : pids)
        ::kill(pid_t(pid), SIGTERM);
    for (const QString &dir : dirs)
        runProgram(serverProgram(QStringLiteral("pg_ctl")),
                   {QStringLiteral("-D"), dir, QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("stop")},
                   nullptr);
    QStringList folders;
    {
        QMutexLocker lock(&running().mutex);
        folders = running().folders;
    }
    for (const QString &folder : folders)
        QDir(folder).removeRecursively();
}
// Adds or removes a data directory, a process id or both; an empty directory or a pid of 0 leaves
// that list alone. Removing before adding keeps an entry single when a cluster is started again.
void registerRunning(const QString &dataDir, qint64 pid, bool on)
{
    watchRunning();
    QMutexLocker lock(&running().mutex);
    if (!dataDir.isEmpty()) {
        running().dataDirs.removeAll(dataDir);
        if (on)
            running().dataDirs << dataDir;
    }
    if (pid > 0) {
        running().pids.removeAll(pid);
        if (on)
            running().pids << pid;
    }
}
} // namespace

// The folder is listed for removal by the terminate handler, closed to everyone but its owner, and
// then handed to the server account, which has to create data directories, sockets and logs in it.
ServerFolder::ServerFolder()
{
    watchRunning();
    {
        QMutexLocker lock(&running().mutex);
        running().folders << dir_.path();
    }
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    chownTo(dir_.path());
}

// From here on the terminate handler leaves this path alone.
ServerFolder::~ServerFolder()
{
    QMutexLocker lock(&running().mutex);
    running().folders.removeAll(dir_.path());
}

// Replaces the file, narrows it to its owner and hands it to the server account, which must be
// able to read it. False when it cannot be opened or does not take the whole content.
bool ServerFolder::write(const QString &name, const QByteArray &content) const
{
    QFile f(file(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        return false;
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    own(f.fileName());
    return true;
}

void ServerFolder::own(const QString &path) const { chownTo(path); }

// Only works out the data path; init or initStandby creates the directory.
PgCluster::PgCluster(const ServerFolder &folder, const QString &name)
    : folder_(folder), name_(name), data_(folder.file(name))
{
}

// Immediate mode skips the orderly shutdown, so the end of a test does not wait for it.
PgCluster::~PgCluster()
{
    if (running_)
        stop(QStringLiteral("immediate"));
}

// Built from the process id: process 4321 gets Net4321pw. All clusters of one test process share
// it, which is why initStandby can log in to the primary with it.
QString PgCluster::password()
{
    static const QString pw = QStringLiteral("Net%1pw").arg(QCoreApplication::applicationPid());
    return pw;
}

// Creates the data directory, chooses the port and writes the configuration, without starting the
// server. Unless `hba` says otherwise, the Unix socket asks for no password and TCP asks for one
// by SCRAM. `error` must not be null.
bool PgCluster::init(const QStringList &conf, const QStringList &hba, QString *error)
{
    const QString pwfile = name_ + QStringLiteral(".pw");
    if (!folder_.write(pwfile, password().toUtf8() + '\n')) {
        *error = QStringLiteral("cannot write the password file");
        return false;
    }
    if (!runProgram(serverProgram(QStringLiteral("initdb")),
                    {QStringLiteral("-D"), data_, QStringLiteral("-U"), QString::fromLatin1(kUser),
                     QStringLiteral("--pwfile=") + folder_.file(pwfile), QStringLiteral("--auth-local=trust"),
                     QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                     QStringLiteral("--no-locale"), QStringLiteral("--no-sync")},
                    error))
        return false;
    // Only initdb needs the password file.
    QFile::remove(folder_.file(pwfile));
    port_ = freePort();
    // fsync and full_page_writes are off for speed: a crash of the machine may ruin the data,
    // which is acceptable for a test cluster.
    QStringList lines{QStringLiteral("listen_addresses = '127.0.0.1'"), QStringLiteral("port = %1").arg(port_),
                      QStringLiteral("unix_socket_directories = '%1'").arg(folder_.path()),
                      QStringLiteral("fsync = off"), QStringLiteral("full_page_writes = off"),
                      QStringLiteral("max_connections = 40")};
    // PostgreSQL takes the last value given for a setting, so `conf` may override the lines above,
    // just as these override what initdb wrote.
    lines << conf;
    QFile pc(data_ + QStringLiteral("/postgresql.conf"));
    if (!pc.open(QIODevice::Append)) {
        *error = QStringLiteral("cannot append to postgresql.conf");
        return false;
    }
    // The leading newline keeps the first setting apart from a last line that has no line end.
    pc.write('\n' + lines.join(u'\n').toUtf8() + '\n');
    pc.close();
    if (!hba.isEmpty()) {
        QFile h(data_ + QStringLiteral("/pg_hba.conf"));
        if (!h.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *error = QStringLiteral("cannot write pg_hba.conf");
            return false;
        }
        // The first matching rule decides, so these two lines keep psql() on the socket free of a
        // password whatever `hba` holds.
        h.write("local all all trust\nlocal replication all trust\n" + hba.join(u'\n').toUtf8() + '\n');
    }
    return true;
}

// Copies a running primary over TCP; its rules must admit a replication connection from 127.0.0.1.
// With -R pg_basebackup also writes the standby signal and the connection to the primary, so that
// start() brings up a replica. The socket directory comes along from the primary, so psql() finds
// the standby when both clusters use the same folder.
bool PgCluster::initStandby(const PgCluster &primary, const QStringList &conf, QString *error)
{
    if (!runProgram(serverProgram(QStringLiteral("pg_basebackup")),
                    {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(primary.port()),
                     QStringLiteral("-U"), QString::fromLatin1(kUser), QStringLiteral("-D"), data_, QStringLiteral("-R"),
                     QStringLiteral("-X"), QStringLiteral("stream"), QStringLiteral("-c"), QStringLiteral("fast"),
                     QStringLiteral("--no-sync")},
                    error, true, 60000, {QStringLiteral("PGPASSWORD=") + password()}))
        return false;
    port_ = freePort();
    // This file is read after postgresql.conf, which was copied with the primary's port in it, so
    // the port written here wins.
    QFile pc(data_ + QStringLiteral("/postgresql.auto.conf"));
    if (!pc.open(QIODevice::Append)) {
        *error = QStringLiteral("cannot append to the standby's postgresql.auto.conf");
        return false;
    }
    // The standby names itself to the primary (synchronous_standby_names may name it).
    QStringList lines{QStringLiteral("port = %1").arg(port_), QStringLiteral("cluster_name = '%1'").arg(name_)};
    lines << conf;
    pc.write('\n' + lines.join(u'\n').toUtf8() + '\n');
    return true;
}

// Waits up to 60 seconds for the server to be ready. The cluster counts as running, and is
// registered, only after success.
bool PgCluster::start(QString *error)
{
    if (!runProgram(serverProgram(QStringLiteral("pg_ctl")),
                    {QStringLiteral("-D"), data_, QStringLiteral("-l"), folder_.file(name_ + QStringLiteral(".log")),
                     QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")},
                    error)) {
        // pg_ctl says little about the cause, so the last 2000 bytes of the server's log follow
        // its message.
        QFile log(folder_.file(name_ + QStringLiteral(".log")));
        if (log.open(QIODevice::ReadOnly))
            *error += QString::fromLocal8Bit(log.readAll().right(2000));
        return false;
    }
    running_ = true;
    registerRunning(data_, 0, true);
    return true;
}

// `mode` is one of pg_ctl's shutdown modes: smart, fast or immediate.
bool PgCluster::stop(const QString &mode)
{
    QString error;
    const bool ok = runProgram(serverProgram(QStringLiteral("pg_ctl")),
                               {QStringLiteral("-D"), data_, QStringLiteral("-m"), mode, QStringLiteral("-w"), QStringLiteral("stop")},
                               &error);
    // After a failure the cluster stays marked as running and registered, so that the destructor
    // or the terminate handler tries again.
    if (ok) {
        running_ = false;
        registerRunning(data_, 0, false);
    } else
        qWarning("%s", qPrintable(error));
    return ok;
}

// Turns a running standby into a primary and waits up to 60 seconds for it; pg_ctl fails on a
// server that is not a standby.
bool PgCluster::promote(QString *error)
{
    return runProgram(serverProgram(QStringLiteral("pg_ctl")),
                      {QStringLiteral("-D"), data_, QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
                       QStringLiteral("promote")},
                      error);
}

// Connects through the Unix socket in the folder. The options skip the user's psqlrc and print
// bare rows, so select 1, 2 gives 1|2. With `out` given, an error text lands there too; without
// it, a failure is logged as a warning.
bool PgCluster::psql(const QString &sql, QString *out, const QString &database) const
{
    QString text;
    const bool ok = runProgram(serverProgram(QStringLiteral("psql")),
                               {QStringLiteral("-h"), folder_.path(), QStringLiteral("-p"), QString::number(port_),
                                QStringLiteral("-U"), QString::fromLatin1(kUser), QStringLiteral("-d"), database,
                                QStringLiteral("-XAtq"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                QStringLiteral("-c"), sql},
                               &text);
    if (out)
        *out = text.trimmed();
    else if (!ok)
        qWarning("%s", qPrintable(text));
    return ok;
}

// Unlike psql(), these settings go over TCP and carry the password.
ConnectionSettings PgCluster::settings(const QString &database) const
{
    ConnectionSettings s;
    s.backend = Backend::PostgreSQL;
    s.server = QStringLiteral("127.0.0.1:%1").arg(port_);
    s.userId = QString::fromLatin1(kUser);
    s.password = password();
    s.database = database;
    return s;
}

// Makes a self-signed CA, valid for two days, with an unencrypted key so that openssl never asks
// for a passphrase. It also sets `certificate` and `key`, which signServer needs, so it must come
// first.
bool TestCa::make(const ServerFolder &folder, const QString &prefix, QString *error)
{
    const QString openssl = serverProgram(QStringLiteral("openssl"));
    const QByteArray cnf = "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = jiaxiao test CA\n"
                           "[ca]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
                           "subjectKeyIdentifier = hash\n";
    if (!folder.write(prefix + QStringLiteral(".cnf"), cnf)) {
        *error = QStringLiteral("cannot write the openssl configuration");
        return false;
    }
    certificate = folder.file(prefix + QStringLiteral("-ca.crt"));
    key = folder.file(prefix + QStringLiteral("-ca.key"));
    return runProgram(openssl,
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"),
                       folder.file(prefix + QStringLiteral(".cnf")), QStringLiteral("-extensions"), QStringLiteral("ca"),
                       QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                       QStringLiteral("-out"), certificate, QStringLiteral("-days"), QStringLiteral("2")},
                      error, false);
}

// Makes a key and a signing request, then has the CA sign it, leaving server.crt and server.key in
// `dataDir`, which must exist already. Clients that check the host name compare it with the
// subjectAltName, so `dnsName` goes there as well as into the CN.
bool TestCa::signServer(const ServerFolder &folder, const QString &dnsName, const QString &dataDir, QString *error)
{
    const QString openssl = serverProgram(QStringLiteral("openssl"));
    const QString cnf = folder.file(QStringLiteral("server.cnf"));
    if (!folder.write(QStringLiteral("server.cnf"),
                      "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = " + dnsName.toUtf8()
                          + "\n[server]\nbasicConstraints = CA:FALSE\nkeyUsage = digitalSignature,keyEncipherment\n"
                            "extendedKeyUsage = serverAuth\nsubjectAltName = DNS:"
                          + dnsName.toUtf8() + "\n")) {
        *error = QStringLiteral("cannot write the server's openssl configuration");
        return false;
    }
    const QString crt = dataDir + QStringLiteral("/server.crt");
    const QString skey = dataDir + QStringLiteral("/server.key");
    const QString csr = folder.file(QStringLiteral("server.csr"));
    if (!runProgram(openssl,
                    {QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"), cnf, QStringLiteral("-newkey"),
                     QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                     QStringLiteral("-nodes"), QStringLiteral("-keyout"), skey, QStringLiteral("-out"), csr},
                    error, false))
        return false;
    // The extensions are named again here because x509 takes them from this file, not from the
    // request; otherwise the certificate would lack its subjectAltName.
    if (!runProgram(openssl,
                    {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr, QStringLiteral("-CA"),
                     certificate, QStringLiteral("-CAkey"), key, QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), crt,
                     QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), cnf, QStringLiteral("-extensions"),
                     QStringLiteral("server")},
                    error, false))
        return false;
    // PostgreSQL refuses a key file that others can read. openssl ran as the test's own user, so
    // both files are handed over as well.
    QFile::setPermissions(skey, QFile::ReadOwner | QFile::WriteOwner);
    folder.own(skey);
    folder.own(crt);
    return true;
}

PgBouncer::PgBouncer(const ServerFolder &folder) : folder_(folder) {}

PgBouncer::~PgBouncer() { stop(); }

// Writes the user list and the configuration, starts the daemon and returns once it accepts
// connections. Every database name is forwarded to the server at `serverPort` on this machine.
bool PgBouncer::start(int serverPort, const QString &user, const QString &password, const QString &poolMode,
                      const QStringList &extra, QString *error)
{
    port_ = freePort();
    // In the user list a double quote within a quoted value is written twice.
    QString escaped = password;
    escaped.replace(u'"', QStringLiteral("\"\""));
    if (!folder_.write(QStringLiteral("users.txt"), QStringLiteral("\"%1\" \"%2\"\n").arg(user, escaped).toUtf8())) {
        *error = QStringLiteral("cannot write the user list");
        return false;
    }
    // PgBouncer turns away clients that send start-up parameters it does not know, unless they are
    // listed as ignored.
    QStringList ini{QStringLiteral("[databases]"), QStringLiteral("* = host=127.0.0.1 port=%1").arg(serverPort),
                    QStringLiteral("[pgbouncer]"), QStringLiteral("listen_addr = 127.0.0.1"),
                    QStringLiteral("listen_port = %1").arg(port_), QStringLiteral("unix_socket_dir ="),
                    QStringLiteral("auth_type = scram-sha-256"),
                    QStringLiteral("auth_file = %1").arg(folder_.file(QStringLiteral("users.txt"))),
                    QStringLiteral("pool_mode = %1").arg(poolMode),
                    QStringLiteral("logfile = %1").arg(folder_.file(QStringLiteral("pgbouncer.log"))),
                    QStringLiteral("pidfile = %1").arg(folder_.file(QStringLiteral("pgbouncer.pid"))),
                    QStringLiteral("ignore_startup_parameters = extra_float_digits,options")};
    // Coming last, these lines fall into the [pgbouncer] section.
    ini << extra;
    if (!folder_.write(QStringLiteral("pgbouncer.ini"), ini.join(u'\n').toUtf8() + '\n')) {
        *error = QStringLiteral("cannot write pgbouncer.ini");
        return false;
    }
    if (!runProgram(serverProgram(QStringLiteral("pgbouncer")),
                    {QStringLiteral("-d"), folder_.file(QStringLiteral("pgbouncer.ini"))}, error))
        return false;
    // Set before the port is tried, so that stop() still ends a daemon that never came to listen.
    running_ = true;
    {
        QFile pid(folder_.file(QStringLiteral("pgbouncer.pid")));
        // Up to a second, 50 times 20 ms, for the daemon to write its process id, which stop()
        // needs for its signal.
        for (int i = 0; i < 50 && !pid.exists(); ++i)
            QThread::msleep(20);
        if (pid.open(QIODevice::ReadOnly))
            pid_ = pid.readAll().trimmed().toLongLong();
        registerRunning(QString(), pid_, true);
    }
    // -d returns once it forked; wait until it listens.
    for (int i = 0; i < 100; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(port_));
        if (s.waitForConnected(100))
            return true;
        QThread::msleep(50);
    }
    *error = QStringLiteral("PgBouncer did not listen on port %1").arg(port_);
    return false;
}

void PgBouncer::stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit stop.
    if (!running_)
        return;
    running_ = false;
    if (pid_ > 0) {
        ::kill(pid_t(pid_), SIGTERM);
        // Signal 0 only asks whether the process exists. The wait ends after at most 2.5 seconds,
        // 50 times 50 ms.
        for (int i = 0; i < 50 && ::kill(pid_t(pid_), 0) == 0; ++i)
            QThread::msleep(50);
        // The system may give the number to another process later, which the terminate handler
        // must not signal.
        registerRunning(QString(), pid_, false);
    }
}

// The proxy's sockets, all in the proxy's thread.
class TcpProxy::Worker : public QObject {
public:
    explicit Worker(int target) : target_(target) {}

    // Called through the proxy's thread, so the server is created there. The system chooses the
    // port; 0 means that listening failed.
    int listen()
    {
        if (!server_)
            server_ = new QTcpServer(this);
        QObject::connect(server_, &QTcpServer::newConnection, this, [this] { accept(); });
        return server_->listen(QHostAddress::LocalHost, 0) ? server_->serverPort() : 0;
    }
    // Drops every connection at once and refuses new ones until resume().
    void cut()
    {
        cut_ = true;
        // Noted before close(), after which serverPort() gives 0; resume() has to listen on the
        // same port, the one that clients know.
        port_ = server_->serverPort();
        server_->close();
        // abort() raises disconnected, which runs closeBoth; that leaves pairs_ alone, so the loop
        // may go on.
        for (const Pair &p : std::as_const(pairs_)) {
            if (p.client)
                p.client->abort();
            if (p.server)
                p.server->abort();
        }
        pairs_.clear();
    }
    // Connections stay open but nothing moves: arriving bytes stay unread in their sockets, and
    // new connections wait unaccepted.
    void stall()
    {
        stalled_ = true;
        server_->pauseAccepting();
    }
    void resume()
    {
        stalled_ = false;
        if (cut_) {
            cut_ = false;
            server_->listen(QHostAddress::LocalHost, quint16(port_));
        } else {
            server_->resumeAccepting();
        }
        // readyRead does not come again for bytes that arrived during the stall, so each direction
        // is passed on once by hand.
        for (const Pair &p : std::as_const(pairs_)) {
            pass(p.client, p.server, true);
            pass(p.server, p.client, false);
        }
    }
    // Runs in the caller's thread, unlike the worker's other calls, hence the mutex around
    // fromClients_.
    QByteArray clientBytes()
    {
        QMutexLocker lock(&mutex_);
        return fromClients_;
    }

private:
    struct Pair {
        // Guarded pointers: they turn null when the socket is deleted, which pass() and closeBoth
        // check for.
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
    };
    void accept()
    {
        while (QTcpSocket *client = server_->nextPendingConnection()) {
            // A pending connection starts as the server's child; here the worker becomes the owner
            // of both ends.
            client->setParent(this);
            auto *upstream = new QTcpSocket(this);
            const Pair pair{client, upstream};
            pairs_ << pair;
            QObject::connect(client, &QTcpSocket::readyRead, this, [this, pair] { pass(pair.client, pair.server, true); });
            QObject::connect(upstream, &QTcpSocket::readyRead, this, [this, pair] { pass(pair.server, pair.client, false); });
            // A client may send before the upstream connection stands. pass() leaves such bytes
            // unread, and they are sent on here.
            QObject::connect(upstream, &QTcpSocket::connected, this, [this, pair] { pass(pair.client, pair.server, true); });
            // When one end closes, the other is closed after its pending bytes are written. On an
            // end already closed the call does nothing, so the two signals do not chase each
            // other.
            const auto closeBoth = [pair] {
                if (pair.client)
                    pair.client->disconnectFromHost();
                if (pair.server)
                    pair.server->disconnectFromHost();
            };
            QObject::connect(client, &QTcpSocket::disconnected, this, closeBoth);
            QObject::connect(upstream, &QTcpSocket::disconnected, this, closeBoth);
            upstream->connectToHost(QHostAddress::LocalHost, quint16(target_));
        }
    }
    // Moves all that can be read from one end to the other. While stalled, or with the receiver
    // not connected, it reads nothing, so the bytes wait in `from` for a later call.
    void pass(QTcpSocket *from, QTcpSocket *to, bool fromClient)
    {
        if (stalled_ || !from || !to || to->state() != QAbstractSocket::ConnectedState)
            return;
        const QByteArray bytes = from->readAll();
        if (bytes.isEmpty())
            return;
        // Recorded before being written, so what the server has received is already in
        // clientBytes(). The bytes of all connections share one buffer.
        if (fromClient) {
            QMutexLocker lock(&mutex_);
            fromClients_ += bytes;
        }
        to->write(bytes);
    }

    int target_;
    int port_ = 0;
    QTcpServer *server_ = nullptr;
    QList<Pair> pairs_;
    bool cut_ = false;
    bool stalled_ = false;
    QMutex mutex_;
    QByteArray fromClients_;
};

TcpProxy::TcpProxy(int targetPort) : thread_(std::make_unique<QThread>())
{
    // Made without a parent, since an object that has one cannot be moved to another thread.
    worker_ = new Worker(targetPort);
    worker_->moveToThread(thread_.get());
    thread_->start();
    // Blocks until the worker listens, so port_ is set when the constructor returns.
    QMetaObject::invokeMethod(worker_, [this] { port_ = worker_->listen(); }, Qt::BlockingQueuedConnection);
}

TcpProxy::~TcpProxy()
{
    // The worker and its sockets must be deleted in the thread they live in, while its event loop
    // still runs; only then is the thread told to quit.
    QMetaObject::invokeMethod(worker_, [this] { delete worker_; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

// This and the next two calls wait for the proxy's thread, so the change is in force on return.
// Called from that thread itself they would deadlock.
void TcpProxy::cut() { QMetaObject::invokeMethod(worker_, [this] { worker_->cut(); }, Qt::BlockingQueuedConnection); }
void TcpProxy::stall() { QMetaObject::invokeMethod(worker_, [this] { worker_->stall(); }, Qt::BlockingQueuedConnection); }
void TcpProxy::resume() { QMetaObject::invokeMethod(worker_, [this] { worker_->resume(); }, Qt::BlockingQueuedConnection); }
QByteArray TcpProxy::clientBytes() const { return worker_->clientBytes(); }

} // namespace jxtest
