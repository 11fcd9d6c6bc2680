// The database connection: opening on demand, running statements, noticing a lost session.
#include "data/connection.h"
#include "data/dberror.h"
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlIndex>

namespace {
Connection *g_default = nullptr;

QString errorText(const QSqlError &e)
{
    QString db = e.databaseText().trimmed();
    QString drv = e.driverText().trimmed();
    return db.isEmpty() ? drv : db;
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
} // namespace

Connection::Connection(const QString &name, QObject *parent) : QObject(parent), name_(name) {}

Connection::~Connection()
{
    if (g_default == this)
        g_default = nullptr;
    if (QSqlDatabase::contains(name_)) {
        {
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
}

Connection *Connection::defaultConnection() { return g_default; }
void Connection::setDefaultConnection(Connection *connection) { g_default = connection; }

void Connection::setSettings(const ConnectionSettings &settings)
{
    close();
    if (QSqlDatabase::contains(name_))
        QSqlDatabase::removeDatabase(name_);
    settings_ = settings;
    unusable_.clear();
    primaryKeys_.clear();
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
    const QString driver = qtDriverName(settings_.backend);
    if (!QSqlDatabase::contains(name_)) {
        QSqlDatabase::addDatabase(driver, name_);
    }
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (db.isOpen())
        db.close();
    primaryKeys_.clear();
    if (!db.isValid())
        throw DbError(QStringLiteral("数据库驱动 %1 不可用").arg(driver));
    if (settings_.backend == Backend::SQLite) {
        // The program creates no database: a missing file is an error, not a new empty database.
        const QString file = sqliteFilePath(settings_);
        if (file != QLatin1String(":memory:") && !QFileInfo::exists(file))
            throw DbError(QStringLiteral("数据库文件不存在：%1").arg(QDir::toNativeSeparators(file)));
    }
    applySettings(db, settings_);
    if (!db.open()) {
        const QString text = scrubSecret(errorText(db.lastError()), settings_);
        throw DbError(text.isEmpty() ? QStringLiteral("无法连接数据库") : text);
    }
}

void Connection::close()
{
    if (QSqlDatabase::contains(name_)) {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (db.isOpen())
            db.close();
    }
}

bool Connection::isOpen() const
{
    return QSqlDatabase::contains(name_) && QSqlDatabase::database(name_, false).isOpen();
}

void Connection::fail(const QString &what)
{
    // A failed statement may mean the session is gone (server restarted, network lost): probe it
    // and close the connection if so, so that the next statement opens it again.
    if (settings_.backend != Backend::SQLite && QSqlDatabase::contains(name_)) {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (db.isOpen() && inTransaction_) {
            // An aborted transaction refuses every statement until it is rolled back.
            db.rollback();
            inTransaction_ = false;
        }
        if (db.isOpen()) {
            bool alive;
            {
                ++statements_;
                QSqlQuery probe(db);
                alive = probe.exec(QStringLiteral("select 1"));
            }
            if (!alive)
                db.close();
        }
    }
    throw DbError(scrubSecret(what, settings_));
}

QSqlQuery Connection::run(const QString &sql, const SqlParams &params)
{
    // The windows name the box that holds such a character first; this covers what they do not check.
    for (const auto &p : params)
        if (p.second.typeId() == QMetaType::QString)
            refuseUnsendable(p.second.toString());
    if (!isOpen())
        open();
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    ++statements_;
    if (params.isEmpty()) {
        // Statements without values run directly: servers refuse to prepare DDL and the like.
        if (!q.exec(sql))
            fail(errorText(q.lastError()));
        return q;
    }
    ++prepares_;
    if (!q.prepare(sql))
        fail(errorText(q.lastError()));
    for (const auto &p : params) {
        // Values are texts: an empty text is written as an empty text, never as NULL.
        if (p.second.typeId() == QMetaType::QString && p.second.toString().isNull())
            q.bindValue(QLatin1Char(':') + p.first, QStringLiteral(""));
        else
            q.bindValue(QLatin1Char(':') + p.first, p.second);
    }
    if (!q.exec())
        fail(errorText(q.lastError()));
    return q;
}

QStringList Connection::primaryKey(const QString &table)
{
    const auto known = primaryKeys_.constFind(table);
    if (known != primaryKeys_.constEnd())
        return *known;
    if (!isOpen())
        open();
    ++statements_;
    const QSqlIndex pk = QSqlDatabase::database(name_, false).primaryIndex(table);
    QStringList columns;
    for (int i = 0; i < pk.count(); ++i)
        columns << pk.fieldName(i);
    primaryKeys_.insert(table, columns);
    return columns;
}

void Connection::beginTransaction()
{
    if (!isOpen())
        open();
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    ++statements_;
    if (!db.transaction())
        fail(errorText(db.lastError()));
    inTransaction_ = true;
}

void Connection::beginSerialised(const QString &table)
{
    const QString t = quoteIdentifier(table);
    switch (dialect()) {
    case Dialect::SQLite:
        // The whole file's write lock, taken at the start instead of at the first write.
        run(QStringLiteral("begin immediate"));
        inTransaction_ = true;
        break;
    case Dialect::PostgreSQL:
        beginTransaction();
        // The mode conflicts with itself and with other clients' row writes, not with reads.
        run(QStringLiteral("lock table %1 in share row exclusive mode").arg(t));
        break;
    case Dialect::SqlServer:
        beginTransaction();
        run(QStringLiteral("select count(*) from %1 with (tablockx, holdlock)").arg(t));
        break;
    }
}

QString Connection::lockedExists(const QString &table, const QString &where) const
{
    const QString t = quoteIdentifier(table);
    switch (dialect()) {
    case Dialect::PostgreSQL:
        return QStringLiteral("exists (select 1 from %1 where %2 for share)").arg(t, where);
    case Dialect::SqlServer:
        return QStringLiteral("exists (select 1 from %1 with (holdlock) where %2)").arg(t, where);
    case Dialect::SQLite:
        break; // a writing statement holds the whole file's write lock
    }
    return QStringLiteral("exists (select 1 from %1 where %2)").arg(t, where);
}

void Connection::commit()
{
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    inTransaction_ = false;
    ++statements_;
    if (!db.commit()) {
        const QString text = errorText(db.lastError());
        db.rollback();
        fail(text);
    }
}

void Connection::rollback()
{
    // A failed statement has already rolled an open transaction back (see fail()).
    if (!inTransaction_ || !QSqlDatabase::contains(name_))
        return;
    inTransaction_ = false;
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (db.isOpen()) {
        ++statements_;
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

QString Connection::quoteIdentifier(const QString &name) const
{
    switch (dialect()) {
    case Dialect::SqlServer: {
        QString n = name;
        n.replace(QLatin1Char(']'), QLatin1String("]]"));
        return QLatin1Char('[') + n + QLatin1Char(']');
    }
    default: {
        QString n = name;
        n.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return QLatin1Char('"') + n + QLatin1Char('"');
    }
    }
}
