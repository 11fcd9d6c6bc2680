// The modal print preview of the grid report: pages drawn on demand, zoom, page moves and printing.
#pragma once
#include "report/reportlayout.h"
#include "report/reportpainter.h"

#include <QAbstractScrollArea>
#include <QDialog>
#include <memory>

class QAction;
class QLabel;
class QPrinter;
class QSpinBox;

namespace report {

// Shows the pages one below the other and paints only those in sight, so that the preview costs the
// same for ten pages and for ten thousand.
class PageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    PageView(const ReportPainter &painter, QWidget *parent = nullptr);

    double zoom() const { return zoom_; }
    void setZoom(double zoom);
    void fitWidth();
    void fitPage();
    int currentPage() const; // 0-based: the page in the upper part of the view
    void goToPage(int page);
    int pagesPainted() const { return pagesPainted_; } // since the view was made

signals:
    void currentPageChanged(int page);
    void zoomChanged(double zoom);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    double screenScale() const; // screen pixels per report pixel
    QSizeF pageOnScreen() const;
    double pageStep() const { return pageOnScreen().height() + kGap; }
    void updateScrollBars();
    void notifyPage();

    static constexpr int kGap = 12;
    const ReportPainter &painter_;
    double zoom_ = 1.0;
    int lastPage_ = -1;
    int pagesPainted_ = 0;
    bool errorShown_ = false;
};

class ReportPreview : public QDialog {
    Q_OBJECT
public:
    ReportPreview(ReportLayout layout, ReportPainter::CellText cellText, QWidget *parent = nullptr);
    ~ReportPreview() override;

    const ReportLayout &layout() const { return layout_; }
    const ReportPainter &reportPainter() const { return painter_; }
    PageView *view() const { return view_; }
    int pageCount() const { return layout_.pageCount; }

    // Prints through the report's painter, as the print command does once its dialog is accepted.
    // Returns false when cancelled.
    bool printTo(QPrinter &printer);

private:
    void printClicked();
    void updatePageControls(int page);

    ReportLayout layout_;
    ReportPainter painter_;
    PageView *view_;
    QSpinBox *pageBox_;
    QLabel *zoomLabel_;
    std::unique_ptr<QPrinter> printer_;
};

} // namespace report
