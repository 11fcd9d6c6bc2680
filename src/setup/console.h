// The setup tool's output streams and its own error, which main reports on stderr with its exit status.
#pragma once
#include <QString>
#include <QTextStream>

namespace setup {

// An error of the tool itself (not of the database), with the exit status it ends the tool with.
struct Failure {
    QString message;
    int exitCode = 1;
};

QTextStream &out();
QTextStream &err();

// Whether the tool speaks Chinese: the language of the first of LC_ALL, LC_MESSAGES and LANG that is
// set is Chinese ("zh…"), or none of them is set (a Chinese office's Windows sets none). With
// LANG=C (or another language) it speaks English.
bool chinese();
// The English or the Chinese text, as chinese() decides.
QString say(const char *english, const char *chineseText);

} // namespace setup
