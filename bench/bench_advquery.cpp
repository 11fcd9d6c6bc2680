// Benchmark: the advanced query window over 100,000 trainees (50,000 housed) against bare reads.
#include "data/datamodule.h"
#include "data/connectionuse.h"
#include "data/dberror.h"
#include "data/query.h"
#include "data/schema.h"
#include "forms/queries/Unit12.h"
#include "ui/grid.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

// Fills a temporary SQLite database with generated trainees, then times the query window's
// showing, one popup and its two queries, each but the popup and the unmatched query beside
// bareRead of the same SQL on the same connection. main runs strictly in order: the tables are
// filled before the window exists, and each step leaves the lists as the next one needs them. The
// timings gather in local variables and are printed together at the end.
static double msSince(QElapsedTimer &t) { return t.nsecsElapsed() / 1e6; }

// A plain read of the same rows: forward-only, prepared and bound, each value of each row fetched
// once and dropped (no row storage, no record() per row), straight through Qt SQL.
static double bareRead(Connection &c, const QString &sql, const SqlParams &params = {})
{
    // The clock covers prepare, bind and execute as well as the fetching, because the window's
    // figures include those too.
    QElapsedTimer t;
    t.start();
    // The false keeps Qt from opening the connection here, so it must already be open; opening it
    // is not part of the measured time.
    QSqlQuery q(QSqlDatabase::database(conn::name(c), false));
    // Has to be set before the statement runs. It tells Qt not to keep rows it has passed, which
    // would add storage cost to the yardstick.
    q.setForwardOnly(true);
    const auto fail = [&q] {
        std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
        std::exit(1);
    };
    if (!q.prepare(sql))
        fail();
    for (const auto &p : params) // an empty text as the program sends it: a text, not NULL
        q.bindValue(QLatin1Char(':') + p.first, p.second.toString().isNull() ? QStringLiteral("") : p.second);
    if (!q.exec())
        fail();
    const int columns = q.record().count();
    qsizetype touched = 0;
    while (q.next())
        for (int i = 0; i < columns; ++i)
            touched += q.value(i).isValid();
    if (touched < 0) // never: keeps the reads from being thought unused
        std::printf("?");
    return msSince(t);
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // An argument that is not a number gives 0, hence empty tables.
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    ConnectionSettings s;
    s.server = dir.filePath(QStringLiteral("bench.db"));
    // SQLite takes a file of zero bytes as an empty database, which createTables then fills.
    QFile(s.server).open(QIODevice::WriteOnly);
    dm = new Tdm;
    conn::setSettings(*dm->ADOConnection1, s);
    Connection &c = *dm->ADOConnection1;
    try {
        schema::createTables(c);
        // One transaction for all the rows; with a commit per insert SQLite would sync the file
        // each time and the filling would take far longer than the measuring.
        conn::runInTransaction(c, [&] {
            const QString places[] = {QStringLiteral("北京"), QStringLiteral("上海"), QStringLiteral("广州"),
                                      QStringLiteral("深圳"), QStringLiteral("天津")};
            for (int i = 0; i < n; ++i) {
                const QString xh = QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
                // The number is padded to six digits, 42 giving 000042. The sex comes from i / 2 %
                // 2, so rows 0 and 1 are 女, 2 and 3 男. Only even rows are housed, and this way
                // they alternate 0 女, 2 男, 4 女; a plain i % 2 would house one sex only.
                conn::run(c, QStringLiteral("insert into 受训人员信息(xh,xm,xb,jg,yx,zy,nj,bj) values(:a,:b,:c,:d,:e,:f,:g,:h)"),
                      {{QStringLiteral("a"), xh}, {QStringLiteral("b"), QStringLiteral("学员%1").arg(i)},
                       {QStringLiteral("c"), i / 2 % 2 ? QStringLiteral("男") : QStringLiteral("女")},
                       {QStringLiteral("d"), places[i % 5]}, {QStringLiteral("e"), QStringLiteral("车%1").arg(i % 1000)},
                       {QStringLiteral("f"), QStringLiteral("C%1").arg(i % 7)}, {QStringLiteral("g"), QString()},
                       {QStringLiteral("h"), QString()}});
                // Since i is even here, i % 20 names ten buildings, 0 to 18. Rooms run from 101 to
                // 700: row 40 goes to building 0, room 103.
                if (i % 2 == 0)
                    conn::run(c, QStringLiteral("insert into zs(sslh,ssh,xh) values(:a,:b,:c)"),
                          {{QStringLiteral("a"), QStringLiteral("%1号楼").arg(i % 20)},
                           {QStringLiteral("b"), QString::number(101 + (i / 20) % 600)}, {QStringLiteral("c"), xh}});
            }
        });
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }

    // Bare reads of what the showing reads.
    const char *listSql[] = {"select xh as 学号,xm as 姓名 from 受训人员信息",
                             "select distinct jg as 籍贯 from 受训人员信息", "select distinct yx as 部门 from 受训人员信息",
                             "select distinct zy as 教练 from 受训人员信息", "select distinct nj as 年级 from 受训人员信息",
                             "select distinct bj as 班级 from 受训人员信息", "select distinct sslh as 宿舍楼号 from zs",
                             "select distinct ssh from zs"};
    // The sum over the eight statements is the yardstick for showing. They bring nine columns,
    // number and name in one read; the sex column is not read here.
    double bare = 0;
    for (const char *sql : listSql)
        bare += bareRead(c, QString::fromUtf8(sql));

    // Constructed before the clock starts, so the showing figure leaves construction out.
    gjcx = new Tgjcx;
    QElapsedTimer t;
    t.start();
    gjcx->show();
    // Runs the events that show() has queued, such as layout and painting, inside the measured
    // time.
    QApplication::processEvents();
    const double showing = msSince(t);

    t.restart();
    gjcx->FlatComboBox1->showPopup();
    QApplication::processEvents();
    const double popup = msSince(t);
    gjcx->FlatComboBox1->hidePopup();

    // Every list on its placeholder: nobody matches, the statement alone costs.
    t.restart();
    gjcx->FlatSpeedButton1->click();
    QApplication::processEvents();
    const double query1None = msSince(t);

    gjcx->FlatComboBox3->setCurrentIndex(1); // 男: half of the housed trainees
    // The same statement and values as the window sends, read whole by a bare forward-only query.
    const char *cols[] = {"受训人员信息.xh", "受训人员信息.xm", "受训人员信息.xb", "受训人员信息.jg", "受训人员信息.yx",
                          "受训人员信息.zy", "受训人员信息.nj", "受训人员信息.bj", "zs.sslh", "zs.ssh"};
    QComboBox *lists[] = {gjcx->FlatComboBox1, gjcx->FlatComboBox2, gjcx->FlatComboBox3, gjcx->FlatComboBox4,
                          gjcx->FlatComboBox5, gjcx->FlatComboBox6, gjcx->FlatComboBox7, gjcx->FlatComboBox8,
                          gjcx->FlatComboBox9, gjcx->FlatComboBox10};
    // cols and lists pair up by index, so their order must agree. For i = 2 the term compares
    // 受训人员信息.xb with :p3, bound to the text of FlatComboBox3. The join condition is repeated in
    // each term because "and" binds tighter than "or"; a term without it would pair a matching
    // trainee with every row of zs.
    QStringList terms;
    SqlParams p1;
    for (int i = 0; i < 10; ++i) {
        terms << QStringLiteral("受训人员信息.xh=zs.xh and %1=:p%2").arg(QString::fromUtf8(cols[i])).arg(i + 1);
        p1.append({QStringLiteral("p%1").arg(i + 1), lists[i]->currentText()});
    }
    const QString q1 = gjcx->selectPart() + QStringLiteral(" where ") + terms.join(QStringLiteral(" or "));
    // Read once before the window's query and once after it, keeping the faster, so that neither
    // side gains merely from going second on a warm cache.
    double bareQ1 = bareRead(c, q1, p1);
    t.restart();
    gjcx->FlatSpeedButton1->click();
    QApplication::processEvents();
    const double query1 = msSince(t);
    // Taken now because the second query refills ADOQuery1.
    const int rows1 = gjcx->ADOQuery1->recordCount();
    bareQ1 = qMin(bareQ1, bareRead(c, q1, p1));

    const QString q2 = gjcx->selectPart() + QStringLiteral(" where 受训人员信息.xh=zs.xh and 受训人员信息.xh like :k");
    // Both percent signs reach SQL, as this is no format string; the pattern matches any number,
    // so all housed trainees come back.
    double bareQ2 = bareRead(c, q2, {{QStringLiteral("k"), QStringLiteral("%%")}});
    t.restart();
    gjcx->FlatSpeedButton5->click();
    QApplication::processEvents();
    const double query2 = msSince(t);
    bareQ2 = qMin(bareQ2, bareRead(c, q2, {{QStringLiteral("k"), QStringLiteral("%%")}}));

    // Even i from 0 to n - 1 number (n + 1) / 2: for n = 5 they are 0, 2 and 4.
    std::printf("advanced query, %d trainees, %d housed (SQLite)\n", n, (n + 1) / 2);
    std::printf("  showing (ten lists):   %8.1f ms   bare reads %8.1f ms   ratio %.2f\n", showing, bare, showing / bare);
    std::printf("  100,000-entry popup:   %8.1f ms\n", popup);
    std::printf("  query one, nothing picked: %8.1f ms\n", query1None);
    std::printf("  query one (%d rows):   %8.1f ms   bare %8.1f ms   ratio %.2f\n", rows1, query1, bareQ1, query1 / bareQ1);
    std::printf("  query two (%d rows):   %8.1f ms   bare %8.1f ms   ratio %.2f\n", gjcx->ADOQuery1->recordCount(),
                query2, bareQ2, query2 / bareQ2);
    // Torn down in the reverse order of creation, the window before the data module.
    delete gjcx;
    delete dm;
    return 0;
}
