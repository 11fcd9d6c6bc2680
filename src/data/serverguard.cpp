// The server's own guard of the change log and the posted money (PostgreSQL).
#include "data/serverguard.h"
#include "data/connectionuse.h"
#include "data/dberror.h"
#include "data/dialect.h"
#include "data/feerules.h"
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSqlQuery>

namespace serverguard {

namespace {
QString text(const char *utf8) { return QString::fromUtf8(utf8); }

// A name that goes into the guard's statements as a literal: letters, digits and a few marks,
// never a quote.
bool plainName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.@-]{0,62}$"));
    return re.match(name).hasMatch();
}
} // namespace

QStringList writtenOnceTables()
{
    // guard passes this list to the dialect and names it in its report. A table added here is
    // covered the next time guard runs.
    return {QStringLiteral("change_log"), QStringLiteral("change_log_undo"), text("学员账目"), text("收据计数"),
            text("收据打印"), text(feerules::kCausesTable), text("日结")};
}

// The same database name gives the same role each time, so a repeated run of guard meets the role
// it used before.
QString ownerRoleOf(const QString &database)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]{1,50}$"));
    // 50 characters plus the suffix make 56, within PostgreSQL's limit of 63 bytes for a name.
    if (re.match(database).hasMatch())
        return database + QStringLiteral("_owner");
    const QByteArray hash = QCryptographicHash::hash(database.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("jx_owner_") + QString::fromLatin1(hash);
}

// Asks the dialect with an empty plan, so a backend with a guard must return statements even then.
bool available(const Connection &c) { return !SqlDialect::of(&c).guardStatements({}).isEmpty(); }

// Makes every check before the first statement that changes anything, so a refusal leaves the
// server as it was. The messages tell the operator what to put right before running it again.
QStringList guard(Connection &c, const QString &login)
{
    if (!available(c))
        throw DbError(QStringLiteral("这个数据库不由服务器限制程序登录名的权限（只在 PostgreSQL 上）"));
    if (!plainName(login))
        throw DbError(QStringLiteral("程序登录名“%1”只能由字母、数字和 _ . @ - 组成").arg(login));
    const QString owner = ownerRoleOf(conn::settings(c).database);
    // One row answers all the checks below, and its columns are read by position, so loginFacts
    // must keep their order.
    const SqlStatement facts = SqlDialect::of(&c).loginFacts(login, owner);
    QSqlQuery q = conn::run(c, facts.sql, facts.params);
    if (!q.next())
        throw DbError(QStringLiteral("无法读取服务器的登录名"));
    const bool superuser = q.value(0).toInt() == 1;
    const bool exists = q.value(1).toInt() > 0;
    const bool mighty = q.value(2).toInt() > 0;
    const bool member = q.value(3).toInt() > 0;
    const QString me = q.value(4).toString();
    // Lets go of the finished query before the transaction starts on the same connection.
    q = QSqlQuery();
    if (!superuser)
        throw DbError(QStringLiteral("只有服务器的超级用户能设置权限（现在的登录名是 %1）：请用超级用户的配置运行").arg(me));
    if (login == me)
        throw DbError(QStringLiteral("程序登录名 %1 就是现在连接所用的登录名：程序应当用另一个登录名").arg(login));
    // Comes before the next two checks, since rights and memberships mean nothing for a login that
    // does not exist.
    if (!exists)
        throw DbError(QStringLiteral("服务器上没有可登录的登录名 %1：请先创建它（CREATE ROLE ... LOGIN PASSWORD ...）").arg(login));
    if (mighty)
        throw DbError(QStringLiteral("登录名 %1 是超级用户或能创建角色，服务器无法限制它：程序应当用普通的登录名").arg(login));
    // In PostgreSQL a member of a role can act as that role, and the owner is not held by the
    // grants made here.
    if (member)
        throw DbError(QStringLiteral("登录名 %1 是角色 %2 的成员，能以所有者的身份改写一切：请先撤销该成员资格").arg(login, owner));
    ServerGuardPlan plan;
    plan.owner = owner;
    plan.login = login;
    plan.writtenOnce = writtenOnceTables();
    // A void marks a ledger line; a payment raises its year's receipt counter.
    plan.updatable = {{text("学员账目"), {text("作废"), text("作废原因"), text("作废人"), text("作废时间")}},
                      {text("收据计数"), {text("上一号")}}};
    // Runs all statements in one transaction, so that a failure midway does not leave the tables
    // with a new owner and the login without its rights.
    conn::runInTransaction(c, [&] {
        for (const QString &statement : SqlDialect::of(&c).guardStatements(plan))
            conn::run(c, statement);
    });
    return {QStringLiteral("owner role %1: owns the database and its tables").arg(owner),
            QStringLiteral("login %1: reads and writes the registers; only reads and adds to %2").arg(login, plan.writtenOnce.join(QStringLiteral(", ")))};
}

} // namespace serverguard
