// Dormitory building entry: generates a building's rooms.
#pragma once
#include "ui/form.h"
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class Tsskxxll : public ui::Form {
    Q_OBJECT
public:
    explicit Tsskxxll(QWidget *parent = nullptr);

    QLabel *Label1, *Label2, *Label3, *Label4;
    QLineEdit *FlatEdit1, *FlatEdit2, *FlatEdit3;
    QPushButton *FlatSpeedButton1;

    // Rooms per floor at most: room numbers are floor * 100 + position.
    static constexpr int kMaxRoomsPerFloor = 100;

protected:
    void FormClose() override;

private:
    void FlatSpeedButton1Click();
    void FlatEdit3KeyPress();
    // Inserts the rooms in order, all in one transaction (a statement per floor); on a refused
    // row the rows before it are committed and the error goes on to the caller.
    void writeRooms(const QString &building, int floors, int roomsPerFloor);

private:
    void build() override;
};

extern Tsskxxll *sskxxll;
