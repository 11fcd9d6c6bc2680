// Start-up, the login window, the main window's commands and the default error box.
#include "data/datamodule.h"
#include "app/commands.h"
#include "app/startup.h"
#include "data/connectionuse.h"
#include "data/password.h"
#include "forms/shell/Unit1.h"
#include "forms/shell/Unit2.h"
#include "support/modal.h"
#include "support/testdb.h"
#include "ui/guard.h"
#include "ui/fonts.h"
#include "ui/language.h"
#include "ui/messages.h"
#include <QMenuBar>
#include <QDesktopServices>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

using jxtest::ModalAnswerer;
using jxtest::TestDatabase;

// Stands in for the desktop's handler of file links: it records the addresses it is given, so a
// test can check them without a viewer starting.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by its name through the meta-object system, so it must stay a
    // slot, keep the name passed to setUrlHandler and take one QUrl.
    void open(const QUrl &url) { urls << url; }
};

// Qt Test runs the private slots in the order they are declared, initTestCase first. A slot ending
// in _data supplies the rows for the test of the same name, which then runs once per row. The
// tests share Form2, login_ and the global dm, so each sets up what it needs of them.
class TestShell : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void errorBoxText_data();
    void errorBoxText();
    void loginEdgeCases_data() { jxtest::addBackendRows(); }
    void loginEdgeCases();
    void legacyPasswordUpgraded_data() { jxtest::addBackendRows(); }
    void legacyPasswordUpgraded();
    void unreachableServerAtStart();
    void mainWindowEntries();
    void helpCommands();
    void exitCommandsEndTheLoop_data();
    void exitCommandsEndTheLoop();
    void executableStartsAndEnds();
    void qtTextsInChineseAndAFullSizedScreenFont();
    void loginWindowStaysUntilLoginOrCancel();

private:
    void newLogin();
    // Kept between tests; newLogin replaces it, which destroys the form of the test before.
    std::unique_ptr<TForm1> login_;
};

void TestShell::initTestCase()
{
    // One main window serves the login tests, which look at whether a login makes it visible.
    // Tests of the main window itself build their own on the stack.
    Form2 = new TForm2(mainWindowTable());
}

// The rows pin down the rule for the closing full stop: it is added after a letter or digit, and a
// Chinese character counts as a letter. Text ending in punctuation or a blank stays as it is, and
// empty text stays empty.
void TestShell::errorBoxText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("chinese") << QStringLiteral("该用户不存在") << QStringLiteral("该用户不存在.");
    QTest::newRow("letter") << QStringLiteral("no such table") << QStringLiteral("no such table.");
    QTest::newRow("full stop") << QStringLiteral("done.") << QStringLiteral("done.");
    QTest::newRow("bang") << QStringLiteral("错误!") << QStringLiteral("错误!");
    QTest::newRow("blank") << QStringLiteral("trailing ") << QStringLiteral("trailing ");
    QTest::newRow("comma") << QStringLiteral("a,") << QStringLiteral("a,");
    QTest::newRow("digit") << QStringLiteral("code 7") << QStringLiteral("code 7.");
    QTest::newRow("empty") << QString() << QString();
}

void TestShell::errorBoxText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(ui::errorBoxText(text), shown);
    // Must exist before the box is raised, since it both answers the modal box and records what it
    // showed.
    ModalAnswerer boxes;
    ui::showDefaultError(text);
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().text, shown);
    QCOMPARE(boxes.last().caption, ui::appTitle());
    QCOMPARE(boxes.last().icon, QMessageBox::Critical);
    QCOMPARE(boxes.last().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

void TestShell::newLogin()
{
    login_ = std::make_unique<TForm1>();
    // An earlier login may have left the main window showing; unless it is hidden here, a later
    // check that login shows it would pass without any login.
    Form2->hide();
}

void TestShell::loginEdgeCases()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    // alice's password is stored hashed and bob's as an empty string, so both forms of stored
    // value are tried against the same window.
    db.exec(QStringLiteral("insert into admin(admin, pass) values('alice', :p)"),
            {{QStringLiteral("p"), password::hash(QStringLiteral("Secret"))}});
    db.exec(QStringLiteral("insert into admin(admin, pass) values('bob', '')"));
    newLogin();
    ModalAnswerer boxes;
    login_->show();
    auto *combo = login_->findChild<QComboBox *>(QStringLiteral("FlatComboBox1"));
    auto *edit = login_->findChild<QLineEdit *>(QStringLiteral("FlatEdit1"));
    auto *ok = login_->findChild<QPushButton *>(QStringLiteral("FlatSpeedButton1"));
    // A user is chosen: the password box has the focus.
    QCOMPARE(login_->focusWidget(), edit);
    // Every typed character shows as "*".
    edit->setText(QStringLiteral("Secret"));
    // Six characters typed, six asterisks displayed.
    QCOMPARE(edit->displayText(), QStringLiteral("******"));
    // The next attempt depends on the box being empty.
    edit->clear();
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->currentIndex(), 0);
    // Looked up by name, so the test does not depend on the order in which the users are listed.
    const int alice = combo->findText(QStringLiteral("alice"));
    const int bob = combo->findText(QStringLiteral("bob"));

    // The empty box is refused even for a user whose stored password is empty.
    combo->setCurrentIndex(bob);
    // setCurrentIndex does not emit activated, which Qt reserves for a choice made by the user, so
    // the signal is sent by hand to imitate one.
    emit combo->activated(bob);
    ok->click();
    // Comparing the whole list also proves that nothing else popped up since the window was shown.
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("密码错误")});
    QCOMPARE(boxes.last().caption, ui::appTitle());
    QCOMPARE(boxes.last().icon, QMessageBox::NoIcon);

    // Letter case and a trailing blank are refused; the box empties, the user stays chosen.
    combo->setCurrentIndex(alice);
    emit combo->activated(alice);
    for (const QString &wrong : {QStringLiteral("secret"), QStringLiteral("Secret ")}) {
        edit->setText(wrong);
        ok->click();
        QCOMPARE(edit->text(), QString());
        QCOMPARE(combo->currentText(), QStringLiteral("alice"));
        QVERIFY(login_->isVisible());
    }
    // One refusal for bob and two for alice.
    QCOMPARE(boxes.count(), 3);

    // Enter logs in, leaving nothing in the box.
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("Secret"));
    QTest::keyClick(edit, Qt::Key_Return);
    // Still three: a successful login raises no box.
    QCOMPARE(boxes.count(), 3);
    QCOMPARE(edit->text(), QString());
    QVERIFY(!login_->isVisible());
    QVERIFY(Form2->isVisible());
}

// A password stored as plain text still logs its user in, and that login replaces the stored text
// with an Argon2id hash.
void TestShell::legacyPasswordUpgraded()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    db.exec(QStringLiteral("insert into admin(admin, pass) values('old', 'Plain pw')"));
    newLogin();
    ModalAnswerer boxes;
    login_->show(); // the only user is preselected: no choosing needed
    auto *edit = login_->findChild<QLineEdit *>(QStringLiteral("FlatEdit1"));
    edit->setText(QStringLiteral("Plain pw"));
    login_->findChild<QPushButton *>(QStringLiteral("FlatSpeedButton1"))->click();
    QCOMPARE(boxes.count(), 0);
    QVERIFY(Form2->isVisible());
    // Read back from the database rather than from the form, to show that the new value was really
    // written.
    const QString stored = db.scalar(QStringLiteral("select pass from admin where admin = 'old'"));
    QVERIFY(stored.startsWith(QStringLiteral("$argon2id$")));
    // The prefix alone would not show what was hashed; verifying proves the same password still
    // works after the upgrade.
    QVERIFY(password::verify(QStringLiteral("Plain pw"), stored));
}

void TestShell::unreachableServerAtStart()
{
    // Nothing listens on this port: one box when dm connects, one when the login lists its users.
    ConnectionSettings s;
    s.backend = Backend::PostgreSQL;
    s.server = QStringLiteral("127.0.0.1:1");
    s.userId = QStringLiteral("nobody");
    s.password = QStringLiteral("topsecret");
    ModalAnswerer boxes;
    // The data module is rebuilt so that the connection starts from these settings and not from
    // those of an earlier test.
    delete dm;
    dm = new Tdm;
    conn::setSettings(*dm->ADOConnection1, s);
    // The failure to connect ends inside guarded, which shows it as a box, and the test carries
    // on.
    ui::guarded([] { conn::open(*dm->ADOConnection1); });
    QCOMPARE(boxes.count(), 1);
    newLogin();
    login_->show();
    QCOMPARE(boxes.count(), 2);
    for (const auto &b : boxes.seen) {
        QCOMPARE(b.icon, QMessageBox::Critical);
        // The password is part of the connection settings, and an error text must not reveal it.
        QVERIFY(!b.text.contains(QStringLiteral("topsecret")));
    }
    QVERIFY(login_->isVisible());
    QCOMPARE(login_->findChild<QComboBox *>(QStringLiteral("FlatComboBox1"))->count(), 0);
    // With an empty list no password logs in.
    login_->findChild<QLineEdit *>(QStringLiteral("FlatEdit1"))->setText(QStringLiteral("x"));
    login_->findChild<QPushButton *>(QStringLiteral("FlatSpeedButton1"))->click();
    QCOMPARE(boxes.last().text, QStringLiteral("密码错误"));
    // dm is global; it is set to null so that no later test finds a pointer to the deleted module.
    delete dm;
    dm = nullptr;
}

void TestShell::mainWindowEntries()
{
    TForm2 w(mainWindowTable());
    // Lists a menu as the user would read it: hidden entries are left out and a separator becomes
    // "-".
    auto shown = [](QMenu *menu) {
        QStringList out;
        for (QAction *a : menu->actions())
            if (a->isVisible())
                out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };
    QStringList bar;
    for (QAction *a : w.MainMenu1->actions())
        if (a->isVisible())
            bar << a->text();
    QCOMPARE(bar, (QStringList{QStringLiteral("文件"), QStringLiteral("数据操作"), QStringLiteral("关于")}));
    QCOMPARE(shown(w.N1), (QStringList{QStringLiteral("-"), QStringLiteral("密码管理"), QStringLiteral("-"),
                                       QStringLiteral("退出")}));
    QVERIFY(w.N1->separatorsCollapsible()); // the leading separator is dropped when drawn
    QCOMPARE(shown(w.N5), (QStringList{QStringLiteral("部门信息操作"), QStringLiteral("教练信息操作"),
                                       QStringLiteral("车辆信息操作"), QStringLiteral("驾照等级信息操作"),
                                       QStringLiteral("受训人员信息操作"), QStringLiteral("-")}));
    QStringList tools;
    // The text is taken from the button, not the action. A visible entry that is not a
    // QToolButton, such as a separator, would make the cast give null.
    for (QAction *a : w.ToolBar1->actions())
        if (a->isVisible())
            tools << qobject_cast<QToolButton *>(w.ToolBar1->widgetForAction(a))->text();
    QCOMPARE(tools, (QStringList{QStringLiteral("密码管理"), QStringLiteral("帮助信息"), QStringLiteral("退出系统")}));
    // findChild goes by object name and ignores visibility, so entries hidden from the menus
    // checked above must exist too. The name is passed as the message, to tell which one is
    // absent.
    for (const char *name : {"N21", "N4", "xibuxx", "zyxx", "N17", "N7", "N6", "N8", "N11", "N12", "N10", "N14",
                             "N23", "N24", "N2", "N3", "N25", "N26", "N16"})
        QVERIFY2(w.findChild<QAction *>(QLatin1String(name)), name);
    for (int i = 3; i <= 8; ++i)
        QVERIFY(w.findChild<QToolButton *>(QStringLiteral("FlatSpeedButton%1").arg(i)));
}

void TestShell::helpCommands()
{
    TForm2 w(mainWindowTable());
    ModalAnswerer boxes;
    w.N16->trigger();
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().text, QStringLiteral("帮助请查看论文!"));
    QCOMPARE(boxes.last().caption, QStringLiteral("提示"));
    QCOMPARE(boxes.last().icon, QMessageBox::Information);
    // The box belongs to the window whose command raised it.
    QCOMPARE(boxes.last().parent, &w);

    // The help document is looked for under the current directory, whatever it is.
    UrlCatcher catcher;
    // The handler is registered for the whole process and refers to a local object, so it has to
    // be removed before this function returns.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    w.FlatSpeedButton7->click();
    // Put back before any comparison, because a failing QCOMPARE returns at once and would leave
    // the process in a temporary directory about to be removed.
    QDir::setCurrent(old);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(catcher.urls.size(), 1);
    // The directory is empty, yet its path is the one asked for: with no document found, the
    // current directory is still the answer.
    QCOMPARE(catcher.urls.first().toLocalFile(), QDir(dir.path()).filePath(QStringLiteral("help/系统文档.doc")));
    QCOMPARE(boxes.count(), 1); // a missing document says nothing

    // Not under the current directory: the one beside the executable, when it is there; the one
    // under the current directory wins when both are.
    QTemporaryDir cwd, program;
    const QString rel = QStringLiteral("help/系统文档.doc");
    // An empty file is enough, as the choice depends on the file being there and not on its
    // content.
    auto put = [&](const QTemporaryDir &d) {
        QVERIFY(QDir(d.path()).mkpath(QStringLiteral("help")));
        QFile f(QDir(d.path()).filePath(rel));
        QVERIFY(f.open(QIODevice::WriteOnly));
    };
    QCOMPARE(TForm2::helpDocumentPath(cwd.path(), program.path()), QDir(cwd.path()).filePath(rel));
    // The executable's directory is filled first; with the other order the case where it alone has
    // the document could not be reached.
    put(program);
    QCOMPARE(TForm2::helpDocumentPath(cwd.path(), program.path()), QDir(program.path()).filePath(rel));
    put(cwd);
    QCOMPARE(TForm2::helpDocumentPath(cwd.path(), program.path()), QDir(cwd.path()).filePath(rel));
}

void TestShell::exitCommandsEndTheLoop_data()
{
    QTest::addColumn<QString>("command");
    // The rows are named after the captions or the action, while the column holds the key that
    // picks the branch in the test.
    QTest::newRow("取消") << QStringLiteral("cancel");
    QTest::newRow("退出") << QStringLiteral("menu");
    QTest::newRow("退出系统") << QStringLiteral("toolbar");
    QTest::newRow("closing the main window") << QStringLiteral("close");
}

void TestShell::exitCommandsEndTheLoop()
{
    // Each ends the message loop at once, although the visible login window refuses to close.
    QFETCH(QString, command);
    TestDatabase db(QStringLiteral("sqlite"));
    newLogin();
    login_->show();
    TForm2 main(mainWindowTable());
    main.show();
    // A zero timer fires once exec is running, so the command acts on a live loop; a quit issued
    // before exec would have no effect. Capturing by reference is fine because exec does not
    // return until the loop ends, with the locals still alive.
    QTimer::singleShot(0, this, [&] {
        if (command == QLatin1String("cancel"))
            login_->findChild<QPushButton *>(QStringLiteral("FlatSpeedButton2"))->click();
        else if (command == QLatin1String("menu"))
            main.N4->trigger();
        else if (command == QLatin1String("toolbar"))
            main.FlatSpeedButton8->click();
        else
            main.close();
    });
    // Turns a hang into a failure: after five seconds the loop ends with 1, which the comparison
    // with 0 below rejects.
    QTimer::singleShot(5000, this, [] { QCoreApplication::exit(1); }); // the command did nothing
    QCOMPARE(QCoreApplication::exec(), 0);
}

namespace {
// A private X server for a real program's windows (Xvfb), and what it shows (xwininfo).
class VirtualScreen {
public:
    // Leaves display_ empty when a tool is absent or no server comes up; callers take an empty
    // display to mean there is no screen.
    VirtualScreen()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
            return;
        // The process id spreads the first number over 90 to 139, so test programs running side by
        // side seldom compete for one. Process 1234 starts at 90 + 34 = 124 and tries up to 143. A
        // number whose socket or lock file exists is passed over but uses up a try.
        for (int n = 90 + int(QCoreApplication::applicationPid() % 50), tries = 0; tries < 20; ++n, ++tries) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            server_.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(n), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                                  QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24")});
            // Waits up to about five seconds; the socket appearing is the sign that the server
            // accepts programs.
            for (int i = 0; i < 50 && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)); ++i)
                QTest::qWait(100);
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
                display_ = QStringLiteral(":%1").arg(n);
                return;
            }
            // The same QProcess is used for the next number, and it cannot be started again until
            // this run has ended.
            server_.kill();
            server_.waitForFinished();
        }
    }
    ~VirtualScreen()
    {
        server_.terminate();
        server_.waitForFinished(3000);
    }
    QString display() const { return display_; }
    // The top-level windows' titles with their sizes, "title WxH".
    QStringList windows() const
    {
        QProcess p;
        p.start(QStringLiteral("xwininfo"), {QStringLiteral("-display"), display_, QStringLiteral("-root"), QStringLiteral("-children")});
        p.waitForFinished(5000);
        QStringList out;
        // Takes the quoted title and the size just before the position. A line such as 0x200007
        // "jiaxiao": ("a" "b") 300x120+10+20 becomes "jiaxiao 300x120"; windows without a quoted
        // title do not match.
        static const QRegularExpression line(QStringLiteral("0x[0-9a-f]+ \"([^\"]*)\":.*\\s(\\d+x\\d+)\\+"));
        for (const QString &l : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const auto m = line.match(l);
            if (m.hasMatch())
                out << m.captured(1) + QLatin1Char(' ') + m.captured(2);
        }
        return out;
    }
    // Waits until a window whose "title WxH" starts with `title ` shows.
    bool waitFor(const QString &title) const
    {
        // A hundred rounds with a pause of 100 ms make ten seconds or more before giving up. The
        // blank after the title keeps "jiaxiao" from matching "jiaxiao2", and a window of 1x1 does
        // not count as showing.
        for (int i = 0; i < 100; ++i) {
            for (const QString &w : windows())
                if (w.startsWith(title + QLatin1Char(' ')) && !w.endsWith(QLatin1String(" 1x1")))
                    return true;
            QTest::qWait(100);
        }
        return false;
    }

private:
    QProcess server_;
    QString display_;
};
} // namespace

void TestShell::executableStartsAndEnds()
{
    // The real program, against a fresh embedded database named in SysConfig.ini beside a copy of it.
    TestDatabase db(QStringLiteral("sqlite"));
    // Gives the login window a user to list.
    db.exec(QStringLiteral("insert into admin(admin, pass) values('u1', 'x')"));
    QTemporaryDir dir;
    const QString exe = QDir(dir.path()).filePath(QStringLiteral("jiaxiao"));
    // The program is copied so that its settings file can sit beside it without touching the build
    // directory. QFile::copy carries the permissions over, so the copy can be run.
    QVERIFY(QFile::copy(QStringLiteral(JX_BINARY_DIR "/jiaxiao"), exe));
    // Truncating matters for the second call, which must leave nothing of the first settings
    // behind. The file is closed when the lambda returns, so the text is on disk before the
    // program starts.
    auto configure = [&](const QString &text) {
        QFile ini(QDir(dir.path()).filePath(QStringLiteral("SysConfig.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text.toUtf8());
    };
    configure(QStringLiteral("[SQL]\nSERVER=%1\n").arg(db.settings().server));

    // Declared before the process that draws on it, so it is destroyed after that process.
    VirtualScreen screen;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (screen.display().isEmpty()) {
        // Without a screen the program can still run, but its windows cannot be inspected, so just
        // its starting and ending are checked.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), screen.display());
    }
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(exe, {});
    QVERIFY(p.waitForStarted());
    if (!screen.display().isEmpty()) {
        // The login window, and no error box (whose caption is the program's name).
        QVERIFY2(screen.waitFor(QStringLiteral("驾校培训公司信息管理")), qPrintable(screen.windows().join(QLatin1Char('\n'))));
        // Leaves time for an error box that comes up shortly after the login window.
        QTest::qWait(300);
        for (const QString &w : screen.windows())
            QVERIFY2(!w.startsWith(QLatin1String("jiaxiao ")) || w.endsWith(QLatin1String(" 1x1")), qPrintable(w));
    }
    // waitForFinished returns false when the time runs out, which here means the program is still
    // running.
    QVERIFY(!p.waitForFinished(1500)); // it runs until told to end
    p.terminate();
    QVERIFY(p.waitForFinished(5000));
    // The rest relies on reading window titles, so it cannot be done without the virtual screen.
    if (screen.display().isEmpty())
        QSKIP("no Xvfb and xwininfo: only checked that the program runs until told to end");

    // Settings naming a type that does not exist: the error box shows, titled with the program's name.
    configure(QStringLiteral("[sql]\ntype = mysql\n"));
    // The earlier run has finished, so the same QProcess can be started again; it keeps the
    // environment set above.
    p.start(exe, {});
    QVERIFY(p.waitForStarted());
    QVERIFY2(screen.waitFor(QStringLiteral("jiaxiao")), qPrintable(screen.windows().join(QLatin1Char('\n'))));
    // Nobody answers the error box, so the program is told to end while it is still open.
    p.terminate();
    QVERIFY(p.waitForFinished(5000));
}

// Qt's own buttons speak Chinese; windows use a font whose Latin letters and digits are full size,
// while reports keep the fonts whose PDF text reads back exactly (tst_report checks those).
void TestShell::qtTextsInChineseAndAFullSizedScreenFont()
{
    // Installed before the message box is built, so that its standard buttons get the translated
    // texts.
    QVERIFY(ui::installQtTranslation());
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    ui::installFontSubstitutions();
    // QFontInfo gives the family really used, where QFont would repeat the one requested. Both
    // checks therefore need these fonts to be installed on the machine.
    QCOMPARE(QFontInfo(QApplication::font()).family(), QStringLiteral("WenQuanYi Zen Hei"));
    QCOMPARE(QFontInfo(QFont(QStringLiteral("宋体"))).family(), QStringLiteral("AR PL UMing CN"));
}

// Neither Esc nor closing the window gets rid of the login window: a program with nothing on
// screen would be left running.
void TestShell::loginWindowStaysUntilLoginOrCancel()
{
    // A fresh database with no user added, so the list of users is empty.
    TestDatabase db(QStringLiteral("sqlite"));
    newLogin();
    ModalAnswerer boxes;
    login_->show();
    // No user to choose: the focus is not taken to the password box.
    QVERIFY(login_->focusWidget() != login_->findChild<QLineEdit *>(QStringLiteral("FlatEdit1")));
    QTest::keyClick(login_.get(), Qt::Key_Escape);
    QVERIFY(login_->isVisible());
    // Esc is tried again from inside the password box, since a key press goes first to the widget
    // it is sent to and reaches the window only if that widget leaves it.
    QTest::keyClick(login_->findChild<QLineEdit *>(QStringLiteral("FlatEdit1")), Qt::Key_Escape);
    QVERIFY(login_->isVisible());
    // close returns false when the window refuses the close event.
    QVERIFY(!login_->close());
    QVERIFY(login_->isVisible());
    // The refusals are silent, and so is opening the window with an empty list.
    QCOMPARE(boxes.count(), 0);
}

// Supplies main with the application object that the widgets need. The moc output is included
// after it because the classes with Q_OBJECT are defined in this source and not in a header.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
