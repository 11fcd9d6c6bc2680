// The vehicle register: lists the vehicles, registers one against a department and a coach, deletes one.
#pragma once
#include "data/sqlparams.h"
#include "forms/common/registerform.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

class TfrmBj : public forms::RegisterForm {
    Q_OBJECT
public:
    explicit TfrmBj(QWidget *parent = nullptr);

    QLabel *Label3;
    QComboBox *FlatComboBox1;
    QLabel *Label2;
    QComboBox *FlatComboBox2;
    QLabel *Label4;
    QLineEdit *Edit1;
    QLabel *Label1;
    QLineEdit *Edit2;

private:
    void buildRegister() override;
    void FormCreate() override;
    QVector<SqlStatement> creationReads() override;
    void b_bcClick() override;
    void deleteConfirmed() override;
    int ChosenRow() const;
    void AddChecked(SqlParams values);
    int chosenRow() const override; // the row the boxes show (ChosenRow)
};

extern TfrmBj *frmBj;
