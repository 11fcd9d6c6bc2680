// LIKE patterns made from what the user typed, the same on every backend.
#pragma once
#include "data/connectionsettings.h"
#include <QString>

// What the user's own % and _ mean in a pattern.
enum class Wildcards {
    Literal, // they match themselves
    Kept,    // they stay wildcards of the pattern (a keyword search that offers them)
};

// `text` as a LIKE pattern for the dialect, to be followed by likeEscapeClause() in the statement.
// The escape character itself always matches itself, and so does '[' on SQL Server (where it would
// start a set); PostgreSQL's default escape '\' is never left to chance.
QString likePattern(const QString &text, Dialect dialect, Wildcards wildcards = Wildcards::Literal);
// " escape '\'": the escape character likePattern uses, said explicitly.
QString likeEscapeClause();
