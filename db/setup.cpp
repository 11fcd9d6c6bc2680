// Setup tool: creates a new database with the schema and a first user, adds users, resets passwords,
// adds the business keys and later tables (the school's among them) to a database made before them, backs a database up,
// restores it and copies it to another backend.
#include "data/backup.h"
#include "data/changelog.h"
#include "data/columnwidths.h"
#include "data/connection.h"
#include "data/connectionsettings.h"
#include "data/dberror.h"
#include "data/logins.h"
#include "data/password.h"
#include "data/profile.h"
#include "data/query.h"
#include "data/safefile.h"
#include "data/schema.h"
#include "data/school.h"
#include "data/sysconfig.h"
#include "data/text.h"
#include "data/users.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <exception>
#include <iterator>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Goes to stdout with exit status 0 when help is asked for, and to stderr with status 2 when the
// arguments are wrong. The statuses 3 and 4 promised here are set in run (where) and addKeys
// (keys), so the text and those places have to change together.
const char kUsage[] =
    "Usage: jiaxiao-setup [--config <SysConfig.ini>] <command> [<user> | <file>]\n"
    "\n"
    "Commands:\n"
    "  init <user>     create the database if it is missing, create its tables and add the first user\n"
    "  adduser <user>  add a user to an existing database\n"
    "  passwd <user>   set a new password for a user\n"
    "  where           print the path of the embedded database file (exit status 3 when the\n"
    "                  configuration selects a database server instead)\n"
    "  failures [<user>]\n"
    "                  list the wrong passwords typed at login (of every user, or of one), oldest\n"
    "                  first, in local time, and who has to wait; adds the table that records\n"
    "                  them to a database set up without it\n"
    "  unlock <user>   end a user's run of wrong passwords, so that the login need not wait\n"
    "  keys            give an existing database the unique keys of department names and trainee\n"
    "                  numbers; values held by more than one row are listed and their key is not\n"
    "                  added (exit status 4) until they are resolved; running it again is harmless\n"
    "  upgrade         add the tables of later versions (the change log, the log of wrong\n"
    "                  passwords, the school's records) to a database made before them; running\n"
    "                  it again is harmless\n"
    "  backup [<file>] write a copy of the database now: into <file>, or into the backup folder\n"
    "                  ([backup] folder of SysConfig.ini, else \"backups\" beside the database file\n"
    "                  or, for a server, beside SysConfig.ini), named with the date and time, old\n"
    "                  copies pruned ([backup] daily = 14, weekly = 8). A server's database is\n"
    "                  written into an embedded SQLite file with the same tables and rows\n"
    "  restore <file>  check the backup <file> and put it in the database's place: the embedded\n"
    "                  file is kept as a dated copy in the backup folder and replaced (refused\n"
    "                  while a jiaxiao program uses it); a server's database must be empty and\n"
    "                  is filled from the file in one transaction\n"
    "  copy [--force] --from <A.ini> --to <B.ini>\n"
    "                  copy the whole database of configuration A into the empty database of\n"
    "                  configuration B (created when missing), in one transaction, keys kept,\n"
    "                  and compare the rows of every table afterwards; refused while a program\n"
    "                  uses A (--force copies a server's database all the same, without what its\n"
    "                  other sessions save after the copy begins)\n"
    "\n"
    "The connection settings come from section [sql] of SysConfig.ini beside the jiaxiao program,\n"
    "or from the file given with --config. Passwords are read from the terminal without echo, or as\n"
    "one line from standard input when it is not a terminal.\n";


// An error of the tool itself, reported on stderr with its exit status.
struct Failure {
    // Printed by main after the prefix "jiaxiao-setup: ", so it starts in lower case and carries
    // no prefix of its own.
    QString message;
    // 1 is the general failure; a thrower names another status only when scripts should tell the
    // case apart, as addKeys does with 4.
    int exitCode = 1;
};

// One stream for the whole run, made at first use. Text ending in a plain line feed may stay in
// its buffer until Qt::endl, Qt::flush or the end of the program, so prompts have to flush
// explicitly.
QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Buffered separately from err(): without a flush, lines of the two streams can show up in another
// order than they were written.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Refuses a text that no box of the program would send: a control character, half a surrogate pair.
void checkCharacters(const QString &text, const char *what)
{
    // A negative position means that nothing forbidden was found. Otherwise the message gives the
    // code in at least four hexadecimal digits: a code of 7 is padded from "7" to "0007" and shown
    // as U+0007.
    const qsizetype at = forbiddenCharacterAt(text);
    if (at >= 0)
        throw Failure{QStringLiteral("the %1 holds a character that cannot be stored (U+%2, character %3)")
                          .arg(QLatin1String(what))
                          .arg(QString::number(text.at(at).unicode(), 16).rightJustified(4, QLatin1Char('0')).toUpper())
                          .arg(characterNumber(text, at))};
}

// ---- Reading passwords ----------------------------------------------------------------------

#ifndef Q_OS_WIN
struct termios g_savedTerminal;
// Tells restoreTerminal whether g_savedTerminal holds settings to put back. It is read and written
// in a signal handler too, hence volatile sig_atomic_t.
volatile sig_atomic_t g_echoOff = 0;

// Called both on the normal path and from the signal handler. The flag makes a second call do
// nothing, and keeps g_savedTerminal from being applied before it was ever filled.
void restoreTerminal()
{
    if (g_echoOff) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
        g_echoOff = 0;
    }
}

// Without this, Ctrl-C at a password prompt would leave the user's shell with echo off. After
// restoring the terminal it puts the default action back and raises the signal again, so the
// process still ends by that signal and its parent sees so.
extern "C" void onInterrupt(int sig)
{
    restoreTerminal();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
#endif

// Chooses how askPassword works: prompts and a repetition on a terminal, a single silent line from
// a pipe or file.
bool stdinIsTerminal()
{
#ifdef Q_OS_WIN
    // GetConsoleMode succeeds only for a console handle, so its failure is the sign of redirected
    // input; the mode itself is not used.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

QTextStream &in()
{
    // Has to be the only stream on stdin: QTextStream reads ahead, so a second one would miss the
    // lines the first already holds in its buffer.
    static QTextStream stream(stdin);
    return stream;
}

// One line from standard input; `ok` turns false at the end of the input.
QString readLine(bool &ok)
{
    QString line;
    // An empty line is still a line and leaves `ok` true; only the end of the input makes it
    // false. Callers test for an empty password separately.
    ok = in().readLineInto(&line);
    return line;
}

// One line typed on the terminal with echo off.
QString readHiddenLine(bool &ok)
{
#ifdef Q_OS_WIN
    HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    // Kept unchanged so that the console can be given back exactly as it was found.
    DWORD mode = 0;
    GetConsoleMode(h, &mode);
    // Line input stays on, so that the console itself handles backspace and hands over the text at
    // Enter; only the echo is taken away.
    SetConsoleMode(h, (mode & ~ENABLE_ECHO_INPUT) | ENABLE_LINE_INPUT);
    QString line;
    ok = false;
    wchar_t buffer[256];
    // A line longer than the buffer comes in pieces: 300 characters plus carriage return and line
    // feed are 302 units, read as 256 and then 46. The loop therefore collects until the line feed
    // arrives, and `ok` stays false if reading fails or ends before it.
    for (;;) {
        DWORD got = 0;
        if (!ReadConsoleW(h, buffer, DWORD(std::size(buffer)), &got, nullptr) || got == 0)
            break;
        line += QString::fromWCharArray(buffer, int(got));
        if (line.contains(QLatin1Char('\n'))) {
            ok = true;
            break;
        }
    }
    // Reached after success and failure alike, since the loop is left by break and not by return.
    SetConsoleMode(h, mode);
    // The console ends a line with carriage return and line feed. Both are cut off, since they
    // would otherwise become part of the password.
    const int end = line.indexOf(QLatin1Char('\n'));
    if (end >= 0)
        line.truncate(end);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
#else
    // If the settings cannot be read, nothing is changed and g_echoOff stays 0, so the
    // restoreTerminal call below does nothing.
    if (tcgetattr(STDIN_FILENO, &g_savedTerminal) == 0) {
        struct termios quiet = g_savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // Still echoes the line feed of Enter although ECHO is off, so that the next prompt starts
        // on a line of its own.
        quiet.c_lflag |= ECHONL;
        // Installed before the echo is switched off, so that there is no moment in which a signal
        // could end the program with the terminal still silent.
        std::signal(SIGINT, onInterrupt);
        std::signal(SIGTERM, onInterrupt);
        std::signal(SIGHUP, onInterrupt);
        // Set before the change and not after it: a signal arriving between the two lines then
        // restores settings that are still in force, which does no harm, whereas the other order
        // could leave echo off.
        g_echoOff = 1;
        // TCSAFLUSH also throws away input typed but not yet read, so keys pressed before the
        // prompt do not end up in the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const QString line = readLine(ok);
    restoreTerminal();
    return line;
#endif
}

// The new password of `user`: asked twice on a terminal, or one line of standard input.
QString askPassword(const QString &user)
{
    QString first;
    bool ok = false;
    // Only the terminal branch asks twice, since a typing error cannot be seen there. Piped input
    // gives one line and fails at once if it is unusable.
    if (stdinIsTerminal()) {
        // A mistyped repetition or an empty password is asked again, a few times.
        for (int attempt = 1;; ++attempt) {
            err() << "New password for " << user << ": " << Qt::flush;
            first = readHiddenLine(ok);
            // The end of the input is not a typing error: it ends the command at once instead of
            // using up an attempt.
            if (!ok)
                throw Failure{QStringLiteral("no password given")};
            QString problem;
            if (first.isEmpty()) {
                problem = QStringLiteral("the password must not be empty");
            } else {
                err() << "Repeat the password: " << Qt::flush;
                const QString second = readHiddenLine(ok);
                if (!ok)
                    throw Failure{QStringLiteral("no password given")};
                // The only way out of the loop without an exception, so `first` is neither empty
                // nor unconfirmed below.
                if (second == first)
                    break;
                problem = QStringLiteral("the two passwords do not match");
            }
            // Three attempts in all: problems one and two ask again, the third is thrown as the
            // tool's error and keeps its own wording.
            if (attempt == 3)
                throw Failure{problem};
            err() << problem << "; try again." << Qt::endl;
        }
    } else {
        first = readLine(ok);
        if (!ok)
            throw Failure{QStringLiteral("no password on standard input")};
        if (first.isEmpty())
            throw Failure{QStringLiteral("the password must not be empty")};
    }
    // These two checks hold for both ways of input and are final: a password with a forbidden
    // character or too many characters ends the command without another attempt.
    checkCharacters(first, "password");
    if (first.size() > password::kMaxLength)
        throw Failure{QStringLiteral("the password is longer than %1 characters").arg(password::kMaxLength)};
    return first;
}

// ---- Database -------------------------------------------------------------------------------

// The user name as the account window takes it: trimmed, not empty, as wide as its column at most.
QString checkedName(const QString &given, const ConnectionSettings &settings)
{
    const QString name = trimBlanks(given);
    if (name.isEmpty())
        throw Failure{QStringLiteral("the user name must not be empty")};
    checkCharacters(name, "user name");
    // The width depends on the backend, so the limit is taken from the schema of the configured
    // dialect; a width of 0 or less sets no limit. Checking here gives a clear message before a
    // connection is opened.
    const int width = schema::columnWidth(dialectOf(settings), QStringLiteral("admin"), QStringLiteral("admin"));
    if (width > 0 && name.size() > width)
        throw Failure{QStringLiteral("the user name is longer than %1 characters").arg(width)};
    return name;
}

// A file named by the user has to exist, so that a mistyped path is reported. The default path is
// passed on without that check. copy passes true for both of its files.
ConnectionSettings loadSettings(const QString &configPath, bool explicitPath)
{
    if (explicitPath && !QFileInfo(configPath).isFile())
        throw Failure{QStringLiteral("configuration file not found: %1")
                          .arg(QDir::toNativeSeparators(configPath))};
    return readSettingsFile(configPath);
}

// Where the database is, for messages: the file, or the database name and server (never the password).
QString describe(const ConnectionSettings &settings)
{
    if (settings.backend == Backend::SQLite)
        return QDir::toNativeSeparators(sqliteFilePath(settings));
    return QStringLiteral("database \"%1\" on \"%2\"").arg(settings.database, settings.server);
}

// The users' table stands for the whole schema here: init takes its presence as "set up already",
// openExisting its absence as "not set up".
bool hasTables(Connection &connection)
{
    Query q(&connection);
    return users::tableExists(q);
}

bool userExists(Connection &connection, const QString &name)
{
    Query q(&connection);
    return users::exists(q, name);
}

// Opens the configured database, which must exist already.
void openExisting(Connection &connection)
{
    const ConnectionSettings &settings = connection.settings();
    // Tested before opening, so that a missing file is answered with the command that creates it
    // and not with a database error.
    if (settings.backend == Backend::SQLite && !QFileInfo::exists(sqliteFilePath(settings)))
        throw Failure{QStringLiteral("there is no database at %1; create it with \"jiaxiao-setup init <user>\"")
                          .arg(describe(settings))};
    connection.open();
    // Opening alone proves little for an embedded file, so the tables are looked for as well. If
    // they are missing, databaseFileProblem separates a damaged or foreign file, which needs a
    // restore, from a sound but empty one, which needs init.
    if (!hasTables(connection)) {
        const QString problem = settings.backend == Backend::SQLite ? backup::databaseFileProblem(sqliteFilePath(settings)) : QString();
        if (!problem.isEmpty())
            throw Failure{QStringLiteral("%1 is not a database or is damaged (%2); restore it from a backup with "
                                         "\"jiaxiao-setup restore <backup file>\"").arg(describe(settings), problem)};
        throw Failure{QStringLiteral("%1 has no tables; create them with \"jiaxiao-setup init <user>\"")
                          .arg(describe(settings))};
    }
}

// Opens the configured server database, creating it first when it cannot be opened.
void openOrCreateServerDatabase(Connection &connection)
{
    try {
        connection.open();
        return;
    } catch (const DbError &) {
        // Missing, or not reachable at all: the maintenance database tells which.
    }
    // A copy of the settings with only the database name replaced, so server and login stay the
    // same. A maintenance database is needed because one cannot connect to a database that does
    // not exist yet.
    ConnectionSettings admin = connection.settings();
    const bool sqlServer = connection.dialect() == Dialect::SqlServer;
    admin.database = sqlServer ? QStringLiteral("master") : QStringLiteral("postgres");
    {
        Connection maintenance(QStringLiteral("jiaxiao-setup-maintenance"));
        maintenance.setSettings(admin);
        // When the server cannot be reached or refuses the login, this throws as well, and that
        // error reaches the user in place of the first one, which was dropped.
        maintenance.open();
        // Quoted by the maintenance connection, which speaks the same dialect as the one that will
        // run the statement.
        const QString name = maintenance.quoteIdentifier(connection.settings().database);
        // A database name cannot be a bound parameter; it goes in as a quoted identifier.
        maintenance.run(sqlServer
                            ? QStringLiteral("CREATE DATABASE %1 COLLATE Chinese_PRC_CI_AS").arg(name)
                            : QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(name));
        maintenance.close();
    }
    out() << "Created " << describe(connection.settings()) << Qt::endl;
    // The second attempt stands outside the try block, so a failure now is passed to the caller.
    connection.open();
}

// The tool's own changes go into the change log under its name.
void logAsTool(Connection &connection)
{
    // Has to run before the change it is meant to cover; init, adduser and passwd call it just
    // ahead of writing the user.
    changelog::start(connection, QStringLiteral("jiaxiao-setup"), logins::thisWorkstation());
}

void addUser(Connection &connection, const QString &name, const QString &hash)
{
    Query q(&connection);
    users::add(q, name, hash);
}

// Opens a database to be filled (a new one, the target of a copy or a server restore), creating it
// when missing (the data layer opens existing files only, so a new one starts as an empty file); returns the SQLite
// file created for it (empty when it was there), to be removed again if the copy fails.
QString openTarget(Connection &target)
{
    const ConnectionSettings &settings = target.settings();
    // For a server the returned name is empty even if the database was created just now, so
    // callers clean up SQLite files only.
    if (settings.backend != Backend::SQLite) {
        openOrCreateServerDatabase(target);
        return QString();
    }
    const QString path = sqliteFilePath(settings);
    QString created;
    if (!QFileInfo::exists(path)) {
        const QString folder = QFileInfo(path).absolutePath();
        // mkpath creates the missing parent folders too and also succeeds when the folder is there
        // already.
        if (!QDir().mkpath(folder))
            throw Failure{QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(folder))};
        // SQLite takes a file of zero bytes as a valid empty database. The QFile closes at the end
        // of this block, before the connection opens the same path.
        QFile empty(path);
        if (!empty.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) // it holds password hashes
            throw Failure{QStringLiteral("cannot create %1: %2").arg(QDir::toNativeSeparators(path), empty.errorString())};
        created = path;
    }
    target.open();
    return created;
}

void init(Connection &connection, const QString &name)
{
    const ConnectionSettings &settings = connection.settings();
    // Everything the person has to give is asked before the database is touched.
    const QString hash = password::hash(askPassword(name));

    const QString createdFile = openTarget(connection);
    try {
        // openTarget also accepts a database that exists, so this check keeps init from touching
        // one that is in use. An existing but empty database passes and gets its tables.
        if (hasTables(connection))
            throw Failure{QStringLiteral("%1 has its tables already; add users with \"jiaxiao-setup adduser <user>\"")
                              .arg(describe(settings))};
        schema::createTables(connection);
        logAsTool(connection);
        addUser(connection, name, hash);
    } catch (...) {
        // Only a file that openTarget created in this run is deleted; a file that was there before
        // stays. The connection is closed first, since Windows does not delete a file that is
        // open.
        if (!createdFile.isEmpty()) {
            connection.close();
            QFile::remove(createdFile);
        }
        throw;
    }
    out() << "Set up " << describe(settings) << " with user " << name << Qt::endl;
}

void adduser(Connection &connection, const QString &name)
{
    openExisting(connection);
    // Checked before the password is asked, so that nobody types one twice for a name that is
    // refused anyway.
    if (userExists(connection, name))
        throw Failure{QStringLiteral("the user %1 exists already").arg(name)};
    const QString hash = password::hash(askPassword(name));
    logAsTool(connection);
    addUser(connection, name, hash);
    out() << "Added user " << name << Qt::endl;
}

void passwd(Connection &connection, const QString &name)
{
    openExisting(connection);
    if (!userExists(connection, name))
        throw Failure{QStringLiteral("there is no user %1").arg(name)};
    const QString hash = password::hash(askPassword(name));
    logAsTool(connection);
    Query q(&connection);
    // The user was there before the prompt, but another session may have deleted it while the
    // password was being typed. Zero changed rows reveal that, and the command does not claim
    // success.
    if (users::setPassword(q, name, hash) == 0)
        throw Failure{QStringLiteral("there is no user %1").arg(name)};
    out() << "Changed the password of " << name << Qt::endl;
}

// ---- Wrong passwords at login --------------------------------------------------------------

QString localTimeText(const QDateTime &utc)
{
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// A null `user` means the failures of all users, a given name those of one. The listing comes
// first; afterwards each user whose failures still count gets one summary line.
void failures(Connection &connection, const QString &user)
{
    openExisting(connection);
    // A database set up without this table would make the query below fail, so the table is added
    // first and the addition reported.
    if (!schema::tableExists(connection, logins::kTable)) {
        schema::addTable(connection, logins::kTable);
        out() << "Added the table " << logins::kTable << " to " << describe(connection.settings()) << Qt::endl;
    }
    Query q(&connection);
    // logins::Failure is a recorded wrong password and has nothing to do with the Failure of this
    // tool, which is thrown as an error.
    const QList<logins::Failure> list = logins::failures(q, user);
    if (list.isEmpty()) {
        out() << "No wrong passwords recorded" << (user.isNull() ? QString() : QStringLiteral(" for ") + user)
              << Qt::endl;
        return;
    }
    out() << "time\tuser\tworkstation\tstate\n";
    QStringList counting; // users with wrong passwords that still count, in order of appearance
    for (const logins::Failure &f : list) {
        out() << localTimeText(f.atUtc) << '\t' << f.user << '\t' << f.workstation << '\t'
              << (f.cleared ? "cleared" : "counts") << '\n';
        // Cleared entries are listed but lead to no summary line. Each name is taken once, however
        // many of its entries count.
        if (!f.cleared && !counting.contains(f.user))
            counting << f.user;
    }
    // The waiting time is measured by the database's clock and not by this computer's, so a clock
    // that is off here does not distort it.
    const QDateTime now = logins::databaseNowUtc(q);
    for (const QString &name : counting) {
        const logins::Lock lock = logins::lockOf(q, name);
        out() << name << ": " << lock.failures << " wrong password" << (lock.failures == 1 ? "" : "s")
              << " in a row";
        // With 90 seconds left at 10:00:00 UTC the wait ends at 10:01:30 UTC, which is then
        // printed in local time. At 0 or less nobody has to wait and the part is left out.
        if (const qint64 left = lock.secondsLeft(now); left > 0)
            out() << ", the login waits until " << localTimeText(now.addSecs(left));
        out() << '\n';
    }
    out() << Qt::flush;
}

void unlock(Connection &connection, const QString &user)
{
    openExisting(connection);
    Query q(&connection);
    const int n = logins::clearFailures(q, user);
    out() << "Cleared " << n << " wrong password" << (n == 1 ? "" : "s") << " of " << user << Qt::endl;
}

// failures [<user>] and unlock <user>; 2 for wrong arguments.
int runLoginCommand(const ConnectionSettings &settings, const QStringList &positional)
{
    const QString &command = positional.at(0);
    const bool unlocking = command == QLatin1String("unlock");
    // unlock needs exactly one user name, while failures takes none or one: "failures" has size 1,
    // "failures <user>" size 2.
    if (unlocking ? positional.size() != 2 : positional.size() > 2) {
        err() << "jiaxiao-setup: wrong arguments\n" << kUsage;
        return 2;
    }
    // Without a name this stays a null string, which failures() reads as "every user". A given
    // name cannot turn into that by accident, since checkedName refuses an empty one.
    const QString user = positional.size() == 2 ? checkedName(positional.at(1), settings) : QString();
    Connection connection(QStringLiteral("jiaxiao-setup"));
    connection.setSettings(settings);
    if (unlocking)
        unlock(connection, user);
    else
        failures(connection, user);
    connection.close();
    return 0;
}

// ---- Business keys ---------------------------------------------------------------------------

// The keys that new databases have from their schema scripts. A vehicle's plate (车辆.nj) is no
// key: the vehicle window registers two vehicles with the same four values as two vehicles.
struct BusinessKey {
    // Names as UTF-8 bytes, some of them Chinese, so they are converted with QString::fromUtf8
    // wherever they are used. `index` is the name under which addKeys creates the key and hasKey
    // finds it again; renaming it would hide keys added earlier.
    const char *table, *column, *index;
};
const BusinessKey kBusinessKeys[] = {
    {"部门", "名称", "uq_department_name"},
    {"受训人员信息", "xh", "uq_trainee_number"}, // the primary key in the schema scripts
};

// The key is there already: as the table's primary key, or as the index the tool adds.
bool hasKey(Connection &connection, const BusinessKey &key)
{
    const QString table = QString::fromUtf8(key.table);
    const QString column = QString::fromUtf8(key.column);
    const QStringList pk = connection.primaryKey(table);
    // Only a primary key of this single column counts: in a key of several columns one value may
    // still occur in many rows. Letter case is ignored in the comparison of column names.
    if (pk.size() == 1 && pk.first().compare(column, Qt::CaseInsensitive) == 0)
        return true;
    return schema::indexExists(connection, table, QString::fromUtf8(key.index));
}

// The values of the key's column that more than one row holds, each with its number of rows.
QStringList duplicates(Connection &connection, const BusinessKey &key)
{
    const QString t = connection.quoteIdentifier(QString::fromUtf8(key.table));
    const QString c = connection.quoteIdentifier(QString::fromUtf8(key.column));
    // A unique index takes any number of NULLs, except on SQL Server, where it takes one.
    const QString notNull = connection.dialect() == Dialect::SqlServer ? QString()
                                                                         : QStringLiteral(" where %1 is not null").arg(c);
    // The table and column are identifiers and cannot be bound, so they are quoted above. All of
    // them go in with a single arg call, which fills %1 in its four places and does not look for
    // placeholders inside the inserted names.
    QSqlQuery q = connection.run(
        QStringLiteral("select %1, count(*) from %2%3 group by %1 having count(*) > 1 order by %1").arg(c, t, notNull));
    QStringList found;
    while (q.next())
        found << QStringLiteral("  %1 \"%2\": %3 rows")
                     .arg(QString::fromUtf8(key.column),
                          q.value(0).isNull() ? QStringLiteral("(NULL)") : q.value(0).toString(),
                          q.value(1).toString());
    return found;
}

// Each key is handled on its own: duplicates in one do not keep the next from being added. What
// was added stays, and a later run finds it through hasKey and goes on with the rest.
void addKeys(Connection &connection)
{
    openExisting(connection);
    bool remaining = false;
    for (const BusinessKey &key : kBusinessKeys) {
        const QString name = QStringLiteral("%1.%2").arg(QString::fromUtf8(key.table), QString::fromUtf8(key.column));
        if (hasKey(connection, key)) {
            out() << name << ": unique key present" << Qt::endl;
            continue;
        }
        // Looked up beforehand because creating the index would fail on duplicates, and the
        // database's error would not list all the values to be resolved.
        const QStringList found = duplicates(connection, key);
        if (!found.isEmpty()) {
            err() << name << ": no unique key yet, since these values are held by more than one row:\n"
                  << found.join(QLatin1Char('\n')) << Qt::endl;
            remaining = true;
            continue;
        }
        connection.run(QStringLiteral("create unique index %1 on %2 (%3)")
                           .arg(connection.quoteIdentifier(QString::fromUtf8(key.index)),
                                connection.quoteIdentifier(QString::fromUtf8(key.table)),
                                connection.quoteIdentifier(QString::fromUtf8(key.column))));
        out() << name << ": unique key added" << Qt::endl;
    }
    // Thrown only after the loop, so that one run reports the duplicates of every key and still
    // adds the keys it can.
    if (remaining)
        throw Failure{QStringLiteral("rename or delete the rows listed above so that each value is held by one "
                                     "row, then run \"jiaxiao-setup keys\" again"),
                      4};
}


// ---- Later tables, backups, restore, copy ----------------------------------------------------

// Tables that later versions added, which a database made before them lacks.
const char *const kLaterTables[] = {"login_failure", "change_log"};

// ---- The school's records ---------------------------------------------------------------------

// The school's part of "upgrade": its tables, each reported as added or present.
void upgradeSchool(Connection &connection)
{
    for (const school::UpgradeStep &step : school::upgrade(connection))
        out() << step.table << (step.added ? ": added" : ": present") << Qt::endl;
}

// Tables that are present are left alone, so a run that stopped halfway can simply be repeated and
// continues with the tables still lacking.
void upgrade(Connection &connection)
{
    openExisting(connection);
    for (const char *name : kLaterTables) {
        const QString table = QString::fromUtf8(name);
        if (schema::tableExists(connection, table)) {
            out() << table << ": present" << Qt::endl;
            continue;
        }
        schema::addTable(connection, table);
        out() << table << ": added" << Qt::endl;
    }
    upgradeSchool(connection);
}

void backupNow(Connection &connection, const QString &configPath, const QString &file)
{
    openExisting(connection);
    const ConnectionSettings &settings = connection.settings();
    // A file named by the user is written just there, outside the dated copies: the backup policy
    // is not read and nothing is pruned.
    if (!file.isEmpty()) {
        backup::writeCopy(connection, file);
        out() << "Wrote " << QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()) << Qt::endl;
        return;
    }
    const backup::Policy policy = backup::readPolicy(configPath);
    const QString folder = backup::folderFor(policy, settings, configPath);
    const QString base = backup::baseNameOf(settings);
    const QString path = backup::newCopyPath(folder, base, QDateTime::currentDateTime());
    // Comes before the pruning: if the copy fails, the exception leaves the function and the old
    // copies are all still there.
    backup::writeCopy(connection, path);
    out() << "Wrote " << QDir::toNativeSeparators(path) << Qt::endl;
    if (!backup::retentionNote(policy).isEmpty())
        out() << backup::retentionNote(policy) << Qt::endl;
    // Gets the same folder and base name as the new copy, so both steps work on the same series of
    // files.
    for (const QString &removed : backup::prune(folder, base, policy))
        out() << "Removed the old copy " << QDir::toNativeSeparators(removed) << Qt::endl;
}

// Handed to backup::copyDatabase as its callback. Qt::endl flushes, so the lines appear while a
// long copy is still running.
void printProgress(const QString &table, qint64 rows)
{
    out() << table << ": " << rows << " row" << (rows == 1 ? "" : "s") << Qt::endl;
}

// Expects an open source and a target that has its settings but is not open yet. On success both
// stay open for the caller to close.
void copyInto(Connection &source, Connection &target)
{
    const QString created = openTarget(target);
    try {
        backup::copyDatabase(source, target, printProgress);
    } catch (...) {
        // Closed before the removal for the sake of Windows, where an open file cannot be deleted.
        // Only a file created by this run is removed.
        target.close();
        if (!created.isEmpty())
            QFile::remove(created);
        throw;
    }
    out() << "Copied " << describe(source.settings()) << " into " << describe(target.settings()) << Qt::endl;
}

void restore(Connection &connection, const QString &configPath, const QString &file)
{
    const ConnectionSettings &settings = connection.settings();
    // An embedded database is replaced as a file, so the connection passed in is used for its
    // settings only and is not opened on this path.
    if (settings.backend == Backend::SQLite) {
        const QString folder = backup::folderFor(backup::readPolicy(configPath), settings, configPath);
        QStringList upgraded;
        const QString kept = backup::restoreEmbedded(sqliteFilePath(settings), file, folder, &upgraded);
        for (const QString &line : std::as_const(upgraded))
            out() << line << Qt::endl;
        // An empty path means that there is no replaced database to report.
        if (!kept.isEmpty())
            out() << "Kept the database it replaced as " << QDir::toNativeSeparators(kept) << Qt::endl;
        out() << "Restored " << describe(settings) << " from " << QDir::toNativeSeparators(file) << Qt::endl;
        return;
    }
    // Checked before copyInto, so that an unusable file is refused before a server database is
    // created or opened.
    backup::checkRestoreFile(file);
    Connection source(QStringLiteral("jiaxiao-setup-restore"));
    ConnectionSettings fileSettings;
    // The backup is itself an embedded database, whose file path goes into the `server` field. The
    // other fields keep their defaults, so this relies on those selecting the SQLite backend.
    fileSettings.server = QFileInfo(file).absoluteFilePath();
    source.setSettings(fileSettings);
    copyInto(source, connection);
    source.close();
}

int copy(const QString &fromIni, const QString &toIni, bool force)
{
    const ConnectionSettings from = loadSettings(fromIni, true);
    const ConnectionSettings to = loadSettings(toIni, true);
    // Decided from the settings before anything is opened. For embedded files the real paths are
    // compared, so two spellings of one path count as the same; for servers the names of database
    // and server are.
    if (from.backend == to.backend && from.database == to.database
        && (from.backend == Backend::SQLite ? safefile::realPath(sqliteFilePath(from)) == safefile::realPath(sqliteFilePath(to))
                                            : from.server == to.server))
        throw Failure{QStringLiteral("the two configurations name the same database")};
    Connection source(QStringLiteral("jiaxiao-setup"));
    source.setSettings(from);
    openExisting(source);
    // Taken once the source is open and before the target is touched. The object stays in scope to
    // the end of the function, beyond the copy it belongs to.
    const backup::SourceHold hold = backup::holdCopySource(source, force);
    if (!hold.warning.isEmpty())
        err() << "jiaxiao-setup: " << hold.warning << Qt::endl;
    // Source and target are open at the same time, so they carry different names.
    Connection target(QStringLiteral("jiaxiao-setup-target"));
    target.setSettings(to);
    copyInto(source, target);
    target.close();
    source.close();
    return 0;
}

// Sorts the arguments, checks their number for each command and only then reads the configuration.
// Returns the exit status; errors met while a command works arrive in main as exceptions. Each
// command opens the database itself, since most have their own rules for a missing one.
int run(const QStringList &args)
{
    QString configPath = SysConfigPath(); // beside the programs, where jiaxiao reads it
    bool explicitConfig = false;
    QString fromIni, toIni;
    bool force = false;
    // The command and its operands in the order given. Options may stand before, between or after
    // them.
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--config")) {
            if (i + 1 >= args.size()) {
                err() << "jiaxiao-setup: --config needs a file name\n" << kUsage;
                return 2;
            }
            // The increment steps over the value, so that the loop does not take it for a command
            // or operand.
            configPath = args.at(++i);
            explicitConfig = true;
        } else if (a.startsWith(QLatin1String("--config="))) {
            // Cuts off the nine characters of the option: "--config=my.ini" gives "my.ini".
            configPath = a.mid(int(QStringLiteral("--config=").size()));
            explicitConfig = true;
        } else if (a == QLatin1String("--from") || a == QLatin1String("--to")) {
            if (i + 1 >= args.size()) {
                err() << "jiaxiao-setup: " << a << " needs a file name\n" << kUsage;
                return 2;
            }
            (a == QLatin1String("--from") ? fromIni : toIni) = args.at(++i);
        } else if (a == QLatin1String("--force")) {
            force = true;
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help") || a == QLatin1String("help")) {
            out() << kUsage;
            return 0;
        } else {
            positional << a;
        }
    }
    // value(0) gives an empty string when there are no operands, where at(0) would be out of
    // range. The empty command matches nothing below and ends in the usage text.
    const QString command = positional.value(0);
    // Handled ahead of the others because it works with two configurations, not with the single
    // one loaded further down.
    if (command == QLatin1String("copy")) {
        if (positional.size() != 1 || fromIni.isEmpty() || toIni.isEmpty()) {
            err() << "jiaxiao-setup: copy needs --from <A.ini> and --to <B.ini>\n" << kUsage;
            return 2;
        }
        return copy(fromIni, toIni, force);
    }
    if (!fromIni.isEmpty() || !toIni.isEmpty() || force) {
        err() << "jiaxiao-setup: --from, --to and --force go with copy only\n" << kUsage;
        return 2;
    }
    if (command == QLatin1String("failures") || command == QLatin1String("unlock"))
        return runLoginCommand(loadSettings(configPath, explicitConfig), positional);
    const bool needsUser = command == QLatin1String("init") || command == QLatin1String("adduser")
                           || command == QLatin1String("passwd");
    const bool alone = command == QLatin1String("where") || command == QLatin1String("keys")
                       || command == QLatin1String("upgrade");
    const bool withFile = command == QLatin1String("backup") || command == QLatin1String("restore");
    // backup may stand alone or with a file, restore needs its file. For other commands the value
    // has no effect, as it is only used together with withFile.
    const bool fileOk = command == QLatin1String("backup") ? positional.size() <= 2 : positional.size() == 2;
    // An unknown command belongs to none of the three groups and is refused here too. Past this
    // point positional.at(1) exists for restore and for the commands that take a user.
    if (!(needsUser && positional.size() == 2) && !(alone && positional.size() == 1) && !(withFile && fileOk)) {
        err() << "jiaxiao-setup: " << (command.isEmpty() ? QStringLiteral("no command given")
                                                           : QStringLiteral("wrong arguments"))
              << "\n" << kUsage;
        return 2;
    }

    const ConnectionSettings settings = loadSettings(configPath, explicitConfig);
    if (command == QLatin1String("where")) {
        // Answered from the settings alone, without opening anything, so the path is printed even
        // if the file does not exist yet. Status 3 lets a script recognise a server without
        // reading the message.
        if (settings.backend != Backend::SQLite) {
            err() << "jiaxiao-setup: the configuration selects a database server: " << describe(settings) << "\n";
            return 3;
        }
        out() << QDir::toNativeSeparators(sqliteFilePath(settings)) << Qt::endl;
        return 0;
    }

    // Only prepared here; no command has opened it yet. If one throws, the object is destroyed on
    // the way to main and the close call below is skipped.
    Connection connection(QStringLiteral("jiaxiao-setup"));
    connection.setSettings(settings);
    if (command == QLatin1String("keys")) {
        addKeys(connection);
        connection.close();
        return 0;
    }
    if (command == QLatin1String("upgrade")) {
        upgrade(connection);
        connection.close();
        return 0;
    }
    if (command == QLatin1String("backup")) {
        // Without a file operand value(1) is an empty string, which backupNow takes as the request
        // for a dated copy in the backup folder.
        backupNow(connection, configPath, positional.value(1));
        connection.close();
        return 0;
    }
    if (command == QLatin1String("restore")) {
        restore(connection, configPath, positional.at(1));
        connection.close();
        return 0;
    }
    // Only init, adduser and passwd get this far, which is why the last else can stand for passwd.
    const QString name = checkedName(positional.at(1), settings);
    if (command == QLatin1String("init"))
        init(connection, name);
    else if (command == QLatin1String("adduser"))
        adduser(connection, name);
    else
        passwd(connection, name);
    connection.close();
    return 0;
}

} // namespace

// Turns every expected error into one line on stderr and an exit status: a Failure brings its own,
// a database error or another standard exception gives 1.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The program's own name, so that per-user data folders are the program's.
    QCoreApplication::setApplicationName(QStringLiteral("jiaxiao"));
    try {
        // mid(1) drops the program's own path, so that the first element run sees is the first
        // real argument.
        return run(QCoreApplication::arguments().mid(1));
    } catch (const Failure &f) {
        err() << "jiaxiao-setup: " << f.message << Qt::endl;
        return f.exitCode;
    } catch (const DbError &e) {
        err() << "jiaxiao-setup: " << e.message() << Qt::endl;
    } catch (const std::exception &e) {
        err() << "jiaxiao-setup: " << e.what() << Qt::endl;
    }
    return 1;
}
