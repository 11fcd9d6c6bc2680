// LIKE patterns made from what the user typed.
#include "data/like.h"

QString likePattern(const QString &text, Dialect dialect, Wildcards wildcards)
{
    return SqlDialect::of(dialect).likePattern(text, wildcards);
}

QString likeEscapeClause() { return SqlDialect::likeEscapeClause(); }
