// The charts module's interface: the program draws its bar charts through a module of its own,
// loaded when the first chart is shown, so that Qt Charts and the OpenGL libraries it brings are
// not loaded and bound at every start. Only Qt's own types cross between the two.
#pragma once
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

QT_BEGIN_NAMESPACE
class QPainter;
class QWidget;
QT_END_NAMESPACE

namespace charts {

// One bar chart: a bar per category for each set (one series), on a value axis from 0 to `max`.
struct Figures {
    QString title;
    QStringList categories; // empty: one category saying there is nothing to show
    QStringList setNames;
    QVector<QVector<double>> sets; // per set, a value per category
    QString valueTitle;
    double max = 0;          // the largest value; a chart of percentages gives 100, its top
    bool whole = false;      // the values are counts: the value axis is marked at whole numbers only
    bool horizontal = false; // bars to the right, the categories down the left
};

class Renderer {
public:
    virtual ~Renderer() = default;
    // A view that shows a chart (a QChartView), child of `parent`.
    virtual QWidget *newView(QWidget *parent) = 0;
    // Shows these figures in a view newViews made, in place of what it showed.
    virtual void show(QWidget *view, const Figures &figures) = 0;
    // Draws the chart laid out at `size` into `target` of the painter, the proportions kept.
    virtual void render(const Figures &figures, QPainter &painter, const QRectF &target, const QSizeF &size) = 0;
};

} // namespace charts

// The module's one entry point: its renderer, made at the first call and kept.
extern "C" {
using JxChartRendererEntry = charts::Renderer *(*)();
}
#define JX_CHART_RENDERER_ENTRY "jx_chartRenderer"
