// The main window: menus and toolbar that open every other window, help, and the way out.
#pragma once
#include "data/permissions.h"
#include "ui/deferred.h"
#include "ui/form.h"
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <functional>
#include <vector>

class THelpWindow;
struct ConnectionSettings;

class TForm2 : public ui::DeferredBuilding<QMainWindow> {
    Q_OBJECT
public:
    // What choosing an entry does.
    struct Command {
        enum Kind { Nothing, OpenWindow, Exit, HelpNote, HelpDocument };
        Kind kind = Nothing;
        ui::WindowRef window = nullptr; // OpenWindow: shown modally, its result ignored
        const char *windowName = nullptr; // the window's name in the window list, when known
    };
    enum class Shown {
        Always,
        WithDormitory,     // hidden unless the dormitory setting is on
        OnlyWithDormitory, // made only once the dormitory setting is on
        OnlyWithSchool,    // made only with the school setting on at start
    };
    static constexpr const char *kMenuBar = "MainMenu1";
    static constexpr const char *kToolBar = "ToolBar1";
    // A menu of the menu bar, a menu item or separator, or a toolbar button. The window shows its
    // entries in the order given.
    struct Entry {
        const char *name;    // the objectName
        const char *caption; // nullptr: a separator
        const char *in;      // kMenuBar for a menu, kToolBar for a button, or the name of its menu
        Shown shown = Shown::Always;
        Command command = {};
        QStyle::StandardPixmap icon = QStyle::SP_CustomBase; // a button's picture
        // The school's edition: the area whose 查看 the entry needs (the command table sets it from
        // the window it opens, else from its menu); none: anyone may.
        std::optional<permissions::Area> area = std::nullopt;
    };

    // Without entries the window has neither menus nor buttons.
    explicit TForm2(std::vector<Entry> entries = {}, QWidget *parent = nullptr);

    // The entries by name; those the window was not given stay null.
    QMenuBar *MainMenu1 = nullptr;
    QMenu *N1 = nullptr, *N5 = nullptr, *N9 = nullptr, *mnuOther = nullptr, *N15 = nullptr;
    // 教学管理: only with the school setting on.
    QMenu *mnuSchool = nullptr;
    QAction *N20 = nullptr, *N21 = nullptr, *N22 = nullptr, *N4 = nullptr;
    QAction *xibuxx = nullptr, *zyxx = nullptr, *N17 = nullptr, *N7 = nullptr, *N6 = nullptr, *N18 = nullptr,
            *N8 = nullptr;
    QAction *N11 = nullptr, *N12 = nullptr, *N19 = nullptr, *N10 = nullptr, *N13 = nullptr, *N14 = nullptr;
    QAction *N23 = nullptr, *N24 = nullptr, *N2 = nullptr, *N3 = nullptr, *N25 = nullptr, *N26 = nullptr;
    QAction *N16 = nullptr;
    // 数据操作 > 宿舍库信息录入: only with the dormitory setting on.
    QAction *N27 = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QToolButton *FlatSpeedButton3 = nullptr, *FlatSpeedButton4 = nullptr, *FlatSpeedButton5 = nullptr,
                *FlatSpeedButton6 = nullptr, *FlatSpeedButton7 = nullptr, *FlatSpeedButton8 = nullptr;
    QStatusBar *StatusBar1 = nullptr;

    // The dormitory setting (SysConfig.ini, [ui] dormitory=1): shows the dormitory menus and
    // toolbar buttons and the building entry item; off, they are hidden as by default.
    void applyDormitorySetting(bool on);
    // The school's edition, once a user has logged in: each entry whose area the user may not see
    // is disabled, its tool tip saying why. Run at every showing.
    void applyPermissions();
    // Whether that setting is on in the INI file at iniPath.
    static bool dormitorySetting(const QString &iniPath);
    // The school setting (SysConfig.ini, [ui] school=1), read at start: the menu 教学管理 and what
    // runs after the login. Off, the window has neither.
    static bool schoolSetting(const QString &iniPath);
    bool school() const { return school_; }
    // Runs once the window is first shown (after the login), with the school setting on.
    void setAfterLogin(std::function<void()> work) { afterLogin_ = std::move(work); }

    // The help document "help/系统文档.doc": under the current directory; when it is not there,
    // beside the executable (an installed program started from elsewhere, build/jiaxiao started
    // from the source folder); when it is in neither place, the path under the current directory.
    static QString helpDocumentPath();
    static QString helpDocumentPath(const QString &currentDir, const QString &programDir);

    // 关于 in the school's edition: the version, the database in use (backend and file or server,
    // never the password), where the backups go and the settings file.
    static QString aboutText(const ConnectionSettings &settings, const QString &iniPath);
    // The user guide's window once 帮助信息 has opened it in the school's edition, else null.
    THelpWindow *helpWindow() const { return helpWindow_; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void build() override;
    void addEntry(const Entry &entry);
    void addMenuKeys(); // the school's edition: F10 and Alt+T
    // The action that shows or hides an entry, null while the entry is not made.
    QAction *actionOf(const Entry &entry) const;
    void findMembers();
    void run(const Command &command);
    void showHelpNote();
    void openHelpDocument();
    void FormClose();

    std::vector<Entry> entries_;
    bool dormitory_ = false;
    bool school_ = false;
    bool shown_ = false;
    std::function<void()> afterLogin_;
    THelpWindow *helpWindow_ = nullptr;
};

extern TForm2 *Form2;
