// Housekeeping evaluations and, under them, the violations recorded for the trainee in the number box.
#pragma once
#include "forms/common/tableeditor.h"

class Tf22 : public forms::TableEditorForm, public forms::StandardButtons {
    Q_OBJECT
public:
    explicit Tf22(QWidget *parent = nullptr);

    QLabel *Label1, *Label2, *Label3;
    QLineEdit *Edit1;
    QComboBox *ComboBox1, *ComboBox2;
    QPushButton *Button6;
    ui::DataGrid *DBGridEh2;
    Table *ADOTable2;
    DataSource *DataSource2;

private:
    void DBGridEh1CellClick() override;
    void Button6Click();

private:
    void buildControls() override;
};

extern Tf22 *f22;
