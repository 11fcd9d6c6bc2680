// LIKE patterns made from what the user typed.
#include "data/like.h"

namespace {
const QChar kEscape = QLatin1Char('\\');
} // namespace

QString likePattern(const QString &text, Dialect dialect, Wildcards wildcards)
{
    QString pattern;
    pattern.reserve(text.size() + 8);
    for (const QChar c : text) {
        const bool wildcard = c == QLatin1Char('%') || c == QLatin1Char('_');
        if (c == kEscape || (wildcard && wildcards == Wildcards::Literal)
            || (c == QLatin1Char('[') && dialect == Dialect::SqlServer))
            pattern += kEscape;
        pattern += c;
    }
    return pattern;
}

QString likeEscapeClause() { return QStringLiteral(" escape '\\'"); }
