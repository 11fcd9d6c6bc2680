// Dormitory building entry: generates a building's rooms.
#include "forms/dormitory/Unit4.h"
#include "data/changelog.h"
#include "data/connectionuse.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/query.h"
#include "data/text.h"
#include "ui/guard.h"
#include "ui/inputcheck.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include <QGridLayout>
#include <algorithm>
#include <climits>
#include <exception>
#include <functional>

Tsskxxll *sskxxll = nullptr;

namespace {
// A decimal integer, as the user typed it (blanks around it allowed); anything else is an error.
int toInteger(const QString &text)
{
    bool ok = false;
    const int value = trimBlanks(text).toInt(&ok, 10);
    if (!ok)
        throw DbError(QStringLiteral("'%1' 不是有效的整数").arg(text));
    return value;
}
} // namespace

Tsskxxll::Tsskxxll(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("sskxxll"));
    setWindowTitle(QStringLiteral("宿舍库信息录入"));
    buildOrDefer();
}

void Tsskxxll::build()
{
    Label1 = ui::newLabel(this, QStringLiteral("Label1"), QStringLiteral("请给宿舍楼命名："));
    FlatEdit1 = ui::newEdit(this, QStringLiteral("FlatEdit1"));
    ui::bindToColumn(FlatEdit1, Label1, QStringLiteral("sskxx"), QStringLiteral("sslh"));
    Label2 = ui::newLabel(this, QStringLiteral("Label2"), QStringLiteral("号楼"));
    Label3 = ui::newLabel(this, QStringLiteral("Label3"), QStringLiteral("该新宿舍楼的层数："));
    FlatEdit2 = ui::newEdit(this, QStringLiteral("FlatEdit2"));
    Label4 = ui::newLabel(this, QStringLiteral("Label4"), QStringLiteral("该新宿舍楼每层的宿舍数："));
    FlatEdit3 = ui::newEdit(this, QStringLiteral("FlatEdit3"));
    FlatSpeedButton1 = ui::newButton(this, QStringLiteral("FlatSpeedButton1"), QStringLiteral("添加新宿舍入库"));

    auto *grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(FlatEdit1, 0, 1);
    grid->addWidget(Label2, 0, 2);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(FlatEdit2, 1, 1);
    grid->addWidget(Label4, 2, 0);
    grid->addWidget(FlatEdit3, 2, 1);
    grid->addWidget(FlatSpeedButton1, 3, 0, 1, 3, Qt::AlignCenter);
    setTabOrder(FlatEdit1, FlatEdit2);
    setTabOrder(FlatEdit2, FlatEdit3);
    setTabOrder(FlatEdit3, FlatSpeedButton1);

    ui::on(FlatSpeedButton1, &QPushButton::clicked, this, &Tsskxxll::FlatSpeedButton1Click);
    ui::onEnter(FlatEdit3, [this] { FlatEdit3KeyPress(); });
}

void Tsskxxll::FlatEdit3KeyPress() { FlatSpeedButton1->click(); }

void Tsskxxll::FlatSpeedButton1Click()
{
    ui::checkInput({FlatEdit1});
    const QString building = FlatEdit1->text();
    const int floors = toInteger(FlatEdit2->text());
    int roomsPerFloor = 0;
    if (floors >= 1) {
        // Converted before the first floor is written, so a bad text writes nothing.
        roomsPerFloor = toInteger(FlatEdit3->text());
        // More than 100 rooms would give the last rooms of a floor the numbers of the next one.
        if (roomsPerFloor > kMaxRoomsPerFloor) {
            ui::showMessage(QStringLiteral("每层宿舍数不能超过%1").arg(kMaxRoomsPerFloor));
            return;
        }
        // The highest number, floors * 100 + rooms, must fit the room number column.
        if (roomsPerFloor >= 1 && floors > (INT_MAX - roomsPerFloor) / 100) {
            ui::showMessage(QStringLiteral("层数太大，宿舍号超出范围"));
            return;
        }
    }
    if (floors >= 1 && roomsPerFloor >= 1)
        writeRooms(building, floors, roomsPerFloor);
    ui::showMessage(QStringLiteral("添加新宿舍入库成功，按确定返回"));
}

void Tsskxxll::writeRooms(const QString &building, int floors, int roomsPerFloor)
{
    Connection *connection = dm->ADOConnection1;
    Query *q = dm->ADOQuery2;
    // The rooms in order, floor by floor and each floor in ascending order: room i of the building.
    const qint64 total = qint64(floors) * roomsPerFloor;
    auto room = [&](qint64 i) { return int((i / roomsPerFloor + 1) * 100 + i % roomsPerFloor + 1); };

    // Rooms [from, to) in one statement, every value bound.
    auto insert = [&](qint64 from, qint64 to) {
        QString sql = QStringLiteral("insert into sskxx(sslh, ssh) values");
        for (qint64 i = from; i < to; ++i)
            sql += QStringLiteral("%1(:sslh, :r%2)").arg(i == from ? QString() : QStringLiteral(", ")).arg(i - from);
        SqlParams params{{QStringLiteral("sslh"), building}};
        for (qint64 i = from; i < to; ++i)
            params.append({QStringLiteral("r%1").arg(i - from), room(i)});
        changelog::rerun(*q, QStringLiteral("sskxx"), sql, params);
        q->close();
    };
    // Rooms [from, to), a floor per statement; `written` follows the rows that went in.
    auto insertFloors = [&](qint64 from, qint64 to, qint64 &written) {
        for (qint64 i = from; i < to; i += roomsPerFloor) {
            const qint64 end = std::min(to, i + roomsPerFloor);
            insert(i, end);
            written = end;
        }
    };
    auto inTransaction = [&](const std::function<void()> &work) { conn::runInTransaction(*connection, work); };

    qint64 floorsDone = 0;
    try {
        inTransaction([&] { insertFloors(0, total, floorsDone); });
        return;
    } catch (...) {
    }
    // A row was refused (and some servers give up the whole transaction then): write the floors
    // before it again and its floor row by row, to find the refused row.
    qint64 good = 0;
    std::exception_ptr refusal;
    try {
        inTransaction([&] {
            insertFloors(0, floorsDone, good);
            for (qint64 i = floorsDone; i < total; ++i) {
                insert(i, i + 1);
                good = i + 1;
            }
        });
        return; // it went in this time
    } catch (...) {
        refusal = std::current_exception();
    }
    // Keep the rows before the refused one, then report the refusal.
    if (good > 0) {
        inTransaction([&] {
            qint64 written = 0;
            insertFloors(0, std::min(floorsDone, good), written);
            if (good > floorsDone)
                insert(floorsDone, good);
        });
    }
    std::rethrow_exception(refusal);
}

void Tsskxxll::FormClose()
{
    askLauncherToClose();
}
