// Odd input is refused the same way on every backend, naming the box, before anything is written:
// the characters no box may send, the boxes' limits taken from the schema, and the check before
// writing in the editor, register, dormitory and account windows.
#include "data/password.h"
#include "data/dialect.h"
#include "data/text.h"
#include "forms/accounts/Unit11.h"
#include "forms/dormitory/Unit4.h"
#include "forms/dormitory/Unit5.h"
#include "forms/editors/NwInfo.h"
#include "forms/editors/Unit14.h"
#include "forms/editors/Unit15.h"
#include "forms/editors/Unit20.h"
#include "forms/editors/Unit22.h"
#include "forms/editors/Unit23.h"
#include "forms/registers/Unit3.h"
#include "forms/registers/UnitBJ.h"
#include "forms/registers/pingding.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/testdb.h"
#include "ui/inputcheck.h"
#include "ui/messages.h"
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>
#include <QtTest>
#include <functional>
#include <memory>

using jxtest::ModalAnswerer;
using jxtest::TestDatabase;

namespace {

// For an editable combo box this is the line edit inside it, so callers treat both kinds of box
// alike. A combo box that isn't editable, or another kind of widget, gives null, and the callers
// here don't test for that.
QLineEdit *lineOf(QWidget *box)
{
    if (auto *combo = qobject_cast<QComboBox *>(box))
        return combo->lineEdit();
    return qobject_cast<QLineEdit *>(box);
}

QString textOf(QWidget *box) { return lineOf(box)->text(); }

// Sets the text as a program does, not as typing does: the text may go beyond the box's limit. The
// over-the-limit case in writingWindows depends on this.
void setText(QWidget *w, const char *name, const QString &text)
{
    QWidget *box = jxtest::child<QWidget>(w, name);
    if (auto *combo = qobject_cast<QComboBox *>(box))
        combo->setEditText(text);
    else
        qobject_cast<QLineEdit *>(box)->setText(text);
}

// The tip a box shows after `action` ("" when none shows).
QString tipAfter(const std::function<void()> &action)
{
    // A tip left from an earlier action would pass for this one's, so Qt's tip label is hidden
    // directly; QToolTip::hideText() would only hide it after a delay.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("qtooltip_label"))
            w->hide();
    action();
    // Waits in steps of 5 ms, at most 20 of them, so a call that expects no tip takes about 100 ms
    // before it returns the empty string.
    for (int i = 0; i < 20 && !QToolTip::isVisible(); ++i)
        QTest::qWait(5);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// A window that writes, the box under test and what a sound write with it looks like.
struct Target {
    // Returns a window without a parent; the caller owns it and must delete it.
    std::function<QWidget *()> make;
    const char *box;
    QString field;  // the box's name in messages
    // Written out as a number and not read from the schema, so the test notices when a column's
    // width and the box's limit no longer agree with it.
    int limit;
    QString column; // where its text is stored as typed (empty: not stored as such)
    // Its rows are counted before and after the click: one more after a sound write, none after a
    // refusal.
    QString table;
    const char *button;
    std::function<void(QWidget *, int)> fillOthers; // sound values, fresh for attempt n
    QString success;                                 // what a successful write shows, if anything
    // Rows a sound write needs beforehand (the box's text and the attempt's number), if any.
    std::function<void(jxtest::TestDatabase &, const QString &, int)> prepare = {};
};

// The keys double as test row names and as the value of the "target" column: a row carries only
// the key, and writingWindows looks the entry up again. A changed key therefore needs no change
// elsewhere.
QMap<QString, Target> targets()
{
    return {
        {"coach editor",
         {[] { return new TForm14; }, "Edit1", "教练名称", 50, "名称", "教练", "Button1",
          [](QWidget *w, int) { setText(w, "Edit2", "138"); }, {}}},
        {"regulations editor",
         {[] { return new Tf20; }, "Edit8", "违章评分", 500, "违章评分", "条例表", "Button1",
          [](QWidget *w, int n) {
              // The number keeps the names of the accepted writes apart, since one window writes
              // several rows to the same table: attempts 5 and 6 give 条例5 and 条例6.
              setText(w, "Edit1", QStringLiteral("条例%1").arg(n));
              setText(w, "Edit2", "制度");
          },
          {}}},
        {"department register",
         {[] { return new TformYX; }, "Edit1", "部门", 50, "名称", "部门", "b_bc", [](QWidget *, int) {}, {}}},
        {"vehicle register, a typing list",
         {[] { return new TfrmBj; }, "FlatComboBox1", "部门", 50, "yx", "车辆", "b_bc",
          [](QWidget *w, int n) { setText(w, "Edit2", QStringLiteral("A%1").arg(n)); }, {}}},
        {"trainee register",
         {[] { return new Txsxxll; }, "FlatEdit1", "编号", 20, "xh", "受训人员信息", "FlatSpeedButton1",
          [](QWidget *w, int) { setText(w, "FlatEdit2", "张三"); }, "数据添加成功,按确定返回"}},
        {"building entry",
         {[] { return new Tsskxxll; }, "FlatEdit1", "请给宿舍楼命名", 50, "sslh", "sskxx", "FlatSpeedButton1",
          [](QWidget *w, int) {
              // With floors and rooms both at 1, the write has to add exactly one row to sskxx, as
              // the count check expects.
              setText(w, "FlatEdit2", "1");
              setText(w, "FlatEdit3", "1");
          },
          "添加新宿舍入库成功，按确定返回"}},
        {"allocation",
         {[] { return new Tzsfp; }, "FlatComboBox7", "宿舍楼号", 50, "sslh", "zs", "FlatSpeedButton1",
          [](QWidget *w, int n) {
              // Room 101 and trainee S<n> are the ones the prepare step below inserts for the same
              // attempt; change both places together.
              setText(w, "FlatComboBox8", "101");
              setText(w, "FlatComboBox5", QStringLiteral("S%1").arg(n));
          },
          "操作成功，该学生信息已填入新宿舍",
          // A room is allocated only to a registered trainee and a room of the building named.
          [](jxtest::TestDatabase &db, const QString &building, int n) {
              // Goes into 受训人员信息, not into zs, so it doesn't disturb the row count of the table
              // under test.
              db.exec(QStringLiteral("insert into 受训人员信息(xh,xm,xb,jg,yx,zy,nj,bj) values(:x,'某','男','','','','','')"),
                      {{QStringLiteral("x"), QStringLiteral("S%1").arg(n)}});
              // The building is the text of the box under test, bound as a parameter, so a name
              // with a tab in it is stored exactly as the window will look for it.
              db.exec(QStringLiteral("insert into sskxx(sslh,ssh) values(:b, 101)"), {{QStringLiteral("b"), building}});
          }}},
        {"account name",
         {[] { return new Tpass; }, "FlatEdit1", "用户名", 50, "admin", "admin", "FlatSpeedButton1",
          [](QWidget *w, int) { setText(w, "FlatEdit2", "pw"); }, "创建成功"}},
        {"account password, stored as a hash",
         {[] { return new Tpass; }, "FlatEdit2", "密    码", 128, {}, "admin", "FlatSpeedButton1",
          [](QWidget *w, int n) { setText(w, "FlatEdit1", QStringLiteral("user%1").arg(n)); }, "创建成功"}},
    };
}

} // namespace

class TestInput : public QObject {
    Q_OBJECT
private slots:
    void forbiddenCharacters_data();
    void forbiddenCharacters();
    void writingWindows_data();
    void writingWindows();
    // The argument true adds the ODBC rows, which this test needs because the cut at a NUL showed
    // there.
    void comparedValuesChecked_data() { jxtest::addBackendRows(true); }
    void comparedValuesChecked();
    void boxesBoundToTheirCaptions();
};

// "at" counts UTF-16 units from 0, while "number" counts characters from 1 with a surrogate pair
// as one. For 😀 followed by NUL the pair fills units 0 and 1, so the NUL is at 2 and is also
// character number 2.
void TestInput::forbiddenCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("lineBreaks");
    QTest::addColumn<int>("at");     // UTF-16 position, -1: none
    QTest::addColumn<int>("number"); // the character's number as a message gives it
    const QString pair = QString::fromUtf8("😀");
    QTest::newRow("plain Chinese and blanks") << QStringLiteral("张三　 x") << false << -1 << 0;
    // A tab is accepted even in a single-line box; only line breaks depend on the flag.
    QTest::newRow("tab") << QStringLiteral("a\tb") << false << -1 << 0;
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) << false << 1 << 2;
    QTest::newRow("escape") << QStringLiteral("\x1b[0m") << false << 0 << 1;
    QTest::newRow("DEL") << QStringLiteral("ab\x7f") << false << 2 << 3;
    QTest::newRow("C1 control") << QStringLiteral("a") + QChar(0x85) << false << 1 << 2;
    QTest::newRow("line feed") << QStringLiteral("a\nb") << false << 1 << 2;
    QTest::newRow("line breaks where a box is multi-line") << QStringLiteral("a\r\nb\tc") << true << -1 << 0;
    // The permitted line feed still counts as a character: a, line feed, b, then U+0001 at
    // position 3, which is number 4.
    QTest::newRow("other controls where a box is multi-line") << QStringLiteral("a\nb\x01") << true << 3 << 4;
    QTest::newRow("surrogate pair, counted as one") << pair + QChar(0) << false << 2 << 2;
    QTest::newRow("lone high surrogate") << QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b") << false << 1 << 2;
    // Here the high surrogate is the last unit, so the check must not look for a partner beyond
    // the end of the text.
    QTest::newRow("lone high surrogate at the end") << pair + QChar(0xD83D) << false << 2 << 2;
    QTest::newRow("lone low surrogate") << QString(QChar(0xDE00)) + pair << false << 0 << 1;
    // Both halves are present but don't form a pair; the first offending unit is the one reported.
    QTest::newRow("pair in the wrong order") << QString(QChar(0xDE00)) + QChar(0xD83D) << false << 0 << 1;
}

void TestInput::forbiddenCharacters()
{
    QFETCH(QString, text);
    QFETCH(bool, lineBreaks);
    QFETCH(int, at);
    QFETCH(int, number);
    QCOMPARE(forbiddenCharacterAt(text, lineBreaks), qsizetype(at));
    // Sound text has no position to number, so the 0 in those rows is never compared.
    if (at >= 0)
        QCOMPARE(characterNumber(text, at), qsizetype(number));
}

void TestInput::writingWindows_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("target");
    // Kept in a variable because both iterators must come from the same map; each call of
    // targets() builds a new one.
    const auto all = targets();
    for (const QString &b : jxtest::backends(true))
        for (auto t = all.cbegin(); t != all.cend(); ++t)
            QTest::newRow(qPrintable(b + QStringLiteral(": ") + t.key())) << b << t.key();
}

// Every case on the same window, one after another, as a user might try them.
void TestInput::writingWindows()
{
    QFETCH(QString, backend);
    QFETCH(QString, target);
    const Target t = targets().value(target);
    // Declared before the window so that the window is destroyed first, while the database still
    // exists.
    TestDatabase db(backend);
    std::unique_ptr<QWidget> w(t.make());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QWidget *box = jxtest::child<QWidget>(w.get(), t.box);
    const QString quoted = QStringLiteral("“%1”").arg(t.field);

    // The first four texts are refused, the next two written and the last refused again, so a
    // refusal is also tested after successful writes. The accepted texts differ from each other,
    // which lets the check below expect exactly one row with each.
    const struct {
        const char *name;
        QString text;
        QString refusal; // a piece of the message; empty: written
    } cases[] = {
        {"NUL", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), "控制字符 U+0000（第 2 个字符）"},
        {"escape", QStringLiteral("ab\x1b"), "控制字符 U+001B（第 3 个字符）"},
        {"line break", QStringLiteral("a\nb"), "控制字符 U+000A"},
        {"lone surrogate", QStringLiteral("a") + QChar(0xD800), "无效的字符 U+D800（第 2 个字符）"},
        {"tab", QStringLiteral("a\tb"), {}},
        {"exactly the limit", QString(t.limit, QLatin1Char('x')), {}},
        {"one over the limit, set by the program", QString(t.limit + 1, QLatin1Char('y')),
         QStringLiteral("最多 %1 个字符，现有 %2 个").arg(t.limit).arg(t.limit + 1)},
    };
    int attempt = 0;
    for (const auto &c : cases) {
        const QByteArray what = QByteArray(c.name) + " in " + t.box;
        // The attempt number rises for refused cases too. The other boxes get sound values each
        // time, so only the box under test can be the cause of a refusal.
        t.fillOthers(w.get(), ++attempt);
        setText(w.get(), t.box, c.text);
        // Must come before the rows are counted. Refused texts need no rows, as the window has to
        // stop before it writes.
        if (t.prepare && c.refusal.isEmpty())
            t.prepare(db, c.text, attempt);
        const int before = db.count(t.table);
        // A new one for each case, so its count and texts cover this click alone. It has to exist
        // before the click, because a modal message would otherwise block the test.
        ModalAnswerer boxes;
        jxtest::child<QPushButton>(w.get(), t.button)->click();
        if (c.refusal.isEmpty()) {
            // The whole list is compared, so a further message after the expected one fails as
            // well.
            QVERIFY2(boxes.texts() == (t.success.isEmpty() ? QStringList() : QStringList{t.success}),
                     what + ": " + boxes.texts().join(" | ").toUtf8());
            QVERIFY2(db.count(t.table) == before + 1, what);
            // A count of 1 shows that the text was neither cut nor altered on its way into the
            // table. Table and column names are quoted by the backend's own dialect, while the
            // text is bound. For the password, which is stored as a hash, only the row count is
            // checked.
            if (!t.column.isEmpty())
                QVERIFY2(db.scalar(QStringLiteral("select count(*) from %1 where %2 = :v")
                                       .arg(SqlDialect::of(&db.check()).quoteIdentifier(t.table),
                                            SqlDialect::of(&db.check()).quoteIdentifier(t.column)),
                                   {{QStringLiteral("v"), c.text}}) == QLatin1String("1"),
                         what + ": not stored as typed");
        } else {
            // A second message would mean that the window went on after refusing.
            QVERIFY2(boxes.count() == 1, what + ": " + QByteArray::number(boxes.count()) + " boxes");
            const QString text = boxes.last().text;
            QVERIFY2(text.startsWith(quoted) && text.contains(c.refusal), what + ": " + text.toUtf8());
            QCOMPARE(boxes.last().caption, ui::appTitle());
            QCOMPARE(boxes.last().icon, QMessageBox::Critical);
            QVERIFY2(db.count(t.table) == before, what + ": written");
            // The user must be able to correct the text. In the last case this also shows that the
            // limit isn't QLineEdit's maxLength, which would have cut the text to the limit when
            // it was set.
            QVERIFY2(textOf(box) == c.text, what + ": the box lost its text");
        }
    }

    // Typing and pasting beyond the limit is refused as a whole and says so at the box.
    QLineEdit *line = lineOf(box);
    const QString tip = QStringLiteral("%1最多 %2 个字符，这次输入会超出，没有接受").arg(quoted).arg(t.limit);
    line->setText(QStringLiteral("ok"));
    // Far more than the 32767 characters a QLineEdit takes by default; the box must keep "ok" and
    // not take a piece of the paste.
    QApplication::clipboard()->setText(QString(100000, QLatin1Char('p')));
    QCOMPARE(tipAfter([&] { line->paste(); }), tip);
    QCOMPARE(line->text(), QStringLiteral("ok"));
    // Leaves room for one character and pastes two. With a limit of 50, 49 + 2 = 51 is refused,
    // and the box stays at 49 instead of taking the one "z" that would fit.
    line->setText(QString(t.limit - 1, QLatin1Char('x')));
    QApplication::clipboard()->setText(QStringLiteral("zz"));
    QCOMPARE(tipAfter([&] { line->paste(); }), tip);
    QCOMPARE(line->text(), QString(t.limit - 1, QLatin1Char('x')));
    // The first key fills the last free place and must show no tip; the second goes one beyond the
    // limit, so it's refused with the tip and only one "z" arrives.
    QCOMPARE(tipAfter([&] { QTest::keyClick(line, Qt::Key_Z); }), QString());
    QCOMPARE(tipAfter([&] { QTest::keyClick(line, Qt::Key_Z); }), tip);
    QCOMPARE(line->text(), QString(t.limit - 1, QLatin1Char('x')) + QLatin1Char('z'));
    line->clear();
    // A paste of exactly the limit into an empty box is accepted whole, so the limit itself is
    // included.
    QApplication::clipboard()->setText(QString(t.limit, QLatin1Char('p')));
    QCOMPARE(tipAfter([&] { line->paste(); }), QString());
    QCOMPARE(line->text(), QString(t.limit, QLatin1Char('p')));
}

// Deletes compare what the boxes hold: over ODBC a NUL cut the plate, so "A<NUL>B" deleted vehicle A.
// A new password is limited too; an old one is compared with its hash only.
void TestInput::comparedValuesChecked()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    const QString nul = QString(QChar(0));
    db.exec(QStringLiteral("insert into 车辆(yx, zy, nj, bj) values('部', '教', 'A', '车')"));
    db.exec(QStringLiteral("insert into admin(admin, pass) values('adm', :p)"),
            {{QStringLiteral("p"), password::hash(QStringLiteral("pw"))}});
    // Kept to show after each refusal that the account still has the same hash.
    const QString stored = db.scalar(QStringLiteral("select pass from admin"));

    TfrmBj vehicles;
    vehicles.show();
    // The other boxes match the stored vehicle exactly, so a plate cut at the NUL to "A" would
    // find that row and delete it.
    setText(&vehicles, "FlatComboBox1", QStringLiteral("部"));
    setText(&vehicles, "FlatComboBox2", QStringLiteral("教"));
    setText(&vehicles, "Edit1", QStringLiteral("车"));
    setText(&vehicles, "Edit2", QStringLiteral("A") + nul + QStringLiteral("B"));
    {
        ModalAnswerer boxes;
        // Yes to the question before the deletion; the refusal comes after it, which makes two
        // messages.
        boxes.answer(QMessageBox::Yes);
        jxtest::child<QPushButton>(&vehicles, "b_sc")->click();
        QCOMPARE(boxes.count(), 2);
        QVERIFY2(boxes.last().text.startsWith(QStringLiteral("“牌照”含有不能保存的控制字符 U+0000")),
                 qPrintable(boxes.last().text));
    }
    QCOMPARE(db.count(QStringLiteral("车辆")), 1);

    Tpass accounts;
    accounts.show();
    const struct {
        const char *name;
        // Set in this order before the click. The passwords given for "adm" are the right ones, so
        // a refusal can come only from the box under test.
        QList<std::pair<const char *, QString>> boxes;
        const char *button;
        QString message;
    } cases[] = {
        {"delete",
         {{"FlatComboBox1", QStringLiteral("adm") + nul + QStringLiteral("x")}, {"FlatEdit3", QStringLiteral("pw")}},
         "FlatSpeedButton3", QStringLiteral("“用户名”含有不能保存的控制字符 U+0000（第 4 个字符）")},
        {"change, a name with a control character",
         {{"FlatComboBox2", QStringLiteral("adm\x01")}, {"FlatEdit4", QStringLiteral("pw")}, {"FlatEdit5", "new"}},
         "FlatSpeedButton5", QStringLiteral("“用户名”含有不能保存的控制字符 U+0001（第 4 个字符）")},
        {"change, a new password too long",
         {{"FlatComboBox2", QStringLiteral("adm")}, {"FlatEdit4", QStringLiteral("pw")}, {"FlatEdit5", QString(129, 'n')}},
         "FlatSpeedButton5", QStringLiteral("“新密码”最多 128 个字符，现有 129 个")},
    };
    for (const auto &c : cases) {
        for (const auto &[name, text] : c.boxes)
            setText(&accounts, name, text);
        ModalAnswerer boxes;
        jxtest::child<QPushButton>(&accounts, c.button)->click();
        QVERIFY2(boxes.count() == 1 && boxes.last().text.startsWith(c.message),
                 qPrintable(QString::fromUtf8(c.name) + QStringLiteral(": ") + boxes.texts().join(QStringLiteral(" | "))));
        // Compares the whole table: the account is neither deleted nor renamed, and its hash is
        // unchanged. Each case therefore starts from the same row.
        QCOMPARE(db.rows(QStringLiteral("select admin, pass from admin")),
                 (QList<QStringList>{{QStringLiteral("adm"), stored}}));
    }
    // An old password of any length is only compared.
    QLineEdit *old = jxtest::child<QLineEdit>(&accounts, "FlatEdit4");
    old->clear();
    // Pasted and not set, because the limit at the box acts on typing and pasting; setText would
    // get 300 characters into a limited box as well.
    QApplication::clipboard()->setText(QString(300, QLatin1Char('o')));
    old->paste();
    QCOMPARE(old->text().size(), 300);
}

// Every box that writes is bound, to the width of its column and to the label the window shows
// beside it: the nearest label to its left, on its line.
void TestInput::boxesBoundToTheirCaptions()
{
    // One backend is enough, since this test writes nothing through the windows and looks only at
    // their boxes and labels.
    TestDatabase db(QStringLiteral("sqlite"));
    const struct {
        std::function<QWidget *()> make;
        // A name listed here is only excused from having to be bound. If such a box is bound all
        // the same, the limit and caption checks below apply to it.
        QStringList unbound; // boxes that write nothing as typed
    } windows[] = {
        {[] { return new TForm14; }, {}},
        {[] { return new TnwFrm; }, {}},
        {[] { return new TForm15; }, {}},
        {[] { return new Tf20; }, {}},
        {[] { return new Tf22; }, {}},
        {[] { return new Tf23; }, {}},
        {[] { return new TformYX; }, {}},
        {[] { return new TfrmBj; }, {}},
        {[] { return new Txsxxll; }, {}},
        // The floors and rooms are numbers.
        {[] { return new Tsskxxll; }, {"FlatEdit2", "FlatEdit3"}},
        // Pick lists that only narrow the list of numbers; the name is shown, not typed.
        {[] { return new Tzsfp; }, {"FlatComboBox1", "FlatComboBox2", "FlatComboBox3", "FlatComboBox4", "FlatEdit1"}},
        // The old passwords are compared with their hash only.
        {[] { return new Tpass; }, {"FlatEdit3", "FlatEdit4"}},
    };
    for (const auto &entry : windows) {
        std::unique_ptr<QWidget> w(entry.make());
        // Needed for the positions and for isVisible(), which is false for every label until the
        // window is shown.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QList<QWidget *> bound = ui::boundBoxes(w.get());
        QStringList names;
        for (QWidget *box : bound)
            names << box->objectName();
        for (QWidget *box : w->findChildren<QWidget *>()) {
            // findChildren also returns the line edit inside an editable combo box. It's skipped,
            // since the combo box stands for it and is the one that gets bound.
            const bool isBox = qobject_cast<QLineEdit *>(box) ? !qobject_cast<QComboBox *>(box->parentWidget())
                                                               : qobject_cast<QComboBox *>(box) != nullptr;
            if (isBox && !entry.unbound.contains(box->objectName()))
                QVERIFY2(names.contains(box->objectName()),
                         qPrintable(w->objectName() + QLatin1Char('.') + box->objectName() + QStringLiteral(" unbound")));
        }
        for (QWidget *box : bound) {
            const QString where = w->objectName() + QLatin1Char('.') + box->objectName();
            QVERIFY2(ui::inputLimit(box) > 0, qPrintable(where + QStringLiteral(": no limit")));
            // Boxes and labels may have different parents, so both are converted to the window's
            // coordinates before they are compared.
            const QRect r(box->mapTo(w.get(), QPoint(0, 0)), box->size());
            const QLabel *nearest = nullptr;
            int nearestRight = -1;
            for (const QLabel *label : w->findChildren<QLabel *>()) {
                const QRect l(label->mapTo(w.get(), QPoint(0, 0)), label->size());
                // A label qualifies if it's visible, ends left of the box and has its middle
                // within the box's height; the one ending furthest right wins. For a box starting
                // at 200 with labels ending at 90 and 180, it's the one at 180.
                if (label->isVisible() && l.right() < r.left() && l.right() > nearestRight && r.top() <= l.center().y() &&
                    l.center().y() <= r.bottom()) {
                    nearest = label;
                    nearestRight = l.right();
                }
            }
            // Compares the label object itself, not its text, so another label with the same
            // wording doesn't pass. A box with no label to its left fails too.
            QVERIFY2(nearest && ui::captionOf(box) == nearest,
                     qPrintable(where + QStringLiteral(": captioned by ") +
                                (ui::captionOf(box) ? ui::captionOf(box)->objectName() : QStringLiteral("nothing"))));
        }
    }
}

// Creates the QApplication that the windows, the clipboard and the tips need.
QTEST_MAIN(TestInput)
#include "tst_input.moc"
