// The advanced query window: its lists, column choice and both queries over housed trainees.
#include "data/connectionuse.h"
#include "data/datamodule.h"
#include "data/like.h"
#include "data/query.h"
#include "forms/queries/Unit12.h"
#include "forms/shell/Unit2.h"
#include "support/modal.h"
#include "support/testdb.h"
#include "ui/grid.h"
#include <QtTest>

using jxtest::TestDatabase;

// Most tests fill a new database, show a Tgjcx window and work its controls through their public
// members. They then read the result in two places: ADOQuery1 for the rows and the SQL, DBGrid1
// for the titles, widths and texts the user sees. likePatterns() needs neither database nor
// window.
class TestAdvancedQuery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Form2 = new TForm2; }
    void listsAndExactMatches_data() { jxtest::addBackendRows(); }
    void listsAndExactMatches();
    void columnChoice_data();
    void columnChoice();
    void keywordSearch_data() { jxtest::addBackendRows(); }
    void keywordSearch();
    void placeholdersAndColumnChoice();
    void keywordMatchesItselfOnEveryBackend_data();
    void keywordMatchesItselfOnEveryBackend();
    void likePatterns();
    void sameRowsAsThePlainForms_data() { jxtest::addBackendRows(); }
    void sameRowsAsThePlainForms();
    void pickListsAsThePlainStatements_data() { jxtest::addBackendRows(); }
    void pickListsAsThePlainStatements();

private:
    void fill(TestDatabase &db);
    static QStringList titles(Tgjcx &w);
    static QStringList column(Tgjcx &w, int col);
};

// Seven trainees, six of them with a room. The tests rely on these exact rows for their counts, so
// adding or changing one means going through the expected values again.
void TestAdvancedQuery::fill(TestDatabase &db)
{
    // The columns are number, name, sex, native place and yx. A null pointer becomes a NULL native
    // place. The names of 006 and 007 hold the wildcards % and _ and a quote, for the keyword
    // search.
    const char *rows[][5] = {
        {"001", "张三", "男", "北京", "A"}, {"002", "李四", "女", "上海", "A"}, {"003", "王五", "男", "上海", "B"},
        {"004", "赵六", "女", "广州", "B"}, {"005", "钱七", "男", "北京", "C"}, // 005 has no room
        {"006", "50%_x", "女", nullptr, "C"}, {"007", "O'Neil", "女", "天津", "C"}};
    for (const auto &r : rows)
        db.exec(QStringLiteral("insert into 受训人员信息(xh,xm,xb,jg,yx,zy,nj,bj) values(:a,:b,:c,:d,:e,'z','n','k')"),
                {{QStringLiteral("a"), QString::fromUtf8(r[0])}, {QStringLiteral("b"), QString::fromUtf8(r[1])},
                 {QStringLiteral("c"), QString::fromUtf8(r[2])},
                 {QStringLiteral("d"), r[3] ? QVariant(QString::fromUtf8(r[3])) : QVariant()},
                 {QStringLiteral("e"), QString::fromUtf8(r[4])}});
    // 005 is left out on purpose. 004 alone goes to room 102 and the others to 101, which gives
    // one building and two different rooms.
    for (const char *xh : {"001", "002", "003", "004", "006", "007"})
        db.exec(QStringLiteral("insert into zs(sslh,ssh,xh) values('1号楼', :r, :x)"),
                {{QStringLiteral("r"), QString::fromUtf8(xh) == QLatin1String("004") ? QStringLiteral("102")
                                                                                     : QStringLiteral("101")},
                 {QStringLiteral("x"), QString::fromUtf8(xh)}});
    db.exec(QStringLiteral("insert into sskxx(sslh,ssh) values('9号楼', 901)")); // nobody housed there
}

QStringList TestAdvancedQuery::titles(Tgjcx &w)
{
    QStringList t;
    for (int i = 0; i < w.DBGrid1->columnCountShown(); ++i)
        t << w.DBGrid1->columnTitle(i);
    return t;
}

// Takes the number of rows from the query and the texts from the grid, so it sees what the user
// sees. The values are sorted, so expected lists are written in ascending order whatever order the
// database returns. col is a position among the columns shown.
QStringList TestAdvancedQuery::column(Tgjcx &w, int col)
{
    QStringList v;
    for (int r = 0; r < w.ADOQuery1->recordCount(); ++r)
        v << w.DBGrid1->cellText(r, col);
    v.sort();
    return v;
}

void TestAdvancedQuery::listsAndExactMatches()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    fill(db);
    Tgjcx w;
    w.show();
    w.hide();
    w.show(); // a second showing rebuilds the lists rather than adding to them
    // The placeholder and seven trainees. 005 is listed too, although no query will find a trainee
    // without a room.
    QCOMPARE(w.FlatComboBox1->count(), 8);
    QCOMPARE(w.FlatComboBox1->currentText(), QStringLiteral("请选择或直接输入学号"));
    // The placeholder and 1号楼. 9号楼 stands only in sskxx and must not appear. The room list below
    // has the placeholder, 101 and 102.
    QCOMPARE(w.FlatComboBox9->count(), 2); // buildings with somebody housed only
    QCOMPARE(w.FlatComboBox10->count(), 3);
    QCOMPARE(w.FlatComboBox4->count(), 6); // distinct places, the NULL as an empty entry
    // findText gives -1 when nothing matches, and the placeholder sits at 0, so a result above 0
    // proves that the empty text is an entry of its own.
    QVERIFY(w.FlatComboBox4->findText(QString()) > 0);

    // Every list on its placeholder: nobody, but the column titles show.
    w.FlatSpeedButton1->click();
    QCOMPARE(w.ADOQuery1->recordCount(), 0);
    // Four fixed columns and the six optional ones, whose boxes are ticked when the window opens.
    QCOMPARE(titles(w).size(), 10);
    QCOMPARE(w.DBGrid1->columnWidthPx(0), 80);
    QCOMPARE(w.DBGrid1->columnWidthPx(3), 120);
    QCOMPARE(w.DBGrid1->columnWidthPx(4), ui::DataGrid::kDefaultColumnWidth);

    // Sex alone: the housed males once each (005 has no room).
    w.FlatComboBox3->setCurrentIndex(w.FlatComboBox3->findText(QStringLiteral("男")));
    w.FlatSpeedButton1->click();
    QCOMPARE(column(w, 0), (QStringList{QStringLiteral("001"), QStringLiteral("003")}));

    // Two lists combine as alternatives; Enter in a list runs the query.
    w.FlatComboBox4->setCurrentIndex(w.FlatComboBox4->findText(QStringLiteral("广州")));
    QTest::keyClick(w.FlatComboBox4, Qt::Key_Return);
    // 001 and 003 come from the sex, 004 from the native place. Were the two lists combined with
    // "and", no row would be left, as 004 is female.
    QCOMPARE(column(w, 0), (QStringList{QStringLiteral("001"), QStringLiteral("003"), QStringLiteral("004")}));

    // A typed number that is not in the list is matched as typed.
    w.FlatComboBox3->setCurrentIndex(0);
    w.FlatComboBox4->setCurrentIndex(0);
    w.FlatComboBox1->setEditText(QStringLiteral("007"));
    w.FlatSpeedButton1->click();
    QCOMPARE(column(w, 1), QStringList{QStringLiteral("O'Neil")});
    QVERIFY(!w.ADOQuery1->sql().contains(QStringLiteral("007"))); // bound, never pasted

    // Showing again resets the lists to their placeholders and the grid to default widths.
    w.hide();
    w.show();
    QCOMPARE(w.FlatComboBox1->currentText(), QStringLiteral("请选择或直接输入学号"));
    // The query had set this column to 80, so the default width shows that the new showing started
    // over.
    QCOMPARE(w.DBGrid1->columnWidthPx(0), ui::DataGrid::kDefaultColumnWidth);
}

void TestAdvancedQuery::columnChoice_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("ticked"); // digits 5..9, 0 for box 10; "x" for 全不选
    QTest::addColumn<QStringList>("optional");
    for (const QString &b : jxtest::backends()) {
        // Names the row after the backend as well, since the same choices are repeated for each
        // backend and would otherwise share their names.
        auto row = [&](const char *name, const char *ticked, const QStringList &cols) {
            QTest::newRow(qPrintable(b + QLatin1Char(' ') + QLatin1String(name)))
                << b << QString::fromLatin1(ticked) << cols;
        };
        row("all six", "567890",
            {QStringLiteral("部门"), QStringLiteral("教练"), QStringLiteral("年级"), QStringLiteral("班级"),
             QStringLiteral("所住宿舍楼号"), QStringLiteral("所住宿舍号")});
        // The order differs here: with the two room boxes alone the room number comes before the
        // building, while next to any other ticked box, as in the following row, the building
        // comes first.
        row("room boxes alone", "90", {QStringLiteral("所住宿舍号"), QStringLiteral("所住宿舍楼号")});
        row("room boxes and 院系", "590",
            {QStringLiteral("部门"), QStringLiteral("所住宿舍楼号"), QStringLiteral("所住宿舍号")});
        row("mixed", "570", {QStringLiteral("部门"), QStringLiteral("年级"), QStringLiteral("所住宿舍号")});
        // Nothing ticked, 全不选 included, leaves just the four fixed columns. This is not the same
        // as the next row, where 全不选 is ticked and one constant column is added.
        row("none ticked", "", {});
        // "<constant>" is a mark for columnChoice(), not a title to compare. Box 5 is ticked after
        // 全不选, and its column must still not appear.
        row("全不选 wins", "x5", {QStringLiteral("<constant>")});
    }
}

void TestAdvancedQuery::columnChoice()
{
    QFETCH(QString, backend);
    QFETCH(QString, ticked);
    QFETCH(QStringList, optional);
    TestDatabase db(backend);
    fill(db);
    Tgjcx w;
    w.show();
    if (ticked.startsWith(QLatin1Char('x'))) {
        // click() is used because it sends clicked() as a user's press does, while setChecked()
        // sends only toggled().
        w.FlatCheckBox12->click(); // 全不选 clears the six and 全选
        QVERIFY(!w.FlatCheckBox11->isChecked());
        QVERIFY(!w.FlatCheckBox5->isChecked() && !w.FlatCheckBox10->isChecked());
    } else {
        w.FlatCheckBox11->click(); // clearing 全选 by hand leaves the six ticked
        QVERIFY(w.FlatCheckBox5->isChecked());
        // Unticked one by one, so that each row starts from no box ticked, with 全不选 unticked as
        // well.
        for (QCheckBox *b : {w.FlatCheckBox5, w.FlatCheckBox6, w.FlatCheckBox7, w.FlatCheckBox8, w.FlatCheckBox9,
                             w.FlatCheckBox10})
            b->setChecked(false);
    }
    // Indexed by the digit itself: 5 to 9 give the boxes of that number and 0 gives box 10. The
    // places 1 to 4 are null, so the test data must not use those digits.
    QCheckBox *byDigit[] = {w.FlatCheckBox10, nullptr, nullptr, nullptr, nullptr,
                            w.FlatCheckBox5,  w.FlatCheckBox6, w.FlatCheckBox7, w.FlatCheckBox8, w.FlatCheckBox9};
    // The "x" is passed over here, so "x5" ticks box 5 only.
    for (QChar c : ticked)
        if (c.isDigit())
            byDigit[c.digitValue()]->setChecked(true);
    if (ticked.startsWith(QLatin1Char('x')))
        QVERIFY(w.FlatCheckBox12->isChecked()); // ticking 院系 by hand leaves 全不选 ticked

    const QStringList fixed{QStringLiteral("学号"), QStringLiteral("姓名"), QStringLiteral("性别"), QStringLiteral("籍贯")};
    // Both queries must show the same columns for the same choice, so each button is tried in
    // turn.
    for (QPushButton *run : {w.FlatSpeedButton1, w.FlatSpeedButton2}) {
        jxtest::ModalAnswerer boxes;
        run->click();
        QCOMPARE(boxes.count(), 0);
        const QStringList shown = titles(w);
        QCOMPARE(shown.mid(0, 4), fixed);
        if (optional == QStringList{QStringLiteral("<constant>")}) {
            QCOMPARE(shown.size(), 5);
            // The first query finds nobody, as all its lists are on their placeholders, so the
            // cell can be read only when there is a row.
            if (w.ADOQuery1->recordCount() > 0)
                QCOMPARE(w.DBGrid1->cellText(0, 4), QStringLiteral(" "));
        } else {
            // With no optional column mid(4) gives an empty list, which is what the "none ticked"
            // row expects.
            QCOMPARE(shown.mid(4), optional);
        }
    }
}

void TestAdvancedQuery::keywordSearch()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    fill(db);
    Tgjcx w;
    w.show();
    // Picks the searched column, types the keyword and starts the query with Enter. What comes
    // back are the sorted numbers of the trainees found.
    auto search = [&](QRadioButton *choice, const QString &keyword) {
        choice->setChecked(true);
        w.FlatEdit1->setText(keyword);
        QTest::keyClick(w.FlatEdit1, Qt::Key_Return);
        return column(w, 0);
    };
    QCOMPARE(search(w.FlatRadioButton2, QStringLiteral("四")), QStringList{QStringLiteral("002")});
    // % and _ in the keyword are wildcards; a quote is matched literally.
    QCOMPARE(search(w.FlatRadioButton2, QStringLiteral("%")).size(), 6);
    // A 0 followed by any one character: of the names only "50%_x" has that.
    QCOMPARE(search(w.FlatRadioButton2, QStringLiteral("0_")), QStringList{QStringLiteral("006")});
    QCOMPARE(search(w.FlatRadioButton2, QStringLiteral("O'N")), QStringList{QStringLiteral("007")});
    QVERIFY(!w.ADOQuery1->sql().contains(QStringLiteral("O'N"))); // bound, never pasted
    QCOMPARE(search(w.FlatRadioButton1, QStringLiteral("00")).size(), 6);
    // An empty keyword on 籍贯 leaves out the trainee whose native place is NULL; 显示所有 empties the box.
    w.FlatRadioButton3->setChecked(true);
    // With this keyword left in the box only 001 would be found, so the five rows below show that
    // 显示所有 drops the keyword before it searches.
    w.FlatEdit1->setText(QStringLiteral("北京"));
    w.FlatSpeedButton5->click();
    QCOMPARE(w.FlatEdit1->text(), QString());
    // 006 is missing because NULL like '%%' is not true in SQL, and 005 because it has no room.
    QCOMPARE(column(w, 0), (QStringList{QStringLiteral("001"), QStringLiteral("002"), QStringLiteral("003"),
                                        QStringLiteral("004"), QStringLiteral("007")}));
    // Closing brings the main window forward.
    Form2->hide();
    w.FlatSpeedButton3->click();
    QVERIFY(!w.isVisible());
    QVERIFY(Form2->isVisible());
}

// Each list opens on its placeholder; 全选 and 全不选 tick and untick the six column boxes.
void TestAdvancedQuery::placeholdersAndColumnChoice()
{
    // One backend is enough here, since it is the controls that are tested and not the queries.
    TestDatabase db(QStringLiteral("sqlite"));
    fill(db);
    Tgjcx w;
    w.show();
    // In the same order as the placeholders below; the two lists are compared index by index.
    const QList<QComboBox *> lists{w.FlatComboBox1, w.FlatComboBox2, w.FlatComboBox3, w.FlatComboBox4,
                                   w.FlatComboBox5, w.FlatComboBox6, w.FlatComboBox7, w.FlatComboBox8,
                                   w.FlatComboBox9, w.FlatComboBox10};
    const QStringList placeholders{
        "请选择或直接输入学号",           "请选择或直接输入姓名",           "----------请选择性别----------",
        "----------请选择籍贯----------", "----------请选择院系----------", "----------请选择专业----------",
        "----------请选择年级----------", "----------请选择班级----------", "------请选择宿舍楼号------",
        "--------请选择宿舍号--------"};
    for (int i = 0; i < lists.size(); ++i) {
        QCOMPARE(lists.at(i)->itemText(0), placeholders.at(i));
        QCOMPARE(lists.at(i)->currentIndex(), 0);
    }
    QCOMPARE((QStringList{w.FlatComboBox3->itemText(1), w.FlatComboBox3->itemText(2)}), (QStringList{"男", "女"}));

    const QList<QCheckBox *> six{w.FlatCheckBox5, w.FlatCheckBox6, w.FlatCheckBox7,
                                 w.FlatCheckBox8, w.FlatCheckBox9, w.FlatCheckBox10};
    auto ticked = [&] {
        QList<bool> t;
        for (QCheckBox *b : six)
            t << b->isChecked();
        return t;
    };
    QCOMPARE(w.FlatCheckBox11->text(), QStringLiteral("全选"));
    QCOMPARE(w.FlatCheckBox12->text(), QStringLiteral("全不选"));
    QCOMPARE(ticked(), QList<bool>(6, true));
    w.FlatCheckBox12->click();
    QCOMPARE(ticked(), QList<bool>(6, false));
    // 全选 and 全不选 exclude each other: clicking one also unticks the other.
    QVERIFY(!w.FlatCheckBox11->isChecked());
    w.FlatCheckBox11->click();
    QCOMPARE(ticked(), QList<bool>(6, true));
    QVERIFY(!w.FlatCheckBox12->isChecked());
}

void TestAdvancedQuery::keywordMatchesItselfOnEveryBackend_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("found");
    // The names searched are T1 a\b, T2 ab, T3 [x], T4 x and T5 a%b. "[x]" must not find T4, as it
    // would if the brackets were read as a set of characters. "\%" must find T1, a backslash
    // followed by anything; were the backslash to escape the per cent sign, T5 would be found
    // instead.
    const struct {
        const char *name, *keyword;
        QStringList found;
    } cases[] = {
        {"backslash inside", "a\\b", {"T1"}},
        {"lone backslash", "\\", {"T1"}},
        {"brackets", "[x]", {"T3"}},
        {"per cent still a wildcard", "a%b", {"T1", "T2", "T5"}},
        {"backslash then wildcard", "\\%", {"T1"}},
        {"underscore still a wildcard", "a_b", {"T1", "T5"}},
    };
    // ODBC is included because the pattern takes another way to the server there, and the
    // backslashes have to arrive unchanged.
    for (const QString &backend : jxtest::backends(true))
        for (const auto &c : cases)
            QTest::newRow(qPrintable(backend + QLatin1Char(' ') + QLatin1String(c.name)))
                << backend << QString::fromUtf8(c.keyword) << c.found;
}

void TestAdvancedQuery::keywordMatchesItselfOnEveryBackend()
{
    QFETCH(QString, backend);
    QFETCH(QString, keyword);
    QFETCH(QStringList, found);
    TestDatabase db(backend);
    const char *names[][2] = {{"T1", "a\\b"}, {"T2", "ab"}, {"T3", "[x]"}, {"T4", "x"}, {"T5", "a%b"}};
    for (const auto &n : names) {
        db.exec(QStringLiteral("insert into 受训人员信息(xh,xm,xb,jg,yx,zy,nj,bj) values(:a,:b,'男','','','','','')"),
                {{QStringLiteral("a"), QString::fromUtf8(n[0])}, {QStringLiteral("b"), QString::fromUtf8(n[1])}});
        // Everyone gets a room, since the query leaves out trainees without one.
        db.exec(QStringLiteral("insert into zs(sslh,ssh,xh) values('1号楼', '101', :a)"),
                {{QStringLiteral("a"), QString::fromUtf8(n[0])}});
    }
    Tgjcx w;
    w.show();
    w.FlatRadioButton2->setChecked(true);
    w.FlatEdit1->setText(keyword);
    w.FlatSpeedButton2->click();
    QStringList got = column(w, 0);
    got.sort();
    QCOMPARE(got, found);
}

// The patterns themselves, SQL Server's '[' among them (no such server in the tests).
void TestAdvancedQuery::likePatterns()
{
    // The text is 50%_a\[b] once the C++ escapes are read. It holds each character that may need
    // escaping: both wildcards, the escape character itself and the opening bracket.
    const QString typed = QStringLiteral("50%_a\\[b]");
    // With wildcards kept only the backslash is doubled, giving 50%_a\\[b]. The bracket has no
    // special meaning in PostgreSQL's LIKE.
    QCOMPARE(likePattern(typed, Dialect::PostgreSQL, Wildcards::Kept), QStringLiteral("50%_a\\\\[b]"));
    QCOMPARE(likePattern(typed, Dialect::SQLite, Wildcards::Literal), QStringLiteral("50\\%\\_a\\\\[b]"));
    // For SQL Server the bracket is escaped too, so three backslashes stand before it: two for the
    // typed one and one for the bracket.
    QCOMPARE(likePattern(typed, Dialect::SqlServer, Wildcards::Kept), QStringLiteral("50%_a\\\\\\[b]"));
    QCOMPARE(likePattern(typed, Dialect::SqlServer, Wildcards::Literal),
             QStringLiteral("50\\%\\_a\\\\\\[b]"));
    // The clause has to go with each such pattern: SQLite and SQL Server have no escape character
    // unless the statement names one.
    QCOMPARE(likeEscapeClause(), QStringLiteral(" escape '\\'"));
}

// main() and the moc code need only the class declaration, so the tests defined below this point
// are part of the run as well.
QTEST_MAIN(TestAdvancedQuery)
#include "tst_advquery.moc"

// Both queries run a form the database answers faster; over generated rows with NULLs, empty texts,
// repeated values and trainees without a room they give the rows the plain statements give.
void TestAdvancedQuery::sameRowsAsThePlainForms()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    const QStringList places{QStringLiteral("北京"), QString(), QStringLiteral("上海"), QStringLiteral("")};
    // The columns repeat with different periods (3, 4, 5, 6 and 7), so NULLs, empty texts and
    // repeated values meet in many combinations. Row 7, for example, is 名0, 男, an empty place, 粤A2
    // and 2021级, housed in 3号楼, room 107.
    for (int i = 0; i < 60; ++i) {
        const QString xh = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        // Row 1 of each four gets NULL and row 3 an empty text. The two must be told apart by the
        // queries even though they look alike in the grid.
        const QVariant place = i % 4 == 1 ? QVariant() : QVariant(places.at(i % 4));
        db.exec(QStringLiteral("insert into 受训人员信息(xh,xm,xb,jg,yx,zy,nj,bj) values(:a,:b,:c,:d,:e,:f,:g,:h)"),
                {{QStringLiteral("a"), xh}, {QStringLiteral("b"), QStringLiteral("名%1").arg(i % 7)},
                 {QStringLiteral("c"), i % 3 == 0 ? QVariant() : QVariant(i % 2 ? QStringLiteral("男") : QStringLiteral("女"))},
                 {QStringLiteral("d"), place}, {QStringLiteral("e"), QStringLiteral("粤A%1").arg(i % 5)},
                 {QStringLiteral("f"), i % 6 == 0 ? QStringLiteral("") : QStringLiteral("C1")},
                 {QStringLiteral("g"), QStringLiteral("20%1级").arg(20 + i % 3)}, {QStringLiteral("h"), QVariant()}});
        if (i % 3 != 2) // a third have no room
            db.exec(QStringLiteral("insert into zs(sslh,ssh,xh) values(:b,:r,:x)"),
                    {{QStringLiteral("b"), i % 5 == 0 ? QVariant() : QVariant(QStringLiteral("%1号楼").arg(i % 4))},
                     {QStringLiteral("r"), QString::number(100 + i % 9)}, {QStringLiteral("x"), xh}});
    }
    Tgjcx w;
    w.show();
    const auto shown = [&w] {
        QStringList rows;
        for (int r = 0; r < w.ADOQuery1->recordCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < w.DBGrid1->columnCountShown(); ++c)
                cells << w.DBGrid1->cellText(r, c);
            rows << cells.join(QLatin1Char('|'));
        }
        rows.sort();
        return rows;
    };
    // Runs a statement on the check connection and brings its rows into the same form as shown():
    // cells joined with a bar, rows sorted. Equal lists then mean the same rows the same number of
    // times, in whatever order.
    const auto plain = [&db](const QString &sql, const SqlParams &params) {
        QStringList rows;
        // Taken by value because the cells are changed in place.
        for (QStringList r : db.rows(sql, params)) {
            r.replaceInStrings(QRegularExpression(QStringLiteral("^<NULL>$")), QString()); // the grid shows NULL empty
            rows << r.join(QLatin1Char('|'));
        }
        rows.sort();
        return rows;
    };
    // Values for the ten lists (an empty entry leaves the list on its placeholder) and column choices.
    struct Case {
        const char *values[10];
        // 0x30 has bits 4 and 5 set and so ticks boxes 9 and 10; 0x0c ticks 7 and 8, and 0x3f all
        // six.
        int boxes; // bit i: column box i ticked; -1: 全不选
    };
    const Case cases[] = {
        {{"", "", "男", "", "", "", "", "", "", ""}, 0x3f},
        {{"", "名3", "", "上海", "", "", "", "", "", ""}, 0x30},
        {{"", "", "", "", "", "", "", "", "2号楼", ""}, 0x01},
        {{"", "", "", "", "", "", "", "", "", "104"}, -1},
        {{"007", "", "", "", "粤A2", "", "2021级", "", "", "103"}, 0x0c},
        {{"", "", "", "", "", "", "", "", "", ""}, 0x3f},
    };
    const QList<QComboBox *> lists = {w.FlatComboBox1, w.FlatComboBox2, w.FlatComboBox3, w.FlatComboBox4,
                                      w.FlatComboBox5, w.FlatComboBox6, w.FlatComboBox7, w.FlatComboBox8,
                                      w.FlatComboBox9, w.FlatComboBox10};
    const QList<QCheckBox *> boxes = {w.FlatCheckBox5, w.FlatCheckBox6, w.FlatCheckBox7,
                                      w.FlatCheckBox8, w.FlatCheckBox9, w.FlatCheckBox10};
    // Entry i is the column that list i searches, so the order must follow that of the lists
    // above.
    const char *columns[] = {"受训人员信息.xh", "受训人员信息.xm", "受训人员信息.xb", "受训人员信息.jg", "受训人员信息.yx",
                             "受训人员信息.zy", "受训人员信息.nj", "受训人员信息.bj", "zs.sslh", "zs.ssh"};
    int matched = 0;
    for (const Case &c : cases) {
        // Set before the six boxes, so that whatever it does to them is overwritten by the loop
        // that follows.
        w.FlatCheckBox12->setChecked(c.boxes < 0);
        // The shift binds tighter than the &, so this tests bit i: for 0x30 and i = 4 it gives 1.
        // The check for a negative value comes first because -1 has all its bits set.
        for (int i = 0; i < boxes.size(); ++i)
            boxes.at(i)->setChecked(c.boxes >= 0 && (c.boxes >> i & 1));
        SqlParams params;
        QStringList terms;
        for (int i = 0; i < 10; ++i) {
            QComboBox *list = lists.at(i);
            const QString value = QString::fromUtf8(c.values[i]);
            if (value.isEmpty())
                list->setCurrentIndex(0);
            else if (list->isEditable())
                list->setEditText(value);
            else
                list->setCurrentIndex(list->findText(value));
            // A value missing from a list that cannot be edited would give index -1 and an empty
            // text. The check stops the test there instead of letting it compare a search nobody
            // asked for.
            QVERIFY(value.isEmpty() || list->currentText() == value);
            terms << QStringLiteral("受训人员信息.xh=zs.xh and %1=:p%2").arg(QString::fromUtf8(columns[i])).arg(i + 1);
            // Binds the text the list shows, so a list left alone is compared with its
            // placeholder, which matches no row. That is why the last case, with nothing chosen,
            // expects an empty result.
            params.append({QStringLiteral("p%1").arg(i + 1), lists.at(i)->currentText()});
        }
        w.FlatSpeedButton1->click();
        // The column part comes from the window, so both sides have the same columns for the boxes
        // ticked. The join condition is repeated in each term because "and" binds tighter than
        // "or"; written once, it would hold for the first term only.
        const QStringList expected = plain(w.selectPart() + QStringLiteral(" where ") + terms.join(QStringLiteral(" or ")), params);
        QCOMPARE(shown(), expected);
        matched += expected.size();
    }
    QVERIFY2(matched > 30, qPrintable(QString::number(matched))); // the cases find rows, not only empty results

    // Query two over each searched column, an empty keyword showing all.
    QRadioButton *radios[] = {w.FlatRadioButton1, w.FlatRadioButton2, w.FlatRadioButton3};
    const char *searched[] = {"受训人员信息.xh", "受训人员信息.xm", "受训人员信息.jg"};
    for (int r = 0; r < 3; ++r)
        for (const char *keyword : {"", "1", "名2", "海"}) {
            radios[r]->setChecked(true);
            w.FlatEdit1->setText(QString::fromUtf8(keyword));
            w.FlatSpeedButton2->click();
            // Built for the dialect of the backend under test and with wildcards kept, as the
            // window treats typed keywords. An empty keyword gives "%%", which matches any text
            // but not NULL.
            const QString pattern = QLatin1Char('%') + likePattern(QString::fromUtf8(keyword), dialectOf(db.settings()), Wildcards::Kept) + QLatin1Char('%');
            QCOMPARE(shown(), plain(w.selectPart() + QStringLiteral(" where 受训人员信息.xh=zs.xh and ")
                                        + QString::fromUtf8(searched[r]) + QStringLiteral(" like :k") + likeEscapeClause(),
                                    {{QStringLiteral("k"), pattern}}));
        }
}

// The lists of distinct values are found through their indexes; they hold what the plain statements
// give, in the order an index gives (on SQLite the plain statement's own order), and without the
// index the plain statement runs.
void TestAdvancedQuery::pickListsAsThePlainStatements()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    // A repeated value, a NULL and an empty text test the removal of duplicates; the accented and
    // the mixed-case names show up differences in sort order.
    const QVariant places[] = {QStringLiteral("上海"), QVariant(), QStringLiteral("北京"), QStringLiteral(""),
                               QStringLiteral("上海"), QStringLiteral("Zürich"), QStringLiteral("abc"), QStringLiteral("ABC")};
    // The factors 5 and 7 share no divisor with 8 and 9, so all values are used, but not in the
    // order of the array: the places go 0, 5, 2, 7, 4, 1, 6, 3. Insertion order therefore cannot
    // pass for index order.
    for (int i = 0; i < 40; ++i) {
        const QString xh = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        db.exec(QStringLiteral("insert into 受训人员信息(xh,xm,jg,yx) values(:a,'x',:d,:e)"),
                {{QStringLiteral("a"), xh}, {QStringLiteral("d"), places[(i * 5) % 8]},
                 {QStringLiteral("e"), QStringLiteral("粤A%1").arg((i * 7) % 9)}});
        // Odd rows get a room. The room numbers fall as i grows, again against the index order; 7,
        // 21 and 35 get NULL, which leaves 17 different rooms.
        if (i % 2)
            db.exec(QStringLiteral("insert into zs(sslh,ssh,xh) values(:b,:r,:x)"),
                    {{QStringLiteral("b"), i % 5 == 0 ? QVariant() : QVariant(QStringLiteral("%1号楼").arg(i % 3))},
                     {QStringLiteral("r"), i % 7 == 0 ? QVariant() : QVariant(QString::number(300 - i))}, {QStringLiteral("x"), xh}});
    }
    const bool embedded = backend == QLatin1String("sqlite");
    const auto expected = [&](const char *column, const char *table) {
        // The embedded database reads the plain statement through the index; a server may hash
        // it, so there the index's own order is asked for.
        QString sql = QStringLiteral("select distinct %1 from %2").arg(QString::fromUtf8(column), QString::fromUtf8(table));
        if (!embedded)
            sql += QStringLiteral(" order by 1");
        QStringList values;
        // NULL and the empty text are separate values to "distinct" but both show as an empty
        // entry, so the native places have two of them.
        for (const QStringList &r : db.rows(sql))
            values << (r.first() == QLatin1String("<NULL>") ? QString() : r.first());
        return values;
    };
    // Starts at 1 to leave out the placeholder.
    const auto entries = [](QComboBox *list) {
        QStringList values;
        for (int i = 1; i < list->count(); ++i)
            values << list->itemText(i);
        return values;
    };
    {
        Tgjcx w;
        Connection &c = *w.ADOQuery1->connection();
        // Done before the count is taken, so that loading the catalogue is not charged to the
        // showing of the window.
        conn::primaryKey(c, QStringLiteral("受训人员信息")); // the session's catalogue, read once at its start
        const quint64 before = conn::roundTripCount(c);
        w.show();
        // On a server the indexes are looked for together, then every list's first read goes at once.
        if (!embedded)
            QVERIFY2(conn::roundTripCount(c) - before <= 2, qPrintable(QString::number(conn::roundTripCount(c) - before)));
        QStringList numbers;
        for (const QStringList &r : db.rows(QStringLiteral("select xh from 受训人员信息") + (embedded ? QString() : QStringLiteral(" order by xh"))))
            numbers << r.first();
        QCOMPARE(entries(w.FlatComboBox1), numbers);
        QCOMPARE(entries(w.FlatComboBox4), expected("jg", "受训人员信息"));
        QCOMPARE(entries(w.FlatComboBox5), expected("yx", "受训人员信息"));
        QCOMPARE(entries(w.FlatComboBox9), expected("sslh", "zs"));
        QCOMPARE(entries(w.FlatComboBox10), expected("ssh", "zs"));
        // Makes sure the comparisons above had something to work on: an empty entry among the
        // places and more than ten rooms.
        QVERIFY(entries(w.FlatComboBox4).contains(QString()) && entries(w.FlatComboBox10).size() > 10);
    }
    db.exec(QStringLiteral("drop index ix_trainee_jg"));
    // A new window after the index is gone, so its lists are filled without it.
    Tgjcx w;
    w.show();
    QStringList plain;
    // No "order by" on any backend this time: the window runs this very statement, so its own
    // order is the expected one.
    for (const QStringList &r : db.rows(QStringLiteral("select distinct jg from 受训人员信息")))
        plain << (r.first() == QLatin1String("<NULL>") ? QString() : r.first());
    QCOMPARE(entries(w.FlatComboBox4), plain);
}
