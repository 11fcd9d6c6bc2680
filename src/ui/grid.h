// The data grid: shows a data source's rows through columns with field, title, width, visibility
// and footer; keeps the grid's current row and the data set's current row together.
#pragma once
#include "data/dataset.h"
#include <QAbstractTableModel>
#include <QPointer>
#include <QString>
#include <QTableView>
#include <QHash>
#include <QVector>
#include <functional>

class QLineEdit;
class QComboBox;
class QLabel;
class QMenu;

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
    // What the cell shows for the field's text, when not that text itself (a trainee's name beside
    // the number); printed and exported so too. Sorting and the filter still go by the field.
    std::function<QString(const QString &)> shows = {};
    // The same for a text that needs the rest of its row (the change log's record by the values
    // beside its key); used in place of `shows` when set.
    std::function<QString(DataSet *rows, int row, const QString &text)> showsRow = {};
    bool worded() const { return bool(shows) || bool(showsRow); }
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
    // The school's edition: a column grows to its widest title or value shown, up to this width.
    static constexpr int kMaxFittedWidth = 320;
    static constexpr int kFitRows = 40; // rows measured at least (a hidden grid has no screen yet)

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

    // ---- what the user does with the rows shown ----

    // A click on the header of `column`: ascending, then descending, then the result's own order.
    void cycleSort(int column);
    // The filter bar under the grid (made at its first opening): keeps the rows where any shown
    // column (or, in its second mode, the column chosen) holds the text typed.
    void openFilterBar();
    void closeFilterBar(); // the filter ends, every row shows again
    QWidget *filterBar() const { return filterBar_; }
    QString countText() const; // "共 M 条", or "显示 N / 共 M 条" while a filter is on
    // The shown columns of the selected rows as tab-separated text, a header line first.
    QString selectedRowsText() const;
    void copySelectedRows(); // onto the clipboard
    // The context menu of the grid, as the right mouse button, the menu key and Shift+F10 open it.
    QMenu *contextMenu();
    void showContextMenu(const QPoint &pos);
    // 导出…: asks for a file name and writes the rows shown as .xlsx or .csv (ui/gridexport.h).
    void exportShown();
    // 打印…: prints the rows shown through the handler the report layer installs.
    void printShown();
    using PrintHandler = std::function<void(DataGrid *grid, const QString &title)>;
    static void setPrintHandler(PrintHandler handler);
    // The title of the grid's printout and export: in the school's edition the list's own title
    // where it has one (学员名册), otherwise the window's caption.
    QString caption() const;
    void setListTitle(const QString &title) { listTitle_ = title; }
    // The grid columns that are shown and bound to a field, in order.
    QVector<int> shownColumns() const;
    int fieldOf(int column) const { return column >= 0 && column < fieldOf_.size() ? fieldOf_.at(column) : -1; }
    // 恢复默认列宽: the widths the window gives, and the user's own are forgotten.
    void restoreDefaultWidths();

    // 刷新 (F5, and an entry of the context menu in the school's edition): the window's own
    // re-read when it gives one, else the data set's statement run again; the record current before
    // stays current where it is still there (see keepingCurrent).
    void refresh();
    void setRefreshHandler(std::function<void()> handler) { refreshHandler_ = std::move(handler); }
    // Runs `reread`, then makes the record that was current before it current again when the rows
    // read hold it: by its hidden key when it has one, else by all its values. A result read on
    // demand is read only around the record's old place for it. With no record current before, or
    // that record gone, no row is current afterwards (see chooseNoRow).
    void keepingCurrent(const std::function<void()> &reread);
    // No row current (the data set past its end) and no cell chosen, as a window shows its rows
    // when it opens in the school's edition; a click or a key chooses one.
    void chooseNoRow();
    // F5 anywhere in the grid's window runs refresh() in the school's edition (for a window with
    // one grid; the grid itself takes F5 in any window).
    void takeRefreshKeyOfWindow();

signals:
    void cellClick(); // a click on a data cell, after its row became the current row
    // Another record became the data set's current row, or none is (the data set is then at its
    // end), by anything but the opening of the result: keys, a click, a find that hid the current
    // record, a delete, the program. A window's edit boxes follow the current row here, so that
    // they always show the row that its buttons act on.
    void currentRowMoved();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class GridModel;
    void rebuildColumns();
    void applyWidths();
    int fittedWidth(int column, int width) const; // `width`, or more where the column's texts need it
    void onReset();
    void syncCurrentFromDataSet(int row);

    QPointer<DataSource> source_;
    QPointer<DataSet> connected_;
    GridModel *model_;
    QVector<GridColumn> columns_;
    QVector<int> fieldOf_; // column -> field index in the data set, -1 unbound
    QVector<bool> wanted_; // fixed columns: whether the window shows each one
    bool fixed_ = false;
    int footerRows_ = 0;
    bool syncing_ = false;
    bool readFailed_ = false; // reading rows on demand failed since the last reset

    void showSortIndicator();
    void applyFind();
    QStringList findFieldsChosen() const; // the fields the filter bar looks in
    void updateCount();
    // Widths the user dragged, per field, kept in the user's settings.
    QString settingsKey() const;
    void loadRememberedWidths();
    void saveRememberedWidths();
    int rememberedWidth(int column) const;
    static QString columnKey(const GridColumn &c, int column);
    QHash<QString, int> remembered_;
    bool rememberedLoaded_ = false;
    QVector<int> defaultWidths_; // the widths the window set, per column (-1: the grid's default)
    bool applying_ = false;      // widths being set by the program, not by the user
    bool headerPressed_ = false;
    bool userResized_ = false;

    QString listTitle_;
    std::function<void()> refreshHandler_;
    bool refreshKeyTaken_ = false; // takeRefreshKeyOfWindow() has run
    QWidget *filterBar_ = nullptr;
    QLineEdit *filterEdit_ = nullptr;
    QComboBox *filterColumn_ = nullptr;
    QLabel *filterCount_ = nullptr;
};

} // namespace ui
