// The named parameters of a statement, apart from the connection that runs it: headers that only
// pass them on need nothing else of the data layer.
#pragma once
#include <QString>
#include <QVariant>
#include <QVector>
#include <utility>

using SqlParams = QVector<std::pair<QString, QVariant>>; // named parameters, names without ':'
