// 车辆年检与保险: each vehicle's inspection and insurance expiry dates, kept in a table editor.
#pragma once
#include "forms/common/tableeditor.h"

class TvehicleDueWindow : public forms::TableEditorForm, public forms::StandardButtons {
    Q_OBJECT
public:
    explicit TvehicleDueWindow(QWidget *parent = nullptr);

    QLabel *Label1, *Label2, *Label3, *Label4;
    QComboBox *ComboBox1;         // 车牌
    QLineEdit *Edit1, *Edit2, *Edit3; // 年检到期, 保险到期, 备注

    // Opens the window with the plate's row chosen (or the plate in its box).
    void openFor(const QString &plate);

protected:
    void FormShow() override;

private:
    void buildControls() override;
    QString pendingPlate_;
    bool pending_ = false;
};

extern TvehicleDueWindow *vehicleDueWindow;
