// Tests of the INI reader: the Windows profile-string rules on files written byte for byte.
#include "data/profile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks what readProfileString returns for small INI files stored in a temporary folder.
// read_data() lists the cases as rows and Qt Test runs read() once per row, each run writing the
// row's bytes and comparing one lookup with the expected text. The remaining tests cover an absent
// file and when the disk is read again: on each call, or once while a ProfileSnapshot is alive.
// They share one folder, and write() reuses one file name, so a test must write its content before
// reading.
class TestProfile : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void missingFile();
    void rereadsEachCall();
    void snapshotReadsOnce();

private:
    QTemporaryDir dir_;
    // Replaces the previous content and returns the same path each time, so a path kept from an
    // earlier call stays usable. The local QFile closes on return, which flushes the bytes before
    // the reader opens the file.
    QString write(const QByteArray &bytes)
    {
        const QString path = dir_.filePath(QStringLiteral("SysConfig.ini"));
        QFile f(path);
        // Without QIODevice::Text, "\n" is not turned into "\r\n" on Windows. qFatal stops the run
        // because QVERIFY needs a function returning void.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        f.write(bytes);
        return path;
    }
};

void TestProfile::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected"); // the default passed is always "DEF"

    // A plain literal converts to QByteArray only up to its first NUL, hence the explicit length
    // of 26 in the UTF-16 row.
    auto row = [&](const char *name, const QByteArray &file, const QString &key, const QString &expected,
                   const QString &section = QStringLiteral("sql")) {
        QTest::newRow(name) << file << section << key << expected;
    };

    row("empty file", "", "server", "DEF");
    row("missing section", "[other]\nserver=a\n", "server", "DEF");
    row("missing key", "[sql]\nuserid=sa\n", "server", "DEF");
    // A key that is present with no value gives an empty string; the default stands in only when
    // the key is not found.
    row("present empty value", "[sql]\npsw=\n", "psw", "");
    row("present value of blanks", "[sql]\npsw =   \t \n", "psw", "");
    row("plain value", "[sql]\nserver=db01\n", "server", "db01");
    row("section and key case", "[SQL]\nSeRvEr=db01\n", "server", "db01");
    row("asked in upper case", "[sql]\nserver=db01\n", "SERVER", "db01", QStringLiteral("Sql"));
    row("mixed chinese latin names", "[Sql配置]\nKey名=v\n", QStringLiteral("kEY名"), "v",
        QStringLiteral("sQL配置"));
    row("blanks around name and value", "  [ sql ]  \n  server  =   host name   \n", "server", "host name");
    row("tabs trimmed", "[sql]\n\tserver\t=\tdb01\t\n", "server", "db01");
    row("double quotes removed", "[sql]\npsw=\"secret\"\n", "psw", "secret");
    row("single quotes removed", "[sql]\npsw='secret'\n", "psw", "secret");
    row("quotes removed once", "[sql]\npsw=\"\"x\"\"\n", "psw", "\"x\"");
    // Blanks are trimmed before the quotes come off: the value becomes "\" a b \"" and then " a b
    // ", whose blanks survive.
    row("blanks inside quotes kept", "[sql]\npsw = \" a b \" \n", "psw", " a b ");
    row("lone opening quote kept", "[sql]\npsw=\"x\n", "psw", "\"x");
    // One quote character is both first and last, so a pair needs at least two characters.
    row("lone quote char kept", "[sql]\npsw=\"\n", "psw", "\"");
    row("mismatched quotes kept", "[sql]\npsw='x\"\n", "psw", "'x\"");
    row("empty quotes", "[sql]\npsw=\"\"\n", "psw", "");
    row("inner quotes kept", "[sql]\npsw=\"a\"b'c\"\n", "psw", "a\"b'c");
    row("password specials kept", "[sql]\npsw=a,b\\c%d;e=f\"g'h%PATH%\\\\\n", "psw",
        "a,b\\c%d;e=f\"g'h%PATH%\\\\");
    // The line splits at its first equals sign, leaving "=x=" as the value.
    row("equals in value", "[sql]\npsw==x=\n", "psw", "=x=");
    row("inline semicolon is text", "[sql]\npsw=ab ;cd\n", "psw", "ab ;cd");
    row("comment line", "[sql]\n;psw=no\npsw=yes\n", "psw", "yes");
    row("indented comment line", "[sql]\n   ; psw=no\n", "psw", "DEF");
    // The commented header opens no section, so psw=no lies before any section and is skipped.
    row("comment not a section", ";[sql]\npsw=no\n[sql]\npsw=yes\n", "psw", "yes");
    row("key in another section", "[other]\npsw=x\n[sql]\nserver=y\n", "psw", "DEF");
    row("key before any section", "psw=x\n[sql]\nserver=y\n", "psw", "DEF");
    row("section after ours not read", "[sql]\nserver=y\n[other]\npsw=x\n", "psw", "DEF");
    row("line without equals", "[sql]\npsw\n", "psw", "DEF");
    row("first of two keys wins", "[sql]\npsw=one\nPSW=two\n", "psw", "one");
    row("first of two sections wins", "[sql]\nserver=a\n[SQL]\nserver=b\n", "server", "a");
    // The search ends with the first matching section even when the key is missing there.
    row("second section not searched", "[sql]\nserver=a\n[sql]\npsw=p\n", "psw", "DEF");
    row("key name with blank inside", "[sql]\nmy key = v\n", "my key", "v");
    row("prefix of key no match", "[sql]\nserverx=a\n", "server", "DEF");
    row("CRLF lines", "[sql]\r\nserver=db01\r\npsw=abc\r\n", "psw", "abc");
    row("no newline at end", "[sql]\nserver=db01", "server", "db01");
    row("UTF-8 BOM", "\xEF\xBB\xBF[sql]\r\nserver=db01\r\n", "server", "db01");
    row("UTF-8 chinese", "[sql]\npsw=驾校密码\n", "psw", QStringLiteral("驾校密码"));
    row("UTF-8 BOM chinese", "\xEF\xBB\xBF[sql]\npsw=驾校密码\n", "psw", QStringLiteral("驾校密码"));
    // "驾校密码" and "数据" in GB18030 (the ANSI code page of Chinese Windows).
    row("GB18030 value", "[sql]\r\npsw=\xBC\xDD\xD0\xA3\xC3\xDC\xC2\xEB\r\n", "psw",
        QStringLiteral("驾校密码"));
    // The section name must be decoded before it is compared; these bytes are not valid UTF-8 and
    // no byte order mark announces an encoding.
    row("GB18030 section", "[\xCA\xFD\xBE\xDD]\r\nserver=a\r\n", "server", "a", QStringLiteral("数据"));
    // UTF-16LE with BOM, as Notepad's "Unicode" saves it.
    row("UTF-16LE BOM", QByteArray("\xFF\xFE[\0s\0q\0l\0]\0\n\0p\0s\0w\0=\0\x7E\x9A\n\0", 26), "psw",
        QStringLiteral("驾"));
}

void TestProfile::read()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const QString path = write(file);
    QCOMPARE(readProfileString(path, section, key, QStringLiteral("DEF")), expected);
}

void TestProfile::missingFile()
{
    const QString path = dir_.filePath(QStringLiteral("nothere.ini"));
    QCOMPARE(readProfileString(path, QStringLiteral("sql"), QStringLiteral("server"),
                               QStringLiteral("(local)")),
             QStringLiteral("(local)"));
    // A folder in place of the file is as good as no file.
    QCOMPARE(readProfileString(dir_.path(), QStringLiteral("sql"), QStringLiteral("server"),
                               QStringLiteral("(local)")),
             QStringLiteral("(local)"));
}

void TestProfile::rereadsEachCall()
{
    const QString path = write("[sql]\nserver=a\n");
    QCOMPARE(readProfileString(path, QStringLiteral("sql"), QStringLiteral("server"), QString()),
             QStringLiteral("a"));
    // Same length and possibly the same timestamp as before, so a cache checked by size and time
    // could still answer "a".
    write("[sql]\nserver=b\n");
    QCOMPARE(readProfileString(path, QStringLiteral("sql"), QStringLiteral("server"), QString()),
             QStringLiteral("b"));
}

// Within a snapshot (nested ones included) each file is read once, a missing one too; once the
// outermost ends, files are read anew.
void TestProfile::snapshotReadsOnce()
{
    const QString path = write("[sql]\nserver=a\n");
    const QString missing = dir_.filePath(QStringLiteral("missing.ini"));
    const auto server = [&](const QString &file) {
        return readProfileString(file, QStringLiteral("sql"), QStringLiteral("server"), QStringLiteral("none"));
    };
    {
        const ProfileSnapshot outer;
        QCOMPARE(server(path), QStringLiteral("a"));
        QCOMPARE(server(missing), QStringLiteral("none"));
        write("[sql]\nserver=b\n");
        // QFile::copy does not overwrite, so this works because the target does not exist yet.
        // From here both files hold "b" on disk.
        QFile::copy(path, missing);
        {
            const ProfileSnapshot inner;
            QCOMPARE(server(path), QStringLiteral("a"));
        }
        // The inner snapshot has been destroyed by now; its end must not drop what the outer one
        // holds.
        QCOMPARE(server(path), QStringLiteral("a"));
        QCOMPARE(server(missing), QStringLiteral("none"));
    }
    QCOMPARE(server(path), QStringLiteral("b"));
    QCOMPARE(server(missing), QStringLiteral("b"));
}

QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
