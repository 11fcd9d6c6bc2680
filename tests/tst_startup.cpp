// Start-up: every window exists after it, those built on first showing come up complete, and the
// reads of the windows created with data wait until the login window is on screen.
#include "data/datamodule.h"
#include "app/startup.h"
#include "app/windowlist.h"
#include "data/connectionuse.h"
#include "data/query.h"
#include "forms/accounts/Unit11.h"
#include "forms/dormitory/Unit10.h"
#include "forms/dormitory/Unit4.h"
#include "forms/dormitory/Unit5.h"
#include "forms/editors/NwInfo.h"
#include "forms/editors/Unit14.h"
#include "forms/editors/Unit15.h"
#include "forms/editors/Unit20.h"
#include "forms/editors/Unit22.h"
#include "forms/editors/Unit23.h"
#include "forms/queries/Unit12.h"
#include "forms/queries/Unit6.h"
#include "forms/queries/Unit7.h"
#include "forms/queries/Unit8.h"
#include "forms/queries/Unit9.h"
#include "forms/registers/Unit3.h"
#include "forms/registers/UnitBJ.h"
#include "forms/registers/pingding.h"
#include "forms/shell/Unit1.h"
#include "forms/shell/Unit2.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/paint.h"
#include "support/testdb.h"
#include "ui/deferred.h"
#include "ui/startupreads.h"
#include <QLabel>
#include <QtTest>

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { destroyAllForms(); } // every test starts the program afresh
    void windowListMakesAndEndsEveryWindow();
    void windowsBuildWhenFirstShown();
    void modalShowingBuildsADeferredWindow();
    void creationReadsFollowTheLoginWindowsFirstPaint_data() { jxtest::addBackendRows(true); }
    void creationReadsFollowTheLoginWindowsFirstPaint();
    void showingARegisterWindowFirstRunsTheQueuedReads();
    void commandsOpenTheirWindows_data();
    void commandsOpenTheirWindows();
};

// Start-up makes every window of the window list into its global, named as its row; shutdown
// destroys each once, the last made first, then dm, and leaves every global empty.
void TestStartup::windowListMakesAndEndsEveryWindow()
{
    jxtest::TestDatabase db(QStringLiteral("sqlite"));
    jxtest::ModalAnswerer boxes;
    createAllForms();
    QStringList made;
    QStringList ended;
    QSet<QWidget *> windows;
    for (const WindowRow &row : windowList()) {
        if (row.isDataModule())
            continue;
        QWidget *w = row.window();
        QVERIFY2(w, row.name);
        QCOMPARE(w->objectName(), QString::fromLatin1(row.name));
        QVERIFY2(!windows.contains(w), row.name);
        windows.insert(w);
        made << w->objectName();
        connect(w, &QObject::destroyed, this, [&ended, name = w->objectName()] { ended << name; });
    }
    connect(dm, &QObject::destroyed, this, [&ended] { ended << QStringLiteral("dm"); });
    ui::runStartupReads();

    destroyAllForms();
    QStringList expected(made.rbegin(), made.rend());
    expected << QStringLiteral("dm");
    QCOMPARE(ended, expected);
    for (const WindowRow &row : windowList())
        if (!row.isDataModule())
            QVERIFY2(!row.window(), row.name);
    QVERIFY(!dm);
    QCOMPARE(boxes.count(), 0);
}

void TestStartup::windowsBuildWhenFirstShown()
{
    jxtest::TestDatabase db(QStringLiteral("sqlite"));
    db.exec(QStringLiteral("insert into 部门(名称) values('销售部')"));
    jxtest::ModalAnswerer boxes;
    createAllForms();
    QCOMPARE(boxes.count(), 0);
    // The windows with creation handlers are built with their reads, after the login window's
    // first paint.
    QVERIFY(!formYX->isBuilt() && !frmBj->isBuilt());
    QVERIFY(ui::startupReadsPending());
    ui::runStartupReads();
    QVERIFY(formYX->isBuilt() && frmBj->isBuilt());
    QCOMPARE(formYX->DBGrid1->dataSet()->recordCount(), 1);

    const struct {
        ui::Form *window;
        const char *control;
    } windows[] = {{pass, "FlatEdit5"},     {Form14, "ComboBox1"},     {nwFrm, "Edit2"},         {Form15, "Edit3"},
                   {f20, "Edit8"},          {f22, "DBGridEh2"},        {f23, "Edit5"},           {xsxxll, "FlatEdit5"},
                   {sskxxll, "FlatEdit3"},  {zsfp, "FlatComboBox8"},   {sjcz, "FlatSpeedButton3"}, {zscx, "DBGrid1"},
                   {xskxxcx, "DBGrid1"},    {sskxxcx, nullptr},        {sjcx, "FlatSpeedButton3"}, {gjcx, "FlatCheckBox12"}};
    for (const auto &w : windows) {
        QVERIFY2(!w.window->isBuilt(), qPrintable(w.window->objectName()));
        w.window->show();
        QVERIFY(w.window->isBuilt());
        if (w.control)
            QVERIFY2(w.window->findChild<QWidget *>(QLatin1String(w.control)), w.control);
        else
            QVERIFY(!w.window->findChildren<QLabel *>().isEmpty());
        QVERIFY(w.window->layout());
        w.window->hide();
    }
    QCOMPARE(boxes.count(), 0);

    // The main window builds its menus when the login shows it, and opens the windows from them.
    Form2->show();
    QVERIFY(Form2->findChild<QAction *>(QStringLiteral("N6")));
    QString caption;
    boxes.handleNextWindow([&](QWidget *w) {
        caption = w->windowTitle();
        static_cast<QDialog *>(w)->reject();
    });
    Form2->N7->trigger();
    QCOMPARE(caption, QStringLiteral("等级信息"));
}

void TestStartup::modalShowingBuildsADeferredWindow()
{
    jxtest::TestDatabase db(QStringLiteral("sqlite"));
    db.exec(QStringLiteral("insert into 教练(名称,电话,性别) values('张三','1','男')"));
    ui::setDeferredBuilding(true);
    TForm14 w;
    ui::setDeferredBuilding(false);
    QVERIFY(!w.isBuilt());
    jxtest::ModalAnswerer boxes;
    int rows = -1;
    boxes.handleNextWindow([&](QWidget *) {
        // Built before it showed, and its show handler has read the table.
        if (w.isBuilt() && w.findChild<QLineEdit *>(QStringLiteral("Edit1")))
            rows = w.DBGridEh1->dataSet()->recordCount();
        w.reject();
    });
    w.exec();
    QCOMPARE(rows, 1);
}

namespace {
// Whether any of the reads that the department and vehicle windows do as they are created has run.
bool anyCreationReadRan()
{
    return (formYX->isBuilt() && formYX->ADOQuery1->isOpen())
           || (frmBj->isBuilt() && (frmBj->ADOQuery1->isOpen() || frmBj->FlatComboBox1->count() > 0
                                    || frmBj->FlatComboBox2->count() > 0));
}

void addRegisterRows(jxtest::TestDatabase &db)
{
    db.exec(QStringLiteral("insert into 部门(名称) values('销售部')"));
    db.exec(QStringLiteral("insert into 教练(名称,电话,性别) values('张三','1','男')"));
    db.exec(QStringLiteral("insert into 车辆(nj,bj,yx,zy) values('粤A00001','小型汽车','销售部','张三')"));
}
} // namespace

// Start-up returns, the login window is shown and painted, and only then, in the event loop's next
// turn, do the department and vehicle windows read: their lists, and the vehicle window's pick
// lists, are those of that moment, and showing the windows later reads nothing again.
void TestStartup::creationReadsFollowTheLoginWindowsFirstPaint()
{
    QFETCH(QString, backend);
    jxtest::TestDatabase db(backend);
    addRegisterRows(db);
    jxtest::ModalAnswerer boxes;
    const Connection &connection = *dm->ADOConnection1;
    QVERIFY(conn::isOpen(connection)); // else the reads would wait for the windows' first showing

    const quint64 beforeStart = conn::statementCount(connection);
    createAllForms();
    QCOMPARE(conn::statementCount(connection), beforeStart);
    QVERIFY(!anyCreationReadRan());

    Form1->show(); // its show handler lists the users
    const quint64 afterShow = conn::statementCount(connection);
    QVERIFY(!anyCreationReadRan());
    // Looked at once the paint event has passed: a call posted as it arrives, ahead of anything
    // posted while it is handled.
    quint64 afterPaint = 0;
    bool readByThen = true;
    jxtest::PaintWatch paint(Form1, [&] {
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                afterPaint = conn::statementCount(connection);
                readByThen = anyCreationReadRan();
            },
            Qt::QueuedConnection);
    });
    QVERIFY(QTest::qWaitFor([&] { return paint.painted(); }));
    // What the paint left queued runs ahead of anything that arrives later, the user's input too.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(afterPaint, afterShow);
    QVERIFY(!readByThen);
    QVERIFY(!ui::startupReadsPending());
    QCOMPARE(formYX->DBGrid1->dataSet()->recordCount(), 1);
    QCOMPARE(jxtest::items(frmBj->FlatComboBox1), QStringList{QStringLiteral("销售部")});
    QCOMPARE(jxtest::items(frmBj->FlatComboBox2), QStringList{QStringLiteral("张三")});
    QCOMPARE(frmBj->FlatComboBox1->currentText(), QString());
    QCOMPARE(frmBj->DBGrid1->dataSet()->recordCount(), 1);
    QCOMPARE(boxes.count(), 0);

    // A department added afterwards is in the department list at once, and in the vehicle window's
    // pick list only after a restart.
    formYX->show();
    formYX->Edit1->setText(QStringLiteral("培训部"));
    formYX->b_bc->click();
    QCOMPARE(formYX->DBGrid1->dataSet()->recordCount(), 2);
    formYX->hide();
    const quint64 beforeVehicles = conn::statementCount(connection);
    frmBj->show();
    QCOMPARE(conn::statementCount(connection), beforeVehicles);
    QCOMPARE(jxtest::items(frmBj->FlatComboBox1), QStringList{QStringLiteral("销售部")});
    frmBj->hide();
    QCOMPARE(boxes.count(), 0);
}

// A register window shown before the login window was painted runs the queued reads first, its own
// and the other window's (whose list then is the one of the start, too); the paint finds none left.
void TestStartup::showingARegisterWindowFirstRunsTheQueuedReads()
{
    jxtest::TestDatabase db(QStringLiteral("sqlite"));
    addRegisterRows(db);
    jxtest::ModalAnswerer boxes;
    createAllForms();
    QVERIFY(ui::startupReadsPending());
    frmBj->show();
    QVERIFY(!ui::startupReadsPending());
    QCOMPARE(jxtest::items(frmBj->FlatComboBox1), QStringList{QStringLiteral("销售部")});
    QCOMPARE(frmBj->DBGrid1->dataSet()->recordCount(), 1);
    QVERIFY(formYX->ADOQuery1->isOpen());
    QCOMPARE(formYX->DBGrid1->dataSet()->recordCount(), 1);
    frmBj->hide();

    db.exec(QStringLiteral("insert into 部门(名称) values('培训部')"));
    Form1->show();
    const quint64 afterShow = conn::statementCount(*dm->ADOConnection1);
    jxtest::PaintWatch paint(Form1);
    QVERIFY(QTest::qWaitFor([&] { return paint.painted(); }));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(conn::statementCount(*dm->ADOConnection1), afterShow);
    QCOMPARE(formYX->DBGrid1->dataSet()->recordCount(), 1);
    QCOMPARE(boxes.count(), 0);
}

void TestStartup::commandsOpenTheirWindows_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("window");
    const char *pairs[][2] = {
        {"N21", "pass"},      {"FlatSpeedButton3", "pass"}, {"xibuxx", "formYX"}, {"zyxx", "Form14"},
        {"N2", "Form14"},     {"N17", "frmBj"},             {"N7", "nwFrm"},      {"N23", "nwFrm"},
        {"N6", "xsxxll"},     {"N8", "zsfp"},               {"N11", "xskxxcx"},   {"N12", "sskxxcx"},
        {"N10", "zscx"},      {"N14", "gjcx"},              {"FlatSpeedButton6", "gjcx"}, {"N24", "f20"},
        {"N3", "Form15"},     {"N25", "f22"},               {"N26", "f23"},       {"FlatSpeedButton4", "sjcz"},
        {"FlatSpeedButton5", "sjcx"}};
    for (const auto &p : pairs)
        QTest::newRow(p[0]) << QString::fromLatin1(p[0]) << QString::fromLatin1(p[1]);
}

void TestStartup::commandsOpenTheirWindows()
{
    // Each menu item and toolbar button shows its window modally, hidden entries included.
    QFETCH(QString, command);
    QFETCH(QString, window);
    jxtest::TestDatabase db(QStringLiteral("sqlite"));
    createAllForms();
    Form2->show();
    jxtest::ModalAnswerer boxes;
    QWidget *opened = nullptr;
    bool modal = false;
    boxes.handleNextWindow([&](QWidget *w) {
        opened = w;
        modal = w->isModal();
        static_cast<QDialog *>(w)->reject();
    });
    if (auto *action = Form2->findChild<QAction *>(command))
        action->trigger();
    else
        emit Form2->findChild<QToolButton *>(command)->clicked(); // hidden buttons take no clicks
    QVERIFY(opened);
    QCOMPARE(opened->objectName(), window);
    QVERIFY(modal);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
