// 备份与恢复: backups through the data layer's backup functions, on the program's own connection.
//
// A restore replaces the database file by another in one rename. This program holds the file open
// (and its mark of use beside it) while it runs, and every window keeps rows read from it: a file
// swapped underneath would leave the connection writing into the replaced file. So the window does
// not restore the database it is using; it checks the chosen copy as a restore would, says who uses
// the database, and gives the setup tool's command to run once the programs are closed.
#include "forms/shell/backupWindow.h"
#include "forms/common/rights.h"
#include "data/backup.h"
#include "data/connectionuse.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/sysconfig.h"
#include "ui/fonts.h"
#include "ui/guard.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QVBoxLayout>

TbackupWindow *backupWindow = nullptr;

namespace {
Connection &connection()
{
    if (!dm || !dm->ADOConnection1)
        throw DbError(QStringLiteral("没有数据库连接"));
    return *dm->ADOConnection1;
}

QString sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 字节").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(QString::number(bytes / 1024.0, 'f', 1));
    return QStringLiteral("%1 MB").arg(QString::number(bytes / (1024.0 * 1024.0), 'f', 1));
}

QString native(const QString &path) { return QDir::toNativeSeparators(path); }
} // namespace

TbackupWindow::TbackupWindow(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("backupWindow"));
    setWindowTitle(QStringLiteral("备份与恢复"));
    buildOrDefer();
}

void TbackupWindow::build()
{
    folderLabel = ui::newLabel(this, QStringLiteral("folderLabel"), QString());
    folderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    copyList = new QTreeWidget(this);
    copyList->setObjectName(QStringLiteral("copyList"));
    copyList->setColumnCount(3);
    copyList->setHeaderLabels({QStringLiteral("文件"), QStringLiteral("时间"), QStringLiteral("大小")});
    copyList->setRootIsDecorated(false);
    copyList->setUniformRowHeights(true);
    ui::makeRowsTallEnough(copyList);
    copyList->setColumnWidth(0, 300);
    copyList->setColumnWidth(1, 150);
    backupButton = ui::newButton(this, QStringLiteral("backupButton"), QStringLiteral("立即备份"));
    restoreButton = ui::newButton(this, QStringLiteral("restoreButton"), QStringLiteral("恢复所选备份"));
    refreshButton = ui::newButton(this, QStringLiteral("refreshButton"), QStringLiteral("刷新"));
    closeButton = ui::newButton(this, QStringLiteral("closeButton"), QStringLiteral("关闭"));
    forms::requireRight(backupButton, permissions::Area::BackupLog, permissions::Right::Add);
    forms::requireRight(restoreButton, permissions::Area::BackupLog, permissions::Right::Edit);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(backupButton);
    buttons->addWidget(restoreButton);
    buttons->addStretch(1);
    buttons->addWidget(refreshButton);
    buttons->addWidget(closeButton);
    auto *frame = new QVBoxLayout(this);
    frame->addWidget(folderLabel);
    frame->addWidget(copyList, 1);
    frame->addLayout(buttons);
    resize(640, 420);
    ui::on(backupButton, &QPushButton::clicked, this, &TbackupWindow::backupButtonClick);
    ui::on(restoreButton, &QPushButton::clicked, this, &TbackupWindow::restoreButtonClick);
    ui::on(refreshButton, &QPushButton::clicked, this, &TbackupWindow::refresh);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
}

QString TbackupWindow::folder() const
{
    const QString ini = SysConfigPath();
    return backup::folderFor(backup::readPolicy(ini), conn::settings(connection()), ini);
}

void TbackupWindow::refresh()
{
    const QString where = folder();
    const QString base = backup::baseNameOf(conn::settings(connection()));
    folderLabel->setText(QStringLiteral("备份文件夹：%1").arg(native(where)));
    copyList->clear();
    const QLocale locale(QLocale::Chinese, QLocale::China);
    for (const backup::Copy &copy : backup::copiesIn(where, base)) {
        const QFileInfo file(copy.path);
        auto *row = new QTreeWidgetItem(copyList, {file.fileName(), copy.at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                                   sizeText(file.size())});
        row->setData(0, Qt::UserRole, copy.path);
        row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    if (copyList->topLevelItemCount() > 0)
        copyList->setCurrentItem(copyList->topLevelItem(0));
}

void TbackupWindow::FormShow()
{
    forms::applyRights(this);
    refresh();
}

// 立即备份: a copy under the next free name. Nothing is pruned here: pruning keeps only the newest
// copy of a day, and the copy this morning is often the one a copy made before a risky change is
// meant to sit beside. The next day's automatic copy prunes as usual.
void TbackupWindow::backupButtonClick()
{
    Connection &c = connection();
    const QString ini = SysConfigPath();
    const backup::Policy policy = backup::readPolicy(ini);
    const QString where = backup::folderFor(policy, conn::settings(c), ini);
    const QString base = backup::baseNameOf(conn::settings(c));
    const QString path = backup::newCopyPath(where, base, QDateTime::currentDateTime());
    backup::writeCopy(c, path);
    refresh();
    ui::messageBox(this, QStringLiteral("已备份到 %1").arg(native(path)), QStringLiteral("备份与恢复"),
                   QMessageBox::Information);
}

// 恢复所选备份: the copy is checked as a restore checks it; the database is never replaced while
// this program has it open (see the top of this file).
void TbackupWindow::restoreButtonClick()
{
    QTreeWidgetItem *row = copyList->currentItem();
    if (!row) {
        ui::showMessage(QStringLiteral("请先在列表中选择要恢复的备份"));
        return;
    }
    const QString file = row->data(0, Qt::UserRole).toString();
    Connection &c = connection();
    backup::checkRestoreFile(file); // a damaged or foreign file is named now, not after closing everything
    QString text;
    if (conn::settings(c).backend == Backend::SQLite) {
        const QString database = sqliteFilePath(conn::settings(c));
        QStringList users = backup::programsUsing(database);
        text = QStringLiteral("备份 %1 完好，可以恢复。\n\n但数据库 %2 正在被使用（%3），其中包括本程序自己："
                              "正在使用的数据库不能替换，数据库未改动。\n\n请退出本程序和其他工作站上使用该数据库的程序，"
                              "然后在命令行运行：\njiaxiao-setup restore \"%4\"\n被替换的数据库会保留在备份文件夹中。")
                   .arg(row->text(0), native(database),
                        users.isEmpty() ? QStringLiteral("本程序") : users.join(QStringLiteral("、")), native(file));
    } else {
        text = QStringLiteral("备份 %1 完好，可以恢复。\n\n服务器上的数据库由安装工具恢复，数据库未改动：请在没有人使用时运行\n"
                              "jiaxiao-setup restore \"%2\"")
                   .arg(row->text(0), native(file));
    }
    ui::messageBox(this, text, QStringLiteral("备份与恢复"), QMessageBox::Information);
}
