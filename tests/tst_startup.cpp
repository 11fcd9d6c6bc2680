// Start-up: every window exists after it, and those built on first showing come up complete.
#include "data/datamodule.h"
#include "app/startup.h"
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
#include "support/modal.h"
#include "support/testdb.h"
#include "ui/deferred.h"
#include <QLabel>
#include <QtTest>

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void windowsBuildWhenFirstShown();
    void modalShowingBuildsADeferredWindow();
    void commandsOpenTheirWindows_data();
    void commandsOpenTheirWindows();
};

void TestStartup::windowsBuildWhenFirstShown()
{
    jxtest::TestDatabase db(QStringLiteral("sqlite"));
    db.exec(QStringLiteral("insert into 部门(名称) values('销售部')"));
    jxtest::ModalAnswerer boxes;
    createAllForms();
    QCOMPARE(boxes.count(), 0);
    // The windows with creation handlers have loaded their data at start.
    QVERIFY(formYX->isBuilt() && frmBj->isBuilt());
    QCOMPARE(formYX->findChild<ui::DataGrid *>(QStringLiteral("DBGrid1"))->dataSet()->recordCount(), 1);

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
