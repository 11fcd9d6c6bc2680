// Painting of the grid report's pages: heading, ruled column header and rows, summary, page footer.
#include "report/reportpainter.h"

#include "report/reportfonts.h"

#include <QCoreApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QProgressDialog>
#include <QVarLengthArray>
#include <stdexcept>
#if defined(__linux__)
#include <dlfcn.h>
#include <zlib.h>

// Qt's PDF engine deflates every page's content at zlib's default level, and a page of a long list
// is tens of kilobytes of text operators (a position and a glyph each): at ten thousand rows that
// deflating was a quarter of the printing's time. It starts each stream through deflateInit (the
// macro for deflateInit_), which it asks of zlib through the dynamic linker, so this program's own
// definition (exported from the program: see the build) is the one it gets; it passes a stream
// asked for at the default level on with the fastest one (about three times as fast, a file about
// a fifth larger), every other one as it came. Nothing else in the program starts a stream so: the
// workbook export goes through deflateInit2_.
extern "C" int deflateInit_(z_streamp stream, int level, const char *version, int streamSize)
{
    using Init = int (*)(z_streamp, int, const char *, int);
    static const Init real = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "deflateInit_"));
    if (!real)
        return Z_VERSION_ERROR; // zlib's refusal: the caller reports it as a failed start
    return real(stream, level == Z_DEFAULT_COMPRESSION ? Z_BEST_SPEED : level, version, streamSize);
}
#endif

namespace report {

namespace {
// A frame's outline covers the pixels [left, left + width) x [top, top + height): the outermost ones.
QRectF frameRect(const ReportBox &b, double y)
{
    return QRectF(b.left + 0.5, y + b.top + 0.5, b.width - 1, b.height - 1);
}

QRectF cellRect(const ReportBox &b, double y)
{
    return QRectF(b.left, y + b.top, b.width, b.height);
}

constexpr int kCellFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine;
} // namespace

ReportPainter::ReportPainter(const ReportLayout &layout, CellText cellText)
    : layout_(layout), cellText_(std::move(cellText))
{
}

void ReportPainter::paintPage(QPainter &p, int page) const
{
    const ReportLayout &l = layout_;
    if (page < 0 || page >= l.pageCount)
        return;
    const QFont base = baseFont(p.device());
    const QFont title = titleFont(p.device());

    p.save();
    // The table is cut off at the right margin.
    p.setClipRect(QRectF(QPointF(0, 0), l.printableSize), Qt::IntersectClip);
    // Qt's PDF engine starts out taking the pen for one it cannot stroke itself, and the painter never
    // tells it otherwise while the pen stays the default black one: every frame would then be stroked
    // into a filled outline (ten times the output, and slow). Another pen first puts that right.
    p.setPen(Qt::NoPen);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);

    // Page header.
    p.setFont(title);
    p.drawText(QRectF(l.titleLeft, kTitleTop, l.titleWidth, l.titleHeight),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap | Qt::TextDontClip, l.title);
    p.setFont(base);
    const int labelFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
    p.drawText(QRectF(l.printTimeLeft, kHeadingLabelTop, 1, l.labelHeight), labelFlags, l.printTimeText);
    p.drawText(QRectF(l.recordCountLeft, kHeadingLabelTop, 1, l.labelHeight), labelFlags,
               l.recordCountText);

    const int n = int(l.columns.size());
    QVarLengthArray<QRectF, 32> frames(n);
    auto drawFrames = [&](const ReportBox ReportColumn::*box, double y) {
        int count = 0;
        for (const ReportColumn &c : l.columns)
            if ((c.*box).width > 1 && (c.*box).height > 1)
                frames[count++] = frameRect(c.*box, y);
        p.drawRects(frames.constData(), count);
    };

    // Cell texts are gathered into one glyph run per page; those it cannot take are drawn at once.
    CellTextBatch batch(baseFont());
    const QFontMetricsF metrics(base, p.device()); // in report pixels, as the font is sized for them
    auto drawCell = [&](const QRectF &box, const QString &text) {
        if (batch.add(box, text))
            return;
        // A text wider than its cell keeps its start and ends in "…", never a fragment that looks whole.
        if (metrics.horizontalAdvance(text) > box.width())
            p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                       metrics.elidedText(text, Qt::ElideRight, box.width()));
        else
            p.drawText(box, kCellFlags, text);
    };

    // Column header.
    double y = kPageHeaderHeight;
    drawFrames(&ReportColumn::titleFrame, y);
    for (const ReportColumn &c : l.columns)
        if (c.titleCell.width > 0)
            drawCell(cellRect(c.titleCell, y), c.title);

    // Rows.
    const int first = l.firstRow(page);
    const int rows = l.rowCount(page);
    for (int i = 0; i < rows; ++i) {
        y = ReportLayout::detailTop(i);
        drawFrames(&ReportColumn::valueFrame, y);
        for (int col = 0; col < n; ++col) {
            const ReportColumn &c = l.columns.at(col);
            if (c.valueCell.width > 0)
                drawCell(cellRect(c.valueCell, y), cellText_(first + i, col));
        }
    }

    // Summary: the closing rule, or the footer cells.
    if (page == l.summaryPage) {
        y = l.summaryTop;
        if (l.closingRule) {
            if (l.closingRuleWidth > 0)
                p.drawLine(QPointF(l.closingRuleLeft, y + 0.5),
                           QPointF(l.closingRuleLeft + l.closingRuleWidth, y + 0.5));
        } else if (l.hasFooterRows) {
            drawFrames(&ReportColumn::footerFrame, y);
            for (const ReportColumn &c : l.columns)
                if (c.footerCell.width > 0 && !c.footer.isEmpty())
                    drawCell(cellRect(c.footerCell, y), c.footer);
        }
    }

    // Page footer: 第 n 页.
    y = l.pageFooterTop() + kPageFooterLabelTop;
    p.drawText(QRectF(l.pageLabelLeft, y, 1, l.labelHeight), labelFlags, QStringLiteral("第"));
    drawCell(QRectF(l.pageNumberLeft, y, kPageNumberWidth, l.labelHeight), QString::number(page + 1));
    p.drawText(QRectF(l.pageSuffixLeft, y, 1, l.labelHeight), labelFlags, QStringLiteral("页"));

    batch.draw(p);

    p.restore();
}

void setupPrinter(QPrinter &printer, const ReportLayout &layout)
{
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                      layout.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                      QPageLayout::Millimeter));
    printer.setFullPage(false);
    printer.setDocName(layout.title);
    printer.setCreator(QCoreApplication::applicationName());
}

bool printReport(const ReportPainter &rp, QPrinter &printer, QWidget *progressParent)
{
    const ReportLayout &l = rp.layout();
    int from = 1, to = l.pageCount;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = std::max(1, printer.fromPage());
        to = std::min(l.pageCount, printer.toPage() > 0 ? printer.toPage() : l.pageCount);
    }
    if (from > to)
        return true;

    // Copies the printer cannot make itself are printed here.
    int copies = 1;
    bool collate = true;
    if (!printer.supportsMultipleCopies()) {
        copies = std::max(1, printer.copyCount());
        collate = printer.collateCopies();
    }
    const bool reverse = printer.pageOrder() == QPrinter::LastPageFirst;
    const int pages = to - from + 1;
    const int total = pages * copies;

    QPainter p;
    if (!p.begin(&printer)) {
        const QString why = printer.outputFileName().isEmpty()
            ? QStringLiteral("无法在打印机 %1 上开始打印").arg(printer.printerName())
            : QStringLiteral("无法写入文件 %1").arg(printer.outputFileName());
        throw std::runtime_error(why.toStdString());
    }
    p.scale(printer.logicalDpiX() / 96.0, printer.logicalDpiY() / 96.0);

    QProgressDialog *progress = nullptr;
    if (progressParent) {
        progress = new QProgressDialog(QStringLiteral("正在准备打印页面…"), QStringLiteral("取消"), 0,
                                       total, progressParent);
        progress->setWindowTitle(QStringLiteral("打印"));
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(400);
        progress->setObjectName(QStringLiteral("printProgress"));
    }

    bool cancelled = false;
    int done = 0;
    bool firstSheet = true;
    auto emitPage = [&](int index) {
        if (!firstSheet)
            printer.newPage();
        firstSheet = false;
        rp.paintPage(p, index);
        ++done;
        if (progress) {
            progress->setValue(done);
            if (progress->wasCanceled())
                cancelled = true;
        }
    };
    const int outer = collate ? copies : 1;
    const int inner = collate ? 1 : copies;
    for (int c = 0; c < outer && !cancelled; ++c)
        for (int k = 0; k < pages && !cancelled; ++k) {
            const int index = (reverse ? to - k : from + k) - 1;
            for (int r = 0; r < inner && !cancelled; ++r)
                emitPage(index);
        }
    if (cancelled)
        printer.abort();
    p.end();
    delete progress;
    return !cancelled;
}

} // namespace report
