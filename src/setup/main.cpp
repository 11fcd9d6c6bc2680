// jiaxiao-setup, the setup tool: its usage, its command line, and the table of its commands.
#include "commands.h"
#include "console.h"
#include "database.h"
#include "data/connection.h"
#include "data/dberror.h"
#include "data/sysconfig.h"
#include <QCoreApplication>
#include <QStringList>
#include <exception>

namespace setup {

namespace {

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
    "                  passwords, the school's records) to a database made before them, and on\n"
    "                  an embedded database give numbered keys the rule that a deleted row's key\n"
    "                  is never reused; running it again is harmless\n"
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

// What may follow a command's name.
enum class Argument {
    None,
    User,
    OptionalUser,
    File,
    OptionalFile,
    FromAndTo, // no argument, but both --from and --to
};

struct Command {
    const char *name;
    Argument argument;
    int (*run)(const Arguments &);
    // Read the configuration before the arguments are checked: one that cannot be read is then what
    // the command reports first, even with wrong arguments.
    bool settingsFirst = false;
};

// A command on the configured database, given its connection and closing it afterwards.
template <void (*command)(Connection &, const Arguments &)>
int onDatabase(const Arguments &args)
{
    Connection connection(QStringLiteral("jiaxiao-setup"));
    connection.setSettings(args.settings);
    command(connection, args);
    connection.close();
    return 0;
}

const Command kCommands[] = {
    {"init", Argument::User, onDatabase<init>},
    {"adduser", Argument::User, onDatabase<adduser>},
    {"passwd", Argument::User, onDatabase<passwd>},
    {"where", Argument::None, where},
    {"failures", Argument::OptionalUser, onDatabase<failures>, true},
    {"unlock", Argument::User, onDatabase<unlock>, true},
    {"keys", Argument::None, onDatabase<addKeys>},
    {"upgrade", Argument::None, onDatabase<upgrade>},
    {"backup", Argument::OptionalFile, onDatabase<backupNow>},
    {"restore", Argument::File, onDatabase<restore>},
    {"copy", Argument::FromAndTo, copy},
};

const Command *commandNamed(const QString &name)
{
    for (const Command &command : kCommands)
        if (name == QLatin1String(command.name))
            return &command;
    return nullptr;
}

// The command takes `count` arguments after its name.
bool takes(Argument argument, qsizetype count)
{
    switch (argument) {
    case Argument::None:
    case Argument::FromAndTo:
        return count == 0;
    case Argument::User:
    case Argument::File:
        return count == 1;
    case Argument::OptionalUser:
    case Argument::OptionalFile:
        return count <= 1;
    }
    return false;
}

// A command line the tool cannot run: what is wrong, then the usage; exit status 2.
int usageError(const QString &problem)
{
    err() << "jiaxiao-setup: " << problem << "\n" << kUsage;
    return 2;
}

// The command line once its options are read: the command's name and its arguments.
struct CommandLine {
    Arguments args;
    bool explicitConfig = false;
    QStringList positional;
};

// Reads the options out of `argv` into `line`; -1 to go on, else the exit status to end with.
int readOptions(const QStringList &argv, CommandLine &line)
{
    Arguments &args = line.args;
    args.configPath = SysConfigPath(); // beside the programs, where jiaxiao reads it
    for (int i = 0; i < argv.size(); ++i) {
        const QString &a = argv.at(i);
        if (a == QLatin1String("--config")) {
            if (i + 1 >= argv.size())
                return usageError(QStringLiteral("--config needs a file name"));
            args.configPath = argv.at(++i);
            line.explicitConfig = true;
        } else if (a.startsWith(QLatin1String("--config="))) {
            args.configPath = a.mid(int(QStringLiteral("--config=").size()));
            line.explicitConfig = true;
        } else if (a == QLatin1String("--from") || a == QLatin1String("--to")) {
            if (i + 1 >= argv.size())
                return usageError(a + QStringLiteral(" needs a file name"));
            (a == QLatin1String("--from") ? args.fromIni : args.toIni) = argv.at(++i);
        } else if (a == QLatin1String("--force")) {
            args.force = true;
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help") || a == QLatin1String("help")) {
            out() << kUsage;
            return 0;
        } else {
            line.positional << a;
        }
    }
    return -1;
}

int run(const QStringList &argv)
{
    CommandLine line;
    if (const int status = readOptions(argv, line); status >= 0)
        return status;
    Arguments &args = line.args;
    const QString name = line.positional.value(0);
    const Command *command = commandNamed(name);
    const qsizetype count = line.positional.size() - 1;
    if (command && command->argument == Argument::FromAndTo) {
        if (count != 0 || args.fromIni.isEmpty() || args.toIni.isEmpty())
            return usageError(QStringLiteral("copy needs --from <A.ini> and --to <B.ini>"));
        return command->run(args);
    }
    if (!args.fromIni.isEmpty() || !args.toIni.isEmpty() || args.force)
        return usageError(QStringLiteral("--from, --to and --force go with copy only"));
    if (command && command->settingsFirst)
        args.settings = loadSettings(args.configPath, line.explicitConfig);
    if (!command || !takes(command->argument, count))
        return usageError(name.isEmpty() ? QStringLiteral("no command given") : QStringLiteral("wrong arguments"));
    if (!command->settingsFirst)
        args.settings = loadSettings(args.configPath, line.explicitConfig);
    if (count == 1) {
        if (command->argument == Argument::User || command->argument == Argument::OptionalUser)
            args.user = checkedName(line.positional.at(1), args.settings);
        else
            args.file = line.positional.at(1);
    }
    return command->run(args);
}

} // namespace

} // namespace setup

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The program's own name, so that per-user data folders are the program's.
    QCoreApplication::setApplicationName(QStringLiteral("jiaxiao"));
    try {
        return setup::run(QCoreApplication::arguments().mid(1));
    } catch (const setup::Failure &f) {
        setup::err() << "jiaxiao-setup: " << f.message << Qt::endl;
        return f.exitCode;
    } catch (const DbError &e) {
        setup::err() << "jiaxiao-setup: " << e.message() << Qt::endl;
    } catch (const std::exception &e) {
        setup::err() << "jiaxiao-setup: " << e.what() << Qt::endl;
    }
    return 1;
}
