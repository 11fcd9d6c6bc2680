// Regulations: the eight texts of a regulation row in a table editor.
#pragma once
#include "forms/common/tableeditor.h"

class Tf20 : public forms::TableEditorForm, public forms::StandardButtons {
    Q_OBJECT
public:
    explicit Tf20(QWidget *parent = nullptr);

    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8;
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8;

private:
    void buildControls() override;
};

extern Tf20 *f20;
