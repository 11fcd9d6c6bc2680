// The account window: adding, deleting and re-passwording users, its resets, and login afterwards.
#include "data/datamodule.h"
#include "data/password.h"
#include "forms/accounts/Unit11.h"
#include "forms/shell/Unit1.h"
#include "forms/shell/Unit2.h"
#include "support/modal.h"
#include "support/controls.h"
#include "support/testdb.h"
#include "ui/messages.h"
#include <QtTest>

using jxtest::ModalAnswerer;
using jxtest::TestDatabase;

namespace {
using jxtest::child;

// Widgets are found by object name, here and in the two helpers below, so renaming a control in a
// window breaks these tests at run time rather than at compile time.
QLineEdit *edit(QWidget *w, const char *name) { return child<QLineEdit>(w, name); }
QComboBox *combo(QWidget *w, const char *name) { return child<QComboBox>(w, name); }
void click(QWidget *w, const char *name) { child<QPushButton>(w, name)->click(); }

// Sorted because the order of a window's list is not what these tests check. The sort is
// case-sensitive and puts capitals first, so a list of alice, bob and Alice comes back as Alice,
// alice, bob.
QStringList items(QComboBox *c)
{
    QStringList list;
    for (int i = 0; i < c->count(); ++i)
        list << c->itemText(i);
    list.sort();
    return list;
}

// Reads through the check connection, so it shows what the window has committed rather than what
// the window believes. The "<no row>" text keeps a missing user apart from one whose pass is
// empty. Only the first row is looked at; tests that care about duplicates also count the table.
QString storedPass(TestDatabase &db, const QString &name)
{
    const auto rows = db.rows(QStringLiteral("select pass from admin where admin = :n"), {{QStringLiteral("n"), name}});
    return rows.isEmpty() ? QStringLiteral("<no row>") : rows.first().first();
}

// Writes the row directly, past the window and its trimming and empty checks; that is how a user
// with an empty password can be set up. Inside TestAccounts it must be called as ::addUser,
// because the test slot of the same name hides it.
void addUser(TestDatabase &db, const QString &name, const QString &plain)
{
    db.exec(QStringLiteral("insert into admin(admin, pass) values(:n, :p)"),
            {{QStringLiteral("n"), name}, {QStringLiteral("p"), password::hash(plain)}});
}

// An owned box of this window: caption 提示, information icon, one OK.
void checkTold(const ModalAnswerer &boxes, QWidget *owner, const QString &text)
{
    // The count comes first, so that last() is read only when there is exactly one box. A failing
    // QCOMPARE returns from this helper alone and the calling test would run on, which is why
    // callers go through CHECK_TOLD.
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().text, text);
    QCOMPARE(boxes.last().caption, QStringLiteral("提示"));
    QCOMPARE(boxes.last().icon, QMessageBox::Information);
    // Wrapped in StandardButtons because QCOMPARE wants the same type on both sides, and a bare
    // QMessageBox::Ok is a single enum value.
    QCOMPARE(boxes.last().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(boxes.last().parent, owner);
}

} // namespace

// Stops the test function at the first wrong box.
#define CHECK_TOLD(boxes, owner, text)                                                                        \
    do {                                                                                                       \
        checkTold(boxes, owner, text);                                                                         \
        if (QTest::currentTestFailed())                                                                        \
            return;                                                                                            \
    } while (false)

// Each test slot makes its own database and its own Tpass window, so the order of the slots does
// not matter. The one object they share is the main window Form2, whose visibility logsIn() reads
// as the sign of a successful login. Slots with a matching _data() function run once per row of
// it, mostly one row per backend.
class TestAccounts : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test. logsIn() uses Form2 without a null check, so it has to
    // exist by then.
    void initTestCase() { Form2 = new TForm2; }
    void controls();
    void addUser_data() { jxtest::addBackendRows(); }
    void addUser();
    void addFailureKeepsItsOwnText_data();
    void addFailureKeepsItsOwnText();
    void deleteUser_data() { jxtest::addBackendRows(); }
    void deleteUser();
    void changePassword_data() { jxtest::addBackendRows(); }
    void changePassword();
    void resets_data() { jxtest::addBackendRows(); }
    void resets();

private:
    // Logs in as `name` with `typed` in a fresh login window; true when the main window opened.
    bool logsIn(const QString &name, const QString &typed);
};

// Drives a real login window instead of calling password::verify, so it covers the user list, the
// typed text and the opening of the main window together. A name missing from the list also gives
// false, so a negative check says something about the password only beside a positive one for the
// same name.
bool TestAccounts::logsIn(const QString &name, const QString &typed)
{
    // Hidden first, or a main window left visible by an earlier step would count as a successful
    // login.
    Form2->hide();
    TForm1 login;
    ModalAnswerer boxes;
    login.show();
    QComboBox *users = combo(&login, "FlatComboBox1");
    // findText matches the whole text and its letter case by default, so "alice" does not select
    // "Alice". It gives -1 for a name that is not listed.
    const int i = users->findText(name);
    if (i < 0)
        return false;
    users->setCurrentIndex(i);
    // setCurrentIndex does not send activated(); Qt keeps that signal for a choice made by the
    // user. It is sent by hand so that a handler connected to it runs as it would after a real
    // pick.
    emit users->activated(i);
    edit(&login, "FlatEdit1")->setText(typed);
    click(&login, "FlatSpeedButton1");
    // Both conditions are needed: the main window has opened, and no message box came up on the
    // way. The result is kept before Form2 is hidden again for the next caller.
    const bool in = Form2->isVisible() && boxes.count() == 0;
    Form2->hide();
    return in;
}

void TestAccounts::controls()
{
    Tpass w;
    QCOMPARE(w.objectName(), QStringLiteral("pass"));
    QCOMPARE(w.windowTitle(), QStringLiteral("密码管理"));
    QVERIFY(w.windowFlags() & Qt::Tool);
    QVERIFY(!(w.windowFlags() & Qt::WindowSystemMenuHint));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(w.minimumSize(), w.maximumSize());

    const QList<std::pair<const char *, QString>> groups{
        {"FlatGroupBox1", QStringLiteral("新增用户")},
        {"FlatGroupBox2", QStringLiteral("删除用户")},
        {"FlatGroupBox3", QStringLiteral("修改密码")}};
    // Starts below zero so that a first group at x = 0 still passes the "greater than the last"
    // check.
    int lastX = -1;
    for (const auto &[name, title] : groups) {
        auto *g = child<QGroupBox>(&w, name);
        QCOMPARE(g->title(), title);
        QVERIFY(g->x() > lastX); // side by side, left to right
        lastX = g->x();
    }
    // The blanks inside the captions are part of the expected text: Label2 has four between its
    // characters and Label4 has five.
    const QList<std::pair<const char *, QString>> captions{
        {"Label1", QStringLiteral("用户名")}, {"Label2", QStringLiteral("密    码")},
        {"Label3", QStringLiteral("用户名")}, {"Label4", QStringLiteral("密     码")},
        {"Label5", QStringLiteral("用户名")}, {"Label6", QStringLiteral("原密码")},
        {"Label7", QStringLiteral("新密码")}};
    for (const auto &[name, text] : captions)
        QCOMPARE(child<QLabel>(&w, name)->text(), text);
    const QList<std::pair<const char *, QString>> buttons{
        {"FlatSpeedButton1", QStringLiteral("确定")}, {"FlatSpeedButton2", QStringLiteral("重置")},
        {"FlatSpeedButton3", QStringLiteral("确定")}, {"FlatSpeedButton4", QStringLiteral("重置")},
        {"FlatSpeedButton5", QStringLiteral("确定")}, {"FlatSpeedButton6", QStringLiteral("重置")},
        {"FlatSpeedButton7", QStringLiteral("关闭窗口")}};
    for (const auto &[name, text] : buttons)
        QCOMPARE(child<QPushButton>(&w, name)->text(), text);

    QCOMPARE(edit(&w, "FlatEdit1")->echoMode(), QLineEdit::Normal);
    for (const char *name : {"FlatEdit2", "FlatEdit3", "FlatEdit4", "FlatEdit5"})
        QCOMPARE(edit(&w, name)->echoMode(), QLineEdit::Password);
    QVERIFY(combo(&w, "FlatComboBox1")->isEditable());
    QVERIFY(combo(&w, "FlatComboBox2")->isEditable());

    // Tab order: down each section, the sections left to right.
    QStringList inputs;
    QWidget *f = edit(&w, "FlatEdit1");
    // The focus chain is a ring that also holds buttons and other widgets. The walk stops at seven
    // inputs, before it can come round to the first again, and the limit of 40 steps ends it when
    // fewer than seven are found, leaving the comparison to fail instead of looping forever.
    for (int n = 0; n < 40 && inputs.size() < 7; ++n, f = f->nextInFocusChain()) {
        // An editable combo box contains a line edit of its own, which is in the chain as well.
        // Line edits whose parent is a combo box are skipped, so each combo box is listed once,
        // under its own name.
        if ((qobject_cast<QLineEdit *>(f) && !qobject_cast<QComboBox *>(f->parentWidget()))
            || qobject_cast<QComboBox *>(f))
            inputs << f->objectName();
    }
    QCOMPARE(inputs, (QStringList{"FlatEdit1", "FlatEdit2", "FlatComboBox1", "FlatEdit3", "FlatComboBox2",
                                  "FlatEdit4", "FlatEdit5"}));

    // 关闭窗口 ends the window's modal showing.
    jxtest::TestDatabase db(QStringLiteral("sqlite"));
    ModalAnswerer boxes;
    // exec() does not return until the window is closed, so the click has to be queued beforehand.
    // A zero timer fires once the modal loop is running.
    QTimer::singleShot(0, &w, [&w] { click(&w, "FlatSpeedButton7"); });
    w.exec();
    QVERIFY(!w.isVisible());
    QCOMPARE(boxes.count(), 0);
}

// The blocks build on one another. alice is put in directly, then bob and Alice are added through
// the window, so the table grows from 1 to 2 to 3 rows and must stay at 3 through the refusals.
// Moving a block changes the counts that later ones expect.
void TestAccounts::addUser()
{
    QFETCH(QString, backend);
    // The database comes before the window: its constructor points dm at the new database, and
    // showing the window fills the name lists.
    TestDatabase db(backend);
    ::addUser(db, QStringLiteral("alice"), QStringLiteral("Secret"));
    Tpass w;
    w.show();
    QCOMPARE(items(combo(&w, "FlatComboBox1")), QStringList{"alice"});
    // The password boxes show every character as "*"; the name box shows what is typed.
    for (const char *box : {"FlatEdit2", "FlatEdit3", "FlatEdit4", "FlatEdit5"}) {
        edit(&w, box)->setText(QStringLiteral("ab c"));
        // displayText() is what is drawn, text() is what was typed. Four characters, the blank
        // included, must give four stars.
        QCOMPARE(edit(&w, box)->displayText(), QStringLiteral("****"));
    }
    edit(&w, "FlatEdit1")->setText(QStringLiteral("ab c"));
    QCOMPARE(edit(&w, "FlatEdit1")->displayText(), QStringLiteral("ab c"));

    // Blanks and control characters around name and password are dropped; the password goes in hashed.
    {
        // A new answerer for this click, in a block of its own. checkTold() expects a count of
        // one, so boxes from different clicks must not add up in the same object.
        ModalAnswerer boxes;
        edit(&w, "FlatEdit1")->setText(QStringLiteral(" \tbob  "));
        edit(&w, "FlatEdit2")->setText(QStringLiteral("  Pw 1\t"));
        click(&w, "FlatSpeedButton1");
        CHECK_TOLD(boxes, &w, QStringLiteral("创建成功"));
    }
    const QString stored = storedPass(db, QStringLiteral("bob"));
    QVERIFY2(stored.startsWith(QStringLiteral("$argon2id$")), qPrintable(stored));
    // The hash is checked with verify() because argon2 hashes are salted and cannot be compared
    // with a fixed text. "  Pw 1\t" was typed and "Pw 1" must match: the outer blanks go, the
    // inner one stays.
    QVERIFY(password::verify(QStringLiteral("Pw 1"), stored));
    for (const char *name : {"FlatEdit1", "FlatEdit2"})
        QCOMPARE(edit(&w, name)->text(), QString());
    for (const char *name : {"FlatComboBox1", "FlatComboBox2"}) {
        QCOMPARE(items(combo(&w, name)), (QStringList{"alice", "bob"}));
        QCOMPARE(combo(&w, name)->currentText(), QString());
    }

    // A taken name is refused; the table and the typed boxes stay as they were.
    {
        ModalAnswerer boxes;
        // With its trailing blank this name equals alice only after trimming, so the refusal shows
        // that trimming comes before the check for a taken name. The box must still hold the blank
        // afterwards.
        edit(&w, "FlatEdit1")->setText(QStringLiteral("alice "));
        edit(&w, "FlatEdit2")->setText(QStringLiteral("other"));
        click(&w, "FlatSpeedButton1");
        CHECK_TOLD(boxes, &w, QStringLiteral("该用户已存在!"));
    }
    QCOMPARE(edit(&w, "FlatEdit1")->text(), QStringLiteral("alice "));
    QCOMPARE(edit(&w, "FlatEdit2")->text(), QStringLiteral("other"));
    QCOMPARE(db.count(QStringLiteral("admin")), 2);
    // The refused attempt carried the password "other"; alice's row must still verify with her
    // first one.
    QVERIFY(password::verify(QStringLiteral("Secret"), storedPass(db, QStringLiteral("alice"))));

    // Names differing only in letter case are different users.
    {
        ModalAnswerer boxes;
        edit(&w, "FlatEdit1")->setText(QStringLiteral("Alice"));
        edit(&w, "FlatEdit2")->setText(QStringLiteral("x"));
        click(&w, "FlatSpeedButton1");
        CHECK_TOLD(boxes, &w, QStringLiteral("创建成功"));
    }
    QCOMPARE(db.count(QStringLiteral("admin")), 3);

    // An empty name (blanks only), or an empty password, is refused and nothing is written: such a
    // user could never log in. The boxes keep what was typed.
    const struct {
        // The first two entries fail on the name, one by trimming to nothing and one by being
        // empty from the start. The third has a good name, and its password of a blank and a tab
        // trims to nothing.
        const char *name, *password, *told;
    } refused[] = {{"  ", "e", "用户名不能为空"}, {"", "e", "用户名不能为空"}, {"erin", " \t", "密码不能为空"}};
    for (const auto &r : refused) {
        ModalAnswerer boxes;
        edit(&w, "FlatEdit1")->setText(QString::fromUtf8(r.name));
        edit(&w, "FlatEdit2")->setText(QString::fromUtf8(r.password));
        click(&w, "FlatSpeedButton1");
        CHECK_TOLD(boxes, &w, QString::fromUtf8(r.told));
        QCOMPARE(edit(&w, "FlatEdit1")->text(), QString::fromUtf8(r.name));
    }
    QCOMPARE(db.count(QStringLiteral("admin")), 3);
    QCOMPARE(items(combo(&w, "FlatComboBox2")), (QStringList{"Alice", "alice", "bob"}));

    // The new user can log in with the trimmed password, and only with it.
    QVERIFY(logsIn(QStringLiteral("bob"), QStringLiteral("Pw 1")));
    // The login takes the password as typed, without trimming, so the text first entered in the
    // add section does not work here.
    QVERIFY(!logsIn(QStringLiteral("bob"), QStringLiteral("  Pw 1\t")));
}

void TestAccounts::addFailureKeepsItsOwnText_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("dropTable");
    QTest::addColumn<QString>("expected"); // a piece of the message shown
    // Two rows per backend. Without the table the wording of the error differs between databases,
    // so only the table's name is looked for. The long name has 51 characters, one more than the
    // limit of 50.
    for (const QString &b : jxtest::backends()) {
        // The database's own message.
        QTest::newRow(qPrintable(b + QStringLiteral(" no table")))
            << b << QStringLiteral("alice") << true << QStringLiteral("admin");
        // Refused before the database is asked, on every backend (SQLite would have kept it).
        QTest::newRow(qPrintable(b + QStringLiteral(" name too long")))
            << b << QString(51, QLatin1Char('n')) << false << QStringLiteral("“用户名”最多 50 个字符");
    }
}

void TestAccounts::addFailureKeepsItsOwnText()
{
    QFETCH(QString, backend);
    QFETCH(QString, name);
    QFETCH(bool, dropTable);
    QFETCH(QString, expected);
    TestDatabase db(backend);
    Tpass w;
    w.show();
    // Dropped only after the window is shown, because showing it reads the users from this table.
    // That way the failure comes from the click on the add button.
    if (dropTable)
        db.exec(QStringLiteral("drop table admin"));
    ModalAnswerer boxes;
    edit(&w, "FlatEdit1")->setText(name);
    edit(&w, "FlatEdit2")->setText(QStringLiteral("pw"));
    click(&w, "FlatSpeedButton1");
    QCOMPARE(boxes.count(), 1);
    // Failures come with the application title and the critical icon, unlike the refusals that
    // checkTold() describes, so the box is checked field by field here.
    QCOMPARE(boxes.last().caption, ui::appTitle());
    QCOMPARE(boxes.last().icon, QMessageBox::Critical);
    QVERIFY2(boxes.last().text.contains(expected, Qt::CaseInsensitive), qPrintable(boxes.last().text));
    // A failed insert must not be reported as a taken name, whatever caused it.
    QVERIFY(!boxes.last().text.contains(QStringLiteral("该用户已存在")));
    QCOMPARE(edit(&w, "FlatEdit1")->text(), name);
    QCOMPARE(edit(&w, "FlatEdit2")->text(), QStringLiteral("pw"));
    // With the table dropped there is nothing left to count.
    if (!dropTable)
        QCOMPARE(db.count(QStringLiteral("admin")), 0);
}

void TestAccounts::deleteUser()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    ::addUser(db, QStringLiteral("alice"), QStringLiteral("Secret"));
    ::addUser(db, QStringLiteral("bob"), QStringLiteral("b"));
    db.exec(QStringLiteral("insert into admin(admin, pass) values('carol', 'Plain')")); // an older plain entry
    Tpass w;
    w.show();
    QComboBox *names = combo(&w, "FlatComboBox1");
    QLineEdit *pw = edit(&w, "FlatEdit3");

    struct Refusal {
        QString name, typed, message;
    };
    // Passwords are compared exactly, hashed or plain: another letter case, a trailing blank and
    // an empty box are all refused. Names are exact too, so "alice " is unknown here although the
    // add section would trim it. For nobody the message is about the user, not the password.
    const QList<Refusal> refusals{
        {QStringLiteral("alice"), QStringLiteral("secret"), QStringLiteral("密码错误，请重试")},
        {QStringLiteral("alice"), QStringLiteral("Secret "), QStringLiteral("密码错误，请重试")},
        {QStringLiteral("alice"), QString(), QStringLiteral("密码错误，请重试")},
        {QStringLiteral("carol"), QStringLiteral("plain"), QStringLiteral("密码错误，请重试")},
        {QStringLiteral("carol"), QStringLiteral("Plain "), QStringLiteral("密码错误，请重试")},
        {QStringLiteral("Alice"), QStringLiteral("Secret"), QStringLiteral("该用户不存在")},
        {QStringLiteral("alice "), QStringLiteral("Secret"), QStringLiteral("该用户不存在")},
        {QStringLiteral("nobody"), QString(), QStringLiteral("该用户不存在")},
    };
    for (const Refusal &r : refusals) {
        ModalAnswerer boxes;
        // setEditText changes the text but leaves the current index where it was, so the window
        // has to go by the text and not by the selected entry.
        names->setEditText(r.name);
        pw->setText(r.typed);
        click(&w, "FlatSpeedButton3");
        CHECK_TOLD(boxes, &w, r.message);
        QCOMPARE(names->currentText(), r.name);
        QCOMPARE(pw->text(), r.typed);
        QCOMPARE(db.count(QStringLiteral("admin")), 3);
    }

    // Picked from the list with the right password: gone from the table and from both lists.
    {
        ModalAnswerer boxes;
        names->setCurrentIndex(names->findText(QStringLiteral("alice")));
        pw->setText(QStringLiteral("Secret"));
        click(&w, "FlatSpeedButton3");
        CHECK_TOLD(boxes, &w, QStringLiteral("删除成功"));
    }
    QCOMPARE(storedPass(db, QStringLiteral("alice")), QStringLiteral("<no row>"));
    QCOMPARE(pw->text(), QString());
    for (const char *name : {"FlatComboBox1", "FlatComboBox2"}) {
        QCOMPARE(items(combo(&w, name)), (QStringList{"bob", "carol"}));
        QCOMPARE(combo(&w, name)->currentText(), QString());
    }
    // A plain entry is removed with its exact text, typed rather than picked.
    {
        ModalAnswerer boxes;
        names->setEditText(QStringLiteral("carol"));
        pw->setText(QStringLiteral("Plain"));
        click(&w, "FlatSpeedButton3");
        CHECK_TOLD(boxes, &w, QStringLiteral("删除成功"));
    }
    QCOMPARE(db.rows(QStringLiteral("select admin from admin")), (QList<QStringList>{{"bob"}}));

    // A user given an empty password is deleted with an empty box.
    ::addUser(db, QStringLiteral("dave"), QString());
    {
        ModalAnswerer boxes;
        // dave was inserted behind the window's back after its lists were last filled, so the
        // typed name has to be looked up in the table and not in the list.
        names->setEditText(QStringLiteral("dave"));
        pw->clear();
        click(&w, "FlatSpeedButton3");
        CHECK_TOLD(boxes, &w, QStringLiteral("删除成功"));
    }
    QCOMPARE(db.rows(QStringLiteral("select admin from admin")), (QList<QStringList>{{"bob"}}));
}

void TestAccounts::changePassword()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    ::addUser(db, QStringLiteral("alice"), QStringLiteral("Secret"));
    db.exec(QStringLiteral("insert into admin(admin, pass) values('carol', 'Plain')"));
    // Kept as the exact stored text. Even hashing the same password again would give another salt
    // and so another text, so comparing with it catches any rewrite of the row.
    const QString aliceBefore = storedPass(db, QStringLiteral("alice"));
    Tpass w;
    w.show();
    QComboBox *names = combo(&w, "FlatComboBox2");
    QLineEdit *oldPw = edit(&w, "FlatEdit4");
    QLineEdit *newPw = edit(&w, "FlatEdit5");

    struct Refusal {
        QString name, old, message;
    };
    const QList<Refusal> refusals{
        {QStringLiteral("alice"), QStringLiteral("secret"), QStringLiteral("原密码错误")},
        {QStringLiteral("alice"), QStringLiteral("Secret "), QStringLiteral("原密码错误")},
        {QStringLiteral("carol"), QStringLiteral("PLAIN"), QStringLiteral("原密码错误")},
        {QStringLiteral("ALICE"), QStringLiteral("Secret"), QStringLiteral("该用户不存在")},
        {QStringLiteral("nobody"), QString(), QStringLiteral("该用户不存在")},
    };
    for (const Refusal &r : refusals) {
        ModalAnswerer boxes;
        names->setEditText(r.name);
        oldPw->setText(r.old);
        // A usable new password, so that the refusal can only come from the name or the old
        // password.
        newPw->setText(QStringLiteral("New"));
        click(&w, "FlatSpeedButton5");
        CHECK_TOLD(boxes, &w, r.message);
        QCOMPARE(names->currentText(), r.name);
        QCOMPARE(oldPw->text(), r.old);
        QCOMPARE(newPw->text(), QStringLiteral("New"));
        QCOMPARE(db.count(QStringLiteral("admin")), 2); // an unknown name is not added
        QCOMPARE(storedPass(db, QStringLiteral("alice")), aliceBefore);
    }

    // An empty new password would lock the user out (the login refuses an empty box): refused.
    {
        ModalAnswerer boxes;
        names->setCurrentIndex(names->findText(QStringLiteral("alice")));
        // The old password is right here, which leaves the empty new one as the sole reason to
        // refuse.
        oldPw->setText(QStringLiteral("Secret"));
        newPw->clear();
        click(&w, "FlatSpeedButton5");
        CHECK_TOLD(boxes, &w, QStringLiteral("新密码不能为空"));
        QCOMPARE(storedPass(db, QStringLiteral("alice")), aliceBefore);
        QCOMPARE(oldPw->text(), QStringLiteral("Secret"));
    }

    // The right old password: one row per user still, holding a hash of the new password as typed.
    struct Change {
        QString name, old, fresh;
    };
    // alice's new password has a blank at both ends, and these are kept, unlike in the add
    // section. carol starts from a plain entry, so her change must also turn it into a hash.
    for (const Change &c : {Change{QStringLiteral("alice"), QStringLiteral("Secret"), QStringLiteral(" New pw ")},
                            Change{QStringLiteral("carol"), QStringLiteral("Plain"), QStringLiteral("Next")}}) {
        ModalAnswerer boxes;
        // Looked up anew in each round, because the window refills its lists after a successful
        // change.
        names->setCurrentIndex(names->findText(c.name));
        oldPw->setText(c.old);
        newPw->setText(c.fresh);
        click(&w, "FlatSpeedButton5");
        CHECK_TOLD(boxes, &w, QStringLiteral("修改密码成功"));
        const QString stored = storedPass(db, c.name);
        QVERIFY2(stored.startsWith(QStringLiteral("$argon2id$")), qPrintable(stored));
        QVERIFY(password::verify(c.fresh, stored));
        QVERIFY(!password::verify(c.old, stored));
        QCOMPARE(db.count(QStringLiteral("admin")), 2);
        for (QLineEdit *e : {oldPw, newPw})
            QCOMPARE(e->text(), QString());
        for (const char *name : {"FlatComboBox1", "FlatComboBox2"}) {
            QCOMPARE(items(combo(&w, name)), (QStringList{"alice", "carol"}));
            QCOMPARE(combo(&w, name)->currentText(), QString());
        }
    }
    QVERIFY(logsIn(QStringLiteral("alice"), QStringLiteral(" New pw ")));
    QVERIFY(!logsIn(QStringLiteral("alice"), QStringLiteral("Secret")));
    QVERIFY(logsIn(QStringLiteral("carol"), QStringLiteral("Next")));
}

void TestAccounts::resets()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    ::addUser(db, QStringLiteral("alice"), QStringLiteral("a"));
    ::addUser(db, QStringLiteral("bob"), QStringLiteral("b"));
    Tpass w;
    w.show();
    // One answerer for the three resets, so the count of zero further down covers them all.
    ModalAnswerer boxes;
    const QStringList users{"alice", "bob"};
    for (const char *name : {"FlatEdit1", "FlatEdit2", "FlatEdit3", "FlatEdit4", "FlatEdit5"})
        edit(&w, name)->setText(QStringLiteral("typed"));
    combo(&w, "FlatComboBox1")->setCurrentIndex(1);
    combo(&w, "FlatComboBox2")->setEditText(QStringLiteral("someone"));

    click(&w, "FlatSpeedButton2");
    QCOMPARE(edit(&w, "FlatEdit1")->text(), QString());
    QCOMPARE(edit(&w, "FlatEdit2")->text(), QString());
    // The neighbouring section's box keeps its text: a reset clears its own section only.
    QCOMPARE(edit(&w, "FlatEdit3")->text(), QStringLiteral("typed"));

    click(&w, "FlatSpeedButton4");
    QCOMPARE(combo(&w, "FlatComboBox1")->currentText(), QString());
    QCOMPARE(items(combo(&w, "FlatComboBox1")), users);
    QCOMPARE(edit(&w, "FlatEdit3")->text(), QString());
    QCOMPARE(combo(&w, "FlatComboBox2")->currentText(), QStringLiteral("someone"));

    click(&w, "FlatSpeedButton6");
    QCOMPARE(combo(&w, "FlatComboBox2")->currentText(), QString());
    QCOMPARE(items(combo(&w, "FlatComboBox2")), users);
    QCOMPARE(edit(&w, "FlatEdit4")->text(), QString());
    QCOMPARE(edit(&w, "FlatEdit5")->text(), QString());
    QCOMPARE(boxes.count(), 0);

    // Every showing starts empty, with the lists as the table holds them now.
    edit(&w, "FlatEdit2")->setText(QStringLiteral("typed"));
    combo(&w, "FlatComboBox2")->setEditText(QStringLiteral("x"));
    w.hide();
    // Deleted through the check connection while the window is hidden, so the window can learn of
    // it only by reading the table again when shown.
    db.exec(QStringLiteral("delete from admin where admin = 'bob'"));
    w.show();
    QCOMPARE(edit(&w, "FlatEdit2")->text(), QString());
    QCOMPARE(combo(&w, "FlatComboBox2")->currentText(), QString());
    QCOMPARE(items(combo(&w, "FlatComboBox1")), QStringList{"alice"});
    QCOMPARE(items(combo(&w, "FlatComboBox2")), QStringList{"alice"});
}

// QTEST_MAIN supplies main() with an application object, which widgets need. The moc output is
// included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestAccounts)
#include "tst_accounts.moc"
