// Grades: what was graded, its kind, weeks, terms and two scores, in a table editor.
#pragma once
#include "forms/common/tableeditor.h"

class Tf23 : public forms::TableEditorForm, public forms::StandardButtons {
    Q_OBJECT
public:
    explicit Tf23(QWidget *parent = nullptr);

    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6;
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5;
    QComboBox *ComboBox1;

private:
    void buildControls() override;
};

extern Tf23 *f23;
