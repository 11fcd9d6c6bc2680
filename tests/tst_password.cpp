// Tests of password hashing and of checking typed passwords against hashes and legacy plain text.
#include "data/password.h"

#include <QtTest>

// Checks the password functions from both sides: hashes made during the run must verify with the
// right text and refuse near misses, while stored values that are not hashes are compared as plain
// text. The two table-driven tests get their rows from the matching _data functions, which Qt Test
// runs first, calling the test once for each row. The remaining tests cover empty passwords and
// the prefixes and padding by which a stored value is recognised as a hash. No database is
// involved.
class TestPassword : public QObject {
    Q_OBJECT

private slots:
    void hashVerifies();
    void hashRefuses_data();
    void hashRefuses();
    void legacyPlainText_data();
    void legacyPlainText();
    void emptyPasswordComparedLikeOthers();
    void recognisesHashes();
};

void TestPassword::hashVerifies()
{
    // The samples cover non-ASCII text, quotes with a backslash, and a lone blank, which would
    // become an empty password if the input were trimmed.
    for (const QString plain : {QStringLiteral("secret"), QStringLiteral("驾校 密码;'\"\\"), QStringLiteral(" ")}) {
        const QString h = password::hash(plain);
        QVERIFY2(h.startsWith(QLatin1String("$argon2id$")), qPrintable(h));
        QVERIFY(password::isHash(h));
        QVERIFY(password::verify(plain, h));
        // Salted: the same password hashes differently each time, and both verify.
        const QString again = password::hash(plain);
        QVERIFY(again != h);
        QVERIFY(password::verify(plain, again));
    }
}

void TestPassword::hashRefuses_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("wrong") << QStringLiteral("secreu");
    QTest::newRow("case") << QStringLiteral("Secret");
    QTest::newRow("trailing blank") << QStringLiteral("secret ");
    QTest::newRow("leading blank") << QStringLiteral(" secret");
    QTest::newRow("prefix") << QStringLiteral("secre");
    QTest::newRow("longer") << QStringLiteral("secret1");
    // A null string stands for the hash, which is salted and so cannot be written here as a
    // literal; hashRefuses() swaps it in.
    QTest::newRow("the hash itself") << QString();
}

void TestPassword::hashRefuses()
{
    // Static, so the deliberately slow Argon2 hash is computed once and shared by all seven rows.
    static const QString h = password::hash(QStringLiteral("secret"));
    QFETCH(QString, typed);
    if (typed.isNull())
        typed = h; // typing the stored hash must not log in either
    QVERIFY(!password::verify(typed, h));
}

void TestPassword::legacyPlainText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("match");
    QTest::newRow("same") << QStringLiteral("abc123") << QStringLiteral("abc123") << true;
    QTest::newRow("chinese") << QStringLiteral("驾校") << QStringLiteral("驾校") << true;
    QTest::newRow("case differs") << QStringLiteral("ABC123") << QStringLiteral("abc123") << false;
    QTest::newRow("trailing blank typed") << QStringLiteral("abc123 ") << QStringLiteral("abc123") << false;
    QTest::newRow("trailing blank stored") << QStringLiteral("abc123") << QStringLiteral("abc123 ") << false;
    QTest::newRow("blanks both") << QStringLiteral(" a ") << QStringLiteral(" a ") << true;
    QTest::newRow("prefix") << QStringLiteral("abc") << QStringLiteral("abc123") << false;
    // Typed and stored are identical, yet the answer is false: text with a hash prefix must not
    // fall back to plain comparison, or a damaged hash would itself become a password.
    QTest::newRow("broken hash text") << QStringLiteral("$argon2id$x") << QStringLiteral("$argon2id$x") << false;
}

void TestPassword::legacyPlainText()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(bool, match);
    QCOMPARE(password::verify(typed, stored), match);
}

void TestPassword::emptyPasswordComparedLikeOthers()
{
    // A user given an empty password can still be deleted or given a new one with an empty box.
    QVERIFY(password::verify(QString(), QString()));
    // QString() is null while this literal is empty but not null; both forms have to count as the
    // empty password.
    QVERIFY(password::verify(QStringLiteral(""), QStringLiteral("")));
    QVERIFY(password::verify(QString(), password::hash(QString())));
    QVERIFY(!password::verify(QString(), QStringLiteral("abc")));
    QVERIFY(!password::verify(QString(), password::hash(QStringLiteral("abc"))));
    QVERIFY(!password::verify(QStringLiteral("abc"), password::hash(QString())));
}

void TestPassword::recognisesHashes()
{
    // The salt and digest here are only dummies, so recognition goes by the form of the text and
    // does not prove that a password could verify against it.
    QVERIFY(password::isHash(QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$abc$def")));
    QVERIFY(password::isHash(QStringLiteral("$argon2i$v=19$m=32768,t=4,p=1$abc$def")));
    QVERIFY(!password::isHash(QStringLiteral("argon2id$v=19")));
    QVERIFY(!password::isHash(QStringLiteral("$argon2d$v=19")));
    QVERIFY(!password::isHash(QStringLiteral("$2y$10$abcdefghijkl")));
    QVERIFY(!password::isHash(QStringLiteral("123456")));
    QVERIFY(!password::isHash(QString()));
    // A hash read back from a fixed-width column, padded with blanks, still verifies.
    const QString h = password::hash(QStringLiteral("pad"));
    // Padding is tolerated only after a hash; in legacyPlainText_data() a trailing blank in stored
    // plain text makes the comparison fail.
    QVERIFY(password::isHash(h + QStringLiteral("   ")));
    QVERIFY(password::verify(QStringLiteral("pad"), h + QStringLiteral("   ")));
}

QTEST_GUILESS_MAIN(TestPassword)
#include "tst_password.moc"
