// The trainee's name beside the number in the school's record grids: names looked up as the rows
// show, once per number, and forgotten when the window is shown again.
#pragma once
#include "ui/grid.h"
#include <QHash>
#include <QString>

class Connection;

namespace school {

class TraineeNames {
public:
    // The name of the trainee numbered `number` (on the default connection, as the
    // record tables are), empty for a number the register does not hold.
    QString nameOf(const QString &number);
    void forget() { names_.clear(); }
    // A grid column over the field `numberField` that shows the trainee's name, titled 姓名.
    ui::GridColumn column(const QString &numberField, int width = 80);

private:
    QHash<QString, QString> names_;
};

} // namespace school
