// The setup tool's commands, each run by main's command table with the arguments it was given.
#pragma once
#include "data/connectionsettings.h"
#include <QHash>
#include <QString>

class Connection;

namespace setup {

// What a command gets from the command line, its arguments checked already.
struct Arguments {
    QString configPath;          // the SysConfig.ini in use
    ConnectionSettings settings; // its connection settings (copy reads its own two instead)
    QString user;                // the user name, checked; null when the command takes none or none was given
    QString file;                // the file named after the command; null when none was given
    QString fromIni, toIni;      // copy's two configurations
    bool force = false;          // copy --force: a server source in use is copied all the same
    // init and upgrade --program-login <login> (PostgreSQL, run as a superuser): the login the
    // programs connect as, which the server then holds to its rights. Empty when not given.
    QString programLogin;
    // import's options: --table, --mode, --key, --sheet, --encoding, --delimiter, --refused, and
    // the switches --dry-run and --skip-refused (as "1"). Empty for the other commands.
    QHash<QString, QString> importOptions;
};

// A command that works on the configured database gets its connection not yet opened; main closes
// it afterwards and ends with status 0. The others return the tool's exit status themselves.

// accounts.cpp: the database's first user and later ones.
void init(Connection &connection, const Arguments &args);
void adduser(Connection &connection, const Arguments &args);
void passwd(Connection &connection, const Arguments &args);

// lockout.cpp: the wrong passwords typed at login.
void failures(Connection &connection, const Arguments &args);
void unlock(Connection &connection, const Arguments &args);

// upgrade.cpp: what a database made by an earlier version lacks.
void addKeys(Connection &connection, const Arguments &args);
void upgrade(Connection &connection, const Arguments &args);

// backups.cpp: copies of the database, and a database put in another's place.
void backupNow(Connection &connection, const Arguments &args);
void restore(Connection &connection, const Arguments &args);
int copy(const Arguments &args);

// import.cpp: rows of a .xlsx or .csv file into a register.
void importFile(Connection &connection, const Arguments &args);

// guard.cpp: the server's guard of the change log and the ledger for the programs' login, after
// init and upgrade; a note when none was asked for on a server that could have one.
void guardForProgram(Connection &connection, const Arguments &args);

// database.cpp: the embedded database's file; 3 when the configuration selects a server.
int where(const Arguments &args);

} // namespace setup
