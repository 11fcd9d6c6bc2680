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

namespace {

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
