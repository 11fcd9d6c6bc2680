// Trainees' names for the record grids, read one number at a time as rows are shown.
#include "forms/school/traineeNames.h"
#include "data/connectionuse.h"
#include "data/school.h"

namespace school {

QString TraineeNames::nameOf(const QString &number)
{
    const QString key = number.trimmed();
    if (key.isEmpty())
        return {};
    const auto known = names_.constFind(key);
    if (known != names_.constEnd())
        return *known;
    QString name;
    try {
        if (Connection *c = conn::defaultConnection())
            if (const auto trainee = findTrainee(*c, key))
                name = trainee->name;
    } catch (...) {
        return {}; // painting a cell never reports: the window's own reads do
    }
    names_.insert(key, name);
    return name;
}

ui::GridColumn TraineeNames::column(const QString &numberField, int width)
{
    ui::GridColumn c{numberField, QStringLiteral("姓名"), width};
    c.shows = [this](const QString &number) { return nameOf(number); };
    return c;
}

} // namespace school
