// LIKE patterns made from what the user typed, the same on every backend (the wording is the
// dialect's: SqlDialect::likePattern).
#pragma once
#include "data/dialect.h"
#include <QString>

// `text` as a LIKE pattern for the dialect, to be followed by likeEscapeClause() in the statement.
// The escape character itself always matches itself, and so does '[' on SQL Server (where it would
// start a set); PostgreSQL's default escape '\' is never left to chance.
QString likePattern(const QString &text, Dialect dialect, Wildcards wildcards = Wildcards::Literal);
// " escape '\'": the escape character likePattern uses, said explicitly.
QString likeEscapeClause();
