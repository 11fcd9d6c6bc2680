// Running the setup tool jiaxiao-setup from a test: its exit status and what it printed.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace jxtest {

struct SetupRun {
    int exitCode = -1; // -1: it did not start, did not finish, or crashed
    QString out;
    QString err;
};

// The setup tool built beside the program.
QString setupProgram();
// Runs it with `args`, `input` on its standard input (then closed), and waits for it to end.
SetupRun runSetup(const QStringList &args, const QByteArray &input = QByteArray());

} // namespace jxtest
