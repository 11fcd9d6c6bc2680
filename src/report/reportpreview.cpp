// The report preview window: a scrolling view that paints visible pages only, and its commands.
#include "report/reportpreview.h"

#include "data/edition.h"
#include "ui/filefolder.h"
#include "ui/guard.h"
#include <QDir>
#include <QLineEdit>

#include <QAction>
#include <QIcon>
#include <QPainterPath>
#include <QPixmap>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace report {

namespace {
// The icon theme's printer wins when it has one; otherwise the same drawing is made at three
// sizes, so that QIcon has a pixmap close to the size a toolbar asks for.
QIcon printerIcon()
{
    if (QIcon::hasThemeIcon(QStringLiteral("document-print")))
        return QIcon::fromTheme(QStringLiteral("document-print"));
    // Drawn: a sheet coming out of a printer's body, with its output tray.
    QIcon icon;
    for (int side : {16, 24, 32}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // All shapes below are placed on a 32 by 32 grid: at side 16 the scale is 0.5, and the
        // 14-unit wide sheet comes out 7 pixels wide.
        p.scale(side / 32.0, side / 32.0);
        p.setPen(QPen(QColor(60, 60, 60), 1.5));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(9, 3, 14, 10)); // the sheet going in
        p.setBrush(QColor(120, 130, 140));
        // Drawing order makes the overlap: the body (from 11 down) hides the foot of the upper
        // sheet (3 to 13), and the lower sheet (from 19) is then laid over the body.
        p.drawRoundedRect(QRectF(3, 11, 26, 12), 3, 3); // the body
        p.setBrush(Qt::white);
        p.drawRect(QRectF(8, 19, 16, 10)); // the sheet coming out
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.drawLine(QPointF(11, 23), QPointF(21, 23));
        p.drawLine(QPointF(11, 26), QPointF(19, 26));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(80, 200, 80));
        p.drawEllipse(QPointF(25, 15), 1.5, 1.5); // the power light
        // Painting has to be finished before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 8.0;
// A factor, not an amount, so that one step in and one step out cancel: 1.0, 1.25, 1.0. At the
// limits they do not: 7.0 in stops at 8.0, and out again gives 6.4.
constexpr double kZoomStep = 1.25;
} // namespace

// The painter is held by reference and must outlive the painting of this view.
PageView::PageView(const ReportPainter &painter, QWidget *parent)
    : QAbstractScrollArea(parent), painter_(painter)
{
    setObjectName(QStringLiteral("pageView"));
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills the whole viewport itself, so a background filled beforehand would be
    // wasted.
    viewport()->setAutoFillBackground(false);
    updateScrollBars();
}

// Combines the zoom with the screen's density: zoom 2 on a 120-dpi screen gives 2 * 120 / 96 =
// 2.5. A density that is not positive counts as 96.
double PageView::screenScale() const
{
    const int dpi = viewport()->logicalDpiX();
    return zoom_ * (dpi > 0 ? dpi : 96) / 96.0;
}

QSizeF PageView::pageOnScreen() const
{
    return painter_.layout().paperSize * screenScale();
}

void PageView::setZoom(double zoom)
{
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    // Compared after clamping, so a further step at either limit changes nothing and emits no
    // signal.
    if (std::abs(zoom - zoom_) < 1e-9)
        return;
    // Keep the page under the top of the view in place.
    const double position = (verticalScrollBar()->value()) / std::max(1.0, pageStep());
    // The position had to be taken with the old step, in pages. With sheets 1068 high the step is
    // 1080, and a scroll value of 2700 is page position 2.5; at zoom 1.25 the step is 1335 + 12 =
    // 1347 and the value becomes 3368.
    zoom_ = zoom;
    // The range comes before the value: a scroll bar clamps what it is given, and zooming in near
    // the end would be cut to the old, shorter range.
    updateScrollBars();
    verticalScrollBar()->setValue(int(std::lround(position * pageStep())));
    // The scroll value may stay the same, at the very top for one, and then no scrolling would
    // trigger the repaint.
    viewport()->update();
    emit zoomChanged(zoom_);
}

// The paper is measured as it would appear at zoom 1, so the quotient is the zoom itself: a
// viewport 1024 wide leaves 1000 between the gaps, and paper 800 wide gives 1.25. A viewport
// narrower than its gaps leaves the zoom alone.
void PageView::fitWidth()
{
    const double width = viewport()->width() - 2 * kGap;
    const double paper = painter_.layout().paperSize.width() * viewport()->logicalDpiX() / 96.0;
    if (width > 0 && paper > 0)
        setZoom(width / paper);
}

void PageView::fitPage()
{
    const double dpi = viewport()->logicalDpiX() / 96.0;
    const QSizeF paper = painter_.layout().paperSize * dpi;
    const double w = (viewport()->width() - 2 * kGap) / paper.width();
    const double h = (viewport()->height() - 2 * kGap) / paper.height();
    // The smaller ratio lets both dimensions fit; the larger would push one of them out of view.
    if (w > 0 && h > 0)
        setZoom(std::min(w, h));
}

int PageView::currentPage() const
{
    const int pages = painter_.layout().pageCount;
    // Probes a third of the way down the view, so the page changes before its top reaches the
    // upper edge: with a step of 1000, a view 900 high and scroll value 750, the probe is 1050,
    // which is page 1.
    const double probe = verticalScrollBar()->value() + viewport()->height() / 3.0;
    const int page = int(probe / pageStep());
    return std::clamp(page, 0, pages - 1);
}

// Clamps its argument, so callers may ask for the current page plus or minus one without checking
// the ends. The layout must have at least one page.
void PageView::goToPage(int page)
{
    page = std::clamp(page, 0, painter_.layout().pageCount - 1);
    verticalScrollBar()->setValue(int(std::lround(page * pageStep())));
    // Emits only if the page differs from the last one announced, so it does no harm when
    // scrolling has already reported the move.
    notifyPage();
}

void PageView::updateScrollBars()
{
    const QSizeF page = pageOnScreen();
    const int pages = painter_.layout().pageCount;
    // Each step holds a sheet and one gap; the extra gap closes the other end. Three sheets 1000
    // high make 3 * 1012 + 12 = 3048, and a view 800 high then scrolls from 0 to 2248.
    const double contentHeight = pages * pageStep() + kGap;
    const double contentWidth = page.width() + 2 * kGap;
    const QSize view = viewport()->size();
    verticalScrollBar()->setPageStep(view.height());
    verticalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(contentHeight)) - view.height()));
    horizontalScrollBar()->setPageStep(view.width());
    horizontalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(contentWidth)) - view.width()));
}

void PageView::notifyPage()
{
    const int page = currentPage();
    // lastPage_ starts at -1, which no page matches, so the first call always emits.
    if (page != lastPage_) {
        lastPage_ = page;
        emit currentPageChanged(page);
    }
}

void PageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The viewport's size enters both the scroll ranges and the point where currentPage probes, so
    // the ranges are renewed first and the page checked after.
    updateScrollBars();
    notifyPage();
}

void PageView::scrollContentsBy(int, int)
{
    viewport()->update();
    notifyPage();
}

void PageView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), palette().color(QPalette::Dark));
    const ReportLayout &l = painter_.layout();
    const double s = screenScale();
    const QSizeF page = pageOnScreen();
    const double step = pageStep();
    const double scrollY = verticalScrollBar()->value();
    const double contentWidth = page.width() + 2 * kGap;
    // A sheet that fits with its gaps is centred; a wider one starts at the left gap and moves
    // with the horizontal bar.
    const double left = contentWidth <= viewport()->width()
        ? (viewport()->width() - page.width()) / 2
        : kGap - horizontalScrollBar()->value();
    const int height = viewport()->height();
    // Starts at the page under the view's top edge instead of walking the list from 0: with a step
    // of 1012 and scroll value 2100, (2100 - 12) / 1012 truncates to 2.
    for (int i = std::max(0, int((scrollY - kGap) / step)); i < l.pageCount; ++i) {
        const double top = kGap + i * step - scrollY;
        if (top >= height)
            break;
        const QRectF sheet(QPointF(left, top), page);
        // The first candidate may have only the gap below it in view.
        if (sheet.bottom() < 0)
            continue;
        p.fillRect(sheet.translated(3, 3), palette().color(QPalette::Shadow));
        p.fillRect(sheet, Qt::white);
        p.save();
        // Moves the origin to the corner inside the margins, where paintPage expects it. The
        // offset is in screen pixels, hence multiplied by s and applied before the scale.
        p.translate(sheet.topLeft() + QPointF(l.margin * s, l.margin * s));
        p.scale(s, s);
        try {
            painter_.paintPage(p, i);
            ++pagesPainted_;
        } catch (...) {
            // Shown once, after the paint event: no error leaves a paint event.
            if (!errorShown_) {
                errorShown_ = true;
                // The exception is kept by pointer because it must survive this handler until the
                // timer fires. With the view as context, the call is dropped if the view is
                // destroyed first. Nothing resets errorShown_, so later failures in this view stay
                // silent.
                std::exception_ptr error = std::current_exception();
                QTimer::singleShot(0, this, [error] { ui::reportException(error); });
            }
        }
        p.restore();
    }
}

void PageView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_PageDown: goToPage(currentPage() + 1); break;
    case Qt::Key_PageUp: goToPage(currentPage() - 1); break;
    case Qt::Key_Home: goToPage(0); break;
    case Qt::Key_End: goToPage(painter_.layout().pageCount - 1); break;
    // Returns before accept(), leaving the base class to decide the fate of keys not handled here.
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

void PageView::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // Only the sign counts: one wheel event is one zoom step, however large its delta. With
        // Ctrl held the event is consumed even when the vertical delta is zero, so it never
        // scrolls.
        const int delta = event->angleDelta().y();
        if (delta != 0)
            setZoom(delta > 0 ? zoom_ * kZoomStep : zoom_ / kZoomStep);
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

// painter_ keeps a reference to the layout, so it is given the member layout_, not the moved-from
// parameter. This relies on layout_ being declared before painter_ in the class.
ReportPreview::ReportPreview(ReportLayout layout, ReportPainter::CellText cellText, QWidget *parent)
    : QDialog(parent), layout_(std::move(layout)), painter_(layout_, std::move(cellText))
{
    setObjectName(QStringLiteral("ReportPreview"));
    setWindowTitle(QStringLiteral("打印预览"));
    setModal(true);
    setSizeGripEnabled(true);

    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("previewToolBar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    view_ = new PageView(painter_, this);

    auto addAction = [&](const QString &name, const QString &text, QStyle::StandardPixmap icon,
                         auto handler) {
        QAction *action = bar->addAction(style()->standardIcon(icon), text);
        action->setObjectName(name);
        // The handler is copied into the connection, as it runs long after this constructor's
        // locals are gone, and each command goes through ui::guarded.
        connect(action, &QAction::triggered, this, [handler] { ui::guarded(handler); });
        return action;
    };
    const bool school = edition::school();
    QAction *print = addAction(QStringLiteral("printAction"), QStringLiteral("打印"),
                               QStyle::SP_DialogSaveButton, [this] { printClicked(); });
    print->setShortcut(QKeySequence::Print);
    const auto addClose = [&] {
        addAction(QStringLiteral("closeAction"), QStringLiteral("关闭"), QStyle::SP_DialogCloseButton,
                  [this] { reject(); });
    };
    if (school) {
        // A printer on the print button (the style has none of its own), and 关闭 beside it, where a
        // narrow window never moves it into the toolbar's overflow menu.
        print->setIcon(printerIcon());
        addClose();
    }
    bar->addSeparator();
    addAction(QStringLiteral("firstPageAction"), QStringLiteral("首页"), QStyle::SP_MediaSkipBackward,
              [this] { view_->goToPage(0); });
    addAction(QStringLiteral("previousPageAction"), QStringLiteral("上一页"), QStyle::SP_MediaSeekBackward,
              [this] { view_->goToPage(view_->currentPage() - 1); });
    pageBox_ = new QSpinBox(bar);
    pageBox_->setObjectName(QStringLiteral("pageBox"));
    pageBox_->setRange(1, layout_.pageCount);
    // Without this, typing 12 would first jump to page 1.
    pageBox_->setKeyboardTracking(false);
    bar->addWidget(pageBox_);
    auto *pages = new QLabel(QStringLiteral(" / %1 ").arg(layout_.pageCount), bar);
    pages->setObjectName(QStringLiteral("pageCountLabel"));
    bar->addWidget(pages);
    addAction(QStringLiteral("nextPageAction"), QStringLiteral("下一页"), QStyle::SP_MediaSeekForward,
              [this] { view_->goToPage(view_->currentPage() + 1); });
    addAction(QStringLiteral("lastPageAction"), QStringLiteral("末页"), QStyle::SP_MediaSkipForward,
              [this] { view_->goToPage(layout_.pageCount - 1); });
    bar->addSeparator();
    addAction(QStringLiteral("zoomOutAction"), QStringLiteral("缩小"), QStyle::SP_ArrowDown,
              [this] { view_->setZoom(view_->zoom() / kZoomStep); });
    zoomLabel_ = new QLabel(bar);
    zoomLabel_->setObjectName(QStringLiteral("zoomLabel"));
    zoomLabel_->setMinimumWidth(48);
    zoomLabel_->setAlignment(Qt::AlignCenter);
    bar->addWidget(zoomLabel_);
    addAction(QStringLiteral("zoomInAction"), QStringLiteral("放大"), QStyle::SP_ArrowUp,
              [this] { view_->setZoom(view_->zoom() * kZoomStep); });
    addAction(QStringLiteral("fitWidthAction"), QStringLiteral("页宽"), QStyle::SP_TitleBarMaxButton,
              [this] { view_->fitWidth(); });
    addAction(QStringLiteral("fitPageAction"), QStringLiteral("整页"), QStyle::SP_TitleBarNormalButton,
              [this] { view_->fitPage(); });
    if (!school) {
        bar->addSeparator();
        addClose();
    }

    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(bar);
    box->addWidget(view_, 1);

    connect(view_, &PageView::currentPageChanged, this, &ReportPreview::updatePageControls);
    connect(view_, &PageView::zoomChanged, this, [this](double zoom) {
        zoomLabel_->setText(QStringLiteral("%1%").arg(std::lround(zoom * 100)));
    });
    connect(pageBox_, &QSpinBox::valueChanged, this, [this](int page) {
        // A number that already matches the page in view leaves the scroll position within that
        // page alone.
        if (page - 1 != view_->currentPage())
            view_->goToPage(page - 1);
    });
    // The view emits nothing for its starting state, so the label and the page box are filled in
    // by hand.
    zoomLabel_->setText(QStringLiteral("100%"));
    updatePageControls(0);

    // A sheet at 100 %, as far as the screen allows.
    const QSize paper = (layout_.paperSize * (logicalDpiX() / 96.0)).toSize();
    QSize size(paper.width() + 60, paper.height() + 80);
    if (const QScreen *screen = QApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    // Applied last, so the minimum of 640 by 480 wins even over the bound of nine tenths of the
    // screen.
    resize(size.expandedTo(QSize(640, 480)));
    // Page and Home/End keys then work at once, instead of going to the page box.
    view_->setFocus();
}

// Defined here, where QPrinter is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
ReportPreview::~ReportPreview() = default;

void ReportPreview::updatePageControls(int page)
{
    // Keeps setValue from emitting valueChanged, so a page reached by scrolling is not answered
    // with a goToPage.
    const QSignalBlocker block(pageBox_);
    pageBox_->setValue(page + 1);
}

bool ReportPreview::printTo(QPrinter &printer)
{
    return printReport(painter_, printer, this);
}

void ReportPreview::printClicked()
{
    // Made on first use and then kept, so choices made in one print dialog are still there for the
    // next. setupPrinter runs only this once and does not overwrite them.
    if (!printer_) {
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        setupPrinter(*printer_, layout_);
    }
    QPrintDialog dialog(printer_.get(), this);
    dialog.setObjectName(QStringLiteral("printDialog"));
    dialog.setMinMax(1, layout_.pageCount);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange
                      | QAbstractPrintDialog::PrintCollateCopies
                      | QAbstractPrintDialog::PrintShowPageSize);
    // The school's edition prints to a file where people keep their files, then where they last did.
    const bool school = edition::school();
    if (school && printer_->outputFileName().isEmpty()) {
        QString name = printer_->docName().isEmpty() ? QStringLiteral("打印") : printer_->docName();
        // A title such as "A/B: 1" becomes "A_B_ 1"; left in, the slash would be read as a folder.
        name.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|]")), QStringLiteral("_"));
        // Reaches into Qt's own dialog by the field's object name; where the dialog has no such
        // field, the suggestion is simply skipped.
        if (auto *file = dialog.findChild<QLineEdit *>(QStringLiteral("filename")))
            file->setText(QDir(ui::saveFolder()).filePath(name + QStringLiteral(".pdf")));
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Printing comes first in the condition: a cancelled job returns false and a failed start
    // throws, so neither changes the remembered folder.
    if (printTo(*printer_) && school && !printer_->outputFileName().isEmpty())
        ui::rememberSaveFolder(printer_->outputFileName());
}

} // namespace report
