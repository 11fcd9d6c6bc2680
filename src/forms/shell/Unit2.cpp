// The main window: menus and toolbar that open every other window, help, and the way out.
#include "forms/shell/Unit2.h"
#include "data/backup.h"
#include "data/connectionuse.h"
#include "data/datamodule.h"
#include "data/edition.h"
#include "forms/shell/HelpWindow.h"
#include "data/profile.h"
#include "data/sysconfig.h"
#include "ui/application.h"
#include "ui/guard.h"
#include "ui/mainwindow.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <utility>

// Turns a table of entries into the menu bar and toolbar, and runs the command behind whichever
// entry is chosen. Each entry made is found again through its object name, so making, hiding and
// disabling entries all go through actionOf() or a search by name. The school and dormitory
// settings are read in the constructor, but the widgets come from build(), which may run later;
// applyDormitorySetting() and applyPermissions() return early until then. Permissions are applied
// again at each showing, while the work set for after the login is started at the first showing
// only.
TForm2 *Form2 = nullptr;

namespace {
// The public members, found by name once the entries are made.
template <class T> using Member = std::pair<const char *, T *TForm2::*>;
// Each string must equal the name of its entry in the table: findMembers() looks the object up by
// it and stores the result through the member pointer.
const Member<QMenu> kMenus[]{{"N1", &TForm2::N1}, {"N5", &TForm2::N5}, {"N9", &TForm2::N9},
    {"mnuOther", &TForm2::mnuOther}, {"N15", &TForm2::N15}, {"mnuSchool", &TForm2::mnuSchool}};
const Member<QAction> kActions[]{
    {"N20", &TForm2::N20}, {"N21", &TForm2::N21}, {"N22", &TForm2::N22}, {"N4", &TForm2::N4},
    {"xibuxx", &TForm2::xibuxx}, {"zyxx", &TForm2::zyxx}, {"N17", &TForm2::N17}, {"N7", &TForm2::N7},
    {"N6", &TForm2::N6}, {"N18", &TForm2::N18}, {"N8", &TForm2::N8}, {"N27", &TForm2::N27},
    {"N11", &TForm2::N11}, {"N12", &TForm2::N12}, {"N19", &TForm2::N19}, {"N10", &TForm2::N10},
    {"N13", &TForm2::N13}, {"N14", &TForm2::N14}, {"N23", &TForm2::N23}, {"N24", &TForm2::N24},
    {"N2", &TForm2::N2}, {"N3", &TForm2::N3}, {"N25", &TForm2::N25}, {"N26", &TForm2::N26},
    {"N16", &TForm2::N16}};
const Member<QToolButton> kButtons[]{
    {"FlatSpeedButton3", &TForm2::FlatSpeedButton3}, {"FlatSpeedButton4", &TForm2::FlatSpeedButton4},
    {"FlatSpeedButton5", &TForm2::FlatSpeedButton5}, {"FlatSpeedButton6", &TForm2::FlatSpeedButton6},
    {"FlatSpeedButton7", &TForm2::FlatSpeedButton7}, {"FlatSpeedButton8", &TForm2::FlatSpeedButton8}};

// Compares the characters, not the addresses, so equal names written in different places match.
bool in(const TForm2::Entry &entry, const char *container) { return qstrcmp(entry.in, container) == 0; }
} // namespace

// The entries are kept for the window's whole life, because applyDormitorySetting() may make some
// of them later and addEntry() works out an entry's place from its address in entries_.
TForm2::TForm2(std::vector<Entry> entries, QWidget *parent)
    : DeferredBuilding<QMainWindow>(parent), entries_(std::move(entries))
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("驾校培训公司信息管理 —— 驾校培训业务管理系统"));
    // The setting is read at start, like every setting; the menus are built when first shown
    // while start-up defers the building of windows.
    dormitory_ = dormitorySetting(SysConfigPath());
    school_ = schoolSetting(SysConfigPath());
    ui::publishMainWindow(this);
    buildOrDefer();
}

void TForm2::build()
{
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QLatin1String(kMenuBar));
    setMenuBar(MainMenu1);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QLatin1String(kToolBar));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar1->setIconSize(QSize(32, 32));
    ToolBar1->setStyleSheet(QStringLiteral(
        "QToolBar { background: #3a6ea5; } QToolButton { color: white; border: none; padding: 4px 10px; }"
        " QToolButton:hover { background: #4f84bd; }"));
    addToolBar(Qt::TopToolBarArea, ToolBar1);

    // OnlyWithSchool entries are made when the school setting is on, and OnlyWithDormitory ones
    // are left for applyDormitorySetting(). WithDormitory entries are made here but start hidden.
    for (const Entry &entry : entries_)
        if (entry.shown == Shown::OnlyWithSchool ? school_ : entry.shown != Shown::OnlyWithDormitory)
            addEntry(entry);

    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("clientArea"));
    area->setMinimumSize(640, 360);
    setCentralWidget(area);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    setStatusBar(StatusBar1);

    // Comes after the entries, since Alt+T is set up only if the menu it opens is found.
    if (school_)
        addMenuKeys();
    applyPermissions();

    // A fixed window whose title bar has no system menu.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Left to the end because it fits the fixed size to the menus, toolbar and central area made
    // above, and fills the public members.
    applyDormitorySetting(dormitory_);
}

// `entry` is one of entries_.
void TForm2::addEntry(const Entry &entry)
{
    const QString name = QLatin1String(entry.name);
    const QString caption = QString::fromUtf8(entry.caption);
    // Holds a copy of the command, so the connection does not depend on the entry it came from.
    auto runs = [this, command = entry.command] { ui::guarded([&] { run(command); }); };
    QAction *shows = nullptr;
    if (in(entry, kMenuBar)) {
        QMenu *menu = MainMenu1->addMenu(caption);
        menu->setObjectName(name);
        // The menu drops separators that would stand first, last or next to another.
        menu->setSeparatorsCollapsible(true);
        // The menu and its action share one name; lookups tell them apart by type, QMenu or
        // QAction.
        shows = menu->menuAction();
        shows->setObjectName(name);
    } else if (in(entry, kToolBar)) {
        auto *button = new QToolButton(ToolBar1);
        button->setObjectName(name);
        button->setText(caption);
        button->setIcon(ui::standardIcon(entry.icon));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        button->setMinimumWidth(72);
        connect(button, &QToolButton::clicked, this, runs);
        // A widget in a toolbar is shown and hidden through the action addWidget() returns, so
        // that action, not the button, is what actionOf() has to find.
        shows = ToolBar1->addWidget(button);
        shows->setObjectName(name + QStringLiteral("Action"));
    } else {
        // The menu is looked up by name, so its own entry must stand earlier in entries_ than the
        // items that go into it.
        auto *menu = MainMenu1->findChild<QMenu *>(QLatin1String(entry.in));
        Q_ASSERT(menu);
        shows = new QAction(caption, menu);
        shows->setObjectName(name);
        // An entry without a caption becomes a separator and gets no connection.
        shows->setSeparator(!entry.caption);
        if (entry.caption)
            connect(shows, &QAction::triggered, this, runs);
        // An entry made later (with the dormitory setting) still takes its place in the order.
        QAction *before = nullptr;
        // The subtraction gives the entry's index, which is why a reference into entries_ is
        // needed and not a copy. If A and C exist and B between them is made late, the search
        // starts at C, finds its action and inserts B before it. During the first build no later
        // item exists yet, so before stays null and insertAction() appends.
        for (size_t i = size_t(&entry - entries_.data()) + 1; i < entries_.size() && !before; ++i)
            if (in(entries_[i], entry.in))
                before = actionOf(entries_[i]);
        menu->insertAction(before, shows);
    }
    // Both dormitory kinds start hidden; applyDormitorySetting() shows them when the setting is
    // on.
    shows->setVisible(entry.shown == Shown::Always || entry.shown == Shown::OnlyWithSchool);
}

void TForm2::addMenuKeys()
{
    // F10 reaches the menu bar (its first menu opens, the arrows go on from there).
    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    f10->setObjectName(QStringLiteral("menuBarShortcut"));
    // Visibility is tested when the key is pressed, so a menu the dormitory setting has hidden by
    // then is passed over.
    connect(f10, &QShortcut::activated, this, [this] {
        for (QAction *a : MainMenu1->actions())
            if (a->isVisible() && a->menu()) {
                MainMenu1->setActiveAction(a);
                return;
            }
    });
    // Alt+T opens 教学管理, whose caption carries no mnemonic.
    if (auto *teaching = MainMenu1->findChild<QMenu *>(QStringLiteral("mnuSchool"))) {
        auto *altT = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_T), this);
        altT->setObjectName(QStringLiteral("schoolMenuShortcut"));
        connect(altT, &QShortcut::activated, this, [this, teaching] { MainMenu1->setActiveAction(teaching->menuAction()); });
    }
}

// Looks the action up by name each time instead of keeping pointers, and returns null for an entry
// not made yet. A toolbar entry "FlatSpeedButton3" is found as "FlatSpeedButton3Action", the name
// addEntry() gave its action; menus and items use their plain names.
QAction *TForm2::actionOf(const Entry &entry) const
{
    QString name = QLatin1String(entry.name);
    if (in(entry, kToolBar))
        name += QStringLiteral("Action");
    return findChild<QAction *>(name);
}

// Sets every listed member anew, to null where no object has the name. It runs after each change
// of the dormitory setting, because that may have made new entries.
void TForm2::findMembers()
{
    for (const auto &[name, member] : kMenus)
        this->*member = findChild<QMenu *>(QLatin1String(name));
    for (const auto &[name, member] : kActions)
        this->*member = findChild<QAction *>(QLatin1String(name));
    for (const auto &[name, member] : kButtons)
        this->*member = findChild<QToolButton *>(QLatin1String(name));
}

bool TForm2::dormitorySetting(const QString &iniPath) { return edition::dormitory(iniPath); }

bool TForm2::schoolSetting(const QString &iniPath) { return edition::school(iniPath); }

void TForm2::applyDormitorySetting(bool on)
{
    // Stored even before the window is built, since build() passes this value back in.
    dormitory_ = on;
    if (!isBuilt())
        return; // applied when built
    for (const Entry &entry : entries_) {
        if (entry.shown == Shown::Always || entry.shown == Shown::OnlyWithSchool)
            continue;
        // Entries of this kind are made the first time the setting is on. Turning it off only
        // hides them, so turning it on again finds the action and makes no second one.
        if (on && entry.shown == Shown::OnlyWithDormitory && !actionOf(entry))
            addEntry(entry);
        if (QAction *shows = actionOf(entry))
            shows->setVisible(on);
    }
    findMembers();
    // The window keeps a fixed size, fitted to what it now shows.
    setMinimumSize(0, 0);
    // The earlier setFixedSize() pinned both limits; unless they are lifted first, adjustSize()
    // could not follow entries that appeared or vanished.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    adjustSize();
    setFixedSize(sizeHint());
}

void TForm2::applyPermissions()
{
    // Without the school setting no entry is ever disabled here.
    if (!isBuilt() || !school_)
        return;
    // Qt menus do not show the tool tips of their items unless told to, and the reason for a
    // disabled item is given there.
    for (QMenu *menu : MainMenu1->findChildren<QMenu *>())
        menu->setToolTipsVisible(true);
    // Who is logged in, as what: a user without a role reads here that they may only look.
    if (dm && dm->ADOConnection1 && permissions::active(*dm->ADOConnection1))
        StatusBar1->showMessage(QStringLiteral("当前用户：%1（%2）")
                                    .arg(permissions::sessionUser(*dm->ADOConnection1),
                                         permissions::sessionRoleText(*dm->ADOConnection1)));
    for (const Entry &entry : entries_) {
        // An entry without an area is open to anyone and keeps its state.
        if (!entry.area)
            continue;
        const bool on = permissions::allowed(*entry.area, permissions::Right::View);
        const QString why = permissions::whyNot(*entry.area, permissions::Right::View);
        // For a toolbar entry the button itself is disabled and given the tip; a menu or item is
        // handled through its action.
        if (in(entry, kToolBar)) {
            if (auto *button = ToolBar1->findChild<QToolButton *>(QLatin1String(entry.name))) {
                button->setEnabled(on);
                // The caption is put back when the entry is allowed, so a reason from an earlier
                // run does not linger.
                button->setToolTip(on ? QString::fromUtf8(entry.caption) : why);
            }
        } else if (QAction *a = actionOf(entry)) {
            a->setEnabled(on);
            a->setToolTip(on ? QString::fromUtf8(entry.caption) : why);
        }
    }
}

void TForm2::run(const Command &command)
{
    // A disabled entry runs nothing; a command run otherwise (a test, a shortcut) is refused so too.
    for (const Entry &entry : entries_)
        if (entry.area && entry.command.kind == command.kind && entry.command.window == command.window
            && command.kind == Command::OpenWindow && !permissions::allowed(*entry.area, permissions::Right::View)) {
            // One refused entry that opens the same window is enough to stop the command,
            // whichever entry it came from.
            ui::showMessage(permissions::whyNot(*entry.area, permissions::Right::View));
            return;
        }
    // OpenWindow does nothing when the command has no window function or the function returns
    // null. Otherwise exec() returns only once the dialog is closed.
    switch (command.kind) {
    case Command::OpenWindow:
        // Every window exists from start-up on; opening one again shows the same instance.
        if (QDialog *window = command.window ? command.window() : nullptr)
            window->exec();
        break;
    case Command::Exit:
        ui::terminateApplication();
        break;
    case Command::HelpNote:
        showHelpNote();
        break;
    case Command::HelpDocument:
        openHelpDocument();
        break;
    case Command::Nothing:
        break;
    }
}

void TForm2::FormClose() { ui::terminateApplication(); }

void TForm2::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Repeated at every showing, as the logged-in user may differ from the last time.
    applyPermissions();
    if (shown_)
        return;
    // Set whether or not there is work to run, so setAfterLogin() has an effect only when called
    // before the first showing.
    shown_ = true;
    // After the window has come up, so that what runs (a window of its own) shows above it.
    if (school_ && afterLogin_)
        QTimer::singleShot(0, this, [this] { ui::guarded(afterLogin_); });
}

void TForm2::closeEvent(QCloseEvent *event)
{
    // The base class handles the event first; then closing the window ends the whole program.
    QMainWindow::closeEvent(event);
    ui::guarded([this] { FormClose(); });
}

QString TForm2::helpDocumentPath()
{
    return helpDocumentPath(QDir::currentPath(), QCoreApplication::applicationDirPath());
}

QString TForm2::helpDocumentPath(const QString &currentDir, const QString &programDir)
{
    const QString relative = QStringLiteral("help/系统文档.doc");
    const QString current = QDir(currentDir).filePath(relative);
    if (QFileInfo::exists(current))
        return current;
    const QString beside = QDir(programDir).filePath(relative);
    // When neither file exists the path under the current directory is still returned, so the
    // caller gets a path that may not exist.
    return QFileInfo::exists(beside) ? beside : current;
}

void TForm2::openHelpDocument()
{
    if (edition::school()) {
        // The guide the program carries, shown by the program itself: nothing to install, no
        // file opened (nor a lock file left) in the install folder.
        if (!helpWindow_)
            helpWindow_ = new THelpWindow(this);
        // Shown without blocking the main window, and the same instance is reused. For a guide
        // already open, show() changes nothing, so the next two calls bring it to the front.
        helpWindow_->show();
        helpWindow_->raise();
        helpWindow_->activateWindow();
        return;
    }
    // Opened with whatever program the desktop associates with it; a failure says nothing.
    QDesktopServices::openUrl(QUrl::fromLocalFile(helpDocumentPath()));
}

QString TForm2::aboutText(const ConnectionSettings &settings, const QString &iniPath)
{
    QString database;
    switch (settings.backend) {
    case Backend::SQLite:
        database = QStringLiteral("SQLite 数据库文件 %1").arg(QDir::toNativeSeparators(sqliteFilePath(settings)));
        break;
    case Backend::PostgreSQL:
        database = QStringLiteral("PostgreSQL 服务器 %1 上的数据库 %2").arg(settings.server, settings.database);
        break;
    default:
        database = QStringLiteral("ODBC（驱动 %1）服务器 %2 上的数据库 %3")
                       .arg(settings.odbcDriver, settings.server, settings.database);
        break;
    }
    // SQLite has no login name to report, and an empty one is left out.
    if (settings.backend != Backend::SQLite && !settings.userId.isEmpty())
        database += QStringLiteral("，登录名 %1").arg(settings.userId);
    const QString backups = backup::folderFor(backup::readPolicy(iniPath), settings, iniPath);
    // Passing all four values to one arg() call replaces the markers in a single pass, so a folder
    // name that happens to contain "%4" is kept as it is.
    return QStringLiteral("驾校培训公司信息管理 %1\n\n数据库：%2\n备份文件夹：%3\n配置文件：%4")
        .arg(QStringLiteral(JX_VERSION), database, QDir::toNativeSeparators(backups),
             QDir::toNativeSeparators(iniPath));
}

void TForm2::showHelpNote()
{
    // The details come from the open connection; without one, or outside the school's edition, the
    // fixed notice below is shown.
    if (edition::school() && dm && dm->ADOConnection1) {
        ui::messageBox(this, aboutText(conn::settings(*dm->ADOConnection1), SysConfigPath()), QStringLiteral("关于"),
                       QMessageBox::Information, QMessageBox::Ok);
        return;
    }
    ui::messageBox(this, QStringLiteral("帮助请查看论文!"), QStringLiteral("提示"), QMessageBox::Information,
                   QMessageBox::Ok);
}
