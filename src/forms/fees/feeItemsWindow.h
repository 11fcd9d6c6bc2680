// 收费项目: what the school charges for, per licence grade or for every grade (等级 left empty), with
// the amount typed and shown in yuan and kept in fen. A changed price holds for charges from then
// on: every charge keeps the amount it was made with.
#pragma once
#include "forms/common/tableeditor.h"

class TfeeItemsWindow : public forms::TableEditorForm, public forms::StandardButtons {
    Q_OBJECT
public:
    explicit TfeeItemsWindow(QWidget *parent = nullptr);

    QLabel *Label1, *Label2, *Label3, *Label4;
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4; // 名称, 等级, 金额 (元), 备注

protected:
    void FormShow() override;

private:
    void buildControls() override;
    // A row's amount shows in yuan in its box, as the grid shows it.
    void DBGridEh1CellClick() override;
};

extern TfeeItemsWindow *feeItemsWindow;
