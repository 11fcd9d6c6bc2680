// The office's tools of the school's edition: the settings and required-hours windows (their range
// checks and saves), the reminder board's print and export, the list of an exam day, the trainees'
// names in the record grids, the backup window, the login's last user, and the small looks that
// differ between the two faces.
#include "app/commands.h"
#include "data/backup.h"
#include "data/datamodule.h"
#include "data/password.h"
#include "data/school.h"
#include "data/table.h"
#include "forms/school/dueBoard.h"
#include "forms/school/examWindow.h"
#include "forms/school/hoursWindow.h"
#include "forms/school/requiredHoursWindow.h"
#include "forms/school/settingsWindow.h"
#include "forms/shell/Unit1.h"
#include "forms/shell/Unit2.h"
#include "forms/shell/backupWindow.h"
#include "report/gridreport.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/testdb.h"
#include "ui/fonts.h"
#include "ui/gridexport.h"
#include "ui/widgets.h"
#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>

using jxtest::ModalAnswerer;
using jxtest::TestDatabase;

namespace {

// SysConfig.ini beside the test program (where edition:: and the backup policy read it), removed
// when the value goes.
struct Ini {
    // Writes the file whole before the constructor returns: the QFile is local, so leaving the
    // constructor closes and flushes it. A window or function that reads the edition must
    // therefore be made or called after this object, and while it still lives.
    explicit Ini(bool school, const QString &backupFolder = {})
    {
        QFile file(path());
        // A case that ran on without its file would test the wrong edition, so the whole program
        // stops here instead of failing one check.
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path()));
        // The key is written for both faces, as 1 or 0; Ini(false) thus differs from having no
        // file at all. The backup section follows only when a folder was passed.
        QByteArray text = "[ui]\nschool = " + QByteArray(school ? "1" : "0") + "\n";
        if (!backupFolder.isEmpty())
            text += "[backup]\nfolder = " + backupFolder.toUtf8() + "\n";
        file.write(text);
    }
    // Runs as well when a QCOMPARE or QVERIFY fails, since those macros return from the test
    // function and so unwind its locals. A failed case therefore leaves no file to change the
    // edition of the next one.
    ~Ini() { QFile::remove(path()); }
    static QString path() { return QCoreApplication::applicationDirPath() + QStringLiteral("/SysConfig.ini"); }
};

// The default grade C1 has seeded required hours (examDayList reads 12 for its first stage), so a
// caller that needs a trainee without a requirement has to pass another grade, such as Z9.
void addTrainee(TestDatabase &db, const QString &number, const QString &name, const QString &grade = QStringLiteral("C1"))
{
    db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, zy) values(:x, :m, :g)"),
            {{QStringLiteral("x"), number}, {QStringLiteral("m"), name}, {QStringLiteral("g"), grade}});
}
void addAttempt(TestDatabase &db, const QString &number, const QString &subject, const QDate &date, const QString &result)
{
    db.exec(QStringLiteral("insert into 考试记录(学号, 科目, 考试日期, 结果) values(:x, :s, :d, :r)"),
            {{QStringLiteral("x"), number}, {QStringLiteral("s"), subject}, {QStringLiteral("d"), school::dateText(date)},
             {QStringLiteral("r"), result}});
}
// The minutes are stored as passed and not worked out from start and end, so the caller keeps the
// two in step: 08:00 to 09:30 goes with 90. The coach is inserted on each call too; the cases here
// call this once for each database.
void addSession(TestDatabase &db, const QString &number, const QDate &date, const QString &start, const QString &end,
                int stage, int minutes)
{
    db.exec(QStringLiteral("insert into 教练(名称, 电话, 性别) values('张教练', '1', '男')"));
    db.exec(QStringLiteral("insert into 学时记录(学号, 教练, 车牌, 日期, 开始, 结束, 阶段, 分钟) "
                           "values(:x, '张教练', '', :d, :s, :e, :st, :m)"),
            {{QStringLiteral("x"), number}, {QStringLiteral("d"), school::dateText(date)}, {QStringLiteral("s"), start},
             {QStringLiteral("e"), end}, {QStringLiteral("st"), school::stageText(stage)}, {QStringLiteral("m"), minutes}});
}

// Needs the pdftotext program on the search path. If it can't be started, the result is an empty
// string, so checks that a word is present fail; a check that a word is absent proves something
// only beside one that a word is present.
QString pdfText(const QString &pdf)
{
    QProcess p;
    // The option -layout keeps the text placed as on the page, and the final "-" sends it to
    // standard output, where it is read back, instead of to a file.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A file that can't be opened reads as empty. loginRemembersLastUser leans on this: the plain
// edition may have written no settings file, and its check that the password is absent must hold
// then too.
QString fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The grid row whose first column reads `text`; -1 when none does.
int rowOf(const ui::DataGrid *grid, int column, const QString &text) { return jxtest::gridRow(grid, column, text); }

} // namespace

// QtTest runs the private slots in the order declared. A slot whose name ends in _data fills the
// table for the slot of the same name, which then runs once for each row; initTestCase runs before
// them, and oneFontFamily, having no table, runs once.
class TestOfficeTools : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // The rows carry the `backend` column that the test fetches and hands to its TestDatabase, so
    // the same checks run against each database kind listed there.
    void settingsRanges_data() { jxtest::addBackendRows(); }
    void settingsRanges();
    void requiredHours_data() { jxtest::addBackendRows(); }
    void requiredHours();
    void boardPrintsAndExports_data() { jxtest::addBackendRows(); }
    void boardPrintsAndExports();
    void examDayList_data() { jxtest::addBackendRows(); }
    void examDayList();
    void namesInRecordGrids_data() { jxtest::addBackendRows(); }
    void namesInRecordGrids();
    void backupWindow_data() { jxtest::addBackendRows(); }
    void backupWindow();
    // The table here holds the edition instead of the backend: what is under test is a setting of
    // the computer, so the test uses sqlite alone.
    void loginRemembersLastUser_data();
    void loginRemembersLastUser();
    void faces_data();
    void faces();
    void oneFontFamily();
};

void TestOfficeTools::initTestCase()
{
    // A failure in initTestCase makes QtTest skip the remaining tests. That also protects a file
    // someone put there, because the first Ini would overwrite it and then delete it.
    QVERIFY2(!QFileInfo::exists(Ini::path()), "a SysConfig.ini beside the test would change its cases");
}

// 教学设置: each value within its range is saved, anything else refused in words with nothing written.
void TestOfficeTools::settingsRanges()
{
    QFETCH(QString, backend);
    // Declared before the window, so that it is destroyed after it: the window never outlives its
    // database. The other tests keep the same order.
    TestDatabase db(backend);
    ModalAnswerer boxes;
    TsettingsWindow w;
    w.show();
    QCOMPARE(jxtest::titles(w.DBGridEh1), (QStringList{"名称", "值", "说明"}));
    struct Case {
        const char *name, *value;
        const char *stored; // after the save; the value before it when refused
        const char *says;   // the refusal's words; empty: saved
    };
    // The cases share one database and run in order, so `stored` depends on the rows above. 最多预约次数
    // stays at the seeded 5 through its refusals until 6 is saved; 91 leaves the 0 saved just
    // before; 366 leaves 45. The numbers sit at the edges of the ranges: 0 and 11 around 1 to 10,
    // 91 just over 90. Blanks and leading zeros are dropped on saving (" 60 " gives 60, "045"
    // gives 45), while a plus sign is refused.
    const Case cases[] = {
        {"最多预约次数", "0", "5", "须是 1 到 10 之间的整数"},
        {"最多预约次数", "11", "5", "须是 1 到 10 之间的整数"},
        {"最多预约次数", "5.5", "5", "“5.5”不行"},
        {"最多预约次数", "五", "5", "须是 1 到 10 之间的整数"},
        {"最多预约次数", "", "5", "须是 1 到 10 之间的整数"},
        {"最多预约次数", "+6", "5", "须是 1 到 10 之间的整数"},
        {"最多预约次数", "6", "6", ""},
        {"补考间隔天数", "0", "0", ""},
        {"补考间隔天数", "91", "0", "须是 0 到 90 之间的整数"},
        {"学习证明有效年数", "10", "10", ""},
        {"每日最多学时", "25", "4", "须是 1 到 24 之间的整数"},
        {"提醒天数", " 60 ", "60", ""},
        {"提醒天数", "045", "45", ""},
        {"提醒天数", "366", "45", "须是 1 到 365 之间的整数"},
    };
    for (const Case &k : cases) {
        const QString name = QString::fromUtf8(k.name);
        // The row is looked up by name for each case, so the test doesn't depend on the order of
        // the grid, either at the start or after a save has reloaded it.
        const int row = rowOf(w.DBGridEh1, 0, name);
        QVERIFY2(row >= 0, k.name);
        w.DBGridEh1->clickCell(row, 0);
        QCOMPARE(w.Edit1->text(), name);
        w.Edit2->setText(QString::fromUtf8(k.value));
        // Messages of the case before are dropped, so the count below belongs to this click alone:
        // one box for a refusal, none for a save.
        boxes.clear();
        w.Button2->click();
        const bool refused = *k.says != 0;
        QCOMPARE(boxes.count(), refused ? 1 : 0);
        if (refused) {
            QVERIFY2(boxes.last().text.startsWith(QStringLiteral("“值”")), qPrintable(boxes.last().text));
            QVERIFY2(boxes.last().text.contains(QString::fromUtf8(k.says)), qPrintable(boxes.last().text));
        }
        // Read from the table and not from the grid or the box, so a refused value that was
        // written all the same would show here.
        QCOMPARE(db.scalar(QStringLiteral("select 值 from 教学设置 where 名称 = :n"), {{QStringLiteral("n"), name}}),
                 QString::fromUtf8(k.stored));
    }
    // Saving changes a row in place: after the accepted values there are still the five seeded
    // settings.
    QCOMPARE(db.count(QStringLiteral("教学设置")), 5);
    // The rules read what was saved.
    const school::Settings s = school::readSettings(db.check());
    // These are the last accepted values of the cases above: 6, then 0 (91 was refused), then 45
    // (366 was refused).
    QCOMPARE(s.maxBookings, 6);
    QCOMPARE(s.retakeWaitDays, 0);
    QCOMPARE(s.reminderDays, 45);
    // Boxes that show no row of the grid save nothing.
    w.Edit1->setText(QStringLiteral("别的设置"));
    // After the cases above the five rows hold 6, 0, 10, 4 and 45, so a 3 found in the table
    // afterwards could only have come from this click.
    w.Edit2->setText(QStringLiteral("3"));
    boxes.clear();
    w.Button2->click();
    QCOMPARE(boxes.count(), 1);
    QVERIFY2(boxes.last().text.contains(QStringLiteral("请先在表格中点选")), qPrintable(boxes.last().text));
    QCOMPARE(db.count(QStringLiteral("教学设置")), 5);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from 教学设置 where 值 = '3'")), QStringLiteral("0"));
}

// 学时要求: rows added and corrected within range; a second row of a grade and stage, bad hours and
// an empty grade refused with nothing written.
void TestOfficeTools::requiredHours()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    ModalAnswerer boxes;
    TrequiredHoursWindow w;
    w.show();
    // Counted and not written as a number, so the checks below hold however many rows a new
    // database is seeded with.
    const int seeded = db.count(QStringLiteral("学时要求"));
    // Fills the three boxes, forgets earlier messages and then clicks, in that order, so that the
    // message count after a call is that of this one click.
    const auto enter = [&](const QString &grade, const QString &stage, const QString &hours, QPushButton *button) {
        w.Edit1->setText(grade);
        w.ComboBox1->setCurrentText(stage);
        w.Edit2->setText(hours);
        boxes.clear();
        button->click();
    };
    struct Case {
        const char *grade, *stage, *hours, *field, *says;
    };
    // Each case breaks one rule, and `field` is the box the message must name first. C1 with 第一阶段
    // is in the seed, which makes it the duplicate; C3 with 第二阶段 must not be, or the bad hours
    // would not be the only reason to refuse. 501 and -1 lie just outside 0 to 500.
    const Case refusals[] = {
        {"", "第一阶段", "10", "等级", "不能为空"},
        {"C1", "第一阶段", "10", "阶段", "已有学时要求"},
        {"C3", "第二阶段", "501", "学时", "须是 0 到 500 之间的整数"},
        {"C3", "第二阶段", "-1", "学时", "须是 0 到 500 之间的整数"},
        {"C3", "第二阶段", "1.5", "学时", "须是 0 到 500 之间的整数"},
    };
    for (const Case &k : refusals) {
        enter(QString::fromUtf8(k.grade), QString::fromUtf8(k.stage), QString::fromUtf8(k.hours), w.Button1);
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.last().text.startsWith(QStringLiteral("“%1”").arg(QString::fromUtf8(k.field))), qPrintable(boxes.last().text));
        QVERIFY2(boxes.last().text.contains(QString::fromUtf8(k.says)), qPrintable(boxes.last().text));
        QCOMPARE(db.count(QStringLiteral("学时要求")), seeded);
    }
    // The same grade and stage as in the refused cases, now with hours in range: it goes in
    // without a message, so the refusals were about the hours and left no row behind to collide
    // with.
    enter(QStringLiteral("C3"), QStringLiteral("第二阶段"), QStringLiteral("20"), w.Button1);
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(db.scalar(QStringLiteral("select 学时 from 学时要求 where 等级 = 'C3' and 阶段 = '第二阶段'")), QStringLiteral("20"));
    // A correction of a row keeps its grade and stage: no refusal of the row by itself.
    const int row = [&] {
        // A grade can have a row for each stage, so both columns have to match. The result is -1
        // when no row does, which the check below turns into a failure instead of a click on a
        // wrong row.
        for (int r = 0; r < w.ADOTable1->recordCount(); ++r)
            if (w.DBGridEh1->cellText(r, 0) == QLatin1String("C1") && w.DBGridEh1->cellText(r, 1) == QStringLiteral("第一阶段"))
                return r;
        return -1;
    }();
    QVERIFY(row >= 0);
    // The click loads the row into the boxes; only the hours are then changed, so the save carries
    // the grade and stage the row already has.
    w.DBGridEh1->clickCell(row, 0);
    w.Edit2->setText(QStringLiteral("13"));
    boxes.clear();
    w.Button2->click();
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(db.scalar(QStringLiteral("select 学时 from 学时要求 where 等级 = 'C1' and 阶段 = '第一阶段'")), QStringLiteral("13"));
    // The result is indexed by the stage's number, so [1] is 第一阶段.
    QCOMPARE(school::requiredHours(db.check(), QStringLiteral("C1"))[1], 13);
    // One more than at the start: the added C3 row. The correction of C1 must not have added
    // another.
    QCOMPARE(db.count(QStringLiteral("学时要求")), seeded + 1);
}

// 到期提醒 prints (PDF read back) and exports the rows it shows, under their groups' titles.
void TestOfficeTools::boardPrintsAndExports()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    db.exec(QStringLiteral("insert into 车辆(yx, zy, nj, bj) values('培训部', '张教练', '京A12345', '轿车')"));
    // The inspection falls due in 5 days and is listed; the insurance has 400 days left, beyond
    // even the 365 that 提醒天数 allows at most. So the one vehicle gives one item and not two. Dates
    // counted from today keep this true on whatever day the test runs.
    db.exec(QStringLiteral("insert into 车辆年检保险(车牌, 年检到期, 保险到期) values('京A12345', :a, :b)"),
            {{QStringLiteral("a"), school::dateText(QDate::currentDate().addDays(5))},
             {QStringLiteral("b"), school::dateText(QDate::currentDate().addDays(400))}});
    ModalAnswerer boxes;
    TdueBoard board;
    board.show();
    QCOMPARE(board.items().size(), 1);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("board.pdf"));
    QVERIFY(report::printGridReportToPdf(board.dueGrid, QStringLiteral("到期提醒"), pdf));
    const QString text = pdfText(pdf);
    QVERIFY2(text.contains(QStringLiteral("京A12345")), qPrintable(text));
    QVERIFY2(text.contains(school::groupTitle(school::DueGroup::Inspection)), qPrintable(text));
    QVERIFY2(text.contains(school::dateText(QDate::currentDate().addDays(5))), qPrintable(text));
    const QString csv = dir.filePath(QStringLiteral("board.csv"));
    ui::exportGrid(board.dueGrid, csv);
    // Lines end in CR LF, and the empty piece after the last one is skipped. Two lines remain, the
    // headings and the one item, so the group's title takes no line of its own in the export,
    // though the PDF shows it.
    const QStringList lines = fileText(csv).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).contains(QStringLiteral("事项,学号/车牌,姓名,日期,说明")), qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).contains(QStringLiteral("京A12345")), qPrintable(lines.at(1)));
    // 打印 shows the preview; 刷新 brings a change in.
    boxes.handleNextWindow([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    // The handler that closes the preview is set before this click, because the click opens the
    // window and the test can't go on until it is closed.
    board.printButton->click();
    QCOMPARE(boxes.windowsHandled, 1);
    db.exec(QStringLiteral("delete from 车辆年检保险"));
    // The row is deleted behind the board's back, so only reading the database again can empty the
    // grid.
    board.refreshButton->click();
    QCOMPARE(board.dueGrid->dataSet()->recordCount(), 0);
    QCOMPARE(boxes.count(), 0);
}

// 待考名单: who sits which subject on the day, with the hours done of its stage and required.
void TestOfficeTools::examDayList()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    // A day in the future, with the third trainee's attempt on the day after it: a list that took
    // a range of days instead of the one day would show 王五.
    const QDate day = QDate::currentDate().addDays(7);
    addTrainee(db, QStringLiteral("2024001"), QStringLiteral("张三"));
    addTrainee(db, QStringLiteral("2024002"), QStringLiteral("李四"), QStringLiteral("Z9"));
    addTrainee(db, QStringLiteral("2024003"), QStringLiteral("王五"));
    addAttempt(db, QStringLiteral("2024001"), QStringLiteral("科目一"), day, QStringLiteral("待考"));
    addAttempt(db, QStringLiteral("2024002"), QStringLiteral("科目一"), day, QStringLiteral("待考"));
    addAttempt(db, QStringLiteral("2024003"), QStringLiteral("科目一"), day.addDays(1), QStringLiteral("待考"));
    // 90 minutes, shown below as 1.5 hours. Its stage 1 is the one that counts for 科目一, the
    // subject of the attempts.
    addSession(db, QStringLiteral("2024001"), QDate::currentDate().addDays(-3), QStringLiteral("08:00"), QStringLiteral("09:30"), 1, 90);
    ModalAnswerer boxes;
    TexamWindow w;
    w.show();
    // Fills candidateGrid and returns the title for the printed list. The grid checks and the PDF
    // below both use what this call left there.
    const QString title = w.listCandidates(day);
    QCOMPARE(title, QStringLiteral("待考名单 %1（共 2 人次）").arg(school::dateText(day)));
    QCOMPARE(jxtest::gridColumn(w.candidateGrid, 1), (QStringList{"2024001", "2024002"}));
    QCOMPARE(jxtest::gridColumn(w.candidateGrid, 2), (QStringList{"张三", "李四"}));
    // The first trainee has 90 / 60 = 1.5 hours; the second has no session and shows 0, not an
    // empty cell.
    QCOMPARE(jxtest::gridColumn(w.candidateGrid, 4), (QStringList{"1.5", "0"}));
    // 12 is the seeded requirement of C1 for the first stage. Z9 has no such row, which is shown
    // as 未设定 and not as 0, since 0 is itself a requirement that can be saved.
    QCOMPARE(jxtest::gridColumn(w.candidateGrid, 5), (QStringList{"12", "未设定"}));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("list.pdf"));
    QVERIFY(report::printGridReportToPdf(w.candidateGrid, title, pdf));
    const QString text = pdfText(pdf);
    for (const QString &says : {title, QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("未设定")})
        QVERIFY2(text.contains(says), qPrintable(text));
    // Comes after the checks for words that must be present, so an empty text from a failed
    // pdftotext can't pass for a list without 王五.
    QVERIFY2(!text.contains(QStringLiteral("王五")), qPrintable(text));
    // The button: a day in the 考试日期 box, or a word about it.
    const struct {
        // As typed into the box: nothing, a well-formed date the calendar doesn't have, a day
        // without attempts, and the day that was set up.
        QString date;
        const char *says; // empty: the preview shows
    } clicks[] = {
        {QString(), "请在“考试日期”中填写要列出的日期"},
        {QStringLiteral("2024-02-30"), "请在“考试日期”中填写要列出的日期"},
        {school::dateText(day.addDays(30)), "没有考试安排"},
        {school::dateText(day), ""},
    };
    for (const auto &k : clicks) {
        w.Edit2->setText(k.date);
        boxes.clear();
        // Previews are counted apart from message boxes, and the count must start at zero for each
        // click, because the check below expects 0 or 1.
        boxes.windowsHandled = 0;
        if (!*k.says)
            boxes.handleNextWindow([](QWidget *preview) { static_cast<QDialog *>(preview)->reject(); });
        w.Button6->click();
        // Each click has one outcome: either a message and no preview, or a preview and no
        // message.
        QCOMPARE(boxes.count(), *k.says ? 1 : 0);
        QCOMPARE(boxes.windowsHandled, *k.says ? 0 : 1);
        if (*k.says)
            QVERIFY2(boxes.last().text.contains(QString::fromUtf8(k.says)), qPrintable(boxes.last().text));
    }
}

// The exam and hours grids show the trainee's name beside the number, on screen, printed and exported.
void TestOfficeTools::namesInRecordGrids()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    addTrainee(db, QStringLiteral("2024001"), QStringLiteral("张三"));
    addTrainee(db, QStringLiteral("2024002"), QStringLiteral("李四"));
    // The attempts are entered in the opposite order to the trainees, so names taken simply in the
    // register's order would end up beside the wrong numbers.
    addAttempt(db, QStringLiteral("2024002"), QStringLiteral("科目一"), QDate::currentDate().addDays(3), QStringLiteral("待考"));
    addAttempt(db, QStringLiteral("2024001"), QStringLiteral("科目一"), QDate::currentDate().addDays(4), QStringLiteral("待考"));
    addSession(db, QStringLiteral("2024001"), QDate::currentDate().addDays(-1), QStringLiteral("08:00"), QStringLiteral("10:00"), 1, 120);
    ModalAnswerer boxes;
    TexamWindow exams;
    exams.show();
    ThoursWindow hours;
    hours.show();
    QTemporaryDir dir;
    for (ui::DataGrid *grid : {exams.DBGridEh1, hours.DBGridEh1}) {
        QCOMPARE(jxtest::titles(grid).mid(0, 2), (QStringList{"学号", "姓名"}));
        QStringList expected;
        // The expected names are built from the numbers as the grid shows them, so the check ties
        // each name to its number without fixing how either window sorts its rows.
        for (const QString &number : jxtest::gridColumn(grid, 0))
            expected << (number == QLatin1String("2024001") ? QStringLiteral("张三") : QStringLiteral("李四"));
        QCOMPARE(jxtest::gridColumn(grid, 1), expected);
        const QString csv = dir.filePath(grid->window()->objectName() + QStringLiteral(".csv"));
        ui::exportGrid(grid, csv);
        QVERIFY2(fileText(csv).contains(QStringLiteral("2024001,张三")), qPrintable(fileText(csv)));
        const QString pdf = dir.filePath(grid->window()->objectName() + QStringLiteral(".pdf"));
        QVERIFY(report::printGridReportToPdf(grid, QStringLiteral("记录"), pdf));
        QVERIFY2(pdfText(pdf).contains(QStringLiteral("张三")), qPrintable(pdfText(pdf)));
    }
    // A width the user drags on the name column is the name column's own, not the number's.
    {
        QHeaderView *h = exams.DBGridEh1->horizontalHeader();
        const int numberWidth = h->sectionSize(0), nameWidth = h->sectionSize(1);
        QWidget *vp = h->viewport();
        // One pixel inside the right edge of the name column and halfway down the header: a press
        // that close to the edge starts a resize of that column instead of a click on it.
        const QPoint edge(h->sectionViewportPosition(1) + h->sectionSize(1) - 1, h->height() / 2);
        const QPoint to = edge + QPoint(30, 0);
        // The events go to the viewport, since that is the widget of a header that receives the
        // mouse. The move names no button of its own but has the left one held, as in a real drag;
        // without it the header would not take the move for a drag.
        QMouseEvent press(QEvent::MouseButtonPress, edge, vp->mapToGlobal(edge), Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(vp, &press);
        QMouseEvent move(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(vp, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, vp->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(vp, &release);
        QCOMPARE(h->sectionSize(1), nameWidth + 30);
        // A second window of the same kind, made while the first is still open, must start with
        // the dragged width. So the width has been kept by the time the button is released, not
        // only when a window closes.
        TexamWindow again;
        again.show();
        QCOMPARE(again.DBGridEh1->horizontalHeader()->sectionSize(1), nameWidth + 30);
        QCOMPARE(again.DBGridEh1->horizontalHeader()->sectionSize(0), numberWidth);
    }
    // A name corrected in the register shows when the window is shown again.
    db.exec(QStringLiteral("update 受训人员信息 set xm = '张叁' where xh = '2024001'"));
    // The window stays the same object, so the new name can appear only if showing it reads the
    // register again.
    exams.hide();
    exams.show();
    QVERIFY(jxtest::gridColumn(exams.DBGridEh1, 1).contains(QStringLiteral("张叁")));
    QCOMPARE(boxes.count(), 0);
}

// 备份与恢复: a copy made now appears in the list with its time and size; a restore checks the copy
// and, the database being in use by this very program, replaces nothing and names the setup tool.
void TestOfficeTools::backupWindow()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    QTemporaryDir folder;
    // Must come before the window, which takes its backup folder from this file; the next checks
    // confirm that the folder is the temporary one and starts out empty.
    const Ini ini(true, folder.path());
    ModalAnswerer boxes;
    TbackupWindow w;
    w.show();
    QCOMPARE(w.copyList->topLevelItemCount(), 0);
    QCOMPARE(w.folder(), folder.path());
    w.backupButton->click();
    QCOMPARE(boxes.count(), 1);
    QVERIFY2(boxes.last().text.startsWith(QStringLiteral("已备份到 ")), qPrintable(boxes.last().text));
    QCOMPARE(w.copyList->topLevelItemCount(), 1);
    QTreeWidgetItem *row = w.copyList->topLevelItem(0);
    // The first column's user data holds the copy's path, which the restore message quotes further
    // down; the texts of columns 1 and 2 are the time and the size.
    const QString copy = row->data(0, Qt::UserRole).toString();
    QVERIFY(QFileInfo(copy).isFile());
    QCOMPARE(QFileInfo(copy).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
    QVERIFY2(QDateTime::fromString(row->text(1), QStringLiteral("yyyy-MM-dd HH:mm:ss")).secsTo(QDateTime::currentDateTime()) < 60,
             qPrintable(row->text(1)));
    QVERIFY2(row->text(2).endsWith(QLatin1String(" KB")) || row->text(2).endsWith(QLatin1String(" MB")), qPrintable(row->text(2)));
    backup::checkRestoreFile(copy); // a sound copy of this system

    // A second copy in the same second gets a name of its own; the newest comes first.
    boxes.clear();
    w.backupButton->click();
    // Two rows mean that the second copy did not overwrite the first, though both can bear the
    // same second.
    QCOMPARE(w.copyList->topLevelItemCount(), 2);

    // Restore: the database in use is left alone and the way to do it named.
    db.exec(QStringLiteral("insert into 部门(名称) values('备份后')"));
    // Held until the test ends, and only for sqlite, where the database is a file. The mark is
    // what lets the refusal name the running program by its process number, as checked below.
    std::unique_ptr<backup::RunningMark> mark;
    if (backend == QLatin1String("sqlite"))
        mark = std::make_unique<backup::RunningMark>(sqliteFilePath(db.settings()));
    boxes.clear();
    // Index 1 is the older copy, the newest being first. Picking the row that is not on top shows
    // that the restore follows the selection.
    w.copyList->setCurrentItem(w.copyList->topLevelItem(1));
    w.restoreButton->click();
    QCOMPARE(boxes.count(), 1);
    QVERIFY2(boxes.last().text.contains(QStringLiteral("数据库未改动")), qPrintable(boxes.last().text));
    QVERIFY2(boxes.last().text.contains(QStringLiteral("jiaxiao-setup restore \"%1\"")
                                            .arg(QDir::toNativeSeparators(w.copyList->topLevelItem(1)->data(0, Qt::UserRole).toString()))),
             qPrintable(boxes.last().text));
    if (mark)
        QVERIFY2(boxes.last().text.contains(QStringLiteral("pid %1").arg(QCoreApplication::applicationPid())),
                 qPrintable(boxes.last().text));
    // This department was added after both copies were made, so it would be gone if a restore had
    // replaced the database.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from 部门 where 名称 = '备份后'")), QStringLiteral("1"));

    // A damaged copy is named as such, before anyone closes anything.
    const QString damaged = backup::newCopyPath(folder.path(), backup::baseNameOf(db.settings()),
                                                QDateTime::currentDateTime().addSecs(3600));
    {
        // The name carries a time one hour ahead, which puts this file on top of the list. The
        // block closes it, so that the text is on disk before the list is refreshed and the copy
        // checked.
        QFile f(damaged);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a database");
    }
    w.refreshButton->click();
    QCOMPARE(w.copyList->topLevelItem(0)->data(0, Qt::UserRole).toString(), damaged);
    boxes.clear();
    // No row is picked after the refresh, so the click relies on the refresh leaving the top row,
    // the damaged copy, as the current one.
    w.restoreButton->click();
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().icon, QMessageBox::Critical);
    QVERIFY2(!boxes.last().text.contains(QStringLiteral("完好")), qPrintable(boxes.last().text));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from 部门 where 名称 = '备份后'")), QStringLiteral("1"));

    // Nothing chosen: a word, nothing else.
    w.copyList->setCurrentItem(nullptr);
    boxes.clear();
    w.restoreButton->click();
    QCOMPARE(boxes.count(), 1);
    QVERIFY2(boxes.last().text.contains(QStringLiteral("请先在列表中选择")), qPrintable(boxes.last().text));
}

void TestOfficeTools::loginRemembersLastUser_data()
{
    QTest::addColumn<bool>("school");
    QTest::addColumn<QString>("chosenNext"); // after bob has logged in
    // The plain edition keeps no user, so the next window falls back to the first name, alice,
    // although bob logged in last.
    QTest::newRow("plain") << false << "alice";
    QTest::newRow("school") << true << "bob";
}

// The login window chooses the user who last logged in on this computer (school's edition only);
// the password is never kept.
void TestOfficeTools::loginRemembersLastUser()
{
    QFETCH(bool, school);
    QFETCH(QString, chosenNext);
    TestDatabase db(QStringLiteral("sqlite"));
    for (const char *name : {"alice", "bob"})
        db.exec(QStringLiteral("insert into admin(admin, pass) values(:u, :p)"),
                {{QStringLiteral("u"), QString::fromLatin1(name)}, {QStringLiteral("p"), password::hash(QStringLiteral("Secret1"))}});
    // These settings belong to the user's account and outlive a run, so a name left by an earlier
    // row or run would be chosen in the first window below. Whatever the account had kept there is
    // lost.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("jiaxiao"), QStringLiteral("login")).clear();
    const Ini ini(school);
    ModalAnswerer boxes;
    {
        // The block destroys the first login window before the next is made, so the name can pass
        // from one to the other only through the kept settings.
        TForm1 first;
        first.setClock([] { return QDateTime::currentDateTimeUtc(); });
        first.show();
        QCOMPARE(first.FlatComboBox1->currentText(), QStringLiteral("alice"));
        first.FlatComboBox1->setCurrentIndex(first.FlatComboBox1->findText(QStringLiteral("bob")));
        // Setting the index in code doesn't send activated, which a combo box sends only for a
        // choice made by the user, so the test sends it itself.
        emit first.FlatComboBox1->activated(first.FlatComboBox1->currentIndex());
        first.FlatEdit1->setText(QStringLiteral("Secret1"));
        first.FlatSpeedButton1->click();
        QCOMPARE(boxes.count(), 0); // logged in
    }
    TForm1 next;
    next.show();
    QCOMPARE(next.FlatComboBox1->currentText(), chosenNext);
    const QSettings kept(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("jiaxiao"), QStringLiteral("login"));
    // The whole list of keys is compared, so any further value kept by a login would fail here,
    // not just a password.
    QCOMPARE(kept.allKeys(), school ? QStringList{QStringLiteral("lastUser")} : QStringList{});
    QVERIFY(!fileText(kept.fileName()).contains(QStringLiteral("Secret1")));
    // A remembered user who is no longer listed leaves the first one chosen.
    if (school) {
        // The settings still name bob at this point. The window has to check the kept name against
        // the list and fall back to alice.
        db.exec(QStringLiteral("delete from admin where admin = 'bob'"));
        TForm1 after;
        after.show();
        QCOMPARE(after.FlatComboBox1->currentText(), QStringLiteral("alice"));
    }
}

void TestOfficeTools::faces_data()
{
    QTest::addColumn<bool>("school");
    QTest::newRow("plain") << false;
    QTest::newRow("school") << true;
}

// What differs between the faces: the menu entries, the buttons' frame, the pick lists' rows, the
// print preview's 关闭 and print icon.
void TestOfficeTools::faces()
{
    QFETCH(bool, school);
    TestDatabase db(QStringLiteral("sqlite"));
    const Ini ini(school);
    ModalAnswerer boxes;
    {
        // In a block of its own, so that the main window is gone before the checks on single
        // widgets and the preview begin.
        TForm2 main(mainWindowTable());
        main.show();
        QStringList file;
        for (QAction *a : main.findChild<QMenu *>(QStringLiteral("N1"))->actions())
            if (!a->isSeparator())
                file << a->text();
        QCOMPARE(file.contains(QStringLiteral("备份与恢复")), school);
        if (school) {
            QStringList teaching;
            for (QAction *a : main.findChild<QMenu *>(QStringLiteral("mnuSchool"))->actions())
                if (!a->isSeparator())
                    teaching << a->text();
            QCOMPARE(teaching.mid(teaching.size() - 2), (QStringList{"教学设置", "学时要求"}));
        }
    }
    QWidget host;
    QPushButton *button = ui::newButton(&host, QStringLiteral("b"), QStringLiteral("保存"));
    // Without the last argument the frame follows the edition: flat in the plain one, framed in
    // the school's. Passing false, as for the next button, gives a frame in both.
    QCOMPARE(button->isFlat(), !school);
    QCOMPARE(button->text(), QStringLiteral("保存"));
    QPushButton *framed = ui::newButton(&host, QStringLiteral("c"), QStringLiteral("保存"), false);
    QVERIFY(!framed->isFlat());

    // A pick list's rows: at least as tall as Chinese text needs in the school's edition.
    QComboBox *combo = ui::newCombo(&host, QStringLiteral("combo"), false, {QStringLiteral("驾照等级"), QStringLiteral("C1")});
    auto *view = qobject_cast<QListView *>(combo->view());
    QVERIFY(view);
    QStyleOptionViewItem option;
    option.initFrom(view);
    // The height is asked of the delegate that draws the rows, so the list needn't be opened. The
    // first entry stands for the rest, and as Chinese text it is the kind that needs the height.
    const int height = view->itemDelegate()->sizeHint(option, combo->model()->index(0, 0)).height();
    if (school)
        QVERIFY2(height >= ui::rowHeightFor(view->font()), qPrintable(QString::number(height)));

    // The print preview: 关闭 right after 打印, and a printer on 打印, in the school's edition.
    TrequiredHoursWindow w;
    w.show();
    QString order;
    bool printerIcon = false;
    // Runs while the click below is still waiting for the preview. It only gathers results into
    // the outer variables; the checks follow after the click, because a failing QTest macro in
    // here would leave just the lambda and not the test.
    boxes.handleNextWindow([&](QWidget *preview) {
        auto *bar = preview->findChild<QToolBar *>(QStringLiteral("previewToolBar"));
        QStringList names;
        // Separators and actions without a name are left out, so `order` shows only how the named
        // actions follow each other.
        for (QAction *a : bar->actions())
            if (!a->isSeparator() && !a->objectName().isEmpty())
                names << a->objectName();
        order = names.join(QLatin1Char(' '));
        // Icons can't be compared directly, so both are drawn at 16 pixels and compared as images.
        // An icon that is missing or equals the style's save icon counts as no printer, which is
        // the result expected of the plain edition.
        const QImage save = preview->style()->standardIcon(QStyle::SP_DialogSaveButton).pixmap(16).toImage();
        const QIcon icon = preview->findChild<QAction *>(QStringLiteral("printAction"))->icon();
        printerIcon = !icon.isNull() && icon.pixmap(16).toImage() != save;
        static_cast<QDialog *>(preview)->reject();
    });
    w.Button4->click();
    QCOMPARE(boxes.windowsHandled, 1);
    QVERIFY2(school ? order.startsWith(QLatin1String("printAction closeAction")) : order.endsWith(QLatin1String("closeAction")),
             qPrintable(order));
    QCOMPARE(printerIcon, school);
}

// The school's edition: every kind of widget shows its text in the one screen family, the grid's
// filter bar among them, and the rows of a grid are tall enough for it.
void TestOfficeTools::oneFontFamily()
{
    TestDatabase db(QStringLiteral("sqlite"));
    const Ini ini(true);
    ui::installFontSubstitutions();
    // The guard is declared after `ini` and so runs before its destructor. It therefore removes
    // the file itself first: the fonts installed again must be those of a program without it.
    // Removing the file a second time in ~Ini does no harm.
    const auto restore = qScopeGuard([] { QFile::remove(Ini::path()); ui::installFontSubstitutions(); });
    TrequiredHoursWindow w;
    w.show();
    w.DBGridEh1->openFilterBar();
    QList<QWidget *> widgets{w.DBGridEh1, w.DBGridEh1->horizontalHeader(), w.Edit1, w.ComboBox1, w.Button1, w.Label1,
                             w.DBGridEh1->filterBar()};
    // The fields inside the filter bar are separate widgets with fonts of their own, so they are
    // added one by one; the bar has to be open by now for them to be found.
    widgets += w.DBGridEh1->filterBar()->findChildren<QWidget *>();
    // QFontInfo tells the family really used on screen after substitution, while the font itself
    // would only repeat the name that was asked for.
    for (QWidget *widget : widgets)
        QVERIFY2(QFontInfo(widget->font()).family() == ui::screenFamily(),
                 qPrintable(widget->metaObject()->className() + QStringLiteral(": ") + QFontInfo(widget->font()).family()));
    // Menus, tips and message boxes aren't open here, so their class fonts are asked of the
    // application instead.
    for (const char *name : {"QMenu", "QMenuBar", "QHeaderView", "QTipLabel", "QMessageBox", "QToolButton"})
        QCOMPARE(QApplication::font(name).family(), ui::screenFamily());
    QVERIFY(w.DBGridEh1->verticalHeader()->defaultSectionSize() >= ui::rowHeightFor(w.DBGridEh1->font()));
}

// Makes a main with a QApplication, which the widgets and Ini's applicationDirPath need, and runs
// the class. The moc file is included below because the class with Q_OBJECT is declared in this
// source and not in a header.
QTEST_MAIN(TestOfficeTools)
#include "tst_officetools.moc"
