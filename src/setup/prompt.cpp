// Reading passwords: from the terminal with echo off (restored on an interrupt), or as one line of
// standard input when that is not a terminal.
#include "prompt.h"
#include "console.h"
#include "data/password.h"
#include "data/text.h"
#include <QTextStream>
#include <cstdio>
#include <iterator>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <termios.h>
#include <unistd.h>
#endif

namespace setup {

namespace {

#ifndef Q_OS_WIN
// The settings as they were before echo went off. They are global because a signal handler takes
// no argument through which to reach them.
struct termios g_savedTerminal;
volatile sig_atomic_t g_echoOff = 0;

void restoreTerminal()
{
    // The flag makes a second call do nothing, so the normal path and the handler may both call
    // this. It also keeps g_savedTerminal from being applied before tcgetattr() has filled it.
    if (g_echoOff) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
        g_echoOff = 0;
    }
}

extern "C" void onInterrupt(int sig)
{
    restoreTerminal();
    // With the default action back in place, the raised signal ends the process as that signal
    // would have, so the parent process sees an interrupt and not a normal exit.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
#endif

bool stdinIsTerminal()
{
#ifdef Q_OS_WIN
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

QTextStream &in()
{
    // One stream serves every call: QTextStream reads ahead, so a second stream on stdin would
    // miss the lines already buffered here.
    static QTextStream stream(stdin);
    return stream;
}

// One line from standard input; `ok` turns false at the end of the input.
QString readLine(bool &ok)
{
    QString line;
    ok = in().readLineInto(&line);
    return line;
}

// One line typed on the terminal with echo off.
QString readHiddenLine(bool &ok)
{
#ifdef Q_OS_WIN
    HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    GetConsoleMode(h, &mode);
    // Line input makes ReadConsoleW return only once Enter is pressed; the other mode bits stay as
    // they were.
    SetConsoleMode(h, (mode & ~ENABLE_ECHO_INPUT) | ENABLE_LINE_INPUT);
    QString line;
    ok = false;
    wchar_t buffer[256];
    for (;;) {
        DWORD got = 0;
        if (!ReadConsoleW(h, buffer, DWORD(std::size(buffer)), &got, nullptr) || got == 0)
            break;
        // A line longer than the buffer arrives in pieces: 300 characters come as 256, then 44
        // with the line end. Only the piece holding the newline ends the loop.
        line += QString::fromWCharArray(buffer, int(got));
        if (line.contains(QLatin1Char('\n'))) {
            ok = true;
            break;
        }
    }
    SetConsoleMode(h, mode);
    // Enter arrives as "\r\n", so "abc\r\n" is cut to "abc\r" and then to "abc".
    const int end = line.indexOf(QLatin1Char('\n'));
    if (end >= 0)
        line.truncate(end);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
#else
    if (tcgetattr(STDIN_FILENO, &g_savedTerminal) == 0) {
        struct termios quiet = g_savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // ECHONL still echoes the newline of Enter, so the next message starts on its own line.
        quiet.c_lflag |= ECHONL;
        std::signal(SIGINT, onInterrupt);
        std::signal(SIGTERM, onInterrupt);
        std::signal(SIGHUP, onInterrupt);
        // Set before echo goes off: a signal arriving between the two lines then still restores
        // the terminal, at worst to settings it already has.
        g_echoOff = 1;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const QString line = readLine(ok);
    restoreTerminal();
    return line;
#endif
}

} // namespace

void checkCharacters(const QString &text, const QString &what)
{
    const qsizetype at = forbiddenCharacterAt(text);
    // A negative position means that nothing is forbidden. The code is padded to four hex digits:
    // 0x1b is shown as U+001B.
    if (at >= 0)
        throw Failure{say("the %1 holds a character that cannot be stored (U+%2, character %3)",
                          "%1中有无法保存的字符（U+%2，第 %3 个字符）")
                          .arg(what)
                          .arg(QString::number(text.at(at).unicode(), 16).rightJustified(4, QLatin1Char('0')).toUpper())
                          .arg(characterNumber(text, at))};
}

QString askPassword(const QString &user)
{
    QString first;
    bool ok = false;
    if (stdinIsTerminal()) {
        // A mistyped repetition or an empty password is asked again, a few times.
        for (int attempt = 1;; ++attempt) {
            err() << say("New password for %1: ", "%1 的新密码：").arg(user) << Qt::flush;
            first = readHiddenLine(ok);
            if (!ok)
                throw Failure{say("no password given", "没有输入密码")};
            QString problem;
            if (first.isEmpty()) {
                problem = say("the password must not be empty", "密码不能为空");
            } else {
                err() << say("Repeat the password: ", "再输入一次密码：") << Qt::flush;
                const QString second = readHiddenLine(ok);
                if (!ok)
                    throw Failure{say("no password given", "没有输入密码")};
                if (second == first)
                    break;
                problem = say("the two passwords do not match", "两次输入的密码不一致");
            }
            // The third failed attempt throws its own problem; only the first two lead to another
            // prompt.
            if (attempt == 3)
                throw Failure{problem};
            err() << problem << say("; try again.", "，请重新输入。") << Qt::endl;
        }
    } else {
        first = readLine(ok);
        if (!ok)
            throw Failure{say("no password on standard input", "标准输入中没有密码")};
        if (first.isEmpty())
            throw Failure{say("the password must not be empty", "密码不能为空")};
    }
    // Both ways of input meet here. These checks come after the loop, so a failure ends the call
    // without asking again.
    checkCharacters(first, say("password", "密码"));
    if (first.size() > password::kMaxLength)
        throw Failure{say("the password is longer than %1 characters", "密码超过 %1 个字符").arg(password::kMaxLength)};
    return first;
}

} // namespace setup
