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

} // namespace setup
