/*
 * Takes a spreadsheet or CSV file from choosing it to saving the rows an import refused. Loading
 * fills grid_, guesses the header row and rebuilds the preview and the column choices; the user's
 * choices are then gathered into one importer::Options, used both for a run and for a saved
 * profile. The grid has to be read before a run or a saved profile, and a run has to finish before
 * refused rows can be saved. A new read drops the report, because the report, the options it was
 * run with and the grid must belong together.
 */
#include "forms/import/importWindow.h"
#include "forms/common/rights.h"
#include "data/connection.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/memoryset.h"
#include "ui/grid.h"
#include "ui/gridexport.h"
#include "ui/guard.h"
#include "ui/messages.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGridLayout>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QProgressDialog>
#include <QVBoxLayout>

TimportWindow *importWindow = nullptr;

namespace {
// The rows the preview shows: enough to see the header and the kind of data under it.
constexpr int kPreviewRows = 20;
// Columns are counted from 0, so -1 cannot clash with a real one. It is stored as the data of the
// first entry in each match list and passed on unchanged in Options::columns.
constexpr int kDontImport = -1;

QPushButton *newButton(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

QComboBox *newCombo(QWidget *parent, const char *name)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

QString outcomeText(importer::Outcome o)
{
    switch (o) {
    case importer::Outcome::Inserted: return QStringLiteral("新增");
    case importer::Outcome::Updated: return QStringLiteral("更新");
    case importer::Outcome::Unchanged: return QStringLiteral("未变");
    case importer::Outcome::Refused: return QStringLiteral("拒绝");
    }
    return QString();
}
} // namespace

TimportWindow::TimportWindow(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("importWindow"));
    setWindowTitle(QStringLiteral("导入"));
    buildOrDefer();
}

void TimportWindow::build()
{
    fileEdit = new QLineEdit(this);
    fileEdit->setObjectName(QStringLiteral("fileEdit"));
    browseButton = newButton(this, "browseButton", QStringLiteral("浏览…"));
    loadButton = newButton(this, "loadButton", QStringLiteral("读取"));
    tableCombo = newCombo(this, "tableCombo");
    // The enum's number is kept as item data and cast back wherever the target is needed, so the
    // order of the entries carries no meaning. The same holds for modeCombo.
    for (importer::Target t : {importer::Target::Trainees, importer::Target::Coaches, importer::Target::Vehicles,
                               importer::Target::Departments})
        tableCombo->addItem(importer::tableOf(t), int(t));
    modeCombo = newCombo(this, "modeCombo");
    modeCombo->addItem(QStringLiteral("只新增"), int(importer::Mode::Insert));
    modeCombo->addItem(QStringLiteral("只更新"), int(importer::Mode::Update));
    modeCombo->addItem(QStringLiteral("新增或更新"), int(importer::Mode::Upsert));
    sheetCombo = newCombo(this, "sheetCombo");
    encodingCombo = newCombo(this, "encodingCombo");
    encodingCombo->addItem(QStringLiteral("自动"), QString());
    for (const char *e : {"UTF-8", "GB18030", "UTF-16LE", "UTF-16BE"})
        encodingCombo->addItem(QLatin1String(e), QLatin1String(e));
    delimiterCombo = newCombo(this, "delimiterCombo");
    delimiterCombo->addItem(QStringLiteral("自动"), QString());
    delimiterCombo->addItem(QStringLiteral("逗号"), QStringLiteral(","));
    delimiterCombo->addItem(QStringLiteral("制表符"), QStringLiteral("\t"));
    delimiterCombo->addItem(QStringLiteral("分号"), QStringLiteral(";"));
    headerSpin = new QSpinBox(this);
    headerSpin->setObjectName(QStringLiteral("headerSpin"));
    // One row is the only choice until a file is read; readGrid then widens the range to the
    // number of rows.
    headerSpin->setRange(1, 1);
    keyCombo = newCombo(this, "keyCombo");
    const auto lineSpin = [this](const char *name, const QString &open) {
        auto *spin = new QSpinBox(this);
        spin->setObjectName(QLatin1String(name));
        spin->setRange(0, 9999999);
        spin->setSpecialValueText(open); // 0: no bound
        return spin;
    };
    firstLineSpin = lineSpin("firstLineSpin", QStringLiteral("从头"));
    lastLineSpin = lineSpin("lastLineSpin", QStringLiteral("到尾"));
    profileCombo = newCombo(this, "profileCombo");
    profileNameEdit = new QLineEdit(this);
    profileNameEdit->setObjectName(QStringLiteral("profileNameEdit"));
    profileNameEdit->setMaxLength(50);
    profileNameEdit->setPlaceholderText(QStringLiteral("方案名"));
    saveProfileButton = newButton(this, "saveProfileButton", QStringLiteral("保存方案"));
    removeProfileButton = newButton(this, "removeProfileButton", QStringLiteral("删除方案"));
    previewTable = new QTableWidget(this);
    previewTable->setObjectName(QStringLiteral("previewTable"));
    previewTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    matchTable = new QTableWidget(0, 2, this);
    matchTable->setObjectName(QStringLiteral("matchTable"));
    matchTable->setHorizontalHeaderLabels({QStringLiteral("表中的列"), QStringLiteral("文件中的列")});
    matchTable->horizontalHeader()->setStretchLastSection(true);
    matchTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    skipCheck = new QCheckBox(QStringLiteral("跳过被拒绝的行"), this);
    skipCheck->setObjectName(QStringLiteral("skipCheck"));
    dryRunButton = newButton(this, "dryRunButton", QStringLiteral("试运行"));
    runButton = newButton(this, "runButton", QStringLiteral("导入"));
    refusedButton = newButton(this, "refusedButton", QStringLiteral("保存被拒绝的行…"));
    refusedButton->setEnabled(false);
    closeButton = newButton(this, "closeButton", QStringLiteral("关闭"));
    resultLabel = new QLabel(this);
    resultLabel->setObjectName(QStringLiteral("resultLabel"));
    resultLabel->setWordWrap(true);
    resultTable = new QTableWidget(0, 3, this);
    resultTable->setObjectName(QStringLiteral("resultTable"));
    resultTable->setHorizontalHeaderLabels({QStringLiteral("行"), QStringLiteral("结果"), QStringLiteral("原因")});
    resultTable->horizontalHeader()->setStretchLastSection(true);
    resultTable->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto *top = new QGridLayout;
    const auto label = [this](const QString &text) { return new QLabel(text, this); };
    top->addWidget(label(QStringLiteral("文件")), 0, 0);
    top->addWidget(fileEdit, 0, 1, 1, 3);
    top->addWidget(browseButton, 0, 4);
    top->addWidget(loadButton, 0, 5);
    top->addWidget(label(QStringLiteral("工作表")), 1, 0);
    top->addWidget(sheetCombo, 1, 1);
    top->addWidget(label(QStringLiteral("编码")), 1, 2);
    top->addWidget(encodingCombo, 1, 3);
    top->addWidget(label(QStringLiteral("分隔符")), 1, 4);
    top->addWidget(delimiterCombo, 1, 5);
    top->addWidget(label(QStringLiteral("导入到")), 2, 0);
    top->addWidget(tableCombo, 2, 1);
    top->addWidget(label(QStringLiteral("方式")), 2, 2);
    top->addWidget(modeCombo, 2, 3);
    top->addWidget(label(QStringLiteral("关键字")), 2, 4);
    top->addWidget(keyCombo, 2, 5);
    top->addWidget(label(QStringLiteral("标题行")), 3, 0);
    top->addWidget(headerSpin, 3, 1);
    top->addWidget(label(QStringLiteral("从第几行")), 3, 2);
    top->addWidget(firstLineSpin, 3, 3);
    top->addWidget(label(QStringLiteral("到第几行")), 3, 4);
    top->addWidget(lastLineSpin, 3, 5);
    top->addWidget(label(QStringLiteral("匹配方案")), 4, 0);
    top->addWidget(profileCombo, 4, 1);
    top->addWidget(profileNameEdit, 4, 2, 1, 2);
    top->addWidget(saveProfileButton, 4, 4);
    top->addWidget(removeProfileButton, 4, 5);
    auto *middle = new QHBoxLayout;
    middle->addWidget(previewTable, 3);
    middle->addWidget(matchTable, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(skipCheck);
    buttons->addStretch();
    for (QPushButton *b : {dryRunButton, runButton, refusedButton, closeButton})
        buttons->addWidget(b);
    auto *all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(middle, 2);
    all->addLayout(buttons);
    all->addWidget(resultLabel);
    all->addWidget(resultTable, 1);
    resize(860, 620);

    ui::on(browseButton, &QPushButton::clicked, this, &TimportWindow::browse);
    ui::on(loadButton, &QPushButton::clicked, this, &TimportWindow::loadFile);
    // activated fires only when the user picks an entry. Filling the sheet list or setting these
    // lists from a profile therefore does not read the file again; applyProfile calls readGrid
    // itself when it has to.
    ui::on(sheetCombo, &QComboBox::activated, this, &TimportWindow::readGrid);
    ui::on(encodingCombo, &QComboBox::activated, this, &TimportWindow::readGrid);
    ui::on(delimiterCombo, &QComboBox::activated, this, &TimportWindow::readGrid);
    // This signal also fires when code changes the table, so the three lists that depend on the
    // target stay in step with it. It is connected after the tables were added, so adding them
    // does not run the handler.
    connect(tableCombo, &QComboBox::currentIndexChanged, this, [this] {
        ui::guarded(
            [this] {
                fillKeys();
                fillMatches();
                fillProfiles();
            },
            this);
    });
    // Entry 0 stands for no profile; picking it leaves the present settings as they are.
    connect(profileCombo, &QComboBox::activated, this, [this](int index) {
        if (index > 0)
            ui::guarded([this] { applyProfile(profileCombo->currentText()); }, this);
    });
    ui::on(saveProfileButton, &QPushButton::clicked, this, &TimportWindow::saveProfile);
    connect(removeProfileButton, &QPushButton::clicked, this, [this] {
        ui::guarded(
            [this] {
                if (profileCombo->currentIndex() <= 0)
                    throw DbError(QStringLiteral("请先选择要删除的方案"));
                importer::removeProfile(*dm->ADOConnection1, importer::Target(tableCombo->currentData().toInt()),
                                        profileCombo->currentText());
                fillProfiles();
            },
            this);
    });
    // valueChanged also fires when code moves the spin box. filling_ mutes it there, because those
    // places call fillMatches themselves once everything is set.
    connect(headerSpin, &QSpinBox::valueChanged, this, [this] {
        if (!filling_)
            ui::guarded([this] { fillMatches(); }, this);
    });
    connect(dryRunButton, &QPushButton::clicked, this, [this] { ui::guarded([this] { runImport(true); }, this); });
    // Importing is 导入 新增 (and the rows' own area's rights, which the import checks as it starts).
    forms::requireRight(runButton, permissions::Area::Import, permissions::Right::Add);
    connect(runButton, &QPushButton::clicked, this, [this] { ui::guarded([this] { runImport(false); }, this); });
    connect(refusedButton, &QPushButton::clicked, this, [this] {
        ui::guarded(
            [this] {
                const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存被拒绝的行"), QString(),
                                                                  QStringLiteral("Excel 工作簿 (*.xlsx);;CSV 文件 (*.csv)"), nullptr,
                                                                  QFileDialog::DontUseNativeDialog);
                if (!path.isEmpty())
                    saveRefused(path);
            },
            this);
    });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
    // The table list got its first entry before its handler was connected, so the keys for that
    // target are filled here. The profile list waits for loadFile or a change of table.
    fillKeys();
}

void TimportWindow::fillKeys()
{
    const auto target = importer::Target(tableCombo->currentData().toInt());
    // Clearing drops the user's choice, and the first key field added becomes the current one. The
    // caption is what shows; the column name kept as data is what options passes to the importer.
    keyCombo->clear();
    for (const importer::Field &f : importer::fields(target))
        if (f.key)
            keyCombo->addItem(f.caption, f.column);
}

void TimportWindow::fillProfiles()
{
    // The name is remembered across the refill. If it is gone, for instance just removed, findText
    // gives -1 and max turns that into entry 0, no profile. Setting the index here does not apply
    // the profile again, since the handler listens to activated.
    const QString chosen = profileCombo->currentText();
    profileCombo->clear();
    profileCombo->addItem(QStringLiteral("（不用方案）"));
    if (!dm || !dm->ADOConnection1)
        return;
    profileCombo->addItems(importer::profileNames(*dm->ADOConnection1, importer::Target(tableCombo->currentData().toInt())));
    profileCombo->setCurrentIndex(std::max(0, profileCombo->findText(chosen)));
}

importer::Profile TimportWindow::currentProfile() const
{
    importer::Options o = options(false);
    // The header's cells go along with the options because column numbers alone say little about
    // another file, whose columns may stand in another order. value gives an empty row if the
    // header row lies outside the grid.
    importer::Profile p = importer::profileOf(o, grid_.rows.value(o.headerRow));
    // Encoding and delimiter belong to reading the file, not to the run, so options does not carry
    // them and they are added here from the lists.
    p.encoding = encodingCombo->currentData().toString();
    p.delimiter = delimiterCombo->currentData().toString();
    return p;
}

void TimportWindow::saveProfile()
{
    buildNow();
    if (grid_.rows.isEmpty())
        throw DbError(QStringLiteral("请先读取要导入的文件，再保存它的匹配方案"));
    importer::Profile p = currentProfile();
    p.name = profileNameEdit->text().trimmed();
    // runImport stores its own settings under this name after a run that wrote, so a user's
    // profile of the same name would be overwritten.
    if (p.name == importer::kLastProfile)
        throw DbError(QStringLiteral("“%1”是系统保留的名字，请换一个").arg(importer::kLastProfile));
    importer::saveProfile(*dm->ADOConnection1, importer::Target(tableCombo->currentData().toInt()), p);
    fillProfiles();
    profileCombo->setCurrentIndex(std::max(0, profileCombo->findText(p.name)));
    resultLabel->setText(QStringLiteral("已保存匹配方案“%1”").arg(p.name));
}

void TimportWindow::applyProfile(const QString &name)
{
    buildNow();
    const auto target = importer::Target(tableCombo->currentData().toInt());
    const std::optional<importer::Profile> p = importer::loadProfile(*dm->ADOConnection1, target, name);
    if (!p)
        throw DbError(QStringLiteral("没有名为“%1”的匹配方案").arg(name));
    // An encoding or delimiter the lists do not offer gives -1 from findData and falls back to
    // entry 0, automatic.
    const int encoding = std::max(0, encodingCombo->findData(p->encoding));
    const int delimiter = std::max(0, delimiterCombo->findData(p->delimiter));
    // The file is read again only if one of the two differs. This must come before the header row
    // and the matches are set, because readGrid guesses the header and rebuilds the matches, which
    // would undo them.
    if (encoding != encodingCombo->currentIndex() || delimiter != delimiterCombo->currentIndex()) {
        encodingCombo->setCurrentIndex(encoding);
        delimiterCombo->setCurrentIndex(delimiter);
        readGrid();
    }
    modeCombo->setCurrentIndex(std::max(0, modeCombo->findData(int(p->mode))));
    keyCombo->setCurrentIndex(std::max(0, keyCombo->findData(p->key)));
    skipCheck->setChecked(p->skipRefused);
    // Without rows there is no header to match against, so only the mode, key, skip choice and
    // reading settings are taken from the profile.
    if (grid_.rows.isEmpty())
        return;
    filling_ = true;
    // The profile counts the header from 0 and the spin box from 1. A stored 4 becomes 5, or 3 if
    // the file now read has only three rows.
    headerSpin->setValue(std::min(p->headerRow + 1, headerSpin->maximum()));
    filling_ = false;
    fillMatches();
    QStringList missing;
    // Automatic matching by fillMatches has just built the lists; the profile's columns, looked up
    // in this file's header, now replace its choices. A column number with no entry in the list
    // falls back to entry 0, not imported. Names not found are collected for the message.
    const QVector<int> columns = importer::columnsOf(target, *p, grid_.rows.value(headerSpin->value() - 1), &missing);
    for (int f = 0; f < matchTable->rowCount() && f < columns.size(); ++f)
        if (auto *combo = qobject_cast<QComboBox *>(matchTable->cellWidget(f, 1)))
            combo->setCurrentIndex(std::max(0, combo->findData(columns[f])));
    resultLabel->setText(missing.isEmpty() ? QStringLiteral("已使用匹配方案“%1”").arg(name)
                                           : QStringLiteral("已使用匹配方案“%1”；文件中没有方案里的列：%2")
                                                 .arg(name, missing.join(QStringLiteral("、"))));
}

void TimportWindow::browse()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("选择要导入的文件"), QString(),
                                                      QStringLiteral("电子表格 (*.xlsx *.csv *.txt);;所有文件 (*)"),
                                                      nullptr, QFileDialog::DontUseNativeDialog);
    if (path.isEmpty())
        return;
    fileEdit->setText(path);
    loadFile();
}

void TimportWindow::loadFile()
{
    buildNow();
    const QString path = fileEdit->text().trimmed();
    // Everything tied to the previous file is dropped first, so a failure further down cannot
    // leave the old rows ready to import under the new path.
    loadedPath_.clear();
    sheetCombo->clear();
    grid_ = importfile::Grid();
    hasReport_ = false;
    refusedButton->setEnabled(false);
    if (path.isEmpty())
        throw DbError(QStringLiteral("请先选择要导入的文件"));
    if (importfile::looksLikeXlsx(path)) {
        importfile::Workbook book(path);
        // Hidden sheets are listed too, only marked, so an entry's index equals the sheet's
        // position in the workbook's list. readGrid passes that index on, so leaving sheets out
        // here would make it read the wrong one.
        for (const importfile::Sheet &s : book.sheets())
            sheetCombo->addItem(s.hidden ? s.name + QStringLiteral("（隐藏）") : s.name);
    }
    // The path is kept only once a workbook's sheets have been listed. If opening it throws,
    // loadedPath_ stays empty and a later change of sheet or encoding does nothing.
    loadedPath_ = path;
    readGrid();
    fillProfiles();
}

void TimportWindow::readGrid()
{
    if (loadedPath_.isEmpty())
        return;
    importfile::CsvOptions csv;
    csv.encoding = encodingCombo->currentData().toString();
    const QString d = delimiterCombo->currentData().toString();
    // The automatic entry holds an empty string, which has no first character to take; a null
    // QChar is passed instead.
    csv.delimiter = d.isEmpty() ? QChar() : d.at(0);
    grid_ = importfile::Grid();
    hasReport_ = false;
    refusedButton->setEnabled(false);
    try {
        // A CSV file leaves the sheet list empty with index -1, which becomes 0 here.
        grid_ = importfile::readFile(loadedPath_, std::max(0, sheetCombo->currentIndex()), csv);
    } catch (...) {
        // grid_ is still empty at this point, so both tables are redrawn without the old file's
        // rows before the error goes on to the caller.
        fillPreview();
        fillMatches();
        throw;
    }
    const auto target = importer::Target(tableCombo->currentData().toInt());
    // Narrowing the range can move the value by itself, and setValue moves it again; without the
    // flag the matches would be rebuilt for each change. They are built once, after the preview.
    filling_ = true;
    headerSpin->setRange(1, std::max(1, int(grid_.rows.size())));
    // The guess counts from 0, the spin box from 1, so a header guessed at row 2 shows as 3.
    headerSpin->setValue(importer::guessHeaderRow(target, grid_) + 1);
    filling_ = false;
    fillPreview();
    fillMatches();
    QString text = grid_.encoding.isEmpty() ? QStringLiteral("共 %1 行").arg(grid_.rows.size())
                                            : QStringLiteral("共 %1 行（%2）").arg(grid_.rows.size()).arg(grid_.encoding);
    if (!grid_.notes.isEmpty())
        text += QLatin1Char('\n') + grid_.notes.join(QLatin1Char('\n'));
    resultLabel->setText(text);
    resultTable->setRowCount(0);
}

void TimportWindow::fillPreview()
{
    int columns = 0;
    const int rows = std::min(kPreviewRows, int(grid_.rows.size()));
    // Rows may differ in length, so the table takes the width of the longest row shown. With rows
    // of 3, 5 and 4 cells it gets 5 columns, and the cells missing from the short rows stay empty.
    for (int r = 0; r < rows; ++r)
        columns = std::max(columns, int(grid_.rows[r].size()));
    previewTable->clear();
    previewTable->setRowCount(rows);
    previewTable->setColumnCount(columns);
    QStringList lines;
    for (int r = 0; r < rows; ++r) {
        // The side header shows the line numbers kept with the grid rather than the preview's own
        // row count, so they can differ from the number headerSpin expects.
        lines << QString::number(grid_.lines.value(r));
        for (int c = 0; c < grid_.rows[r].size(); ++c)
            previewTable->setItem(r, c, new QTableWidgetItem(grid_.rows[r][c]));
    }
    previewTable->setVerticalHeaderLabels(lines);
}

// Builds the match table afresh for the current target and header, so columns the user chose by
// hand are lost. Row f stands for field f of importer::fields, and options relies on that order
// when it reads the lists back.
void TimportWindow::fillMatches()
{
    const auto target = importer::Target(tableCombo->currentData().toInt());
    const QVector<importer::Field> &fields = importer::fields(target);
    const QStringList header = grid_.rows.value(headerSpin->value() - 1);
    const QVector<int> matched = importer::matchColumns(target, header);
    matchTable->setRowCount(int(fields.size()));
    for (int f = 0; f < fields.size(); ++f) {
        matchTable->setItem(f, 0, new QTableWidgetItem(fields[f].caption + (fields[f].required ? QStringLiteral(" *") : QString())));
        auto *combo = new QComboBox(matchTable);
        combo->setObjectName(QStringLiteral("match_%1").arg(fields[f].column));
        combo->addItem(QStringLiteral("（不导入）"), kDontImport);
        // A blank heading is shown by its position while its data stays counted from 0: the third
        // column reads 第 3 列 and holds 2.
        for (int c = 0; c < header.size(); ++c)
            combo->addItem(header[c].isEmpty() ? QStringLiteral("第 %1 列").arg(c + 1) : header[c], c);
        // A field with no match gives kDontImport, whose entry was added first, so the list always
        // has something to select.
        combo->setCurrentIndex(combo->findData(matched.value(f, kDontImport)));
        // The table takes ownership of the list and deletes the one previously in that cell.
        matchTable->setCellWidget(f, 1, combo);
    }
}

importer::Options TimportWindow::options(bool dryRun) const
{
    importer::Options o;
    o.target = importer::Target(tableCombo->currentData().toInt());
    o.mode = importer::Mode(modeCombo->currentData().toInt());
    o.headerRow = headerSpin->value() - 1;
    o.key = keyCombo->currentData().toString();
    o.firstLine = firstLineSpin->value();
    o.lastLine = lastLineSpin->value();
    o.skipRefused = skipCheck->isChecked();
    o.dryRun = dryRun;
    // One number is appended per match row even when its list is absent, so columns[f] keeps
    // belonging to field f.
    for (int f = 0; f < matchTable->rowCount(); ++f) {
        const auto *combo = qobject_cast<QComboBox *>(matchTable->cellWidget(f, 1));
        o.columns.append(combo ? combo->currentData().toInt() : kDontImport);
    }
    return o;
}

importer::Report TimportWindow::runImport(bool dryRun)
{
    buildNow();
    if (grid_.rows.isEmpty())
        throw DbError(loadedPath_.isEmpty() ? QStringLiteral("请先读取要导入的文件") : QStringLiteral("文件中没有数据"));
    // The spin box value equals the number of rows up to and including the header. With five rows
    // and the header at 5 nothing follows and the run is refused; at 4 one data row is left.
    if (grid_.rows.size() <= headerSpin->value())
        throw DbError(QStringLiteral("标题行之后没有数据"));
    importer::Options o = options(dryRun);
    // A long import shows how far it is, and 取消 stops it with nothing written (the importer rolls
    // its transaction back). The events are let through a few times a second, not at every row.
    QElapsedTimer started, shown;
    started.start();
    // Letting events through can destroy the dialog while the import still runs. QPointer then
    // becomes null, which the last line of the callback takes as a wish to stop.
    QPointer<QProgressDialog> dialog;
    o.progress = [&](int done, int total) {
        if (!dialog) {
            // An import that ends within progressDelayMs never creates the dialog, so short ones
            // do not flash a window.
            if (started.elapsed() < progressDelayMs)
                return true;
            dialog = new QProgressDialog(dryRun ? QStringLiteral("正在试运行导入…") : QStringLiteral("正在导入…"),
                                         QStringLiteral("取消"), 0, total, this);
            dialog->setObjectName(QStringLiteral("importProgress"));
            dialog->setWindowTitle(QStringLiteral("导入"));
            // Events are processed in the middle of the run, so the other windows must not take
            // input: a click on 读取 would replace grid_ while the importer is working from it.
            dialog->setWindowModality(Qt::ApplicationModal);
            dialog->setMinimumDuration(0);
            // By default the dialog would reset and hide itself on reaching total. Both are
            // switched off so that it stays until it is deleted below.
            dialog->setAutoClose(false);
            dialog->setAutoReset(false);
            dialog->show();
        } else if (shown.isValid() && shown.elapsed() < 50) {
            return true;
        }
        shown.start();
        dialog->setValue(done);
        QApplication::processEvents();
        return dialog && !dialog->wasCanceled();
    };
    importer::Report report;
    try {
        report = importer::run(*dm->ADOConnection1, grid_, o);
    } catch (const ReadCancelled &) {
        delete dialog;
        // The report of an earlier run is dropped as well, so the window does not offer refused
        // rows beside a message about a cancelled import. Other errors leave the earlier report in
        // place, still paired with its own options.
        hasReport_ = false;
        refusedButton->setEnabled(false);
        resultTable->setRowCount(0);
        resultLabel->setText(QStringLiteral("导入已取消，没有写入任何数据"));
        throw;
    } catch (...) {
        delete dialog;
        throw;
    }
    delete dialog;
    // The callback holds references to this method's local variables. It is cleared before o is
    // copied to lastOptions_, which outlives them.
    o.progress = nullptr;
    // The match of a run that wrote is offered as 上次的设置 next time.
    if (report.written) {
        importer::Profile last = currentProfile();
        last.name = importer::kLastProfile;
        importer::saveProfile(*dm->ADOConnection1, o.target, last);
        fillProfiles();
    }
    // These are stored together because saveRefused reads them along with grid_; replacing only
    // one would pair rows with the wrong results.
    lastReport_ = report;
    lastOptions_ = o;
    hasReport_ = true;
    showReport(report, dryRun);
    return report;
}

void TimportWindow::showReport(const importer::Report &report, bool dryRun)
{
    QString text = (dryRun ? QStringLiteral("试运行：") : QString()) + report.summary();
    // This note appears only for a real run that wrote nothing because of refused rows. A dry run
    // writes nothing either, but its prefix already says so.
    if (!dryRun && !report.written && report.refused > 0)
        text += QStringLiteral("：有被拒绝的行，全部未导入；改正后重新导入，或勾选“跳过被拒绝的行”");
    if (report.batch > 0)
        text += QStringLiteral("（操作日志第 %1 批，可在操作日志中整批撤销）").arg(report.batch);
    resultLabel->setText(text);
    resultTable->setRowCount(int(report.rows.size()));
    for (int i = 0; i < report.rows.size(); ++i) {
        const importer::RowResult &r = report.rows[i];
        resultTable->setItem(i, 0, new QTableWidgetItem(QString::number(r.line)));
        resultTable->setItem(i, 1, new QTableWidgetItem(outcomeText(r.outcome)));
        resultTable->setItem(i, 2, new QTableWidgetItem(r.reasons.join(QStringLiteral("；"))));
    }
    refusedButton->setEnabled(report.refused > 0);
}

void TimportWindow::saveRefused(const QString &path)
{
    // hasReport_ is cleared whenever the grid is read again, so past this check the report and its
    // options describe the rows now in grid_.
    if (!hasReport_)
        throw DbError(QStringLiteral("请先试运行或导入"));
    if (ui::exportFormatOf(path) != QLatin1String("xlsx")) {
        importer::writeRefused(path, grid_, lastOptions_, lastReport_);
        return;
    }
    // A workbook through the grids' own export: a hidden grid over the rows, their cells as text
    // (an ID number or a leading zero stays as it was read).
    const QVector<QStringList> rows = importer::refusedRows(grid_, lastOptions_, lastReport_);
    QStringList columns;
    // The first of the refused rows is the heading, so it supplies the column names and the data
    // loop below starts at 1. The list must hold at least that row, since first is called without
    // a check.
    for (int c = 0; c < rows.first().size(); ++c) {
        QString name = rows.first().at(c).trimmed();
        // Columns need distinct names that are not blank. Headings 电话, 姓名, 电话 become 电话, 姓名, 第 3
        // 列.
        if (name.isEmpty() || columns.contains(name))
            name = QStringLiteral("第 %1 列").arg(c + 1);
        columns << name;
    }
    QVector<QVector<QVariant>> data;
    for (int r = 1; r < rows.size(); ++r) {
        QVector<QVariant> row;
        for (const QString &cell : rows.at(r))
            row << QVariant(cell);
        data << row;
    }
    // The holder is never shown. It lives on the stack as parent of the data set and the grid, so
    // they last through the export and are destroyed when the method returns, even if the export
    // throws.
    QWidget holder;
    holder.setWindowTitle(QStringLiteral("被拒绝的行"));
    auto *set = new MemoryDataSet(&holder);
    set->setRows(columns, data);
    set->open();
    auto *grid = new ui::DataGrid(&holder, QStringLiteral("refusedGrid"));
    grid->setDataSource(newDataSource(set, &holder, QStringLiteral("refusedSource")));
    ui::exportGrid(grid, path);
}
