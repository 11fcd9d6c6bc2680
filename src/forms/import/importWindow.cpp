#include "forms/import/importWindow.h"
#include "forms/common/rights.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "ui/guard.h"
#include "ui/messages.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QProgressDialog>
#include <QVBoxLayout>

TimportWindow *importWindow = nullptr;

namespace {
// The rows the preview shows: enough to see the header and the kind of data under it.
constexpr int kPreviewRows = 20;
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
    headerSpin->setRange(1, 1);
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
    top->addWidget(label(QStringLiteral("标题行")), 2, 4);
    top->addWidget(headerSpin, 2, 5);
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
    ui::on(sheetCombo, &QComboBox::activated, this, &TimportWindow::readGrid);
    ui::on(encodingCombo, &QComboBox::activated, this, &TimportWindow::readGrid);
    ui::on(delimiterCombo, &QComboBox::activated, this, &TimportWindow::readGrid);
    ui::on(tableCombo, &QComboBox::currentIndexChanged, this, &TimportWindow::fillMatches);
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
                                                                  QStringLiteral("CSV 文件 (*.csv)"), nullptr,
                                                                  QFileDialog::DontUseNativeDialog);
                if (!path.isEmpty())
                    saveRefused(path);
            },
            this);
    });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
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
    loadedPath_.clear();
    sheetCombo->clear();
    grid_ = importfile::Grid();
    hasReport_ = false;
    refusedButton->setEnabled(false);
    if (path.isEmpty())
        throw DbError(QStringLiteral("请先选择要导入的文件"));
    if (importfile::looksLikeXlsx(path)) {
        importfile::Workbook book(path);
        for (const importfile::Sheet &s : book.sheets())
            sheetCombo->addItem(s.hidden ? s.name + QStringLiteral("（隐藏）") : s.name);
    }
    loadedPath_ = path;
    readGrid();
}

void TimportWindow::readGrid()
{
    if (loadedPath_.isEmpty())
        return;
    importfile::CsvOptions csv;
    csv.encoding = encodingCombo->currentData().toString();
    const QString d = delimiterCombo->currentData().toString();
    csv.delimiter = d.isEmpty() ? QChar() : d.at(0);
    grid_ = importfile::Grid();
    hasReport_ = false;
    refusedButton->setEnabled(false);
    try {
        grid_ = importfile::readFile(loadedPath_, std::max(0, sheetCombo->currentIndex()), csv);
    } catch (...) {
        fillPreview();
        fillMatches();
        throw;
    }
    const auto target = importer::Target(tableCombo->currentData().toInt());
    filling_ = true;
    headerSpin->setRange(1, std::max(1, int(grid_.rows.size())));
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
    for (int r = 0; r < rows; ++r)
        columns = std::max(columns, int(grid_.rows[r].size()));
    previewTable->clear();
    previewTable->setRowCount(rows);
    previewTable->setColumnCount(columns);
    QStringList lines;
    for (int r = 0; r < rows; ++r) {
        lines << QString::number(grid_.lines.value(r));
        for (int c = 0; c < grid_.rows[r].size(); ++c)
            previewTable->setItem(r, c, new QTableWidgetItem(grid_.rows[r][c]));
    }
    previewTable->setVerticalHeaderLabels(lines);
}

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
        for (int c = 0; c < header.size(); ++c)
            combo->addItem(header[c].isEmpty() ? QStringLiteral("第 %1 列").arg(c + 1) : header[c], c);
        combo->setCurrentIndex(combo->findData(matched.value(f, kDontImport)));
        matchTable->setCellWidget(f, 1, combo);
    }
}

importer::Options TimportWindow::options(bool dryRun) const
{
    importer::Options o;
    o.target = importer::Target(tableCombo->currentData().toInt());
    o.mode = importer::Mode(modeCombo->currentData().toInt());
    o.headerRow = headerSpin->value() - 1;
    o.skipRefused = skipCheck->isChecked();
    o.dryRun = dryRun;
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
    if (grid_.rows.size() <= headerSpin->value())
        throw DbError(QStringLiteral("标题行之后没有数据"));
    importer::Options o = options(dryRun);
    // A long import shows how far it is, and 取消 stops it with nothing written (the importer rolls
    // its transaction back). The events are let through a few times a second, not at every row.
    QElapsedTimer started, shown;
    started.start();
    QPointer<QProgressDialog> dialog;
    o.progress = [&](int done, int total) {
        if (!dialog) {
            if (started.elapsed() < progressDelayMs)
                return true;
            dialog = new QProgressDialog(dryRun ? QStringLiteral("正在试运行导入…") : QStringLiteral("正在导入…"),
                                         QStringLiteral("取消"), 0, total, this);
            dialog->setObjectName(QStringLiteral("importProgress"));
            dialog->setWindowTitle(QStringLiteral("导入"));
            dialog->setWindowModality(Qt::ApplicationModal);
            dialog->setMinimumDuration(0);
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
    o.progress = nullptr;
    lastReport_ = report;
    lastOptions_ = o;
    hasReport_ = true;
    showReport(report, dryRun);
    return report;
}

void TimportWindow::showReport(const importer::Report &report, bool dryRun)
{
    QString text = (dryRun ? QStringLiteral("试运行：") : QString()) + report.summary();
    if (!dryRun && !report.written && report.refused > 0)
        text += QStringLiteral("：有被拒绝的行，全部未导入；改正后重新导入，或勾选“跳过被拒绝的行”");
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
    if (!hasReport_)
        throw DbError(QStringLiteral("请先试运行或导入"));
    importer::writeRefused(path, grid_, lastOptions_, lastReport_);
}
