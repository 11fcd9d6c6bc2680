// The office's face of the windows, with and without [ui] school = 1: what the boxes and captions
// show at first, what printed lists are titled, the keys (Esc's question, Enter, the menus'
// mnemonics and F10) and columns as wide as their texts, on screen and on paper.
#include "app/commands.h"
#include "data/datamodule.h"
#include "forms/dormitory/Unit5.h"
#include "forms/editors/NwInfo.h"
#include "forms/editors/Unit14.h"
#include "forms/queries/Unit12.h"
#include "forms/queries/Unit6.h"
#include "forms/queries/Unit7.h"
#include "forms/registers/Unit3.h"
#include "forms/registers/UnitBJ.h"
#include "forms/registers/pingding.h"
#include "forms/shell/Unit1.h"
#include "forms/shell/Unit2.h"
#include "report/gridreport.h"
#include "report/reportfonts.h"
#include "report/reportlayout.h"
#include "report/reportpreview.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/testdb.h"
#include "ui/grid.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

using jxtest::child;
using jxtest::ModalAnswerer;
using jxtest::TestDatabase;

namespace {

// SysConfig.ini beside the test program (where the program reads it), for as long as this lives.
class Edition {
public:
    // With both flags false no file is written, so such a case runs with no settings file at all.
    // Each case makes its Edition before its window; locals go in reverse order, so the window is
    // gone before the file is removed.
    explicit Edition(bool school, bool dormitory = false)
    {
        if (!school && !dormitory)
            return;
        QFile file(path());
        // qFatal ends the whole run: going on without the file would test the ordinary edition
        // under the school's name.
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path()));
        // The section line comes first so that both keys fall under [ui]. Edition(true, true)
        // gives "[ui]", "school = 1", "dormitory = 1"; the local QFile closes as the constructor
        // ends, so the text is on disk before a window is made.
        file.write("[ui]\n");
        if (school)
            file.write("school = 1\n");
        if (dormitory)
            file.write("dormitory = 1\n");
    }
    // Removing a file that was not written merely returns false, so this also suits the case with
    // both flags false. The path is one and the same for each Edition, so two must not live at
    // once: the first to go would take the other's file with it.
    ~Edition() { QFile::remove(path()); }
    static QString path() { return QCoreApplication::applicationDirPath() + QStringLiteral("/SysConfig.ini"); }
};

using Factory = std::function<QWidget *()>;
// The map is built once and holds recipes, not windows: a new window is made at each call of the
// returned function, after the case has written its settings file. The caller owns the window. A
// name not in the map gives an empty function, which throws std::bad_function_call when called.
Factory factoryOf(const QString &window)
{
    static const QHash<QString, Factory> factories = {
        {QStringLiteral("formYX"), [] { return new TformYX; }},
        {QStringLiteral("frmBj"), [] { return new TfrmBj; }},
        {QStringLiteral("xsxxll"), [] { return new Txsxxll; }},
        {QStringLiteral("Form14"), [] { return new TForm14; }},
        {QStringLiteral("nwFrm"), [] { return new TnwFrm; }},
        {QStringLiteral("zsfp"), [] { return new Tzsfp; }},
        {QStringLiteral("gjcx"), [] { return new Tgjcx; }},
        {QStringLiteral("xskxxcx"), [] { return new Txskxxcx; }},
        {QStringLiteral("zscx"), [] { return new Tzscx; }},
    };
    return factories.value(window);
}

// A failure comes back as text instead of stopping the case: if the program cannot start, takes
// over a minute or exits with an error, the caller's comparison fails and shows, for example,
// "<pdftotext failed>".
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(program);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The first page's text, as the report printed into a PDF reads back.
QString pdfText(const QString &path)
{
    // -layout keeps the arrangement of the page, so the title comes out as the first line, which
    // printTitles relies on; UTF-8 matches the decoding in run(), and the last "-" sends the text
    // to standard output.
    return run(QStringLiteral("pdftotext"),
               {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
}

// Prints the report that the preview shows into `pdf`, then closes the preview.
void printPreviewTo(QWidget *window, const QString &pdf, report::ReportLayout *layout = nullptr)
{
    // The modal helper hands over a plain QWidget. If it is no report preview, nothing is printed
    // or closed here and `layout` keeps its former value.
    auto *preview = qobject_cast<report::ReportPreview *>(window);
    if (!preview)
        return;
    // Copied out while the preview is still open, so that the caller can examine the columns after
    // it has closed.
    if (layout)
        *layout = preview->layout();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // Printing comes before reject(), which closes the preview and lets the click that opened it
    // return to the test.
    preview->printTo(printer);
    preview->reject();
}

// Calls `rows` at once for each backend the environment offers, so a lambda may capture the
// caller's locals by reference. The columns must be added before, and each row name has to carry
// the backend to stay distinct.
void addBackendCases(const std::function<void(const QString &backend)> &rows)
{
    for (const QString &backend : jxtest::backends())
        rows(backend);
}

// The user drags the right edge of `column` until the column is `width` pixels wide.
void dragColumn(ui::DataGrid *grid, int column, int width)
{
    // Press and target both lie one pixel inside an edge, so the difference between them is
    // exactly the change in width. A column at 200 that is 80 wide is pressed at 279; for a width
    // of 51 the pointer goes to 250, and 80 - 29 = 51.
    QHeaderView *h = grid->horizontalHeader();
    QWidget *vp = h->viewport();
    const QPoint edge(h->sectionViewportPosition(column) + h->sectionSize(column) - 1, h->height() / 2);
    const QPoint to(h->sectionViewportPosition(column) + width - 1, h->height() / 2);
    // The events go straight to the header's viewport and are handled before sendEvent returns, so
    // the new size can be read at once. The move names no button of its own but has the left one
    // held, and the release leaves none held, as in a real drag.
    QMouseEvent press(QEvent::MouseButtonPress, edge, vp->mapToGlobal(edge), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &press);
    QMouseEvent move(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, vp->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(vp, &release);
}

// 恢复默认列宽: the widths the user dragged are forgotten (they live in the user's settings, and
// would carry over into the next case).
void forgetDraggedWidths(ui::DataGrid *grid)
{
    // The action is looked up by object name, which does not change with the caption's wording.
    grid->contextMenu()->findChild<QAction *>(QStringLiteral("gridRestoreWidthsAction"))->trigger();
}

// The texts keep their "&", so menuKeys compares the mnemonics along with the words; hidden menus
// are left out, in the order of the menu bar.
QStringList visibleMenuTitles(const TForm2 &w)
{
    QStringList menus;
    for (QAction *a : w.MainMenu1->actions())
        if (a->isVisible())
            menus << a->text();
    return menus;
}

} // namespace

// Qt Test calls each _data slot first and then runs the slot of the same name once per row. Each
// case builds what it needs and drops it at its end; two things outlive a window and could leak
// into the next case, the settings file and the dragged column widths, so Edition and
// forgetDraggedWidths clear them.
class TestOfficeTexts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void firstTexts_data();
    void firstTexts();
    void queryCaptions_data();
    void queryCaptions();
    void printTitles_data();
    void printTitles();
    void otherMenu_data();
    void otherMenu();
    void menuKeys_data();
    void menuKeys();
    void escAsks_data();
    void escAsks();
    void loginEscAsksNothing();
    void enterRunsDefault_data();
    void enterRunsDefault();
    void gridFitsTexts_data();
    void gridFitsTexts();
    void reportFit_data();
    void reportFit();
    void reportPrintsWhole_data();
    void reportPrintsWhole();
};

void TestOfficeTexts::initTestCase()
{
    // A failure here keeps Qt Test from running the cases. That also protects a file someone put
    // there: Edition would overwrite it and then delete it.
    QVERIFY2(!QFileInfo::exists(Edition::path()), "a SysConfig.ini beside the test would change the cases");
}

// What a box or caption shows when its window first shows.
void TestOfficeTexts::firstTexts_data()
{
    QTest::addColumn<bool>("school");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    // One entry gives two rows, the text without school = 1 and the text with it, so these 13
    // entries make 26 cases. An empty school text means that the box starts empty; FlatComboBox7
    // reads the same in both.
    const struct {
        const char *window, *control, *parts, *school;
    } cases[] = {
        {"formYX", "Edit1", "新增测试", ""},
        {"frmBj", "Edit1", "小型货车", ""},
        {"frmBj", "Edit2", "A00001", ""},
        {"zsfp", "Label5", "院系", "车牌号"},
        {"zsfp", "Label6", "专业", "驾照等级"},
        {"zsfp", "Label3", "院系，专业，年级，班级可选", "车牌号，驾照等级，年级，班级可选"},
        {"gjcx", "FlatCheckBox5", "院系", "车牌号"},
        {"gjcx", "FlatCheckBox6", "专业", "驾照等级"},
        {"gjcx", "FlatComboBox5", "----------请选择院系----------", "---------请选择车牌号---------"},
        {"gjcx", "FlatComboBox6", "----------请选择专业----------", "--------请选择驾照等级--------"},
        {"gjcx", "FlatComboBox7", "----------请选择年级----------", "----------请选择年级----------"},
        {"xskxxcx", "Label3", "按院系查询", "按车牌号查询"},
        {"xskxxcx", "Label4", "按专业查询", "按驾照等级查询"},
    };
    for (const auto &c : cases) {
        // Window and control are both in the row name because several controls belong to one
        // window.
        QTest::addRow("parts %s %s", c.window, c.control) << false << c.window << c.control << QString::fromUtf8(c.parts);
        QTest::addRow("school %s %s", c.window, c.control) << true << c.window << c.control << QString::fromUtf8(c.school);
    }
}

void TestOfficeTexts::firstTexts()
{
    QFETCH(bool, school);
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, text);
    TestDatabase db(QStringLiteral("sqlite"));
    Edition edition(school);
    ModalAnswerer boxes;
    // Made last, after the database and the settings file are in place, and through the pointer
    // destroyed first, while both still exist.
    std::unique_ptr<QWidget> w(factoryOf(window)());
    w->show();
    QWidget *c = w->findChild<QWidget *>(control);
    QVERIFY(c);
    QString shown;
    // The control is read by its kind: check boxes come under QAbstractButton, and a combo box is
    // read by its current text, which is the prompt line while nothing has been chosen.
    if (auto *edit = qobject_cast<QLineEdit *>(c))
        shown = edit->text();
    else if (auto *label = qobject_cast<QLabel *>(c))
        shown = label->text();
    else if (auto *box = qobject_cast<QAbstractButton *>(c))
        shown = box->text();
    else if (auto *combo = qobject_cast<QComboBox *>(c))
        shown = combo->currentText();
    QCOMPARE(shown, text);
    // Opening the window must not have raised a message either.
    QCOMPARE(boxes.count(), 0);
}

// The query windows' columns over a trainee's yx and zy.
void TestOfficeTexts::queryCaptions_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("school");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("titles");
    addBackendCases([](const QString &backend) {
        // In each window the two lists differ at positions 4 and 5, counted from 0: 部门 and 教练
        // become 车牌号 and 驾照等级. The other titles must stay as they are in both editions.
        const struct {
            const char *window;
            QStringList parts, school;
        } cases[] = {
            {"gjcx", {"学号", "姓名", "性别", "籍贯", "部门", "教练", "年级"},
             {"学号", "姓名", "性别", "籍贯", "车牌号", "驾照等级", "年级"}},
            {"xskxxcx", {"学号", "姓名", "性别", "籍贯", "部门", "教练", "年级", "班级"},
             {"学号", "姓名", "性别", "籍贯", "车牌号", "驾照等级", "年级", "班级"}},
            {"zscx", {"学号", "姓名", "性别", "籍贯", "部门", "教练", "级别", "班级"},
             {"学号", "姓名", "性别", "籍贯", "车牌号", "驾照等级", "级别", "班级"}},
        };
        for (const auto &c : cases) {
            QTest::addRow("%s parts %s", qPrintable(backend), c.window) << backend << false << c.window << c.parts;
            QTest::addRow("%s school %s", qPrintable(backend), c.window) << backend << true << c.window << c.school;
        }
    });
}

void TestOfficeTexts::queryCaptions()
{
    QFETCH(QString, backend);
    QFETCH(bool, school);
    QFETCH(QString, window);
    QFETCH(QStringList, titles);
    TestDatabase db(backend);
    // The one trainee that each of the three searches below must find; yx holds 京A1, the value
    // looked for in the grid at the end.
    db.exec(QStringLiteral("insert into 受训人员信息(xh,xm,xb,jg,yx,zy,nj,bj) values('1','张三','男','北京','京A1','C1','2024','1')"));
    db.exec(QStringLiteral("insert into zs(xh,sslh,ssh) values('1','1','101')"));
    Edition edition(school);
    ModalAnswerer boxes;
    std::unique_ptr<QWidget> w(factoryOf(window)());
    w->show();
    // Each window has its own way to the row. Here 张, just the beginning of 张三, is enough, with
    // three of the check boxes cleared first; xskxxcx is given the whole name.
    if (window == QLatin1String("gjcx")) {
        for (const char *name : {"FlatCheckBox8", "FlatCheckBox9", "FlatCheckBox10"})
            child<QCheckBox>(w.get(), name)->setChecked(false);
        child<QLineEdit>(w.get(), "FlatEdit1")->setText(QStringLiteral("张"));
        child<QRadioButton>(w.get(), "FlatRadioButton2")->setChecked(true);
        child<QPushButton>(w.get(), "FlatSpeedButton2")->click();
    } else if (window == QLatin1String("xskxxcx")) {
        child<QLineEdit>(w.get(), "FlatEdit2")->setText(QStringLiteral("张三"));
        child<QPushButton>(w.get(), "FlatSpeedButton2")->click();
    } else {
        // The values are those of the zs row, sslh 1 and ssh 101. The lists are filled by hand, so
        // the case does not depend on what the window itself would offer in them.
        for (const auto &[name, value] : {std::pair{"FlatComboBox1", "1"}, std::pair{"FlatComboBox2", "101"}}) {
            auto *combo = child<QComboBox>(w.get(), name);
            ui::fillPickList(combo, {QString::fromLatin1(value)});
            combo->setCurrentIndex(0);
        }
        child<QPushButton>(w.get(), "FlatSpeedButton3")->click();
    }
    auto *grid = child<ui::DataGrid>(w.get(), "DBGrid1");
    QCOMPARE(jxtest::titles(grid), titles);
    // Column 4 shows yx under either title: the edition changes the heading and not the data. It
    // also proves that the search found the row, since titles alone could be right over an empty
    // grid.
    QCOMPARE(grid->cellText(0, 4), QStringLiteral("京A1"));
    QCOMPARE(boxes.count(), 0);
}

// A printed list's title: the window's caption, or in the school's edition what the list holds.
// The registers print from the grid's 打印…, the editors from their 打印 button (through the preview).
void TestOfficeTexts::printTitles_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("school");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");
    // Window, title without school = 1, title with it. The first is the window's caption, the
    // second names the list.
    const struct {
        const char *window, *parts, *school;
    } cases[] = {
        {"formYX", "部门管理", "部门名册"}, {"frmBj", "车辆管理", "车辆名册"}, {"xsxxll", "新生信息操作", "学员名册"},
        {"Form14", "教练用操作", "教练名册"}, {"nwFrm", "等级信息", "驾照等级表"},
    };
    addBackendCases([&](const QString &backend) {
        for (const auto &c : cases) {
            QTest::addRow("%s parts %s", qPrintable(backend), c.window)
                << backend << false << c.window << QString::fromUtf8(c.parts);
            QTest::addRow("%s school %s", qPrintable(backend), c.window)
                << backend << true << c.window << QString::fromUtf8(c.school);
        }
    });
}

void TestOfficeTexts::printTitles()
{
    QFETCH(QString, backend);
    QFETCH(bool, school);
    QFETCH(QString, window);
    QFETCH(QString, title);
    TestDatabase db(backend);
    // Rows for formYX and Form14 to list; the other three windows get none here, and their title
    // must print all the same.
    db.exec(QStringLiteral("insert into 部门(名称) values('培训部')"));
    db.exec(QStringLiteral("insert into 教练(名称,电话,性别) values('王教练','13800000000','男')"));
    Edition edition(school);
    ModalAnswerer boxes;
    std::unique_ptr<QWidget> w(factoryOf(window)());
    w->show();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("list.pdf"));
    // Having a Button4 decides the path: such a window prints through its preview, the others
    // straight from the grid.
    if (auto *button = w->findChild<QPushButton *>(QStringLiteral("Button4"))) {
        // The handler has to be set before the click, because the preview runs inside click(): by
        // the time that returns, the PDF is written and the preview closed.
        boxes.handleNextWindow([&](QWidget *preview) { printPreviewTo(preview, pdf); });
        button->click();
        QCOMPARE(boxes.windowsHandled, 1);
    } else {
        auto *grid = child<ui::DataGrid>(w.get(), "DBGrid1");
        QCOMPARE(grid->caption(), title); // what the grid's 打印… and 导出… are titled
        // The grid's caption is passed on as the title, so the PDF shows the text just compared
        // and not a second copy of it.
        QVERIFY(report::printGridReportToPdf(grid, grid->caption(), pdf));
    }
    const QString text = pdfText(pdf);
    // Trimmed because -layout may put spaces before a title that does not start at the left
    // margin.
    QCOMPARE(text.section(QLatin1Char('\n'), 0, 0).trimmed(), title);
    QCOMPARE(boxes.count(), 0);
}

// 其它操作 (with the dormitory windows on): its entries open the windows they name, or are left
// out where the program has none.
void TestOfficeTexts::otherMenu_data()
{
    QTest::addColumn<bool>("school");
    QTest::addColumn<QStringList>("entries");
    // Six entries without school = 1 and four with it: 违章情况 and 宿舍费用操作 drop out, the rest keep
    // their order.
    QTest::newRow("parts") << false
                           << QStringList{"违章情况", "条例信息", "宿舍费用操作", "宿舍奖罚操作", "内务评定", "成绩"};
    QTest::newRow("school") << true << QStringList{"条例信息", "宿舍奖罚操作", "内务评定", "成绩"};
}

void TestOfficeTexts::otherMenu()
{
    QFETCH(bool, school);
    QFETCH(QStringList, entries);
    // The second flag turns the dormitory windows on in both rows, so the editions differ in the
    // school key alone.
    Edition edition(school, true);
    TForm2 w(mainWindowTable());
    w.show();
    QVERIFY(w.mnuOther);
    QStringList shown;
    for (QAction *a : w.mnuOther->actions())
        if (!a->isSeparator() && a->isVisible())
            shown << a->text();
    QCOMPARE(shown, entries);
    // In the school's edition these two members are null, not merely hidden, so code that uses
    // them must test them first.
    QCOMPARE(!w.N23, school);
    QCOMPARE(!w.N2, school);
}

// The menus' captions, and the keys that open them.
void TestOfficeTexts::menuKeys_data()
{
    QTest::addColumn<bool>("school");
    QTest::addColumn<QStringList>("menus");
    // Without school = 1 the titles carry no mnemonic, and the keys below must then open nothing.
    QTest::newRow("parts") << false << QStringList{"文件", "数据操作", "关于"};
    QTest::newRow("school") << true << QStringList{"文件(&F)", "数据操作(&D)", "教学管理", "收费管理", "关于(&H)"};
}

void TestOfficeTexts::menuKeys()
{
    QFETCH(bool, school);
    QFETCH(QStringList, menus);
    Edition edition(school);
    TForm2 w(mainWindowTable());
    w.show();
    // The keys go to a window that must really be on screen first, or they could be lost and the
    // case would depend on timing.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(visibleMenuTitles(w), menus);
    // Waits up to a second for the menu, then hides it and clears the menu bar's active action, so
    // that the next key starts from a closed bar. Where no menu is expected the full second passes
    // before the answer is false.
    const auto opened = [&](QMenu *menu) {
        const bool open = QTest::qWaitFor([&] { return menu->isVisible(); }, 1000);
        menu->hide();
        w.MainMenu1->setActiveAction(nullptr);
        return open;
    };
    // F10 is to open the first menu, N1, as Alt+D opens N5; both are tried in either edition,
    // since without school = 1 neither may open.
    QTest::keyClick(&w, Qt::Key_F10);
    QCOMPARE(opened(w.N1), school);
    QTest::keyClick(&w, Qt::Key_D, Qt::AltModifier);
    QCOMPARE(opened(w.N5), school);
    if (school) {
        // Alt+T must work although no title in the list above shows a "&T".
        QTest::keyClick(&w, Qt::Key_T, Qt::AltModifier);
        QVERIFY(opened(w.mnuSchool));
    }
}

// Esc in a window where the user typed: the question first, in the school's edition only.
void TestOfficeTexts::escAsks_data()
{
    QTest::addColumn<bool>("school");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("then"); // "": nothing; "add": 增加 clicked; "refused": 增加 fails
    // The button pressed if the question comes. Rows that expect no question answer No, so an
    // unexpected one would leave the window open and fail the check on `closed` as well.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closed");
    QTest::newRow("parts typed") << false << "Sales" << "" << int(QMessageBox::No) << false << true;
    QTest::newRow("school untouched") << true << "" << "" << int(QMessageBox::No) << false << true;
    QTest::newRow("school typed, no") << true << "Sales" << "" << int(QMessageBox::No) << true << false;
    QTest::newRow("school typed, yes") << true << "Sales" << "" << int(QMessageBox::Yes) << true << true;
    // 增加 has stored the text, so closing loses nothing; in the refused row below, the same click
    // stores nothing and the question must still come.
    QTest::newRow("school typed, added") << true << "Sales" << "add" << int(QMessageBox::No) << false << true;
    // 增加 with the box emptied does nothing: nothing typed is left to lose.
    QTest::newRow("school emptied, add") << true << "" << "add" << int(QMessageBox::No) << false << true;
    QTest::newRow("school typed, add refused") << true << "Sales" << "refused" << int(QMessageBox::No) << true << false;
}

void TestOfficeTexts::escAsks()
{
    QFETCH(bool, school);
    QFETCH(QString, typed);
    QFETCH(QString, then);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, closed);
    TestDatabase db(QStringLiteral("sqlite"));
    Edition edition(school);
    ModalAnswerer boxes;
    TformYX w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *edit = child<QLineEdit>(&w, "Edit1");
    // Without school = 1 the box starts with 新增测试; selecting all and deleting leaves `typed` as
    // its whole content. In the school's edition it is empty already, so with nothing typed the
    // Delete changes nothing.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete); // typing that leaves the box empty is typing too
    QTest::keyClicks(edit, typed);
    // Dropped after the window has shown, so its first reading succeeds and it is the save that
    // the database refuses.
    if (then == QLatin1String("refused"))
        db.exec(QStringLiteral("drop table 部门"));
    if (!then.isEmpty()) {
        child<QPushButton>(&w, "b_bc")->click();
        // The refusal's own message is counted and then cleared, so that the count after Esc
        // covers the question alone.
        QCOMPARE(boxes.count(), then == QLatin1String("refused") ? 1 : 0); // the database's refusal
        boxes.clear();
    }
    // Set before the key is sent, because the question is modal and has to be answered while
    // keyClick is still running.
    boxes.answer(QMessageBox::StandardButton(answer));
    QTest::keyClick(edit, Qt::Key_Escape);
    QCOMPARE(boxes.count(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(boxes.last().text, QStringLiteral("有未保存的内容，确定关闭吗？"));
        QCOMPARE(boxes.last().icon, QMessageBox::Question);
        QCOMPARE(boxes.last().buttons, QMessageBox::Yes | QMessageBox::No);
    }
    // With nothing asked, or Yes, the window closes; No must leave it open.
    QCOMPARE(!w.isVisible(), closed);
}

// A typed password is nothing to keep: the login window's Esc asks nothing (and stays, as it always did).
void TestOfficeTexts::loginEscAsksNothing()
{
    TestDatabase db(QStringLiteral("sqlite"));
    // The school's edition, since it is the one in which other windows ask.
    Edition edition(true);
    ModalAnswerer boxes;
    TForm1 w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *password = child<QLineEdit>(&w, "FlatEdit1");
    password->setFocus();
    QTest::keyClicks(password, QStringLiteral("secret"));
    QTest::keyClick(password, Qt::Key_Escape);
    QCOMPARE(boxes.count(), 0);
    QVERIFY(w.isVisible());
}

// Enter in a box runs the window's default button in the school's edition.
void TestOfficeTexts::enterRunsDefault_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("school");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("table");
    addBackendCases([](const QString &backend) {
        for (const char *w : {"formYX", "Form14"}) {
            // qstrcmp compares the letters; == on two char pointers would compare addresses.
            const QString table = QString::fromUtf8(qstrcmp(w, "formYX") == 0 ? "部门" : "教练");
            QTest::addRow("%s parts %s", qPrintable(backend), w) << backend << false << w << table;
            QTest::addRow("%s school %s", qPrintable(backend), w) << backend << true << w << table;
        }
    });
}

void TestOfficeTexts::enterRunsDefault()
{
    QFETCH(QString, backend);
    QFETCH(bool, school);
    QFETCH(QString, window);
    QFETCH(QString, table);
    TestDatabase db(backend);
    Edition edition(school);
    ModalAnswerer boxes;
    std::unique_ptr<QWidget> w(factoryOf(window)());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto *first = child<QLineEdit>(w.get(), "Edit1");
    first->setText(QStringLiteral("新名称"));
    // A window that has Edit2 gets a phone number in it; one without it goes on with the name
    // alone.
    if (auto *phone = w->findChild<QLineEdit *>(QStringLiteral("Edit2")))
        phone->setText(QStringLiteral("13800000000"));
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Return);
    // Enter must add exactly one row in the school's edition and none in the other, in both with
    // the window still open and no message.
    QCOMPARE(db.count(table), school ? 1 : 0);
    QVERIFY(w->isVisible());
    QCOMPARE(boxes.count(), 0);
}

// Grid columns fit their texts in the school's edition; a width the user dragged stays.
void TestOfficeTexts::gridFitsTexts_data()
{
    QTest::addColumn<bool>("school");
    QTest::addColumn<bool>("dragged");
    QTest::newRow("parts") << false << false;
    QTest::newRow("school") << true << false;
    QTest::newRow("school, dragged") << true << true;
}

void TestOfficeTexts::gridFitsTexts()
{
    QFETCH(bool, school);
    QFETCH(bool, dragged);
    TestDatabase db(QStringLiteral("sqlite"));
    db.exec(QStringLiteral("insert into 部门(名称) values('市场营销')"));
    db.exec(QStringLiteral("insert into 教练(名称,电话,性别) values('王教练','13800000000','男')"));
    // The fourteen digits go into nj, shown in the plate column; in the grid's font they need more
    // than the 80 pixels that the window gives it.
    db.exec(QStringLiteral("insert into 车辆(yx,zy,bj,nj) values('市场营销','王教练','小型客车','12345678901234')"));
    Edition edition(school);
    ModalAnswerer boxes;
    const int plate = 3; // 牌照, given 80 pixels
    // The drag happens in a window of its own, destroyed at the end of this block. The window made
    // next can know the 51 pixels only from the user's settings, so the case tests the saved width
    // and not the one on screen.
    if (dragged) {
        TfrmBj w;
        w.show();
        auto *grid = child<ui::DataGrid>(&w, "DBGrid1");
        dragColumn(grid, plate, 51);
        QCOMPARE(grid->horizontalHeader()->sectionSize(plate), 51);
    }
    TfrmBj w;
    w.show();
    auto *grid = child<ui::DataGrid>(&w, "DBGrid1");
    const int width = grid->horizontalHeader()->sectionSize(plate);
    // Measured in the grid's own font, so the comparison holds whatever font the machine has. The
    // school's case also demands that the text be wider than 80, or a column left alone would pass
    // too.
    const int text = grid->fontMetrics().horizontalAdvance(QStringLiteral("12345678901234"));
    if (dragged)
        QCOMPARE(width, 51);
    else if (school)
        QVERIFY2(width > text && text > 80, qPrintable(QStringLiteral("%1 <= %2").arg(width).arg(text)));
    else
        QCOMPARE(width, 80);
    // A column whose texts are narrower keeps the width the window gives it.
    QCOMPARE(grid->horizontalHeader()->sectionSize(0), 120);
    // The other two rows dragged nothing and have nothing to forget.
    if (dragged)
        forgetDraggedWidths(grid);
}

// The pure step: widths fitted to texts, then to the page.
void TestOfficeTexts::reportFit_data()
{
    // Each row gives the window's widths, the widths the texts need and the result, which is in no
    // row below the given width. With four equal claims on 723 pixels each share is 180.75, cut to
    // 180, hence 100 + 180 = 280.
    QTest::addColumn<QVector<int>>("given");
    QTest::addColumn<QVector<int>>("needed");
    QTest::addColumn<QVector<int>>("widths");
    QTest::newRow("texts fit") << QVector<int>{80, 60} << QVector<int>{40, 60} << QVector<int>{80, 60};
    QTest::newRow("a long number grows") << QVector<int>{40, 60} << QVector<int>{90, 30} << QVector<int>{90, 60};
    QTest::newRow("up to the limit") << QVector<int>{40} << QVector<int>{900} << QVector<int>{report::kMaxFittedColumnWidth};
    // With no measurements the given widths come back unchanged, so the two lists need not be
    // equally long.
    QTest::newRow("no texts measured") << QVector<int>{40, 50} << QVector<int>{} << QVector<int>{40, 50};
    // Four columns of 300 wanted, 100 given: the landscape page's 1123 pixels leave 723 to share.
    QTest::newRow("the page decides") << QVector<int>{100, 100, 100, 100} << QVector<int>{300, 300, 300, 300}
                                      << QVector<int>{280, 280, 280, 280};
    // The given widths take 1020 of the 1123 pixels and leave 103. The third column alone wants
    // more, 300 in fact, and gets all that is left: 20 + 103 = 123.
    QTest::newRow("shared by what each wanted") << QVector<int>{500, 500, 20} << QVector<int>{0, 0, 320}
                                                << QVector<int>{500, 500, 123};
    // 1400 pixels are already over the page: there is nothing to share, and the columns are not
    // narrowed either.
    QTest::newRow("given wider than the page") << QVector<int>{700, 700} << QVector<int>{800, 800}
                                               << QVector<int>{700, 700};
}

// Runs without a settings file and still gets wider columns, so the choice between the editions is
// not made in fitColumnWidths.
void TestOfficeTexts::reportFit()
{
    QFETCH(QVector<int>, given);
    QFETCH(QVector<int>, needed);
    QFETCH(QVector<int>, widths);
    QCOMPARE(report::fitColumnWidths(given, needed), widths);
}

// The editor's printout: a ten-digit number and a long name print whole in the school's edition,
// from columns dragged too narrow for them on screen; without it the grid's widths print as they are.
void TestOfficeTexts::reportPrintsWhole_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("school");
    addBackendCases([](const QString &backend) {
        QTest::addRow("%s parts", qPrintable(backend)) << backend << false;
        QTest::addRow("%s school", qPrintable(backend)) << backend << true;
    });
}

void TestOfficeTexts::reportPrintsWhole()
{
    QFETCH(QString, backend);
    QFETCH(bool, school);
    TestDatabase db(backend);
    db.exec(QStringLiteral("insert into 等级(名称,金额) values('C1手动挡小型汽车', '1234567890')"));
    Edition edition(school);
    ModalAnswerer boxes;
    TnwFrm w;
    w.show();
    auto *grid = child<ui::DataGrid>(&w, "DBGridEh1");
    // The user made both columns narrower than their texts on screen: paper still shows them whole.
    for (int c = 0; c < grid->columnCountShown(); ++c) {
        // 40 pixels are too few for either text; checking each drag makes sure that the printout
        // starts from narrow columns.
        dragColumn(grid, c, 40);
        QCOMPARE(grid->columnWidthPx(c), 40);
    }
    // A guard, because a failing QCOMPARE returns from the function at once and the saved widths
    // would stay for later cases. Declared after the window, it runs while the grid still exists.
    const auto forget = qScopeGuard([&] { forgetDraggedWidths(grid); });
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("grades.pdf"));
    report::ReportLayout layout;
    // Besides writing the PDF, the handler fills `layout`, which the width checks below need after
    // the preview has closed.
    boxes.handleNextWindow([&](QWidget *preview) { printPreviewTo(preview, pdf, &layout); });
    child<QPushButton>(&w, "Button4")->click();
    QCOMPARE(boxes.windowsHandled, 1);
    QCOMPARE(layout.columns.size(), 2);
    const QFont font = report::baseFont();
    // Measured in the report's font, not the grid's, and rounded up: the cell widths are whole
    // pixels, and a fraction cut off would let a column pass that is slightly too narrow.
    const int name = int(std::ceil(report::textWidth(font, QStringLiteral("C1手动挡小型汽车"))));
    const int amount = int(std::ceil(report::textWidth(font, QStringLiteral("1234567890"))));
    if (school) {
        QVERIFY(layout.columns.at(0).valueCell.width >= name);
        QVERIFY(layout.columns.at(1).valueCell.width >= amount);
        // The widths alone do not show what reached the paper, so both texts are also looked for
        // in the PDF.
        const QString text = pdfText(pdf);
        QVERIFY2(text.contains(QStringLiteral("C1手动挡小型汽车")) && text.contains(QStringLiteral("1234567890")),
                 qPrintable(text));
    } else {
        // The dragged 40 pixels go to paper unfitted; the value cell is two pixels narrower than
        // its column, so 38.
        QCOMPARE(layout.columns.at(0).valueCell.width, 40 - 2);
        QCOMPARE(layout.columns.at(1).valueCell.width, 40 - 2);
    }
}

// The application object made here must exist before the first case: the windows need it, and
// Edition::path() asks it for the program's directory.
QTEST_MAIN(TestOfficeTexts)
#include "tst_officetexts.moc"
