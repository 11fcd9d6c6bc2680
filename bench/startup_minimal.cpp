// Start-up benchmark child: a minimal Qt Widgets program that shows one window, ended once it is painted.
#include "startup_ready.h"
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("驾校培训公司信息管理")));
    app.installEventFilter(new ReadyWatcher([&window] { return &window; }));
    window.show();
    return app.exec();
}
