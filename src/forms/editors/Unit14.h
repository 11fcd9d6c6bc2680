// Coach register: the coaches' names, sexes and telephone numbers in a table editor.
#pragma once
#include "forms/common/tableeditor.h"

class TForm14 : public forms::TableEditorForm, public forms::StandardButtons {
    Q_OBJECT
public:
    explicit TForm14(QWidget *parent = nullptr);

    QLabel *Label1, *Label2, *Label3;
    QLineEdit *Edit1, *Edit2;
    QComboBox *ComboBox1;

private:
    void buildControls() override;
    // Runs `write`; the database's refusal to delete or rename the coach `name` (as stored) that
    // sessions name goes on as the sessions counted.
    void explainRefusal(const std::function<void()> &write, const QString &name, bool rename);
};

extern TForm14 *Form14;
