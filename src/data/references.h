// Which records name a register's row: what a delete question tells before the row goes.
#pragma once
#include <QString>

class Connection;

namespace references {

// The records of the registers and the school's tables that name the row of `table` whose name
// (or number) is `key`, counted: "该教练有 3 条学时记录、1 辆车". Empty when none does, for an empty
// key, and for a table nothing refers to; tables the database lacks are passed over.
QString describe(Connection &c, const QString &table, const QString &key);

} // namespace references
