// 统计图表: four charts over the school's records and the dormitory's rooms, drawn by the charts
// module (Qt Charts), which is loaded when the window is first shown.
#include "forms/school/chartsWindow.h"
#include "data/connectionuse.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/school.h"
#include "ui/guard.h"
#include "ui/widgets.h"
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLibrary>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSqlQuery>
#include <QVBoxLayout>
#include <memory>

// Shows four charts in tabs and sends the chart of the current tab to a PNG, a PDF or a printer.
// Each chart's numbers are held in figures_ with a read flag: read() fills an entry from the
// database, and showChart() and render() hand a titled copy of it to the renderer that
// chartsModule() supplies. Showing the window clears every flag, and a new month clears that of
// the coaches' chart, so a chart is queried again when it is next needed. The tab index doubles as
// the chart number throughout.
TchartsWindow *chartsWindow = nullptr;

namespace {
// Indexed by chart number, so the order must match the tabs added in build() and the array in
// view().
const char *const kTitles[] = {"各科目每月合格率", "各驾照等级学员人数", "教练每月培训学时", "各宿舍楼房间入住率"};
constexpr int kTopCoaches = 15;
// The pixel size of a PNG, and also the layout size render() passes for PDF and print.
constexpr QSize kExportSize(1200, 760);

// The charts module, looked for in the folder "plugins" beside the program, or beside the folder
// above it (the build folder's test and benchmark programs lie one or two folders down).
struct Module {
    // Either this is set and error is empty, or it is null and error lists what each attempt
    // reported.
    charts::Renderer *renderer = nullptr;
    QString error;
};

const Module &chartsModule()
{
    // Initialised on the first call only, so a failed load is remembered as well and is not tried
    // again until the program restarts.
    static const Module module = [] {
        Module m;
        QStringList tried;
        QDir dir(QCoreApplication::applicationDirPath());
        for (int up = 0; up < 3 && !m.renderer; ++up) {
            // For a program in /a/b/c the loop tries /a/b/c/plugins, /a/b/plugins and /a/plugins.
            // Destroying a QLibrary does not unload it, so the renderer stays valid after lib goes
            // out of scope.
            QLibrary lib(dir.filePath(QStringLiteral("plugins/jx_charts")));
            if (lib.load()) {
                const auto entry = reinterpret_cast<JxChartRendererEntry>(lib.resolve(JX_CHART_RENDERER_ENTRY));
                m.renderer = entry ? entry() : nullptr;
                // A library that loads but lacks the entry point, or whose entry returns null,
                // counts as a failed attempt and the search goes on one folder up.
                if (!m.renderer)
                    tried << lib.errorString();
            } else {
                tried << lib.errorString();
            }
            if (!dir.cdUp())
                break;
        }
        if (!m.renderer)
            m.error = QStringLiteral("无法载入统计图表组件（plugins/jx_charts）：%1").arg(tried.join(QStringLiteral("；")));
        return m;
    }();
    return module;
}
} // namespace

// figures_ gets its entry per chart here, before any build, so indexing it by chart number holds
// even while the widgets do not exist yet.
TchartsWindow::TchartsWindow(QWidget *parent) : ui::Form(parent), figures_(ChartCount)
{
    setObjectName(QStringLiteral("chartsWindow"));
    setWindowTitle(QStringLiteral("统计图表"));
    buildOrDefer();
}

void TchartsWindow::build()
{
    chartTabs = new QTabWidget(this);
    chartTabs->setObjectName(QStringLiteral("chartTabs"));
    const Module &module = chartsModule();
    const auto newView = [&](const char *name, const char *caption) {
        // Without a renderer the tab holds a label with the load error instead, so all four tabs
        // and view pointers still exist.
        QWidget *v = module.renderer ? module.renderer->newView(this) : nullptr;
        if (!v) {
            auto *why = new QLabel(module.error, this);
            why->setWordWrap(true);
            why->setAlignment(Qt::AlignCenter);
            v = why;
        }
        v->setObjectName(QLatin1String(name));
        chartTabs->addTab(v, QString::fromUtf8(caption));
        return v;
    };
    passRateView = newView("passRateView", "合格率");
    gradeView = newView("gradeView", "驾照等级");
    coachView = newView("coachView", "教练学时");
    occupancyView = newView("occupancyView", "宿舍入住率");
    monthLabel = ui::newLabel(this, QStringLiteral("monthLabel"), QStringLiteral("月份："));
    monthCombo = ui::newCombo(this, QStringLiteral("monthCombo"), false);
    pngButton = ui::newButton(this, QStringLiteral("pngButton"), QStringLiteral("导出PNG"));
    pdfButton = ui::newButton(this, QStringLiteral("pdfButton"), QStringLiteral("导出PDF"));
    printButton = ui::newButton(this, QStringLiteral("printButton"), QStringLiteral("打印"));
    closeButton = ui::newButton(this, QStringLiteral("closeButton"), QStringLiteral("退出"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(monthLabel);
    buttons->addWidget(monthCombo);
    buttons->addStretch(1);
    for (QPushButton *b : {pngButton, pdfButton, printButton, closeButton})
        buttons->addWidget(b);
    auto *frame = new QVBoxLayout(this);
    frame->addWidget(chartTabs, 1);
    frame->addLayout(buttons);
    resize(1000, 680);

    // Connected after the tabs are added, because adding the first one already emits
    // currentChanged and would start a query during the build. A chart whose figures are still
    // marked read is left as drawn.
    connect(chartTabs, &QTabWidget::currentChanged, this, [this](int i) {
        ui::guarded([&] {
            if (!figures_.at(i).read)
                showChart(i);
        }, this);
    });
    connect(monthCombo, &QComboBox::currentIndexChanged, this, [this] {
        ui::guarded([this] {
            // Only the coaches' chart depends on the month. When another tab is in front, the
            // cleared flag makes the query wait until the coaches' tab is chosen.
            figures_[CoachHours].read = false;
            if (chartTabs->currentIndex() == CoachHours)
                showChart(CoachHours);
        }, this);
    });
    ui::on(pngButton, &QPushButton::clicked, this, &TchartsWindow::pngButtonClick);
    ui::on(pdfButton, &QPushButton::clicked, this, &TchartsWindow::pdfButtonClick);
    ui::on(printButton, &QPushButton::clicked, this, &TchartsWindow::printButtonClick);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
}

void TchartsWindow::FormShow()
{
    school::requireTables(*dm->ADOConnection1);
    for (Figures &f : figures_)
        f.read = false;
    // The months of the coaches' chart: the twelve up to the latest month with sessions.
    QSqlQuery q = conn::run(*dm->ADOConnection1, QStringLiteral("select max(日期) from 学时记录"));
    // max() returns one row even for an empty table, with a null in it; when no date can be
    // parsed, the list ends at the current month.
    const auto latest = q.next() ? school::parseDate(q.value(0).toString()) : std::nullopt;
    const QDate last = latest ? *latest : QDate::currentDate();
    QStringList months;
    // Newest first. addMonths() clamps the day to the month's length (31 March less one month is
    // the end of February), so no month is skipped or doubled.
    for (int i = 0; i < 12; ++i)
        months << last.addMonths(-i).toString(QStringLiteral("yyyy-MM"));
    {
        // Filling the combo would otherwise fire its change handler and query the coaches' hours
        // in the middle of the refill; showChart() below reads the current chart anyway.
        const QSignalBlocker quiet(monthCombo);
        ui::fillPickList(monthCombo, months);
        monthCombo->setCurrentIndex(0);
    }
    showChart(chartTabs->currentIndex());
}

QWidget *TchartsWindow::view(int chart) const
{
    QWidget *views[] = {passRateView, gradeView, coachView, occupancyView};
    return views[chart];
}

charts::Renderer &TchartsWindow::renderer() const
{
    const Module &module = chartsModule();
    if (!module.renderer)
        throw DbError(module.error);
    return *module.renderer;
}

// Works on a local Figures and stores it only at the end, so a query that throws leaves the
// previous figures and their flag untouched.
void TchartsWindow::read(int chart)
{
    Connection &c = *dm->ADOConnection1;
    Figures f;
    f.read = true;
    switch (chart) {
    case PassRate: {
        const QDate today = QDate::currentDate();
        // The first day of the month eleven back, which gives twelve calendar months with the
        // current one: on 15 March 2024 it is 1 April 2023.
        const QDate from(today.addMonths(-11).year(), today.addMonths(-11).month(), 1);
        const QVector<school::PassRate> rates = school::passRates(c, from);
        for (const school::PassRate &r : rates)
            if (!f.categories.contains(r.month))
                f.categories << r.month;
        // Must be done before indexOf() below turns months into positions. A month absent from the
        // rates gets no category.
        std::sort(f.categories.begin(), f.categories.end());
        for (int s = 1; s <= 4; ++s)
            f.setNames << school::subjectText(s);
        // One zero-filled row per subject, so a subject without a result in some month still has a
        // value there: 0.
        f.sets = QVector<QVector<double>>(4, QVector<double>(f.categories.size(), 0));
        for (const school::PassRate &r : rates)
            if (r.subject >= 1 && r.taken > 0)
                f.sets[r.subject - 1][int(f.categories.indexOf(r.month))] = 100.0 * r.passed / r.taken;
        f.valueTitle = QStringLiteral("合格率（%）");
        f.max = 100;
        break;
    }
    case Grades: {
        f.setNames << QStringLiteral("学员人数");
        f.sets.resize(1);
        for (const auto &[grade, n] : school::traineesPerGrade(c)) {
            f.categories << (grade.isEmpty() ? QStringLiteral("（未填）") : grade);
            f.sets[0] << n;
            f.max = std::max(f.max, double(n));
        }
        f.valueTitle = QStringLiteral("人数");
        f.whole = true;
        break;
    }
    case CoachHours: {
        // The combo holds "2024-03", which becomes "2024-03-01". If it does not parse, the chart
        // stays empty but keeps its titles.
        const auto month = school::parseDate(monthCombo->currentText() + QStringLiteral("-01"));
        f.setNames << QStringLiteral("学时");
        f.sets.resize(1);
        if (month) {
            // The loop relies on the largest totals coming first. With 20 coaches it runs from
            // index 14 down to 0, with 3 from 2 to 0, and with none it starts at -1 and adds
            // nothing.
            const auto perCoach = school::minutesPerCoach(c, *month);
            // The coaches who taught most, the most at the top.
            for (int i = int(std::min<qsizetype>(perCoach.size(), kTopCoaches)) - 1; i >= 0; --i) {
                f.categories << perCoach.at(i).first;
                // Minutes to hours as a fraction: 90 becomes 1.5.
                f.sets[0] << perCoach.at(i).second / 60.0;
                f.max = std::max(f.max, perCoach.at(i).second / 60.0);
            }
        }
        f.valueTitle = QStringLiteral("学时");
        f.horizontal = true;
        break;
    }
    case Occupancy: {
        f.setNames << QStringLiteral("入住率");
        f.sets.resize(1);
        for (const school::Occupancy &o : school::roomOccupancy(c)) {
            f.categories << o.building;
            // 3 occupied rooms of 8 give 37.5; a building with no rooms gives 0 instead of a
            // division by zero.
            f.sets[0] << (o.rooms ? 100.0 * o.occupied / o.rooms : 0.0);
        }
        f.valueTitle = QStringLiteral("已入住房间（%）");
        f.max = 100;
        break;
    }
    }
    figures_[chart] = f;
}

charts::Figures TchartsWindow::chartFigures(int chart) const
{
    // A copy, so the title can carry the chosen month without altering the cached figures.
    charts::Figures out = figures_.at(chart);
    out.title = QString::fromUtf8(kTitles[chart]);
    if (chart == CoachHours)
        out.title += QStringLiteral("（%1，前 %2 名）").arg(monthCombo->currentText()).arg(kTopCoaches);
    return out;
}

void TchartsWindow::showChart(int chart)
{
    // Fetched first, so a missing module throws before any query is run. The read that follows is
    // unconditional; callers that want to keep cached figures test the flag themselves.
    charts::Renderer &r = renderer();
    read(chart);
    r.show(view(chart), chartFigures(chart));
}

void TchartsWindow::render(int chart, QPainter &painter, const QRectF &target)
{
    charts::Renderer &r = renderer();
    // Figures already read are reused, so an export or print carries the numbers on screen even if
    // the tables have changed since.
    if (!figures_.at(chart).read)
        read(chart);
    r.render(chartFigures(chart), painter, target, QSizeF(kExportSize));
}

void TchartsWindow::exportPng(int chart, const QString &path)
{
    QImage image(kExportSize, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so the background must be painted before the chart.
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        render(chart, painter, QRectF(QPointF(0, 0), QSizeF(kExportSize)));
    }
    if (!image.save(path, "PNG"))
        throw DbError(QStringLiteral("无法写入文件 %1").arg(path));
}

void TchartsWindow::exportPdf(int chart, const QString &path)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.setTitle(QString::fromUtf8(kTitles[chart]));
    // Declared after the writer so that it is destroyed first, also when render() throws while
    // painting is active.
    QPainter painter;
    if (!painter.begin(&writer))
        throw DbError(QStringLiteral("无法写入文件 %1").arg(path));
    render(chart, painter, QRectF(QPointF(0, 0), QSizeF(writer.width(), writer.height())));
    painter.end();
}

void TchartsWindow::printChart(int chart, QPrinter &printer)
{
    // Set again after the dialog, which may have changed it, and before begin(), since a page
    // already started would not take it.
    printer.setPageOrientation(QPageLayout::Landscape);
    QPainter painter;
    if (!painter.begin(&printer))
        throw DbError(QStringLiteral("打印机无法开始打印"));
    render(chart, painter, QRectF(QPointF(0, 0), QSizeF(printer.width(), printer.height())));
    painter.end();
}

void TchartsWindow::pngButtonClick()
{
    const int chart = chartTabs->currentIndex();
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出PNG"),
                                                      QString::fromUtf8(kTitles[chart]) + QStringLiteral(".png"),
                                                      QStringLiteral("PNG 图片 (*.png)"));
    // Cancelling the dialog returns an empty path, and nothing is written.
    if (!path.isEmpty())
        exportPng(chart, path);
}

void TchartsWindow::pdfButtonClick()
{
    const int chart = chartTabs->currentIndex();
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出PDF"),
                                                      QString::fromUtf8(kTitles[chart]) + QStringLiteral(".pdf"),
                                                      QStringLiteral("PDF 文件 (*.pdf)"));
    if (!path.isEmpty())
        exportPdf(chart, path);
}

void TchartsWindow::printButtonClick()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    // The dialog works on this same printer object, so the user's choices reach printChart()
    // through it.
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        printChart(chartTabs->currentIndex(), printer);
}
