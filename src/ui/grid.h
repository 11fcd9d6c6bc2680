// The data grid: shows a data source's rows through columns with field, title, width, visibility
// and footer; keeps the grid's current row and the data set's current row together.
#pragma once
#include "data/dataset.h"
#include <QAbstractTableModel>
#include <QPointer>
#include <QString>
#include <QTableView>
#include <QVector>

namespace ui {

struct GridFooter {
    enum class Type { None, Sum, Fixed };
    Type type = Type::None;
    QString text; // the fixed text
};

struct GridColumn {
    QString field;  // field name in the data set; empty: an unbound column
    QString title;  // empty: the field name
    int width = -1; // pixels; -1: the grid's default width
    bool visible = true;
    GridFooter footer;
};

class DataGrid;

class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(DataGrid *grid);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void refresh() { beginResetModel(); endResetModel(); }
    using QAbstractTableModel::beginInsertRows;
    using QAbstractTableModel::beginRemoveRows;
    using QAbstractTableModel::endInsertRows;
    using QAbstractTableModel::endRemoveRows;

private:
    DataGrid *grid_;
};

class DataGrid : public QTableView {
    Q_OBJECT
public:
    static constexpr int kDefaultColumnWidth = 100;

    explicit DataGrid(QWidget *parent = nullptr, const QString &name = {});

    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return source_; }
    DataSet *dataSet() const; // the data source's data set, or null

    // Fixed columns. Without any, the grid shows every field of the data set, titled by name,
    // at the default width (columns follow the open result).
    void setColumns(const QVector<GridColumn> &columns);
    void clearColumns(); // back to the columns of the result, at default widths
    // The columns as shown now (fixed ones, or those of the result).
    const QVector<GridColumn> &columns() const { return columns_; }
    int columnCountShown() const { return int(columns_.size()); }
    void setColumnWidthPx(int column, int width); // 0-based; keeps columns() in step
    int columnWidthPx(int column) const;
    QString columnTitle(int column) const;

    void setFooterRowCount(int count) { footerRows_ = count; }
    int footerRowCount() const { return footerRows_; }
    // The running sum of a field over the rows shown (values that are not numbers count 0).
    double sum(const QString &field) const;

    // The text of a cell as shown (row among the data set's rows, column among columns()).
    QString cellText(int row, int column) const;
    void clickCell(int row, int column); // as a mouse click on that cell

signals:
    void cellClick(); // a click on a data cell, after its row became the current row
    void rowMovedByKeyboard(); // arrows, page keys, Home, End: another row became the current row

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class GridModel;
    void rebuildColumns();
    void applyWidths();
    void onReset();
    void syncCurrentFromDataSet(int row);

    QPointer<DataSource> source_;
    QPointer<DataSet> connected_;
    GridModel *model_;
    QVector<GridColumn> columns_;
    QVector<int> fieldOf_; // column -> field index in the data set, -1 unbound
    bool fixed_ = false;
    int footerRows_ = 0;
    bool syncing_ = false;
    bool readFailed_ = false; // reading rows on demand failed since the last reset
};

} // namespace ui
