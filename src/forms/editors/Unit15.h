// Dormitory rewards and penalties: entries appended to tab2, never changed or removed.
#pragma once
#include "forms/common/tableeditor.h"

class TForm15 : public forms::TableEditorForm {
    Q_OBJECT
public:
    explicit TForm15(QWidget *parent = nullptr);

    QLabel *Label1, *Label2, *Label3, *Label4;
    QLineEdit *Edit1, *Edit2, *Edit3;
    QComboBox *ComboBox1;
    QPushButton *Button1, *Button2, *Button4, *Button3;

private:
    void Button2Click() override; // 取消

private:
    void buildControls() override;
};

extern TForm15 *Form15;
