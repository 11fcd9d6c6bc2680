// What a clerk calls the tables and their records: the words the messages and the change log use
// in place of the tables' own names (受训人员信息 is 学员, admin 用户).
#pragma once
#include <QString>
#include <QStringList>

namespace captions {

// The caption of `table`: the register's word for it, or the table's own name when it has none.
QString tableCaption(const QString &table);
// The columns that name a record of `table` to a clerk, most telling first (学员: 学号 and 姓名;
// a register: its 名称); empty for a table that has none.
QStringList namingColumns(const QString &table);

// A write that a unique key refused (a second department of one name, a trainee number taken),
// explained from the database's own text: which records, which value, what to do.
QString duplicateRefusal(const QString &databaseText);

// A write that the references between tables refused, explained from the database's own text
// (PostgreSQL's and SQL Server's name the tables; SQLite's names none): which records, and what to
// do about it.
QString referenceRefusal(const QString &databaseText);

} // namespace captions
