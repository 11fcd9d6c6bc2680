// Tests of the schema scripts, the schema module and the setup tool jiaxiao-setup.
#include "data/backup.h"
#include "data/columnwidths.h"
#include "data/connection.h"
#include "data/connectionsettings.h"
#include "data/dberror.h"
#include "data/password.h"
#include "data/schema.h"
#include "support/setuptool.h"
#include "support/testdb.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QMap>
#include <QSet>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using schema::columnsOf;
using jxtest::runSetup;
using jxtest::SetupRun;
using jxtest::setupProgram;

namespace {

// The scripts the programs carry.
const QString kSchemaDir = QStringLiteral(":/db");


bool havePostgres() { return jxtest::backends().contains(QStringLiteral("postgresql")); }

bool postgresDatabaseExists(const QString &name)
{
    Connection c(QStringLiteral("tst_schema_maintenance"));
    c.setSettings(jxtest::TestDatabase::pgAdminSettings());
    QSqlQuery q = c.run(QStringLiteral("select count(*) from pg_database where datname = :n"),
                        {{QStringLiteral("n"), name}});
    const bool found = q.next() && q.value(0).toInt() > 0;
    q = QSqlQuery();
    c.close();
    return found;
}

void dropPostgresDatabase(const QString &name)
{
    try {
        Connection c(QStringLiteral("tst_schema_maintenance"));
        c.setSettings(jxtest::TestDatabase::pgAdminSettings());
        c.run(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(c.quoteIdentifier(name)));
        c.close();
    } catch (const DbError &e) {
        qWarning("could not drop %s: %s", qPrintable(name), qPrintable(e.message()));
    }
}

QString scriptFor(Connection &c)
{
    return QDir(kSchemaDir).filePath(schema::scriptName(c.dialect()));
}

QString firstValue(Connection &c, const QString &sql, const SqlParams &params = {})
{
    QSqlQuery q = c.run(sql, params);
    return q.next() ? q.value(0).toString() : QStringLiteral("<no row>");
}

// Every table with its columns in order, as the windows rely on them.
const QList<QPair<QString, QStringList>> &expectedTables()
{
    static const QList<QPair<QString, QStringList>> tables = {
        {"admin", {"admin", "pass"}},
        {"部门", {"名称", "jx_rowid"}},
        {"教练", {"名称", "电话", "性别", "jx_rowid"}},
        {"等级", {"名称", "金额", "jx_rowid"}},
        {"车辆", {"yx", "zy", "nj", "bj", "jx_rowid"}},
        {"受训人员信息", {"xh", "xm", "xb", "jg", "yx", "zy", "nj", "bj", "电话", "出生年月"}},
        {"sskxx", {"sslh", "ssh"}},
        {"zs", {"sslh", "ssh", "xh"}},
        {"tab2", {"ssh", "num2", "num3", "num4", "jx_rowid"}},
        {"条例表", {"管理制度条例", "具体管理制度", "卫生标准", "卫生标准内容", "卫生评分", "违章",
                  "违章处理办法", "违章评分", "jx_rowid"}},
        {"内务信息表", {"学号", "个人评定", "寝室评定", "评定时间", "jx_rowid"}},
        {"违章情况表", {"学号", "违章"}},
        {"成绩", {"id", "名称", "类型", "周数", "学期数", "安全成绩", "综合成绩"}},
        {"login_failure", {"id", "admin", "failed_utc", "workstation", "cleared"}},
        {"change_log", {"id", "changed_utc", "user_name", "workstation", "table_name", "row_key", "action",
                        "old_values", "new_values"}},
        {"change_log_undo", {"entry_id", "undone_utc", "user_name", "workstation", "note"}},
        {"change_batch", {"id", "started_utc", "user_name", "workstation", "kind", "table_name", "file_name", "file_sha256",
                          "inserted", "updated", "unchanged", "refused", "undone_utc", "undone_by"}},
        {"change_batch_range", {"batch_id", "first_entry", "last_entry"}},
        // The school's own records.
        {"教学设置", {"名称", "值", "说明"}},
        {"学时要求", {"等级", "阶段", "学时"}},
        {"考试记录", {"学号", "科目", "考试日期", "结果", "备注", "jx_rowid"}},
        {"学时记录", {"学号", "教练", "车牌", "日期", "开始", "结束", "阶段", "分钟", "jx_rowid"}},
        {"车辆年检保险", {"车牌", "年检到期", "保险到期", "备注"}},
        {"学员资料", {"xh", "身份证号", "报名日期", "电话", "出生年月"}},
        {"import_profile", {"target", "name", "owner", "settings", "saved_by", "saved_utc"}},
        // Fees and payments.
        {"收费项目", {"名称", "等级", "金额", "备注", "jx_rowid"}},
        {"学员账目", {"学号", "类别", "项目", "金额", "关联", "方式", "付款人", "收据号", "到期日", "经手人", "时间", "备注",
                      "作废", "作废原因", "作废人", "作废时间", "jx_rowid"}},
        {"收据计数", {"年份", "上一号"}},
        {"收据打印", {"收据号", "经手人", "时间", "jx_rowid"}},
        {"课程套餐", {"等级", "项目", "jx_rowid"}},
        {"收费设置", {"名称", "值", "说明"}},
        {"收费依据", {"账目", "学号", "依据", "记录", "分钟", "jx_rowid"}},
        {"日结", {"日期", "收款笔数", "收款金额", "退款笔数", "退款金额", "首张收据", "末张收据", "经手人", "时间", "jx_rowid"}},
        {"学员欠费", {"学号", "欠费分", "应缴项目", "应缴日期", "排序日期", "应缴分"}},
        // Roles and rights.
        {"角色", {"名称", "内置", "版本"}},
        {"角色权限", {"角色", "范围", "权限"}},
        {"用户角色", {"用户", "角色", "教练"}},
        {"用户例外", {"用户", "范围", "权限", "允许"}},
    };
    return tables;
}

QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// Tables and their columns as a script declares them, read from its CREATE TABLE statements.
// The server's own bookkeeping of the long lists' counts (PostgreSQL only), no table of the system's.
const QString kKeptCounts = QStringLiteral("jx_row_count");

QList<QPair<QString, QStringList>> declaredTables(const QString &scriptText)
{
    static const QRegularExpression head(QStringLiteral(R"(^CREATE TABLE\s+["\[]?([^"\]\s(]+)["\]]?\s*\()"));
    static const QRegularExpression column(QStringLiteral(R"(^\s*["\[]?([^"\]\s]+)["\]]?\s+\w)"));
    QList<QPair<QString, QStringList>> tables;
    for (const QString &statement : schema::splitScript(scriptText)) {
        const auto m = head.match(statement);
        if (!m.hasMatch() || m.captured(1) == kKeptCounts)
            continue;
        QStringList columns;
        const QStringList lines = statement.split(QLatin1Char('\n')).mid(1);
        for (const QString &line : lines) {
            if (line.trimmed().startsWith(QLatin1String("PRIMARY KEY")) || line.trimmed() == QLatin1String(")"))
                continue;
            const auto c = column.match(line);
            if (c.hasMatch())
                columns << c.captured(1);
        }
        tables.append({m.captured(1), columns});
    }
    return tables;
}

void writeConfig(const QString &path, const QString &body)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(body.toUtf8());
}

} // namespace

class TestSchema : public QObject {
    Q_OBJECT
private slots:
    void splitScript_data();
    void splitScript();
    void scriptsTravelWithTheProgram();
    void scriptsFollowTheStatementRules();
    void scriptsDeclareTheSameTables();
    void columnWidths_data();
    void columnWidths();
    void scriptsDeclareTheSameWidths();
    void widthsAreTheDatabasesOwn();

    void backends_data();
    void createsEveryTableInOrder_data() { backends_data(); }
    void createsEveryTableInOrder();
    void keysRefuseDuplicates_data() { backends_data(); }
    void keysRefuseDuplicates();
    void databaseFillsIdsAndTimes_data() { backends_data(); }
    void databaseFillsIdsAndTimes();
    void failedScriptLeavesNoTables_data() { backends_data(); }
    void failedScriptLeavesNoTables();

    void setupToolOnSqlite();
    void setupToolRefusesBadInput();
    void setupToolAddsKeys();
    void setupToolOnPostgres();
    void setupToolBacksUpAndRestores();
    void setupToolRefusesBadRestoreFiles();
    void setupToolBackupFailures();
    void setupToolCopiesThroughPostgres();
};

void TestSchema::splitScript_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("statements");
    QTest::newRow("two statements") << "create table a (x int);\ncreate table b (y int);\n"
                                    << QStringList{"create table a (x int)", "create table b (y int)"};
    QTest::newRow("multi-line statement") << "create table a (\n  x int\n);\n"
                                          << QStringList{"create table a (\n  x int\n)"};
    QTest::newRow("comment lines skipped, also indented and holding ';'")
        << "-- first;\ncreate table a (\n  -- inside;\n  x int\n);\n   -- last\n"
        << QStringList{"create table a (\n  x int\n)"};
    QTest::newRow("';' inside a line does not end the statement")
        << "select 'a;b' as x\nfrom t;\n" << QStringList{"select 'a;b' as x\nfrom t"};
    QTest::newRow("blanks after ';'") << "select 1;   \t\nselect 2;" << QStringList{"select 1", "select 2"};
    QTest::newRow("CRLF line ends") << "select 1;\r\n-- c\r\nselect\r\n2;\r\n"
                                    << QStringList{"select 1", "select\n2"};
    QTest::newRow("byte-order mark") << QString(QChar(0xFEFF)) + "select 1;\n" << QStringList{"select 1"};
    QTest::newRow("last statement without ';'") << "select 1;\nselect 2\n" << QStringList{"select 1", "select 2"};
    QTest::newRow("empty statements dropped") << ";\n\n  ;\nselect 1;\n;" << QStringList{"select 1"};
    QTest::newRow("nothing") << "" << QStringList{};
    QTest::newRow("a $$ body keeps its statements")
        << "create function f() returns trigger as $$\nbegin\n  return null;\nend\n$$;\nselect 1;\n"
        << QStringList{"create function f() returns trigger as $$\nbegin\n  return null;\nend\n$$", "select 1"};
}

void TestSchema::splitScript()
{
    QFETCH(QString, text);
    QFETCH(QStringList, statements);
    QCOMPARE(schema::splitScript(text), statements);
}

void TestSchema::scriptsTravelWithTheProgram()
{
    QCOMPARE(schema::scriptName(Dialect::SQLite), QStringLiteral("sqlite.sql"));
    QCOMPARE(schema::scriptName(Dialect::PostgreSQL), QStringLiteral("postgresql.sql"));
    QCOMPARE(schema::scriptName(Dialect::SqlServer), QStringLiteral("sqlserver.sql"));
    // Carried inside the program: found whatever folder the program runs from.
    for (Dialect d : {Dialect::SQLite, Dialect::PostgreSQL, Dialect::SqlServer}) {
        QCOMPARE(schema::scriptPath(d), QStringLiteral(":/db/") + schema::scriptName(d));
        QFile script(schema::scriptPath(d));
        QVERIFY2(script.open(QIODevice::ReadOnly), qPrintable(script.fileName()));
        QVERIFY(script.readAll().contains("CREATE TABLE"));
    }
}

void TestSchema::scriptsFollowTheStatementRules()
{
    for (const QString &name : {"sqlite.sql", "postgresql.sql", "sqlserver.sql"}) {
        const QString text = readText(QDir(kSchemaDir).filePath(name));
        QVERIFY2(!text.isEmpty(), qPrintable(name));
        // Triggers and the functions they run have bodies of statements of their own.
        static const QRegularExpression body(QStringLiteral(R"(^CREATE\s+(TRIGGER|OR\s+REPLACE\s+FUNCTION)\s)"),
                                             QRegularExpression::CaseInsensitiveOption);
        QStringList statements;
        for (const QString &s : schema::splitScript(text))
            if (!body.match(s).hasMatch() && !s.contains(kKeptCounts))
                statements << s;
        // Tables and indexes, the advanced query's indexes, the login failures' and the change log's
        // table and index, the table of undone entries, the log's batches with their ranges and
        // index, the school's tables, indexes and seed rows, the import's profiles, the fee tables
        // and indexes, the fee rules' tables, indexes and settings, the closed days' table and
        // index, the trainees' standing and its indexes, the role tables with the built-in roles and
        // their rights.
        QCOMPARE(statements.size(), 13 + 9 + 3 + 2 + 2 + 1 + 3 + 6 + 7 + 25 + 1 + 4 + 6 + 3 + 2 + 6 + 2 + 3 + 4 + 5 + 18);
        for (const QString &s : statements)
            QVERIFY2(!s.contains(QLatin1Char(';')), qPrintable(name + ": " + s));
        QVERIFY2(!schema::triggerNames(text).isEmpty(), qPrintable(name));
        QVERIFY2(text.contains(QStringLiteral("duplicate rooms would double the dormitory statistics")),
                 qPrintable(name));
    }
    // SQL Server: bracketed names, Unicode text columns and literals.
    QString mssql = readText(QDir(kSchemaDir).filePath(QStringLiteral("sqlserver.sql")));
    QStringList code;
    for (const QString &line : mssql.split(QLatin1Char('\n')))
        if (!line.trimmed().startsWith(QLatin1String("--")))
            code << line;
    QString body = code.join(QLatin1Char('\n'));
    QVERIFY(!body.contains(QLatin1Char('"')));
    QVERIFY(!body.contains(QRegularExpression(QStringLiteral(R"((?<!n)varchar\()"))));
    body.remove(QRegularExpression(QStringLiteral("N'[^']*'")));
    QVERIFY2(!body.contains(QLatin1Char('\'')), "a text literal without N");
}

void TestSchema::scriptsDeclareTheSameTables()
{
    for (const QString &name : {"sqlite.sql", "postgresql.sql", "sqlserver.sql"}) {
        const auto declared = declaredTables(readText(QDir(kSchemaDir).filePath(name)));
        QCOMPARE(declared.size(), expectedTables().size());
        for (int i = 0; i < declared.size(); ++i) {
            QCOMPARE(declared.at(i).first, expectedTables().at(i).first);
            QCOMPARE(declared.at(i).second, expectedTables().at(i).second);
        }
    }
}

void TestSchema::columnWidths_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("width");
    const QString script = QStringLiteral(
        "-- a comment; with (parentheses, and commas)\n"
        "CREATE TABLE \"表 一\" (\n"
        "  \"名 称\" varchar(12) NOT NULL DEFAULT '',\n"
        "  amount numeric(10,2),\n"
        "  code CHARACTER VARYING (7),\n"
        "  \"unique\" char(3),\n"
        "  note text,\n"
        "  CONSTRAINT uq_one UNIQUE (\"名 称\", code),\n"
        "  PRIMARY KEY (code)\n"
        ");\n"
        "create table [二] ([x] nvarchar(40) NULL, y integer, UNIQUE (x, y));\n"
        "CREATE INDEX ix ON [二] (x);\n");
    QTest::newRow("quoted name with a blank") << script << "表 一" << "名 称" << 12;
    QTest::newRow("number with a scale: no width") << script << "表 一" << "amount" << 0;
    QTest::newRow("character varying") << script << "表 一" << "code" << 7;
    QTest::newRow("quoted column named like a keyword") << script << "表 一" << "unique" << 3;
    QTest::newRow("unbounded text") << script << "表 一" << "note" << 0;
    QTest::newRow("constraint lines are no columns") << script << "表 一" << "CONSTRAINT" << -1;
    QTest::newRow("bracketed, one line") << script << "二" << "x" << 40;
    QTest::newRow("integer") << script << "二" << "y" << 0;
    QTest::newRow("unknown table") << script << "三" << "x" << -1;
}

void TestSchema::columnWidths()
{
    QFETCH(QString, script);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(int, width);
    const schema::ColumnWidths widths = schema::parseColumnWidths(script);
    QCOMPARE(widths.contains(table) ? widths.value(table).value(column, -1) : -1, width);
    QCOMPARE(widths.value(QStringLiteral("表 一")).size(), 5);
}

// The boxes are limited by whichever script the database in use was made with, so the three must agree.
void TestSchema::scriptsDeclareTheSameWidths()
{
    const schema::ColumnWidths &sqlite = schema::columnWidths(Dialect::SQLite);
    schema::ColumnWidths postgresql = schema::columnWidths(Dialect::PostgreSQL);
    QVERIFY(postgresql.remove(kKeptCounts));
    QCOMPARE(postgresql, sqlite);
    QCOMPARE(schema::columnWidths(Dialect::SqlServer), sqlite);
    for (const auto &table : expectedTables())
        for (const QString &column : table.second)
            QVERIFY2(schema::columnWidth(Dialect::SQLite, table.first, column) >= 0,
                     qPrintable(table.first + QLatin1Char('.') + column));
    QCOMPARE(schema::columnWidth(Dialect::SqlServer, QStringLiteral("admin"), QStringLiteral("admin")), 50);
    QCOMPARE(schema::columnWidth(Dialect::SqlServer, QStringLiteral("受训人员信息"), QStringLiteral("xh")), 20);
    QCOMPARE(schema::columnWidth(Dialect::SqlServer, QStringLiteral("sskxx"), QStringLiteral("ssh")), 0);
}

// What the widths reader gives is what the server made of the script.
void TestSchema::widthsAreTheDatabasesOwn()
{
    if (!havePostgres())
        QSKIP("no PostgreSQL server");
    jxtest::TestDatabase db(QStringLiteral("postgresql"));
    int columns = 0;
    for (const QStringList &r : db.rows(QStringLiteral(
             "select table_name, column_name, coalesce(character_maximum_length, 0) from information_schema.columns "
             "where table_schema = 'public' and table_name <> 'jx_row_count'"))) {
        QCOMPARE(schema::columnWidth(Dialect::PostgreSQL, r.at(0), r.at(1)), r.at(2).toInt());
        ++columns;
    }
    int expected = 0;
    for (const auto &table : expectedTables())
        expected += table.second.size();
    QCOMPARE(columns, expected);
}

void TestSchema::backends_data() { jxtest::addBackendRows(true); }

void TestSchema::createsEveryTableInOrder()
{
    QFETCH(QString, backend);
    jxtest::TestDatabase db(backend, false);
    Connection &c = db.check();
    schema::createTables(c, scriptFor(c));
    for (const auto &table : expectedTables())
        QCOMPARE(columnsOf(c, table.first), table.second);
}

void TestSchema::keysRefuseDuplicates()
{
    QFETCH(QString, backend);
    jxtest::TestDatabase db(backend, false);
    Connection &c = db.check();
    schema::createTables(c, scriptFor(c));

    struct Case {
        const char *insert;
        SqlParams first, second;
    };
    const Case cases[] = {
        {"insert into admin(admin, pass) values(:a, :p)",
         {{"a", "张三"}, {"p", "x"}}, {{"a", "张三"}, {"p", "y"}}},
        {"insert into zs(sslh, ssh, xh) values(:l, :h, :x)",
         {{"l", "1号楼"}, {"h", "101"}, {"x", "2024001"}}, {{"l", "2号楼"}, {"h", "205"}, {"x", "2024001"}}},
        {"insert into sskxx(sslh, ssh) values(:l, :h)",
         {{"l", "1号楼"}, {"h", 101}}, {{"l", "1号楼"}, {"h", 101}}},
        {"insert into 受训人员信息(xh, xm) values(:x, :m)",
         {{"x", "2024001"}, {"m", "李四"}}, {{"x", "2024001"}, {"m", "王五"}}},
        {"insert into 部门(名称) values(:n)", {{"n", "销售部"}}, {{"n", "销售部"}}},
    };
    for (const Case &k : cases) {
        c.run(QString::fromUtf8(k.insert), k.first);
        QVERIFY_THROWS_EXCEPTION(DbError, c.run(QString::fromUtf8(k.insert), k.second));
    }
    // Rooms differ by building or by number; a second trainee goes into the same room.
    c.run(QStringLiteral("insert into sskxx(sslh, ssh) values(:l, :h)"), {{"l", "1号楼"}, {"h", 102}});
    c.run(QStringLiteral("insert into sskxx(sslh, ssh) values(:l, :h)"), {{"l", "2号楼"}, {"h", 101}});
    c.run(QStringLiteral("insert into zs(sslh, ssh, xh) values(:l, :h, :x)"),
          {{"l", "1号楼"}, {"h", "101"}, {"x", "2024002"}});
    QCOMPARE(firstValue(c, QStringLiteral("select count(*) from sskxx")), QStringLiteral("3"));
    QCOMPARE(firstValue(c, QStringLiteral("select count(*) from zs")), QStringLiteral("2"));
    QCOMPARE(firstValue(c, QStringLiteral("select pass from admin")), QStringLiteral("x"));

    // Tables without a natural key hold identical rows apart by their hidden key; vehicles too,
    // since the vehicle window registers the same four values twice as two vehicles.
    for (const QString &table : {"教练", "等级", "车辆", "tab2", "条例表", "内务信息表"}) {
        const QString first = columnsOf(c, table).first();
        const QString insert = QStringLiteral("insert into %1(%2) values(:v)")
                                   .arg(c.quoteIdentifier(table), c.quoteIdentifier(first));
        c.run(insert, {{"v", "同名"}});
        c.run(insert, {{"v", "同名"}});
        QSqlQuery q = c.run(QStringLiteral("select jx_rowid from %1").arg(c.quoteIdentifier(table)));
        QSet<QString> keys;
        while (q.next()) {
            QVERIFY2(!q.value(0).isNull(), qPrintable(table));
            keys << q.value(0).toString();
        }
        QCOMPARE(keys.size(), 2);
    }
    // Department names that differ in any character, letter case and blanks included, are two
    // departments (SQL Server's case-insensitive collation would take Sales and sales for one).
    for (const char *name : {"销售部 ", " 销售部", "Sales", "sales"})
        c.run(QStringLiteral("insert into 部门(名称) values(:n)"), {{"n", QString::fromUtf8(name)}});
    QCOMPARE(firstValue(c, QStringLiteral("select count(*) from 部门")), QStringLiteral("5"));
}

void TestSchema::databaseFillsIdsAndTimes()
{
    QFETCH(QString, backend);
    jxtest::TestDatabase db(backend, false);
    Connection &c = db.check();
    schema::createTables(c, scriptFor(c));

    for (int i = 0; i < 2; ++i)
        c.run(QStringLiteral("insert into 成绩(名称, 类型) values(:n, :t)"), {{"n", "一号楼"}, {"t", "楼"}});
    QSqlQuery q = c.run(QStringLiteral("select id from 成绩"));
    QSet<QString> ids;
    while (q.next()) {
        QVERIFY(!q.value(0).isNull());
        ids << q.value(0).toString();
    }
    QCOMPARE(ids.size(), 2);

    const QDateTime before = QDateTime::currentDateTime().addSecs(-120);
    c.run(QStringLiteral("insert into 内务信息表(学号, 个人评定, 寝室评定) values(:x, :p, :r)"),
          {{"x", "2024001"}, {"p", "良好"}, {"r", "合格"}});
    const QDateTime after = QDateTime::currentDateTime().addSecs(120);
    QString stamp = firstValue(c, QStringLiteral("select 评定时间 from 内务信息表"));
    stamp.replace(QLatin1Char('T'), QLatin1Char(' '));
    const QDateTime when = QDateTime::fromString(stamp.left(19), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QVERIFY2(when.isValid(), qPrintable(stamp));
    QVERIFY2(when >= before && when <= after, qPrintable(stamp)); // the local time, not UTC

    // Coaches and departments inserted with the name alone get empty texts, never NULL.
    c.run(QStringLiteral("insert into 教练(名称) values(:n)"), {{"n", "王教练"}});
    QCOMPARE(firstValue(c, QStringLiteral("select count(*) from 教练 where 电话 = '' and 性别 = ''")),
             QStringLiteral("1"));
}

void TestSchema::failedScriptLeavesNoTables()
{
    QFETCH(QString, backend);
    jxtest::TestDatabase db(backend, false);
    Connection &c = db.check();
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.sql"));
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("-- a script failing half way\ncreate table t1 (x varchar(5));\ncreate tabel t2 (y int);\n");
    f.close();
    try {
        schema::createTables(c, broken);
        QFAIL("a broken script was run without an error");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("create tabel t2")), qPrintable(e.message()));
    }
    // SQLite and PostgreSQL both undo the first table with the transaction.
    QVERIFY_THROWS_EXCEPTION(DbError, c.run(QStringLiteral("select count(*) from t1")));
    QVERIFY_THROWS_EXCEPTION(DbError, schema::createTables(c, dir.filePath(QStringLiteral("missing.sql"))));
}

void TestSchema::setupToolOnSqlite()
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("SysConfig.ini"));
    const QString file = dir.filePath(QStringLiteral("data/驾校.db"));
    writeConfig(config, QStringLiteral("[SQL]\nServer = %1\n").arg(file));
    const QStringList cfg{QStringLiteral("--config"), config};

    SetupRun r = runSetup(cfg + QStringList{"where"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.trimmed(), QDir::toNativeSeparators(file));

    r = runSetup(cfg + QStringList{"adduser", "admin"}, "first pw\n");
    QVERIFY2(r.exitCode != 0, "adduser before init");
    QVERIFY(!QFileInfo::exists(file));

    r = runSetup(cfg + QStringList{"init", "  管理员 "}, "first pw\n");
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(QFileInfo::exists(file));

    ConnectionSettings s;
    s.backend = Backend::SQLite;
    s.server = file;
    const auto storedHash = [&](const QString &user) {
        Connection c(QStringLiteral("tst_schema_setup"));
        c.setSettings(s);
        const QString v = firstValue(c, QStringLiteral("select pass from admin where admin = :u"), {{"u", user}});
        c.close();
        return v;
    };
    const QString firstHash = storedHash(QStringLiteral("管理员"));
    QVERIFY2(firstHash.startsWith(QLatin1String("$argon2id$")), qPrintable(firstHash));
    QVERIFY(password::verify(QStringLiteral("first pw"), firstHash));
    {
        Connection c(QStringLiteral("tst_schema_setup"));
        c.setSettings(s);
        for (const auto &table : expectedTables())
            QCOMPARE(columnsOf(c, table.first), table.second);
        c.close();
    }

    // A second init, and adding a name that exists, change nothing.
    r = runSetup(cfg + QStringList{"init", "other"}, "x\n");
    QVERIFY(r.exitCode != 0);
    QVERIFY(!r.err.isEmpty());
    r = runSetup(cfg + QStringList{"adduser", "管理员"}, "second pw\n");
    QVERIFY(r.exitCode != 0);
    QVERIFY2(r.err.contains(QStringLiteral("管理员")), qPrintable(r.err));
    QCOMPARE(storedHash(QStringLiteral("管理员")), firstHash);

    r = runSetup(cfg + QStringList{"adduser", " clerk"}, "clerk pw\n");
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(password::verify(QStringLiteral("clerk pw"), storedHash(QStringLiteral("clerk"))));

    // A new password replaces the hash; only the named user changes.
    const QString clerkHash = storedHash(QStringLiteral("clerk"));
    r = runSetup(cfg + QStringList{"passwd", "管理员"}, "new pw\r\n");
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QString newHash = storedHash(QStringLiteral("管理员"));
    QVERIFY(newHash != firstHash);
    QVERIFY(password::verify(QStringLiteral("new pw"), newHash));
    QVERIFY(!password::verify(QStringLiteral("first pw"), newHash));
    QCOMPARE(storedHash(QStringLiteral("clerk")), clerkHash);

    r = runSetup(cfg + QStringList{"passwd", "nobody"}, "pw\n");
    QVERIFY(r.exitCode != 0);
    QVERIFY(!r.err.isEmpty());

    // The tool's own writes are in the change log under its name, without a password hash.
    {
        Connection c(QStringLiteral("tst_schema_setup"));
        c.setSettings(s);
        QSqlQuery q = c.run(QStringLiteral("select user_name, table_name, action, row_key, coalesce(old_values, ''), "
                                           "coalesce(new_values, '') from change_log order by id"));
        QStringList logged;
        while (q.next()) {
            logged << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()}
                          .join(QLatin1Char(' '));
            QVERIFY2(!q.value(4).toString().contains(QLatin1String("argon2")) && !q.value(5).toString().contains(QLatin1String("argon2")),
                     qPrintable(q.value(5).toString()));
        }
        q = QSqlQuery();
        c.close();
        // The first user is an administrator; the one added later waits for a role.
        QCOMPARE(logged, (QStringList{QStringLiteral("jiaxiao-setup admin insert {\"admin\":\"管理员\"}"),
                                      QStringLiteral("jiaxiao-setup 用户角色 insert {\"用户\":\"管理员\"}"),
                                      QStringLiteral("jiaxiao-setup admin insert {\"admin\":\"clerk\"}"),
                                      QStringLiteral("jiaxiao-setup admin update {\"admin\":\"管理员\"}")}));
    }
}

// "keys" on a database made before the business keys: duplicates are listed and keep their key
// out (with a non-zero exit); once resolved the keys are added; a second run changes nothing.
void TestSchema::setupToolAddsKeys()
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("SysConfig.ini"));
    const QString file = dir.filePath(QStringLiteral("驾校.db"));
    writeConfig(config, QStringLiteral("[sql]\nserver = %1\n").arg(file));
    const QStringList keys{QStringLiteral("--config"), config, QStringLiteral("keys")};
    QVERIFY(runSetup(keys).exitCode != 0); // no database yet
    SetupRun r = runSetup({QStringLiteral("--config"), config, QStringLiteral("init"), QStringLiteral("admin")}, "pw\n");
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));

    // A new database has them.
    r = runSetup(keys);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("部门.名称: unique key present\n受训人员信息.xh: unique key present\n"));

    ConnectionSettings s;
    s.backend = Backend::SQLite;
    s.server = file;
    Connection c(QStringLiteral("tst_schema_keys"));
    c.setSettings(s);
    const auto sql = [&](const char *statement) {
        c.run(QString::fromUtf8(statement));
        c.close(); // the tool runs on the file between the statements
    };
    sql("drop index uq_department_name");
    // A database made before the keys was made before the school's tables that refer to the trainees.
    sql("drop table 考试记录");
    sql("drop table 学时记录");
    sql("drop table 学员资料");
    sql("drop table 学员账目");
    sql("drop table 受训人员信息");
    sql("create table 受训人员信息 (xh varchar(20), xm varchar(50))");
    sql("insert into 部门(名称) values ('销售部'), ('销售部'), ('培训部'), ('培训部 '), ('培训部'), ('培训部')");
    sql("insert into 受训人员信息 values ('1', '甲'), ('1', '乙'), ('2', '丙'), (null, '丁'), (null, '戊')");
    r = runSetup(keys);
    QCOMPARE(r.exitCode, 4);
    QCOMPARE(r.out, QString());
    for (const QString &listed : {QStringLiteral("部门.名称"), QStringLiteral("名称 \"销售部\": 2 rows"),
                                  QStringLiteral("名称 \"培训部\": 3 rows"), QStringLiteral("受训人员信息.xh"),
                                  QStringLiteral("xh \"1\": 2 rows"), QStringLiteral("jiaxiao-setup keys")})
        QVERIFY2(r.err.contains(listed), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QStringLiteral("培训部 ")) && !r.err.contains(QStringLiteral("NULL")), qPrintable(r.err));
    sql("insert into 部门(名称) values ('销售部')"); // nothing was added

    // One table resolved: its key is added, the other still waits.
    sql("delete from 受训人员信息 where xm = '乙'");
    r = runSetup(keys);
    QCOMPARE(r.exitCode, 4);
    QCOMPARE(r.out, QStringLiteral("受训人员信息.xh: unique key added\n"));
    QVERIFY_THROWS_EXCEPTION(DbError, c.run(QStringLiteral("insert into 受训人员信息 values ('2', '己')")));
    sql("delete from 部门 where jx_rowid not in (select min(jx_rowid) from 部门 group by 名称)");
    r = runSetup(keys);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("部门.名称: unique key added\n受训人员信息.xh: unique key present\n"));
    QVERIFY_THROWS_EXCEPTION(DbError, c.run(QStringLiteral("insert into 部门(名称) values ('培训部')")));
    r = runSetup(keys);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("部门.名称: unique key present\n受训人员信息.xh: unique key present\n"));
    c.close();
}

void TestSchema::setupToolRefusesBadInput()
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("SysConfig.ini"));
    const QString file = dir.filePath(QStringLiteral("jx.db"));
    writeConfig(config, QStringLiteral("[sql]\nserver=%1\n").arg(file));
    const QStringList cfg{QStringLiteral("--config"), config};

    struct Case {
        const char *name;
        QStringList args;
        QByteArray input;
    };
    const QList<Case> cases = {
        {"no command", cfg, ""},
        {"unknown command", cfg + QStringList{"frobnicate", "a"}, "pw\n"},
        {"no user", cfg + QStringList{"init"}, "pw\n"},
        {"blank user", cfg + QStringList{"init", "   "}, "pw\n"},
        {"name too long", cfg + QStringList{"init", QString(51, QLatin1Char('x'))}, "pw\n"},
        {"empty password", cfg + QStringList{"init", "admin"}, "\n"},
        {"control character in the name", cfg + QStringList{"init", QStringLiteral("ad\x1bmin")}, "pw\n"},
        {"control character in the password", cfg + QStringList{"init", "admin"}, "p\x1bw\n"},
        {"password too long", cfg + QStringList{"init", "admin"}, QByteArray(129, 'p') + "\n"},
        {"no password at all", cfg + QStringList{"init", "admin"}, ""},
        {"missing config", QStringList{"--config", dir.filePath("none.ini"), "init", "admin"}, "pw\n"},
    };
    for (const Case &k : cases) {
        const SetupRun r = runSetup(k.args, k.input);
        QVERIFY2(r.exitCode != 0, k.name);
        QVERIFY2(!r.err.trimmed().isEmpty(), k.name);
        QVERIFY2(!QFileInfo::exists(file), k.name); // nothing created on refusal
    }

    // A server configuration: "where" says so; a refused login shows neither password.
    const QString secret = QStringLiteral("S3cr3t;pw=x");
    writeConfig(config, QStringLiteral("[sql]\ntype=postgresql\nserver=127.0.0.1:1\nuserid=u\npsw=%1\n").arg(secret));
    SetupRun r = runSetup(cfg + QStringList{"where"});
    QCOMPARE(r.exitCode, 3);
    QVERIFY(r.out.isEmpty());
    r = runSetup(cfg + QStringList{"init", "admin"}, "typed secret\n");
    QVERIFY(r.exitCode != 0);
    QVERIFY(!r.err.isEmpty());
    for (const QString &text : {r.out, r.err}) {
        QVERIFY2(!text.contains(secret), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("typed secret")), qPrintable(text));
    }
}

void TestSchema::setupToolOnPostgres()
{
    if (!havePostgres())
        QSKIP("JX_TEST_PG_HOST is not set: no PostgreSQL server for the tests");
    const QString catalog = ConnectionSettings().database;
    if (postgresDatabaseExists(catalog))
        QSKIP("the test server holds a database of that name already; not touching it");

    ConnectionSettings s = jxtest::TestDatabase::pgAdminSettings();
    s.database = catalog;
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("SysConfig.ini"));
    writeConfig(config, QStringLiteral("[sql]\ntype = postgresql\nserver = \"%1\"\nuserid = %2\npsw = \"%3\"\n")
                            .arg(s.server, s.userId, s.password));
    const QStringList cfg{QStringLiteral("--config"), config};

    const SetupRun r = runSetup(cfg + QStringList{"init", "admin"}, "pg pw\n");
    const auto cleanup = qScopeGuard([&] { dropPostgresDatabase(catalog); });
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(!r.out.contains(s.password) && !r.err.contains(s.password));
    QVERIFY(postgresDatabaseExists(catalog));
    {
        Connection c(QStringLiteral("tst_schema_setup_pg"));
        c.setSettings(s);
        QCOMPARE(firstValue(c, QStringLiteral("select pg_encoding_to_char(encoding) from pg_database "
                                              "where datname = current_database()")),
                 QStringLiteral("UTF8"));
        const QString hash = firstValue(c, QStringLiteral("select pass from admin where admin = :u"), {{"u", "admin"}});
        QVERIFY(password::verify(QStringLiteral("pg pw"), hash));
        for (const auto &table : expectedTables())
            QCOMPARE(columnsOf(c, table.first), table.second);
        c.close();
    }
    // The database exists now: init refuses it, adduser uses it.
    QVERIFY(runSetup(cfg + QStringList{"init", "admin2"}, "x\n").exitCode != 0);
    const SetupRun added = runSetup(cfg + QStringList{"adduser", "admin2"}, "pw2\n");
    QVERIFY2(added.exitCode == 0, qPrintable(added.err));
}

namespace {
// A connection of the test's own to a SQLite file.
std::unique_ptr<Connection> sqliteFile(const QString &file)
{
    static int n = 0;
    auto c = std::make_unique<Connection>(QStringLiteral("tst_schema_file_%1").arg(++n));
    ConnectionSettings s;
    s.backend = Backend::SQLite;
    s.server = file;
    c->setSettings(s);
    return c;
}

// Every row of every table of the system, hidden keys included, each table in the order of all
// its columns: what a copy must carry over unchanged.
QMap<QString, QList<QStringList>> everyRow(Connection &c)
{
    QMap<QString, QList<QStringList>> all;
    for (const QString &table : schema::systemTables()) {
        const int n = int(columnsOf(c, table).size());
        QStringList order;
        for (int i = 1; i <= n; ++i)
            order << QString::number(i);
        QSqlQuery q = c.run(QStringLiteral("select * from %1 order by %2").arg(c.quoteIdentifier(table), order.join(',')));
        QList<QStringList> rows;
        while (q.next()) {
            QStringList r;
            for (int i = 0; i < n; ++i) {
                const QVariant v = q.value(i);
                r << (v.isNull() ? QStringLiteral("<NULL>")
                                 : v.typeId() == QMetaType::QDateTime ? v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                                                      : v.toString());
            }
            rows << r;
        }
        all.insert(table, rows);
    }
    return all;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Rows of several kinds: keys with gaps (a deleted coach), a time of the database's, numbered ids,
// integer room numbers, NULLs, quotes, a backslash, control characters and Chinese text.
void fillSample(Connection &c)
{
    for (const char *sql : {
             "insert into 教练(名称, 电话, 性别) values('甲', '1', '男'), ('乙''s', '2', '女'), ('丙', '3', '男')",
             "delete from 教练 where 名称 = '甲'",
             "insert into 部门(名称) values('培训部')",
             "insert into 等级(名称, 金额) values('C1', null)",
             "insert into 车辆(yx, zy, nj, bj) values('培训部', '乙''s', '京A1', '桑塔纳'), ('培训部', '乙''s', '京A1', '桑塔纳')",
             "insert into 受训人员信息(xh, xm, xb) values('S1', '王五', '男'), ('S2', '赵六', null)",
             "insert into sskxx(sslh, ssh) values('A', 101), ('A', 102)",
             "insert into zs(sslh, ssh, xh) values('A', '101', 'S1')",
             "insert into tab2(ssh, num2) values('101', '奖')",
             "insert into 条例表(管理制度条例) values('第一条')",
             "insert into 条例表(管理制度条例) values('引\"号\\斜' || char(9) || '表' || char(10) || '行' || char(1))",
             "insert into 内务信息表(学号, 个人评定, 评定时间) values('S1', '良', '2024-03-05 08:09:10')",
             "insert into 违章情况表(学号, 违章) values('S1', '晚归')",
             "insert into 成绩(id, 名称) values(7, '科目一')",
             "insert into change_log(user_name, table_name, row_key, action, new_values) "
             "values('boss', '教练', '{\"jx_rowid\":\"2\"}', 'insert', '{\"名称\":\"乙\"}')"})
        c.run(QString::fromUtf8(sql));
}

QStringList configArgs(const QString &config) { return {QStringLiteral("--config"), config}; }

// Runs the setup tool under bash with a file-size limit of `kib` KiB: a full disk for the tool.
SetupRun runSetupWithFileLimit(int kib, const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("bash"),
            QStringList{QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f %1; exec \"$0\" \"$@\"").arg(kib),
                        setupProgram()} + args);
    SetupRun r;
    p.closeWriteChannel();
    if (!p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}
} // namespace

// backup writes a dated copy into the backup folder and prunes; backup FILE writes that file once;
// restore puts a copy back and keeps the database it replaced; a running program blocks restore.
void TestSchema::setupToolBacksUpAndRestores()
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("SysConfig.ini"));
    const QString file = dir.filePath(QStringLiteral("data/驾校.db"));
    const QString folder = dir.filePath(QStringLiteral("copies"));
    writeConfig(config, QStringLiteral("[sql]\nserver = %1\n[Backup]\nfolder = copies\ndaily = 1\nweekly = 1\n").arg(file));
    const QStringList cfg = configArgs(config);
    QCOMPARE(runSetup(cfg + QStringList{"init", "boss"}, "pw\n").exitCode, 0);
    {
        auto c = sqliteFile(file);
        fillSample(*c);
        c->close();
    }
    auto live = sqliteFile(file);
    const auto before = everyRow(*live);
    live->close();

    // Three copies of one day (one daily copy kept): the day's first, its restore point before the
    // day's work, and the newest stay; the one between goes. Each is named with date and time.
    SetupRun r;
    QStringList written;
    for (int i = 0; i < 3; ++i) {
        r = runSetup(cfg + QStringList{"backup"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        written << r.out.section(QLatin1Char('\n'), 0, 0).mid(QStringLiteral("Wrote ").size());
    }
    QVERIFY2(r.out.contains(QStringLiteral("Removed the old copy ") + written.at(1)), qPrintable(r.out));
    QStringList copies = QDir(folder).entryList(QDir::Files);
    QStringList expected{QFileInfo(written.at(0)).fileName(), QFileInfo(written.at(2)).fileName()};
    copies.sort();
    expected.sort();
    QCOMPARE(copies, expected);
    QVERIFY2(QRegularExpression(QStringLiteral("^驾校-\\d{8}-\\d{6}(-[23])?\\.db$")).match(copies.first()).hasMatch(),
             qPrintable(copies.first()));
    QVERIFY(copies.first().contains(QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
    const QString copy = QDir(folder).filePath(copies.first());
    {
        auto c = sqliteFile(copy);
        QCOMPARE(everyRow(*c), before);
        c->close();
    }
    // A named file is written once; the tool does not write over a file.
    const QString named = dir.filePath(QStringLiteral("named.db"));
    QCOMPARE(runSetup(cfg + QStringList{"backup", named}).exitCode, 0);
    const QByteArray namedBytes = fileBytes(named);
    r = runSetup(cfg + QStringList{"backup", named});
    QVERIFY(r.exitCode != 0);
    QVERIFY2(r.err.contains(QStringLiteral("已存在")), qPrintable(r.err));
    QCOMPARE(fileBytes(named), namedBytes);

    // A change after the copy, then restore: the copy's rows are back, the changed file is kept.
    {
        auto c = sqliteFile(file);
        c->run(QStringLiteral("delete from 教练"));
        c->close();
    }
    const QByteArray changed = fileBytes(file);

    // While a program uses the database, restore refuses and changes nothing.
    {
        backup::RunningMark mark(file);
        QVERIFY(mark.held());
        r = runSetup(cfg + QStringList{"restore", copy});
        QVERIFY(r.exitCode != 0);
        QVERIFY2(r.err.contains(QStringLiteral("正在被程序使用")) && r.err.contains(QStringLiteral(".in-use-")),
                 qPrintable(r.err));
        QCOMPARE(fileBytes(file), changed);
    }
    r = runSetup(cfg + QStringList{"restore", copy});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    live = sqliteFile(file);
    QCOMPARE(everyRow(*live), before);
    live->close();
    const QStringList kept = QDir(folder).entryList({QStringLiteral("驾校-replaced-*.db")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(fileBytes(QDir(folder).filePath(kept.first())), changed);
    QVERIFY2(r.out.contains(QDir::toNativeSeparators(QDir(folder).filePath(kept.first()))), qPrintable(r.out));
}

// A restore file that is no database of this system is refused with a message naming what is
// wrong, and the database stays as it was, byte for byte.
void TestSchema::setupToolRefusesBadRestoreFiles()
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("SysConfig.ini"));
    const QString file = dir.filePath(QStringLiteral("live.db"));
    writeConfig(config, QStringLiteral("[sql]\nserver = %1\n").arg(file));
    const QStringList cfg = configArgs(config);
    QCOMPARE(runSetup(cfg + QStringList{"init", "boss"}, "pw\n").exitCode, 0);
    const QByteArray original = fileBytes(file);

    const QString text = dir.filePath(QStringLiteral("text.db"));
    {
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("just some text, no database\n");
    }
    const QString foreign = dir.filePath(QStringLiteral("foreign.db"));
    {
        QFile(foreign).open(QIODevice::WriteOnly);
        auto c = sqliteFile(foreign);
        c->run(QStringLiteral("create table notes (a text)"));
        c->close();
    }
    // A good copy with a page in its middle overwritten.
    const QString damaged = dir.filePath(QStringLiteral("damaged.db"));
    QCOMPARE(runSetup(cfg + QStringList{"backup", damaged}).exitCode, 0);
    {
        QFile f(damaged);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        QVERIFY(size > 8192);
        f.seek(size / 2);
        f.write(QByteArray(4096, '\x5a'));
    }
    const struct {
        QString path;
        QString says;
    } cases[] = {
        {text, QStringLiteral("未通过检查")},
        {foreign, QStringLiteral("缺少表")},
        {damaged, QStringLiteral("未通过检查")},
        {dir.filePath(QStringLiteral("missing.db")), QStringLiteral("不存在")},
    };
    for (const auto &c : cases) {
        const SetupRun r = runSetup(cfg + QStringList{"restore", c.path});
        QVERIFY2(r.exitCode != 0, qPrintable(c.path));
        QVERIFY2(r.err.contains(c.says), qPrintable(c.path + QStringLiteral(": ") + r.err));
        QCOMPARE(fileBytes(file), original);
    }
    QVERIFY(!QDir(dir.filePath(QStringLiteral("backups"))).exists()
            || QDir(dir.filePath(QStringLiteral("backups"))).entryList({QStringLiteral("*replaced*")}, QDir::Files).isEmpty());
}

// A backup folder that cannot be written and a full disk end with a message, leave no partial copy,
// and leave the database as it was; so does a restore that runs out of disk.
void TestSchema::setupToolBackupFailures()
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("SysConfig.ini"));
    const QString file = dir.filePath(QStringLiteral("live.db"));
    // The folder lies under a plain file: no one, root included, can create it.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    QVERIFY(QFile(blocker).open(QIODevice::WriteOnly));
    writeConfig(config, QStringLiteral("[sql]\nserver = %1\n[backup]\nfolder = %2/copies\n").arg(file, blocker));
    const QStringList cfg = configArgs(config);
    QCOMPARE(runSetup(cfg + QStringList{"init", "boss"}, "pw\n").exitCode, 0);
    const QByteArray original = fileBytes(file);

    SetupRun r = runSetup(cfg + QStringList{"backup"});
    QVERIFY(r.exitCode != 0);
    QVERIFY2(r.err.contains(QStringLiteral("无法创建备份文件夹")) && r.err.contains(QStringLiteral("blocker")), qPrintable(r.err));
    QCOMPARE(fileBytes(file), original);

    // A full disk: the tool may write no file beyond 16 KiB, and the database is larger.
    const QString target = dir.filePath(QStringLiteral("out/copy.db"));
    r = runSetupWithFileLimit(16, cfg + QStringList{"backup", target});
    QVERIFY2(r.exitCode > 0, qPrintable(QStringLiteral("%1 %2").arg(r.exitCode).arg(r.err)));
    QVERIFY2(r.err.contains(QStringLiteral("无法写入备份文件")), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(!QFileInfo::exists(target + QStringLiteral(".partial")));
    QCOMPARE(fileBytes(file), original);

    // The same for a restore: the good copy is there, keeping the database it replaces fails.
    QCOMPARE(runSetup(cfg + QStringList{"backup", target}).exitCode, 0);
    {
        auto c = sqliteFile(file);
        c->run(QStringLiteral("insert into 部门(名称) values('新')"));
        c->close();
    }
    const QByteArray changed = fileBytes(file);
    writeConfig(config, QStringLiteral("[sql]\nserver = %1\n[backup]\nfolder = %2\n").arg(file, dir.filePath(QStringLiteral("kept"))));
    r = runSetupWithFileLimit(16, cfg + QStringList{"restore", target});
    QVERIFY(r.exitCode > 0);
    QVERIFY2(r.err.contains(QStringLiteral("数据库未改动")), qPrintable(r.err));
    QCOMPARE(fileBytes(file), changed);
    QVERIFY(QDir(dir.filePath(QStringLiteral("kept"))).entryList(QDir::Files).isEmpty());
}

// SQLite -> PostgreSQL -> SQLite gives the same rows, hidden keys included; the server continues
// its numbering after the copied keys; a server's backup restores into an empty server database;
// a copy into a database that holds rows is refused, and a copy cut off by a refused row leaves
// the target as it was.
void TestSchema::setupToolCopiesThroughPostgres()
{
    if (!havePostgres())
        QSKIP("JX_TEST_PG_HOST is not set: no PostgreSQL server for the tests");
    const QString catalog = ConnectionSettings().database;
    if (postgresDatabaseExists(catalog))
        QSKIP("the test server holds a database of that name already; not touching it");
    const auto cleanup = qScopeGuard([&] { dropPostgresDatabase(catalog); });

    QTemporaryDir dir;
    const QString sqliteIni = dir.filePath(QStringLiteral("embedded.ini"));
    const QString file = dir.filePath(QStringLiteral("live.db"));
    writeConfig(sqliteIni, QStringLiteral("[sql]\nserver = %1\n").arg(file));
    ConnectionSettings pg = jxtest::TestDatabase::pgAdminSettings();
    pg.database = catalog;
    const QString pgIni = dir.filePath(QStringLiteral("server.ini"));
    writeConfig(pgIni, QStringLiteral("[sql]\ntype = postgresql\nserver = \"%1\"\nuserid = %2\npsw = \"%3\"\n")
                           .arg(pg.server, pg.userId, pg.password));
    QCOMPARE(runSetup(configArgs(sqliteIni) + QStringList{"init", "boss"}, "pw\n").exitCode, 0);
    {
        auto c = sqliteFile(file);
        fillSample(*c);
        c->close();
    }
    auto live = sqliteFile(file);
    const auto original = everyRow(*live);
    live->close();

    SetupRun r = runSetup({"copy", "--from", sqliteIni, "--to", pgIni});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(!r.out.contains(pg.password) && !r.err.contains(pg.password));
    QVERIFY2(r.out.contains(QStringLiteral("车辆: 2 rows")), qPrintable(r.out));
    Connection server(QStringLiteral("tst_schema_copy_pg"));
    server.setSettings(pg);
    QCOMPARE(everyRow(server), original);
    // The numbering goes on after the largest key copied, in every numbered table.
    QCOMPARE(firstValue(server, QStringLiteral("insert into 教练(名称) values('丁') returning jx_rowid")), QStringLiteral("4"));
    QCOMPARE(firstValue(server, QStringLiteral("insert into 成绩(名称) values('科目二') returning id")), QStringLiteral("8"));
    server.run(QStringLiteral("delete from 教练 where 名称 = '丁'"));
    server.run(QStringLiteral("delete from 成绩 where id = 8"));

    // A copy into a database that holds rows is refused; nothing changes.
    r = runSetup({"copy", "--from", sqliteIni, "--to", pgIni});
    QVERIFY(r.exitCode != 0);
    QVERIFY2(r.err.contains(QStringLiteral("不是空的")), qPrintable(r.err));
    QCOMPARE(everyRow(server), original);

    // The server's backup: a SQLite file with the same rows.
    const QString back = dir.filePath(QStringLiteral("from-server.db"));
    r = runSetup(configArgs(pgIni) + QStringList{"backup", back});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    {
        auto c = sqliteFile(back);
        QCOMPARE(everyRow(*c), original);
        c->close();
    }
    // It holds the users' password hashes: readable by its owner alone.
    QCOMPARE(QFileInfo(back).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                              | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    // A copy from the server while another session (this test's) uses it is refused, naming the
    // session; with --force it copies what is committed and says that later saves are not copied.
    const QString outFile = dir.filePath(QStringLiteral("out.db"));
    const QString outIni = dir.filePath(QStringLiteral("out.ini"));
    writeConfig(outIni, QStringLiteral("[sql]\nserver = %1\n").arg(outFile));
    r = runSetup({"copy", "--from", pgIni, "--to", outIni});
    QVERIFY(r.exitCode != 0);
    QVERIFY2(r.err.contains(QStringLiteral("--force")) && r.err.contains(pg.userId + QStringLiteral(" @ ")), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(outFile));
    r = runSetup({"copy", "--force", "--from", pgIni, "--to", outIni});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("不会被复制")), qPrintable(r.err));
    {
        auto c = sqliteFile(outFile);
        QCOMPARE(everyRow(*c), original);
        c->close();
    }
    // It restores into an empty server database (made anew here).
    server.close();
    dropPostgresDatabase(catalog);
    r = runSetup(configArgs(pgIni) + QStringList{"restore", back});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(everyRow(server), original);
    server.close();

    // A row the server refuses (no time at all in a time column) cuts the copy off: the message
    // names the table, and the empty database stays empty.
    dropPostgresDatabase(catalog);
    {
        auto c = sqliteFile(file);
        c->run(QStringLiteral("insert into 内务信息表(学号, 评定时间) values('S2', 'not a time')"));
        c->close();
    }
    r = runSetup({"copy", "--from", sqliteIni, "--to", pgIni});
    QVERIFY(r.exitCode != 0);
    QVERIFY2(r.err.contains(QStringLiteral("内务信息表")), qPrintable(r.err));
    QVERIFY(!schema::tableExists(server, QStringLiteral("admin")));
    server.close();
}

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
