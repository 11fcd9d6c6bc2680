// The data grid over a data source: columns, current-row sync, sums and cell clicks.
#include "ui/grid.h"
#include "data/permissions.h"
#include "data/edition.h"
#include "ui/fonts.h"
#include <algorithm>
#include "data/dataset.h"
#include "data/edition.h"
#include "ui/form.h"
#include "ui/gridexport.h"
#include "ui/guard.h"
#include "ui/userlayout.h"
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSettings>
#include <QTimer>
#include <QToolButton>

namespace ui {

GridModel::GridModel(DataGrid *grid) : QAbstractTableModel(grid), grid_(grid) {}

int GridModel::rowCount(const QModelIndex &parent) const
{
    // A table has no rows below a cell, so a valid parent gets 0; columnCount() follows the same
    // rule.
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
            // The exception is held by pointer because it must outlive this catch block: the timer
            // reports it from the event loop, once the view has finished asking for cells.
            // readFailed_ is set first, so the other cells of the same painting do not each report
            // it.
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
    // Several rows may be selected (with Shift and Ctrl) to be copied; the current row is the one
    // last clicked or moved to.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The school's edition: rows tall enough for Chinese in the grid's font.
    verticalHeader()->setDefaultSectionSize(edition::school() ? std::max(22, rowHeightFor(font())) : 22);
    verticalHeader()->setFixedWidth(14); // the row indicator
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultSectionSize(kDefaultColumnWidth);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // syncing_ breaks the circle between view and data set: moving the data set's row
                // emits currentChanged, which would call syncCurrentFromDataSet() and move the
                // view again. Whichever side starts the move sets the flag.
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
        // Clicking the row that is already current gives no currentRowChanged, so the data set is
        // told here as well, before the listeners of cellClick() run.
        if (DataSet *ds = dataSet())
            ds->setCurrentRow(index.row());
        emit cellClick();
    });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        // Hiding a column resizes its section to 0; the check for hidden columns keeps that 0 out
        // of the stored width, so the column has its old width when it is shown again.
        if (section >= 0 && section < columns_.size() && !isColumnHidden(section))
            columns_[section].width = size;
        // Widths set by code arrive here too. A resize counts as the user's when the mouse is down
        // on the header and applyWidths() or setColumnWidthPx() is not at work.
        if (!applying_ && headerPressed_)
            userResized_ = true;
    });
    // A double click on a column's edge fits it to its contents: the user's width too.
    connect(horizontalHeader(), &QHeaderView::sectionHandleDoubleClicked, this, [this] {
        // The timer fires after all handlers of the double click have returned, so the width saved
        // is the fitted one and not the one before it.
        QTimer::singleShot(0, this, [this] { saveRememberedWidths(); });
    });
    // Mouse events of the header go to its viewport, so the filter has to sit there for
    // eventFilter() to see the press and the release.
    horizontalHeader()->viewport()->installEventFilter(this);
    horizontalHeader()->setSectionsClickable(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { guarded([&] { cycleSort(section); }, this); });
}

DataSet *DataGrid::dataSet() const { return source_ ? source_->dataSet() : nullptr; }

void DataGrid::setDataSource(DataSource *source)
{
    source_ = source;
    onReset();
}

// Runs when the source is set and at each reset of the data set. The steps build on each other:
// columns are worked out first, the model is refreshed from them, then widths are laid on the
// header's sections, and last the current row, the sort arrow and the count are shown.
void DataGrid::onReset()
{
    DataSet *ds = dataSet();
    // A reset of the same data set must not connect again, or each signal would be handled twice.
    // When the source turns to another data set, the old one is cut off first.
    if (connected_ != ds) {
        if (connected_)
            disconnect(connected_, nullptr, this, nullptr);
        connected_ = ds;
        if (ds) {
            connect(ds, &DataSet::reset, this, [this] { onReset(); });
            connect(ds, &DataSet::rowInserted, this, [this](int row) {
                model_->beginInsertRows({}, row, row);
                model_->endInsertRows();
                updateCount();
            });
            connect(ds, &DataSet::rowRemoved, this, [this](int row) {
                // The view would move its current row on its own (to the row above); the data set
                // says which row is current now, and the view follows it.
                const bool wasSyncing = syncing_;
                syncing_ = true;
                model_->beginRemoveRows({}, row, row);
                model_->endRemoveRows();
                // The earlier value is put back instead of false, since the removal may come while
                // a sync is already under way and that one still needs the flag.
                syncing_ = wasSyncing;
                updateCount();
            });
            connect(ds, &DataSet::rowChanged, this, [this](int row) {
                emit model_->dataChanged(model_->index(row, 0), model_->index(row, model_->columnCount() - 1));
            });
            connect(ds, &DataSet::currentChanged, this, [this](int row) { syncCurrentFromDataSet(row); });
            // After the view has followed the data set (currentChanged comes first).
            connect(ds, &DataSet::currentRecordChanged, this, [this] { emit currentRowMoved(); });
        }
    }
    readFailed_ = false;
    rebuildColumns();
    model_->refresh();
    applyWidths();
    if (ds)
        syncCurrentFromDataSet(ds->currentRow());
    showSortIndicator();
    updateCount();
}

void DataGrid::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Find)) {
        guarded([&] { openFilterBar(); }, this);
        return;
    }
    // Taken before the table view sees it, because its own Copy puts just the current cell on the
    // clipboard, not the selected rows with their titles.
    if (event->matches(QKeySequence::Copy)) {
        guarded([&] { copySelectedRows(); }, this);
        return;
    }
    if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier && edition::school()) {
        guarded([&] { refresh(); }, this);
        return;
    }
    if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        // With no current cell, or one that has no place on screen, the rectangle is not valid and
        // the menu opens at the top left corner of the rows.
        const QRect cell = visualRect(currentIndex());
        showContextMenu(cell.isValid() ? cell.center() : QPoint(0, 0));
        return;
    }
    if ((event->key() == Qt::Key_Home || event->key() == Qt::Key_End) && !(event->modifiers() & Qt::ControlModifier)) {
        // Rows are chosen whole: Home and End go to the first and last row, as Ctrl+Home/End do.
        QKeyEvent rowKey(event->type(), event->key(), event->modifiers() | Qt::ControlModifier, event->text());
        QTableView::keyPressEvent(&rowKey);
    } else {
        QTableView::keyPressEvent(event);
    }
}

void DataGrid::contextMenuEvent(QContextMenuEvent *event)
{
    showContextMenu(viewport()->mapFrom(this, event->pos()));
}

// Brackets a drag of a column's edge: the press clears userResized_, sectionResized sets it as
// often as the edge moves, and the release saves once. So the settings are written one time per
// drag, and a plain click that sorts writes nothing. Header events are passed on, as the header
// needs them for its own work.
bool DataGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            headerPressed_ = true;
            userResized_ = false;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            headerPressed_ = false;
            if (userResized_) {
                userResized_ = false;
                saveRememberedWidths();
            }
        }
    } else if (watched == filterEdit_ && event->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            // Returning true ends the key here. Passed on, Esc would reach the window, where it
            // closes a dialog.
            closeFilterBar();
            return true;
        }
    }
    return QTableView::eventFilter(watched, event);
}

// Makes the view follow the data set. A row outside 0 to rowCount() - 1 means that no row is
// chosen: chooseNoRow() uses the record count for this, and the selection is cleared.
void DataGrid::syncCurrentFromDataSet(int row)
{
    if (syncing_)
        return;
    syncing_ = true;
    if (row >= 0 && row < model_->rowCount()) {
        // The current column is kept so that moving through the records does not scroll a wide
        // grid back to its first column; it is held within range because the columns may have
        // changed.
        const int col = currentIndex().isValid() ? currentIndex().column() : 0;
        const QModelIndex idx = model_->index(row, qBound(0, col, qMax(0, model_->columnCount() - 1)));
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(idx);
    } else {
        selectionModel()->clearSelection();
    }
    syncing_ = false;
}

// Works in two modes. With fixed_ the columns given to setColumns() stay; otherwise they are made
// anew from the fields of the result. In both modes the field numbers and the visibility are
// worked out again, since either may differ after a reset.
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
                // Position and name must both agree. If the fields A, B, C become A, C, then A
                // keeps its width, while C now stands at position 1, where B was, and starts
                // afresh.
                if (f < columns_.size() && columns_.at(f).field == c.field)
                    c.width = columns_.at(f).width;
                cols << c;
            }
        }
        columns_ = cols;
    }
    // One entry per column, in the same order as columns_. A column whose field the result lacks
    // gets -1: cellText() shows it empty and shownColumns() leaves it out.
    fieldOf_.clear();
    for (const GridColumn &c : columns_)
        fieldOf_ << (ds && !c.field.trimmed().isEmpty() ? ds->fieldIndex(c.field.trimmed()) : -1);
    // Money is shown only to a user with 收费 查看: a hidden column is neither printed, exported
    // nor copied, whatever the window asked for.
    const bool hideMoney = permissions::moneyHidden();
    // Worked out from wanted_ and not from the last visible value, so a money column hidden at one
    // time returns by itself once the permission allows it.
    for (int i = 0; i < columns_.size(); ++i)
        columns_[i].visible = (!fixed_ || wanted_.value(i, true))
                              && !(hideMoney && permissions::isMoneyField(columns_.at(i).field));
}

void DataGrid::applyWidths()
{
    // In the school's edition every column fits its title and the values on screen, up to a limit.
    const bool school = edition::school();
    // Each resizeSection() below emits sectionResized; the flag keeps these from being taken for
    // the user's dragging.
    applying_ = true;
    loadRememberedWidths();
    // Widths follow the rows on screen (or a first screenful), never a thousand rows into a long
    // list, which a list read a page at a time would read for them.
    horizontalHeader()->setResizeContentsPrecision(
        std::max(kFitRows, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()) + 1));
    for (int i = 0; i < columns_.size(); ++i) {
        setColumnHidden(i, !columns_.at(i).visible);
        // The user's own width goes before the one set by the window. rememberedWidth() gives -1
        // where there is none.
        if (rememberedWidth(i) > 0)
            columns_[i].width = rememberedWidth(i);
        const int w = columns_.at(i).width;
        if (school && rememberedWidth(i) <= 0) {
            // The width given is the least the column gets; fittedWidth() can widen it but not
            // narrow it.
            horizontalHeader()->resizeSection(i, fittedWidth(i, w >= 0 ? w : kDefaultColumnWidth));
            continue;
        }
        // A column given no width takes the default, or more where its title or the rows on
        // screen need it (a number of twelve digits is not cut to "202000…").
        horizontalHeader()->resizeSection(
            i, w >= 0 ? w : std::max({kDefaultColumnWidth, sizeHintForColumn(i), horizontalHeader()->sectionSizeHint(i)}));
    }
    applying_ = false;
}

int DataGrid::fittedWidth(int column, int width) const
{
    int widest = horizontalHeader()->sectionSizeHint(column);
    // The rows on screen (or the first screenful while the grid is hidden), never the whole result:
    // a long list is read as it scrolls.
    const int rows = model_->rowCount();
    // rowAt() gives -1 when no row lies at the top, as in an empty grid, and the count then starts
    // from row 0.
    const int first = std::max(0, rowAt(0));
    const int screenful = std::max(kFitRows, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()) + 1);
    for (int row = first; row < std::min(rows, first + screenful); ++row)
        widest = std::max(widest, sizeHintForIndex(model_->index(row, column)).width());
    // The limit holds back the contents, not the width asked for. With a limit of 300, a width of
    // 64 and contents of 150 give 152, contents of 500 give 300, and a width asked as 400 stays
    // 400.
    return std::max(width, std::min(widest + 2, kMaxFittedWidth));
}

// The widths and the visibility asked for are kept apart in defaultWidths_ and wanted_, because
// columns_ changes afterwards: dragging alters its widths and the money permission its visibility.
// restoreDefaultWidths() and rebuildColumns() go back to these copies.
void DataGrid::setColumns(const QVector<GridColumn> &columns)
{
    columns_ = columns;
    defaultWidths_.clear();
    wanted_.clear();
    for (const GridColumn &c : columns) {
        defaultWidths_ << c.width;
        wanted_ << c.visible;
    }
    // Must be set before rebuildColumns(), which would otherwise replace the given columns with
    // the fields of the result.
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
    defaultWidths_.clear();
    // Emptied before the rebuild, so the new columns do not take over widths from fixed columns
    // that happen to match in place and name.
    columns_.clear();
    rebuildColumns();
    model_->refresh();
    applyWidths();
    if (DataSet *ds = dataSet())
        syncCurrentFromDataSet(ds->currentRow());
}

// Sets the column's default width, to which restoreDefaultWidths() returns. What is shown may
// differ: a width remembered from the user wins, and in the school's edition the contents may
// widen it. An unknown column is ignored.
void DataGrid::setColumnWidthPx(int column, int width)
{
    if (column < 0 || column >= columns_.size())
        return;
    // Columns that follow the result have no defaults yet; the gap is filled with -1, which stands
    // for no width given.
    if (defaultWidths_.size() <= column)
        defaultWidths_.resize(column + 1, -1);
    defaultWidths_[column] = width;
    applying_ = true;
    loadRememberedWidths();
    if (rememberedWidth(column) > 0)
        width = rememberedWidth(column); // the user's own width
    else if (edition::school())
        width = fittedWidth(column, width);
    columns_[column].width = width;
    horizontalHeader()->resizeSection(column, width);
    applying_ = false;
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

// Adds up the rows the data set now counts, from the field's own text and not from what a column
// makes of it. Reads each row, so a list read by pages is read through. Gives 0 when the data set
// is closed or lacks the field.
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

// The one source of a cell's text for both painting and copying, so the two agree. A read error
// leaves this method as an exception; GridModel::data() catches it for the painting.
QString DataGrid::cellText(int row, int column) const
{
    DataSet *ds = dataSet();
    if (!ds || column < 0 || column >= fieldOf_.size())
        return {};
    const int f = fieldOf_.at(column);
    if (f < 0)
        return {};
    const GridColumn &c = columns_.at(column);
    // showsRow goes before shows: it also receives the data set and the row, so it can draw on
    // other fields of the record.
    if (c.showsRow)
        return c.showsRow(ds, row, ds->text(row, f));
    return c.shows ? c.shows(ds->text(row, f)) : ds->text(row, f);
}

// Does from code what a mouse click does: the row becomes current first, then clicked() leads to
// cellClick(). A cell outside the grid is ignored.
void DataGrid::clickCell(int row, int column)
{
    const QModelIndex idx = model_->index(row, column);
    if (!idx.isValid())
        return;
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    emit clicked(idx);
}

// ---- sorting ----

void DataGrid::cycleSort(int column)
{
    DataSet *ds = dataSet();
    const int f = fieldOf(column);
    if (!ds || !ds->isOpen() || f < 0)
        return;
    const QString field = ds->fieldName(f);
    // Clicks on one title go round in three steps: ascending, descending, then the order without a
    // sort. A click on another column starts at ascending again. Names are compared without regard
    // to case.
    if (ds->sortField().compare(field, Qt::CaseInsensitive) != 0)
        ds->setSort(field, Qt::AscendingOrder);
    else if (ds->sortOrder() == Qt::AscendingOrder)
        ds->setSort(field, Qt::DescendingOrder);
    else
        ds->setSort(QString());
}

void DataGrid::showSortIndicator()
{
    DataSet *ds = dataSet();
    int shown = -1;
    if (ds && ds->isOpen() && !ds->sortField().isEmpty()) {
        const int f = ds->fieldIndex(ds->sortField());
        // Two columns may show the same field; the first of them gets the arrow. The test for f >=
        // 0 matters because both a missing sort field and a column without a field are -1 and
        // would match.
        for (int i = 0; i < fieldOf_.size() && shown < 0; ++i)
            if (fieldOf_.at(i) == f && f >= 0)
                shown = i;
    }
    horizontalHeader()->setSortIndicatorShown(shown >= 0);
    if (shown >= 0)
        horizontalHeader()->setSortIndicator(shown, ds->sortOrder());
}

// ---- the filter bar ----

QVector<int> DataGrid::shownColumns() const
{
    // The filter, its column choice and the copied text all take their columns from here, so none
    // of them reaches a hidden column or one without a field.
    QVector<int> shown;
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_.at(i).visible && fieldOf(i) >= 0)
            shown << i;
    return shown;
}

void DataGrid::openFilterBar()
{
    // The bar is built at its first opening and afterwards only shown and hidden, so the grid is
    // moved into its new place once.
    if (!filterBar_) {
        auto *bar = new QWidget;
        bar->setObjectName(QStringLiteral("gridFilterBar"));
        // Form::watchTyping() finds this box at the window's next showing; the mark keeps a filter
        // text from raising the question about unsaved text.
        bar->setProperty(kNotContentProperty, true);
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(2, 2, 2, 2);
        row->addWidget(new QLabel(QStringLiteral("筛选:"), bar));
        filterEdit_ = new QLineEdit(bar);
        filterEdit_->setObjectName(QStringLiteral("gridFilter"));
        filterEdit_->installEventFilter(this);
        row->addWidget(filterEdit_, 1);
        filterColumn_ = new QComboBox(bar);
        filterColumn_->setObjectName(QStringLiteral("gridFilterColumn"));
        row->addWidget(filterColumn_);
        filterCount_ = new QLabel(bar);
        filterCount_->setObjectName(QStringLiteral("gridFilterCount"));
        row->addWidget(filterCount_);
        auto *close = new QToolButton(bar);
        close->setObjectName(QStringLiteral("gridFilterClose"));
        close->setText(QStringLiteral("×"));
        close->setToolTip(QStringLiteral("关闭筛选"));
        row->addWidget(close);
        connect(close, &QToolButton::clicked, this, [this] { closeFilterBar(); });
        connect(filterEdit_, &QLineEdit::textChanged, this, [this] { guarded([&] { applyFind(); }, this); });
        // activated comes from the user's choice and not from setCurrentIndex(), so refilling the
        // list below does not start a search for each change.
        connect(filterColumn_, &QComboBox::activated, this, [this] { guarded([&] { applyFind(); }, this); });
        // The bar goes under the grid: the grid and the bar take the grid's place in its layout
        // (the same cell, span and stretch); a grid placed by hand gives up the bar's height.
        QWidget *parent = parentWidget();
        QLayout *holder = nullptr;
        // The grid often lies in a layout nested within the parent's own one. indexOf() does not
        // look into nested layouts, so they are searched one by one.
        if (parent && parent->layout() && parent->layout()->indexOf(this) < 0) {
            for (QLayout *l : parent->findChildren<QLayout *>())
                if (l->indexOf(this) >= 0)
                    holder = l;
        } else if (parent) {
            holder = parent->layout();
        }
        if (holder) {
            auto *host = new QWidget(parent);
            host->setObjectName(QStringLiteral("gridFilterHost"));
            host->setSizePolicy(sizePolicy());
            // replaceWidget() hands back the old layout item, which now belongs to the caller and
            // is deleted here; the grid itself is not touched by this.
            delete holder->replaceWidget(this, host, Qt::FindDirectChildrenOnly);
            auto *column = new QVBoxLayout(host);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            column->addWidget(this, 1);
            column->addWidget(bar);
            host->show();
            // Moving the grid to a new parent hides it, so it has to be shown again.
            show();
        } else {
            bar->setParent(parent);
        }
        filterBar_ = bar;
    }
    // The column choice: every shown column, or one of them.
    const QString chosen = filterColumn_->currentIndex() > 0 ? filterColumn_->currentText() : QString();
    filterColumn_->clear();
    filterColumn_->addItem(QStringLiteral("所有列"));
    for (int c : shownColumns())
        filterColumn_->addItem(columnTitle(c), c);
    filterColumn_->setCurrentIndex(std::max(0, filterColumn_->findText(chosen)));
    if (!filterBar_->isVisible()) {
        if (!filterBar_->parentWidget()->layout() || filterBar_->parentWidget()->layout()->indexOf(filterBar_) < 0) {
            // For a grid placed by hand: at top 0 with height 200 and a bar of 28, the grid
            // shrinks to 172 and the bar starts at 172. The + 1 is needed because QRect::bottom()
            // is the last row of pixels inside, here 171.
            const int h = filterBar_->sizeHint().height();
            setGeometry(geometry().adjusted(0, 0, 0, -h));
            filterBar_->setGeometry(geometry().left(), geometry().bottom() + 1, width(), h);
        }
        filterBar_->show();
    }
    updateCount();
    filterEdit_->setFocus();
    filterEdit_->selectAll();
    if (DataSet *ds = dataSet())
        ds->prepareFind(findFieldsChosen());
}

void DataGrid::closeFilterBar()
{
    // isHidden() asks about the bar itself, so an open bar can be closed even while its window is
    // not on screen.
    if (!filterBar_ || filterBar_->isHidden())
        return;
    const bool placedByHand = !filterBar_->parentWidget()->layout()
        || filterBar_->parentWidget()->layout()->indexOf(filterBar_) < 0;
    filterBar_->hide();
    // Gives back the height taken in openFilterBar(); the bar was given exactly that height there.
    if (placedByHand)
        setGeometry(geometry().adjusted(0, 0, 0, filterBar_->height()));
    // clear() would run applyFind() through textChanged; with the signal blocked, the search is
    // lifted once, by the call below.
    const QSignalBlocker block(filterEdit_);
    filterEdit_->clear();
    guarded([&] { applyFind(); }, this);
    setFocus();
}

QStringList DataGrid::findFieldsChosen() const
{
    QStringList fields;
    DataSet *ds = dataSet();
    if (!ds || !ds->isOpen() || !filterColumn_)
        return fields;
    // -1 stands for all columns. Entry 0 of the list carries no column number, so it must not be
    // read with toInt(), which would give column 0.
    const int one = filterColumn_->currentIndex() > 0 ? filterColumn_->currentData().toInt() : -1;
    for (int c : shownColumns())
        if (one < 0 || c == one)
            fields << ds->fieldName(fieldOf(c));
    return fields;
}

void DataGrid::applyFind()
{
    DataSet *ds = dataSet();
    if (!ds || !ds->isOpen() || !filterEdit_)
        return;
    ds->setFind(filterEdit_->text(), findFieldsChosen());
    updateCount();
}

// With a search text both numbers are given, such as 显示 12 / 共 340 条: 12 rows found out of 340.
// Otherwise, and for a closed data set, there is the one number.
QString DataGrid::countText() const
{
    DataSet *ds = dataSet();
    const int shown = ds && ds->isOpen() ? ds->recordCount() : 0;
    if (ds && ds->isOpen() && !ds->findText().isEmpty())
        return QStringLiteral("显示 %1 / 共 %2 条").arg(shown).arg(ds->unfoundCount());
    return QStringLiteral("共 %1 条").arg(shown);
}

void DataGrid::updateCount()
{
    // The label exists once the filter bar has been opened; until then there is nothing to update.
    if (filterCount_)
        filterCount_->setText(countText());
}

// ---- copy ----

namespace {
// A cell of tab-separated text: one holding a tab, a line break or a quote is quoted, as
// spreadsheets read it.
QString tsvField(const QString &text)
{
    if (!text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))
        && !text.contains(QLatin1Char('"')))
        return text;
    // Quotes inside are doubled before the outer pair is added: 5" tube becomes "5"" tube".
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
} // namespace

QString DataGrid::selectedRowsText() const
{
    const QVector<int> cols = shownColumns();
    QList<int> rows;
    for (const QModelIndex &i : selectionModel()->selectedRows())
        rows << i.row();
    // With no selection the current row is taken, and with neither the text holds the titles
    // alone.
    if (rows.isEmpty() && currentIndex().isValid())
        rows << currentIndex().row();
    // The selection lists rows in the order they were picked; sorting brings them back to the
    // order on screen.
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    QStringList header;
    for (int c : cols)
        header << tsvField(columnTitle(c));
    lines << header.join(QLatin1Char('\t'));
    for (int r : rows) {
        QStringList cells;
        for (int c : cols)
            cells << tsvField(cellText(r, c));
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void DataGrid::copySelectedRows()
{
    DataSet *ds = dataSet();
    if (!ds || !ds->isOpen())
        return;
    QApplication::clipboard()->setText(selectedRowsText());
}

// ---- the context menu ----

QMenu *DataGrid::contextMenu()
{
    // Made anew at each call, so that the count and the entries fit the present state. The grid
    // owns the menu; showContextMenu() has it deleted when it closes.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("gridMenu"));
    QAction *count = menu->addAction(countText());
    count->setObjectName(QStringLiteral("gridCountAction"));
    // Serves as a line of information, so it cannot be chosen.
    count->setEnabled(false);
    menu->addSeparator();
    // The handlers are member functions of the grid, run through guarded(). The shortcut shows the
    // key beside the entry; the keys themselves are handled in keyPressEvent().
    const auto add = [&](const QString &text, const char *name, const QKeySequence &keys, auto handler) {
        QAction *a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        if (!keys.isEmpty())
            a->setShortcut(keys);
        connect(a, &QAction::triggered, this, [this, handler] { guarded([&] { (this->*handler)(); }, this); });
        return a;
    };
    add(QStringLiteral("查找…"), "gridFindAction", QKeySequence::Find, &DataGrid::openFilterBar);
    add(QStringLiteral("复制"), "gridCopyAction", QKeySequence::Copy, &DataGrid::copySelectedRows);
    add(QStringLiteral("导出…"), "gridExportAction", {}, &DataGrid::exportShown);
    add(QStringLiteral("打印…"), "gridPrintAction", {}, &DataGrid::printShown);
    if (edition::school())
        add(QStringLiteral("刷新"), "gridRefreshAction", QKeySequence(Qt::Key_F5), &DataGrid::refresh);
    menu->addSeparator();
    add(QStringLiteral("恢复默认列宽"), "gridRestoreWidthsAction", {}, &DataGrid::restoreDefaultWidths);
    return menu;
}

void DataGrid::refresh()
{
    keepingCurrent([this] {
        // A window that fills its data set in its own way sets a handler; without one the data set
        // is closed and opened again. A data set that is not open stays closed.
        if (refreshHandler_) {
            refreshHandler_();
        } else if (DataSet *ds = dataSet(); ds && ds->isOpen()) {
            ds->close();
            ds->open();
        }
    });
}

// Runs `reread` and puts the current row back on the same record, wherever it now stands. The
// record is known by its values from before, as row numbers may shift when rows are added or
// removed.
void DataGrid::keepingCurrent(const std::function<void()> &reread)
{
    DataSet *ds = dataSet();
    const bool wasOpen = ds && ds->isOpen();
    int was = -1;
    QVector<std::pair<QString, QVariant>> record;
    if (ds && ds->isOpen() && !ds->eof()) {
        was = ds->currentRow();
        record = ds->rowValues(was);
        // Where the row has the hidden key, that alone identifies it, so the record is found even
        // if its other values were changed meanwhile. The loop has to stop right after the
        // assignment, which replaces the list it runs over.
        for (const auto &value : std::as_const(record))
            if (value.first == kHiddenKeyColumn) {
                record = {value};
                break;
            }
    }
    reread();
    // Asked for again, because `reread` may have given the source another data set or closed this
    // one.
    ds = dataSet();
    if (!ds || !ds->isOpen())
        return;
    int row = record.isEmpty() ? -1 : ds->findRow(record);
    // A second try for a list read by pages: the record may be on a page not read yet, and the one
    // around its old row is the likeliest. Skipped if the list is now too short to have that row.
    if (row < 0 && !record.isEmpty() && was < ds->recordCount() && ds->fieldCount() > 0) {
        (void)ds->value(was, 0); // reads the page of the record's old place
        row = ds->findRow(record);
    }
    if (row >= 0)
        ds->setCurrentRow(row);
    else if (wasOpen)
        chooseNoRow(); // none was chosen, or the record is gone: no other row takes its place
}

void DataGrid::takeRefreshKeyOfWindow()
{
    // Once per grid: a second F5 action in the window would make the key ambiguous, and run neither.
    if (refreshKeyTaken_)
        return;
    refreshKeyTaken_ = true;
    // The action belongs to the window, not to the grid, so the key works wherever the focus is.
    // The grid must therefore already be in its window when this is called, as window() is taken
    // now.
    auto *key = new QAction(window());
    key->setObjectName(QStringLiteral("windowRefreshAction"));
    key->setShortcut(QKeySequence(Qt::Key_F5));
    key->setShortcutContext(Qt::WindowShortcut);
    window()->addAction(key);
    connect(key, &QAction::triggered, this, [this] {
        if (!edition::school())
            return;
        // A window with more grids reads the one the user is in.
        auto *focused = qobject_cast<DataGrid *>(QApplication::focusWidget());
        // The grid holding the focus counts if it is in this same window; with the focus in a text
        // box or elsewhere, the grid that took the key is read.
        DataGrid *grid = focused && focused->window() == window() ? focused : this;
        guarded([&] { grid->refresh(); }, grid);
    });
}

void DataGrid::chooseNoRow()
{
    // One past the last row: with 5 records, row 5, which syncCurrentFromDataSet() treats as no
    // row.
    if (DataSet *ds = dataSet(); ds && ds->isOpen())
        ds->setCurrentRow(ds->recordCount());
    const bool wasSyncing = syncing_;
    syncing_ = true;
    selectionModel()->clearSelection();
    // Clearing the selection alone would leave a current index behind, and selectedRowsText()
    // falls back to that row.
    selectionModel()->clearCurrentIndex();
    syncing_ = wasSyncing;
}

void DataGrid::showContextMenu(const QPoint &pos)
{
    QMenu *menu = contextMenu();
    // popup() returns at once while the menu is still open, so the menu deletes itself on closing;
    // otherwise each opening would leave one behind with the grid.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(viewport()->mapToGlobal(pos));
}

// ---- export and print ----

namespace {
DataGrid::PrintHandler &printHandler()
{
    // One handler shared by all grids. Being local to the function, it is created at first use, so
    // it can be set before any grid exists.
    static DataGrid::PrintHandler handler;
    return handler;
}
} // namespace

void DataGrid::setPrintHandler(PrintHandler handler) { printHandler() = std::move(handler); }

QString DataGrid::caption() const
{
    if (!listTitle_.isEmpty() && edition::school())
        return listTitle_;
    const QString title = window() ? window()->windowTitle() : QString();
    return title.isEmpty() ? objectName() : title;
}

void DataGrid::printShown()
{
    // Until a handler is set, printing does nothing.
    if (printHandler())
        printHandler()(this, caption());
}

void DataGrid::exportShown() { exportGridAsk(this); }

// ---- remembered widths ----

QString DataGrid::settingsKey() const
{
    // Names the grid by its window and itself, such as orders.list. Widgets in between are left
    // out, so the host that openFilterBar() puts around the grid does not change the key and the
    // saved widths are still found.
    QString path = objectName();
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (w->isWindow()) {
            path = w->objectName() + QLatin1Char('.') + path;
            break;
        }
    }
    return path;
}

QString DataGrid::columnKey(const GridColumn &c, int column)
{
    // A column without a field is known by its place, such as #3. Others go by the field in lower
    // case, so a change of case or outer spaces in the name does not lose the width.
    if (c.field.trimmed().isEmpty())
        return QStringLiteral("#%1").arg(column);
    // A column showing something else of its field (a name beside the number) keeps a width of its own.
    return c.shows ? c.field.trimmed().toLower() + QLatin1Char('|') + c.title : c.field.trimmed().toLower();
}


void DataGrid::loadRememberedWidths()
{
    // Until the grid and its window both have names there is no key to look under.
    // rememberedLoaded_ then stays false, so the next call tries again; after a successful load
    // the settings are not read a second time.
    if (rememberedLoaded_ || objectName().isEmpty() || !window() || window() == this || window()->objectName().isEmpty())
        return;
    rememberedLoaded_ = true;
    QSettings settings = userLayout();
    settings.beginGroup(QStringLiteral("columnWidths"));
    const QStringList pairs = settings.value(settingsKey()).toStringList();
    for (const QString &p : pairs) {
        // Split at the last equals sign, as a title within the key may hold one too: no|a=b=120 is
        // the key no|a=b with the width 120.
        const int eq = int(p.lastIndexOf(QLatin1Char('=')));
        const int w = eq > 0 ? p.mid(eq + 1).toInt() : 0;
        // Entries that are no number give 0 and are dropped, as are widths of 5000 and more, which
        // would push the other columns out of sight.
        if (w > 0 && w < 5000)
            remembered_.insert(p.left(eq), w);
    }
}

int DataGrid::rememberedWidth(int column) const
{
    if (column < 0 || column >= columns_.size())
        return -1;
    return remembered_.value(columnKey(columns_.at(column), column), -1);
}

// Stores the present width of each shown column, not just the dragged one, so from then on they
// all keep their widths. Hidden columns and those of another result keep their earlier entries,
// which is why the stored widths are loaded first.
void DataGrid::saveRememberedWidths()
{
    loadRememberedWidths();
    if (!rememberedLoaded_)
        return;
    for (int i = 0; i < columns_.size(); ++i)
        if (!isColumnHidden(i))
            remembered_.insert(columnKey(columns_.at(i), i), horizontalHeader()->sectionSize(i));
    QStringList pairs;
    for (auto it = remembered_.cbegin(); it != remembered_.cend(); ++it)
        pairs << it.key() + QLatin1Char('=') + QString::number(it.value());
    // Sorted so that the same widths give the same list, whatever order the container yields.
    pairs.sort();
    QSettings settings = userLayout();
    settings.beginGroup(QStringLiteral("columnWidths"));
    settings.setValue(settingsKey(), pairs);
}

void DataGrid::restoreDefaultWidths()
{
    // Loaded before clearing, so that rememberedLoaded_ is set: otherwise applyWidths() below
    // would load the old widths and bring them back.
    loadRememberedWidths();
    remembered_.clear();
    if (rememberedLoaded_) {
        QSettings settings = userLayout();
        settings.beginGroup(QStringLiteral("columnWidths"));
        settings.remove(settingsKey());
    }
    for (int i = 0; i < columns_.size(); ++i)
        columns_[i].width = defaultWidths_.value(i, -1);
    applyWidths();
}

} // namespace ui
