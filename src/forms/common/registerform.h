// The department and vehicle windows' pattern: a list beside a column of buttons to add, delete and
// close, with the list read when the window is created.
#pragma once
#include "forms/common/listform.h"
#include <QGroupBox>
#include <QPushButton>

namespace forms {

// The department and vehicle windows: the list first, on a cream background, and beside it the group
// box gb_2 holding 增加 (b_bc), 删除 (b_sc) and 关闭 (Button1) from top to bottom.
class RegisterForm : public ListForm {
    Q_OBJECT
public:
    QGroupBox *gb_2 = nullptr;
    QPushButton *b_bc = nullptr;
    QPushButton *b_sc = nullptr;
    QPushButton *Button1 = nullptr;

protected:
    RegisterForm(QWidget *parent, const QString &name, const QString &caption);
    // Ends the window's constructor: builds the window now, or, while start-up defers building,
    // after the login window has been painted (with the reads queued then, ui/startupreads.h) or
    // at the first showing if that comes sooner. The build is the list, the window's own controls
    // (buildRegister) and the creation handler (runCreationHandler).
    void buildAtCreation();
    virtual void buildRegister() = 0;
    // The button column (after the window's boxes in the tab order), its handlers and the list's set-up.
    void setUpRegister(ListConfig config, DeleteQuestion question = {});

    // The creation handler: the list is read when the window is created.
    virtual void FormCreate() { openList(); }
    // What FormCreate sends to a server together (each list's first page and count), so that at
    // start-up every window's creation reads go to the server at once (ui/startupreads.h).
    virtual QVector<SqlStatement> creationReads() { return listReads(); }
    // Ends the build: runs FormCreate now when the database is open. Queued instead while start-up
    // queues its reads (ui/startupreads.h). When the database could not be opened at start it waits
    // for the first showing, so that start-up shows no error of its own.
    void runCreationHandler();
    // Runs the queued start-up reads (every window's, so that all lists are those of the start),
    // then FormCreate if this window's is still to run; in the school's edition FormCreate runs at
    // every showing, so that the pick lists and the list are what the database holds now.
    void FormShow() override;
    virtual void b_bcClick() = 0;
    // 删除: asks "你确定删除吗？" (in the school's edition naming chosenRow()); on Yes the window
    // deletes (deleteConfirmed).
    void b_scClick();
    // The row 删除 takes: the current one, -1 for none.
    virtual int chosenRow() const;
    virtual void deleteConfirmed() = 0;
    void Button1Click() { close(); }

private:
    void build() final;
    void runPendingCreation();
    bool createPending_ = false;
};

} // namespace forms
