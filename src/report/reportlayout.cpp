// Layout of the grid report: page orientation, heading, ruled table cells, page footer and pagination.
#include "report/reportlayout.h"

#include "report/reportfonts.h"

#include <QtMath>
#include <algorithm>
#include <cmath>

namespace report {

// Computes where each part of a printed grid goes, as plain numbers and texts that a painter can
// follow. The column widths choose the orientation, which fixes the paper and printable size; the
// title, table, labels and pagination are then derived from those, so the order of steps in
// layoutGridReport matters. Column boxes are relative to their band, while the summary's top is
// measured from the top of the printable area. The small helpers format titles and numbers, and
// fitColumnWidths can widen columns before the layout is made.
QString columnTitleText(const QString &caption)
{
    const int bar = caption.indexOf(QLatin1Char('|'));
    return bar < 0 ? caption : caption.mid(bar + 1);
}

// Counts code points rather than UTF-16 units, so a character stored as a surrogate pair adds 20,
// not 40. "AB表" gives 40.
int estimateTitleWidth(const QString &title)
{
    int width = 0;
    for (const char32_t c : title.toUcs4())
        width += c < 0x80 ? 10 : 20;
    return width;
}

// Fifteen digits hide binary rounding noise, so a sum of 0.1 and 0.2 prints as 0.3. NaN, the
// infinities and zero are answered first because they need their own spelling.
QString formatGeneral(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0)
        return QStringLiteral("0"); // also -0
    QString s = QString::number(value, 'g', 15);
    const int e = s.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        // "1.5e+20" -> "1.5E20", "1e-07" -> "1E-7"
        QString mantissa = s.left(e);
        QString exponent = s.mid(e + 1);
        bool negative = exponent.startsWith(QLatin1Char('-'));
        if (exponent.startsWith(QLatin1Char('+')) || negative)
            exponent.remove(0, 1);
        // Stops at one digit, so the exponent can't become empty.
        while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
            exponent.remove(0, 1);
        s = mantissa + QLatin1Char('E') + (negative ? QStringLiteral("-") : QString()) + exponent;
    }
    return s;
}

// With a page of 1000, given 100, 200, 600 and needed 200, 320, 600, the room is 100 and the
// growth 220. The columns gain 45, 54 and 0 and end at 145, 254, 600, a total of 999.
QVector<int> fitColumnWidths(const QVector<int> &given, const QVector<int> &needed, int pageWidth)
{
    QVector<int> wanted = given;
    qint64 givenSum = 0, wantedSum = 0;
    for (int i = 0; i < given.size(); ++i) {
        // A column without an entry in `needed` counts as needing 0 and so keeps its given width.
        const int need = i < needed.size() ? std::min(needed.at(i), kMaxFittedColumnWidth) : 0;
        wanted[i] = std::max(given.at(i), need);
        givenSum += given.at(i);
        wantedSum += wanted.at(i);
    }
    if (wantedSum <= pageWidth)
        return wanted;
    if (givenSum >= pageWidth)
        return given;
    // Growth is above zero here, because the wanted sum exceeds the page and the given sum is
    // below it. The division rounds down, so the fitted columns can't pass the page width.
    const qint64 room = pageWidth - givenSum, growth = wantedSum - givenSum;
    QVector<int> fitted = given;
    for (int i = 0; i < given.size(); ++i)
        fitted[i] += int(qint64(wanted.at(i) - given.at(i)) * room / growth);
    return fitted;
}

// Gives 0 for a page that holds only the summary, as its first row is at or past the record count.
int ReportLayout::rowCount(int page) const
{
    const int first = firstRow(page);
    if (page < 0 || first >= recordCount)
        return 0;
    return std::min(rowsPerPage, recordCount - first);
}

ReportLayout layoutGridReport(const ReportInput &in, const QDateTime &now)
{
    ReportLayout l;

    int W = 0;
    for (const ReportColumnInput &c : in.columns)
        W += c.width;
    l.tableWidth = W;

    // Portrait unless the columns are wider than the portrait page.
    l.landscape = kPortraitWidth < W;
    const int R = l.landscape ? kLandscapeWidth : kPortraitWidth;
    l.reportWidth = R;
    const double shortPx = mmToPx(kPaperShortMm), longPx = mmToPx(kPaperLongMm);
    l.paperSize = l.landscape ? QSizeF(longPx, shortPx) : QSizeF(shortPx, longPx);
    l.margin = mmToPx(kMarginMm);
    l.printableSize = QSizeF(l.paperSize.width() - 2 * l.margin, l.paperSize.height() - 2 * l.margin);

    // Title, placed by its estimated width and sized to its text (wrapped within the page).
    const QFont title = titleFont();
    const QFont base = baseFont();
    l.title = in.title;
    l.titleEstimate = estimateTitleWidth(in.title);
    // Centred by the estimate, not the measured width; a title estimated wider than the page
    // starts at 0.
    l.titleLeft = R - l.titleEstimate > 0 ? (R - l.titleEstimate) / 2 : 0;
    const int bandWidth = int(l.printableSize.width());
    const int titleRoom = std::max(1, bandWidth - l.titleLeft);
    l.titleWidth = std::min(int(std::ceil(textWidth(title, in.title))), titleRoom);
    // Needs the final titleWidth: a title cut to the available room wraps, and its height grows
    // with the extra lines.
    l.titleHeight = int(std::ceil(wrappedHeight(title, in.title, l.titleWidth)));
    l.labelHeight = int(std::ceil(lineHeight(base)));

    l.hasFooterRows = in.hasFooterRows;
    l.tableLeft = R >= W ? (R - W) / 2 : 0;
    // A negative count becomes 0 and takes the empty branch of the pagination.
    l.recordCount = std::max(0, in.recordCount);
    l.recordCountLeft = l.tableLeft;
    l.recordCountText = QStringLiteral("记录数：") + QString::number(l.recordCount);

    // Columns: frames w wide overlapping their neighbours by one pixel, cells w - 2 wide.
    const int cellHeight = l.labelHeight;
    auto cellTop = [cellHeight](int bandHeight) { return (bandHeight - cellHeight) / 2; };
    int x = l.tableLeft;
    int S = 0;
    for (const ReportColumnInput &c : in.columns) {
        const int w = c.width;
        ReportColumn col;
        col.title = columnTitleText(c.caption);
        col.titleCell = {x, cellTop(kColumnHeaderHeight), w - 2, cellHeight};
        // One pixel taller than the band, so the bottom border falls on the top border of the
        // frame below.
        col.titleFrame = {x, 0, w, kColumnHeaderHeight + 1};
        col.valueCell = {x, cellTop(kDetailHeight), w - 2, cellHeight};
        col.valueFrame = {x, 0, w, kDetailHeight + 1};
        if (in.hasFooterRows) {
            col.footerCell = {x, cellTop(kSummaryHeight), w - 2, cellHeight};
            col.footerFrame = {x, -1, w, kSummaryHeight};
            switch (c.footer.kind) {
            case ReportFooter::Kind::None: break;
            case ReportFooter::Kind::Sum: col.footer = formatGeneral(c.footer.sum); break;
            case ReportFooter::Kind::Text: col.footer = c.footer.text; break;
            }
        }
        l.columns.append(col);
        // Steps one pixel less than the width so that neighbours share a border: three columns of
        // 100 start at 0, 99 and 198 from the table's left, and S ends at 297.
        x += w - 1;
        S += w - 1;
    }
    l.closingRule = !in.hasFooterRows;
    l.closingRuleLeft = l.tableLeft;
    l.closingRuleWidth = S;

    // The print time starts where the title ends, one line lower; kept on the page for long titles.
    l.printTimeText = QStringLiteral("打印时间：") + now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const int printTimeWidth = int(std::ceil(textWidth(base, l.printTimeText)));
    l.printTimeLeft = std::max(0, std::min(l.titleLeft + l.titleWidth, bandWidth - printTimeWidth));

    l.pageLabelLeft = R - 100 > 0 ? (R - 100) / 2 : 0;
    // The number's box is 74 wide, so it ends at 13 + 74 = 87, exactly where the suffix starts.
    l.pageNumberLeft = l.pageLabelLeft + 13;
    l.pageSuffixLeft = l.pageLabelLeft + 87;

    // Pagination. A band fits when the room left above the page footer holds it and the bands it
    // is linked to: a row needs room for itself and the column header, the summary for itself,
    // a row and the column header.
    const double bottom = l.pageFooterTop();
    const int top = ReportLayout::detailTop(0);
    const int rowNeeds = kDetailHeight + kColumnHeaderHeight;
    const int summaryNeeds = kSummaryHeight + kDetailHeight + kColumnHeaderHeight;
    // In portrait the footer starts near 1057, so (1057 - 100 - 40) / 20 gives 45, plus the first
    // row makes 46; landscape gives 30. The minimum of 1 keeps the page division below valid.
    l.rowsPerPage = std::max(1, int(std::floor((bottom - top - rowNeeds) / kDetailHeight)) + 1);
    if (l.recordCount == 0) {
        l.pageCount = 1;
        l.summaryPage = 0;
        l.summaryTop = top;
    } else {
        // Rounds up: 100 records at 46 a page take 3 pages, with 8 rows on the last.
        const int dataPages = (l.recordCount + l.rowsPerPage - 1) / l.rowsPerPage;
        const int lastRows = l.recordCount - (dataPages - 1) * l.rowsPerPage;
        const int after = ReportLayout::detailTop(lastRows);
        // In portrait the summary still fits under 44 rows (980 + 60 = 1040) but not under 45
        // (1060), so 45 or 46 rows on the last page send it to a page of its own.
        if (after + summaryNeeds <= bottom) {
            l.pageCount = dataPages;
            l.summaryTop = after;
        } else {
            l.pageCount = dataPages + 1;
            l.summaryTop = top;
        }
        l.summaryPage = l.pageCount - 1;
    }
    return l;
}

} // namespace report
