// The query windows: student query, dormitory statistics, accommodation query and the query launcher.
#include "app/windowlist.h"
#include "data/connectionuse.h"
#include "data/datamodule.h"
#include "data/query.h"
#include "data/text.h"
#include "forms/queries/Unit6.h"
#include "forms/queries/Unit7.h"
#include "forms/queries/Unit8.h"
#include "forms/queries/Unit9.h"
#include "forms/shell/Unit2.h"
#include "support/bulk.h"
#include "support/modal.h"
#include "support/controls.h"
#include "support/testdb.h"
#include "ui/grid.h"
#include <QtTest>

using jxtest::ModalAnswerer;
using jxtest::TestDatabase;

namespace {
using jxtest::gridColumn;
using jxtest::items;
using jxtest::sorted;
using jxtest::titles;
using jxtest::widths;


// Four trainees (one without a department, one with a quote in the name), three rooms in two
// buildings sharing room number 101, three allocations (one for a number with no trainee row).
void seed(TestDatabase &db)
{
    const QList<QStringList> trainees{
        {"T001", "张三", "男", "北京", "一部", "王教练", "2023", "甲班"},
        {"T002", "李四", "女", "上海", "二部", "李教练", "2023", "乙班"},
        {"T003", "王五", "男", "天津", "<NULL>", "王教练", "2024", "甲班"},
        {"T004", "O'Neil", "男", "广州", "一部", "李教练", "2024", "乙班"},
    };
    for (const QStringList &t : trainees) {
        SqlParams p;
        const char *names[] = {"xh", "xm", "xb", "jg", "yx", "zy", "nj", "bj"};
        for (int i = 0; i < 8; ++i)
            p.append({QLatin1String(names[i]), t.at(i) == "<NULL>" ? QVariant() : QVariant(t.at(i))});
        db.exec(QStringLiteral("insert into 受训人员信息 (xh,xm,xb,jg,yx,zy,nj,bj) "
                               "values (:xh,:xm,:xb,:jg,:yx,:zy,:nj,:bj)"),
                p);
    }
    db.exec(QStringLiteral("insert into sskxx (sslh,ssh) values ('1',101),('1',102),('2',101)"));
    db.exec(QStringLiteral("insert into zs (sslh,ssh,xh) values ('1','101','T001'),('2','101','T002'),"
                           "('1','102','X999')"));
}






QStringList memoLines(QPlainTextEdit *memo) { return memo->toPlainText().split(QLatin1Char('\n')); }

// The top-level windows on screen.
QWidgetList visibleWindows()
{
    QWidgetList shown;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            shown << w;
    return shown;
}

const QList<int> kDefaultWidths{100, 100, 100, 100, 100, 100, 100, 100};

} // namespace

class TestQueries : public QObject {
    Q_OBJECT
private slots:
    void accommodationCreatedBeforeDm_data() { jxtest::addBackendRows(); }
    void accommodationCreatedBeforeDm();
    void studentShowing_data() { jxtest::addBackendRows(); }
    void studentShowing();
    void studentShowingLongList_data() { jxtest::addBackendRows(); }
    void studentShowingLongList();
    void studentSearches_data() { jxtest::addBackendRows(); }
    void studentSearches();
    void studentErrorKeepsInput_data() { jxtest::addBackendRows(); }
    void studentErrorKeepsInput();
    void statisticsCounts_data() { jxtest::addBackendRows(); }
    void statisticsCounts();
    void accommodationAnswers_data() { jxtest::addBackendRows(); }
    void accommodationAnswers();
    void accommodationOccupants_data() { jxtest::addBackendRows(); }
    void accommodationOccupants();
    void launcherEndsAtMainWindow_data() { jxtest::addBackendRows(); }
    void launcherEndsAtMainWindow();
    void cleanupTestCase();
};

void TestQueries::cleanupTestCase()
{
    delete dm;
    dm = nullptr;
}

void TestQueries::accommodationCreatedBeforeDm()
{
    QFETCH(QString, backend);
    delete dm;
    dm = nullptr;
    Tzscx w; // as at start-up: before dm exists
    QVERIFY(!dm);
    TestDatabase db(backend);
    seed(db);
    w.show();
    QCOMPARE(items(w.FlatComboBox1).size(), 2);
    w.FlatComboBox1->setCurrentIndex(w.FlatComboBox1->findText("1"));
    w.FlatComboBox2->setCurrentIndex(w.FlatComboBox2->findText("101"));
    w.FlatSpeedButton3->click();
    QCOMPARE(gridColumn(w.DBGrid1, 0), QStringList{"T001"});
}

void TestQueries::studentShowing()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    seed(db);
    ModalAnswerer boxes;
    Txskxxcx w;
    w.FlatEdit1->setText("x");
    w.FlatEdit2->setText("y");
    w.show();
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(w.FlatEdit1->text(), QString());
    QCOMPARE(w.FlatEdit2->text(), QString());
    // Distinct values, a NULL department as one empty entry, nothing picked.
    QCOMPARE(sorted(items(w.FlatComboBox1)), (QStringList{"", "一部", "二部"}));
    QCOMPARE(sorted(items(w.FlatComboBox2)), (QStringList{"李教练", "王教练"}));
    for (QComboBox *c : {w.FlatComboBox1, w.FlatComboBox2}) {
        QCOMPARE(c->currentIndex(), -1);
        QCOMPARE(c->currentText(), QString());
    }
    QCOMPARE(titles(w.DBGrid1), (QStringList{"学号", "姓名", "性别", "籍贯", "部门", "教练", "年级", "班级"}));
    QCOMPARE(sorted(gridColumn(w.DBGrid1, 0)), (QStringList{"T001", "T002", "T003", "T004"}));
    QCOMPARE(widths(w.DBGrid1), kDefaultWidths);

    // After a query the widths are the query's; the next showing rebuilds everything once more.
    w.FlatEdit1->setText("T001");
    w.FlatSpeedButton1->click();
    QCOMPARE(widths(w.DBGrid1), (QList<int>{65, 65, 50, 90, 120, 140, 80, 80}));
    w.hide();
    db.exec(QStringLiteral("insert into 受训人员信息 (xh,xm,yx,zy) values ('T005','新人','三部','王教练')"));
    w.show();
    QCOMPARE(sorted(items(w.FlatComboBox1)), (QStringList{"", "一部", "三部", "二部"}));
    QCOMPARE(sorted(items(w.FlatComboBox2)), (QStringList{"李教练", "王教练"}));
    QCOMPARE(gridColumn(w.DBGrid1, 0).size(), 5);
    QCOMPARE(widths(w.DBGrid1), kDefaultWidths);
    QCOMPARE(w.FlatEdit1->text(), QString());
}

// A list longer than a page: on a server it is read a page at a time in the order of the number,
// and the showing costs one round trip for the pick lists and the first page together, after one
// for the look at the lists' indexes; the rows are those of the plain statement either way.
void TestQueries::studentShowingLongList()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    const int n = 700;
    jxtest::insertRows(db.check(), QStringLiteral("受训人员信息"),
                       {QStringLiteral("xh"), QStringLiteral("xm"), QStringLiteral("yx"), QStringLiteral("zy")}, n,
                       [](int r, int k) -> QVariant {
                           switch (k) {
                           case 0: return QStringLiteral("%1").arg((r * 389) % 700 + 1); // not in number order
                           case 1: return QStringLiteral("学员%1").arg(r);
                           case 2: return r % 9 == 0 ? QVariant() : QVariant(r % 7 == 0 ? QString(QLatin1String("")) : QStringLiteral("部%1").arg(r % 5));
                           default: return QStringLiteral("教练%1").arg(r % 3);
                           }
                       });
    Txskxxcx w;
    Connection &c = *w.ADOQuery1->connection();
    conn::primaryKey(c, QStringLiteral("受训人员信息")); // the session's catalogue, read once at its start
    const quint64 before = conn::roundTripCount(c);
    w.show();
    const quint64 trips = conn::roundTripCount(c) - before;
    const auto plain = [&](const QString &sql) {
        QStringList values;
        for (const QStringList &r : db.rows(sql))
            values << (r.first() == QLatin1String("<NULL>") ? QString() : r.first());
        return values;
    };
    QCOMPARE(sorted(items(w.FlatComboBox1)), sorted(plain(QStringLiteral("select distinct yx from 受训人员信息"))));
    QCOMPARE(sorted(items(w.FlatComboBox2)), sorted(plain(QStringLiteral("select distinct zy from 受训人员信息"))));
    QCOMPARE(w.ADOQuery1->recordCount(), n);
    const QStringList shown = gridColumn(w.DBGrid1, 0);
    if (backend == QLatin1String("postgresql")) {
        QCOMPARE(shown, plain(QStringLiteral("select xh from 受训人员信息 order by xh")));
        QVERIFY2(trips <= 2, qPrintable(QString::number(trips)));
    } else {
        QCOMPARE(sorted(shown), sorted(plain(QStringLiteral("select xh from 受训人员信息"))));
    }
}

void TestQueries::studentSearches()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    seed(db);
    ModalAnswerer boxes;
    Txskxxcx w;
    w.show();

    struct Case {
        const char *name;
        int input; // 1, 2: the edits; 3, 4: the combo boxes
        QString typed;
        QStringList found;
    };
    const QList<Case> cases{
        {"number trimmed", 1, "  T002 ", {"T002"}},
        {"number empty", 1, "", {}},
        {"name trimmed", 2, " 张三  ", {"T001"}},
        {"name with a quote", 2, "O'Neil", {"T004"}},
        {"department", 3, "一部", {"T001", "T004"}},
        {"department not trimmed", 3, " 一部", {}},
        {"department empty misses NULL", 3, "", {}},
        {"coach trimmed", 4, " 王教练 ", {"T001", "T003"}},
        {"coach with a quote", 4, "'", {}},
    };
    for (bool byEnter : {false, true}) {
        for (const Case &c : cases) {
            const QByteArray what = QByteArray(c.name) + (byEnter ? " (Enter)" : " (click)");
            QWidget *input = nullptr;
            QPushButton *button = nullptr;
            switch (c.input) {
            case 1: input = w.FlatEdit1; button = w.FlatSpeedButton1; break;
            case 2: input = w.FlatEdit2; button = w.FlatSpeedButton2; break;
            case 3: input = w.FlatComboBox1->lineEdit(); button = w.FlatSpeedButton3; break;
            default: input = w.FlatComboBox2->lineEdit(); button = w.FlatSpeedButton4; break;
            }
            auto *edit = qobject_cast<QLineEdit *>(input);
            edit->setText(c.typed);
            // The other combo box holds text too: a department or coach query empties both.
            QLineEdit *other = c.input == 3 ? w.FlatComboBox2->lineEdit() : w.FlatComboBox1->lineEdit();
            if (c.input >= 3)
                other->setText(QStringLiteral("其他"));
            if (byEnter)
                QTest::keyClick(input, Qt::Key_Return);
            else
                button->click();
            QVERIFY2(boxes.count() == 0, what);
            // The value is bound, not pasted: the statement text never holds what was typed.
            QVERIFY2(trimBlanks(c.typed).isEmpty() || !w.ADOQuery1->sql().contains(trimBlanks(c.typed)), what);
            QVERIFY2(sorted(gridColumn(w.DBGrid1, 0)) == c.found, what);
            QVERIFY2(titles(w.DBGrid1).size() == 8, what);
            QVERIFY2(widths(w.DBGrid1) == (QList<int>{65, 65, 50, 90, 120, 140, 80, 80}), what);
            if (c.input <= 2) {
                QVERIFY2(edit->text() == c.typed, what); // kept, and Enter typed nothing
            } else {
                QVERIFY2(w.FlatComboBox1->currentText().isEmpty(), what);
                QVERIFY2(w.FlatComboBox2->currentText().isEmpty(), what);
                QVERIFY2(w.FlatComboBox1->count() == 3 && w.FlatComboBox2->count() == 2, what);
            }
        }
    }
}

void TestQueries::studentErrorKeepsInput()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    seed(db);
    Txskxxcx w;
    w.show();
    // The school's records refer to the trainees: they go first.
    db.exec(QStringLiteral("drop table 考试记录"));
    db.exec(QStringLiteral("drop table 学时记录"));
    db.exec(QStringLiteral("drop table 学员资料"));
    db.exec(QStringLiteral("drop table 学员账目"));
    db.exec(QStringLiteral("drop table 受训人员信息"));
    ModalAnswerer boxes;
    w.FlatEdit1->setText("T001");
    w.FlatSpeedButton1->click();
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().icon, QMessageBox::Critical);
    QVERIFY(!boxes.last().text.isEmpty());
    QCOMPARE(w.FlatEdit1->text(), QStringLiteral("T001"));
    QCOMPARE(gridColumn(w.DBGrid1, 0), QStringList());
    QVERIFY(w.isVisible());
}

void TestQueries::statisticsCounts()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    ModalAnswerer boxes;
    Tsskxxcx w;
    QCOMPARE(w.windowTitle(), QStringLiteral("宿舍库信息查询"));
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(w.FlatSpeedButton1->text(), QStringLiteral("关  闭"));
    QLabel *counts[] = {w.Label3, w.Label4, w.Label6, w.Label8};
    for (QLabel *l : counts)
        QCOMPARE(l->palette().color(QPalette::WindowText), QColor(Qt::red));
    QCOMPARE(w.Label2->text() + w.Label5->text() + w.Label7->text() + w.Label9->text(),
             QStringLiteral("栋宿舍楼间宿舍名学生名学生入住"));

    w.show(); // empty tables
    QCOMPARE(boxes.count(), 0);
    for (QLabel *l : counts)
        QCOMPARE(l->text(), QStringLiteral("0"));
    w.FlatSpeedButton1->click();
    QVERIFY(!w.isVisible());

    // Room 101 of two buildings counts once; the allocation of a number with no trainee row counts.
    seed(db);
    w.show();
    QCOMPARE(w.Label3->text(), QStringLiteral("2"));
    QCOMPARE(w.Label4->text(), QStringLiteral("2"));
    QCOMPARE(w.Label6->text(), QStringLiteral("4"));
    QCOMPARE(w.Label8->text(), QStringLiteral("3"));
    db.exec(QStringLiteral("insert into sskxx (sslh,ssh) values ('3',301)"));
    QCOMPARE(w.Label3->text(), QStringLiteral("2")); // no refresh while open
    w.close();
    w.show();
    QCOMPARE(w.Label3->text(), QStringLiteral("3"));
    QCOMPARE(w.Label4->text(), QStringLiteral("3"));
    w.close();

    // A failing count stops the showing: the later label keeps its text, the window still shows.
    db.exec(QStringLiteral("drop table zs"));
    db.exec(QStringLiteral("insert into sskxx (sslh,ssh) values ('4',401)"));
    w.show();
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().icon, QMessageBox::Critical);
    QVERIFY(w.isVisible());
    QCOMPARE(w.Label3->text(), QStringLiteral("4"));
    QCOMPARE(w.Label8->text(), QStringLiteral("3"));
    w.FlatSpeedButton1->click();
    QVERIFY(!w.isVisible());
}

void TestQueries::accommodationAnswers()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    seed(db);
    db.exec(QStringLiteral("insert into 受训人员信息 (xh,xm) values ('T006','张三')")); // a second 张三, unhoused
    ModalAnswerer boxes;
    Tzscx w;
    QCOMPARE(w.Label6->text(), QStringLiteral("宿   舍  号"));
    w.show();
    QCOMPARE(memoLines(w.FlatMemo1), (QStringList{"查询结果显示", ""}));
    QVERIFY(w.FlatMemo1->isReadOnly());

    const QString housed = QStringLiteral("该生住在1号楼   101宿舍");
    const QString nowhere = QStringLiteral("该生住在号楼   宿舍");
    w.FlatEdit1->setText("T001");
    w.FlatSpeedButton1->click();
    QVERIFY(!dm->ADOQuery6->sql().contains(QStringLiteral("T001"))); // bound, never pasted
    w.FlatEdit1->setText(" T001"); // not trimmed: no allocation
    w.FlatSpeedButton1->click();
    w.FlatEdit1->setText("T003"); // registered, not housed
    QTest::keyClick(w.FlatEdit1, Qt::Key_Return);
    QCOMPARE(w.FlatEdit1->text(), QStringLiteral("T003"));
    w.FlatEdit2->setText("  李四 "); // trimmed
    w.FlatSpeedButton2->click();
    QVERIFY(!dm->ADOQuery6->sql().contains(QStringLiteral("李四")));
    w.FlatEdit2->setText("王五"); // not housed
    QTest::keyClick(w.FlatEdit2, Qt::Key_Return);
    w.FlatEdit2->setText("张三"); // two trainees of that name, one housed
    w.FlatSpeedButton2->click();
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(memoLines(w.FlatMemo1),
             (QStringList{"查询结果显示", "", housed, nowhere, nowhere, QStringLiteral("该生住在 2 号楼   101 宿舍"),
                          QStringLiteral("该生住在  号楼    宿舍"), QStringLiteral("该生住在 1 号楼   101 宿舍")}));
    QVERIFY(!dm->ADOQuery6->isOpen());

    // Closing and showing again leaves the two first lines and empty edits.
    w.close();
    w.show();
    QCOMPARE(memoLines(w.FlatMemo1), (QStringList{"查询结果显示", ""}));
    QCOMPARE(w.FlatEdit1->text(), QString());
    QCOMPARE(w.FlatEdit2->text(), QString());

    // An error adds no line.
    db.exec(QStringLiteral("drop table zs"));
    w.FlatEdit1->setText("T001");
    w.FlatSpeedButton1->click();
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(memoLines(w.FlatMemo1), (QStringList{"查询结果显示", ""}));
    QCOMPARE(w.FlatEdit1->text(), QStringLiteral("T001"));
}

void TestQueries::accommodationOccupants()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    seed(db);
    db.exec(QStringLiteral("insert into 受训人员信息 (xh,xm) values ('T007','同屋')"));
    db.exec(QStringLiteral("insert into zs (sslh,ssh,xh) values ('1','101','T007')"));
    ModalAnswerer boxes;
    Tzscx w;
    w.show();
    QCOMPARE(sorted(items(w.FlatComboBox1)), (QStringList{"1", "2"}));
    QCOMPARE(sorted(items(w.FlatComboBox2)), (QStringList{"101", "102"})); // 101 once over both buildings
    QVERIFY(!w.FlatComboBox1->isEditable() && !w.FlatComboBox2->isEditable());
    QCOMPARE(w.FlatComboBox1->currentIndex(), -1);
    QCOMPARE(w.FlatComboBox2->currentIndex(), -1);

    const QList<int> occupantWidths{65, 65, 30, 90, 120, 140, 80, 80};
    // Nothing chosen: empty values, nobody; the titles show all the same.
    w.FlatSpeedButton3->click();
    QCOMPARE(gridColumn(w.DBGrid1, 0), QStringList());
    QCOMPARE(titles(w.DBGrid1), (QStringList{"学号", "姓名", "性别", "籍贯", "部门", "教练", "级别", "班级"}));

    w.FlatComboBox1->setCurrentIndex(w.FlatComboBox1->findText("1"));
    w.FlatComboBox2->setCurrentIndex(w.FlatComboBox2->findText("101"));
    QTest::keyClick(w.FlatComboBox2, Qt::Key_Return);
    QCOMPARE(sorted(gridColumn(w.DBGrid1, 0)), (QStringList{"T001", "T007"}));
    QVERIFY(!w.ADOQuery1->sql().contains(QStringLiteral("101")));
    QCOMPARE(titles(w.DBGrid1).at(6), QStringLiteral("级别"));
    QCOMPARE(widths(w.DBGrid1), occupantWidths);
    QCOMPARE(w.DBGrid1->cellText(gridColumn(w.DBGrid1, 0).indexOf("T001"), 6), QStringLiteral("2023"));

    // Room 102 exists only in building 1; building 2 has nobody there.
    w.FlatComboBox1->setCurrentIndex(w.FlatComboBox1->findText("2"));
    w.FlatComboBox2->setCurrentIndex(w.FlatComboBox2->findText("102"));
    w.FlatSpeedButton3->click();
    QCOMPARE(gridColumn(w.DBGrid1, 0), QStringList());
    w.FlatComboBox2->setCurrentIndex(w.FlatComboBox2->findText("101"));
    w.FlatSpeedButton3->click();
    QCOMPARE(gridColumn(w.DBGrid1, 0), QStringList{"T002"});
    QCOMPARE(boxes.count(), 0);

    // Showing again: the last result comes back at default widths; the lists are rebuilt, not doubled.
    w.close();
    db.exec(QStringLiteral("insert into sskxx (sslh,ssh) values ('3',101)"));
    w.show();
    QCOMPARE(gridColumn(w.DBGrid1, 0), QStringList{"T002"});
    QCOMPARE(widths(w.DBGrid1), kDefaultWidths);
    QCOMPARE(sorted(items(w.FlatComboBox1)), (QStringList{"1", "2", "3"}));
    QCOMPARE(sorted(items(w.FlatComboBox2)), (QStringList{"101", "102"}));
    QCOMPARE(w.FlatComboBox1->currentIndex(), -1);
    QCOMPARE(w.FlatComboBox2->currentIndex(), -1);
}

void TestQueries::launcherEndsAtMainWindow()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    seed(db);
    // The main window, the three query windows and their launcher, made as start-up makes them.
    const QList<QByteArray> made{"Form2", "xskxxcx", "sskxxcx", "zscx", "sjcx"};
    for (const WindowRow &row : windowList())
        if (made.contains(row.name))
            row.create();
    Form2->show();
    // The toolbar button "数据查询" is hidden by default; show it as the dormitory setting does.
    Form2->findChild<QAction *>(QStringLiteral("FlatSpeedButton5Action"))->setVisible(true);
    QVERIFY(Form2->FlatSpeedButton5->isEnabled());
    QCOMPARE(sjcx->windowTitle(), QStringLiteral("数据查询"));
    QCOMPARE(sjcx->FlatSpeedButton1->text() + sjcx->FlatSpeedButton2->text() + sjcx->FlatSpeedButton3->text(),
             QStringLiteral("学生库信息查询宿舍库信息查询住宿分配查询"));

    struct Way {
        const char *name;
        QPushButton *button;
        QDialog *window;
        std::function<bool(QDialog *)> closeIt; // false when something looked wrong meanwhile
    };
    const QList<Way> ways{
        {"student query", sjcx->FlatSpeedButton1, xskxxcx, [](QDialog *w) { return w->close(); }},
        {"statistics", sjcx->FlatSpeedButton2, sskxxcx,
         [](QDialog *) {
             sskxxcx->FlatSpeedButton1->click();
             return true;
         }},
        {"accommodation query", sjcx->FlatSpeedButton3, zscx, [](QDialog *w) { return w->close(); }},
        // A close asked for straight on the launcher while its window runs waits for that window.
        {"launcher closed while nested", sjcx->FlatSpeedButton1, xskxxcx,
         [](QDialog *w) {
             sjcx->reject();
             const bool stillShown = sjcx->isVisible();
             w->reject();
             return stillShown;
         }},
    };
    for (const Way &way : ways) {
        ModalAnswerer boxes;
        bool launcherShown = false, behind = false, right = false, closedOk = false;
        boxes.handleNextWindow([&](QWidget *w) {
            launcherShown = w == sjcx;
            QTimer::singleShot(0, way.button, &QPushButton::click);
        });
        boxes.handleNextWindow([&](QWidget *w) {
            right = w == way.window;
            behind = sjcx->isVisible(); // the launcher stays behind the query window
            closedOk = way.closeIt(way.window);
        });
        Form2->FlatSpeedButton5->click();
        QVERIFY2(launcherShown && right && behind && closedOk, way.name);
        // Exactly the two windows: the launcher's run ended by itself once the query window had gone.
        QVERIFY2(boxes.windowsHandled == 2, way.name);
        QVERIFY2(boxes.count() == 0, way.name);
        QVERIFY2(!sjcx->isVisible() && !way.window->isVisible(), way.name);
        QVERIFY2(sjcx->result() == QDialog::Rejected, way.name);
        QVERIFY2(QApplication::activeModalWidget() == nullptr, way.name);
        QVERIFY2(Form2->isVisible(), way.name);
        QVERIFY2(visibleWindows() == QWidgetList{Form2}, way.name);
    }

    // Opened straight from the main window, the query windows close without the launcher appearing.
    const QList<QPair<QAction *, QDialog *>> entries{{Form2->N11, xskxxcx}, {Form2->N12, sskxxcx}, {Form2->N10, zscx}};
    for (const auto &entry : entries) {
        ModalAnswerer boxes;
        bool launcherSeen = true;
        boxes.handleNextWindow([&](QWidget *w) {
            launcherSeen = sjcx->isVisible();
            static_cast<QDialog *>(w)->close();
        });
        entry.first->trigger();
        QCOMPARE(boxes.windowsHandled, 1);
        QVERIFY(!launcherSeen);
        QCOMPARE(visibleWindows(), QWidgetList{Form2});
    }

    // The launcher's own close box ends its showing.
    {
        ModalAnswerer boxes;
        boxes.handleNextWindow([](QWidget *w) { w->close(); });
        Form2->FlatSpeedButton5->click();
        QCOMPARE(boxes.windowsHandled, 1);
        QVERIFY(!sjcx->isVisible());
    }

    for (auto row = windowList().rbegin(); row != windowList().rend(); ++row)
        if (made.contains(row->name))
            row->destroy();
}

QTEST_MAIN(TestQueries)
#include "tst_queries.moc"
