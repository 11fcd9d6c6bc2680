// A pick list over a result read on demand: the entries a combo box's popup shows are read as it
// pages through them, so a list of a million trainees costs what one screen of them costs.
#pragma once
#include "data/sqlparams.h"
#include <QAbstractListModel>
#include <QStringList>

class Query;

namespace ui {

class PickListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // `leading` entries first (a placeholder), then the texts of column `column` of `result`, which
    // the model takes over (it becomes the model's child).
    PickListModel(const QStringList &leading, Query *result, int column, const SqlParams &params, QObject *parent);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // A combo box looks up the text typed into it when its box loses focus: an exact look-up asks
    // the database whether the text is there before any row is read for it.
    QModelIndexList match(const QModelIndex &start, int role, const QVariant &value, int hits,
                          Qt::MatchFlags flags) const override;

    Query *result() const { return result_; }

private:
    QStringList leading_;
    Query *result_;
    int column_;
    SqlParams params_; // the values of the result's statement
};

} // namespace ui
