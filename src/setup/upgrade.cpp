// keys and upgrade: what a database made by an earlier version lacks, its business keys and the
// tables added since; running either again changes nothing.
#include "commands.h"
#include "console.h"
#include "database.h"
#include "data/connectionuse.h"
#include "data/dialect.h"
#include "data/schema.h"
#include "data/school.h"
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace setup {

namespace {

// The keys that new databases have from their schema scripts. A vehicle's plate (车辆.nj) is no
// key: the vehicle window registers two vehicles with the same four values as two vehicles.
struct BusinessKey {
    const char *table, *column, *index;
};
const BusinessKey kBusinessKeys[] = {
    {"部门", "名称", "uq_department_name"},
    {"受训人员信息", "xh", "uq_trainee_number"}, // the primary key in the schema scripts
};

// The key is there already: as the table's primary key, or as the index the tool adds.
bool hasKey(Connection &connection, const BusinessKey &key)
{
    const QString table = QString::fromUtf8(key.table);
    const QString column = QString::fromUtf8(key.column);
    const QStringList pk = conn::primaryKey(connection, table);
    if (pk.size() == 1 && pk.first().compare(column, Qt::CaseInsensitive) == 0)
        return true;
    return schema::indexExists(connection, table, QString::fromUtf8(key.index));
}

// The values of the key's column that more than one row holds, each with its number of rows.
QStringList duplicates(Connection &connection, const BusinessKey &key)
{
    const QString t = SqlDialect::of(&connection).quoteIdentifier(QString::fromUtf8(key.table));
    const QString c = SqlDialect::of(&connection).quoteIdentifier(QString::fromUtf8(key.column));
    // Where a unique index takes any number of NULLs, only the values other than NULL must differ.
    const QString notNull = SqlDialect::of(&connection).uniqueIndexTakesManyNulls() ? QStringLiteral(" where %1 is not null").arg(c)
                                                                          : QString();
    QSqlQuery q = conn::run(connection, QStringLiteral("select %1, count(*) from %2%3 group by %1 having count(*) > 1 order by %1").arg(c, t, notNull));
    QStringList found;
    while (q.next())
        found << say("  %1 \"%2\": %3 rows", "  %1 “%2”：%3 行")
                     .arg(QString::fromUtf8(key.column),
                          q.value(0).isNull() ? QStringLiteral("(NULL)") : q.value(0).toString(),
                          q.value(1).toString());
    return found;
}

// Tables that later versions added, which a database made before them lacks.
const char *const kLaterTables[] = {"login_failure", "change_log", "change_log_undo", "change_batch", "change_batch_range",
                                     "import_profile"};

// Indexes that later versions added for look-ups: a database made before them only answers slower.
struct LaterIndex {
    const char *table, *index, *column;
};
const LaterIndex kLaterIndexes[] = {
    {"受训人员信息", "ix_trainee_xb", "xb"},
    {"受训人员信息", "ix_trainee_jg", "jg"},
    {"zs", "ix_zs_ssh", "ssh"},
};

// The school's part of "upgrade": its tables, each reported as added or present.
void upgradeSchool(Connection &connection)
{
    for (const school::UpgradeStep &step : school::upgrade(connection)) {
        out() << step.table << (step.added ? say(": added", "：已添加") : say(": present", "：已有")) << Qt::endl;
        if (!step.administrators.isEmpty())
            out() << say("the users made before the roles are administrators now, until an administrator assigns "
                         "their roles in 用户与权限: %1",
                         "角色出现之前已有的用户现在都是管理员，直到管理员在“用户与权限”中为他们分配角色：%1")
                         .arg(step.administrators.join(QStringLiteral(", ")))
                  << Qt::endl;
    }
}

} // namespace

void addKeys(Connection &connection, const Arguments &)
{
    openExisting(connection);
    bool remaining = false;
    for (const BusinessKey &key : kBusinessKeys) {
        const QString name = QStringLiteral("%1.%2").arg(QString::fromUtf8(key.table), QString::fromUtf8(key.column));
        if (hasKey(connection, key)) {
            out() << name << say(": unique key present", "：已有唯一键") << Qt::endl;
            continue;
        }
        const QStringList found = duplicates(connection, key);
        if (!found.isEmpty()) {
            err() << name << say(": no unique key yet, since these values are held by more than one row:\n",
                          "：还没有唯一键，因为以下的值不止一行使用：\n")
                  << found.join(QLatin1Char('\n')) << Qt::endl;
            remaining = true;
            continue;
        }
        conn::run(connection, QStringLiteral("create unique index %1 on %2 (%3)")
                           .arg(SqlDialect::of(&connection).quoteIdentifier(QString::fromUtf8(key.index)),
                                SqlDialect::of(&connection).quoteIdentifier(QString::fromUtf8(key.table)),
                                SqlDialect::of(&connection).quoteIdentifier(QString::fromUtf8(key.column))));
        out() << name << say(": unique key added", "：已添加唯一键") << Qt::endl;
    }
    if (remaining)
        throw Failure{say("rename or delete the rows listed above so that each value is held by one "
                                     "row, then run \"jiaxiao-setup keys\" again",
                                     "请修改或删除上面列出的行，使每个值只有一行使用，然后再运行 \"jiaxiao-setup keys\""),
                      4};
}

void upgrade(Connection &connection, const Arguments &args)
{
    openExisting(connection);
    for (const char *name : kLaterTables) {
        const QString table = QString::fromUtf8(name);
        if (schema::tableExists(connection, table)) {
            out() << table << say(": present", "：已有") << Qt::endl;
            continue;
        }
        schema::addTable(connection, table);
        out() << table << say(": added", "：已添加") << Qt::endl;
    }
    for (const LaterIndex &ix : kLaterIndexes) {
        const QString table = QString::fromUtf8(ix.table), index = QString::fromUtf8(ix.index);
        const QString name = QStringLiteral("%1 (%2)").arg(index, table);
        if (schema::indexExists(connection, table, index)) {
            out() << name << say(": present", "：已有") << Qt::endl;
            continue;
        }
        conn::run(connection, QStringLiteral("create index %1 on %2 (%3)")
                           .arg(SqlDialect::of(&connection).quoteIdentifier(index), SqlDialect::of(&connection).quoteIdentifier(table),
                                SqlDialect::of(&connection).quoteIdentifier(QString::fromUtf8(ix.column))));
        out() << name << say(": added", "：已添加") << Qt::endl;
    }
    upgradeSchool(connection);
    // A server keeps the counts of the long lists from now on (counted once here).
    for (const QString &table : schema::keepRowCounts(connection))
        out() << table << say(": row count kept from now on", "：从现在起保存行数") << Qt::endl;
    // An embedded database made before its numbered keys were AUTOINCREMENT gives a deleted row's
    // key to the next row; each such table is rebuilt with the rule, its rows and keys kept.
    for (const QString &table : schema::tablesReusingKeys(connection)) {
        schema::stopKeyReuse(connection, table);
        out() << table << ": keys of deleted rows no longer reused" << Qt::endl;
    }
    guardForProgram(connection, args);
}

} // namespace setup
