// The server's guard of the change log and the fee ledger for the programs' login (init and
// upgrade --program-login), or a note that a server could have one.
#include "commands.h"
#include "console.h"
#include "data/connectionuse.h"
#include "data/dberror.h"
#include "data/serverguard.h"

namespace setup {

void guardForProgram(Connection &connection, const Arguments &args)
{
    if (args.programLogin.isEmpty()) {
        if (serverguard::available(connection))
            out() << say("note: the server does not hold the programs' login to its rights until "
                         "\"jiaxiao-setup upgrade --program-login <login>\" runs with a superuser's configuration",
                         "注意：用超级用户的配置运行 \"jiaxiao-setup upgrade --program-login <登录名>\" 之前，"
                         "服务器不限制程序登录名改写操作日志和收费账目")
                  << Qt::endl;
        return;
    }
    if (!serverguard::available(connection))
        throw Failure{say("--program-login is for a PostgreSQL database only; on this backend the database's own "
                          "permissions are the limit (see docs/admin.md)",
                          "--program-login 只用于 PostgreSQL 数据库；其他数据库的限制见 docs/admin.md")};
    for (const QString &line : serverguard::guard(connection, args.programLogin))
        out() << line << Qt::endl;
}

} // namespace setup
