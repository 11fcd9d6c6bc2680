// The main window: menus and toolbar that open every other window, help, and the way out.
#pragma once
#include "ui/deferred.h"
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

class QDialog;

class TForm2 : public ui::DeferredBuilding<QMainWindow> {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);

    QMenuBar *MainMenu1;
    QMenu *N1, *N5, *N9, *mnuOther, *N15;
    QAction *N20, *N21, *N22, *N4;
    QAction *xibuxx, *zyxx, *N17, *N7, *N6, *N18, *N8;
    QAction *N11, *N12, *N19, *N10, *N13, *N14;
    QAction *N23, *N24, *N2, *N3, *N25, *N26;
    QAction *N16;
    QToolBar *ToolBar1;
    QToolButton *FlatSpeedButton3, *FlatSpeedButton4, *FlatSpeedButton5, *FlatSpeedButton6,
        *FlatSpeedButton7, *FlatSpeedButton8;
    QStatusBar *StatusBar1;
    // 数据操作 > 宿舍库信息录入: only with the dormitory setting on.
    QAction *N27 = nullptr;

    // The dormitory setting (SysConfig.ini, [ui] dormitory=1): shows the dormitory menus and
    // toolbar buttons and the building entry item; off, they are hidden as by default.
    void applyDormitorySetting(bool on);
    // Whether that setting is on in the INI file at iniPath.
    static bool dormitorySetting(const QString &iniPath);

    // The help document, relative to the current directory.
    static QString helpDocumentPath();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void build() override;
    bool dormitory_ = false;
    void showModal(QDialog *window);
    void N21Click();
    void N4Click();
    void xibuxxClick();
    void zyxxClick();
    void N17Click();
    void N7Click();
    void N6Click();
    void N8Click();
    void N11Click();
    void N12Click();
    void N10Click();
    void N14Click();
    void N23Click();
    void N24Click();
    void N2Click();
    void N3Click();
    void N25Click();
    void N26Click();
    void N27Click();
    void N16Click();
    void FlatSpeedButton3Click();
    void FlatSpeedButton4Click();
    void FlatSpeedButton5Click();
    void FlatSpeedButton7Click();
    void FlatSpeedButton8Click();
    void FormClose();
};

extern TForm2 *Form2;
