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

// The exit statuses promised here are set elsewhere: 3 is returned by where(), and 4 for refused
// rows is thrown by importFile. Changing one means changing the other, and kUsageChinese as well.
// The text holds Chinese table names even in English, so it must be read as UTF-8, as usage()
// does.
const char kUsage[] =
    "Usage: jiaxiao-setup [--config <SysConfig.ini>] <command> [<user> | <file>] [--program-login <login>]\n"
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
    "  init and upgrade --program-login <login>\n"
    "                  (PostgreSQL, run with a superuser's configuration) hand the database to an\n"
    "                  owner role and let <login>, the login in the programs' SysConfig.ini, read\n"
    "                  and add to the change log and the fee ledger but never change, delete or\n"
    "                  empty them; running it again after an upgrade covers the tables added\n"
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
    "  import --table <table> <file> [--mode insert|update|upsert] [--key <column>] [--dry-run]\n"
    "         [--skip-refused] [--refused <file.csv>] [--sheet <n>] [--encoding <name>]\n"
    "         [--delimiter , | tab | ;] [--header <line>] [--first <line>] [--last <line>]\n"
    "         [--profile <name>] [--save-profile <name>]\n"
    "                  (the school's edition) read the rows of a .xlsx or .csv file into\n"
    "                  受训人员信息, 教练, 车辆 or 部门, columns matched by their headers (or as the\n"
    "                  saved match --profile says), each row checked; one transaction, written only\n"
    "                  when no row is refused (unless --skip-refused); --dry-run writes nothing and\n"
    "                  reports the same; --header, --first and --last give the file's line (row) of\n"
    "                  the header and of the first and last data row; --key 身份证号 finds trainees\n"
    "                  by their identity number; exit status 4 when rows were refused, listed with\n"
    "                  their reasons\n"
    "\n"
    "The connection settings come from section [sql] of SysConfig.ini beside the jiaxiao program,\n"
    "or from the file given with --config. Passwords are read from the terminal without echo, or as\n"
    "one line from standard input when it is not a terminal.\n";

// Says the same as kUsage, command by command. Nothing ties the two together, so a new command or
// option has to be added to both.
const char kUsageChinese[] =
    "用法：jiaxiao-setup [--config <SysConfig.ini>] <命令> [<用户> | <文件>] [--program-login <登录名>]\n"
    "\n"
    "命令：\n"
    "  init <用户>     数据库不存在时创建它，建立数据表，并添加第一个用户\n"
    "  adduser <用户>  在已有的数据库中添加一个用户\n"
    "  passwd <用户>   为用户设置新密码\n"
    "  where           显示内嵌数据库文件的路径（配置选用数据库服务器时退出状态为 3）\n"
    "  failures [<用户>]\n"
    "                  列出登录时输错的密码（所有用户的，或一个用户的），按时间先后、以本地时间\n"
    "                  显示，以及谁须等待；数据库没有记录它们的表时添加该表\n"
    "  unlock <用户>   清除用户连续输错密码的记录，登录不必再等待\n"
    "  keys            为已有的数据库加上部门名称和学员学号的唯一键；列出不止一行使用的值，\n"
    "                  在它们解决之前不加该键（退出状态 4）；重复运行无妨\n"
    "  upgrade         为旧版本建立的数据库添加后来版本的表（操作日志、密码错误记录、教学管理的\n"
    "                  记录），并让内嵌数据库的编号键不再重用已删除行的编号；重复运行无妨\n"
    "  init 和 upgrade --program-login <登录名>\n"
    "                  （PostgreSQL，用超级用户的配置运行）把数据库交给所有者角色，并让 <登录名>\n"
    "                  （各程序 SysConfig.ini 中的登录名）只能读取和添加操作日志与收费账目，不能\n"
    "                  修改、删除或清空；升级之后再运行一次，新增的表也受保护\n"
    "  backup [<文件>] 立即备份数据库：写入 <文件>，或写入备份文件夹（SysConfig.ini 的 [backup]\n"
    "                  folder，否则为数据库文件旁边的 \"backups\"，服务器则为 SysConfig.ini 旁边），\n"
    "                  文件名带日期和时间，并清理旧备份（[backup] daily = 14，weekly = 8）。\n"
    "                  服务器的数据库写成表和行都相同的内嵌 SQLite 文件\n"
    "  restore <文件>  检查备份 <文件> 并用它替换数据库：内嵌数据库文件先以带日期的副本保存到\n"
    "                  备份文件夹再被替换（有 jiaxiao 程序正在使用时拒绝）；服务器的数据库必须\n"
    "                  为空，在一个事务中从该文件填入\n"
    "  copy [--force] --from <A.ini> --to <B.ini>\n"
    "                  把配置 A 的整个数据库复制到配置 B 的空数据库中（不存在时创建），在一个事务\n"
    "                  中进行，保留键值，之后逐表比较行；有程序正在使用 A 时拒绝（--force 照样复制\n"
    "                  服务器的数据库，但复制开始后其他会话保存的内容不在其中）\n"
    "  import --table <表> <文件> [--mode insert|update|upsert] [--key <列>] [--dry-run]\n"
    "         [--skip-refused] [--refused <文件.csv>] [--sheet <n>] [--encoding <编码>]\n"
    "         [--delimiter , | tab | ;] [--header <行>] [--first <行>] [--last <行>]\n"
    "         [--profile <方案>] [--save-profile <方案>]\n"
    "                  （学校版）把 .xlsx 或 .csv 文件的行读入受训人员信息、教练、车辆或部门，按表头\n"
    "                  （或 --profile 保存的匹配方案）对应列，逐行检查；在一个事务中进行，有行被拒绝时\n"
    "                  不写入（除非 --skip-refused）；--dry-run 不写入，报告相同；--header、--first、\n"
    "                  --last 指定标题行和第一、最后一行数据在文件中的行号；--key 身份证号 按身份证号\n"
    "                  找学员；有行被拒绝时退出状态为 4，并列出原因\n"
    "\n"
    "连接设置取自 jiaxiao 程序旁边 SysConfig.ini 的 [sql] 节，或 --config 指定的文件。密码从终端\n"
    "读取（不回显）；标准输入不是终端时，从标准输入读取一行。\n";

// The usage in the tool's language.
QString usage() { return QString::fromUtf8(chinese() ? kUsageChinese : kUsage); }

// What may follow a command's name.
enum class Argument {
    None,
    User,
    // Without a name args.user stays null, which failures() takes to mean all users.
    OptionalUser,
    File,
    // Without a name args.file stays null, and backupNow then chooses the folder and the dated
    // name itself.
    OptionalFile,
    FromAndTo, // no argument, but both --from and --to
};

// One row of the table below. `argument` tells run() how many words may follow the name and
// whether the word is a user or a file; `run` does the work and returns the exit status.
struct Command {
    const char *name;
    Argument argument;
    // A plain function pointer can't carry a second function along, which is why onDatabase takes
    // its command as a template parameter: each use is a separate function with this signature.
    int (*run)(const Arguments &);
    // Read the configuration before the arguments are checked: one that cannot be read is then what
    // the command reports first, even with wrong arguments.
    bool settingsFirst = false;
};

// A command on the configured database, given its connection and closing it afterwards.
template <void (*command)(Connection &, const Arguments &)>
int onDatabase(const Arguments &args)
{
    // The connection is only configured here, not opened. Each command opens it in its own way:
    // openExisting insists on tables, openTarget may create the database, and restoring an
    // embedded file leaves it closed.
    Connection connection(QStringLiteral("jiaxiao-setup"));
    connection.setSettings(args.settings);
    command(connection, args);
    // Reached only when the command returned normally. The commands run this way return nothing,
    // so throwing is their one way to end the tool with a status other than 0.
    connection.close();
    return 0;
}

// `copy` and `where` stand here without onDatabase: the first needs two connections of its own and
// the second needs none. A new command needs a row here and an entry in both usage texts; if it
// takes options, run() must also let them through.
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
    {"import", Argument::File, onDatabase<importFile>},
};

// Compares the whole name, case included. The pointer leads into the static table, so it stays
// valid; an unknown or missing name gives nullptr, which run() must test before using it.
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
    // There is no default label, so compilers that warn about unhandled enum values point here
    // when a kind of argument is added.
    switch (argument) {
    case Argument::None:
    case Argument::FromAndTo:
        return count == 0;
    case Argument::User:
    case Argument::File:
        return count == 1;
    case Argument::OptionalUser:
    case Argument::OptionalFile:
        // `count` is -1 when the command line names no command, and that would pass here. run()
        // tests for a missing command first, so the case doesn't arise.
        return count <= 1;
    }
    return false;
}

// A command line the tool cannot run: what is wrong, then the usage; exit status 2.
int usageError(const QString &problem)
{
    // The usage goes to stderr here because it is part of an error; asked for with --help it goes
    // to stdout and the status is 0.
    err() << "jiaxiao-setup: " << problem << "\n" << usage();
    return 2;
}

// The command line once its options are read: the command's name and its arguments.
struct CommandLine {
    Arguments args;
    // Whether --config was given. loadSettings then insists that the file exists, while a missing
    // default file is accepted.
    bool explicitConfig = false;
    // Everything that isn't an option, in order, the command's name first: "--config a.ini adduser
    // li" leaves adduser and li.
    QStringList positional;
};

// Reads the options out of `argv` into `line`; -1 to go on, else the exit status to end with.
int readOptions(const QStringList &argv, CommandLine &line)
{
    Arguments &args = line.args;
    // Set before the loop so that --config can replace it; given twice, the later one wins.
    args.configPath = SysConfigPath(); // beside the programs, where jiaxiao reads it
    // A single pass in which options may stand before or after the command's name. Options with a
    // value move `i` on by one, so the value isn't read as a word of its own, and each first
    // checks that there is a next word.
    for (int i = 0; i < argv.size(); ++i) {
        const QString &a = argv.at(i);
        if (a == QLatin1String("--config")) {
            if (i + 1 >= argv.size())
                return usageError(say("--config needs a file name", "--config 后面要有文件名"));
            args.configPath = argv.at(++i);
            line.explicitConfig = true;
        } else if (a.startsWith(QLatin1String("--config="))) {
            // Cuts off the nine characters of the prefix: "--config=a.ini" gives "a.ini".
            args.configPath = a.mid(int(QStringLiteral("--config=").size()));
            line.explicitConfig = true;
        } else if (a == QLatin1String("--from") || a == QLatin1String("--to")) {
            if (i + 1 >= argv.size())
                return usageError(a + say(" needs a file name", " 后面要有文件名"));
            (a == QLatin1String("--from") ? args.fromIni : args.toIni) = argv.at(++i);
        } else if (a == QLatin1String("--program-login")) {
            // An empty login is refused as well as a missing one. run() and guardForProgram both
            // read an empty programLogin as "not given", so it would otherwise be dropped without
            // a word.
            if (i + 1 >= argv.size() || argv.at(i + 1).isEmpty())
                return usageError(say("--program-login needs a login name", "--program-login 后面要有登录名"));
            args.programLogin = argv.at(++i);
        } else if (a == QLatin1String("--force")) {
            args.force = true;
        } else if (a == QLatin1String("--dry-run") || a == QLatin1String("--skip-refused")) {
            // The key is the option without its two dashes, "--dry-run" giving "dry-run", which is
            // the name importFile looks up. It tests only whether the key is there, so the "1" is
            // just a filler.
            args.importOptions.insert(a.mid(2), QStringLiteral("1"));
        } else if (QStringList{"--table", "--mode", "--key", "--sheet", "--encoding", "--delimiter", "--refused", "--header",
                               "--first", "--last", "--profile", "--save-profile"}
                       .contains(a)) {
            if (i + 1 >= argv.size())
                return usageError(a + QStringLiteral(" needs a value"));
            // Stored unchecked; importFile judges the values and refuses bad ones. An option given
            // twice keeps its later value.
            args.importOptions.insert(a.mid(2), argv.at(++i));
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help") || a == QLatin1String("help")) {
            // Takes effect as soon as it is reached, whatever follows it. Returning 0 makes run()
            // stop with success before any configuration is read.
            out() << usage();
            return 0;
        } else {
            // Unknown options end up here too and count as ordinary words, so "where --verbose" is
            // refused for having an argument.
            line.positional << a;
        }
    }
    return -1;
}

// Reads the options, finds the command, refuses options that belong to another command, loads the
// settings and fills in the user or file before running it. Problems with the command line are
// returned as status 2, while those of the settings, the user name or the command itself are
// thrown and reported by main.
int run(const QStringList &argv)
{
    CommandLine line;
    // Only -1 means go on: 0 comes from the help and 2 from a usage error.
    if (const int status = readOptions(argv, line); status >= 0)
        return status;
    Arguments &args = line.args;
    // value(0) gives a null string when nothing was typed, where at(0) would be out of range. The
    // null name matches no command and is reported below as "no command given".
    const QString name = line.positional.value(0);
    const Command *command = commandNamed(name);
    // Words after the command's name: 1 for "adduser li", 0 for "where", and -1 when there is no
    // command at all.
    const qsizetype count = line.positional.size() - 1;
    // Handled ahead of the rest because the next check refuses --from, --to and --force, and
    // because copy loads its own two configurations instead of the one in configPath.
    if (command && command->argument == Argument::FromAndTo) {
        if (count != 0 || args.fromIni.isEmpty() || args.toIni.isEmpty())
            return usageError(say("copy needs --from <A.ini> and --to <B.ini>", "copy 需要 --from <A.ini> 和 --to <B.ini>"));
        return command->run(args);
    }
    // Options that don't suit the command are refused rather than ignored. These three checks come
    // before the one for an unknown command, so a misspelt command with --force is told about the
    // option first.
    if (!args.fromIni.isEmpty() || !args.toIni.isEmpty() || args.force)
        return usageError(say("--from, --to and --force go with copy only", "--from、--to 和 --force 只用于 copy"));
    if (!args.programLogin.isEmpty() && name != QLatin1String("init") && name != QLatin1String("upgrade"))
        return usageError(say("--program-login goes with init and upgrade only", "--program-login 只用于 init 和 upgrade"));
    if (!args.importOptions.isEmpty() && name != QLatin1String("import"))
        return usageError(say("--table, --mode and the other import options go with import only",
                              "--table、--mode 等导入选项只用于 import"));
    // The commands marked settingsFirst load here and all others after the argument check, so each
    // run reads the configuration once. If loading throws, that error is reported in place of the
    // wrong arguments.
    if (command && command->settingsFirst)
        args.settings = loadSettings(args.configPath, line.explicitConfig);
    // The order of the two tests matters: takes() needs a command to look at. From here on
    // `command` isn't null.
    if (!command || !takes(command->argument, count))
        return usageError(name.isEmpty() ? say("no command given", "没有给出命令") : say("wrong arguments", "参数不对"));
    if (!command->settingsFirst)
        args.settings = loadSettings(args.configPath, line.explicitConfig);
    // Has to follow the loading of the settings, because checkedName takes the width limit from
    // the configured backend. A user name is trimmed and checked here, so the commands can use
    // args.user as it is; a file name is passed on as typed.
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

// Runs the tool and turns whatever is thrown into a message on stderr and an exit status. Failure
// needs its own handler, since it isn't derived from std::exception and carries the status to end
// with.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The program's own name, so that per-user data folders are the program's.
    QCoreApplication::setApplicationName(QStringLiteral("jiaxiao"));
    try {
        // The words come from Qt rather than from argv because on Windows Qt takes them from the
        // Unicode command line, which keeps Chinese user and file names intact. This needs the
        // application object above; mid(1) drops the program's own name.
        return setup::run(QCoreApplication::arguments().mid(1));
    } catch (const setup::Failure &f) {
        setup::err() << "jiaxiao-setup: " << f.message << Qt::endl;
        // 1 unless the throw chose another, such as 2 for a bad import option or 4 for refused
        // rows.
        return f.exitCode;
    } catch (const DbError &e) {
        setup::err() << "jiaxiao-setup: " << e.message() << Qt::endl;
    } catch (const std::exception &e) {
        setup::err() << "jiaxiao-setup: " << e.what() << Qt::endl;
    }
    // Reached after a DbError or another standard exception, and equal to Failure's default
    // status.
    return 1;
}
