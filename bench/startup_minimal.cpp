// Start-up benchmark child: a minimal Qt Widgets program that shows one window, ended once it is painted.
// With --grab <file.png> it saves what the window shows once it has ended (to check the label's
// Chinese text is really drawn, so that the yardstick pays for the font fallback as the program does).
#include "startup_ready.h"
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("驾校培训公司信息管理")));
    app.installEventFilter(new ReadyWatcher([&window] { return &window; }));
    window.show();
    const int code = app.exec();
    const QStringList args = QCoreApplication::arguments();
    const qsizetype grab = args.indexOf(QStringLiteral("--grab"));
    if (grab > 0 && grab + 1 < args.size())
        window.grab().save(args.at(grab + 1));
    return code;
}
