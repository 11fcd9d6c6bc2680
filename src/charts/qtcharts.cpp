// The charts module: bar charts with Qt Charts (see chartrenderer.h).
#include "chartrenderer.h"
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGraphicsScene>
#include <QHorizontalBarSeries>
#include <QPainter>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

// The value axis of a chart: from 0 to a top above the largest value (room for the bar's label),
// marked every `step`, a step of 1, 2 or 5 times a power of ten that gives at most eight marks
// beyond 0; whole numbers only for counts. A chart of percentages goes to 100 exactly.
struct Scale {
    double top;
    int marks; // the marks, 0 and the top included
    int decimals;
};

Scale scaleFor(const charts::Figures &f)
{
    if (f.max == 100 && !f.whole)
        return {100, 5, 0};
    const double room = f.max > 0 ? f.max * 1.1 : 1;
    const double raw = room / 8;
    double step = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (step * factor >= raw * (1 - 1e-9)) {
            step *= factor;
            break;
        }
    }
    if (f.whole)
        step = std::max(step, 1.0);
    const int intervals = std::max(1, int(std::ceil(room / step - 1e-9)));
    const int decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
    return {intervals * step, intervals + 1, decimals};
}

QChart *makeChart(const charts::Figures &f)
{
    auto *c = new QChart;
    c->setTitle(f.title);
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
    const Scale scale = scaleFor(f);
    values->setRange(0, scale.top);
    values->setTickCount(scale.marks);
    values->setMinorTickCount(0);
    values->setTitleText(f.valueTitle);
    values->setLabelFormat(QStringLiteral("%.%1f").arg(scale.decimals));
    c->addAxis(categories, f.horizontal ? Qt::AlignLeft : Qt::AlignBottom);
    c->addAxis(values, f.horizontal ? Qt::AlignBottom : Qt::AlignLeft);
    series->attachAxis(categories);
    series->attachAxis(values);
    c->legend()->setVisible(f.sets.size() > 1);
    c->legend()->setAlignment(Qt::AlignBottom);
    return c;
}

class QtChartsRenderer : public charts::Renderer {
public:
    QWidget *newView(QWidget *parent) override
    {
        auto *v = new QChartView(parent);
        v->setRenderHint(QPainter::Antialiasing);
        return v;
    }

    void show(QWidget *view, const charts::Figures &figures) override
    {
        auto *v = qobject_cast<QChartView *>(view);
        if (!v)
            return;
        QChart *old = v->chart();
        v->setChart(makeChart(figures));
        delete old; // the view leaves the chart it showed to its owner
    }

    void render(const charts::Figures &figures, QPainter &painter, const QRectF &target, const QSizeF &size) override
    {
        // A chart of its own on a scene of its own, at the size asked for, whatever a window shows.
        QGraphicsScene scene;
        QChart *c = makeChart(figures);
        scene.addItem(c);
        c->setGeometry(QRectF(QPointF(0, 0), size));
        scene.setSceneRect(c->geometry());
        scene.render(&painter, target, scene.sceneRect(), Qt::KeepAspectRatio);
    }
};

} // namespace

extern "C" Q_DECL_EXPORT charts::Renderer *jx_chartRenderer()
{
    static QtChartsRenderer renderer;
    return &renderer;
}
