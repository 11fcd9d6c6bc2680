// Licence grade register: grade names and their amounts in a table editor.
#pragma once
#include "forms/common/tableeditor.h"

class TnwFrm : public forms::TableEditorForm, public forms::StandardButtons {
    Q_OBJECT
public:
    explicit TnwFrm(QWidget *parent = nullptr);

    QLabel *Label1, *Label3;
    QLineEdit *Edit1, *Edit2;

private:
    void buildControls() override;
};

extern TnwFrm *nwFrm;
