// The main window: menus and toolbar that open every other window, help, and the way out.
#include "forms/shell/Unit2.h"
#include "data/datamodule.h"
#include "data/profile.h"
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
#include "ui/application.h"
#include "ui/form.h"
#include "ui/guard.h"
#include "ui/mainwindow.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QMenuBar>
#include <QStyle>
#include <QUrl>

TForm2 *Form2 = nullptr;

namespace {
QAction *addItem(QMenu *menu, const char *name, const QString &caption)
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(QLatin1String(name));
    return a;
}
QAction *addSeparator(QMenu *menu, const char *name)
{
    QAction *a = menu->addSeparator();
    a->setObjectName(QLatin1String(name));
    return a;
}
QMenu *addMenu(QMenuBar *bar, const char *name, const QString &caption)
{
    QMenu *m = bar->addMenu(caption);
    m->setObjectName(QLatin1String(name));
    m->menuAction()->setObjectName(QLatin1String(name));
    m->setSeparatorsCollapsible(true);
    return m;
}
} // namespace

TForm2::TForm2(QWidget *parent) : DeferredBuilding<QMainWindow>(parent)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("驾校培训公司信息管理 —— 驾校培训业务管理系统"));
    // The setting is read at start, like every setting; the menus are built when first shown
    // while start-up defers the building of windows.
    dormitory_ = dormitorySetting(SysConfigPath());
    ui::publishMainWindow(this);
    buildOrDefer();
}

void TForm2::build()
{
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    setMenuBar(MainMenu1);

    N1 = addMenu(MainMenu1, "N1", QStringLiteral("文件"));
    N20 = addSeparator(N1, "N20");
    N21 = addItem(N1, "N21", QStringLiteral("密码管理"));
    N22 = addSeparator(N1, "N22");
    N4 = addItem(N1, "N4", QStringLiteral("退出"));

    N5 = addMenu(MainMenu1, "N5", QStringLiteral("数据操作"));
    xibuxx = addItem(N5, "xibuxx", QStringLiteral("部门信息操作"));
    zyxx = addItem(N5, "zyxx", QStringLiteral("教练信息操作"));
    N17 = addItem(N5, "N17", QStringLiteral("车辆信息操作"));
    N7 = addItem(N5, "N7", QStringLiteral("驾照等级信息操作"));
    N6 = addItem(N5, "N6", QStringLiteral("受训人员信息操作"));
    N18 = addSeparator(N5, "N18");
    N8 = addItem(N5, "N8", QStringLiteral("住宿分配"));
    N8->setVisible(false);

    N9 = addMenu(MainMenu1, "N9", QStringLiteral("数据查询"));
    N11 = addItem(N9, "N11", QStringLiteral("学生库信息查询"));
    N12 = addItem(N9, "N12", QStringLiteral("宿舍库信息查询"));
    N19 = addSeparator(N9, "N19");
    N10 = addItem(N9, "N10", QStringLiteral("住宿分配查询"));
    N13 = addSeparator(N9, "N13");
    N14 = addItem(N9, "N14", QStringLiteral("高级查询"));
    N9->menuAction()->setVisible(false);

    mnuOther = addMenu(MainMenu1, "mnuOther", QStringLiteral("其它操作"));
    N23 = addItem(mnuOther, "N23", QStringLiteral("违章情况"));
    N24 = addItem(mnuOther, "N24", QStringLiteral("条例信息"));
    N2 = addItem(mnuOther, "N2", QStringLiteral("宿舍费用操作"));
    N3 = addItem(mnuOther, "N3", QStringLiteral("宿舍奖罚操作"));
    N25 = addItem(mnuOther, "N25", QStringLiteral("内务评定"));
    N26 = addItem(mnuOther, "N26", QStringLiteral("成绩"));
    mnuOther->menuAction()->setVisible(false);

    N15 = addMenu(MainMenu1, "N15", QStringLiteral("关于"));
    N16 = addItem(N15, "N16", QStringLiteral("帮助"));

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar1->setIconSize(QSize(32, 32));
    ToolBar1->setStyleSheet(QStringLiteral(
        "QToolBar { background: #3a6ea5; } QToolButton { color: white; border: none; padding: 4px 10px; }"
        " QToolButton:hover { background: #4f84bd; }"));
    addToolBar(Qt::TopToolBarArea, ToolBar1);
    auto button = [this](const char *name, const QString &caption, QStyle::StandardPixmap icon, bool shown) {
        auto *b = new QToolButton(ToolBar1);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setIcon(ui::standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setMinimumWidth(72);
        QAction *holder = ToolBar1->addWidget(b);
        holder->setObjectName(QLatin1String(name) + QStringLiteral("Action"));
        holder->setVisible(shown);
        return b;
    };
    FlatSpeedButton3 = button("FlatSpeedButton3", QStringLiteral("密码管理"), QStyle::SP_DialogApplyButton, true);
    FlatSpeedButton4 = button("FlatSpeedButton4", QStringLiteral("数据操作"), QStyle::SP_FileDialogDetailedView, false);
    FlatSpeedButton5 = button("FlatSpeedButton5", QStringLiteral("数据查询"), QStyle::SP_FileDialogContentsView, false);
    FlatSpeedButton6 = button("FlatSpeedButton6", QStringLiteral("高级查询"), QStyle::SP_FileDialogInfoView, false);
    FlatSpeedButton7 = button("FlatSpeedButton7", QStringLiteral("帮助信息"), QStyle::SP_DialogHelpButton, true);
    FlatSpeedButton8 = button("FlatSpeedButton8", QStringLiteral("退出系统"), QStyle::SP_DialogCloseButton, true);

    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("clientArea"));
    area->setMinimumSize(640, 360);
    setCentralWidget(area);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    setStatusBar(StatusBar1);

    ui::on(N21, &QAction::triggered, this, &TForm2::N21Click);
    ui::on(N4, &QAction::triggered, this, &TForm2::N4Click);
    ui::on(xibuxx, &QAction::triggered, this, &TForm2::xibuxxClick);
    ui::on(zyxx, &QAction::triggered, this, &TForm2::zyxxClick);
    ui::on(N17, &QAction::triggered, this, &TForm2::N17Click);
    ui::on(N7, &QAction::triggered, this, &TForm2::N7Click);
    ui::on(N6, &QAction::triggered, this, &TForm2::N6Click);
    ui::on(N8, &QAction::triggered, this, &TForm2::N8Click);
    ui::on(N11, &QAction::triggered, this, &TForm2::N11Click);
    ui::on(N12, &QAction::triggered, this, &TForm2::N12Click);
    ui::on(N10, &QAction::triggered, this, &TForm2::N10Click);
    ui::on(N14, &QAction::triggered, this, &TForm2::N14Click);
    ui::on(N23, &QAction::triggered, this, &TForm2::N23Click);
    ui::on(N24, &QAction::triggered, this, &TForm2::N24Click);
    ui::on(N2, &QAction::triggered, this, &TForm2::N2Click);
    ui::on(N3, &QAction::triggered, this, &TForm2::N3Click);
    ui::on(N25, &QAction::triggered, this, &TForm2::N25Click);
    ui::on(N26, &QAction::triggered, this, &TForm2::N26Click);
    ui::on(N16, &QAction::triggered, this, &TForm2::N16Click);
    ui::on(FlatSpeedButton3, &QToolButton::clicked, this, &TForm2::FlatSpeedButton3Click);
    ui::on(FlatSpeedButton4, &QToolButton::clicked, this, &TForm2::FlatSpeedButton4Click);
    ui::on(FlatSpeedButton5, &QToolButton::clicked, this, &TForm2::FlatSpeedButton5Click);
    ui::on(FlatSpeedButton6, &QToolButton::clicked, this, &TForm2::N14Click);
    ui::on(FlatSpeedButton7, &QToolButton::clicked, this, &TForm2::FlatSpeedButton7Click);
    ui::on(FlatSpeedButton8, &QToolButton::clicked, this, &TForm2::FlatSpeedButton8Click);

    // A fixed window whose title bar has no system menu.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    if (dormitory_)
        applyDormitorySetting(true);
    adjustSize();
    setFixedSize(sizeHint());
}

bool TForm2::dormitorySetting(const QString &iniPath)
{
    return readProfileString(iniPath, QStringLiteral("ui"), QStringLiteral("dormitory"), QString())
        == QLatin1String("1");
}

void TForm2::applyDormitorySetting(bool on)
{
    if (on && !N27) {
        N27 = addItem(N5, "N27", QStringLiteral("宿舍库信息录入"));
        ui::on(N27, &QAction::triggered, this, &TForm2::N27Click);
    }
    if (N27)
        N27->setVisible(on);
    N8->setVisible(on);
    N9->menuAction()->setVisible(on);
    mnuOther->menuAction()->setVisible(on);
    for (QToolButton *b : {FlatSpeedButton4, FlatSpeedButton5, FlatSpeedButton6})
        ToolBar1->findChild<QAction *>(b->objectName() + QStringLiteral("Action"))->setVisible(on);
    // The window keeps a fixed size, fitted to what it now shows.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    adjustSize();
    setFixedSize(sizeHint());
}

void TForm2::showModal(QDialog *window)
{
    if (window)
        window->exec();
}

void TForm2::N21Click() { showModal(pass); }
void TForm2::FlatSpeedButton3Click() { showModal(pass); }
void TForm2::xibuxxClick() { showModal(formYX); }
void TForm2::zyxxClick() { showModal(Form14); }
void TForm2::N2Click() { showModal(Form14); }
void TForm2::N17Click() { showModal(frmBj); }
void TForm2::N7Click() { showModal(nwFrm); }
void TForm2::N23Click() { showModal(nwFrm); }
void TForm2::N6Click() { showModal(xsxxll); }
void TForm2::N8Click() { showModal(zsfp); }
void TForm2::N11Click() { showModal(xskxxcx); }
void TForm2::N12Click() { showModal(sskxxcx); }
void TForm2::N10Click() { showModal(zscx); }
void TForm2::N14Click() { showModal(gjcx); }
void TForm2::N24Click() { showModal(f20); }
void TForm2::N3Click() { showModal(Form15); }
void TForm2::N25Click() { showModal(f22); }
void TForm2::N26Click() { showModal(f23); }
void TForm2::N27Click() { showModal(sskxxll); }
void TForm2::FlatSpeedButton4Click() { showModal(sjcz); }
void TForm2::FlatSpeedButton5Click() { showModal(sjcx); }

void TForm2::N4Click() { ui::terminateApplication(); }
void TForm2::FlatSpeedButton8Click() { ui::terminateApplication(); }
void TForm2::FormClose() { ui::terminateApplication(); }

void TForm2::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    ui::guarded([this] { FormClose(); });
}

QString TForm2::helpDocumentPath()
{
    return QDir::current().filePath(QStringLiteral("help/系统文档.doc"));
}

void TForm2::FlatSpeedButton7Click()
{
    // Opened with whatever program the desktop associates with it; a failure says nothing.
    QDesktopServices::openUrl(QUrl::fromLocalFile(helpDocumentPath()));
}

void TForm2::N16Click()
{
    ui::messageBox(this, QStringLiteral("帮助请查看论文!"), QStringLiteral("提示"), QMessageBox::Information,
                   QMessageBox::Ok);
}
