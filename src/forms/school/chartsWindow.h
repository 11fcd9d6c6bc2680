// 统计图表: pass rate per subject per month, trainees per licence grade, training hours per coach in
// a month, room occupancy per building; each chart exports as PNG and PDF and prints.
#pragma once
#include "charts/chartrenderer.h"
#include "ui/form.h"
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVector>
#include <functional>

QT_BEGIN_NAMESPACE
class QPagedPaintDevice;
class QPrinter;
QT_END_NAMESPACE

class TchartsWindow : public ui::Form {
    Q_OBJECT
public:
    enum Chart { PassRate, Grades, CoachHours, Occupancy, ChartCount };

    explicit TchartsWindow(QWidget *parent = nullptr);

    QTabWidget *chartTabs;
    // The charts' views (each a QChartView of the charts module; a label saying why, when the
    // module cannot be loaded).
    QWidget *passRateView, *gradeView, *coachView, *occupancyView;
    QLabel *monthLabel;
    QComboBox *monthCombo; // the month of the coaches' hours, yyyy-MM
    QPushButton *pngButton, *pdfButton, *printButton, *closeButton;

    // Reads the chart's figures and shows it (each chart is read when first shown, and again on
    // a new showing of the window or a new month).
    void showChart(int chart);
    QWidget *view(int chart) const;
    // The chart drawn at a fixed size, into a PNG file, a one-page PDF file, or onto a printer.
    void exportPng(int chart, const QString &path);
    void exportPdf(int chart, const QString &path);
    void printChart(int chart, QPrinter &printer);

protected:
    void FormShow() override;

private:
    void build() override;
    // The figures last read, titled.
    charts::Figures chartFigures(int chart) const;
    charts::Renderer &renderer() const;
    void render(int chart, QPainter &painter, const QRectF &target);
    void pngButtonClick();
    void pdfButtonClick();
    void printButtonClick();
    void read(int chart);

    struct Figures : charts::Figures {
        bool read = false;
    };
    QVector<Figures> figures_;
};

extern TchartsWindow *chartsWindow;
