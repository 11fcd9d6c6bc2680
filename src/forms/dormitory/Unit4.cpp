// Dormitory building entry: generates a building's rooms.
#include "forms/dormitory/Unit4.h"
#include "app/datamodule.h"
#include "data/dberror.h"
#include "forms/dormitory/Unit10.h"
#include "ui/guard.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include <QGridLayout>
#include <climits>

Tsskxxll *sskxxll = nullptr;

namespace {
// A decimal integer, as the user typed it (blanks around it allowed); anything else is an error.
int toInteger(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw DbError(QStringLiteral("'%1' 不是有效的整数").arg(text));
    return value;
}
} // namespace

Tsskxxll::Tsskxxll(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("sskxxll"));
    setWindowTitle(QStringLiteral("宿舍库信息录入"));

    Label1 = ui::newLabel(this, QStringLiteral("Label1"), QStringLiteral("请给宿舍楼命名："));
    FlatEdit1 = ui::newEdit(this, QStringLiteral("FlatEdit1"));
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
    // Floor by floor, each floor in ascending room order; stops after `limit` rows when limit >= 0.
    auto insert = [&](qint64 limit, qint64 &written) {
        q->close();
        q->clearSql();
        q->setSql(QStringLiteral("insert into sskxx(sslh, ssh) values(:sslh, :ssh)"));
        q->setParam(QStringLiteral("sslh"), building);
        for (int f = 1; f <= floors; ++f) {
            for (int r = 1; r <= roomsPerFloor; ++r) {
                if (limit >= 0 && written >= limit)
                    return;
                q->setParam(QStringLiteral("ssh"), f * 100 + r);
                q->execSql();
                ++written;
            }
        }
        q->close();
    };

    qint64 written = 0;
    connection->beginTransaction();
    try {
        insert(-1, written);
        connection->commit();
    } catch (...) {
        // Some servers give up the whole transaction on a refused row: write the rows before it
        // again, commit them, and report the refusal.
        connection->rollback();
        q->close();
        if (written > 0) {
            const qint64 kept = written;
            qint64 again = 0;
            connection->beginTransaction();
            try {
                insert(kept, again);
                connection->commit();
            } catch (...) {
                connection->rollback();
                throw;
            }
        }
        throw;
    }
}

void Tsskxxll::FormClose()
{
    if (sjcz)
        sjcz->close();
}
