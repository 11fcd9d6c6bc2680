// 备份与恢复: a copy of the database made now, the copies in the backup folder with their times
// and sizes, and the way to put one back, which is the setup tool's while the program is closed.
#pragma once
#include "ui/form.h"
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

class TbackupWindow : public ui::Form {
    Q_OBJECT
public:
    explicit TbackupWindow(QWidget *parent = nullptr);

    QLabel *folderLabel;
    QTreeWidget *copyList; // one row per copy, newest first: 文件, 时间, 大小; the path in UserRole
    QPushButton *backupButton, *restoreButton, *refreshButton, *closeButton;

    // The folder the copies go into, and the name they start with, for the database in use.
    QString folder() const;
    // Reads the backup folder again.
    void refresh();

protected:
    void FormShow() override;

private:
    void build() override;
    void backupButtonClick();
    void restoreButtonClick();
};

extern TbackupWindow *backupWindow;
