// The read-progress handler of the data layer, as a progress dialog.
#include "ui/readprogress.h"
#include "data/connectionuse.h"
#include "data/dataset.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <memory>

namespace ui {
namespace {
// A modal progress dialog with a 取消 button, shown at once over the active window; it stays
// until it is deleted.
QProgressDialog *showProgressDialog(const QString &text, const QString &title, const QString &name, int maximum)
{
    auto *dialog = new QProgressDialog(text, QStringLiteral("取消"), 0, maximum, QApplication::activeWindow());
    dialog->setObjectName(name);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->show();
    return dialog;
}

struct ReadDialog {
    QElapsedTimer started;
    QPointer<QProgressDialog> dialog;

    bool step(qint64 done, qint64 total)
    {
        if (done == 0 && total > 0) {
            started.start();
            return true;
        }
        if (done >= total) {
            delete dialog;
            return true;
        }
        if (!dialog && started.isValid() && started.elapsed() >= 500)
            dialog = showProgressDialog(QStringLiteral("正在读取数据…"), QStringLiteral("读取数据"),
                                        QStringLiteral("readProgress"), 1000);
        if (!dialog)
            return true;
        dialog->setValue(int(done * 1000 / total));
        QApplication::processEvents();
        return dialog && !dialog->wasCanceled();
    }
};

// A statement that runs for more than half a second: a dialog without steps, closed once the statement
// has not reported for a moment (it has ended).
struct StatementDialog {
    QPointer<QProgressDialog> dialog;
    QTimer idle;

    StatementDialog()
    {
        idle.setSingleShot(true);
        idle.setInterval(300);
        QObject::connect(&idle, &QTimer::timeout, [this] { delete dialog; });
    }

    bool step()
    {
        if (!dialog)
            dialog = showProgressDialog(QStringLiteral("正在查询数据库…"), QStringLiteral("查询数据"),
                                        QStringLiteral("statementProgress"), 0);
        idle.start();
        QApplication::processEvents();
        if (dialog && dialog->wasCanceled()) {
            delete dialog;
            return false;
        }
        return true;
    }
};
} // namespace

void installReadProgress()
{
    auto state = std::make_shared<ReadDialog>();
    DataSet::setReadProgress([state](qint64 done, qint64 total) { return state->step(done, total); });
    auto statement = std::make_shared<StatementDialog>();
    conn::setLongStatementHandler([statement](qint64) { return statement->step(); });
}
} // namespace ui
