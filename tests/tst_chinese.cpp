// The clerk's language and places in the school's edition: the company's title on message boxes,
// refusals explained, the change log in words, exports saved where people keep files, the guide
// inside the program and 关于. Without the setting every window stays as it was.
#include "data/captions.h"
#include "data/connectionuse.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "forms/shell/HelpWindow.h"
#include "forms/shell/Unit2.h"
#include "forms/shell/UnitLog.h"
#include "report/reportpreview.h"
#include "app/commands.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/setuptool.h"
#include "support/testdb.h"
#include "ui/grid.h"
#include "ui/guard.h"
#include "ui/language.h"
#include "ui/messages.h"
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSqlQuery>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>

using jxtest::ModalAnswerer;
using jxtest::TestDatabase;

namespace {
// The SysConfig.ini beside this test program (a folder of its own, see tests/CMakeLists.txt),
// written for one case and removed after it.
class Face {
public:
    // Any file left from an earlier case goes first, so the default face is the absence of the
    // file, not a file with the setting off. The windows and boxes a case looks at are made after
    // its Face. refusalShown and printToFileFolder switch faces within one process and expect both
    // results, so the setting must not be read once and kept.
    explicit Face(bool school)
    {
        QFile::remove(path());
        if (!school)
            return;
        // The local QFile closes when the constructor returns, so the text is on disk before the
        // case goes on.
        QFile file(path());
        if (file.open(QIODevice::WriteOnly))
            file.write("[ui]\nschool = 1\n");
    }
    // There is one path for all Faces, so two must not overlap: the destructor of the first would
    // remove the file the second had written.
    ~Face() { QFile::remove(path()); }
    static QString path() { return QCoreApplication::applicationDirPath() + QStringLiteral("/SysConfig.ini"); }
};

// Runs `action`, which opens Qt's file dialog: notes the folder it opened in and answers `path`.
QString saveAs(ModalAnswerer &boxes, const QString &path, const std::function<void()> &action)
{
    // Stays empty if the window that opens is not a file dialog, and an empty string never equals
    // the folder a caller expects.
    QString openedIn;
    // The handler is set before the action runs, because the action does not return until its
    // dialog is closed.
    boxes.handleNextWindow([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        // Another kind of window is closed, so that the action can return and the case fails
        // instead of hanging.
        if (!dialog) {
            w->close();
            return;
        }
        // Read before selectFile, which moves the dialog to the folder of an absolute path and
        // would hide where it had opened.
        openedIn = dialog->directory().absolutePath();
        dialog->selectFile(path);
        // QFileDialog::accept is protected; calling the slot by name still reaches it, with the
        // dialog's own checks of the chosen file.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    action();
    return openedIn;
}

// Writes a log entry straight into the table, without a real change to the record it speaks of.
// Empty old or new values are stored as NULL, as for an insert, which has no old values, or a
// delete, which has no new ones. The order of the calls is the age of the entries.
void addLogRow(TestDatabase &db, const QString &table, const QString &action, const QString &key,
               const QString &oldValues, const QString &newValues)
{
    db.exec(QStringLiteral("insert into change_log (user_name, workstation, table_name, row_key, action, old_values, "
                           "new_values) values ('admin', 'pc1', :t, :k, :a, :o, :n)"),
            {{QStringLiteral("t"), table},
             {QStringLiteral("k"), key},
             {QStringLiteral("a"), action},
             {QStringLiteral("o"), oldValues.isEmpty() ? QVariant() : QVariant(oldValues)},
             {QStringLiteral("n"), newValues.isEmpty() ? QVariant() : QVariant(newValues)}});
}
} // namespace

// QtTest runs the private slots in the order declared, initTestCase first, and feeds a case from
// the slot of the same name ending in _data, once per row. The cases share the home folder and the
// path of SysConfig.ini, so each one sets up its own Face and database.
class TestChinese : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void captions_data();
    void captions();
    void refusalWording_data();
    void refusalWording();
    // The rows fill the column "backend", which refusalShown fetches and hands to TestDatabase.
    void refusalShown_data() { jxtest::addBackendRows(); }
    void refusalShown();
    void changeLogTexts_data();
    void changeLogTexts();
    void exportWhereItWent();
    void printToFileFolder();
    void fileDialogInChinese();
    void helpWindow();
    void aboutHasNoPassword();
    void setupToolLanguage_data();
    void setupToolLanguage();

private:
    // Serves as HOME for the whole run and is deleted with the test object. The expected documents
    // folder is worked out from it, and fileDialogInChinese strips its parts from the texts it
    // checks.
    QTemporaryDir home_;
};

// Runs once before the cases; if it fails, QtTest runs none of them.
void TestChinese::initTestCase()
{
    QVERIFY2(!QFileInfo::exists(Face::path()), "a SysConfig.ini beside the test would change every case");
    // The user's documents folder under a home of the test's own.
    qputenv("HOME", QFile::encodeName(home_.path()));
    // An inherited value could name another documents folder than the one under the test's home.
    qunsetenv("XDG_DOCUMENTS_DIR");
}

// Both faces' captions: the default error box, the plain message, a refusal through the guard.
void TestChinese::captions_data()
{
    QTest::addColumn<bool>("school");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    // The default caption is the program's file name without folder and last suffix:
    // /build/tst_chinese.exe gives tst_chinese.
    const QString plain = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    const QString company = QStringLiteral("驾校培训公司信息管理");
    const char *kinds[] = {"error box", "message", "guarded refusal"};
    // The number is both the index of the row's name and the branch taken in captions(), so the
    // two must keep the same order. Three kinds with two faces make six rows.
    for (int kind = 0; kind < 3; ++kind) {
        QTest::addRow("default, %s", kinds[kind]) << false << kind << plain;
        QTest::addRow("school, %s", kinds[kind]) << true << kind << company;
    }
}

void TestChinese::captions()
{
    QFETCH(bool, school);
    QFETCH(int, kind);
    QFETCH(QString, caption);
    Face face(school);
    QCOMPARE(ui::appTitle(), caption);
    // Must exist before the calls below, since each of them waits in a modal box until it is
    // answered.
    ModalAnswerer boxes;
    if (kind == 0)
        ui::showDefaultError(QStringLiteral("出错了"));
    else if (kind == 1)
        ui::showMessage(QStringLiteral("完成"));
    else
        ui::guarded([] { throw DatabaseBusy(QStringLiteral("database is locked")); });
    // Exactly one box: a refusal reported twice would fail here even with the right caption.
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().caption, caption);
}

// A refusal of a unique key or of the references between tables names the records and says what to
// do, from each backend's own words.
void TestChinese::refusalWording_data()
{
    // The texts are fixed copies of what the backends say, so the wording for PostgreSQL and SQL
    // Server is checked without a server.
    QTest::addColumn<QString>("databaseText");
    QTest::addColumn<QString>("explanation");
    // SQLite names the table and the column but not the value, so the explanation quotes no value.
    QTest::newRow("sqlite, duplicate")
        << QStringLiteral("UNIQUE constraint failed: 部门.名称")
        << QStringLiteral("已有相同名称的部门记录，不能重复。这次的修改没有保存：请改用别的名称，或修改已有的那条记录。");
    // The table comes from the constraint's name here, while the column xh and the value come from
    // the DETAIL line; xh must appear under its caption 学号.
    QTest::newRow("postgresql, duplicate")
        << QStringLiteral("ERROR:  duplicate key value violates unique constraint \"受训人员信息_pkey\"\n"
                          "DETAIL:  Key (xh)=(2024001) already exists.")
        << QStringLiteral("已有学号为“2024001”的记录，不能重复。这次的修改没有保存：请改用别的学号，或修改已有的那条记录。");
    // The value is given but the column is not, just an index name, so the advice has to speak of
    // 名称或编号.
    QTest::newRow("sql server, duplicate")
        << QStringLiteral("Cannot insert duplicate key row in object 'dbo.部门' with unique index 'uq_department_name'. "
                          "The duplicate key value is (培训部).")
        << QStringLiteral("已有“培训部”的部门记录，不能重复。这次的修改没有保存：请改用别的名称或编号，或修改已有的那条记录。");
    // Two tables are named, and their order matters: the first holds the record that was to be
    // changed, the last holds the records that refer to it.
    QTest::newRow("postgresql, referred to")
        << QStringLiteral("ERROR:  update or delete on table \"受训人员信息\" violates foreign key constraint "
                          "\"考试记录_学号_fkey\" on table \"考试记录\"\nDETAIL:  Key (xh)=(1) is still referenced.")
        << QStringLiteral("这条学员记录不能删除或修改：考试记录中还有记录引用它。请先删除或改正考试记录中的这些记录，再重试。");
    // Also a foreign key refusal, but in the other direction: "is not present in table" names the
    // table that lacks the record, so the advice is to add it there.
    QTest::newRow("postgresql, missing")
        << QStringLiteral("ERROR:  insert or update on table \"学时记录\" violates foreign key constraint \"x\"\n"
                          "DETAIL:  Key (学号)=(9) is not present in table \"受训人员信息\".")
        << QStringLiteral("这条记录引用的学员不存在（可能已被删除）。请先在学员中添加它，或改正填写的内容，再重试。");
    // A REFERENCE constraint names just the table holding the referring records. The refused
    // record's own table is unknown, so the sentence begins 这条记录 where PostgreSQL's begins 这条学员记录.
    QTest::newRow("sql server, referred to")
        << QStringLiteral("The DELETE statement conflicted with the REFERENCE constraint \"FK__x\". The conflict "
                          "occurred in database \"jx\", table \"dbo.学时记录\", column '学号'.")
        << QStringLiteral("这条记录不能删除或修改：学时记录中还有记录引用它。请先删除或改正学时记录中的这些记录，再重试。");
    // With a FOREIGN KEY constraint the same phrase "table" names the table referred to, so these
    // two SQL Server texts must be told apart by the kind of constraint.
    QTest::newRow("sql server, missing")
        << QStringLiteral("The INSERT statement conflicted with the FOREIGN KEY constraint \"FK__y\". The conflict "
                          "occurred in database \"jx\", table \"dbo.受训人员信息\", column 'xh'.")
        << QStringLiteral("这条记录引用的学员不存在（可能已被删除）。请先在学员中添加它，或改正填写的内容，再重试。");
    // SQLite names neither table nor direction, so one sentence has to cover both cases.
    QTest::newRow("sqlite, reference names nothing")
        << QStringLiteral("FOREIGN KEY constraint failed")
        << QStringLiteral("记录之间的关联不允许这样修改：仍有其他记录（例如学员的考试或学时记录）引用这条记录，"
                          "或者它引用的记录不存在。请先删除或改正引用它的记录，或改正填写的内容，再重试。");
}

void TestChinese::refusalWording()
{
    QFETCH(QString, databaseText);
    QFETCH(QString, explanation);
    // Chooses the function by the words of the row: SQLite's duplicate has UNIQUE, the other two
    // have "duplicate key". The comparison is case-sensitive, and the five reference rows contain
    // neither word; a new row has to keep to this.
    const bool duplicate = databaseText.contains(QLatin1String("UNIQUE")) || databaseText.contains(QLatin1String("duplicate"));
    QCOMPARE(duplicate ? captions::duplicateRefusal(databaseText) : captions::referenceRefusal(databaseText), explanation);
}

// A real refusal: the school's edition shows the explanation, the database's text as the box's
// detail; the default face shows the whole message as before.
void TestChinese::refusalShown()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    db.exec(QStringLiteral("insert into 受训人员信息 (xh, xm) values ('20240001', '张三')"));
    // This exam record refers to the trainee, which is what makes the deletion below fail.
    db.exec(QStringLiteral("insert into 考试记录 (学号, 科目, 考试日期, 结果) values ('20240001', '科目一', '2024-05-01', '待考')"));
    // Can run once for each face, because a refused deletion leaves both records where they were.
    const auto removeTrainee = [] {
        conn::run(*dm->ADOConnection1, QStringLiteral("delete from 受训人员信息 where xh = :x"),
                  {{QStringLiteral("x"), QStringLiteral("20240001")}});
    };
    for (const bool school : {false, true}) {
        Face face(school);
        ModalAnswerer boxes;
        QMessageBox *shown = nullptr;
        QString detail;
        // The detailed text is read from the live box while it is open; after guarded() returns
        // the box has been answered, and `shown` must no longer be used.
        boxes.onShown = [&](const jxtest::SeenBox &) {
            shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            detail = shown ? shown->detailedText() : QString();
        };
        // guarded() turns the exception into a box and returns false, so no exception reaches the
        // test.
        QVERIFY(!ui::guarded(removeTrainee));
        QCOMPARE(boxes.count(), 1);
        const QString text = boxes.last().text;
        QVERIFY2(text.contains(QStringLiteral("学员")), qPrintable(text));
        if (school) {
            // The advice must be in the text and not in the detail, and the default face's heading
            // for the database's words must be gone, which shows that the two parts were separated
            // and not just copied.
            QVERIFY2(text.contains(QStringLiteral("请先")) && !text.contains(QStringLiteral("数据库的信息")), qPrintable(text));
            QVERIFY2(!detail.isEmpty() && !detail.contains(QStringLiteral("请先")), qPrintable(detail));
        } else {
            QVERIFY2(text.contains(QStringLiteral("数据库的信息：")), qPrintable(text));
            QVERIFY(detail.isEmpty());
        }
    }
    // After two refused deletions the trainee is still there.
    QCOMPARE(db.count(QStringLiteral("受训人员信息")), 1);
}

// The change log window: the school's edition says what was done to which record in words; the
// default face shows the log's own columns.
void TestChinese::changeLogTexts_data()
{
    // Fetched by changeLogTexts, which writes the same three entries for both rows, so the two
    // rows differ just in how the entries are shown.
    QTest::addColumn<bool>("school");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("newest");  // table, action, record, new values of the newest entry
    QTest::addColumn<QStringList>("records"); // the record column, newest first
    QTest::addColumn<QStringList>("tables");  // the table filter's entries
    QTest::newRow("default") << false
                             << QStringList{"序号", "时间", "用户", "工作站", "表", "操作", "键", "原值", "新值", "撤销"}
                             << QStringList{"受训人员信息", "insert", "{\"xh\":\"20240001\"}",
                                            "{\"xh\":\"20240001\",\"xm\":\"张三\"}"}
                             << QStringList{"{\"xh\":\"20240001\"}", "{\"jx_rowid\":\"2\"}", "{\"jx_rowid\":\"1\"}"}
                             << QStringList{"（全部）", "受训人员信息", "教练", "部门"};
    // The record is named from the logged values, not from the key. The insert gives number and
    // name, 20240001 张三; the update gives the new name 李教练, not the old 李; the delete has no new
    // values, so 培训部 comes from the old ones.
    QTest::newRow("school") << true
                            << QStringList{"序号", "时间", "用户", "工作站", "类别", "操作", "记录", "原值", "新值", "撤销"}
                            << QStringList{"学员", "新增", "20240001 张三", "xh：20240001；xm：张三"}
                            << QStringList{"20240001 张三", "李教练", "培训部"}
                            << QStringList{"（全部）", "学员", "教练", "部门"};
}

void TestChinese::changeLogTexts()
{
    QFETCH(bool, school);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, newest);
    QFETCH(QStringList, records);
    QFETCH(QStringList, tables);
    Face face(school);
    TestDatabase db(QStringLiteral("sqlite"));
    // Written oldest first, while the window lists the newest first: the delete ends in grid row
    // 2, the update in row 1 and the insert in row 0.
    addLogRow(db, QStringLiteral("部门"), QStringLiteral("delete"), QStringLiteral("{\"jx_rowid\":\"1\"}"),
              QStringLiteral("{\"jx_rowid\":\"1\",\"名称\":\"培训部\"}"), QString());
    addLogRow(db, QStringLiteral("教练"), QStringLiteral("update"), QStringLiteral("{\"jx_rowid\":\"2\"}"),
              QStringLiteral("{\"jx_rowid\":\"2\",\"名称\":\"李\"}"), QStringLiteral("{\"jx_rowid\":\"2\",\"名称\":\"李教练\"}"));
    addLogRow(db, QStringLiteral("受训人员信息"), QStringLiteral("insert"), QStringLiteral("{\"xh\":\"20240001\"}"),
              QString(), QStringLiteral("{\"xh\":\"20240001\",\"xm\":\"张三\"}"));
    // Made after the Face and the log rows, so that it opens with both in place.
    TchangeLog w;
    w.show();
    ui::DataGrid *grid = w.LogGrid;
    QStringList shownTitles;
    for (int c = 0; c < grid->columnCountShown(); ++c)
        shownTitles << grid->columnTitle(c);
    QCOMPARE(shownTitles, titles);
    QCOMPARE(grid->model()->rowCount(), 3);
    // Columns count from 0 as in `titles`: 4 is the table, 5 the action, 6 the record and 8 the
    // new values. Column 7, the old values, is left out because an insert has none.
    QCOMPARE((QStringList{grid->cellText(0, 4), grid->cellText(0, 5), grid->cellText(0, 6), grid->cellText(0, 8)}),
             newest);
    QCOMPARE((QStringList{grid->cellText(0, 6), grid->cellText(1, 6), grid->cellText(2, 6)}), records);
    QCOMPARE(grid->cellText(2, 5), school ? QStringLiteral("删除") : QStringLiteral("delete"));
    QCOMPARE(grid->cellText(1, 5), school ? QStringLiteral("修改") : QStringLiteral("update"));
    QStringList entries;
    for (int i = 0; i < w.TableBox->count(); ++i)
        entries << w.TableBox->itemText(i);
    // The entry for all tables must come first; the order of the others is not fixed, so they are
    // compared sorted.
    QCOMPARE(entries.value(0), tables.first());
    QCOMPARE(jxtest::sorted(entries.mid(1)), jxtest::sorted(tables.mid(1)));
    // Filtering by a table chosen by its caption still finds its entries.
    w.TableBox->setCurrentIndex(w.TableBox->findText(tables.at(tables.size() - 1)));
    // The last entry of `tables` is 部门 in both faces, and its one log row is the delete, so a
    // single row remains and it is records.at(2).
    w.SearchButton->click();
    QCOMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(grid->cellText(0, 6), records.at(2));
}

// The export's dialog opens in the documents folder, then in the folder last saved into; the
// school's edition says where the file went.
void TestChinese::exportWhereItWent()
{
    TestDatabase db(QStringLiteral("sqlite"));
    addLogRow(db, QStringLiteral("部门"), QStringLiteral("insert"), QStringLiteral("{\"jx_rowid\":\"1\"}"), QString(),
              QStringLiteral("{\"名称\":\"培训部\"}"));
    QTemporaryDir elsewhere;
    const QString documents = QDir(home_.path()).filePath(QStringLiteral("Documents"));
    {
        // The block ends this Face, its window and its answerer before the school's Face is made
        // below.
        Face face(false);
        TchangeLog w;
        w.show();
        ModalAnswerer boxes;
        const QString file = elsewhere.filePath(QStringLiteral("plain.csv"));
        saveAs(boxes, file, [&] { w.LogGrid->exportShown(); });
        QVERIFY(QFileInfo::exists(file));
        // The file dialog went to the handler in saveAs and is not counted; a message after the
        // export would be.
        QCOMPARE(boxes.count(), 0); // as before: nothing said
    }
    Face face(true);
    TchangeLog w;
    w.show();
    ModalAnswerer boxes;
    const QString first = QDir(documents).filePath(QStringLiteral("日志.csv"));
    // The default face has just saved into `elsewhere`, yet this dialog must open in the documents
    // folder, so that save must not have been remembered. The test never creates the documents
    // folder itself, and still the file has to land in it.
    QCOMPARE(saveAs(boxes, first, [&] { w.LogGrid->exportShown(); }), documents);
    QVERIFY(QFileInfo::exists(first));
    QFile csv(first);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(csv.readAll());
    // The commas on both sides pin three neighbouring columns: table, action and record. The key
    // holds just jx_rowid, so 培训部 must come from the new values.
    QVERIFY2(written.contains(QStringLiteral(",部门,新增,培训部,")), qPrintable(written)); // as the grid words it
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().text, QStringLiteral("已导出到 %1").arg(QDir::toNativeSeparators(first)));
    QCOMPARE(boxes.last().icon, QMessageBox::Information);
    // The next export starts where this one went; a folder that went away falls back.
    const QString second = elsewhere.filePath(QStringLiteral("日志.xlsx"));
    saveAs(boxes, second, [&] { w.LogGrid->exportShown(); });
    {
        // Exists just long enough to become the folder last saved into, and is deleted at the end
        // of this block.
        QTemporaryDir gone;
        const QString third = QDir(gone.path()).filePath(QStringLiteral("x.csv"));
        // Opening where the .xlsx went shows that the second export was remembered.
        QCOMPARE(saveAs(boxes, third, [&] { w.LogGrid->exportShown(); }), QFileInfo(second).absolutePath());
    }
    // The remembered folder is gone by now, so the dialog must fall back to the documents folder.
    // The new file name avoids a question about overwriting 日志.csv.
    QCOMPARE(saveAs(boxes, QDir(documents).filePath(QStringLiteral("再次.csv")), [&] { w.LogGrid->exportShown(); }),
             documents);
}

// Printing to a file offers a file in the documents folder in the school's edition; Qt's own
// choice otherwise.
void TestChinese::printToFileFolder()
{
    const QString documents = QDir(home_.path()).filePath(QStringLiteral("Documents"));
    for (const bool school : {false, true}) {
        Face face(school);
        report::ReportInput in;
        in.title = QStringLiteral("学员名册");
        in.recordCount = 2;
        in.columns.append({QStringLiteral("姓名"), 100, {}});
        // A one-column report is enough: the case looks at the print dialog, and every cell gets
        // the same name.
        report::ReportPreview preview(report::layoutGridReport(in, QDateTime::currentDateTime()),
                                      [](int, int) { return QStringLiteral("张三"); });
        preview.show();
        ModalAnswerer boxes;
        QString offered;
        bool asked = false;
        // Set before the action is triggered, because the print dialog blocks until it is closed.
        boxes.handleNextWindow([&](QWidget *w) {
            asked = w->objectName() == QLatin1String("printDialog");
            // The field is found by its object name inside Qt's print dialog. Without such a field
            // `offered` stays empty, which fails the school's turn.
            if (auto *file = w->findChild<QLineEdit *>(QStringLiteral("filename")))
                offered = file->text();
            // Rejected, so nothing is printed and no file is written.
            qobject_cast<QDialog *>(w)->reject();
        });
        QAction *print = preview.findChild<QAction *>(QStringLiteral("printAction"));
        QVERIFY(print);
        print->trigger();
        // Shows that the window handled was the print dialog; otherwise the checks of `offered`
        // would mean nothing.
        QVERIFY(asked);
        if (school)
            QVERIFY2(offered.startsWith(documents + QLatin1Char('/')) && offered.endsWith(QLatin1String(".pdf")),
                     qPrintable(offered));
        else
            QVERIFY2(!offered.startsWith(documents), qPrintable(offered));
    }
}

// Qt's file dialog, with Qt's Chinese loaded, shows no English text.
void TestChinese::fileDialogInChinese()
{
    QVERIFY(ui::installQtTranslation());
    // A Chinese desk: the kinds of files are named in the desk's language; sizes and dates follow
    // the system's settings (those columns are left out below).
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // A failing QVERIFY returns from the function at once; the guard puts the locale back on that
    // way too, so later cases do not run under the Chinese one.
    const auto back = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
    QTemporaryDir folder;
    // One folder and one file, so that the column with the kind has an entry of both sorts to
    // check.
    QDir(folder.path()).mkpath(QStringLiteral("文件夹"));
    QFile file(QDir(folder.path()).filePath(QStringLiteral("名单.csv")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QFileDialog dialog(nullptr, QStringLiteral("导出"), folder.path(), QStringLiteral("CSV 文件 (*.csv)"));
    // A native dialog would have none of the child widgets searched below, and the checks would
    // pass over nothing.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    QTest::qWait(300); // the folder's entries are read in the background
    QStringList english;
    // Two Latin letters in a row count as English, so a shortcut as in 保存(&S), a single letter, is
    // let through.
    static const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{2,}"));
    // Takes the text by value, since it cuts out what is allowed before matching. Finds are
    // collected rather than failing at once, so that one run lists every English text.
    const auto check = [&](const QString &where, QString text) {
        // The folders' own paths (the folder shown, the home folder) are no texts of Qt's.
        text.remove(QStringLiteral("CSV")).remove(QStringLiteral("csv"));
        // Cut out part by part, because a label or cell may show a single folder's name: /tmp/abc
        // gives tmp and abc.
        for (const QString &part : (folder.path() + QLatin1Char('/') + home_.path()).split(QLatin1Char('/'), Qt::SkipEmptyParts))
            text.remove(part);
        if (latinWord.match(text).hasMatch())
            english << where + QStringLiteral(": ") + text;
    };
    for (QLabel *l : dialog.findChildren<QLabel *>())
        check(QStringLiteral("label"), l->text());
    // Text and tooltip are checked together, as a tool button may show nothing but an icon.
    for (QAbstractButton *b : dialog.findChildren<QAbstractButton *>())
        check(QStringLiteral("button ") + b->objectName(), b->text() + b->toolTip());
    for (QAction *a : dialog.findChildren<QAction *>())
        check(QStringLiteral("action"), a->text());
    for (QAbstractItemView *v : dialog.findChildren<QAbstractItemView *>()) {
        // Rows and columns are counted below the view's root index; the file model is a tree, and
        // without the root its top level would be read instead of the folder shown.
        if (QAbstractItemModel *m = v->model())
            for (int c = 0; c < m->columnCount(v->rootIndex()); ++c) {
                check(QStringLiteral("header"), m->headerData(c, Qt::Horizontal).toString());
                // Just the cells of these two columns are skipped; their headers are still
                // checked.
                const bool systemsWay = c == 1 || c == 3; // size, date modified
                for (int r = 0; r < m->rowCount(v->rootIndex()) && !systemsWay; ++r)
                    check(QStringLiteral("cell"), m->index(r, c, v->rootIndex()).data().toString()
                                                     + m->index(r, c, v->rootIndex()).data(Qt::ToolTipRole).toString());
            }
    }
    QVERIFY2(english.isEmpty(), qPrintable(english.join(QLatin1Char('\n'))));
}

// 帮助信息 in the school's edition: the guide inside the program, its headings as contents, and a
// search that finds a heading.
void TestChinese::helpWindow()
{
    Face face(true);
    TForm2 main(mainWindowTable());
    main.show();
    main.FlatSpeedButton7->click();
    THelpWindow *help = main.helpWindow();
    // Checks the pointer before it is used below.
    QVERIFY(help && help->isVisible());
    QVERIFY(help->HelpText->toPlainText().contains(QStringLiteral("登录")));
    // Kept in the order of the list, so that an index in it can serve as a row of the contents
    // further down. Trimmed, so that an indent does not matter.
    QStringList headings;
    for (int i = 0; i < help->HelpContents->count(); ++i)
        headings << help->HelpContents->item(i)->text().trimmed();
    QVERIFY(headings.contains(QStringLiteral("备份与恢复")));
    QVERIFY(headings.contains(QStringLiteral("学时记录")));
    help->HelpSearch->setText(QStringLiteral("备份与恢复"));
    // This search starts with the Return key and the next one with the button, so both ways are
    // covered.
    QTest::keyClick(help->HelpSearch, Qt::Key_Return);
    QCOMPARE(help->HelpContents->currentItem()->text().trimmed(), QStringLiteral("备份与恢复"));
    // The hit must be selected in the text as well as in the contents.
    QCOMPARE(help->HelpText->textCursor().selectedText(), QStringLiteral("备份与恢复"));
    help->HelpSearch->setText(QStringLiteral("没有这句话的说明"));
    help->HelpFind->click();
    QCOMPARE(help->HelpFound->text(), QStringLiteral("没有找到“没有这句话的说明”"));
    // A heading chosen in the contents comes to the top of the text.
    help->HelpContents->setCurrentRow(int(headings.indexOf(QStringLiteral("登录"))));
    QCOMPARE(help->HelpText->textCursor().block().text(), QStringLiteral("登录"));
    // Once more: the same window again.
    main.FlatSpeedButton7->click();
    QCOMPARE(main.helpWindow(), help);
}

// 关于: the version, the database and where the backups go, and never the password.
void TestChinese::aboutHasNoPassword()
{
    // aboutText works from the settings it is given, so the PostgreSQL text can be checked without
    // a connection.
    ConnectionSettings pg;
    pg.backend = Backend::PostgreSQL;
    pg.server = QStringLiteral("db.example:5433");
    pg.userId = QStringLiteral("clerk");
    pg.password = QStringLiteral("s3cret-pw");
    pg.database = QStringLiteral("驾校");
    // The backups are expected in a folder beside the settings file: SysConfig.ini in the home
    // gives backups in the same home.
    const QString ini = QDir(home_.path()).filePath(QStringLiteral("SysConfig.ini"));
    const QString text = TForm2::aboutText(pg, ini);
    QVERIFY2(!text.contains(pg.password), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("PostgreSQL")) && text.contains(pg.server) && text.contains(pg.database),
             qPrintable(text));
    QVERIFY2(text.contains(QDir::toNativeSeparators(QDir(home_.path()).filePath(QStringLiteral("backups")))),
             qPrintable(text));

    // The command itself, on the embedded database in use.
    TestDatabase db(QStringLiteral("sqlite"));
    Face face(true);
    TForm2 main(mainWindowTable());
    main.show();
    ModalAnswerer boxes;
    main.N16->trigger();
    QCOMPARE(boxes.count(), 1);
    // The box keeps its own caption although the school's face is on, where messages carry the
    // company's title.
    QCOMPARE(boxes.last().caption, QStringLiteral("关于"));
    // For SQLite the server setting is the path of the database, hence the native separators.
    QVERIFY2(boxes.last().text.contains(QStringLiteral("SQLite"))
                 && boxes.last().text.contains(QDir::toNativeSeparators(db.settings().server)),
             qPrintable(boxes.last().text));
    QVERIFY(boxes.last().text.contains(QStringLiteral("备份文件夹")));
}

// The setup tool speaks Chinese by the locale, or when none is set; English with LANG=C.
void TestChinese::setupToolLanguage_data()
{
    // Each entry is NAME=value; an empty list leaves all three variables unset.
    QTest::addColumn<QStringList>("environment"); // set after LANG, LC_ALL and LC_MESSAGES are cleared
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("firstLine");
    const QStringList none;
    // A file that does not exist makes the tool stop with a message that carries a path, so a
    // translated text with a value in it is checked too.
    const QStringList missing{"--config", "/nonexistent/SysConfig.ini", "where"};
    QTest::newRow("chinese locale") << QStringList{"LANG=zh_CN.UTF-8"} << none
                                    << QStringLiteral("jiaxiao-setup: 没有给出命令");
    QTest::newRow("no locale") << QStringList() << missing
                               << QStringLiteral("jiaxiao-setup: 找不到配置文件：/nonexistent/SysConfig.ini");
    QTest::newRow("LANG=C") << QStringList{"LANG=C"} << none << QStringLiteral("jiaxiao-setup: no command given");
    // LC_ALL outranks LANG, so the tool must answer in English though LANG asks for Chinese.
    QTest::newRow("LC_ALL over LANG") << QStringList{"LANG=zh_CN.UTF-8", "LC_ALL=C.UTF-8"} << missing
                                      << QStringLiteral("jiaxiao-setup: configuration file not found: /nonexistent/SysConfig.ini");
}

void TestChinese::setupToolLanguage()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, args);
    QFETCH(QString, firstLine);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The three variables are cleared first, so that the language of the machine running the test
    // does not decide the result.
    for (const char *name : {"LANG", "LC_ALL", "LC_MESSAGES"})
        env.remove(QLatin1String(name));
    // Splits at the first equals sign: LANG=zh_CN.UTF-8 gives LANG and zh_CN.UTF-8, and a further
    // sign would stay in the value.
    for (const QString &pair : environment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(jxtest::setupProgram(), args);
    // Also false when the program could not be started, or is still running after 20 seconds.
    QVERIFY(p.waitForFinished(20000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // Only the first line is compared, so whatever the tool prints after it is left open.
    QCOMPARE(err.section(QLatin1Char('\n'), 0, 0), firstLine);
    // Every row is a failing call, and it must report failure in either language.
    QVERIFY(p.exitCode() != 0);
}

// Creates the application object before the cases run, which Face::path() and the windows need.
// The .moc include below belongs to a Q_OBJECT class defined in a .cpp file.
QTEST_MAIN(TestChinese)
#include "tst_chinese.moc"
