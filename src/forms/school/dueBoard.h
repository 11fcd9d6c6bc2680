// 到期提醒: what is due within the set number of days, grouped with counts: permits expiring,
// trainees with one booking left, retakes now allowed, vehicles' inspection and insurance,
// instalments due. Each row opens the window where it is dealt with. Shown after a login when anything is due.
#pragma once
#include "data/school.h"
#include "ui/form.h"
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

class MemoryDataSet;
namespace ui { class DataGrid; }

class TdueBoard : public ui::Form {
    Q_OBJECT
public:
    explicit TdueBoard(QWidget *parent = nullptr);

    QLabel *summaryLabel;
    QTreeWidget *dueTree; // one top-level item per group ("title（count）"), a child per row
    QPushButton *openButton, *refreshButton, *printButton, *exportButton, *closeButton;
    // The board's rows as a grid (not shown): what 打印 prints and 导出 exports, a row per item
    // under its group's title.
    ui::DataGrid *dueGrid;

    // Reads what is due now.
    void refresh();
    const QVector<school::DueItem> &items() const { return items_; }
    // After a login: reads what is due and shows the board when anything is.
    void showIfDue();

protected:
    void FormShow() override;

private:
    void build() override;
    void openButtonClick();
    void printButtonClick();
    void exportButtonClick();
    void read();
    void fill();
    school::Settings settings_;
    QVector<school::DueItem> items_;
    MemoryDataSet *dueRows_ = nullptr;
    bool fresh_ = false; // read by showIfDue just now: the showing need not read again
};

extern TdueBoard *dueBoard;
