// The database connection: opening on demand, running statements, noticing a lost session.
#include "data/connection.h"
#include "data/captions.h"
#include "data/dberror.h"
#include "data/dialect.h"
#include "data/libpqcalls.h"
#include "data/pgdirect.h"
#include "data/schema.h"
#include "data/workers.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <algorithm>
#include <QThread>
#include <memory>
#include <atomic>
#include <algorithm>
#include <mutex>
#include <sqlite3.h>

namespace {
Connection *g_default = nullptr;

// Whether the database refused a write for a foreign key: a row that others refer to, or a
// reference to a row that is not there. SQLite, PostgreSQL (natively and over ODBC), SQL Server.
bool isForeignKeyViolation(const QString &code, const QString &text)
{
    return code == QLatin1String("23503") || code == QLatin1String("787")
           || text.contains(QLatin1String("FOREIGN KEY constraint failed"), Qt::CaseInsensitive)
           || text.contains(QLatin1String("violates foreign key constraint"), Qt::CaseInsensitive)
           || text.contains(QLatin1String("conflicted with the REFERENCE constraint"), Qt::CaseInsensitive)
           || text.contains(QLatin1String("conflicted with the FOREIGN KEY constraint"), Qt::CaseInsensitive);
}

// Whether the database refused a write for a unique key (a second row of the same key).
bool isDuplicate(const QString &code, const QString &text)
{
    return code == QLatin1String("23505") || code == QLatin1String("2067") || code == QLatin1String("1555")
           || code == QLatin1String("2627") || code == QLatin1String("2601")
           || text.contains(QLatin1String("UNIQUE constraint failed"), Qt::CaseInsensitive)
           || text.contains(QLatin1String("duplicate key"), Qt::CaseInsensitive);
}

// The refusal of the triggers that keep the coaches and plates that the school's records name
// (db/*.sql): their own words, which the servers wrap ("ERROR:  …", the function's context, the code).
QString triggerRefusal(const QString &text)
{
    static const QRegularExpression refusal(QStringLiteral("该(?:教练|车辆)[^\\n]*?不能(?:删除|改名|改牌照)"));
    const QRegularExpressionMatch m = refusal.match(text);
    return m.hasMatch() ? m.captured(0) : QString();
}

QString errorText(const QSqlError &e)
{
    QString db = e.databaseText().trimmed();
    QString drv = e.driverText().trimmed();
    const QString text = db.isEmpty() ? drv : db;
    const QString refusal = triggerRefusal(text);
    if (!refusal.isEmpty())
        return refusal;
    return text;
}
// What kind of refusal a failed statement met, by the database's message and code: SQLite's
// messages are fixed English texts; PostgreSQL's codes (SQLSTATE) hold in any language of its
// messages; SQL Server's texts over ODBC.
enum class Refusal { Other, Busy, ReadOnly };

Refusal refusalOf(const QString &text, const QString &code)
{
    const auto has = [&](const char *phrase) { return text.contains(QLatin1String(phrase), Qt::CaseInsensitive); };
    // 25006: read_only_sql_transaction (a database or session set to read-only, a standby server).
    if (code == QLatin1String("25006") || has("attempt to write a readonly database")
        || has("in a read-only transaction") || has("because the database is read-only"))
        return Refusal::ReadOnly;
    // 55P03: lock_not_available (a lock_timeout ran out).
    if (code == QLatin1String("55P03") || has("database is locked") || has("database table is locked")
        || has("Lock request time out period exceeded"))
        return Refusal::Busy;
    return Refusal::Other;
}

// Refuses a text holding a character that the drivers do not all send intact: a NUL (over ODBC it
// cuts the text, and the statement succeeds; PostgreSQL refuses it) or one half of a UTF-16
// surrogate pair standing alone (sent as '?', or as bytes that are no UTF-8).
void refuseUnsendable(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isNull() || c.isSurrogate()) {
            throw DbError(QStringLiteral("文本中含有%1 U+%2，数据库无法原样接收，请删去后再试")
                              .arg(c.isNull() ? QStringLiteral("空字符") : QStringLiteral("无效的字符"))
                              .arg(c.unicode(), 4, 16, QLatin1Char('0'))
                              .toUpper());
        }
    }
}

void refuseUnsendable(const SqlParams &params)
{
    for (const auto &p : params)
        if (p.second.typeId() == QMetaType::QString)
            refuseUnsendable(p.second.toString());
}

// The driver behind held results. QSqlQuery asks a result's driver what it can do (size() asks
// whether it reports the size); this one answers for rows held in memory and connects nowhere.
class HeldDriver final : public QSqlDriver {
public:
    bool hasFeature(DriverFeature feature) const override { return feature == QuerySize; }
    bool open(const QString &, const QString &, const QString &, const QString &, int, const QString &) override
    {
        return false;
    }
    void close() override {}
    QSqlResult *createResult() const override;
};

const QSqlDriver *heldDriver()
{
    // Never destroyed: a held result may outlive any connection, and its query asks the driver.
    static const HeldDriver *const driver = new HeldDriver;
    return driver;
}

// A statement's result read whole: its columns, its rows, the rows it affected. Held by the query
// that run() returns, so that the statement it came from is free to run again.
class HeldResult final : public QSqlResult {
public:
    HeldResult(const QSqlRecord &record = {}, QVector<QVariant> cells = {}, int affected = -1,
               bool select = false, const QString &sql = {})
        : QSqlResult(heldDriver()), record_(record), cells_(std::move(cells)), affected_(affected)
    {
        columns_ = record_.count();
        rows_ = columns_ > 0 ? int(cells_.size() / columns_) : 0;
        setQuery(sql);
        setSelect(select);
        setActive(true);
        setAt(QSql::BeforeFirstRow);
    }

protected:
    QVariant data(int field) override
    {
        if (at() < 0 || at() >= rows_ || field < 0 || field >= columns_)
            return QVariant();
        return cells_.at(qsizetype(at()) * columns_ + field);
    }
    bool isNull(int field) override { return data(field).isNull(); }
    bool reset(const QString &) override { return false; } // it runs nothing
    bool fetch(int row) override
    {
        if (row < 0 || row >= rows_)
            return false;
        setAt(row);
        return true;
    }
    bool fetchFirst() override { return fetch(0); }
    bool fetchLast() override { return fetch(rows_ - 1); }
    int size() override { return isSelect() ? rows_ : -1; }
    int numRowsAffected() override { return affected_; }
    QSqlRecord record() const override { return record_; }

private:
    QSqlRecord record_;
    QVector<QVariant> cells_;
    int affected_;
    int columns_ = 0;
    int rows_ = 0;
};

QSqlResult *HeldDriver::createResult() const { return new HeldResult; }

// Everything `q` returned, read into a query of its own.
QSqlQuery holdWhole(QSqlQuery &q)
{
    const QSqlRecord record = q.record();
    // Asked before the rows are read: QPSQL reports it of the result it holds at the time.
    const int affected = q.numRowsAffected();
    const int n = record.count();
    QVector<QVariant> cells;
    while (q.next())
        for (int i = 0; i < n; ++i)
            cells << q.value(i);
    return QSqlQuery(new HeldResult(record, std::move(cells), affected, q.isSelect(), q.lastQuery()));
}

// Whether a kept statement that failed did so because it went stale: a table it reads or writes
// changed since it was prepared. PostgreSQL fixes the types of a statement's values and of its
// result when preparing it, and says so by the error's code; SQLite prepares its statements anew
// itself; over ODBC the error does not tell.
enum class Staleness { No, Yes, Unknown };

Staleness stalenessOf(const QSqlError &error, Backend backend)
{
    switch (backend) {
    case Backend::SQLite:
        return Staleness::No;
    case Backend::PostgreSQL: {
        // 0A000: "cached plan must not change result type"; 42804: a value's type no longer the column's.
        const QString code = error.nativeErrorCode();
        return code == QLatin1String("0A000") || code == QLatin1String("42804") ? Staleness::Yes : Staleness::No;
    }
    case Backend::Odbc:
        break;
    }
    return Staleness::Unknown;
}

// The type Qt's PostgreSQL driver gives a column of the server's type `oid`, and a value of it as
// that driver delivers it (numeric as its text, as with QSql::HighPrecision; date-times in this
// computer's local time; bytea in the escape form the driver asks the session for).
QMetaType postgresType(Oid oid)
{
    switch (oid) {
    case 16: return QMetaType::fromType<bool>();
    case 20: return QMetaType::fromType<qlonglong>();
    case 21: case 23: case 26: case 24: case 28: case 29: return QMetaType::fromType<int>();
    case 700: case 701: case 1700: return QMetaType::fromType<double>();
    case 1082: return QMetaType::fromType<QDate>();
    case 1083: case 1266: return QMetaType::fromType<QTime>();
    case 1114: case 1184: return QMetaType::fromType<QDateTime>();
    case 17: return QMetaType::fromType<QByteArray>();
    default: return QMetaType::fromType<QString>();
    }
}

QVariant postgresValue(const libpq::Calls &pq, PGresult *r, int row, int field, Oid oid, QMetaType type)
{
    if (pq.isNull(r, row, field))
        return QVariant(type);
    const char *val = pq.value(r, row, field);
    switch (type.id()) {
    case QMetaType::Bool:
        return QVariant(bool(val[0] == 't'));
    case QMetaType::LongLong:
        return QVariant(QByteArray(val).toLongLong());
    case QMetaType::Int:
        return QVariant(QByteArray(val).toInt());
    case QMetaType::Double:
        if (oid == 1700)
            return QVariant(QString::fromLatin1(val));
        return QVariant(QByteArray(val).toDouble());
    case QMetaType::QDate:
        return QVariant(QDate::fromString(QString::fromLatin1(val), Qt::ISODate));
    case QMetaType::QTime:
        return QVariant(QTime::fromString(QString::fromLatin1(val), Qt::ISODate));
    case QMetaType::QDateTime: {
        QString text = QString::fromLatin1(val);
        if (!text.endsWith(QLatin1Char('Z')) && text.size() > 2
            && (text.at(text.size() - 3) == QLatin1Char('+') || text.at(text.size() - 3) == QLatin1Char('-')))
            text += QLatin1String(":00");
        return QVariant(QDateTime::fromString(text, Qt::ISODate).toLocalTime());
    }
    case QMetaType::QByteArray: {
        size_t length = 0;
        unsigned char *bytes = pq.unescapeBytea(reinterpret_cast<const unsigned char *>(val), &length);
        const QByteArray out(reinterpret_cast<const char *>(bytes), qsizetype(length));
        pq.freemem(bytes);
        return QVariant(out);
    }
    default:
        return QVariant(QString::fromUtf8(val));
    }
}

// The results of one statement run through libpq (one, or one a row and an empty last one), as
// a query holding its rows; the results stay the caller's.
QSqlQuery heldOf(const std::vector<PGresult *> &rows, const QString &sql)
{
    const libpq::Calls &pq = libpq::calls();
    PGresult *first = rows.front();
    QSqlRecord record;
    const int n = pq.fields(first);
    QVector<Oid> oids;
    QVector<QMetaType> types;
    for (int f = 0; f < n; ++f) {
        oids << pq.fieldType(first, f);
        types << postgresType(oids.last());
        record.append(QSqlField(QString::fromUtf8(pq.fieldName(first, f)), types.last()));
    }
    QVector<QVariant> cells;
    int count = 0;
    for (PGresult *r : rows) {
        for (int row = 0; row < pq.rows(r); ++row, ++count)
            for (int f = 0; f < n; ++f)
                cells << postgresValue(pq, r, row, f, oids.at(f), types.at(f));
    }
    PGresult *last = rows.back();
    const bool select = pq.status(last) != PGRES_COMMAND_OK;
    const int affected = pq.status(last) == PGRES_COMMAND_OK ? QByteArray(pq.cmdTuples(last)).toInt() : count;
    return QSqlQuery(new HeldResult(record, std::move(cells), affected, select, sql));
}

// Why a server refused or could not be reached, in the clerk's words, where the driver's text says.
QString connectFailure(const QString &text, const ConnectionSettings &s)
{
    const auto has = [&](const char *phrase) { return text.contains(QLatin1String(phrase), Qt::CaseInsensitive); };
    if (has("does not match host name") || has("certificate name does not match"))
        return QStringLiteral("数据库服务器的证书上的名称与 [sql] server 中写的主机名不符，无法确认连上的是这台服务器，"
                              "连接被拒绝（sslmode = %1）。请在 server 中写证书上的主机名，或请管理员换用写有这个名字的证书。")
            .arg(s.sslMode);
    if (has("root certificate file") && has("does not exist"))
        return QStringLiteral("sslmode = %1 要验证数据库服务器的证书，但 [sql] sslrootcert 所指的证书机构文件不存在：%2")
            .arg(s.sslMode, s.sslRootCert.isEmpty() ? QStringLiteral("（未设置，默认为 ~/.postgresql/root.crt）") : s.sslRootCert);
    if (has("certificate verify failed") || has("self-signed certificate") || has("unable to get local issuer"))
        return QStringLiteral("数据库服务器的证书不是 [sql] sslrootcert 所指的证书机构签发的（或已过期），无法确认服务器的身份，"
                              "连接被拒绝，密码没有发出。请检查 sslrootcert 所指的文件。");
    if (has("server does not support SSL"))
        return QStringLiteral("数据库服务器不接受加密连接，而 [sql] sslmode = %1 要求加密，连接被拒绝，密码没有发出。").arg(s.sslMode);
    if (has("no encryption") && has("pg_hba.conf"))
        return QStringLiteral("数据库服务器只接受加密连接：请把 [sql] sslmode 设为 verify-full（或 require），不要设为 disable。");
    if (has("session is read-only") || has("is in hot standby") || has("server is in hot standby mode"))
        return QStringLiteral("[sql] server 中列出的数据库服务器都不接受写入（都是备用服务器，或主服务器的切换尚未完成），请稍后再试。");
    return QStringLiteral("无法连接数据库服务器 %1。").arg(s.server.trimmed());
}

void prepareForReading(QSqlQuery &q)
{
    q.setForwardOnly(true);
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
}
} // namespace

// A statement kept prepared for its session, and whether a run is using it now.
struct Connection::Kept {
    QSqlQuery query;
    int schema = -1;   // the embedded database's schema version when it was prepared
    QStringList bound; // the placeholders given values by the last run
    quint64 lastUse = 0;
    bool busy = false;
};

Connection::Connection(const QString &name, QObject *parent) : QObject(parent), name_(name) {}

Connection::~Connection()
{
    if (g_default == this)
        g_default = nullptr;
    dropCheckThread();
    discardSession();
}

Connection *Connection::defaultConnection() { return g_default; }
void Connection::setDefaultConnection(Connection *connection) { g_default = connection; }

void Connection::setSettings(const ConnectionSettings &settings)
{
    discardSession();
    dropCheckThread();
    checkPending_ = false;
    settings_ = settings;
    poolerFound_ = false;
    unusable_.clear();
    // Another database: its changes are logged once someone logs in to it.
    changeAuthor_.clear();
    changeWorkstation_.clear();
}

void Connection::setUnusable(const QString &reason)
{
    setSettings(ConnectionSettings());
    unusable_ = reason;
}

void Connection::open()
{
    if (!unusable_.isEmpty())
        throw DbError(unusable_);
    discardSession();
    const QString driver = qtDriverName(settings_.backend);
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, name_);
    if (!db.isValid())
        throw DbError(QStringLiteral("数据库驱动 %1 不可用").arg(driver));
    if (settings_.backend == Backend::SQLite) {
        // The program creates no database: a missing file is an error, not a new empty database.
        const QString file = sqliteFilePath(settings_);
        if (file != QLatin1String(":memory:") && !QFileInfo::exists(file))
            throw DbError(QStringLiteral("数据库文件不存在：%1").arg(QDir::toNativeSeparators(file)));
    }
    applySettings(db, settings_);
    lost_ = false;
    if (!db.open()) {
        const QString text = scrubSecret(errorText(db.lastError()), settings_);
        if (settings_.backend == Backend::SQLite)
            throw DbError(text.isEmpty() ? QStringLiteral("无法连接数据库") : text);
        throw ConnectFailed(connectFailure(text, settings_), text.isEmpty() ? QStringLiteral("无法连接数据库") : text);
    }
    if (settings_.backend == Backend::SQLite) {
        // SQLite checks the references between tables (a school record's trainee) only when told,
        // per connection, as the servers always do.
        QSqlQuery pragma(db);
        pragma.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        watchProgress();
    }
}

namespace {
Connection::LongStatementHandler &longStatementHandler()
{
    static Connection::LongStatementHandler handler;
    return handler;
}
constexpr int kProgressSteps = 20000; // virtual machine steps between two callbacks: well under 1 ms
constexpr qint64 kLongStatementMs = 500;
constexpr qint64 kTellEveryMs = 50;
} // namespace

void Connection::setLongStatementHandler(LongStatementHandler handler) { longStatementHandler() = std::move(handler); }

namespace {
std::atomic<int> g_busyTimeoutMs{Connection::kDefaultBusyTimeoutMs};
}

void Connection::setBusyTimeout(int ms) { g_busyTimeoutMs = qMax(0, ms); }
int Connection::busyTimeout() { return g_busyTimeoutMs; }

namespace {
sqlite3 *sqliteHandle(const QString &connectionName)
{
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isValid() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

int readSchemaVersion(void *out, int columns, char **values, char **)
{
    if (columns > 0 && values[0])
        *static_cast<int *>(out) = std::atoi(values[0]);
    return 0;
}
} // namespace

int Connection::schemaVersion()
{
    // Inside a transaction that has read, the file's schema is this connection's to change alone:
    // the statements it prepares one after another ask for it once.
    if (schemaFixed_ && inTransaction_ && !beginPending_)
        return knownSchema_;
    sqlite3 *db = sqliteHandle(name_);
    int version = -1;
    if (!db)
        return version;
    sqlite3_exec(db, "pragma schema_version", &readSchemaVersion, &version, nullptr);
    schemaFixed_ = inTransaction_ && !beginPending_ && version >= 0;
    if (version != knownSchema_) {
        // Another connection changed the schema: a statement that reads the schema table makes
        // this one load it again, so that what is prepared next sees the tables as they are.
        sqlite3_exec(db, "select 1 from sqlite_master limit 1", nullptr, nullptr, nullptr);
        knownSchema_ = version;
    }
    return version;
}

namespace {
int readDataVersion(void *out, int, char **values, char **)
{
    *static_cast<qint64 *>(out) = values && values[0] ? QByteArray(values[0]).toLongLong() : -1;
    return 0;
}
} // namespace

ChangeStamp Connection::changeStamp()
{
    ChangeStamp stamp;
    if (settings_.backend != Backend::SQLite || !isOpen())
        return stamp;
    sqlite3 *db = sqliteHandle(name_);
    if (!db)
        return stamp;
    // data_version moves with what other connections commit, never with this one's writes, which
    // the count of rows it changed follows instead.
    qint64 others = -1;
    if (sqlite3_exec(db, "pragma data_version", &readDataVersion, &others, nullptr) != SQLITE_OK)
        return stamp;
    stamp.others = others;
    stamp.own = sqlite3_total_changes64(db);
    return stamp;
}

void Connection::watchProgress()
{
    sqlite3 *db = sqliteHandle(name_);
    if (!db)
        return;
    sqlite3_progress_handler(db, kProgressSteps, &Connection::onProgress, this);
    // A write that finds another client's write lock waits for it this long, then fails as busy.
    sqlite3_busy_timeout(db, busyTimeout());
    // Pages read through a memory map, and a page cache that holds a screenful of a large table's
    // b-tree between two statements: reading on demand costs page look-ups, not system calls.
    sqlite3_exec(db, "pragma mmap_size = 268435456; pragma cache_size = -16384", nullptr, nullptr, nullptr);
}

int Connection::onProgress(void *connection)
{
    auto *c = static_cast<Connection *>(connection);
    if (c->inHandler_ || !c->clock_.isValid())
        return 0;
    // The handler shows a dialog: a connection of another thread (the day's backup) runs its
    // statement to its end without it.
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return 0;
    const qint64 elapsed = c->clock_.elapsed();
    const LongStatementHandler &handler = longStatementHandler();
    if (elapsed < kLongStatementMs || !handler || elapsed - c->lastTold_ < kTellEveryMs)
        return 0;
    c->lastTold_ = elapsed;
    c->inHandler_ = true;
    const bool goOn = handler(elapsed);
    c->inHandler_ = false;
    if (goOn)
        return 0;
    c->interrupted_ = true;
    return 1; // the statement ends with SQLITE_INTERRUPT
}

void Connection::startClock()
{
    if (inHandler_)
        throw DbError(QStringLiteral("另一条语句正在执行，请稍候"));
    ahead_.clear(); // something else goes to the server: what was read ahead may be out of date
    interrupted_ = false;
    lastTold_ = 0;
    clock_.start();
}

void Connection::throwFailure(const QString &text, const QString &code)
{
    schemaFixed_ = false;
    if (interrupted_) {
        interrupted_ = false;
        throw ReadCancelled();
    }
    const QString scrubbed = scrubSecret(text, settings_);
    if (lost_) {
        lost_ = false;
        throw ConnectionLost(scrubbed);
    }
    // 26000: no such prepared statement; 42P05: one of that name there already. A statement
    // prepared in one server session and run in another: a pooler in transaction mode.
    if (settings_.backend == Backend::PostgreSQL && (code == QLatin1String("26000") || code == QLatin1String("42P05"))) {
        poolerFound_ = true;
        throw DbError(QStringLiteral("数据库连接经过一个事务模式的连接池（例如 PgBouncer 的 pool_mode = transaction），"
                                     "它的服务器会话之间不认识程序预备的语句。这次的操作没有完成，修改没有保存。"
                                     "请在 SysConfig.ini 的 [sql] 中写 pooler = transaction，然后重新启动程序。"),
                      scrubbed);
    }
    if (isForeignKeyViolation(code, scrubbed))
        throw DbError(QStringLiteral("记录之间的关联不允许这样修改：仍有其他记录（例如学员的考试或学时记录）引用这条记录，"
                                     "或者它引用的记录不存在。数据库的信息：%1")
                          .arg(scrubbed),
                      captions::referenceRefusal(scrubbed), scrubbed);
    if (isDuplicate(code, scrubbed))
        throw DbError(scrubbed, captions::duplicateRefusal(scrubbed), scrubbed);
    switch (refusalOf(scrubbed, code)) {
    case Refusal::Busy:
        throw DatabaseBusy(scrubbed);
    case Refusal::ReadOnly:
        throw ReadOnlyDatabase(scrubbed);
    case Refusal::Other:
        break;
    }
    throw DbError(scrubbed);
}

void Connection::throwFailure(const QSqlError &error) { throwFailure(errorText(error), error.nativeErrorCode()); }

void Connection::close() { discardSession(); }

void Connection::discardSession()
{
    // The driver goes before the kept statements do: a statement outliving its driver sends
    // nothing, where QPSQL would deallocate each on a connection closed or opened anew meanwhile.
    if (QSqlDatabase::contains(name_)) {
        {
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
    kept_.clear();
    serverKept_.clear();
    ahead_.clear();
    atCommit_.clear();
    knownSchema_ = -1;
    schemaFixed_ = false;
    primaryKeys_.clear();
    catalogueRead_ = false;
    tableColumns_.clear();
    inTransaction_ = false;
    beginPending_ = false;
    beginAfter_.clear();
}

bool Connection::isOpen() const
{
    return QSqlDatabase::contains(name_) && QSqlDatabase::database(name_, false).isOpen();
}

void Connection::openForStatement()
{
    if (isOpen() && !inTransaction_ && settings_.backend == Backend::PostgreSQL
        && pgdirect::sessionGone(QSqlDatabase::database(name_, false)))
        close();
    if (!isOpen())
        open();
}

void Connection::recover()
{
    // A failed statement may mean the session is gone (server restarted, network lost): probe it
    // and close the connection if so, so that the next statement opens it again.
    if (settings_.backend == Backend::SQLite || !QSqlDatabase::contains(name_))
        return;
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (beginPending_) { // the server has seen no begin
        beginPending_ = false;
        beginAfter_.clear();
        inTransaction_ = false;
    }
    if (!db.isOpen()) {
        // The driver found the session gone and closed it (QPSQL does).
        inTransaction_ = false;
        lost_ = true;
        return;
    }
    if (inTransaction_) {
        // An aborted transaction refuses every statement until it is rolled back.
        db.rollback();
        inTransaction_ = false;
    }
    {
        bool alive;
        {
            ++statements_;
            ++roundTrips_;
            QSqlQuery probe(db);
            alive = probe.exec(QStringLiteral("select 1"));
        }
        if (!alive) {
            db.close(); // the kept statements go when it is opened again
            lost_ = true;
        }
    }
}

void Connection::fail(const QSqlError &error)
{
    schemaFixed_ = false;
    recover();
    throwFailure(error);
}

QSqlQuery Connection::runDirect(const QString &sql)
{
    checkBeforeWriting(sql);
    openForStatement();
    sendPendingBegin();
    if (settings_.backend == Backend::SQLite)
        schemaVersion();
    QSqlQuery q(QSqlDatabase::database(name_, false));
    prepareForReading(q);
    startClock();
    ++statements_;
    ++roundTrips_;
    schemaFixed_ = false; // a statement without values may be one that changes the schema
    if (!q.exec(sql))
        fail(q.lastError());
    return q;
}

std::shared_ptr<Connection::Kept> Connection::prepared(const QString &sql)
{
    // SQLite prepares a statement anew by itself when a table it reads has changed, but the
    // driver keeps the number of result columns it saw first (and overruns its row with them):
    // a statement whose tables changed, dropped and created again with other columns by another
    // connection say, is prepared afresh here, on the schema as it now is.
    const int schema = settings_.backend == Backend::SQLite ? schemaVersion() : -1;
    auto found = kept_.find(sql);
    if (found != kept_.end() && !(*found)->busy) {
        if ((*found)->schema == schema)
            return *found;
        kept_.erase(found);
        found = kept_.end();
    }
    auto fresh = std::make_shared<Kept>();
    fresh->schema = schema;
    fresh->query = QSqlQuery(QSqlDatabase::database(name_, false));
    prepareForReading(fresh->query);
    ++prepares_;
    if (settings_.backend == Backend::PostgreSQL)
        ++roundTrips_; // Qt's driver sends a PREPARE and waits for its answer
    if (!fresh->query.prepare(sql))
        fail(fresh->query.lastError());
    if (found != kept_.end())
        return fresh; // the same statement run from within a run of it: prepared for this run alone
    if (kept_.size() >= kKeptStatements) {
        // The least recently run statement makes room (on PostgreSQL its deallocation is a round trip).
        auto oldest = kept_.end();
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (!(*it)->busy && (oldest == kept_.end() || (*it)->lastUse < (*oldest)->lastUse))
                oldest = it;
        if (oldest != kept_.end())
            kept_.erase(oldest);
    }
    kept_.insert(sql, fresh);
    return fresh;
}

void Connection::execute(const QString &sql, const SqlParams &params, const std::function<void(QSqlQuery &)> &read)
{
    // The windows name the box that holds such a character first; this covers what they do not check.
    refuseUnsendable(params);
    checkBeforeWriting(sql);
    if (params.isEmpty()) {
        // Statements without values run directly: servers refuse to prepare DDL and the like.
        QSqlQuery q = runDirect(sql);
        read(q);
        if (q.lastError().type() != QSqlError::NoError)
            fail(q.lastError());
        return;
    }
    if (!keepsStatements()) {
        runUnprepared(sql, params, read);
        return;
    }
    openForStatement();
    const bool poolerBefore = poolerFound_;
    const bool inTransactionBefore = inTransaction_;
    try {
        // Through libpq where it can go so (prepared in the round trip of its first run), else
        // through Qt's driver.
        if (!executeOnServer(sql, params, read)) {
            sendPendingBegin();
            executeKept(sql, params, read);
        }
    } catch (const DbError &) {
        // A server session that did not know the statement prepared in another: a pooler in
        // transaction mode. Nothing ran; outside a transaction the statement goes again, whole.
        if (!poolerBefore && poolerFound_ && !inTransactionBefore && isOpen()) {
            runUnprepared(sql, params, read);
            return;
        }
        throw;
    }
}

void Connection::executeKept(const QString &sql, const SqlParams &params, const std::function<void(QSqlQuery &)> &read)
{
    // Finished and free again however a run ends: no result stays open on the connection.
    struct Lease {
        Kept &kept;
        explicit Lease(Kept &k) : kept(k) { kept.busy = true; }
        ~Lease()
        {
            if (kept.query.isActive())
                kept.query.finish();
            kept.busy = false;
        }
    };
    for (int attempt = 1;; ++attempt) {
        const bool inTransaction = inTransaction_;
        const quint64 preparedBefore = prepares_;
        const std::shared_ptr<Kept> kept = prepared(sql);
        const bool reused = prepares_ == preparedBefore;
        Lease lease(*kept);
        kept->lastUse = ++uses_;
        QSqlQuery &q = kept->query;
        QStringList names;
        for (const auto &p : params) {
            names << p.first;
            // Values are texts: an empty text is written as an empty text, never as NULL.
            if (p.second.typeId() == QMetaType::QString && p.second.toString().isNull())
                q.bindValue(QLatin1Char(':') + p.first, QStringLiteral(""));
            else
                q.bindValue(QLatin1Char(':') + p.first, p.second);
        }
        // A placeholder this run gives no value is NULL, as in a statement prepared anew, never the
        // value of the run before.
        // (A run of the same statement names the same placeholders as a rule: nothing to look for.)
        if (kept->bound != names)
            for (const QString &name : std::as_const(kept->bound))
                if (!names.contains(name))
                    q.bindValue(QLatin1Char(':') + name, QVariant());
        kept->bound = names;
        startClock();
        ++statements_;
        ++roundTrips_;
        const bool executed = q.exec();
        if (executed) {
            read(q);
            if (q.lastError().type() == QSqlError::NoError)
                return;
        }
        const QSqlError error = q.lastError();
        schemaFixed_ = false; // SQLITE_SCHEMA among others: asked again
        q.finish(); // while the connection is sure to be open: recover() may close it
        recover();
        const Staleness stale = stalenessOf(error, settings_.backend);
        const auto it = kept_.constFind(sql);
        if (stale != Staleness::No && isOpen() && it != kept_.constEnd() && *it == kept)
            kept_.erase(it); // prepared anew by the next run
        // A stale statement that failed to execute outside a transaction did nothing: it runs once
        // more, prepared anew, while the session is alive.
        if (stale == Staleness::Yes && attempt == 1 && reused && !executed && !inTransaction && isOpen())
            continue;
        throwFailure(error);
    }
}

PGconn *Connection::postgresConnection() const
{
    if (settings_.backend != Backend::PostgreSQL || !libpq::calls().complete())
        return nullptr;
    return libpq::handleOf(QSqlDatabase::database(name_, false));
}

bool Connection::enterPipeline(PGconn *pg)
{
    const libpq::Calls &pq = libpq::calls();
    if (pq.enter(pg) == 1)
        return true;
    // Qt's driver may leave the end of its last result unread (every row of it read): taken now,
    // as the driver would take it before its next statement.
    while (PGresult *r = pq.result(pg))
        pq.clear(r);
    return pq.enter(pg) == 1;
}

namespace {

// A transaction's begin and what goes right after it (a lock), each a statement of the pipeline.
bool sendBegin(const libpq::Calls &pq, PGconn *pg, const QStringList &after, quint64 &statements)
{
    statements += 1 + quint64(after.size());
    if (pq.send(pg, "begin", 0, nullptr, nullptr, nullptr, nullptr, 0) != 1)
        return false;
    for (const QString &statement : after)
        if (pq.send(pg, statement.toUtf8().constData(), 0, nullptr, nullptr, nullptr, nullptr, 0) != 1)
            return false;
    return true;
}

} // namespace

bool Connection::executeOnServer(const QString &sql, const SqlParams &params, const std::function<void(QSqlQuery &)> &read)
{
    PGconn *pg = keepsStatements() ? postgresConnection() : nullptr;
    if (!pg)
        return false;
    const libpq::Calls &pq = libpq::calls();
    QVector<QVariant> bound;
    const QByteArray text = libpq::numbered(sql, params, bound);
    const libpq::Values values(bound);
    for (int attempt = 1;; ++attempt) {
        if (!enterPipeline(pg))
            return false; // through Qt's driver instead
        const bool inTransaction = inTransaction_;
        auto kept = serverKept_.find(sql);
        const bool fresh = kept == serverKept_.end();
        QByteArray name;
        QByteArray dropped;
        if (fresh) {
            name = "jx_s" + QByteArray::number(++serverSerial_);
            if (serverKept_.size() >= kKeptStatements) {
                // The least recently run statement makes room, deallocated in the same round trip.
                auto oldest = serverKept_.begin();
                for (auto it = serverKept_.begin(); it != serverKept_.end(); ++it)
                    if (it->lastUse < oldest->lastUse)
                        oldest = it;
                dropped = "deallocate " + oldest->name;
                serverKept_.erase(oldest);
            }
        } else {
            name = kept->name;
        }
        startClock();
        ++statements_;
        ++roundTrips_;
        bool sent = true;
        const bool begins = beginPending_;
        const QStringList beginAfter = begins ? std::exchange(beginAfter_, {}) : QStringList();
        if (begins) {
            beginPending_ = false;
            sent = sendBegin(pq, pg, beginAfter, statements_);
        }
        if (sent && !dropped.isEmpty())
            sent = pq.send(pg, dropped.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
        if (sent && fresh) {
            ++prepares_; // in the same round trip as its first run
            sent = pq.sendPrepare(pg, name.constData(), text.constData(), values.count(), nullptr) == 1;
        }
        if (sent)
            sent = pq.sendPrepared(pg, name.constData(), values.count(), values.data(), nullptr, nullptr, 0) == 1;
        if (sent)
            sent = pq.sync(pg) == 1;
        QString failure, code;
        bool prepareFailed = false;
        // The run's results: one, or (when libpq hands them a row at a time) one per row and an
        // empty last one.
        std::vector<PGresult *> rows;
        const auto clearRows = [&] {
            for (PGresult *r : rows)
                pq.clear(r);
            rows.clear();
        };
        const int expected =
            (begins ? 1 + int(beginAfter.size()) : 0) + (dropped.isEmpty() ? 0 : 1) + (fresh ? 1 : 0) + 1;
        for (int i = 0; sent && i < expected; ++i) {
            while (PGresult *r = pq.result(pg)) {
                const ExecStatusType status = pq.status(r);
                if (status == PGRES_FATAL_ERROR && failure.isEmpty()) {
                    failure = QString::fromUtf8(pq.resultError(r)).trimmed();
                    code = QString::fromLatin1(pq.errorField(r, PG_DIAG_SQLSTATE));
                    prepareFailed = fresh && i == expected - 2;
                }
                if (i == expected - 1
                    && (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK || status == PGRES_SINGLE_TUPLE)) {
                    rows.push_back(r);
                    continue;
                }
                pq.clear(r);
            }
        }
        if (sent) {
            if (PGresult *r = pq.result(pg)) // the sync
                pq.clear(r);
        } else {
            failure = QString::fromUtf8(pq.connectionError(pg)).trimmed();
        }
        libpq::leavePipeline(pg);
        if (failure.isEmpty() && !rows.empty()) {
            if (fresh)
                serverKept_.insert(sql, {name, ++uses_});
            else
                kept->lastUse = ++uses_;
            QSqlQuery q = heldOf(rows, sql);
            read(q);
            return true;
        }
        clearRows();
        if (!fresh && !prepareFailed) {
            // A kept statement that failed may have gone stale (a table it reads changed): prepared
            // anew by its next run; outside a transaction it runs again now, once.
            const bool stale = code == QLatin1String("0A000") || code == QLatin1String("42804");
            if (code == QLatin1String("26000")) {
                // The session did not know a statement this connection prepared: another server
                // session, behind a pooler in transaction mode. Nothing ran; none is kept from now on.
                poolerFound_ = true;
                serverKept_.clear();
            } else if (stale) {
                serverKept_.remove(sql);
                if (attempt == 1 && !inTransaction && isOpen())
                    continue;
            }
        }
        recover();
        throwFailure(QSqlError(QString(), failure.isEmpty() ? QStringLiteral("无法连接数据库") : failure,
                               QSqlError::StatementError, code));
    }
}

bool Connection::sendsTogether()
{
    if (!isOpen())
        open();
    return postgresConnection() != nullptr;
}

// A result read ahead, as the statement it answers and the rows it gave.
struct Connection::Ahead {
    SqlStatement statement;
    QSqlRecord record;
    QVector<QVariant> cells;
    int affected = -1;
    bool select = false;
};

void Connection::executeTogether(const QVector<SqlStatement> &statements,
                                 const QVector<std::function<void(QSqlQuery &)>> &reads)
{
    // Read ahead already: each result is taken as it came (a copy, so that another read of the
    // same statement takes it too), with no round trip.
    if (!ahead_.isEmpty()) {
        std::vector<QSqlQuery> served;
        for (const SqlStatement &st : statements) {
            for (const std::shared_ptr<Ahead> &a : std::as_const(ahead_)) {
                if (a->statement.sql == st.sql && a->statement.params == st.params) {
                    served.push_back(QSqlQuery(new HeldResult(a->record, a->cells, a->affected, a->select, st.sql)));
                    break;
                }
            }
        }
        if (served.size() == size_t(statements.size())) {
            for (size_t i = 0; i < served.size(); ++i)
                reads.at(qsizetype(i))(served[i]);
            return;
        }
    }
    if (!isOpen())
        open();
    std::vector<QSqlQuery> held;
    if (!sendTogether(statements, held)) {
        for (qsizetype i = 0; i < statements.size(); ++i)
            execute(statements.at(i).sql, statements.at(i).params, reads.at(i));
        return;
    }
    for (size_t i = 0; i < held.size(); ++i)
        reads.at(qsizetype(i))(held[i]);
}

void Connection::readAhead(const QVector<SqlStatement> &statements)
{
    dropReadAhead();
    QVector<SqlStatement> distinct;
    for (const SqlStatement &st : statements) {
        bool seen = false;
        for (const SqlStatement &d : std::as_const(distinct))
            seen = seen || (d.sql == st.sql && d.params == st.params);
        if (!seen)
            distinct << st;
    }
    if (distinct.isEmpty())
        return;
    if (!isOpen())
        open();
    if (inTransaction_)
        return; // what a transaction reads is its own business
    std::vector<QSqlQuery> held;
    if (!sendTogether(distinct, held))
        return;
    for (size_t i = 0; i < held.size(); ++i) {
        auto a = std::make_shared<Ahead>();
        QSqlQuery &q = held[i];
        a->statement = distinct.at(qsizetype(i));
        a->record = q.record();
        a->affected = q.numRowsAffected();
        a->select = q.isSelect();
        const int n = a->record.count();
        while (q.next())
            for (int f = 0; f < n; ++f)
                a->cells << q.value(f);
        ahead_ << a;
    }
}

void Connection::dropReadAhead() { ahead_.clear(); }

bool Connection::takeReadAhead(const SqlStatement &statement, const std::function<void(QSqlQuery &)> &read)
{
    for (const std::shared_ptr<Ahead> &a : std::as_const(ahead_)) {
        if (a->statement.sql == statement.sql && a->statement.params == statement.params) {
            // A copy: the result stays for another read of the same statement, as executeTogether's do.
            QSqlQuery served(new HeldResult(a->record, a->cells, a->affected, a->select, statement.sql));
            read(served);
            return true;
        }
    }
    return false;
}

void Connection::runAtCommit(const SqlStatement &statement)
{
    if (inTransaction_ && postgresConnection()) {
        atCommit_ << statement;
        return;
    }
    run(statement.sql, statement.params);
}

bool Connection::sendTogether(const QVector<SqlStatement> &statements, std::vector<QSqlQuery> &held)
{
    PGconn *pg = postgresConnection();
    if (!pg)
        return false;
    const libpq::Calls &pq = libpq::calls();
    std::vector<QByteArray> texts;
    std::vector<std::unique_ptr<libpq::Values>> values;
    for (const SqlStatement &st : statements)
        refuseUnsendable(st.params);
    for (const SqlStatement &st : statements) {
        QVector<QVariant> bound;
        texts.push_back(libpq::numbered(st.sql, st.params, bound));
        values.push_back(std::make_unique<libpq::Values>(bound));
    }
    if (!enterPipeline(pg))
        return false;
    startClock();
    statements_ += quint64(statements.size());
    ++roundTrips_;
    bool sent = true;
    const bool begins = beginPending_;
    const QStringList beginAfter = begins ? std::exchange(beginAfter_, {}) : QStringList();
    if (begins) {
        beginPending_ = false;
        sent = sendBegin(pq, pg, beginAfter, statements_);
    }
    for (size_t i = 0; sent && i < texts.size(); ++i)
        sent = pq.send(pg, texts[i].constData(), values[i]->count(), nullptr, values[i]->data(), nullptr, nullptr, 0) == 1;
    if (sent)
        sent = pq.sync(pg) == 1;
    QString failure, code;
    std::vector<std::vector<PGresult *>> results(size_t(statements.size()));
    // The begin's result comes first, then those of what went with it.
    for (int i = 0; sent && begins && i <= beginAfter.size(); ++i)
        while (PGresult *r = pq.result(pg)) {
            if (pq.status(r) == PGRES_FATAL_ERROR && failure.isEmpty()) {
                failure = QString::fromUtf8(pq.resultError(r)).trimmed();
                code = QString::fromLatin1(pq.errorField(r, PG_DIAG_SQLSTATE));
            }
            pq.clear(r);
        }
    for (size_t i = 0; sent && i < results.size(); ++i) {
        while (PGresult *r = pq.result(pg)) {
            const ExecStatusType status = pq.status(r);
            if (status == PGRES_FATAL_ERROR && failure.isEmpty()) {
                failure = QString::fromUtf8(pq.resultError(r)).trimmed();
                code = QString::fromLatin1(pq.errorField(r, PG_DIAG_SQLSTATE));
            }
            if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK || status == PGRES_SINGLE_TUPLE)
                results[i].push_back(r);
            else
                pq.clear(r);
        }
    }
    if (!sent)
        failure = QString::fromUtf8(pq.connectionError(pg)).trimmed();
    libpq::leavePipeline(pg);
    for (std::vector<PGresult *> &rows : results) {
        if (failure.isEmpty() && !rows.empty())
            held.push_back(heldOf(rows, QString()));
        for (PGresult *r : rows)
            pq.clear(r);
    }
    if (!failure.isEmpty() || held.size() != size_t(statements.size())) {
        recover();
        throwFailure(QSqlError(QString(), failure.isEmpty() ? QStringLiteral("无法连接数据库") : failure,
                               QSqlError::StatementError, code));
    }
    return true;
}

bool Connection::keepsStatements() const
{
    return !(settings_.backend == Backend::PostgreSQL && (settings_.pooler == Pooler::Transaction || poolerFound_));
}

void Connection::runUnprepared(const QString &sql, const SqlParams &params, const std::function<void(QSqlQuery &)> &read)
{
    openForStatement();
    sendPendingBegin();
    startClock();
    ++statements_;
    pgdirect::Outcome o = pgdirect::run(QSqlDatabase::database(name_, false), sql, params);
    if (!o.ok) {
        const QSqlError error(QStringLiteral("Unable to run the statement"), o.errorText, QSqlError::StatementError,
                              o.errorCode);
        recover();
        throwFailure(error);
    }
    QSqlQuery q(new HeldResult(o.record, std::move(o.cells), o.affected, o.select, sql));
    read(q);
}

namespace {
// Binds `params` to a statement of SQLite's own interface by their names, as execute() binds them:
// a name the statement does not hold is passed over.
void bindByName(sqlite3_stmt *stmt, const SqlParams &params)
{
    for (const auto &p : params) {
        const QByteArray name = ':' + p.first.toUtf8();
        const int i = sqlite3_bind_parameter_index(stmt, name.constData());
        if (i == 0)
            continue;
        const QVariant &v = p.second;
        switch (v.typeId()) {
        case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
        case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
        case QMetaType::Bool:
            sqlite3_bind_int64(stmt, i, v.toLongLong());
            break;
        case QMetaType::Double: case QMetaType::Float:
            sqlite3_bind_double(stmt, i, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            sqlite3_bind_blob(stmt, i, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default:
            if (v.isNull() && v.typeId() != QMetaType::QString) {
                sqlite3_bind_null(stmt, i);
            } else { // a text, an empty one as an empty text (execute() does the same)
                const QString t = v.toString();
                sqlite3_bind_text16(stmt, i, t.utf16(), int(t.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
            }
        }
    }
}

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)>;

// `sql` prepared on `db` with `params` bound; null when it does not prepare.
Statement preparedBound(sqlite3 *db, const QString &sql, const SqlParams &params)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK || !stmt) {
        sqlite3_finalize(stmt);
        return Statement(nullptr, &sqlite3_finalize);
    }
    bindByName(stmt, params);
    return Statement(stmt, &sqlite3_finalize);
}
} // namespace

sqlite3 *Connection::sqliteForRead(const SqlParams &params)
{
    if (settings_.backend != Backend::SQLite)
        return nullptr;
    refuseUnsendable(params);
    if (!isOpen())
        open();
    sqlite3 *db = sqliteHandle(name_);
    if (!db)
        return nullptr;
    sendPendingBegin(); // a read inside a transaction begun reads in it
    schemaVersion(); // prepared on the tables as they are now
    return db;
}

bool Connection::scanRows(const QString &sql, const SqlParams &params, const std::function<bool(sqlite3_stmt *)> &row)
{
    sqlite3 *db = sqliteForRead(params);
    if (!db)
        return false;
    const Statement held = preparedBound(db, sql, params);
    if (!held)
        return false;
    sqlite3_stmt *stmt = held.get();
    // Such a pass reports through the reader's own progress, not the long-statement handler.
    clock_.invalidate();
    ++statements_;
    ++roundTrips_;
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            return true;
        if (rc != SQLITE_ROW)
            throwFailure(QString::fromUtf8(sqlite3_errmsg(db)), QString::number(rc));
        if (!row(stmt))
            return true;
    }
}

namespace {
// The rows of a short statement run on `db` with `params`, each row's values as texts; false when
// it does not prepare or a step fails.
bool readRows(sqlite3 *db, const QString &sql, const SqlParams &params, QVector<QStringList> &rows)
{
    const Statement held = preparedBound(db, sql, params);
    if (!held)
        return false;
    sqlite3_stmt *stmt = held.get();
    rows.clear();
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            return true;
        if (rc != SQLITE_ROW)
            return false;
        QStringList values;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i)
            values << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)));
        rows << values;
    }
}

// The plan SQLite makes for `sql`: the detail of each step.
QStringList planOf(sqlite3 *db, const QString &sql, const SqlParams &params)
{
    QVector<QStringList> rows;
    QStringList steps;
    if (!readRows(db, QStringLiteral("explain query plan ") + sql, params, rows))
        return {};
    for (const QStringList &r : rows)
        steps << r.value(3);
    return steps;
}

// Whether `sql` reads its table as one scan in the order of its row ids, and `ranged`, that
// statement narrowed by its row id (jx_rowpos), as one search by the row id with no sort.
bool rowIdSearch(sqlite3 *db, const QString &sql, const QString &ranged, const SqlParams &params)
{
    const QStringList whole = planOf(db, sql, params), part = planOf(db, ranged, params);
    return whole.size() == 1 && whole.first().startsWith(QLatin1String("SCAN ")) && !whole.first().contains(QLatin1String(" USING "))
        && !whole.first().contains(QLatin1String("VIRTUAL")) && part.size() == 1
        && part.first().contains(QLatin1String("USING INTEGER PRIMARY KEY"));
}

// A database's count of the changes committed to it by other connections, and by this one.
std::pair<QString, int> writesSeen(sqlite3 *db)
{
    QVector<QStringList> rows;
    if (!readRows(db, QStringLiteral("pragma data_version"), {}, rows) || rows.size() != 1)
        return {QString(), -1};
    return {rows.first().value(0), sqlite3_total_changes(db)};
}
} // namespace

bool Connection::searchesByRowId(const QString &sql, const QString &ranged, const SqlParams &params)
{
    sqlite3 *db = sqliteForRead(params);
    return db && rowIdSearch(db, sql, ranged, params);
}

bool Connection::scanRowRanges(const QString &sql, const SqlParams &params, const QString &table, int parts,
                               const std::function<bool(int, sqlite3_stmt *)> &row,
                               const std::function<void(int)> &ended, const std::function<void(qint64)> &waiting)
{
    if (settings_.backend != Backend::SQLite || parts < 2 || table.isEmpty())
        return false;
    refuseUnsendable(params);
    if (!isOpen())
        open();
    sqlite3 *db = sqliteHandle(name_);
    // Rows written in an open transaction are seen by this connection alone.
    if (!db || inTransaction_ || !sqlite3_get_autocommit(db))
        return false;
    const char *file = sqlite3_db_filename(db, "main");
    if (!file || !*file)
        return false; // in memory or temporary: no other connection reaches it
    const QByteArray path(file);
    schemaVersion();
    // One scan of the table reads it in the order of its row ids, and a part's range must be a
    // search by the row id, else each part would read the whole table.
    const QString ranged = QStringLiteral("select * from (\n%1\n) jx_part where jx_rowpos between :jx_lo and :jx_hi").arg(sql);
    if (!rowIdSearch(db, sql, ranged, params))
        return false;
    QVector<QStringList> bounds;
    const QString quoted = QLatin1Char('"') + QString(table).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
    // Each bound on its own: SQLite reads one end of the table's b-tree for a lone min() or max().
    if (!readRows(db, QStringLiteral("select (select min(rowid) from %1), (select max(rowid) from %1)").arg(quoted), {}, bounds)
        || bounds.size() != 1
        || bounds.first().size() != 2 || bounds.first().at(0).isEmpty())
        return false;
    const qint64 low = bounds.first().at(0).toLongLong(), high = bounds.first().at(1).toLongLong();
    const auto writesBefore = writesSeen(db);
    if (writesBefore.second < 0)
        return false;
    // Ranges of equal spans of row ids: the parts' bounds counted in unsigned arithmetic, which
    // holds the span of any two row ids.
    const quint64 step = (quint64(high) - quint64(low)) / quint64(parts);
    // Fewer row ids than parts: the first part reads them all, the others nothing.
    std::vector<std::pair<qint64, qint64>> ranges;
    for (int p = 0; p < parts; ++p) {
        if (step == 0)
            ranges.push_back(p == 0 ? std::pair<qint64, qint64>{low, high} : std::pair<qint64, qint64>{1, 0});
        else
            ranges.push_back({qint64(quint64(low) + step * quint64(p)),
                              p + 1 == parts ? high : qint64(quint64(low) + step * quint64(p + 1) - 1)});
    }
    const QByteArray rangedText = ranged.toUtf8();
    const int timeout = busyTimeout();

    std::atomic<bool> stop{false};
    std::atomic<qint64> done{0};
    const int n = int(ranges.size());
    std::vector<char> read(static_cast<std::size_t>(n), 0);
    const auto readPart = [&](int p) {
        sqlite3 *own = nullptr;
        const int opened = sqlite3_open_v2(path.constData(), &own, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        const std::unique_ptr<sqlite3, int (*)(sqlite3 *)> close(own, &sqlite3_close);
        sqlite3_stmt *stmt = nullptr;
        if (opened == SQLITE_OK) {
            sqlite3_busy_timeout(own, timeout);
            sqlite3_exec(own, "pragma mmap_size = 268435456", nullptr, nullptr, nullptr);
            if (sqlite3_prepare_v2(own, rangedText.constData(), int(rangedText.size()), &stmt, nullptr) != SQLITE_OK)
                stmt = nullptr;
        }
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> finalize(stmt, &sqlite3_finalize);
        if (!stmt)
            return;
        bindByName(stmt, params);
        sqlite3_bind_int64(stmt, sqlite3_bind_parameter_index(stmt, ":jx_lo"), ranges[std::size_t(p)].first);
        sqlite3_bind_int64(stmt, sqlite3_bind_parameter_index(stmt, ":jx_hi"), ranges[std::size_t(p)].second);
        try {
            qint64 rows = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                const int rc = sqlite3_step(stmt);
                if (rc == SQLITE_DONE || (rc == SQLITE_ROW && !row(p, stmt))) {
                    ended(p);
                    read[std::size_t(p)] = 1;
                    break;
                }
                if (rc != SQLITE_ROW)
                    break;
                if ((++rows & 1023) == 0)
                    done += 1024;
            }
        } catch (...) {
            stop = true; // the others stop too
            throw;
        }
    };
    ++statements_;
    ++roundTrips_;
    workers::runWaiting(n, readPart, 50, [&] { waiting(done.load()); }, [&] { stop = true; });
    if (std::find(read.begin(), read.end(), 0) != read.end())
        return false;
    // A write committed while the parts read may have reached some of them and not others.
    return writesSeen(db) == writesBefore;
}

QSqlQuery Connection::run(const QString &sql, const SqlParams &params)
{
    if (params.isEmpty())
        return runDirect(sql);
    QSqlQuery held;
    execute(sql, params, [&](QSqlQuery &q) { held = holdWhole(q); });
    return held;
}

void Connection::runTogether(const QStringList &statements)
{
    runPendingCheck();
    openForStatement();
    sendPendingBegin();
    QSqlQuery q(QSqlDatabase::database(name_, false));
    // Not forward-only: QPSQL then takes every statement's result at once, and each is looked at.
    q.setForwardOnly(false);
    statements_ += quint64(statements.size());
    ++roundTrips_;
    schemaFixed_ = false;
    bool ok = q.exec(statements.join(QStringLiteral("; ")));
    while (ok && q.nextResult()) {
    }
    if (!ok || q.lastError().type() != QSqlError::NoError)
        fail(q.lastError());
}

void Connection::readCatalogue()
{
    const QString all = sql().catalogueColumns();
    if (catalogueRead_ || all.isEmpty())
        return;
    // On a server the columns and keys of every table come in one statement, once per session:
    // each table's own look-up through the driver is a round trip or more of its own.
    catalogueRead_ = true;
    QHash<QString, QStringList> columns;
    QHash<QString, QVector<std::pair<int, QString>>> keys;
    QStringList order;
    QSqlQuery q = run(all);
    while (q.next()) {
        const QString table = q.value(0).toString();
        QStringList &of = columns[table];
        if (of.isEmpty())
            order << table;
        of << q.value(1).toString();
        if (!q.isNull(2))
            keys[table].append({q.value(2).toInt(), of.last()});
    }
    for (const QString &table : std::as_const(order)) {
        if (!tableColumns_.contains(table))
            tableColumns_.insert(table, columns.value(table));
        if (!primaryKeys_.contains(table)) {
            QVector<std::pair<int, QString>> key = keys.value(table);
            std::sort(key.begin(), key.end());
            QStringList names;
            for (const auto &k : std::as_const(key))
                names << k.second;
            primaryKeys_.insert(table, names);
        }
    }
}

QStringList Connection::primaryKey(const QString &table)
{
    const auto known = primaryKeys_.constFind(table);
    if (known != primaryKeys_.constEnd())
        return *known;
    openForStatement();
    if (!catalogueRead_) {
        readCatalogue();
        const auto read = primaryKeys_.constFind(table);
        if (read != primaryKeys_.constEnd())
            return *read;
    }
    // A table the catalogue did not hold (made since it was read), or the embedded database.
    ++statements_;
    ++roundTrips_;
    const QStringList columns = schema::driverPrimaryKey(name_, table);
    primaryKeys_.insert(table, columns);
    return columns;
}

bool Connection::catalogueHolds(const QString &table)
{
    if (tableColumns_.contains(table))
        return true;
    openForStatement();
    if (sql().catalogueColumns().isEmpty())
        return !tableColumns(table).isEmpty();
    readCatalogue();
    return tableColumns_.contains(table);
}

QStringList Connection::tableColumns(const QString &table)
{
    const auto known = tableColumns_.constFind(table);
    if (known != tableColumns_.constEnd())
        return *known;
    openForStatement();
    if (!catalogueRead_) {
        readCatalogue();
        const auto read = tableColumns_.constFind(table);
        if (read != tableColumns_.constEnd())
            return *read;
    }
    ++statements_;
    ++roundTrips_;
    const QStringList columns = schema::driverColumns(name_, table);
    if (!columns.isEmpty())
        tableColumns_.insert(table, columns);
    return columns;
}

void Connection::beginTransaction()
{
    schemaFixed_ = false;
    ahead_.clear();
    runPendingCheck();
    openForStatement();
    inTransaction_ = true;
    if (postgresConnection()) {
        // Sent with the transaction's first statement, in its round trip.
        beginPending_ = true;
        return;
    }
    beginThroughDriver();
}

void Connection::beginThroughDriver()
{
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    ++statements_;
    ++roundTrips_;
    if (!db.transaction()) {
        inTransaction_ = false;
        fail(db.lastError());
    }
}

void Connection::sendPendingBegin()
{
    if (!beginPending_)
        return;
    beginPending_ = false;
    if (!beginAfter_.isEmpty()) {
        // In one message, as a serialised transaction begins where nothing goes with its begin.
        const QStringList statements = QStringList{kBegin} + std::exchange(beginAfter_, {});
        runTogether(statements);
        return;
    }
    beginThroughDriver();
}

void Connection::beginWriting()
{
    const QString begin = sql().writingBegin();
    if (begin.isEmpty()) {
        beginTransaction();
        return;
    }
    run(begin);
    inTransaction_ = true;
}

void Connection::beginSerialised(const QString &table)
{
    openForStatement(); // before the transaction counts as begun: a session gone meanwhile is opened anew
    const SerialisedBegin begin = sql().serialisedBegin(table);
    if (begin.driverBegins) {
        beginTransaction();
        for (const QString &statement : begin.statements)
            run(statement);
    } else if (begin.together && postgresConnection() && begin.statements.value(0) == kBegin) {
        // The begin and the lock wait to go with the transaction's first statement.
        beginTransaction();
        beginAfter_ = begin.statements.mid(1);
    } else if (begin.together) {
        // A failure rolls the transaction back (see recover()).
        inTransaction_ = true;
        runTogether(begin.statements);
    } else {
        for (const QString &statement : begin.statements)
            run(statement);
        inTransaction_ = true;
    }
}

QString Connection::lockedExists(const QString &table, const QString &where) const
{
    return sql().lockedExists(table, where);
}

void Connection::commit()
{
    ahead_.clear();
    if (!atCommit_.isEmpty()) {
        // The statements that waited for the commit go with it, in one pipeline; a failure among
        // them leaves the commit undone and rolls the transaction back (see pipelined()).
        QVector<SqlStatement> last = std::move(atCommit_);
        atCommit_.clear();
        if (!inTransaction_)
            throw DbError(QStringLiteral("事务已中断，修改没有保存"));
        last.append({kCommit, {}});
        QVector<TextRows> unused;
        if (pipelined(last, unused))
            return;
        last.removeLast();
        for (const SqlStatement &st : std::as_const(last))
            run(st.sql, st.params);
    }
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    inTransaction_ = false;
    schemaFixed_ = false;
    if (beginPending_) { // nothing was sent in it
        beginPending_ = false;
        beginAfter_.clear();
        return;
    }
    ++statements_;
    ++roundTrips_;
    if (!db.commit()) {
        const QSqlError error = db.lastError();
        db.rollback();
        fail(error);
    }
}

void Connection::rollback()
{
    // A failed statement has already rolled an open transaction back (see fail()).
    atCommit_.clear();
    ahead_.clear();
    if (!inTransaction_ || !QSqlDatabase::contains(name_))
        return;
    inTransaction_ = false;
    schemaFixed_ = false;
    if (beginPending_) {
        beginPending_ = false;
        beginAfter_.clear();
        return;
    }
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (db.isOpen()) {
        ++statements_;
        ++roundTrips_;
        db.rollback();
    }
}

void Connection::checkIntegrity()
{
    if (settings_.backend != Backend::SQLite)
        return;
    const QString file = QDir::toNativeSeparators(sqliteFilePath(settings_));
    QString problem;
    try {
        QSqlQuery q = run(QStringLiteral("pragma quick_check"));
        if (q.next())
            problem = q.value(0).toString();
        if (problem == QLatin1String("ok"))
            return;
    } catch (const DbError &e) {
        problem = e.message();
    }
    throw DbError(QStringLiteral("数据库文件已损坏：%1（%2）。请关闭程序，从备份恢复该文件后再启动")
                      .arg(file, problem.left(200)));
}

void Connection::deferIntegrityCheck() { checkPending_ = settings_.backend == Backend::SQLite; }

void Connection::runPendingCheck()
{
    if (!checkPending_)
        return;
    if (checkThread_) {
        checkThread_->wait();
        checkThread_.reset();
        checkState_.reset();
        checkPending_ = false;
        if (checkProblem_.isEmpty())
            return;
        const QString problem = checkProblem_;
        checkProblem_.clear();
        setUnusable(problem); // nothing is written to a damaged file: closed for good
        throw DbError(problem);
    }
    checkPending_ = false;
    try {
        checkIntegrity();
    } catch (const DbError &e) {
        setUnusable(e.message()); // nothing is written to a damaged file: closed for good
        throw;
    }
}

// The check's connection, for stopping it when the check is dropped (the program ends): a large
// file's check would keep the program waiting for it.
struct Connection::CheckState {
    std::mutex lock;
    sqlite3 *db = nullptr; // while the check reads the file
    bool stop = false;
};

namespace {
// A QThread subclass, not QThread::create: that goes through std::async, whose thread-local state
// links the program to the dynamic loader itself.
class CheckThread : public QThread {
public:
    explicit CheckThread(std::function<void()> work) : work_(std::move(work)) {}

private:
    void run() override { work_(); }
    std::function<void()> work_;
};
} // namespace

void Connection::startPendingCheck(std::function<void()> done)
{
    if (!checkPending_ || checkThread_ || settings_.backend != Backend::SQLite) {
        if (done)
            done();
        return;
    }
    checkProblem_.clear();
    const ConnectionSettings settings = settings_;
    const QString name = name_ + QStringLiteral("-check");
    auto state = std::make_shared<CheckState>();
    checkState_ = state;
    auto *thread = new CheckThread([this, settings, name, state] {
        QString problem;
        {
            Connection checker(name);
            checker.setSettings(settings);
            try {
                checker.open();
                {
                    const std::lock_guard<std::mutex> held(state->lock);
                    state->db = state->stop ? nullptr : sqliteHandle(name);
                }
                if (!state->stop)
                    checker.checkIntegrity();
            } catch (const DbError &e) {
                problem = e.message();
            }
            const std::lock_guard<std::mutex> held(state->lock);
            state->db = nullptr;
        }
        checkProblem_ = problem; // read after the thread has been waited for
    });
    // Queued to this connection's thread; a check dropped before then (other settings) is not told.
    const quint64 round = ++checkRound_;
    connect(
        thread, &QThread::finished, this,
        [this, round, done = std::move(done)] {
            if (done && round == checkRound_)
                done();
        },
        Qt::QueuedConnection);
    checkThread_.reset(thread);
    thread->start();
}

void Connection::dropCheckThread()
{
    if (!checkThread_)
        return;
    if (checkState_) {
        const std::lock_guard<std::mutex> held(checkState_->lock);
        checkState_->stop = true;
        if (checkState_->db)
            sqlite3_interrupt(checkState_->db);
    }
    checkThread_->wait();
    checkState_.reset();
    checkThread_.reset();
    checkProblem_.clear();
    ++checkRound_;
}

void Connection::checkBeforeWriting(const QString &sql)
{
    if (!checkPending_)
        return;
    const QString head = sql.trimmed().left(7).toLower();
    if (head.startsWith(QLatin1String("select")) && (head.size() == 6 || !head.at(6).isLetterOrNumber()))
        return;
    runPendingCheck();
}

const SqlDialect &Connection::sql() const { return SqlDialect::of(settings_); }

const SqlDialect &SqlDialect::of(const Connection *connection)
{
    return connection ? connection->sql() : sqlite();
}

QString Connection::quoteIdentifier(const QString &name) const { return sql().quoteIdentifier(name); }
