// 统计图表: four charts over the school's records and the dormitory's rooms, with Qt Charts.
#include "forms/school/chartsWindow.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/school.h"
#include "ui/guard.h"
#include "ui/widgets.h"
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDate>
#include <QFileDialog>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSqlQuery>
#include <QVBoxLayout>
#include <QValueAxis>
#include <memory>

TchartsWindow *chartsWindow = nullptr;

namespace {
const char *const kTitles[] = {"各科目每月合格率", "各驾照等级学员人数", "教练每月培训学时", "各宿舍楼房间入住率"};
constexpr int kTopCoaches = 15;
constexpr QSize kExportSize(1200, 760);
} // namespace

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
    const auto newView = [this](const char *name, const char *caption) {
        auto *v = new QChartView(this);
        v->setObjectName(QLatin1String(name));
        v->setRenderHint(QPainter::Antialiasing);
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

    connect(chartTabs, &QTabWidget::currentChanged, this, [this](int i) {
        ui::guarded([&] {
            if (!figures_.at(i).read)
                showChart(i);
        }, this);
    });
    connect(monthCombo, &QComboBox::currentIndexChanged, this, [this] {
        ui::guarded([this] {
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
    QSqlQuery q = dm->ADOConnection1->run(QStringLiteral("select max(日期) from 学时记录"));
    const auto latest = q.next() ? school::parseDate(q.value(0).toString()) : std::nullopt;
    const QDate last = latest ? *latest : QDate::currentDate();
    QStringList months;
    for (int i = 0; i < 12; ++i)
        months << last.addMonths(-i).toString(QStringLiteral("yyyy-MM"));
    {
        const QSignalBlocker quiet(monthCombo);
        ui::fillPickList(monthCombo, months);
        monthCombo->setCurrentIndex(0);
    }
    showChart(chartTabs->currentIndex());
}

QChartView *TchartsWindow::view(int chart) const
{
    QChartView *views[] = {passRateView, gradeView, coachView, occupancyView};
    return views[chart];
}

QChart *TchartsWindow::chartAt(int chart) const { return view(chart)->chart(); }

void TchartsWindow::read(int chart)
{
    Connection &c = *dm->ADOConnection1;
    Figures f;
    f.read = true;
    switch (chart) {
    case PassRate: {
        const QDate today = QDate::currentDate();
        const QDate from(today.addMonths(-11).year(), today.addMonths(-11).month(), 1);
        const QVector<school::PassRate> rates = school::passRates(c, from);
        for (const school::PassRate &r : rates)
            if (!f.categories.contains(r.month))
                f.categories << r.month;
        std::sort(f.categories.begin(), f.categories.end());
        for (int s = 1; s <= 4; ++s)
            f.setNames << school::subjectText(s);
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
        break;
    }
    case CoachHours: {
        const auto month = school::parseDate(monthCombo->currentText() + QStringLiteral("-01"));
        f.setNames << QStringLiteral("学时");
        f.sets.resize(1);
        if (month) {
            const auto perCoach = school::minutesPerCoach(c, *month);
            // The coaches who taught most, the most at the top.
            for (int i = int(std::min<qsizetype>(perCoach.size(), kTopCoaches)) - 1; i >= 0; --i) {
                f.categories << perCoach.at(i).first;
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
            f.sets[0] << (o.rooms ? 100.0 * o.occupied / o.rooms : 0.0);
        }
        f.valueTitle = QStringLiteral("已入住房间（%）");
        f.max = 100;
        break;
    }
    }
    figures_[chart] = f;
}

QChart *TchartsWindow::makeChart(int chart) const
{
    const Figures &f = figures_.at(chart);
    auto *c = new QChart;
    QString title = QString::fromUtf8(kTitles[chart]);
    if (chart == CoachHours)
        title += QStringLiteral("（%1，前 %2 名）").arg(monthCombo->currentText()).arg(kTopCoaches);
    c->setTitle(title);
    QAbstractBarSeries *series = f.horizontal ? static_cast<QAbstractBarSeries *>(new QHorizontalBarSeries)
                                              : static_cast<QAbstractBarSeries *>(new QBarSeries);
    for (int s = 0; s < f.sets.size(); ++s) {
        auto *set = new QBarSet(f.setNames.value(s));
        for (double v : f.sets.at(s))
            *set << v;
        series->append(set);
    }
    series->setLabelsVisible(f.sets.size() == 1);
    series->setLabelsFormat(QStringLiteral("@value"));
    series->setLabelsPrecision(4);
    c->addSeries(series);
    auto *categories = new QBarCategoryAxis;
    categories->append(f.categories.isEmpty() ? QStringList{QStringLiteral("（无数据）")} : f.categories);
    auto *values = new QValueAxis;
    values->setRange(0, f.max > 0 ? f.max * (f.max == 100 ? 1.0 : 1.1) : 1);
    values->setTitleText(f.valueTitle);
    values->setLabelFormat(QStringLiteral("%.0f"));
    c->addAxis(categories, f.horizontal ? Qt::AlignLeft : Qt::AlignBottom);
    c->addAxis(values, f.horizontal ? Qt::AlignBottom : Qt::AlignLeft);
    series->attachAxis(categories);
    series->attachAxis(values);
    c->legend()->setVisible(f.sets.size() > 1);
    c->legend()->setAlignment(Qt::AlignBottom);
    return c;
}

void TchartsWindow::showChart(int chart)
{
    read(chart);
    QChart *old = view(chart)->chart();
    view(chart)->setChart(makeChart(chart));
    delete old; // the view leaves the chart it showed to its owner
}

void TchartsWindow::render(int chart, QPainter &painter, const QRectF &target)
{
    if (!figures_.at(chart).read)
        read(chart);
    // A chart of its own on a scene of its own, at a fixed size, whatever the window shows.
    QGraphicsScene scene;
    QChart *c = makeChart(chart);
    scene.addItem(c);
    c->setGeometry(QRectF(QPointF(0, 0), QSizeF(kExportSize)));
    scene.setSceneRect(c->geometry());
    scene.render(&painter, target, scene.sceneRect(), Qt::KeepAspectRatio);
}

void TchartsWindow::exportPng(int chart, const QString &path)
{
    QImage image(kExportSize, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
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
    QPainter painter;
    if (!painter.begin(&writer))
        throw DbError(QStringLiteral("无法写入文件 %1").arg(path));
    render(chart, painter, QRectF(QPointF(0, 0), QSizeF(writer.width(), writer.height())));
    painter.end();
}

void TchartsWindow::printChart(int chart, QPrinter &printer)
{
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
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        printChart(chartTabs->currentIndex(), printer);
}
