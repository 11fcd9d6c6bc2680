// 导入…: rows of a .xlsx or .csv file into trainees, coaches, vehicles or departments. The file's
// first rows as read, the match of its columns (changeable), a dry run that reports each row, the
// run, and the refused rows saved to fix and import again.
#pragma once
#include "data/importer.h"
#include "data/importfile.h"
#include "ui/form.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

class TimportWindow : public ui::Form {
    Q_OBJECT
public:
    explicit TimportWindow(QWidget *parent = nullptr);

    QLineEdit *fileEdit;
    QPushButton *browseButton, *loadButton;
    QComboBox *tableCombo, *modeCombo, *sheetCombo, *encodingCombo, *delimiterCombo;
    QComboBox *keyCombo;      // the column updates find their row by (学号, 身份证号, 车牌号 …)
    QSpinBox *headerSpin;     // the header's row, counted from 1 among the rows read
    QSpinBox *firstLineSpin, *lastLineSpin; // the file's lines the data is taken from; 0: from the start / to the end
    QComboBox *profileCombo;  // the saved matches of the table, and 上次的设置
    QLineEdit *profileNameEdit;
    QPushButton *saveProfileButton, *removeProfileButton;
    QTableWidget *previewTable; // the first rows as read
    QTableWidget *matchTable;   // one row per column of the table: its caption, the file's column
    QCheckBox *skipCheck;       // 跳过被拒绝的行
    QPushButton *dryRunButton, *runButton, *refusedButton, *closeButton;
    QLabel *resultLabel;
    QTableWidget *resultTable;  // one row per data row: line, outcome, reasons

    // Reads the file named in fileEdit with the chosen sheet, encoding and delimiter.
    void loadFile();
    // The dry run (nothing written) or the run; returns the report.
    importer::Report runImport(bool dryRun);
    // The refused rows with their reasons: a workbook for a .xlsx name (the grids' own export), CSV
    // otherwise.
    void saveRefused(const QString &path);
    // Applies the saved match of that name (in profileCombo) to the file read.
    void applyProfile(const QString &name);
    // Saves the current match under the name in profileNameEdit.
    void saveProfile();
    // How long an import runs before its progress shows, with 取消 (tests show it at once).
    int progressDelayMs = 500;

protected:
    void build() override;

private:
    void browse();
    void readGrid();
    void fillPreview();
    void fillMatches();
    void showReport(const importer::Report &report, bool dryRun);
    importer::Options options(bool dryRun) const;
    void fillKeys();
    void fillProfiles();
    importer::Profile currentProfile() const;

    QString loadedPath_;
    importfile::Grid grid_;
    importer::Report lastReport_;
    importer::Options lastOptions_; // what lastReport_ was run with
    bool hasReport_ = false;
    bool filling_ = false;
};

extern TimportWindow *importWindow;
