// Layout of the grid report as data: orientation, positions, texts and pages, in 96-dpi screen pixels.
#pragma once
#include <QDateTime>
#include <QSizeF>
#include <QString>
#include <QVector>

namespace report {

// Report widths (A4, portrait and landscape) in screen pixels at 96 per inch.
constexpr int kPortraitWidth = 794;
constexpr int kLandscapeWidth = 1123;
constexpr double kPaperShortMm = 210.0;
constexpr double kPaperLongMm = 297.0;
constexpr double kMarginMm = 2.0;

// Band heights.
constexpr int kPageHeaderHeight = 80;
constexpr int kColumnHeaderHeight = 20;
constexpr int kDetailHeight = 20;
constexpr int kSummaryHeight = 20;
constexpr int kPageFooterHeight = 50;

constexpr int kTitleTop = 30;
constexpr int kHeadingLabelTop = 60;   // print time and record count
constexpr int kPageFooterLabelTop = 10;
constexpr int kPageNumberWidth = 74;

inline double mmToPx(double mm) { return mm * 96.0 / 25.4; }

struct ReportFooter {
    enum class Kind { None, Sum, Text };
    Kind kind = Kind::None;
    double sum = 0;  // Sum: the running sum of the column's field
    QString text;    // Text: the fixed text
};

struct ReportColumnInput {
    QString caption; // the column title as the grid shows it; "|" separates title levels
    int width = 0;   // pixels, used unscaled
    ReportFooter footer;
};

struct ReportInput {
    QString title;
    QVector<ReportColumnInput> columns; // the printable columns, in grid order
    int recordCount = 0;
    bool hasFooterRows = false;
};

// A box in pixels relative to the top-left corner of its band.
struct ReportBox {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct ReportColumn {
    QString title;  // the caption after its first "|"
    QString footer; // footer cell text (when the grid has footer rows)
    ReportBox titleCell, titleFrame;
    ReportBox valueCell, valueFrame;
    ReportBox footerCell, footerFrame;
};

struct ReportLayout {
    // Page: A4 in the orientation below, 2 mm margins; bands span the printable width.
    bool landscape = false;
    int reportWidth = kPortraitWidth; // R
    QSizeF paperSize;                  // whole sheet, pixels
    double margin = 0;                 // pixels
    QSizeF printableSize;              // inside the margins, pixels

    // Page header.
    QString title;
    int titleEstimate = 0; // 10 per single-byte, 20 per double-byte character
    int titleLeft = 0;
    int titleWidth = 0;    // as sized to its text
    int titleHeight = 0;
    QString printTimeText;
    int printTimeLeft = 0;
    QString recordCountText;
    int recordCountLeft = 0;
    int labelHeight = 0;   // of a 9-point label

    // Table.
    int tableLeft = 0;     // x of the first column
    int tableWidth = 0;    // W: sum of the printable columns' widths
    QVector<ReportColumn> columns;
    bool hasFooterRows = false;  // F
    bool closingRule = false;    // fline printed
    int closingRuleLeft = 0;
    int closingRuleWidth = 0;    // S

    // Page footer: 第 n 页.
    int pageLabelLeft = 0;   // "第"
    int pageNumberLeft = 0;  // the number, centred in kPageNumberWidth
    int pageSuffixLeft = 0;  // "页"

    // Pages.
    int recordCount = 0;
    int rowsPerPage = 1;
    int pageCount = 1;
    int summaryPage = 0;     // 0-based page that holds the summary band
    int summaryTop = 0;      // its top, from the top of the printable area

    int firstRow(int page) const { return page * rowsPerPage; }
    int rowCount(int page) const;
    double pageFooterTop() const { return printableSize.height() - kPageFooterHeight; }
    static constexpr int detailTop(int rowOnPage)
    {
        return kPageHeaderHeight + kColumnHeaderHeight + rowOnPage * kDetailHeight;
    }
};

ReportLayout layoutGridReport(const ReportInput &in, const QDateTime &now);

// The widest a column grows to fit its texts.
constexpr int kMaxFittedColumnWidth = 320;
// Columns fitted to their texts: each as wide as `needed` says (up to kMaxFittedColumnWidth), never
// narrower than `given`. Where that is wider than `pageWidth`, the page decides: the columns share
// the room beyond their given widths in proportion to what each wanted more (given widths that are
// wider than the page on their own stay as they are).
QVector<int> fitColumnWidths(const QVector<int> &given, const QVector<int> &needed, int pageWidth = kLandscapeWidth);

// The caption from the character after its first "|"; the whole caption without one.
QString columnTitleText(const QString &caption);
// 10 pixels for each single-byte character, 20 for each double-byte one.
int estimateTitleWidth(const QString &title);
// A number in general format: up to 15 significant digits, no separators, no trailing zeros,
// scientific ("1E20", "1.5E-7") for exponents of 15 and more or below -4.
QString formatGeneral(double value);

} // namespace report
