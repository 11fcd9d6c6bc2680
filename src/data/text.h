// Text rules shared by the whole program.
#pragma once
#include <QString>
#include <QStringView>

// Leading and trailing blanks removed: a blank is a space or any control character (tab, line
// breaks, Ctrl-Z, ...). Other white space such as the ideographic space U+3000 is kept.
QString trimBlanks(const QString &text);
QStringView trimBlanksView(QStringView text);

// Where a text first holds a character that no box may send to the database: a control character
// other than tab (line breaks too, unless lineBreaks), or one half of a UTF-16 surrogate pair
// standing alone. -1 when there is none. (Drivers disagree on such characters: over ODBC a NUL
// cuts the text, PostgreSQL refuses it, SQLite keeps it; a lone surrogate turns into '?' or into
// bytes that are no UTF-8.)
qsizetype forbiddenCharacterAt(QStringView text, bool lineBreaks = false);
// The number of characters (code points) before position `index` of `text`, plus one: the
// position a message gives the user.
qsizetype characterNumber(QStringView text, qsizetype index);

// Appends `text` escaped as the characters of a JSON string, without the quotes around it.
// `twice` escapes the escaped text again, for JSON written as a string inside other JSON.
void appendJsonEscaped(QString &out, QStringView text, bool twice = false);
// Appends `text` as a JSON string, quotes included.
void appendJsonString(QString &out, QStringView text);
