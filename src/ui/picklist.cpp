// Pick lists read on demand.
#include "ui/picklist.h"
#include "data/connectionuse.h"
#include "data/dialect.h"
#include "data/query.h"
#include <QSqlQuery>

namespace ui {

// Presents a few fixed entries followed by one column of a query result as a single flat list, in
// which a result row sits below its list row by the number of fixed entries. Views read texts
// through data() one row at a time. match() first lets the database rule out a text that is not
// there, and only then walks the rows through the base class.
PickListModel::PickListModel(const QStringList &leading, Query *result, int column, const SqlParams &params,
                             QObject *parent)
    : QAbstractListModel(parent), leading_(leading), result_(result), column_(column), params_(params)
{
    result_->setParent(this);
}

int PickListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(leading_.size()) + result_->recordCount();
}

QVariant PickListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const int row = index.row();
    if (row < leading_.size())
        return leading_.at(row);
    try {
        // With 2 leading entries, list row 5 reads result row 3.
        return result_->text(row - int(leading_.size()), column_);
    } catch (...) {
        return {}; // a row that cannot be read shows empty; the list's statement reported already
    }
}

QModelIndexList PickListModel::match(const QModelIndex &start, int role, const QVariant &value, int hits,
                                     Qt::MatchFlags flags) const
{
    const Qt::MatchFlags kind = flags & Qt::MatchTypeMask;
    // The database answers for the whole result and for equal text only, so the short cut is
    // limited to case-sensitive whole-text searches that start at row 0.
    const bool exact = (kind == Qt::MatchExactly || kind == Qt::MatchFixedString) && (flags & Qt::MatchCaseSensitive)
                       && !(flags & Qt::MatchWrap) && start.row() == 0
                       && (role == Qt::DisplayRole || role == Qt::EditRole);
    if (exact && !result_->isComplete()) {
        const QString text = value.toString();
        // Leading entries are not in the result, so the database would wrongly deny them.
        bool inLeading = leading_.contains(text);
        if (!inLeading) {
            // The list's own statement, asked for the text: an index on the column answers at once.
            Connection *c = result_->connection();
            const QString column = SqlDialect::of(c).quoteIdentifier(result_->fieldName(column_));
            bool found = false;
            // A copy, since the inner statement needs its own values as well and params_ must stay
            // unchanged for the next look-up.
            SqlParams params = params_;
            params.append({QStringLiteral("jx_text"), text});
            // The line breaks around the inner statement keep a "--" comment at its end from
            // swallowing the closing bracket.
            conn::execute(*c, QStringLiteral("select 1 from (\n%1\n) jx_pick where %2 = :jx_text limit 1").arg(result_->sql(), column),
                          params, [&](QSqlQuery &q) { found = q.next(); });
            if (!found)
                return {};
        }
    }
    try {
        return QAbstractListModel::match(start, role, value, hits, flags);
    } catch (...) {
        return {};
    }
}

} // namespace ui
