// Running the setup tool jiaxiao-setup from a test.
#include "setuptool.h"
#include <QProcess>

namespace jxtest {

// Finds the jiaxiao-setup program in the build folder and runs it to its end, so that a test gets
// its exit status and both output streams in one SetupRun.
QString setupProgram()
{
#ifdef Q_OS_WIN
    return QStringLiteral(JX_BINARY_DIR "/jiaxiao-setup.exe");
#else
    return QStringLiteral(JX_BINARY_DIR "/jiaxiao-setup");
#endif
}

SetupRun runSetup(const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.start(setupProgram(), args);
    SetupRun r;
    if (!p.waitForStarted(30000)) {
        r.err = QStringLiteral("could not start ") + setupProgram();
        return r;
    }
    p.write(input);
    // The tool sees end of file here, so reading its input to the end does not block.
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("jiaxiao-setup did not finish");
        return r;
    }
    // exitCode() is meaningful only after a normal exit.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace jxtest
