// The data grid over a data source: columns, current-row sync, sums and cell clicks.
#include "ui/grid.h"
#include <algorithm>
#include "data/dataset.h"
#include "ui/guard.h"
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QTimer>

namespace ui {

GridModel::GridModel(DataGrid *grid) : QAbstractTableModel(grid), grid_(grid) {}

int GridModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    DataSet *ds = grid_->dataSet();
    return ds && ds->isOpen() ? ds->recordCount() : 0;
}

int GridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(grid_->columns_.size());
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        // Painting may read rows that were not read yet; a read that fails shows its error once
        // (after the painting) and the cells stay empty until the data set is opened again.
        if (grid_->readFailed_)
            return {};
        try {
            return grid_->cellText(index.row(), index.column());
        } catch (...) {
            grid_->readFailed_ = true;
            const std::exception_ptr error = std::current_exception();
            QTimer::singleShot(0, grid_, [error] { reportException(error); });
        }
    }
    return {};
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return grid_->columnTitle(section);
    return QVariant();
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

DataGrid::DataGrid(QWidget *parent, const QString &name) : QTableView(parent), model_(new GridModel(this))
{
    if (!name.isEmpty())
        setObjectName(name);
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(22);
    verticalHeader()->setFixedWidth(14); // the row indicator
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultSectionSize(kDefaultColumnWidth);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (syncing_ || !current.isValid())
                    return;
                if (DataSet *ds = dataSet()) {
                    syncing_ = true;
                    ds->setCurrentRow(current.row());
                    syncing_ = false;
                }
            });
    connect(this, &QTableView::clicked, this, [this](const QModelIndex &index) {
        if (!index.isValid())
            return;
        if (DataSet *ds = dataSet())
            ds->setCurrentRow(index.row());
        emit cellClick();
    });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (section >= 0 && section < columns_.size() && !isColumnHidden(section))
            columns_[section].width = size;
    });
}

DataSet *DataGrid::dataSet() const { return source_ ? source_->dataSet() : nullptr; }

void DataGrid::setDataSource(DataSource *source)
{
    source_ = source;
    onReset();
}

void DataGrid::onReset()
{
    DataSet *ds = dataSet();
    if (connected_ != ds) {
        if (connected_)
            disconnect(connected_, nullptr, this, nullptr);
        connected_ = ds;
        if (ds) {
            connect(ds, &DataSet::reset, this, [this] { onReset(); });
            connect(ds, &DataSet::rowInserted, this, [this](int row) {
                model_->beginInsertRows({}, row, row);
                model_->endInsertRows();
            });
            connect(ds, &DataSet::rowRemoved, this, [this](int row) {
                // The view would move its current row on its own (to the row above); the data set
                // says which row is current now, and the view follows it.
                const bool wasSyncing = syncing_;
                syncing_ = true;
                model_->beginRemoveRows({}, row, row);
                model_->endRemoveRows();
                syncing_ = wasSyncing;
            });
            connect(ds, &DataSet::rowChanged, this, [this](int row) {
                emit model_->dataChanged(model_->index(row, 0), model_->index(row, model_->columnCount() - 1));
            });
            connect(ds, &DataSet::currentChanged, this, [this](int row) { syncCurrentFromDataSet(row); });
        }
    }
    readFailed_ = false;
    rebuildColumns();
    model_->refresh();
    applyWidths();
    if (ds)
        syncCurrentFromDataSet(ds->currentRow());
}

void DataGrid::keyPressEvent(QKeyEvent *event)
{
    const int before = currentIndex().row();
    QTableView::keyPressEvent(event);
    if (currentIndex().row() != before && currentIndex().isValid())
        emit rowMovedByKeyboard();
}

void DataGrid::syncCurrentFromDataSet(int row)
{
    if (syncing_)
        return;
    syncing_ = true;
    if (row >= 0 && row < model_->rowCount()) {
        const int col = currentIndex().isValid() ? currentIndex().column() : 0;
        const QModelIndex idx = model_->index(row, qBound(0, col, qMax(0, model_->columnCount() - 1)));
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(idx);
    } else {
        selectionModel()->clearSelection();
    }
    syncing_ = false;
}

void DataGrid::rebuildColumns()
{
    DataSet *ds = dataSet();
    if (!fixed_) {
        // Columns follow the open result; widths set since the last reset stay while the fields stay.
        QVector<GridColumn> cols;
        if (ds && ds->isOpen()) {
            for (int f = 0; f < ds->fieldCount(); ++f) {
                GridColumn c;
                c.field = ds->fieldName(f);
                if (f < columns_.size() && columns_.at(f).field == c.field)
                    c.width = columns_.at(f).width;
                cols << c;
            }
        }
        columns_ = cols;
    }
    fieldOf_.clear();
    for (const GridColumn &c : columns_)
        fieldOf_ << (ds && !c.field.trimmed().isEmpty() ? ds->fieldIndex(c.field.trimmed()) : -1);
}

void DataGrid::applyWidths()
{
    for (int i = 0; i < columns_.size(); ++i) {
        setColumnHidden(i, !columns_.at(i).visible);
        const int w = columns_.at(i).width;
        // A column given no width takes the default, or more where its title or the rows on
        // screen need it (a number of twelve digits is not cut to "202000…").
        horizontalHeader()->resizeSection(
            i, w >= 0 ? w : std::max({kDefaultColumnWidth, sizeHintForColumn(i), horizontalHeader()->sectionSizeHint(i)}));
    }
}

void DataGrid::setColumns(const QVector<GridColumn> &columns)
{
    columns_ = columns;
    fixed_ = true;
    rebuildColumns();
    model_->refresh();
    applyWidths();
    if (DataSet *ds = dataSet())
        syncCurrentFromDataSet(ds->currentRow());
}

void DataGrid::clearColumns()
{
    fixed_ = false;
    columns_.clear();
    rebuildColumns();
    model_->refresh();
    applyWidths();
    if (DataSet *ds = dataSet())
        syncCurrentFromDataSet(ds->currentRow());
}

void DataGrid::setColumnWidthPx(int column, int width)
{
    if (column < 0 || column >= columns_.size())
        return;
    columns_[column].width = width;
    horizontalHeader()->resizeSection(column, width);
}

int DataGrid::columnWidthPx(int column) const
{
    if (column < 0 || column >= columns_.size())
        return 0;
    const int w = columns_.at(column).width;
    return w >= 0 ? w : kDefaultColumnWidth;
}

QString DataGrid::columnTitle(int column) const
{
    if (column < 0 || column >= columns_.size())
        return {};
    const GridColumn &c = columns_.at(column);
    return c.title.isEmpty() ? c.field : c.title;
}

double DataGrid::sum(const QString &field) const
{
    DataSet *ds = dataSet();
    if (!ds || !ds->isOpen())
        return 0;
    const int f = ds->fieldIndex(field);
    if (f < 0)
        return 0;
    double total = 0;
    for (int r = 0; r < ds->recordCount(); ++r) {
        bool ok = false;
        const double v = ds->text(r, f).trimmed().toDouble(&ok);
        if (ok)
            total += v;
    }
    return total;
}

QString DataGrid::cellText(int row, int column) const
{
    DataSet *ds = dataSet();
    if (!ds || column < 0 || column >= fieldOf_.size())
        return {};
    const int f = fieldOf_.at(column);
    return f < 0 ? QString() : ds->text(row, f);
}

void DataGrid::clickCell(int row, int column)
{
    const QModelIndex idx = model_->index(row, column);
    if (!idx.isValid())
        return;
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    emit clicked(idx);
}

} // namespace ui
