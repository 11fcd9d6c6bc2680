// The school's records: the rules as tables of cases (attempts and lapses, the retake wait, the
// permit, the daily hours cap, the booking refusal), the refusals of the exam, hours and vehicle
// windows with nothing written, the reminder board's groups, the upgrade of an existing database,
// the menu behind the setting, the training record's PDF and the charts' exports.
#include "data/backup.h"
#include "data/connection.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/schema.h"
#include "data/school.h"
#include "data/table.h"
#include "forms/editors/Unit14.h"
#include "forms/registers/UnitBJ.h"
#include "forms/school/chartsWindow.h"
#include "forms/school/dueBoard.h"
#include "forms/school/examWindow.h"
#include "forms/school/hoursWindow.h"
#include "forms/school/progressWindow.h"
#include "forms/school/vehicleDueWindow.h"
#include "forms/shell/Unit2.h"
#include "report/gridreport.h"
#include "app/commands.h"
#include "forms/school/schoolnav.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/setuptool.h"
#include "support/testdb.h"
#include <QAbstractBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QImage>
#include <QMenuBar>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using jxtest::ModalAnswerer;
using jxtest::TestDatabase;
using namespace school;

namespace {

// Checks the school's rules first as plain functions fed with histories written as short text,
// then through the windows, the upgrade and the copy against real databases. The parsers and
// insert helpers at the top supply the data, and database tests build their own TestDatabase and
// fill it before a window opens. The window tests type into the controls, click, and compare both
// the message boxes caught by ModalAnswerer and the rows left in the tables. Where a rule depends
// on the current day, dates are offsets from it, so a case keeps its distance from the waits and
// limits.
QDate d(const char *text) { return *parseDate(QString::fromLatin1(text)); }

// "1 2024-01-10 合格; 2 2024-02-01 不合格": subject, date, result; keys in the order written.
QVector<Attempt> attempts(const QString &history)
{
    // The ids count from 1 in the order written, not by date, and corrections() relies on this to
    // find the attempt with id n at index n - 1. An empty history gives an empty list, because
    // SkipEmptyParts drops the only part.
    QVector<Attempt> out;
    qint64 id = 0;
    for (const QString &part : history.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList f = part.trimmed().split(QLatin1Char(' '));
        // The three optionals are dereferenced unchecked, so a history must hold an existing date
        // and a known result word. A misspelt row would be undefined behaviour here, not a failed
        // comparison.
        out.append({++id, f.at(0).toInt(), *parseDate(f.at(1)), *parseResult(f.at(2))});
    }
    return out;
}

// "2024-05-01 08:00-10:00 2; ...": date, span, stage.
QVector<Session> sessions(const QString &history)
{
    QVector<Session> out;
    qint64 id = 0;
    for (const QString &part : history.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList f = part.trimmed().split(QLatin1Char(' '));
        const QStringList span = f.at(1).split(QLatin1Char('-'));
        // Only the end is parsed with the second argument true, which is what lets 22:00-24:00 be
        // written while 24:00 as a start stays invalid. Times become minutes since midnight, so
        // that span is 1320 to 1440. As in attempts(), malformed text must not reach this line.
        out.append({++id, *parseDate(f.at(0)), *parseTime(span.at(0)), *parseTime(span.at(1), true), f.at(2).toInt()});
    }
    return out;
}

// Puts the numbers 1 to times into the item's %1 and joins the results with the separator the
// parsers split on. The one caller uses a day written 0%1, which holds up to nine repetitions; a
// tenth would give 010, which is no date.
QString repeat(const QString &item, int times)
{
    QStringList parts;
    for (int i = 0; i < times; ++i)
        parts << item.arg(i + 1);
    return parts.join(QLatin1String("; "));
}

// Fails at 科目二 on consecutive days from 2024-03-01 (the retake wait is not the evaluation's business).
QString failures(int n, const char *result = "不合格")
{
    // The attempts lie 11 days apart, one more than the default wait of ten: five of them fall on
    // 2024-03-01, 03-12, 03-23, 04-03 and 04-14. A test that adds a further attempt has to date it
    // after the last of these. The result word can be replaced, for instance by 缺考, to show that
    // an absence counts alike.
    QStringList parts;
    for (int i = 0; i < n; ++i)
        parts << QStringLiteral("2 %1 %2").arg(dateText(d("2024-03-01").addDays(11 * i)), QString::fromUtf8(result));
    return parts.join(QLatin1String("; "));
}

// A trainee, a coach, a vehicle; more through the same helpers.
void addTrainee(TestDatabase &db, const QString &number, const QString &name, const QString &grade = QStringLiteral("C1"))
{
    // The name and number are bound as parameters, not pasted into the text. The grade defaults to
    // C1, whose seeded requirement for the second stage is 16 hours; the hours used in the window
    // tests are measured against that.
    db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, zy) values(:x, :m, :g)"),
            {{QStringLiteral("x"), number}, {QStringLiteral("m"), name}, {QStringLiteral("g"), grade}});
}
void addCoach(TestDatabase &db, const QString &name)
{
    // Nothing here keeps a name from being added twice, and coachAndVehicleInUse() depends on that
    // to get two rows called 李教练.
    db.exec(QStringLiteral("insert into 教练(名称, 电话, 性别) values(:n, '1', '男')"), {{QStringLiteral("n"), name}});
}
void addVehicle(TestDatabase &db, const QString &plate)
{
    // The plate goes into the column nj, the one the in-use test later reads and updates. The
    // other three values are fixed filler. As with coaches, the same plate may be inserted twice.
    db.exec(QStringLiteral("insert into 车辆(yx, zy, nj, bj) values('培训部', '张教练', :p, '轿车')"), {{QStringLiteral("p"), plate}});
}
void addAttempt(TestDatabase &db, const QString &number, int subject, const QDate &date, const QString &result)
{
    // Writes straight to the table, past the checks of the exam window, so a test can set up
    // histories the window itself might refuse. What still applies are the constraints of the
    // database, such as the trainee having to exist.
    db.exec(QStringLiteral("insert into 考试记录(学号, 科目, 考试日期, 结果) values(:x, :s, :d, :r)"),
            {{QStringLiteral("x"), number}, {QStringLiteral("s"), subjectText(subject)}, {QStringLiteral("d"), dateText(date)},
             {QStringLiteral("r"), result}});
}
void addSession(TestDatabase &db, const QString &number, const QDate &date, const QString &start, const QString &end,
                int stage, int minutes)
{
    // The minutes are stored as the caller gives them and are not worked out from start and end,
    // so both must agree: 08:00 to 12:00 goes with 240. The coach is fixed and the plate empty.
    // Several tests store such sessions without registering 张教练 first, so the insert itself does
    // not ask for the coach to be in the register.
    db.exec(QStringLiteral("insert into 学时记录(学号, 教练, 车牌, 日期, 开始, 结束, 阶段, 分钟) "
                           "values(:x, '张教练', '', :d, :s, :e, :st, :m)"),
            {{QStringLiteral("x"), number}, {QStringLiteral("d"), dateText(date)}, {QStringLiteral("s"), start},
             {QStringLiteral("e"), end}, {QStringLiteral("st"), stageText(stage)}, {QStringLiteral("m"), minutes}});
}

QStringList firstColumn(const QList<QStringList> &rows)
{
    // Reduces the rows of a query to their first value, so that an expected state can be written
    // as a plain list. A row without columns gives an empty string instead of failing, since
    // value() is used and not at().
    QStringList out;
    for (const QStringList &row : rows)
        out << row.value(0);
    return out;
}

template <class T> T *find(QWidget *w, const char *name)
{
    // Looks the control up by its object name and type, anywhere below w. A miss ends the whole
    // program through qFatal, so a caller can use the pointer without testing it.
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

QString run(const QString &program, const QStringList &args)
{
    // Returns what the program printed, or an empty string when it cannot be started or takes
    // longer than 30 seconds. The exit code is not looked at. Callers search the text for
    // something expected, so a missing tool shows up as a failed check and not as a pass.
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Qt Test runs the private slots in the order declared, and before a slot it calls the one of the
// same name with _data added to get its rows. The database tests all pass that call on to
// backends_data(), so one body runs once for each backend row. Tests without such rows, like
// copyKeepsAndSeeds(), run once.
class TestSchool : public QObject {
    Q_OBJECT
private slots:
    // The rules, without a database.
    void dates_data();
    void dates();
    void evaluation_data();
    void evaluation();
    void booking_data();
    void booking();
    void hoursCap_data();
    void hoursCap();
    void corrections_data();
    void corrections();

    // With a database: SQLite, and PostgreSQL when a server is named.
    void backends_data() { jxtest::addBackendRows(); }
    void schemaRefusesUnknownTrainee_data() { backends_data(); }
    void schemaRefusesUnknownTrainee();
    void upgradeExistingDatabase_data() { backends_data(); }
    void upgradeExistingDatabase();
    // Has no backend rows because it makes its own SQLite files as targets and looks for the
    // triggers named in the SQLite script.
    void copyKeepsAndSeeds();
    void examWindowRefusals_data() { backends_data(); }
    void examWindowRefusals();
    void hoursWindowRefusals_data() { backends_data(); }
    void hoursWindowRefusals();
    void examWindowCorrections_data() { backends_data(); }
    void examWindowCorrections();
    void sessionLimits_data() { backends_data(); }
    void sessionLimits();
    void vehicleDueWindow_data() { backends_data(); }
    void vehicleDueWindow();
    void coachAndVehicleInUse_data() { backends_data(); }
    void coachAndVehicleInUse();
    void upgradeAddsTheTriggers_data() { backends_data(); }
    void upgradeAddsTheTriggers();
    void dueBoardGroups_data() { backends_data(); }
    void dueBoardGroups();
    // Builds its rows itself instead of using backends_data(), since each edge case has to be
    // repeated for each backend.
    void dueBoardEdges_data();
    void dueBoardEdges();
    void progressAndTrainingRecord_data() { backends_data(); }
    void progressAndTrainingRecord();
    void charts_data() { backends_data(); }
    void charts();

    void upgradeCommand();
    void menuBehindSetting();
};

void TestSchool::dates_data()
{
    // The column date says whether the text must be accepted. The rows separate two kinds of
    // refusal: well-formed text that names no day, such as 2023-02-29, and text for a real day in
    // a form other than four, two and two ASCII digits joined by hyphens.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("date");
    QTest::newRow("leap day") << "2024-02-29" << true;
    QTest::newRow("no leap day") << "2023-02-29" << false;
    QTest::newRow("30 February") << "2024-02-30" << false;
    QTest::newRow("month 13") << "2024-13-01" << false;
    QTest::newRow("short parts") << "2024-2-3" << false;
    QTest::newRow("slashes") << "2024/02/03" << false;
    QTest::newRow("trailing blank") << "2024-02-03 " << false;
    QTest::newRow("full-width digits") << "２０２４-02-03" << false;
}

void TestSchool::dates()
{
    QFETCH(QString, text);
    QFETCH(bool, date);
    // Only acceptance is compared, not the day obtained. The strict form matters because dates are
    // stored as text: with fixed widths, ordering by the column, as some queries here do, is also
    // ordering by time.
    QCOMPARE(parseDate(text).has_value(), date);
    // Times: hh:mm of one day; 24:00 only as an end.
    QVERIFY(parseTime(QStringLiteral("23:59")) && !parseTime(QStringLiteral("23:60")) && !parseTime(QStringLiteral("8:00")));
    // The time comes back as minutes since midnight, so an end of 24:00 is 1440. The second
    // argument marks the text as an end; without it the same text is refused, because a session
    // cannot start at the close of its day.
    QVERIFY(!parseTime(QStringLiteral("24:00")) && parseTime(QStringLiteral("24:00"), true) == 24 * 60);
}

void TestSchool::evaluation_data()
{
    // Each row is a whole history with the day it is looked at, followed by what must come out.
    // left2 is the number of bookings left at 科目二, the subject where most of these histories fail.
    QTest::addColumn<QString>("history");
    QTest::addColumn<QString>("today");
    QTest::addColumn<int>("maxBookings");
    QTest::addColumn<int>("round");
    QTest::addColumn<QString>("lapses");  // F: a final failure, P: the permit expired
    QTest::addColumn<QString>("passed");  // the subjects passed in the current round
    QTest::addColumn<int>("left2");
    QTest::addColumn<QString>("permit");

    // The separator at the end lets the next part be appended directly. Passing on 2024-01-10
    // starts a permit of three years, hence the 2027-01-10 in the rows that stay in round 1.
    const QString s1 = QStringLiteral("1 2024-01-10 合格; ");
    QTest::newRow("nothing yet") << "" << "2024-06-01" << 5 << 1 << "" << "" << 5 << "";
    QTest::newRow("科目一 gives the permit") << "1 2024-01-10 合格" << "2024-06-01" << 5 << 1 << "" << "1" << 5
                                             << "2027-01-10";
    QTest::newRow("four failures leave one") << s1 + failures(4) << "2024-06-01" << 5 << 1 << "" << "1" << 1
                                             << "2027-01-10";
    // Five failures use up the five bookings, so the round ends: round becomes 2, the passes at
    // 科目一 and 科目三 are gone, five bookings are available again and there is no permit. The pass at
    // 科目三 is in the history to show that the lapse takes all subjects, not just the one failed.
    QTest::newRow("fifth failure lapses") << s1 + QStringLiteral("3 2024-02-01 合格; ") + failures(5) << "2024-06-01" << 5
                                          << 2 << "F" << "" << 5 << "";
    QTest::newRow("absent counts as a failure") << s1 + failures(5, "缺考") << "2024-06-01" << 5 << 2 << "F" << ""
                                                << 5 << "";
    // A booking still waiting for its result uses one of the five, so 4 + 1 leaves 0. It is not a
    // failure, though: no lapse is recorded and 科目一 stays passed. Only the result decides whether
    // the round ends.
    QTest::newRow("a booking counts") << s1 + failures(4) + QStringLiteral("; 2 2024-05-01 待考") << "2024-06-01" << 5
                                      << 1 << "" << "1" << 0 << "2027-01-10";
    QTest::newRow("pass at the fifth") << s1 + failures(4) + QStringLiteral("; 2 2024-05-01 合格") << "2024-06-01" << 5
                                       << 1 << "" << "12" << 0 << "2027-01-10";
    // Three failures end the round because the limit in this row is 3. The new round then starts
    // with 3 bookings, not with the default of 5.
    QTest::newRow("limit from the settings") << s1 + failures(3) << "2024-06-01" << 3 << 2 << "F" << "" << 3 << "";
    // The permit dated 2024-01-10 still holds on 2024-01-09 and no longer on 2024-01-10, as the
    // next row shows. The date reported is thus the first day without a permit, not the last day
    // with one.
    QTest::newRow("permit valid on its last day") << "1 2021-01-10 合格" << "2024-01-09" << 5 << 1 << "" << "1" << 5
                                                  << "2024-01-10";
    QTest::newRow("permit expired") << "1 2021-01-10 合格; 2 2021-03-01 合格" << "2024-01-10" << 5 << 2 << "P" << ""
                                    << 5 << "";
    // The permit would have ended in 2024 and the day looked at is in 2030, yet the round stays 1,
    // because once all four subjects are passed there is nothing left to lapse. The single attempt
    // at 科目二 still counts as used, which leaves 4.
    QTest::newRow("all passed never lapse")
        << "1 2021-01-10 合格; 2 2021-03-01 合格; 3 2021-04-01 合格; 4 2021-05-01 合格" << "2030-01-01" << 5 << 1 << ""
        << "1234" << 4 << "2024-01-10";
    // The lapse stays on record as F while the later pass at 科目一 belongs to round 2. It brings a
    // new permit, counted from 2024-09-01, and the earlier failures at 科目二 no longer reduce the
    // bookings.
    QTest::newRow("new round after a lapse") << s1 + failures(5) + QStringLiteral("; 1 2024-09-01 合格") << "2024-10-01"
                                             << 5 << 2 << "F" << "1" << 5 << "2027-09-01";
    // The permit ended on 2024-01-10, before the attempt of 2024-02-01. That failure is therefore
    // the first of round 2, where it leaves 4 bookings, although 科目一 has not been passed in that
    // round.
    QTest::newRow("an attempt after the expiry starts a round")
        << "1 2021-01-10 合格; 2 2024-02-01 不合格" << "2024-03-01" << 5 << 2 << "P" << "" << 4 << "";
    // Seven failures at 科目一 pass the limit of five without a lapse, and the bookings of 科目二 are
    // untouched.
    QTest::newRow("科目一 and 科目四 have no limit")
        << repeat(QStringLiteral("1 2024-01-0%1 不合格"), 7) << "2024-06-01" << 5 << 1 << "" << "" << 5 << "";
}

void TestSchool::evaluation()
{
    QFETCH(QString, history);
    QFETCH(QString, today);
    QFETCH(int, maxBookings);
    Settings settings;
    settings.maxBookings = maxBookings;
    // The day is passed in, so evaluate() gives the same answer whenever the test runs. Only
    // maxBookings differs from the defaults; the other settings stay as a default Settings has
    // them.
    const Progress p = evaluate(attempts(history), settings, *parseDate(today));
    // The lapses become one letter each in the order evaluate() lists them, and the passed
    // subjects one digit each. A mismatch then shows as two short strings.
    QString lapses, passed;
    for (const Lapse &l : p.lapses)
        lapses += l.reason == Lapse::Reason::FinalFailure ? QLatin1Char('F') : QLatin1Char('P');
    for (int s = 1; s <= 4; ++s)
        if (p.subject(s).passed)
            passed += QString::number(s);
    // QTEST compares with the value of the named column in the current row, which is why these
    // expected columns are not fetched above.
    QTEST(p.round, "round");
    QTEST(lapses, "lapses");
    QTEST(passed, "passed");
    QTEST(p.subject(2).left, "left2");
    QTEST(dateText(p.permitUntil), "permit");
    // The lapsed rounds' attempts are marked so, the current round's are not.
    for (const AttemptState &a : p.attempts)
        QCOMPARE(a.lapsed, a.round < p.round);
}

void TestSchool::booking_data()
{
    // A row gives the history, the booking asked for and the hours done against those required.
    // The last two columns say which box the refusal must name and a part of its text. Many rows
    // give 99 hours so that the hours cannot be the reason.
    QTest::addColumn<QString>("history");
    QTest::addColumn<int>("subject");
    QTest::addColumn<QString>("date");
    QTest::addColumn<int>("doneMinutes");
    QTest::addColumn<int>("required");
    QTest::addColumn<QString>("field"); // empty: allowed
    QTest::addColumn<QString>("says");

    // Without a separator at the end, unlike the s1 of the evaluation, so the rows here add their
    // own before the next attempt.
    const QString s1 = QStringLiteral("1 2024-01-10 合格");
    QTest::newRow("allowed") << s1 << 2 << "2024-02-01" << 16 * 60 << 16 << "" << "";
    // 630 minutes are 10.5 hours, and 16 - 10.5 leaves 5.5 missing. The message must give all
    // three numbers, with the half hour kept and not rounded.
    QTest::newRow("hours missing") << s1 << 2 << "2024-02-01" << 10 * 60 + 30 << 16 << "科目"
                                   << "第二阶段学时不足，已完成 10.5 学时，需要 16 学时，还差 5.5 学时";
    QTest::newRow("科目一 needs its hours too") << "" << 1 << "2024-02-01" << 0 << 12 << "科目" << "还差 12 学时";
    QTest::newRow("before 科目一") << "" << 3 << "2024-02-01" << 99 * 60 << 24 << "科目" << "科目一尚未合格";
    // Ten days after 2024-03-01 is 2024-03-11. A booking for 03-10 is refused and names that day;
    // the next row books for 03-11 itself and is allowed.
    QTest::newRow("wait: day 9") << s1 + QStringLiteral("; 2 2024-03-01 不合格") << 2 << "2024-03-10" << 16 * 60 << 16
                                 << "考试日期" << "补考最早在 2024-03-11";
    QTest::newRow("wait: day 10") << s1 + QStringLiteral("; 2 2024-03-01 不合格") << 2 << "2024-03-11" << 16 * 60 << 16
                                  << "" << "";
    QTest::newRow("wait after an absence") << s1 + QStringLiteral("; 3 2024-03-01 缺考") << 3 << "2024-03-05" << 99 * 60
                                           << 24 << "考试日期" << "2024-03-11";
    QTest::newRow("no wait at 科目四") << s1 + QStringLiteral("; 4 2024-03-01 不合格") << 4 << "2024-03-02" << 99 * 60
                                       << 10 << "" << "";
    // Four failures and one open booking make five. The booking still open would be a reason to
    // refuse as well, but the text expected is the one about the limit. The date is far beyond the
    // last failure on 2024-04-03, so the wait plays no part.
    QTest::newRow("sixth booking") << s1 + QStringLiteral("; ") + failures(4) + QStringLiteral("; 2 2024-06-01 待考") << 2
                                   << "2024-07-01" << 99 * 60 << 16 << "科目" << "本轮已预约 5 次，最多 5 次";
    QTest::newRow("booked already") << s1 + QStringLiteral("; 2 2024-02-01 待考") << 2 << "2024-03-01" << 99 * 60 << 16
                                    << "科目" << "已有 2024-02-01 的待考预约";
    QTest::newRow("passed already") << s1 + QStringLiteral("; 2 2024-02-01 合格") << 2 << "2024-03-01" << 99 * 60 << 16
                                    << "科目" << "已于 2024-02-01 合格";
    // The exam must take place while the permit holds: 2027-01-10 is refused and 2027-01-09, in
    // the next row, is allowed. This is the same edge as in the evaluation rows, here applied to
    // the day of the exam.
    QTest::newRow("after the permit") << s1 << 2 << "2027-01-10" << 99 * 60 << 16 << "考试日期" << "2027-01-10 到期";
    QTest::newRow("last permit day") << s1 << 2 << "2027-01-09" << 99 * 60 << 16 << "" << "";
    // A pass at 科目一 blocks another booking only while its permit holds on the exam's day. From
    // 2027-01-10 the subject can be booked again, while the next row, one day earlier, is refused
    // as already passed.
    QTest::newRow("科目一 again once the permit expired")
        << s1 + QStringLiteral("; 2 2024-02-01 合格") << 1 << "2027-01-10" << 99 * 60 << 12 << "" << "";
    QTest::newRow("科目一 again while the permit holds")
        << s1 + QStringLiteral("; 2 2024-02-01 合格") << 1 << "2027-01-09" << 99 * 60 << 12 << "科目" << "已于 2024-01-10 合格";
    // Once the permit is over, a later subject is refused with the advice to start again from 科目一.
    // The field named is the date, since an earlier date could have been within the permit.
    QTest::newRow("科目三 once the permit expired")
        << s1 + QStringLiteral("; 2 2024-02-01 合格") << 3 << "2027-02-01" << 99 * 60 << 24 << "考试日期" << "须从科目一重新预约";
    // The fifth failure falls on 2024-04-14 and ends the round, taking the pass at 科目一 with it. A
    // booking for 科目三 in December is therefore refused as if 科目一 had never been passed.
    QTest::newRow("after the fifth failure the passed subjects lapsed")
        << s1 + QStringLiteral("; ") + failures(5) << 3 << "2024-12-01" << 99 * 60 << 24 << "科目" << "科目一尚未合格";
}

void TestSchool::booking()
{
    QFETCH(QString, history);
    QFETCH(int, subject);
    QFETCH(QString, date);
    QFETCH(int, doneMinutes);
    QFETCH(int, required);
    QFETCH(QString, field);
    QFETCH(QString, says);
    const Settings settings;
    // With a null day, evaluate() has no present to judge the permit by, and its expiry is left to
    // the booking's own date in checkBooking(). The same history is thus refused or allowed at 科目一
    // depending only on whether the exam is on 2027-01-09 or 2027-01-10.
    const Progress p = evaluate(attempts(history), settings, QDate());
    const Refusal r = checkBooking(p, subject, *parseDate(date), doneMinutes, required, settings);
    QCOMPARE(r.field, field);
    // For the allowed rows says is empty, and every text contains the empty string. There the
    // comparison of field, which must be empty too, is what shows that nothing was refused.
    QVERIFY2(r.text.contains(says), qPrintable(r.text));
    // A refusal converts to true. Its message must open with the name of the box in Chinese
    // quotation marks, the form the window tests rely on when they look at the start of a message
    // box.
    if (r)
        QVERIFY(r.message().startsWith(QStringLiteral("“%1”").arg(field)));
}

void TestSchool::hoursCap_data()
{
    // The cap is given in hours, the results in minutes. counted follows the order in which the
    // sessions are written, and byStage lists the sums of the stages 1 to 4.
    QTest::addColumn<QString>("history");
    QTest::addColumn<int>("cap");
    QTest::addColumn<QString>("counted"); // minutes per session, in the order given
    QTest::addColumn<QString>("byStage"); // stages 1..4

    QTest::newRow("under the cap") << "2024-05-01 08:00-10:00 2; 2024-05-01 14:00-15:30 2" << 4 << "120 90" << "0 210 0 0";
    // The first two sessions fill the 240 minutes of a four-hour cap, so the third counts 0. It
    // keeps its place in the result with that 0 and is not left out.
    QTest::newRow("third session cut off")
        << "2024-05-01 08:00-10:00 2; 2024-05-01 10:00-12:00 2; 2024-05-01 14:00-16:00 2" << 4 << "120 120 0" << "0 240 0 0";
    // The morning takes 180 of the 240 minutes, which leaves 60 for the 120 minutes of the
    // afternoon. The cap holds for the day and not for each stage: stage 2 loses time because
    // stage 1 came earlier.
    QTest::newRow("cut within a session") << "2024-05-01 08:00-11:00 1; 2024-05-01 13:00-15:00 2" << 4 << "180 60"
                                          << "180 60 0 0";
    // The afternoon session is written first, but the cap is filled by start time: 08:00 to 11:00
    // gets 180 and 14:00 to 16:00 the remaining 60. The result still answers in the written order,
    // hence 60 before 180.
    QTest::newRow("earlier first, whatever the order")
        << "2024-05-01 14:00-16:00 3; 2024-05-01 08:00-11:00 2" << 4 << "60 180" << "0 180 60 0";
    // Five hours on each of two days count 240 minutes each, 480 together. A single cap over the
    // whole list would give 240.
    QTest::newRow("each day its own cap") << "2024-05-01 08:00-13:00 2; 2024-05-02 08:00-13:00 2" << 4 << "240 240"
                                          << "0 480 0 0";
    QTest::newRow("cap from the settings") << "2024-05-01 08:00-11:00 3" << 2 << "120" << "0 0 120 0";
    QTest::newRow("to midnight") << "2024-05-01 22:00-24:00 4" << 4 << "120" << "0 0 0 120";
    // A short day leaves nothing over for the next one.
    QTest::newRow("unused hours stay on their day")
        << "2024-05-01 08:00-10:00 2; 2024-05-02 08:00-11:00 2; 2024-05-02 13:00-16:00 2" << 4 << "120 180 60"
        << "0 360 0 0";
}

void TestSchool::hoursCap()
{
    QFETCH(QString, history);
    QFETCH(int, cap);
    Settings settings;
    settings.maxHoursPerDay = cap;
    const QVector<Session> list = sessions(history);
    // The two functions get the same list, so the sums by stage can be checked against the minutes
    // of the single sessions: 180 60 in stages 1 and 2 must give 180 60 0 0.
    QStringList counted, byStage;
    for (int m : countedMinutes(list, settings))
        counted << QString::number(m);
    // The array has five places so that a stage number can be used directly as index. Place 0
    // belongs to no stage and is left out of the comparison.
    const std::array<int, 5> stages = countedByStage(list, settings);
    for (int s = 1; s <= 4; ++s)
        byStage << QString::number(stages[size_t(s)]);
    QTEST(counted.join(QLatin1Char(' ')), "counted");
    QTEST(byStage.join(QLatin1Char(' ')), "byStage");
}

void TestSchool::corrections_data()
{
    // Each row changes or adds one attempt and says whether the history as a whole may become
    // that. The attempts after the changed one matter as much as the one itself.
    QTest::addColumn<QString>("history");  // the attempts recorded
    QTest::addColumn<int>("changed");      // the one corrected, from 1; 0: a new one
    QTest::addColumn<QString>("attempt");  // what it becomes
    QTest::addColumn<QString>("done");     // the sessions
    QTest::addColumn<int>("required");     // the hours each stage requires
    QTest::addColumn<QString>("field");    // empty: allowed
    QTest::addColumn<QString>("says");

    const QString twoFailures = QStringLiteral("1 2024-01-10 合格; 2 2024-03-01 不合格; 2 2024-03-15 不合格");
    QTest::newRow("an earlier failure was an absence") << twoFailures << 2 << "2 2024-03-01 缺考" << "" << 0 << "" << "";
    QTest::newRow("an earlier failure's date, earlier still") << twoFailures << 2 << "2 2024-02-20 不合格" << "" << 0 << ""
                                                                << "";
    // Moving the failure to 2024-03-08 pushes the earliest retake to 2024-03-18, which the attempt
    // of 2024-03-15 does not meet. The refusal explains the later attempt but names the date box,
    // since the date is what was changed.
    QTest::newRow("a date moved so that the retake after it comes too soon")
        << twoFailures << 2 << "2 2024-03-08 不合格" << "" << 0 << "考试日期"
        << "这样改后，2024-03-15 的科目二不再符合规则（科目二上次未通过是 2024-03-08，补考最早在 2024-03-18";
    // The changed attempt moves behind the other one. It is now the retake itself, and with a
    // failure on 2024-03-15 it could take place on 2024-03-25 at the earliest, so 2024-03-20 is
    // refused. Attempts are therefore judged in order of date, not of id.
    QTest::newRow("a date moved past the later attempt")
        << twoFailures << 2 << "2 2024-03-20 不合格" << "" << 0 << "考试日期" << "上次未通过是 2024-03-15，补考最早在 2024-03-25";
    // Without the pass at 科目一 the later 科目二 has no ground to stand on. The box named is the
    // result, the only value that differs from the record before.
    QTest::newRow("科目一 failed after all, with 科目二 taken since")
        << "1 2024-01-10 合格; 2 2024-03-01 合格" << 1 << "1 2024-01-10 不合格" << "" << 0 << "结果"
        << "2024-03-01 的科目二不再符合规则（科目一尚未合格";
    // As 科目三 the first failure had nothing to do with the attempt of 2024-03-05. As 科目二 it comes
    // only four days before it, so the wait is broken and the subject box is named.
    QTest::newRow("a subject corrected") << "1 2024-01-10 合格; 3 2024-03-01 不合格; 2 2024-03-05 不合格" << 2
                                         << "2 2024-03-01 不合格" << "" << 0 << "科目" << "2024-03-05 的科目二不再符合规则";
    QTest::newRow("a booking's result") << "1 2024-01-10 合格; 2 2024-03-01 待考" << 2 << "2 2024-03-01 合格" << "" << 0
                                        << "" << "";
    // A new attempt may be dated before existing ones. From 2024-02-10 the wait ends on
    // 2024-02-20, well before the attempt of 2024-03-15, so both stand.
    QTest::newRow("a failure entered late, before its retake")
        << "1 2024-01-10 合格; 2 2024-03-15 不合格" << 0 << "2 2024-02-10 不合格" << "" << 0 << "" << "";
    QTest::newRow("a new booking is still a booking")
        << "1 2024-01-10 合格; 2 2024-03-01 不合格" << 0 << "2 2024-03-05 待考" << "" << 0 << "考试日期" << "补考最早在 2024-03-11";
    // A record that broke a rule already can still be corrected, as long as the change breaks no other.
    const QString tooSoon = QStringLiteral("1 2024-01-10 合格; 2 2024-03-01 不合格; 2 2024-03-05 不合格");
    // The attempt of 2024-03-05 comes too soon after 2024-03-01 both before and after the change,
    // since an absence starts the wait like a failure. The change adds no breach and is allowed.
    QTest::newRow("a breach recorded before does not block") << tooSoon << 2 << "2 2024-03-01 缺考" << "" << 0 << "" << "";
    // Moving the failure to 2024-03-03 leaves only two days before the attempt of 2024-03-05 and
    // moves the earliest retake from 2024-03-11 to 2024-03-13. The record was in breach already,
    // but this change widens the gap and is refused.
    QTest::newRow("a breach made worse does") << tooSoon << 2 << "2 2024-03-03 不合格" << "" << 0 << "考试日期"
                                              << "补考最早在 2024-03-13";
    // No hours are done and 12 are required, so the booking could not be made anew. Recording its
    // result is still allowed, because the missing hours are not caused by this change.
    QTest::newRow("an attempt whose hours were missing gets its result")
        << "1 2024-02-01 待考" << 1 << "1 2024-02-01 缺考" << "" << 12 << "" << "";
    // The hours are those done by the exam's day.
    const QString threeDays = QStringLiteral("2024-03-01 08:00-12:00 1; 2024-03-02 08:00-12:00 1; 2024-03-03 08:00-12:00 1");
    // The three sessions add up to 12 hours, but all lie after the exam of 2024-02-01, so 0 count
    // and 12 are missing. In the next row the exam is on the day of the last session, and that day
    // counts in full.
    QTest::newRow("hours done after the exam") << "" << 0 << "1 2024-02-01 合格" << threeDays << 12 << "科目"
                                               << "还差 12 学时";
    QTest::newRow("hours done by the exam's day") << "" << 0 << "1 2024-03-03 合格" << threeDays << 12 << "" << "";
}

void TestSchool::corrections()
{
    QFETCH(QString, history);
    QFETCH(int, changed);
    QFETCH(QString, attempt);
    QFETCH(QString, done);
    QFETCH(int, required);
    QFETCH(QString, field);
    QFETCH(QString, says);
    const QVector<Attempt> before = attempts(history);
    QVector<Attempt> after = before;
    Attempt a = attempts(attempt).first();
    // attempts() has given this single attempt the id 1, which must be replaced: by the id of the
    // attempt it stands for, or by the next free one for a new attempt. checkChange() is told by
    // this id which attempt of after is the changed one.
    a.id = changed ? changed : before.size() + 1;
    if (changed)
        after[changed - 1] = a;
    else
        after.append(a);
    // The required hours have five places like the array of countedByStage(), indexed by stage,
    // with the same value in each so that a row needs only one number. Settings are the defaults:
    // a wait of 10 days and 5 bookings.
    const Refusal r = checkChange(before, after, a.id, sessions(done), {required, required, required, required, required},
                                  Settings());
    QCOMPARE(r.field, field);
    QVERIFY2(r.text.contains(says), qPrintable(r.text));
}

// The database itself refuses a record of a trainee it does not hold, a subject or result it does
// not know; and a trainee with records cannot be deleted from under them.
void TestSchool::schemaRefusesUnknownTrainee()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    addTrainee(db, QStringLiteral("2024001"), QStringLiteral("张三"));
    Connection &c = db.check();
    const QString insert = QStringLiteral("insert into 考试记录(学号, 科目, 考试日期, 结果) values(:x, :s, '2024-05-01', :r)");
    // The valid insert comes first and must succeed. The statements after it reuse the same SQL
    // with one value changed each, so their failure comes from that value and not from the
    // statement.
    c.run(insert, {{"x", "2024001"}, {"s", "科目一"}, {"r", "合格"}});
    QVERIFY_THROWS_EXCEPTION(DbError, c.run(insert, {{"x", "2024999"}, {"s", "科目一"}, {"r", "合格"}}));
    QVERIFY_THROWS_EXCEPTION(DbError, c.run(insert, {{"x", "2024001"}, {"s", "科目五"}, {"r", "合格"}}));
    QVERIFY_THROWS_EXCEPTION(DbError, c.run(insert, {{"x", "2024001"}, {"s", "科目一"}, {"r", "良好"}}));
    QVERIFY_THROWS_EXCEPTION(DbError,
                             c.run(QStringLiteral("insert into 学时记录(学号, 教练, 日期, 开始, 结束, 阶段) "
                                                  "values('2024999', '张教练', '2024-05-01', '08:00', '10:00', '第一阶段')")));
    // A trainee with records stays, and the refusal says why in words a clerk can act on.
    QString refusal;
    // The message is needed as text, so the exception is caught here by hand. If the delete went
    // through, refusal would stay empty and the check below would fail.
    try {
        c.run(QStringLiteral("delete from 受训人员信息 where xh = '2024001'"));
    } catch (const DbError &e) {
        refusal = e.message();
    }
    QVERIFY2(refusal.contains(QStringLiteral("考试或学时记录")), qPrintable(refusal));
    QCOMPARE(db.count(QStringLiteral("考试记录")), 1);
    QCOMPARE(db.count(QStringLiteral("受训人员信息")), 1);
    // The seeds: the settings' defaults and required hours.
    QCOMPARE(readSettings(c).maxBookings, 5);
    QCOMPARE(readSettings(c).reminderDays, 30);
    QCOMPARE(requiredHours(c, QStringLiteral("C1"))[2], 16);
    // A grade without requirements gives -1, not 0. A caller can thus tell an unknown grade from a
    // stage that asks for no hours.
    QCOMPARE(requiredHours(c, QStringLiteral("无此等级"))[2], -1);
}

// A database made before the school's tables gets them, with their seeds; a second run changes
// nothing, and what the school changed stays.
void TestSchool::upgradeExistingDatabase()
{
    QFETCH(QString, backend);
    // With false the test starts without the schema, so it can create an older one itself from a
    // shortened script.
    TestDatabase db(backend, false);
    Connection &c = db.check();
    QFile file(schema::scriptPath(c.dialect()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString script = QString::fromUtf8(file.readAll());
    // The names must be read before the script is cut, because the triggers stand behind the cut
    // and would be lost with it.
    const QStringList triggers = schema::triggerNames(script);
    // The cut is found by the text of a comment in the schema script, so that heading is part of
    // what this test depends on. If it were reworded, indexOf would give -1 and truncate would
    // leave an empty script.
    script.truncate(script.indexOf(QStringLiteral("-- ---- The school")));
    QTemporaryDir dir;
    const QString old = dir.filePath(QStringLiteral("old.sql"));
    QFile out(old);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(script.toUtf8());
    out.close();
    schema::createTables(c, old);
    addTrainee(db, QStringLiteral("2024001"), QStringLiteral("张三"));
    // Shows that the shortened script really lacks the school's tables. Without this, the upgrade
    // could report on a database that was complete from the start.
    QVERIFY_THROWS_EXCEPTION(DbError, requireTables(c));

    QVector<UpgradeStep> steps = upgrade(c);
    // There is one step for each table and one for each trigger, and on this database each of them
    // must have been added. UpgradeStep uses the field table for the trigger's entry as well.
    QCOMPARE(steps.size(), tableNames().size() + triggers.size());
    for (const UpgradeStep &s : steps)
        QVERIFY2(s.added, qPrintable(s.table));
    requireTables(c);
    QCOMPARE(db.count(QStringLiteral("教学设置")), 5);
    QCOMPARE(db.count(QStringLiteral("学时要求")), 20);
    // Changes a seeded value from 5 to 3 before the second upgrade. If the seeds were written
    // again, the value would return to 5 or the five settings would be doubled; the checks below
    // cover both.
    c.run(QStringLiteral("update 教学设置 set 值 = '3' where 名称 = '最多预约次数'"));
    addAttempt(db, QStringLiteral("2024001"), 1, d("2024-01-10"), QStringLiteral("合格"));

    steps = upgrade(c);
    for (const UpgradeStep &s : steps)
        QVERIFY2(!s.added, qPrintable(s.table));
    QCOMPARE(readSettings(c).maxBookings, 3);
    QCOMPARE(db.count(QStringLiteral("教学设置")), 5);
    QCOMPARE(db.count(QStringLiteral("考试记录")), 1);
    // The new tables refer to the trainees there.
    QVERIFY_THROWS_EXCEPTION(DbError, addAttempt(db, QStringLiteral("nobody"), 1, d("2024-01-10"), QStringLiteral("合格")));
}

// The setup tool's upgrade on a file made without the school's tables: added, then present.
// A copy into another database carries the school's rows; from a database made before the school's
// tables, the target gets them with their defaults.
void TestSchool::copyKeepsAndSeeds()
{
    QTemporaryDir dir;
    // Opening the file for writing creates it with no content, which SQLite takes as a database
    // without tables. The copy then has to build the schema in the target itself. The lambda holds
    // dir by reference, so it must not outlive the directory.
    const auto fileConnection = [&](const char *name, const char *file) {
        auto c = std::make_unique<Connection>(QString::fromLatin1(name));
        ConnectionSettings s;
        s.backend = Backend::SQLite;
        s.server = dir.filePath(QString::fromLatin1(file));
        QFile empty(s.server);
        if (!empty.open(QIODevice::WriteOnly))
            qFatal("cannot create %s", file);
        c->setSettings(s);
        return c;
    };
    TestDatabase db(QStringLiteral("sqlite"));
    addTrainee(db, QStringLiteral("2024001"), QStringLiteral("张三"));
    addAttempt(db, QStringLiteral("2024001"), 1, d("2024-01-10"), QStringLiteral("合格"));
    // 7 differs from the default of 10, so the value read from the target can only have come with
    // the copied rows and not from the seeds.
    db.exec(QStringLiteral("update 教学设置 set 值 = '7' where 名称 = '补考间隔天数'"));
    auto target = fileConnection("tst_school_copy", "copy.db");
    backup::copyDatabase(db.check(), *target);
    QCOMPARE(readSettings(*target).retakeWaitDays, 7);
    QCOMPARE(readAttempts(*target, QStringLiteral("2024001")).size(), 1);
    // Made table by table, the copy still holds the triggers of the whole schema.
    QFile script(schema::scriptPath(Dialect::SQLite));
    QVERIFY(script.open(QIODevice::ReadOnly));
    const QStringList triggers = schema::triggerNames(QString::fromUtf8(script.readAll()));
    for (const QString &trigger : triggers)
        QVERIFY2(schema::triggerExists(*target, trigger), qPrintable(trigger));
    target->close();

    // The same from a database without the school's tables.
    for (const QString &table : {QStringLiteral("车辆年检保险"), QStringLiteral("学时记录"), QStringLiteral("考试记录"),
                                 QStringLiteral("学时要求"), QStringLiteral("教学设置")})
        db.exec(QStringLiteral("drop table %1").arg(table));
    // The source has now lost its school tables and with them the changed wait of 7 days. The
    // target must still end up complete, so its tables cannot simply mirror those of the source.
    auto fresh = fileConnection("tst_school_copy_old", "old.db");
    backup::copyDatabase(db.check(), *fresh);
    requireTables(*fresh);
    for (const QString &trigger : triggers)
        QVERIFY2(schema::triggerExists(*fresh, trigger), qPrintable(trigger));
    // Back to the default of 10, which shows that the seeds were written in the target and that
    // nothing remained of the 7 copied before.
    QCOMPARE(readSettings(*fresh).retakeWaitDays, 10);
    QCOMPARE(requiredHours(*fresh, QStringLiteral("C1"))[2], 16);
    fresh->close();
}

void TestSchool::upgradeCommand()
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("SysConfig.ini"));
    const QString file = dir.filePath(QStringLiteral("驾校.db"));
    QFile ini(config);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[sql]\nserver = %1\n").arg(file).toUtf8());
    ini.close();
    const QStringList upgradeArgs{QStringLiteral("--config"), config, QStringLiteral("upgrade")};
    // The configuration names a database file that does not exist, and the upgrade must fail
    // instead of creating one. The following init makes it.
    QVERIFY(jxtest::runSetup(upgradeArgs).exitCode != 0); // no database yet
    jxtest::SetupRun r = jxtest::runSetup({QStringLiteral("--config"), config, QStringLiteral("init"), QStringLiteral("admin")}, "pw\n");
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    {
        ConnectionSettings s;
        s.backend = Backend::SQLite;
        s.server = file;
        // Takes the fresh database back to an older state by dropping what the upgrade should
        // restore. The connection lives in its own block and is closed before the setup program
        // opens the same file.
        Connection c(QStringLiteral("tst_school_upgrade"));
        c.setSettings(s);
        for (const QString &table : tableNames())
            c.run(QStringLiteral("drop table %1").arg(c.quoteIdentifier(table)));
        c.run(QStringLiteral("drop index ix_trainee_jg")); // an index a later version added
        c.close();
    }
    r = jxtest::runSetup(upgradeArgs);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    for (const QString &table : tableNames())
        QVERIFY2(r.out.contains(table + QStringLiteral(": added\n")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("ix_trainee_jg (受训人员信息): added\n")), qPrintable(r.out));
    // This index was not dropped, so it must be reported as present. Beside the line before it, it
    // shows that indexes are examined one by one.
    QVERIFY2(r.out.contains(QStringLiteral("ix_zs_ssh (zs): present\n")), qPrintable(r.out));
    // The same command again must succeed and add nothing. The search for a colon and added covers
    // the whole output, indexes and triggers included.
    r = jxtest::runSetup(upgradeArgs);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(!r.out.contains(QStringLiteral(": added")), qPrintable(r.out));
    for (const QString &table : tableNames())
        QVERIFY2(r.out.contains(table + QStringLiteral(": present\n")), qPrintable(r.out));
}

// Bad input in the exam window: each refused with a message naming the field, nothing written.
void TestSchool::examWindowRefusals()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    const QDate today = QDate::currentDate();
    addTrainee(db, QStringLiteral("2024001"), QStringLiteral("张三"));
    addTrainee(db, QStringLiteral("2024002"), QStringLiteral("李四"));
    // 2024002: 科目一 passed, all hours of 科目二 done, four failures at it, the last 20 days ago.
    addAttempt(db, QStringLiteral("2024002"), 1, today.addDays(-200), QStringLiteral("合格"));
    // The four failures fall 110, 80, 50 and 20 days ago, each pair further apart than the wait.
    // Together with the pass at 科目一 they make the five rows that every refusal below must leave
    // unchanged.
    for (int i = 0; i < 4; ++i)
        addAttempt(db, QStringLiteral("2024002"), 2, today.addDays(-20 - 30 * (3 - i)), QStringLiteral("不合格"));
    for (int day = 0; day < 4; ++day)
        addSession(db, QStringLiteral("2024002"), today.addDays(-300 + day), QStringLiteral("08:00"), QStringLiteral("12:00"), 2, 240);
    // 180 minutes are 3 of the 12 hours the first stage requires, which is where the 9 missing
    // hours in the case below come from.
    addSession(db, QStringLiteral("2024001"), today.addDays(-10), QStringLiteral("08:00"), QStringLiteral("11:00"), 1, 180);

    // Set up before the window is used, so that message boxes are answered and recorded by the
    // test and do not wait for a person.
    ModalAnswerer boxes;
    TexamWindow w;
    w.show();
    const auto enter = [&](const QString &number, const QString &subject, const QString &date, const QString &result) {
        w.Edit1->setText(number);
        w.ComboBox1->setCurrentText(subject);
        w.Edit2->setText(date);
        w.ComboBox2->setCurrentText(result);
        // Cleared right before the click, so the count afterwards belongs to this entry alone and
        // not to an earlier one.
        boxes.clear();
        w.Button1->click();
    };
    struct Case {
        const char *number, *subject;
        QString date;
        const char *result, *field, *says;
    };
    const QString soon = dateText(today.addDays(7));
    // Each case has one fault, with everything else acceptable up to that point. The last one lies
    // 15 days back, five days after the failure of 20 days ago, while a retake was possible from
    // 10 days ago.
    const Case cases[] = {
        {"2024999", "科目一", soon, "待考", "学号", "没有学号为 2024999 的学员"},
        {"", "科目一", soon, "待考", "学号", "不能为空"},
        {"2024001", "科目一", QStringLiteral("2024-02-30"), "待考", "考试日期", "不是存在的日期"},
        {"2024001", "科目一", QStringLiteral("2024-13-01"), "待考", "考试日期", "不是存在的日期"},
        {"2024001", "科目一", soon, "合格", "结果", "还没有举行"},
        {"2024001", "科目一", soon, "待考", "科目", "还差 9 学时"},
        {"2024001", "科目二", soon, "待考", "科目", "科目一尚未合格"},
        {"2024002", "科目二", dateText(today.addDays(-15)), "不合格", "考试日期", "补考最早在"},
    };
    for (const Case &k : cases) {
        enter(QString::fromUtf8(k.number), QString::fromUtf8(k.subject), k.date, QString::fromUtf8(k.result));
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.last().text.startsWith(QStringLiteral("“%1”").arg(QString::fromUtf8(k.field))),
                 qPrintable(boxes.last().text));
        QVERIFY2(boxes.last().text.contains(QString::fromUtf8(k.says)), qPrintable(boxes.last().text));
        QCOMPARE(db.count(QStringLiteral("考试记录")), 5);
        QCOMPARE(w.Edit2->text(), k.date); // the boxes keep what was typed
    }
    // The fifth booking goes in; the sixth is refused.
    enter(QStringLiteral("2024002"), QStringLiteral("科目二"), soon, QStringLiteral("待考"));
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(db.count(QStringLiteral("考试记录")), 6);
    enter(QStringLiteral("2024002"), QStringLiteral("科目二"), dateText(today.addDays(30)), QStringLiteral("待考"));
    QCOMPARE(boxes.count(), 1);
    QVERIFY2(boxes.last().text.contains(QStringLiteral("本轮已预约 5 次")), qPrintable(boxes.last().text));
    QCOMPARE(db.count(QStringLiteral("考试记录")), 6);
    // Its result is recorded on the booked row itself (保存 on the current row), which the check leaves out.
    QCOMPARE(w.ADOTable1->asText(QStringLiteral("结果")), QStringLiteral("待考"));
    // Clicking the row selects the booking, and the boxes are changed only afterwards. All five
    // bookings are used, so a check that counted this row against itself would refuse the result.
    w.DBGridEh1->clickCell(w.ADOTable1->currentRow(), 0);
    w.Edit2->setText(dateText(today.addDays(-1)));
    w.ComboBox2->setCurrentText(QStringLiteral("合格"));
    boxes.clear();
    w.Button2->click();
    QCOMPARE(boxes.count(), 0);
    // Sorted by date descending, the first row is the one moved to yesterday; the failures are at
    // least 20 days old. The unchanged count of 6 shows that the row was updated and no second one
    // added.
    QCOMPARE(db.rows(QStringLiteral("select 结果 from 考试记录 where 学号 = '2024002' and 科目 = '科目二' order by 考试日期 desc"))
                 .first(),
             QStringList{QStringLiteral("合格")});
    QCOMPARE(db.count(QStringLiteral("考试记录")), 6);
}

// Bad input in the hours window: refused naming the field, nothing written; a good session keeps its length.
void TestSchool::hoursWindowRefusals()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    addTrainee(db, QStringLiteral("2024001"), QStringLiteral("张三"));
    addTrainee(db, QStringLiteral("2024002"), QStringLiteral("李四"));
    addCoach(db, QStringLiteral("张教练"));
    addCoach(db, QStringLiteral("王教练"));
    addVehicle(db, QStringLiteral("粤A12345"));
    addVehicle(db, QStringLiteral("粤A67890"));

    ModalAnswerer boxes;
    ThoursWindow w;
    w.show();
    QVERIFY(jxtest::items(w.ComboBox1).contains(QStringLiteral("王教练")));
    const auto enter = [&](const char *number, const char *coach, const char *plate, const char *date, const char *start,
                           const char *end) {
        w.Edit1->setText(QString::fromUtf8(number));
        w.ComboBox1->setEditText(QString::fromUtf8(coach));
        w.ComboBox2->setEditText(QString::fromUtf8(plate));
        w.Edit2->setText(QString::fromUtf8(date));
        w.Edit3->setText(QString::fromUtf8(start));
        w.Edit4->setText(QString::fromUtf8(end));
        w.ComboBox3->setCurrentText(QStringLiteral("第二阶段"));
        boxes.clear();
        w.Button1->click();
    };
    // This session is the fixed point of the cases below: trainee 2024001, coach 张教练 and vehicle
    // 粤A12345 are taken from 08:00 to 10:00.
    enter("2024001", "张教练", "粤A12345", "2024-05-01", "08:00", "10:00");
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(db.rows(QStringLiteral("select 学号, 教练, 车牌, 日期, 开始, 结束, 阶段, 分钟 from 学时记录")),
             (QList<QStringList>{{"2024001", "张教练", "粤A12345", "2024-05-01", "08:00", "10:00", "第二阶段", "120"}}));

    struct Case {
        const char *number, *coach, *plate, *date, *start, *end, *field, *says;
    };
    // The first cases name something not in the registers or an impossible date or time. The last
    // three overlap the stored session through just one of trainee, coach and vehicle, the other
    // two being free, so the box named must be the one that clashes. The very last shares a single
    // minute, 09:59 to 10:00.
    const Case cases[] = {
        {"2024999", "王教练", "粤A67890", "2024-05-01", "14:00", "15:00", "学号", "没有学号为 2024999 的学员"},
        {"2024002", "无名", "粤A67890", "2024-05-01", "14:00", "15:00", "教练", "教练信息中没有“无名”"},
        {"2024002", "王教练", "京B00000", "2024-05-01", "14:00", "15:00", "车牌", "车辆信息中没有牌照“京B00000”"},
        {"2024002", "王教练", "粤A67890", "2024-02-30", "14:00", "15:00", "日期", "不是存在的日期"},
        {"2024002", "王教练", "粤A67890", "2024-05-01", "25:00", "26:00", "开始", "不是存在的时间"},
        {"2024002", "王教练", "粤A67890", "2024-05-01", "14:00", "13:00", "结束", "不在开始时间 14:00 之后"},
        {"2024002", "王教练", "粤A67890", "2024-05-01", "14:00", "14:00", "结束", "不在开始时间"},
        {"2024001", "王教练", "粤A67890", "2024-05-01", "09:30", "11:00", "学号", "已有学时记录，时间重叠"},
        {"2024002", "张教练", "粤A67890", "2024-05-01", "07:00", "08:30", "教练", "2024-05-01 08:00–10:00"},
        {"2024002", "王教练", "粤A12345", "2024-05-01", "09:59", "12:00", "车牌", "车辆 粤A12345"},
    };
    for (const Case &k : cases) {
        enter(k.number, k.coach, k.plate, k.date, k.start, k.end);
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.last().text.startsWith(QStringLiteral("“%1”").arg(QString::fromUtf8(k.field))),
                 qPrintable(boxes.last().text));
        QVERIFY2(boxes.last().text.contains(QString::fromUtf8(k.says)), qPrintable(boxes.last().text));
        QCOMPARE(db.count(QStringLiteral("学时记录")), 1);
    }
    // Touching ends do not overlap; a classroom session needs no vehicle.
    enter("2024002", "张教练", "粤A12345", "2024-05-01", "10:00", "12:30");
    enter("2024001", "王教练", "", "2024-05-01", "10:00", "11:00");
    QCOMPARE(boxes.count(), 0);
    // 120 minutes from the first session, 150 from 10:00 to 12:30 and 60 from 10:00 to 11:00 make
    // 330, so the length is worked out from the times for each.
    QCOMPARE(db.scalar(QStringLiteral("select sum(分钟) from 学时记录")), QStringLiteral("330"));
    // A correction of a session does not collide with itself.
    w.DBGridEh1->clickCell(0, 0);
    w.Edit4->setText(QStringLiteral("09:30"));
    w.Button2->click();
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(db.scalar(QStringLiteral("select 分钟 from 学时记录 where 开始 = '08:00'")), QStringLiteral("90"));
}

// Corrections of earlier attempts in the exam window, judged with the attempts after them: an
// absence for a failure and an earlier date go in; a date that makes the retake after it too soon
// is refused, saying so, with nothing written and the boxes as typed. An exam years ahead is refused,
// and sessions dated later than today count no hours.
void TestSchool::examWindowCorrections()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    const QDate today = QDate::currentDate();
    const QString number = QStringLiteral("2024003");
    addTrainee(db, number, QStringLiteral("王五"));
    // The wait from the failure 40 days ago ended 30 days ago, and the next attempt is 25 days
    // old, so the history starts without a breach. It leaves room to move the first failure by at
    // most five days towards the present.
    addAttempt(db, number, 1, today.addDays(-100), QStringLiteral("合格"));
    addAttempt(db, number, 2, today.addDays(-40), QStringLiteral("不合格"));
    addAttempt(db, number, 2, today.addDays(-25), QStringLiteral("不合格"));
    for (int day = 0; day < 4; ++day)
        addSession(db, number, today.addDays(-200 + day), QStringLiteral("08:00"), QStringLiteral("12:00"), 2, 240);
    // Stage 3's hours on a day still to come (written before such dates were refused).
    for (int day = 1; day <= 6; ++day)
        addSession(db, number, today.addDays(day), QStringLiteral("08:00"), QStringLiteral("12:00"), 3, 240);

    ModalAnswerer boxes;
    TexamWindow w;
    w.show();
    // Finds the row by its date, because the place of an attempt in the grid is not assumed and
    // one date changes during the test. The dates of the attempts differ, so the first match is
    // the right one. qFatal does not return, so no value is needed after the loop.
    const auto rowOf = [&](const QDate &date) {
        const int column = w.ADOTable1->fieldIndex(QStringLiteral("考试日期"));
        for (int r = 0; r < w.ADOTable1->recordCount(); ++r)
            if (w.ADOTable1->text(r, column) == dateText(date))
                return r;
        qFatal("no attempt on %s", qPrintable(dateText(date)));
    };
    // Inside this test the name attempts means this query and hides the helper function of the
    // same name.
    const QString attempts = QStringLiteral("select 考试日期, 结果 from 考试记录 where 科目 = '科目二' order by 考试日期");
    struct Step {
        int daysAgo;            // the attempt clicked; 0: a new row
        const char *subject;
        QDate date;
        const char *result;
        const char *field;      // empty: written
        const char *says;
        QList<QStringList> rows; // 科目二's attempts afterwards
    };
    const QString d40 = dateText(today.addDays(-40)), d42 = dateText(today.addDays(-42)), d25 = dateText(today.addDays(-25));
    // The steps build on each other: the second moves the attempt to 42 days ago, and the third
    // therefore looks for it there. Moving it to 30 days ago would allow a retake from 20 days
    // ago, too late for the attempt of 25 days ago. The last step meets six future days with 24
    // hours in all, of which none counts.
    const Step steps[] = {
        {40, "科目二", today.addDays(-40), "缺考", "", "", {{d40, "缺考"}, {d25, "不合格"}}},
        {40, "科目二", today.addDays(-42), "缺考", "", "", {{d42, "缺考"}, {d25, "不合格"}}},
        {42, "科目二", today.addDays(-30), "缺考", "考试日期",
         "不再符合规则（科目二上次未通过是", {{d42, "缺考"}, {d25, "不合格"}}},
        {0, "科目二", today.addDays(2 * 366), "待考", "考试日期", "太远了", {{d42, "缺考"}, {d25, "不合格"}}},
        {0, "科目三", today.addDays(7), "待考", "科目", "已完成 0 学时", {{d42, "缺考"}, {d25, "不合格"}}},
    };
    for (const Step &k : steps) {
        // An existing attempt is selected before the boxes are filled, and saved with Button2. For
        // a new one no row is clicked and Button1 adds it. Filling first would let the click
        // replace what was typed.
        if (k.daysAgo)
            w.DBGridEh1->clickCell(rowOf(today.addDays(-k.daysAgo)), 0);
        w.Edit1->setText(number);
        w.ComboBox1->setCurrentText(QString::fromUtf8(k.subject));
        w.Edit2->setText(dateText(k.date));
        w.ComboBox2->setCurrentText(QString::fromUtf8(k.result));
        boxes.clear();
        (k.daysAgo ? w.Button2 : w.Button1)->click();
        const QString field = QString::fromUtf8(k.field);
        if (field.isEmpty()) {
            QVERIFY2(boxes.count() == 0, qPrintable(boxes.texts().join('|')));
        } else {
            QCOMPARE(boxes.count(), 1);
            QVERIFY2(boxes.last().text.startsWith(QStringLiteral("“%1”").arg(field)), qPrintable(boxes.last().text));
            QVERIFY2(boxes.last().text.contains(QString::fromUtf8(k.says)), qPrintable(boxes.last().text));
            QCOMPARE(w.Edit2->text(), dateText(k.date));
        }
        QCOMPARE(db.rows(attempts), k.rows);
        // Both accepted steps change a row in place and the other steps write nothing, so there
        // are three attempts after each of them.
        QCOMPARE(db.count(QStringLiteral("考试记录")), 3);
    }
}

// Sessions are recorded once taught, on one day, at most the daily cap long: each refusal names
// the box, writes nothing and leaves what was typed.
void TestSchool::sessionLimits()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    const QDate today = QDate::currentDate();
    addTrainee(db, QStringLiteral("2024001"), QStringLiteral("张三"));
    addCoach(db, QStringLiteral("张教练"));
    ModalAnswerer boxes;
    ThoursWindow w;
    w.show();
    struct Case {
        QString date;
        const char *start, *end, *field, *says; // field empty: written
    };
    const QString tomorrow = dateText(today.addDays(1));
    // The default cap of 4 hours is 240 minutes: 08:00 to 12:01 is 241 and refused, 20:00 to 24:00
    // is exactly 240 and written. 24:00 is a valid end, so the full day is refused for its 1440
    // minutes, while 24:01 is refused as no time at all. Today itself is accepted.
    const Case cases[] = {
        {tomorrow, "08:00", "10:00", "日期", "还没有到，学时只能登记今天"},
        {QStringLiteral("2030-01-01"), "08:00", "10:00", "日期", "2030-01-01 还没有到"},
        {QStringLiteral("9999-12-31"), "08:00", "10:00", "日期", "还没有到"},
        {QStringLiteral("2024-05-01"), "00:00", "23:59", "结束", "共 1439 分钟，一次培训最长为每日最多学时 4 学时"},
        {QStringLiteral("2024-05-01"), "00:00", "24:00", "结束", "共 1440 分钟"},
        {QStringLiteral("2024-05-01"), "08:00", "12:01", "结束", "共 241 分钟"},
        {QStringLiteral("2024-05-01"), "08:00", "24:01", "结束", "不是存在的时间"},
        {QStringLiteral("2024-05-01"), "20:00", "24:00", "", ""},
        {dateText(today), "08:00", "12:00", "", ""},
    };
    // Counts the accepted entries, so the number of rows can be checked after each case whether it
    // was written or refused.
    int written = 0;
    for (const Case &k : cases) {
        w.Edit1->setText(QStringLiteral("2024001"));
        w.ComboBox1->setEditText(QStringLiteral("张教练"));
        w.ComboBox2->setEditText(QString());
        w.Edit2->setText(k.date);
        w.Edit3->setText(QString::fromUtf8(k.start));
        w.Edit4->setText(QString::fromUtf8(k.end));
        w.ComboBox3->setCurrentText(QStringLiteral("第一阶段"));
        boxes.clear();
        w.Button1->click();
        const QString field = QString::fromUtf8(k.field);
        if (field.isEmpty()) {
            QVERIFY2(boxes.count() == 0, qPrintable(boxes.texts().join('|')));
            ++written;
        } else {
            QCOMPARE(boxes.count(), 1);
            QVERIFY2(boxes.last().text.startsWith(QStringLiteral("“%1”").arg(field)), qPrintable(boxes.last().text));
            QVERIFY2(boxes.last().text.contains(QString::fromUtf8(k.says)), qPrintable(boxes.last().text));
            QCOMPARE(w.Edit2->text(), k.date);
            QCOMPARE(w.Edit4->text(), QString::fromUtf8(k.end));
        }
        QCOMPARE(db.count(QStringLiteral("学时记录")), written);
    }
    // The cap is the school's setting.
    db.exec(QStringLiteral("update 教学设置 set 值 = '2' where 名称 = '每日最多学时'"));
    w.Edit2->setText(QStringLiteral("2024-05-02"));
    w.Edit3->setText(QStringLiteral("08:00"));
    // Two and a half hours are 150 minutes, allowed under the old cap of 240 and refused under the
    // new one of 120. Only the date and times are typed again; trainee, coach and stage stay as
    // the last click left them.
    w.Edit4->setText(QStringLiteral("10:30"));
    boxes.clear();
    w.Button1->click();
    QVERIFY2(boxes.count() == 1 && boxes.last().text.contains(QStringLiteral("每日最多学时 2 学时（120 分钟）")),
             qPrintable(boxes.texts().join('|')));
    QCOMPARE(db.count(QStringLiteral("学时记录")), written);
}

void TestSchool::vehicleDueWindow()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    addVehicle(db, QStringLiteral("粤A12345"));
    ModalAnswerer boxes;
    TvehicleDueWindow w;
    w.show();
    const auto enter = [&](const char *plate, const char *inspection, const char *insurance) {
        w.ComboBox1->setEditText(QString::fromUtf8(plate));
        w.Edit1->setText(QString::fromUtf8(inspection));
        w.Edit2->setText(QString::fromUtf8(insurance));
        boxes.clear();
        w.Button1->click();
    };
    enter("京B00000", "2025-01-01", "");
    QVERIFY2(boxes.count() == 1 && boxes.last().text.startsWith(QStringLiteral("“车牌”")), qPrintable(boxes.texts().join('|')));
    // The inspection date is good and the insurance date is not. Nothing may be written, not even
    // the good half, as the count of 0 below shows.
    enter("粤A12345", "2025-01-01", "2025-02-30");
    QVERIFY2(boxes.count() == 1 && boxes.last().text.startsWith(QStringLiteral("“保险到期”")), qPrintable(boxes.texts().join('|')));
    QCOMPARE(db.count(QStringLiteral("车辆年检保险")), 0);
    // An empty date is accepted, so a vehicle can be recorded with only one of the two known.
    enter("粤A12345", "2025-01-01", "");
    QCOMPARE(boxes.count(), 0);
    // A vehicle has one record at most. The second entry is refused although its date is new, and
    // the row read below still holds the first date.
    enter("粤A12345", "2026-01-01", "");
    QVERIFY2(boxes.count() == 1 && boxes.last().text.contains(QStringLiteral("已有记录")), qPrintable(boxes.texts().join('|')));
    QCOMPARE(db.rows(QStringLiteral("select 车牌, 年检到期 from 车辆年检保险")),
             (QList<QStringList>{{"粤A12345", "2025-01-01"}}));
}

// A coach or vehicle that the school's records name is neither deleted nor renamed: the coach and
// vehicle windows say what names it and the rows stay; a namesake left in the register lets one go.
// The database refuses the same to any other writer, a statement deleting both namesakes included.
void TestSchool::coachAndVehicleInUse()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    addTrainee(db, QStringLiteral("2024001"), QStringLiteral("张三"));
    // 李教练 is entered twice and 粤A3 likewise, to have namesakes of which one can go.
    for (const char *name : {"张教练", "王教练", "李教练", "李教练"})
        addCoach(db, QString::fromUtf8(name));
    for (const char *plate : {"粤A1", "粤A2", "粤A3", "粤A3"})
        addVehicle(db, QString::fromUtf8(plate));
    const auto session = [&](const char *coach, const char *plate, const char *date) {
        db.exec(QStringLiteral("insert into 学时记录(学号, 教练, 车牌, 日期, 开始, 结束, 阶段, 分钟) "
                               "values('2024001', :c, :p, :d, '08:00', '09:00', '第二阶段', 60)"),
                {{"c", QString::fromUtf8(coach)}, {"p", QString::fromUtf8(plate)}, {"d", QString::fromUtf8(date)}});
    };
    // 张教练 gets three sessions, two of them with 粤A1 and one without a vehicle. With the inspection
    // record below, 粤A1 is named by 2 sessions and 1 record, the numbers the refusals must give.
    session("张教练", "粤A1", "2024-05-01");
    session("张教练", "粤A1", "2024-05-02");
    session("张教练", "", "2024-05-03");
    session("李教练", "粤A3", "2024-05-04");
    db.exec(QStringLiteral("insert into 车辆年检保险(车牌, 年检到期) values('粤A1', '2025-01-01')"));
    // The expected lists follow code point order, in which 张 comes before 李 and 李 before 王. The
    // second key, jx_rowid, settles the order of namesakes.
    const QString coachNames = QStringLiteral("select 名称 from 教练 order by 名称, jx_rowid");
    const QString plates = QStringLiteral("select nj from 车辆 order by nj, jx_rowid");

    ModalAnswerer boxes;
    TForm14 coaches;
    coaches.show();
    struct CoachCase {
        const char *coach, *renamed; // renamed null: 删除
        const char *says;            // null: done
        QStringList after;
    };
    // The order matters, since each case starts from the rows the one before left. The first
    // deletion of 李教练 succeeds because a namesake remains for the session to refer to. The second
    // would remove the last one and is refused, and so is renaming it.
    const CoachCase coachCases[] = {
        {"张教练", nullptr, "该教练“张教练”有 3 条学时记录，不能删除", {"张教练", "李教练", "李教练", "王教练"}},
        {"张教练", "张教练二", "该教练“张教练”有 3 条学时记录，不能改名", {"张教练", "李教练", "李教练", "王教练"}},
        {"王教练", nullptr, nullptr, {"张教练", "李教练", "李教练"}},
        {"李教练", nullptr, nullptr, {"张教练", "李教练"}},
        {"李教练", nullptr, "该教练“李教练”有 1 条学时记录，不能删除", {"张教练", "李教练"}},
        {"李教练", "李教练二", "该教练“李教练”有 1 条学时记录，不能改名", {"张教练", "李教练"}},
    };
    for (const CoachCase &k : coachCases) {
        const int column = coaches.ADOTable1->fieldIndex(QStringLiteral("名称"));
        // The search has no upper bound, so each case must name a coach who is still in the list.
        // With namesakes it stops at the first.
        int row = 0;
        while (coaches.ADOTable1->text(row, column) != QString::fromUtf8(k.coach))
            ++row;
        coaches.DBGridEh1->clickCell(row, 0);
        boxes.clear();
        if (k.renamed) {
            coaches.Edit1->setText(QString::fromUtf8(k.renamed));
            coaches.Button2->click();
        } else {
            // A deletion asks for confirmation first, and the answer has to be ready before the
            // click, because the click returns only when the box is closed.
            boxes.answer(QMessageBox::Yes);
            coaches.Button5->click();
        }
        // Only texts containing 教练 are compared. This keeps a confirmation question worded without
        // it out of the list, so the list is empty when the deletion went through.
        const QStringList shown = boxes.texts().filter(QStringLiteral("教练"));
        QCOMPARE(shown, k.says ? QStringList{QString::fromUtf8(k.says) + QLatin1Char('.')} : QStringList{});
        if (k.renamed && k.says)
            QCOMPARE(coaches.Edit1->text(), QString::fromUtf8(k.renamed)); // what was typed stays
        QCOMPARE(firstColumn(db.rows(coachNames)), k.after);
    }
    // A coach whose name stays may be saved.
    coaches.DBGridEh1->clickCell(0, 0);
    coaches.Edit2->setText(QStringLiteral("139"));
    boxes.clear();
    coaches.Button2->click();
    QCOMPARE(boxes.count(), 0);

    TfrmBj vehicles;
    vehicles.show();
    struct VehicleCase {
        const char *plate, *says;
        QStringList after;
    };
    // 粤A2 is named by no record and goes at once. Of the two rows with 粤A3 one can go, and then
    // the remaining one is held by its single session.
    const VehicleCase vehicleCases[] = {
        {"粤A1", "该车辆“粤A1”有 2 条学时记录、1 条年检保险记录，不能删除", {"粤A1", "粤A2", "粤A3", "粤A3"}},
        {"粤A2", nullptr, {"粤A1", "粤A3", "粤A3"}},
        {"粤A3", nullptr, {"粤A1", "粤A3"}},
        {"粤A3", "该车辆“粤A3”有 1 条学时记录，不能删除", {"粤A1", "粤A3"}},
    };
    for (const VehicleCase &k : vehicleCases) {
        int row = 0;
        while (vehicles.DBGrid1->cellText(row, 3) != QString::fromUtf8(k.plate))
            ++row;
        vehicles.DBGrid1->clickCell(row, 0);
        boxes.clear();
        boxes.answer(QMessageBox::Yes);
        vehicles.b_sc->click();
        const QStringList shown = boxes.texts().filter(QStringLiteral("车辆"));
        QCOMPARE(shown, k.says ? QStringList{QString::fromUtf8(k.says) + QLatin1Char('.')} : QStringList{});
        QCOMPARE(firstColumn(db.rows(plates)), k.after);
    }

    // Any other writer.
    const auto refusal = [&](const char *sql) {
        try {
            db.check().run(QString::fromUtf8(sql));
        } catch (const DbError &e) {
            return e.message();
        }
        return QString();
    };
    // Brings back a second 李教练, so that the next deletion by name hits both rows in one statement.
    // A check that only looked for another row of that name before the statement would let it
    // through; it must be refused because none would be left.
    addCoach(db, QStringLiteral("李教练"));
    const QString refused[][2] = {
        {refusal("delete from 教练 where 名称 = '张教练'"), QStringLiteral("不能删除")},
        {refusal("delete from 教练 where 名称 = '李教练'"), QStringLiteral("不能删除")},
        {refusal("update 教练 set 名称 = '赵教练' where 名称 = '张教练'"), QStringLiteral("不能改名")},
        {refusal("delete from 车辆 where nj = '粤A1'"), QStringLiteral("不能删除")},
        {refusal("update 车辆 set nj = '粤B1' where nj = '粤A3'"), QStringLiteral("不能改牌照")},
    };
    // The text must come through as the sentence for the clerk, starting with 该 and ending with
    // the action refused. Nothing from the database driver may stand before or after it.
    for (const auto &[message, ending] : refused)
        QVERIFY2(message.startsWith(QStringLiteral("该")) && message.endsWith(ending), qPrintable(message));
    QCOMPARE(firstColumn(db.rows(coachNames)), (QStringList{"张教练", "李教练", "李教练"}));
    QCOMPARE(firstColumn(db.rows(plates)), (QStringList{"粤A1", "粤A3"}));
    QCOMPARE(db.count(QStringLiteral("学时记录")), 4);
    // What no record names changes freely: another column, a namesake's row, a plate nothing names.
    QCOMPARE(refusal("update 教练 set 电话 = '2' where 名称 = '张教练'"), QString());
    // The highest jx_rowid belongs to the 李教练 added last. The other one keeps the name, so the
    // session still has its coach and the rename is allowed.
    QCOMPARE(refusal("update 教练 set 名称 = '孙教练' where jx_rowid = (select max(jx_rowid) from 教练)"), QString());
    // With its only session gone, nothing names 粤A3 any more, and the same update that was refused
    // above goes through.
    db.exec(QStringLiteral("delete from 学时记录 where 车牌 = '粤A3'"));
    QCOMPARE(refusal("update 车辆 set nj = '粤B1' where nj = '粤A3'"), QString());
}

// A database whose school tables came before the triggers (an earlier upgrade) gets them from the
// upgrade; the tables are reported present, and a second run adds nothing.
void TestSchool::upgradeAddsTheTriggers()
{
    QFETCH(QString, backend);
    TestDatabase db(backend, false);
    Connection &c = db.check();
    QFile file(schema::scriptPath(c.dialect()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString script = QString::fromUtf8(file.readAll());
    const QStringList triggers = schema::triggerNames(script);
    QVERIFY(!triggers.isEmpty());
    // Cuts the script behind the school's tables but before the triggers, again at the text of a
    // comment. The check with triggerExists below makes sure that the cut really left them out.
    script.truncate(script.indexOf(QStringLiteral("-- A coach's name and a vehicle's plate")));
    QTemporaryDir dir;
    const QString old = dir.filePath(QStringLiteral("old.sql"));
    QFile out(old);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(script.toUtf8());
    out.close();
    schema::createTables(c, old);
    for (const QString &trigger : triggers)
        QVERIFY(!schema::triggerExists(c, trigger));
    addTrainee(db, QStringLiteral("2024001"), QStringLiteral("张三"));
    addCoach(db, QStringLiteral("张教练"));
    // Gives 张教练 a session while the triggers do not exist yet. The deletion tried after the
    // upgrade must then be refused because of a row that is older than the trigger.
    addSession(db, QStringLiteral("2024001"), d("2024-05-01"), QStringLiteral("08:00"), QStringLiteral("09:00"), 1, 60);

    QStringList report;
    for (const UpgradeStep &s : upgrade(c))
        report << s.table + (s.added ? QStringLiteral(": added") : QStringLiteral(": present"));
    // The comparison covers the order too: first the tables in the order of tableNames(), then the
    // triggers in the order of the script.
    QStringList expected;
    for (const QString &table : tableNames())
        expected << table + QStringLiteral(": present");
    for (const QString &trigger : triggers)
        expected << QStringLiteral("trigger %1: added").arg(trigger);
    QCOMPARE(report, expected);
    QVERIFY_THROWS_EXCEPTION(DbError, c.run(QStringLiteral("delete from 教练")));
    QCOMPARE(db.count(QStringLiteral("教练")), 1);
    for (const UpgradeStep &s : upgrade(c))
        QVERIFY2(!s.added, qPrintable(s.table));
}

// The reminder board's groups on a fixed day: one case of each, and near misses left out.
void TestSchool::dueBoardGroups()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    const QDate today = QDate::currentDate();
    // Adds the trainee and hands the number back as text, so the call can stand directly where
    // addAttempt() expects a number.
    const auto trainee = [&](const char *number) {
        addTrainee(db, QString::fromLatin1(number), QStringLiteral("学员") + QString::fromLatin1(number));
        return QString::fromLatin1(number);
    };
    // Permit expiring in 20 days, and one that expires in 40 (not yet due).
    addAttempt(db, trainee("P1"), 1, today.addDays(20).addYears(-3), QStringLiteral("合格"));
    addAttempt(db, trainee("P2"), 1, today.addDays(40).addYears(-3), QStringLiteral("合格"));
    // Four failures at 科目三: one booking left; its last failure 12 days ago, so a retake is allowed too.
    const QString l1 = trainee("L1");
    addAttempt(db, l1, 1, today.addDays(-300), QStringLiteral("合格"));
    // The failures fall 72, 52, 32 and 12 days ago. Four of five bookings are used, and the retake
    // has been possible for two days, so L1 is expected in two groups.
    for (int i = 0; i < 4; ++i)
        addAttempt(db, l1, 3, today.addDays(-12 - 20 * (3 - i)), QStringLiteral("不合格"));
    // A failure at 科目二 5 days ago: the wait is not over; another 15 days ago: a retake is allowed.
    const QString r1 = trainee("R1"), r2 = trainee("R2");
    addAttempt(db, r1, 1, today.addDays(-100), QStringLiteral("合格"));
    addAttempt(db, r1, 2, today.addDays(-5), QStringLiteral("不合格"));
    addAttempt(db, r2, 1, today.addDays(-100), QStringLiteral("合格"));
    addAttempt(db, r2, 2, today.addDays(-15), QStringLiteral("缺考"));
    // The permit of P3 expires in 25 days with 科目三 still open (科目二 and 科目四 passed): due.
    const QString p3 = trainee("P3");
    const QDate p3Passed = today.addDays(25).addYears(-3);
    addAttempt(db, p3, 1, p3Passed, QStringLiteral("合格"));
    addAttempt(db, p3, 2, p3Passed.addDays(30), QStringLiteral("合格"));
    addAttempt(db, p3, 4, p3Passed.addDays(60), QStringLiteral("合格"));
    // L2 passed 科目二 after four failures: nothing due. L3 lapsed after passing 科目二 (five failures
    // at 科目三), passed 科目一 again and failed 科目二 four times in the new round: one booking left.
    const QString l2 = trainee("L2"), l3 = trainee("L3");
    addAttempt(db, l2, 1, today.addDays(-300), QStringLiteral("合格"));
    for (int i = 0; i < 4; ++i)
        addAttempt(db, l2, 2, today.addDays(-250 + 50 * i), QStringLiteral("不合格"));
    addAttempt(db, l2, 2, today.addDays(-50), QStringLiteral("合格"));
    addAttempt(db, l3, 1, today.addDays(-900), QStringLiteral("合格"));
    addAttempt(db, l3, 2, today.addDays(-880), QStringLiteral("合格"));
    // The five failures at 科目三 end the first round 780 days ago. What counts afterwards is the
    // pass 700 days ago and the four failures that follow it. The old pass at 科目二 must not hide
    // them.
    for (int i = 0; i < 5; ++i)
        addAttempt(db, l3, 3, today.addDays(-860 + 20 * i), QStringLiteral("不合格"));
    addAttempt(db, l3, 1, today.addDays(-700), QStringLiteral("合格"));
    for (int day : {-200, -150, -100, -60})
        addAttempt(db, l3, 2, today.addDays(day), QStringLiteral("不合格"));
    // R3 failed 15 days ago and has booked the retake already: nothing due.
    const QString r3 = trainee("R3");
    addAttempt(db, r3, 1, today.addDays(-100), QStringLiteral("合格"));
    addAttempt(db, r3, 2, today.addDays(-15), QStringLiteral("不合格"));
    addAttempt(db, r3, 2, today.addDays(5), QStringLiteral("待考"));
    // A trainee who passed everything is never due.
    const QString done = trainee("D1");
    // The permit from the first pass would end in 21 days, well within the days looked ahead. With
    // all four subjects passed it no longer matters, and D1 must not be listed.
    for (int s = 1; s <= 4; ++s)
        addAttempt(db, done, s, today.addDays(20).addYears(-3).addDays(s), QStringLiteral("合格"));
    for (const char *plate : {"粤A1", "粤A2", "粤A3"})
        addVehicle(db, QString::fromUtf8(plate));
    db.exec(QStringLiteral("insert into 车辆年检保险(车牌, 年检到期, 保险到期) values('粤A1', :a, :b)"),
            {{"a", dateText(today.addDays(10))}, {"b", dateText(today.addDays(100))}});
    db.exec(QStringLiteral("insert into 车辆年检保险(车牌, 年检到期, 保险到期) values('粤A2', :a, :b)"),
            {{"a", dateText(today.addDays(200))}, {"b", dateText(today.addDays(-3))}});
    // An empty text and a null both mean that no date is known. Neither may be taken as expired,
    // so 粤A3 appears in no group.
    db.exec(QStringLiteral("insert into 车辆年检保险(车牌, 年检到期, 保险到期) values('粤A3', '', null)"));

    QStringList seen;
    // The group is written as its number, so the order of the enumerators is part of the result: 0
    // for the permit up to 4 for the insurance.
    for (const DueItem &item : dueItems(db.check(), Settings(), today))
        seen << QStringLiteral("%1 %2").arg(int(item.group)).arg(item.key);
    // Each group by date: R2's retake came first.
    const QStringList expected{"0 P1", "0 P3", "1 L3", "1 L1", "2 R2", "2 L1", "3 粤A1", "4 粤A2"};
    QCOMPARE(seen, expected);

    // The board: grouped with counts; a row opens the window it belongs to.
    ModalAnswerer boxes;
    TdueBoard board;
    board.show();
    QTreeWidget *tree = find<QTreeWidget>(&board, "dueTree");
    QStringList groups;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        groups << tree->topLevelItem(i)->text(0);
    QCOMPARE(groups, (QStringList{"学习驾驶证明即将到期（2）", "仅剩一次预约机会（2）", "已可补考（2）", "车辆年检到期（1）",
                                  "车辆保险到期（1）"}));
    QString opened;
    // Replaces the opening of the exam window by a function that only notes the key it is given.
    // The test can then see which target and trainee the board asked for.
    school::nav::registerOpener(school::nav::Target::Exam, [&](const QString &key) { opened = QStringLiteral("exam ") + key; });
    // The third group is the one for retakes, and its first row is R2 in the order checked above.
    tree->setCurrentItem(tree->topLevelItem(2)->child(0));
    board.openButton->click();
    QCOMPARE(opened, QStringLiteral("exam R2"));
    QCOMPARE(boxes.count(), 0);
}

void TestSchool::dueBoardEdges_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("inspection"); // days from today
    QTest::addColumn<int>("insurance");
    QTest::addColumn<QString>("due");    // the groups listed: I inspection, S insurance
    for (const QString &backend : jxtest::backends()) {
        // The row's name carries the backend as well, so rows stay distinct when there are
        // several. A pointer is returned because a plain auto return would copy the QTestData that
        // newRow refers to, and that type cannot be copied.
        const auto row = [&](const char *name) { return &QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QString::fromUtf8(name), backend))); };
        *row("both on the last day looked at") << backend << 30 << 30 << "IS";
        *row("both a day beyond") << backend << 31 << 31 << "";
        *row("inspection on the last day") << backend << 30 << 31 << "I";
        *row("insurance on the last day") << backend << 31 << 30 << "S";
        *row("today and expired") << backend << 0 << -400 << "IS";
    }
}

// The vehicles' dates at the edge of the days the board looks ahead (the default 30).
void TestSchool::dueBoardEdges()
{
    QFETCH(QString, backend);
    QFETCH(int, inspection);
    QFETCH(int, insurance);
    QFETCH(QString, due);
    TestDatabase db(backend);
    const QDate today = QDate::currentDate();
    addVehicle(db, QStringLiteral("粤A1"));
    db.exec(QStringLiteral("insert into 车辆年检保险(车牌, 年检到期, 保险到期) values('粤A1', :a, :b)"),
            {{"a", dateText(today.addDays(inspection))}, {"b", dateText(today.addDays(insurance))}});
    QString seen;
    // The settings come from the database here, so the 30 days are those seeded in the table and
    // not just the default of a Settings object. Day 30 is still listed and day 31 is not; a date
    // 400 days past is listed too.
    for (const DueItem &item : dueItems(db.check(), readSettings(db.check()), today)) {
        QCOMPARE(item.key, QStringLiteral("粤A1"));
        seen += item.group == DueGroup::Inspection ? QLatin1Char('I') : QLatin1Char('S');
        // Each item must carry the date of its own group. In the rows where the two dates differ,
        // this shows that they are not mixed up.
        QCOMPARE(item.due, today.addDays(item.group == DueGroup::Inspection ? inspection : insurance));
    }
    QCOMPARE(seen, due);
}

// The progress window finds a trainee as the number or name is typed and shows the subjects and
// hours; the training record prints with the sessions and the signature lines, read back from PDF.
void TestSchool::progressAndTrainingRecord()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    const QDate today = QDate::currentDate();
    addTrainee(db, QStringLiteral("2024001"), QStringLiteral("张三"));
    addTrainee(db, QStringLiteral("2024002"), QStringLiteral("张三丰"), QStringLiteral("C2"));
    addTrainee(db, QStringLiteral("2025001"), QStringLiteral("李四"));
    addAttempt(db, QStringLiteral("2024001"), 1, today.addDays(-100), QStringLiteral("合格"));
    addAttempt(db, QStringLiteral("2024001"), 2, today.addDays(-30), QStringLiteral("不合格"));
    // Five hours on one day, of which the cap counts four. With the 90 minutes of the next day
    // that gives 330 minutes or 5.5 hours, and 10.5 of the 16 are missing. The failure at 科目二
    // leaves 4 of 5 bookings.
    addSession(db, QStringLiteral("2024001"), today.addDays(-60), QStringLiteral("08:00"), QStringLiteral("13:00"), 2, 300);
    addSession(db, QStringLiteral("2024001"), today.addDays(-59), QStringLiteral("08:00"), QStringLiteral("09:30"), 2, 90);

    ModalAnswerer boxes;
    TprogressWindow w;
    w.show();
    w.searchEdit->setText(QStringLiteral("张三"));
    QCOMPARE(w.matchList->count(), 2);
    w.searchEdit->setText(QStringLiteral("2025"));
    QCOMPARE(w.matchList->count(), 1);
    w.searchEdit->setText(QStringLiteral("%"));
    QCOMPARE(w.matchList->count(), 0); // typed wildcards match themselves
    // A part from within the number is enough to find the trainee. It fits only one of the three,
    // so pressing Return below has a single match to open.
    w.searchEdit->setText(QStringLiteral("024001"));
    QCOMPARE(w.matchList->count(), 1);
    QTest::keyClick(w.searchEdit, Qt::Key_Return);
    QCOMPARE(w.traineeNumber(), QStringLiteral("2024001"));
    QCOMPARE(w.subjectTable->item(0, 1)->text(), QStringLiteral("合格（%1）").arg(dateText(today.addDays(-100))));
    QCOMPARE(w.subjectTable->item(1, 3)->text(), QStringLiteral("4"));
    // 科目四 has no limit on bookings, so the column that holds a number for 科目二 must say so in
    // words.
    QCOMPARE(w.subjectTable->item(3, 3)->text(), QStringLiteral("不限"));
    // Hours: the first day counts 4 of its 5 hours.
    QCOMPARE(w.hoursTable->item(1, 1)->text(), QStringLiteral("5.5"));
    QCOMPARE(w.hoursTable->item(1, 2)->text(), QStringLiteral("16"));
    QCOMPARE(w.hoursTable->item(1, 3)->text(), QStringLiteral("10.5"));
    QVERIFY(w.permitLabel->text().contains(dateText(today.addDays(-100).addYears(3))));
    QCOMPARE(w.attemptTable->rowCount(), 2);
    QCOMPARE(boxes.count(), 0);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("record.pdf"));
    QVERIFY(report::printGridReportToPdf(w.sessionGrid, w.recordTitle(), pdf));
    // pdftotext writes to the standard output when the target is a hyphen, and -layout keeps text
    // of one line together. If the tool is missing, the text is empty and the first expected
    // string fails.
    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // The 6.5 is the time actually taught, 300 and 90 minutes without the cap. It differs from the
    // 5.5 shown in the progress window, which counts towards the requirement.
    for (const QString &expected : {QStringLiteral("培训记录（2024001 张三 C1）"), QStringLiteral("学员签字："),
                                    QStringLiteral("教练签字："), QStringLiteral("第二阶段"), dateText(today.addDays(-59)),
                                    QStringLiteral("6.5")})
        QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + text));
}

// Each chart shows its figures and exports a PNG and a one-page PDF.
void TestSchool::charts()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    const QDate today = QDate::currentDate();
    addTrainee(db, QStringLiteral("1"), QStringLiteral("甲"));
    addTrainee(db, QStringLiteral("2"), QStringLiteral("乙"), QStringLiteral("C2"));
    addAttempt(db, QStringLiteral("1"), 1, today.addDays(-3), QStringLiteral("合格"));
    addAttempt(db, QStringLiteral("2"), 1, today.addDays(-3), QStringLiteral("不合格"));
    addSession(db, QStringLiteral("1"), today.addDays(-3), QStringLiteral("08:00"), QStringLiteral("10:00"), 1, 120);
    // Two rooms in the building, of which the next statement gives one an occupant. This makes the
    // 50 per cent expected of the occupancy chart.
    db.exec(QStringLiteral("insert into sskxx(sslh, ssh) values('1号楼', 101), ('1号楼', 102)"));
    db.exec(QStringLiteral("insert into zs(sslh, ssh, xh) values('1号楼', '101', '1')"));

    ModalAnswerer boxes;
    TchartsWindow w;
    w.show();
    QTemporaryDir dir;
    for (int chart = 0; chart < TchartsWindow::ChartCount; ++chart) {
        // Each chart's tab is brought to the front before its view is used, as a person would do
        // before exporting.
        w.chartTabs->setCurrentIndex(chart);
        auto *v = qobject_cast<QChartView *>(w.view(chart));
        QVERIFY2(v, "the charts module drew no chart view");
        QChart *c = v->chart();
        QVERIFY(c && !c->series().isEmpty());
        const QString png = dir.filePath(QStringLiteral("c%1.png").arg(chart));
        const QString pdf = dir.filePath(QStringLiteral("c%1.pdf").arg(chart));
        w.exportPng(chart, png);
        w.exportPdf(chart, pdf);
        QCOMPARE(QImage(png).size(), QSize(1200, 760));
        // The word boundary after the 1 matters: without it, a document of 10 or more pages
        // starting with that digit would pass as well.
        QVERIFY(run(QStringLiteral("pdfinfo"), {pdf}).contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\b"))));
        // Set to write a PDF file, the printer object needs no real printer, so printing can be
        // tested on a machine without one.
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("p%1.pdf").arg(chart)));
        w.printChart(chart, printer);
        QVERIFY(QFileInfo(printer.outputFileName()).size() > 0);
    }
    // The figures: 科目一 this month 50 %; C1 and C2 one trainee each; half the rooms taken.
    const auto values = [&](int chart) {
        // Reads the bars from the chart that is shown, not from the query behind it. The values of
        // all bar sets are put in one list, set after set.
        auto *series = qobject_cast<QAbstractBarSeries *>(static_cast<QChartView *>(w.view(chart))->chart()->series().first());
        QList<double> out;
        for (QBarSet *set : series->barSets())
            for (int i = 0; i < set->count(); ++i)
                out << set->at(i);
        return out;
    };
    QCOMPARE(values(TchartsWindow::PassRate).first(), 50.0);
    QCOMPARE(values(TchartsWindow::Grades), (QList<double>{1, 1}));
    // The session of 120 minutes must appear as 2, so this chart is drawn in hours.
    QCOMPARE(values(TchartsWindow::CoachHours), QList<double>{2});
    QCOMPARE(values(TchartsWindow::Occupancy), QList<double>{50});
    QCOMPARE(boxes.count(), 0);
}

// The menu 教学管理 only with [ui] school = 1; without it the main window is as before.
void TestSchool::menuBehindSetting()
{
    // The main window reads the file beside the test program.
    const QString ini = QCoreApplication::applicationDirPath() + QStringLiteral("/SysConfig.ini");
    // The test writes this file and removes it at the end, so one that exists already would be
    // lost. It stops before touching it.
    QVERIFY2(!QFileInfo::exists(ini), "a SysConfig.ini beside the test would change other tests");
    {
        // The first window lives in its own block and is gone before the file is written, so the
        // two states cannot influence each other.
        TForm2 w(mainWindowTable());
        w.show();
        QVERIFY(!w.findChild<QMenu *>(QStringLiteral("mnuSchool")));
        QStringList menus;
        // Hidden menus are skipped, since the bar may hold actions that the user does not see.
        for (QAction *a : w.MainMenu1->actions())
            if (a->isVisible())
                menus << a->text();
        QCOMPARE(menus, (QStringList{"文件", "数据操作", "关于"}));
    }
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[UI]\nSchool = 1\n");
    file.close();
    // A failed check leaves the function at once, and the guard removes the file in that case as
    // well. Being declared before the window, it runs after the window has been destroyed.
    const auto removeIni = qScopeGuard([&] { QFile::remove(ini); });
    TForm2 w(mainWindowTable());
    bool ran = false;
    w.setAfterLogin([&] { ran = true; });
    w.show();
    QMenu *menu = w.findChild<QMenu *>(QStringLiteral("mnuSchool"));
    // The menu found by its object name must be the one the member points to, and it must be
    // visible, not just present.
    QVERIFY(menu && menu->menuAction()->isVisible() && w.mnuSchool == menu);
    QCOMPARE(menu->title(), QStringLiteral("教学管理"));
    QStringList entries;
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            entries << a->text();
    QCOMPARE(entries, (QStringList{"学员进度", "考试记录", "学时记录", "车辆年检与保险", "到期提醒", "统计图表", "教学设置", "学时要求"}));
    // The callback need not have run when show() returns. QTRY_VERIFY keeps the event loop going
    // and looks again until ran is true or its time is over.
    QTRY_VERIFY(ran);
}

QTEST_MAIN(TestSchool)
#include "tst_school.moc"
