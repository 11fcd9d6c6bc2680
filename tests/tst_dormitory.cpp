// Dormitory records: the building entry, the accommodation allocation and the data-operation launcher.
#include "app/commands.h"
#include "data/connection.h"
#include "data/datamodule.h"
#include "forms/dormitory/Unit10.h"
#include "forms/dormitory/Unit4.h"
#include "forms/dormitory/Unit5.h"
#include "forms/editors/NwInfo.h"
#include "forms/registers/Unit3.h"
#include "forms/shell/Unit2.h"
#include "support/modal.h"
#include "support/controls.h"
#include "support/testdb.h"
#include "ui/messages.h"
#include <QMenuBar>
#include "ui/widgets.h"
#include <QSemaphore>
#include <QThread>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <thread>

using jxtest::ModalAnswerer;
using jxtest::TestDatabase;

namespace {
using jxtest::items;
using jxtest::sorted;

const QString kBuilt = QStringLiteral("添加新宿舍入库成功，按确定返回");
const QString kHoused = QStringLiteral("操作成功，该学生信息已填入新宿舍");
const QString kRefused = QStringLiteral("发生异常，可能该学生已经入住宿舍，请检查后重新输入");



// Chooses an item as the user does: it becomes current and the list reports the pick.
void pick(QComboBox *combo, const QString &text)
{
    const int i = combo->findText(text);
    QVERIFY2(i >= 0, qPrintable(text));
    combo->setCurrentIndex(i);
    emit combo->activated(i);
}

QStringList column(const QList<QStringList> &rows)
{
    QStringList out;
    for (const QStringList &r : rows)
        out << r.value(0);
    return out;
}

// A main window whose items N6 and N7 open the given windows, for launchers to run.
QDialog *g_n6 = nullptr, *g_n7 = nullptr;
std::unique_ptr<TForm2> mainWindowOpening(QDialog *n6, QDialog *n7)
{
    g_n6 = n6;
    g_n7 = n7;
    const TForm2::Command::Kind opens = TForm2::Command::OpenWindow;
    return std::make_unique<TForm2>(std::vector<TForm2::Entry>{
        {"N5", "数据操作", TForm2::kMenuBar},
        {"N6", "N6", "N5", TForm2::Shown::Always, {opens, &ui::windowRef<g_n6>}},
        {"N7", "N7", "N5", TForm2::Shown::Always, {opens, &ui::windowRef<g_n7>}},
    });
}

QStringList visibleEntries(const QList<QAction *> &actions)
{
    QStringList out;
    for (QAction *a : actions)
        if (a->isVisible())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}
} // namespace

class TestDormitory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void buildingRooms_data();
    void buildingRooms();
    void buildingWritesNothing_data();
    void buildingWritesNothing();
    void buildingRefusedRowKeepsEarlierRows_data() { jxtest::addBackendRows(); }
    void buildingRefusedRowKeepsEarlierRows();

    void allocationCascade_data() { jxtest::addBackendRows(); }
    void allocationCascade();
    void allocationTyping_data() { jxtest::addBackendRows(); }
    void allocationTyping();
    void allocationInsertAndReset_data() { jxtest::addBackendRows(); }
    void allocationInsertAndReset();
    void allocationMeetsTraineeDelete_data() { jxtest::addBackendRows(); }
    void allocationMeetsTraineeDelete();

    void launcherButtons_data();
    void launcherButtons();
    void buildingEntryClosesLauncher();
    void innermostLauncherCloses();
    void dormitorySetting();
};

void TestDormitory::initTestCase()
{
    Form2 = new TForm2(mainWindowTable());
}

void TestDormitory::cleanup()
{
    sjcz = nullptr;
    zsfp = nullptr;
    sskxxll = nullptr;
    xsxxll = nullptr;
    nwFrm = nullptr;
}

void TestDormitory::buildingRooms_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("byEnter");
    for (const QString &b : jxtest::backends()) {
        QTest::newRow(qPrintable(b + QStringLiteral(" button"))) << b << false;
        QTest::newRow(qPrintable(b + QStringLiteral(" enter"))) << b << true;
    }
}

void TestDormitory::buildingRooms()
{
    QFETCH(QString, backend);
    QFETCH(bool, byEnter);
    TestDatabase db(backend);
    Tsskxxll w;
    w.show();
    ModalAnswerer boxes;
    w.FlatEdit1->setText(QStringLiteral("3"));
    w.FlatEdit2->setText(QStringLiteral("3"));
    w.FlatEdit3->setText(QStringLiteral("4"));
    if (byEnter) {
        w.FlatEdit3->setFocus();
        QTest::keyClick(w.FlatEdit3, Qt::Key_Return);
    } else {
        w.FlatSpeedButton1->click();
    }
    QCOMPARE(boxes.texts(), QStringList{kBuilt});
    QCOMPARE(boxes.last().caption, ui::appTitle());
    QCOMPARE(boxes.last().icon, QMessageBox::NoIcon);
    const QStringList expected{"101", "102", "103", "104", "201", "202", "203", "204", "301", "302", "303", "304"};
    QCOMPARE(column(db.rows(QStringLiteral("select ssh from sskxx where sslh = '3' order by ssh"))), expected);
    QCOMPARE(db.count(QStringLiteral("sskxx")), 12);
    QCOMPARE(w.FlatEdit3->text(), QStringLiteral("4")); // Enter typed nothing, nothing cleared
    if (backend == QLatin1String("sqlite")) // written floor by floor, in ascending order
        QCOMPARE(column(db.rows(QStringLiteral("select ssh from sskxx order by rowid"))), expected);

    // An empty name is stored as empty text; 100 rooms per floor is the most, ending at x00.
    w.FlatEdit1->clear();
    w.FlatEdit2->setText(QStringLiteral("2"));
    w.FlatEdit3->setText(QStringLiteral("100"));
    w.FlatSpeedButton1->click();
    QCOMPARE(boxes.last().text, kBuilt);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from sskxx where sslh = ''")), QStringLiteral("200"));
    QCOMPARE(db.scalar(QStringLiteral("select min(ssh) from sskxx where sslh = ''")), QStringLiteral("101"));
    QCOMPARE(db.scalar(QStringLiteral("select max(ssh) from sskxx where sslh = ''")), QStringLiteral("300"));
}

void TestDormitory::buildingWritesNothing_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("floors");
    QTest::addColumn<QString>("rooms");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("icon");
    const int plain = QMessageBox::NoIcon, error = QMessageBox::Critical;
    struct Case {
        const char *name, *floors, *rooms;
        QString message;
        int icon;
    };
    const Case cases[] = {
        {"no floors", "0", "4", kBuilt, plain},
        {"negative floors", "-2", "4", kBuilt, plain},
        {"no rooms", "3", "0", kBuilt, plain},
        {"floors not a number", "3a", "4", QStringLiteral("'3a' 不是有效的整数"), error},
        {"floors beyond an integer", "99999999999", "4", QStringLiteral("'99999999999' 不是有效的整数"), error},
        {"rooms not a number", "3", "four", QStringLiteral("'four' 不是有效的整数"), error},
        {"rooms empty", "3", "", QStringLiteral("'' 不是有效的整数"), error},
        {"101 rooms", "2", "101", QStringLiteral("每层宿舍数不能超过100"), plain},
        {"numbers overflow", "21474836", "100", QStringLiteral("层数太大，宿舍号超出范围"), plain},
    };
    for (const QString &b : jxtest::backends())
        for (const Case &c : cases)
            QTest::newRow(qPrintable(b + QLatin1Char(' ') + QLatin1String(c.name)))
                << b << QString::fromLatin1(c.floors) << QString::fromLatin1(c.rooms) << c.message << c.icon;
}

void TestDormitory::buildingWritesNothing()
{
    QFETCH(QString, backend);
    QFETCH(QString, floors);
    QFETCH(QString, rooms);
    QFETCH(QString, message);
    QFETCH(int, icon);
    TestDatabase db(backend);
    Tsskxxll w;
    w.show();
    ModalAnswerer boxes;
    w.FlatEdit1->setText(QStringLiteral("A"));
    w.FlatEdit2->setText(floors);
    w.FlatEdit3->setText(rooms);
    w.FlatSpeedButton1->click();
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().text, icon == QMessageBox::Critical ? ui::errorBoxText(message) : message);
    QCOMPARE(int(boxes.last().icon), icon);
    QCOMPARE(db.count(QStringLiteral("sskxx")), 0);
    QCOMPARE(w.FlatEdit2->text(), floors);
    QCOMPARE(w.FlatEdit3->text(), rooms);
    QVERIFY(w.isVisible());
}

void TestDormitory::buildingRefusedRowKeepsEarlierRows()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    db.exec(QStringLiteral("insert into sskxx(sslh, ssh) values('B', 203)"));
    Tsskxxll w;
    w.show();
    ModalAnswerer boxes;
    w.FlatEdit1->setText(QStringLiteral("B"));
    w.FlatEdit2->setText(QStringLiteral("3"));
    w.FlatEdit3->setText(QStringLiteral("4"));
    w.FlatSpeedButton1->click();
    // The database's refusal in the default error box, no success message, the rows before kept.
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().icon, QMessageBox::Critical);
    QVERIFY(!boxes.last().text.isEmpty());
    QVERIFY(boxes.last().text != kBuilt);
    QCOMPARE(column(db.rows(QStringLiteral("select ssh from sskxx where sslh = 'B' order by ssh"))),
             (QStringList{"101", "102", "103", "104", "201", "202", "203"}));

    // The same building again is refused at its first row and adds nothing; the window goes on.
    w.FlatEdit2->setText(QStringLiteral("1"));
    w.FlatEdit3->setText(QStringLiteral("2"));
    w.FlatSpeedButton1->click();
    QCOMPARE(boxes.count(), 2);
    QCOMPARE(boxes.last().icon, QMessageBox::Critical);
    QCOMPARE(db.count(QStringLiteral("sskxx")), 7);
    w.FlatEdit1->setText(QStringLiteral("C"));
    w.FlatSpeedButton1->click();
    QCOMPARE(boxes.last().text, kBuilt);
    QCOMPARE(db.count(QStringLiteral("sskxx")), 9);
}

namespace {
void addTrainees(TestDatabase &db)
{
    // Each level's values also occur under other parents, and S6 to S9 each miss one of the four
    // levels of S1 and S5, so that a filter on anything but the parent shows.
    const char *rows[][6] = {
        {"S1", "张三", "Y1", "Z1", "N1", "B1"}, {"S2", "李四", "Y1", "Z2", "N2", "B2"},
        {"S3", "王五", "Y2", "Z1", "N3", "B3"}, {"S4", "赵六", "Y2", "Z3", "N1", "B4"},
        {"S5", "钱七", "Y1", "Z1", "N1", "B1"}, {"S6", "孙八", "Y2", "Z1", "N1", "B1"},
        {"S7", "周九", "Y1", "Z2", "N1", "B1"}, {"S8", "吴十", "Y1", "Z1", "N2", "B1"},
        {"S9", "郑一", "Y1", "Z1", "N1", "B2"},
    };
    for (const auto &r : rows)
        db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, xb, jg, yx, zy, nj, bj) "
                               "values(:xh, :xm, '男', '', :yx, :zy, :nj, :bj)"),
                {{"xh", QString::fromUtf8(r[0])}, {"xm", QString::fromUtf8(r[1])}, {"yx", QString::fromUtf8(r[2])},
                 {"zy", QString::fromUtf8(r[3])}, {"nj", QString::fromUtf8(r[4])}, {"bj", QString::fromUtf8(r[5])}});
}

void addRooms(TestDatabase &db)
{
    const std::pair<const char *, int> rooms[]{{"A", 101}, {"A", 102}, {"AB", 201}, {"C", 101}};
    for (const auto &r : rooms)
        db.exec(QStringLiteral("insert into sskxx(sslh, ssh) values(:b, :r)"),
                {{"b", QString::fromLatin1(r.first)}, {"r", r.second}});
}
} // namespace

void TestDormitory::allocationCascade()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    Tzsfp w;
    ModalAnswerer boxes;
    w.show(); // an empty database leaves every list empty
    for (QComboBox *c : {w.FlatComboBox1, w.FlatComboBox2, w.FlatComboBox3, w.FlatComboBox4, w.FlatComboBox5,
                         w.FlatComboBox7, w.FlatComboBox8})
        QCOMPARE(c->count(), 0);
    w.hide();

    addTrainees(db);
    addRooms(db);
    w.show();
    QCOMPARE(sorted(items(w.FlatComboBox1)), (QStringList{"Y1", "Y2"}));
    QCOMPARE(sorted(items(w.FlatComboBox7)), (QStringList{"A", "AB", "C"}));
    QCOMPARE(w.FlatComboBox1->currentText(), QString()); // nothing chosen until the user picks

    pick(w.FlatComboBox1, QStringLiteral("Y1"));
    QCOMPARE(sorted(items(w.FlatComboBox2)), (QStringList{"Z1", "Z2"}));
    QCOMPARE(w.FlatComboBox2->currentText(), QString());
    pick(w.FlatComboBox2, QStringLiteral("Z1"));
    QCOMPARE(sorted(items(w.FlatComboBox3)), (QStringList{"N1", "N2", "N3"})); // by zy only: N3 is Y2's
    pick(w.FlatComboBox3, QStringLiteral("N1"));
    QCOMPARE(sorted(items(w.FlatComboBox4)), (QStringList{"B1", "B2", "B4"})); // by nj only: B4 is Y2/Z3's
    pick(w.FlatComboBox4, QStringLiteral("B1"));
    QCOMPARE(sorted(items(w.FlatComboBox5)), (QStringList{"S1", "S5"})); // all four levels
    QCOMPARE(w.FlatComboBox5->currentText(), QString());
    pick(w.FlatComboBox5, QStringLiteral("S5"));
    QCOMPARE(w.FlatEdit1->text(), QStringLiteral("钱七"));
    pick(w.FlatComboBox4, QStringLiteral("B4")); // Y1/Z1/N1/B4: nobody
    QCOMPARE(w.FlatComboBox5->count(), 0);

    // A new first level refills the second only; the lower lists keep their items and choices.
    pick(w.FlatComboBox1, QStringLiteral("Y2"));
    QCOMPARE(sorted(items(w.FlatComboBox2)), (QStringList{"Z1", "Z3"}));
    QCOMPARE(sorted(items(w.FlatComboBox3)), (QStringList{"N1", "N2", "N3"}));
    QCOMPARE(w.FlatComboBox3->currentText(), QStringLiteral("N1"));
    QCOMPARE(sorted(items(w.FlatComboBox4)), (QStringList{"B1", "B2", "B4"}));
    QCOMPARE(w.FlatComboBox4->currentText(), QStringLiteral("B4"));
    QCOMPARE(boxes.count(), 0);
}

void TestDormitory::allocationTyping()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    addTrainees(db);
    addRooms(db);
    Tzsfp w;
    ModalAnswerer boxes;
    w.show();

    // The name follows every character of the number.
    QLineEdit *number = w.FlatComboBox5->lineEdit();
    const QList<std::pair<QString, QString>> steps{{"S", ""}, {"1", "张三"}, {"2", ""}};
    for (const auto &[key, name] : steps) {
        QTest::keyClicks(number, key);
        QCOMPARE(w.FlatEdit1->text(), name);
    }
    QTest::keyClick(number, Qt::Key_Backspace);
    QCOMPARE(number->text(), QStringLiteral("S1"));
    QCOMPARE(w.FlatEdit1->text(), QStringLiteral("张三"));

    // The rooms follow every character of the building.
    QLineEdit *building = w.FlatComboBox7->lineEdit();
    QTest::keyClicks(building, QStringLiteral("A"));
    QCOMPARE(sorted(items(w.FlatComboBox8)), (QStringList{"101", "102"}));
    QTest::keyClicks(building, QStringLiteral("B"));
    QCOMPARE(items(w.FlatComboBox8), (QStringList{"201"}));
    QCOMPARE(w.FlatComboBox8->currentText(), QString());
    QTest::keyClicks(building, QStringLiteral("X"));
    QCOMPARE(w.FlatComboBox8->count(), 0);
    pick(w.FlatComboBox7, QStringLiteral("C"));
    QCOMPARE(items(w.FlatComboBox8), (QStringList{"101"}));
    QCOMPARE(building->text(), QStringLiteral("C"));

    // Return in the building or number box is no pick, even when the text equals another entry: the
    // room chosen stays, and the name is not looked up again.
    w.FlatComboBox8->setCurrentIndex(0);
    building->setText(QStringLiteral("A"));
    QTest::keyClick(building, Qt::Key_Return);
    QCOMPARE(w.FlatComboBox8->currentText(), QStringLiteral("101"));
    ui::fillPickList(w.FlatComboBox5, {QStringLiteral("S1"), QStringLiteral("S2")});
    w.FlatComboBox5->setCurrentIndex(0);
    number->setText(QStringLiteral("S2"));
    w.FlatEdit1->setText(QStringLiteral("(unchanged)"));
    QTest::keyClick(number, Qt::Key_Return);
    QCOMPARE(w.FlatEdit1->text(), QStringLiteral("(unchanged)"));
    QCOMPARE(boxes.count(), 0);
}

void TestDormitory::allocationInsertAndReset()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    addTrainees(db);
    addRooms(db);
    Tzsfp w;
    ModalAnswerer boxes;
    w.show();
    auto checkReset = [&] {
        QCOMPARE(sorted(items(w.FlatComboBox1)), (QStringList{"Y1", "Y2"}));
        QCOMPARE(sorted(items(w.FlatComboBox7)), (QStringList{"A", "AB", "C"}));
        for (QComboBox *c : {w.FlatComboBox2, w.FlatComboBox3, w.FlatComboBox4, w.FlatComboBox5, w.FlatComboBox8})
            QCOMPARE(c->count(), 0);
        for (QComboBox *c : {w.FlatComboBox1, w.FlatComboBox2, w.FlatComboBox3, w.FlatComboBox4, w.FlatComboBox5,
                             w.FlatComboBox7, w.FlatComboBox8})
            QCOMPARE(c->currentText(), QString());
        QCOMPARE(w.FlatEdit1->text(), QString());
    };

    pick(w.FlatComboBox1, QStringLiteral("Y1"));
    pick(w.FlatComboBox2, QStringLiteral("Z1"));
    pick(w.FlatComboBox3, QStringLiteral("N1"));
    pick(w.FlatComboBox4, QStringLiteral("B1"));
    pick(w.FlatComboBox5, QStringLiteral("S1"));
    pick(w.FlatComboBox7, QStringLiteral("A"));
    pick(w.FlatComboBox8, QStringLiteral("102"));
    // One statement writes the allocation with its checks; the window's reset reads two lists.
    const quint64 before = dm->ADOConnection1->statementCount();
    w.FlatSpeedButton1->click();
    QCOMPARE(dm->ADOConnection1->statementCount() - before, quint64(1 + 2));
    QCOMPARE(boxes.texts(), QStringList{kHoused});
    QCOMPARE(boxes.last().icon, QMessageBox::NoIcon);
    QCOMPARE(boxes.last().caption, ui::appTitle());
    QCOMPARE(db.rows(QStringLiteral("select sslh, ssh, xh from zs")), (QList<QStringList>{{"A", "102", "S1"}}));
    checkReset();

    // The same trainee again, confirmed with Enter in the room box: refused, the window reset.
    QTest::keyClicks(w.FlatComboBox5->lineEdit(), QStringLiteral("S1"));
    QTest::keyClicks(w.FlatComboBox7->lineEdit(), QStringLiteral("C"));
    QTest::keyClicks(w.FlatComboBox8->lineEdit(), QStringLiteral("101"));
    w.FlatComboBox8->setFocus();
    QTest::keyClick(w.FlatComboBox8->lineEdit(), Qt::Key_Return);
    QCOMPARE(boxes.texts(), (QStringList{kHoused, kRefused}));
    QCOMPARE(boxes.last().icon, QMessageBox::NoIcon);
    QCOMPARE(db.count(QStringLiteral("zs")), 1);
    checkReset();

    // An allocation names a registered trainee and a room of that building; otherwise the window
    // says which is missing, writes nothing, and resets.
    const struct {
        const char *number, *building, *room, *message;
    } refused[] = {
        {"X9", "C", "101", "没有学号为“X9”的学生，请检查后重新输入"},
        {"", "C", "101", "没有学号为“”的学生，请检查后重新输入"},
        {"S2", "7", "999", "宿舍楼“7”中没有宿舍“999”，请检查后重新输入"},
        {"S2", "AB", "101", "宿舍楼“AB”中没有宿舍“101”，请检查后重新输入"}, // 101 is in A and C
        {"S2", "C", "101 ", "宿舍楼“C”中没有宿舍“101 ”，请检查后重新输入"},
    };
    for (const auto &r : refused) {
        QTest::keyClicks(w.FlatComboBox5->lineEdit(), QString::fromUtf8(r.number));
        QTest::keyClicks(w.FlatComboBox7->lineEdit(), QString::fromUtf8(r.building));
        QTest::keyClicks(w.FlatComboBox8->lineEdit(), QString::fromUtf8(r.room));
        w.FlatSpeedButton1->click();
        QCOMPARE(boxes.last().text, QString::fromUtf8(r.message));
        QCOMPARE(boxes.last().icon, QMessageBox::NoIcon);
        QCOMPARE(db.count(QStringLiteral("zs")), 1);
        checkReset();
    }
    QTest::keyClicks(w.FlatComboBox5->lineEdit(), QStringLiteral("S2"));
    QTest::keyClicks(w.FlatComboBox7->lineEdit(), QStringLiteral("C"));
    QTest::keyClicks(w.FlatComboBox8->lineEdit(), QStringLiteral("101"));
    w.FlatSpeedButton1->click();
    QCOMPARE(boxes.last().text, kHoused);
    QCOMPARE(db.rows(QStringLiteral("select sslh, ssh from zs where xh = 'S2'")), (QList<QStringList>{{"C", "101"}}));
    checkReset();
}

// Another clerk deletes a trainee (and the trainee's allocations, in one transaction) while this
// window allocates that trainee a room: the allocation waits for the delete and writes nothing, so
// no room is left allocated to a trainee who no longer exists.
void TestDormitory::allocationMeetsTraineeDelete()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    addTrainees(db);
    addRooms(db);
    Tzsfp w;
    ModalAnswerer boxes;
    w.show();
    QTest::keyClicks(w.FlatComboBox5->lineEdit(), QStringLiteral("S1"));
    QTest::keyClicks(w.FlatComboBox7->lineEdit(), QStringLiteral("A"));
    QTest::keyClicks(w.FlatComboBox8->lineEdit(), QStringLiteral("101"));
    QSemaphore deleting;
    std::thread otherClerk([&] {
        Connection clerk(QStringLiteral("jxtest-clerk"));
        clerk.setSettings(db.settings());
        clerk.runInTransaction([&] {
            clerk.run(QStringLiteral("delete from 受训人员信息 where xh = 'S1'"));
            clerk.run(QStringLiteral("delete from zs where xh = 'S1'"));
            deleting.release();
            QThread::msleep(300);
        });
    });
    deleting.acquire();
    w.FlatSpeedButton1->click();
    otherClerk.join();
    QCOMPARE(db.count(QStringLiteral("zs")), 0);
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().text, QStringLiteral("没有学号为“S1”的学生，请检查后重新输入"));
}

void TestDormitory::launcherButtons_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("opens");
    QTest::addColumn<bool>("closesLauncher");
    QTest::newRow("trainees") << 1 << QStringLiteral("xsxxll") << true;
    QTest::newRow("licence grades") << 2 << QStringLiteral("nwFrm") << false;
    QTest::newRow("allocation") << 3 << QStringLiteral("zsfp") << true;
}

void TestDormitory::launcherButtons()
{
    QFETCH(int, button);
    QFETCH(QString, opens);
    QFETCH(bool, closesLauncher);
    TestDatabase db(QStringLiteral("sqlite"));
    Tsjcz launcher;
    Txsxxll trainees;
    TnwFrm grades;
    Tzsfp allocation;
    sjcz = &launcher;
    xsxxll = &trainees;
    nwFrm = &grades;
    zsfp = &allocation;
    QVERIFY(!Form2->N8->isVisible()); // hidden in the menu, still run by the third button

    QPushButton *b = launcher.findChild<QPushButton *>(QStringLiteral("FlatSpeedButton%1").arg(button));
    QVERIFY(b);
    ModalAnswerer boxes;
    QStringList opened;
    bool shownBehind = false, shownAgain = false;
    // Launcher modal -> click -> the window modal over it -> closed by the user. A window that
    // closes the launcher ends the launcher's own loop once control is back there; otherwise the
    // launcher is the modal window again, until the test closes it.
    boxes.handleNextWindow([&](QWidget *w) {
        opened << w->objectName();
        QTimer::singleShot(0, b, &QPushButton::click);
    });
    boxes.handleNextWindow([&](QWidget *w) {
        opened << w->objectName();
        w->close();
        shownBehind = launcher.isVisible();
    });
    boxes.handleNextWindow([&](QWidget *w) {
        shownAgain = w == &launcher;
        w->close();
    });
    launcher.exec();
    QCOMPARE(opened, (QStringList{QStringLiteral("sjcz"), opens}));
    QVERIFY(shownBehind); // the launcher stays behind the window until that window has gone
    QVERIFY(!launcher.isVisible());
    QCOMPARE(shownAgain, !closesLauncher);
    QVERIFY(!Form2->isVisible());
}

void TestDormitory::buildingEntryClosesLauncher()
{
    // No entry of the main window opens the building entry: here its N6 does.
    Tsjcz launcher;
    Tsskxxll building;
    auto main = mainWindowOpening(&building, nullptr);
    ModalAnswerer boxes;
    QWidget *inner = nullptr;
    boxes.handleNextWindow([&](QWidget *) { QTimer::singleShot(0, launcher.FlatSpeedButton1, &QPushButton::click); });
    boxes.handleNextWindow([&](QWidget *w) {
        inner = w;
        w->close();
    });
    launcher.exec(); // returns only because the building entry closed it
    QCOMPARE(inner, &building);
    QVERIFY(!launcher.isVisible());
    QCOMPARE(boxes.windowsHandled, 2);

    // Closed while the launcher is not showing: no effect.
    building.show();
    building.close();
    QVERIFY(!launcher.isVisible());
    QCOMPARE(boxes.windowsHandled, 2);
}

void TestDormitory::innermostLauncherCloses()
{
    Tsjcz outer, inner;
    Tsskxxll building; // asks its launcher to close as it closes
    ui::Form plain; // does not
    ModalAnswerer boxes;
    QWidgetList opened;
    auto clicks = [](QPushButton *b) { QTimer::singleShot(0, b, &QPushButton::click); };

    // A launcher run by a launcher: the window's request closes the inner one only, and the outer
    // one shows again.
    {
        auto main = mainWindowOpening(&inner, &building);
        boxes.handleNextWindow([&](QWidget *w) {
            opened << w;
            clicks(outer.FlatSpeedButton1); // N6: the inner launcher
        });
        boxes.handleNextWindow([&](QWidget *w) {
            opened << w;
            clicks(inner.FlatSpeedButton2); // N7: the building entry
        });
        boxes.handleNextWindow([&](QWidget *w) {
            opened << w;
            w->close();
        });
        boxes.handleNextWindow([&](QWidget *w) {
            opened << w;
            w->close();
        });
        outer.exec();
        QCOMPARE(opened, (QWidgetList{&outer, &inner, &building, &outer}));
        QVERIFY(!inner.isVisible() && !outer.isVisible());
    }

    // A window that the launcher's window opens asks: the launcher stays behind the window that
    // opened it and goes with it.
    {
        auto main = mainWindowOpening(&plain, nullptr);
        opened.clear();
        bool behind = false;
        boxes.handleNextWindow([&](QWidget *w) {
            opened << w;
            clicks(outer.FlatSpeedButton1); // N6: the plain window
        });
        boxes.handleNextWindow([&](QWidget *w) {
            opened << w;
            QTimer::singleShot(0, &plain, [&] { building.exec(); });
        });
        boxes.handleNextWindow([&](QWidget *w) {
            opened << w;
            w->close();
        });
        boxes.handleNextWindow([&](QWidget *w) {
            opened << w;
            behind = outer.isVisible();
            w->close();
        });
        outer.exec(); // returns only because the building entry closed it
        QCOMPARE(opened, (QWidgetList{&outer, &plain, &building, &plain}));
        QVERIFY(behind);
        QVERIFY(!outer.isVisible());
    }
    QCOMPARE(boxes.count(), 0);
}

void TestDormitory::dormitorySetting()
{
    TForm2 w(mainWindowTable());
    auto bar = [&] { return visibleEntries(w.MainMenu1->actions()); };
    auto tools = [&] {
        QStringList out;
        for (QAction *a : w.ToolBar1->actions())
            if (a->isVisible())
                out << qobject_cast<QToolButton *>(w.ToolBar1->widgetForAction(a))->text();
        return out;
    };
    const QStringList defaultBar{"文件", "数据操作", "关于"};
    const QStringList defaultData{"部门信息操作", "教练信息操作", "车辆信息操作", "驾照等级信息操作", "受训人员信息操作", "-"};
    const QStringList defaultTools{"密码管理", "帮助信息", "退出系统"};
    QCOMPARE(bar(), defaultBar);
    QCOMPARE(visibleEntries(w.N5->actions()), defaultData);
    QCOMPARE(tools(), defaultTools);
    QVERIFY(!w.N27);

    w.applyDormitorySetting(true);
    QCOMPARE(bar(), (QStringList{"文件", "数据操作", "数据查询", "其它操作", "关于"}));
    QCOMPARE(visibleEntries(w.N5->actions()), (defaultData + QStringList{"住宿分配", "宿舍库信息录入"}));
    QCOMPARE(visibleEntries(w.N9->actions()),
             (QStringList{"学生库信息查询", "宿舍库信息查询", "-", "住宿分配查询", "-", "高级查询"}));
    QCOMPARE(tools(), (QStringList{"密码管理", "数据操作", "数据查询", "高级查询", "帮助信息", "退出系统"}));

    // The new entry opens the building entry window.
    Tsskxxll building;
    sskxxll = &building;
    ModalAnswerer boxes;
    QWidget *opened = nullptr;
    boxes.handleNextWindow([&](QWidget *win) {
        opened = win;
        win->close();
    });
    w.N27->trigger();
    QCOMPARE(opened, &building);

    w.applyDormitorySetting(false);
    QCOMPARE(bar(), defaultBar);
    QCOMPARE(visibleEntries(w.N5->actions()), defaultData);
    QCOMPARE(tools(), defaultTools);

    // Read from SysConfig.ini: only "1" in section [ui] turns it on, in any letter case of the names.
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("SysConfig.ini"));
    QVERIFY(!TForm2::dormitorySetting(ini));
    const QList<std::pair<QByteArray, bool>> files{
        {"[sql]\nserver=x\n", false},        {"[UI]\nDormitory = 1\n", true}, {"[ui]\ndormitory=0\n", false},
        {"[ui]\ndormitory=\n", false},       {"[ui]\ndormitory=\"1\"\n", true}, {"[sql]\ndormitory=1\n", false},
    };
    for (const auto &[text, on] : files) {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        QVERIFY2(TForm2::dormitorySetting(ini) == on, text.constData());
    }
}

QTEST_MAIN(TestDormitory)
#include "tst_dormitory.moc"
