// Named values of a statement: what the connection binds and what the dialect's wording adds to.
#pragma once
#include <QString>
#include <QVariant>
#include <QVector>
#include <utility>

using SqlParams = QVector<std::pair<QString, QVariant>>; // named parameters, names without ':'

// A statement with the values it binds.
struct SqlStatement {
    QString sql; // empty: there is nothing to run on this backend
    SqlParams params;
};
