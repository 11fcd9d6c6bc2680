// Round trips to the database server per action, on a database of many trainees: start-up (the data module and the login window's
// list), login, the register and query windows' first showings, a trainee's add and delete, a department's add
// and the student query by number, each once and then again. The time each action took and the
// connection's own counts are printed always; given the server's log (--log) of a server that logs every statement
// (log_statement = all, and log_min_duration_statement = 0 for the extended protocol's parse and
// bind) the server's count too, which is what a slow network makes the clerk wait for.
//
// Runs on the PostgreSQL server the tests use (the JX_TEST_PG_* variables), through QPSQL, or
// through ODBC with --odbc (JX_TEST_ODBC_DRIVER).
#include "app/startup.h"
#include "data/connectionuse.h"
#include <QSqlQuery>
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/password.h"
#include "forms/queries/Unit12.h"
#include "forms/queries/Unit7.h"
#include "forms/registers/Unit3.h"
#include "forms/registers/UnitBJ.h"
#include "forms/registers/pingding.h"
#include "forms/shell/Unit1.h"
#include "support/bulk.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/testdb.h"
#include "ui/grid.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <cstdio>
#include <functional>

namespace {

using jxtest::child;

// What the server logged since the last look: queries, statements sent as text (one round trip
// each; QPSQL sends PREPARE, EXECUTE and DEALLOCATE so too), the extended protocol's parse and
// execute messages (ODBC), and new sessions.
struct ServerCount {
    int statements = 0; // simple queries: one round trip each
    int prepares = 0;   // of them PREPARE
    int executes = 0;   // of them EXECUTE
    int deallocates = 0; // of them DEALLOCATE
    int parses = 0;     // extended protocol (ODBC): a statement parsed
    int protocolExecutes = 0; // extended protocol: a statement executed
    int connects = 0;
    QStringList lines;
};

class ServerLog {
public:
    explicit ServerLog(const QString &path) : file_(path)
    {
        if (!path.isEmpty() && file_.open(QIODevice::ReadOnly))
            offset_ = file_.size();
    }
    bool enabled() const { return file_.isOpen(); }

    ServerCount since()
    {
        ServerCount c;
        if (!enabled())
            return c;
        file_.seek(offset_);
        const QByteArray bytes = file_.readAll();
        offset_ += bytes.size();
        static const QRegularExpression statement(QStringLiteral("LOG:  statement: (.*)$"));
        static const QRegularExpression execute(QStringLiteral("LOG:  execute [^:]*: (.*)$"));
        static const QRegularExpression parse(QStringLiteral("LOG:  duration: [0-9.]+ ms  parse [^:]*: (.*)$"));
        for (const QString &line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
            if (const auto m = statement.match(line); m.hasMatch()) {
                const QString text = m.captured(1);
                ++c.statements;
                c.prepares += text.startsWith(QLatin1String("PREPARE "));
                c.executes += text.startsWith(QLatin1String("EXECUTE "));
                c.deallocates += text.startsWith(QLatin1String("DEALLOCATE "));
                c.lines << text;
            } else if (const auto m = execute.match(line); m.hasMatch()) {
                ++c.protocolExecutes;
                c.lines << QStringLiteral("(execute) ") + m.captured(1);
            } else if (const auto m = parse.match(line); m.hasMatch()) {
                ++c.parses;
                c.lines << QStringLiteral("(parse) ") + m.captured(1);
            } else if (line.contains(QLatin1String("LOG:  connection authorized"))) {
                ++c.connects;
                c.lines << QStringLiteral("(connect)");
            }
        }
        return c;
    }

private:
    QFile file_;
    qint64 offset_ = 0;
};

struct Totals {
    quint64 statements = 0;
    quint64 prepares = 0;
    quint64 roundTrips = 0;
};

Totals clientCounts()
{
    const Connection *c = dm->ADOConnection1;
    return {conn::statementCount(*c), conn::prepareCount(*c), conn::roundTripCount(*c)};
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

void pick(QComboBox *combo, const QString &text)
{
    const int i = combo->findText(text);
    if (i < 0)
        qFatal("no entry %s", qPrintable(text));
    combo->setCurrentIndex(i);
}

int gridRow(ui::DataGrid *grid, int column, const QString &text)
{
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (grid->cellText(r, column) == text)
            return r;
    return -1;
}

// Enough trainees that an action reading the whole table again shows in its time (--trainees).
int kTrainees = 100000;

// The process's private resident memory (RssAnon), in MB: what a window's rows cost.
double privateMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

void seed(jxtest::TestDatabase &db)
{
    db.exec(QStringLiteral("insert into admin(admin, pass) values('alice', :p), ('bob', :p)"),
            {{QStringLiteral("p"), password::hash(QStringLiteral("Secret"))}});
    db.exec(QStringLiteral("insert into 部门(名称) values('培训部'), ('销售部'), ('后勤部')"));
    db.exec(QStringLiteral("insert into 教练(名称, 电话, 性别) values('王教练', '1', '男'), ('李教练', '2', '女')"));
    db.exec(QStringLiteral("insert into 等级(名称, 金额) values('C1', '3000'), ('C2', '3200'), ('B2', '5000')"));
    db.exec(QStringLiteral("insert into 车辆(nj, bj, yx, zy) values('京A00001', '小型', '培训部', '王教练'), "
                           "('京A00002', '小型', '培训部', '李教练'), ('京A00003', '货车', '销售部', '王教练')"));
    for (int i = 1; i <= 30; ++i)
        db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, xb, jg, yx, zy, nj, bj) "
                               "values(:xh, :xm, '男', '北京', '京A00001', 'C1', '', '')"),
                {{QStringLiteral("xh"), QStringLiteral("2024%1").arg(i, 4, 10, QLatin1Char('0'))},
                 {QStringLiteral("xm"), QStringLiteral("学员%1").arg(i)}});
    jxtest::insertRows(db.check(), QStringLiteral("受训人员信息"),
                       {QStringLiteral("xh"), QStringLiteral("xm"), QStringLiteral("xb"), QStringLiteral("zy")},
                       kTrainees - 30, [](int row, int col) {
                           switch (col) {
                           case 0: return QVariant(QStringLiteral("3%1").arg(row, 7, 10, QLatin1Char('0')));
                           case 1: return QVariant(QStringLiteral("学员%1").arg(row + 31));
                           case 2: return QVariant(QStringLiteral("女"));
                           default: return QVariant(QStringLiteral("C1"));
                           }
                       });
    // A server's statistics as a table in use has them (autovacuum gathers them a while after a
    // bulk load): the plans measured are those a school's server would choose.
    if (db.backend() != QLatin1String("sqlite"))
        db.exec(QStringLiteral("analyze"));
}

int run(const QString &backend, const QString &logPath, bool verbose)
{
    jxtest::TestDatabase db(backend);
    seed(db);
    ServerLog log(logPath);
    jxtest::ModalAnswerer boxes; // the boxes saying that a trainee was added or deleted: OK
    std::printf("%-44s %8s %11s %10s %8s", "action", "ms", "round trips", "statements", "prepares");
    if (log.enabled())
        std::printf(" | %15s %7s %7s %10s | %6s %7s | %8s", "server: queries", "PREPARE", "EXECUTE", "DEALLOCATE",
                    "parse", "execute", "sessions");
    std::printf("\n");

    const auto measure = [&](const char *label, const std::function<void()> &action) {
        log.since();
        const Totals before = clientCounts();
        QElapsedTimer t;
        t.start();
        action();
        settle();
        const double ms = t.nsecsElapsed() / 1e6;
        const Totals after = clientCounts();
        const ServerCount s = log.since();
        std::printf("%-44s %8.1f %11llu %10llu %8llu", label, ms,
                    static_cast<unsigned long long>(after.roundTrips - before.roundTrips),
                    static_cast<unsigned long long>(after.statements - before.statements),
                    static_cast<unsigned long long>(after.prepares - before.prepares));
        if (log.enabled())
            std::printf(" | %15d %7d %7d %10d | %6d %7d | %8d", s.statements, s.prepares, s.executes, s.deallocates,
                        s.parses, s.protocolExecutes, s.connects);
        std::printf("\n");
        if (verbose)
            for (const QString &line : s.lines)
                std::printf("        %s\n", qPrintable(line.left(150)));
        std::fflush(stdout);
    };

    conn::close(*dm->ADOConnection1);
    measure("start-up: data module, login window's list", [] {
        // What the data module does once it has read SysConfig.ini, then every window and the login window.
        conn::open(*dm->ADOConnection1);
        conn::checkIntegrity(*dm->ADOConnection1);
        createAllForms();
        Form1->show();
    });
    measure("login", [] {
        // The first user is chosen already: the password, then 登录.
        if (child<QComboBox>(Form1, "FlatComboBox1")->currentText() != QLatin1String("alice"))
            qFatal("the login window does not list alice first");
        child<QLineEdit>(Form1, "FlatEdit1")->setText(QStringLiteral("Secret"));
        child<QPushButton>(Form1, "FlatSpeedButton1")->click();
    });
    if (Form1->isVisible())
        std::fprintf(stderr, "the login was refused\n");
    measure("department window, first showing", [] { formYX->show(); });
    measure("vehicle window, first showing", [] { frmBj->show(); });
    const double before = privateMb();
    measure("trainee window, first showing", [] { xsxxll->show(); });
    std::printf("private memory (RssAnon): %.1f MB before the trainee window, %.1f MB after it showed\n", before,
                privateMb());
    measure("student query window, first showing", [] { xskxxcx->show(); });
    measure("advanced query window, first showing", [] { gjcx->show(); });

    const auto addTrainee = [](const QString &number) {
        child<QLineEdit>(xsxxll, "FlatEdit1")->setText(number);
        child<QLineEdit>(xsxxll, "FlatEdit2")->setText(QStringLiteral("新学员"));
        pick(child<QComboBox>(xsxxll, "FlatComboBox2"), QStringLiteral("京A00002"));
        pick(child<QComboBox>(xsxxll, "FlatComboBox3"), QStringLiteral("C2"));
        child<QPushButton>(xsxxll, "FlatSpeedButton1")->click();
    };
    const auto deleteTrainee = [](const QString &number) {
        auto *grid = child<ui::DataGrid>(xsxxll, "DBGrid1");
        const int row = gridRow(grid, 0, number);
        if (row < 0)
            qFatal("trainee %s not listed", qPrintable(number));
        grid->clickCell(row, 0);
        child<QPushButton>(xsxxll, "FlatSpeedButton2")->click();
    };
    const auto addDepartment = [](const QString &name) {
        child<QLineEdit>(formYX, "Edit1")->setText(name);
        child<QPushButton>(formYX, "b_bc")->click();
    };
    const auto lookUp = [](const QString &number) {
        child<QLineEdit>(xskxxcx, "FlatEdit1")->setText(number);
        child<QPushButton>(xskxxcx, "FlatSpeedButton1")->click();
    };
    measure("trainee add", [&] { addTrainee(QStringLiteral("20249001")); });
    measure("trainee delete", [&] { deleteTrainee(QStringLiteral("20249001")); });
    measure("trainee add, again", [&] { addTrainee(QStringLiteral("20249002")); });
    measure("trainee delete, again", [&] { deleteTrainee(QStringLiteral("20249002")); });
    measure("department add", [&] { addDepartment(QStringLiteral("新部门一")); });
    measure("department add, again", [&] { addDepartment(QStringLiteral("新部门二")); });
    measure("student query by number", [&] { lookUp(QStringLiteral("20240007")); });
    measure("student query by number, again", [&] { lookUp(QStringLiteral("20240012")); });

    const QStringList seen = boxes.texts();
    const QStringList expected{QStringLiteral("数据添加成功,按确定返回"), QStringLiteral("删除成功"),
                               QStringLiteral("数据添加成功,按确定返回"), QStringLiteral("删除成功")};
    if (seen != expected) {
        std::fprintf(stderr, "unexpected message boxes:\n%s\n", qPrintable(seen.join(QLatin1Char('\n'))));
        return 1;
    }
    if (db.count(QStringLiteral("部门")) != 5 || db.count(QStringLiteral("受训人员信息")) != kTrainees
        || child<ui::DataGrid>(xskxxcx, "DBGrid1")->model()->rowCount() != 1) {
        std::fprintf(stderr, "the actions did not leave the rows expected\n");
        return 1;
    }
    destroyAllForms();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Round trips per action on the PostgreSQL server of the tests."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("log"), QStringLiteral("The server's log file, to count what it received."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("odbc"), QStringLiteral("Through ODBC (JX_TEST_ODBC_DRIVER) instead of QPSQL.")});
    parser.addOption({QStringLiteral("verbose"), QStringLiteral("Every statement the server logged, per action.")});
    parser.addOption({QStringLiteral("trainees"), QStringLiteral("Trainees to seed (100000)."), QStringLiteral("n")});
    parser.process(app);
    if (parser.isSet(QStringLiteral("trainees")))
        kTrainees = std::max(1000, parser.value(QStringLiteral("trainees")).toInt());
    if (qEnvironmentVariableIsEmpty("JX_TEST_PG_HOST")) {
        std::fprintf(stderr, "no PostgreSQL server: set the JX_TEST_PG_* variables as for the tests\n");
        return 2;
    }
    if (parser.isSet(QStringLiteral("odbc")) && qEnvironmentVariableIsEmpty("JX_TEST_ODBC_DRIVER")) {
        std::fprintf(stderr, "no ODBC driver: set JX_TEST_ODBC_DRIVER\n");
        return 2;
    }
    try {
        return run(parser.isSet(QStringLiteral("odbc")) ? QStringLiteral("odbc") : QStringLiteral("postgresql"),
                   parser.value(QStringLiteral("log")), parser.isSet(QStringLiteral("verbose")));
    } catch (const DbError &e) {
        std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
        return 2;
    }
}
