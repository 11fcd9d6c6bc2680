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
    QSpinBox *headerSpin;     // the header's row, counted from 1 among the rows read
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
    void saveRefused(const QString &path);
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

    QString loadedPath_;
    importfile::Grid grid_;
    importer::Report lastReport_;
    importer::Options lastOptions_; // what lastReport_ was run with
    bool hasReport_ = false;
    bool filling_ = false;
};

extern TimportWindow *importWindow;
