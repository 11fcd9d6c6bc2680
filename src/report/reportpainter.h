// Paints the pages of a laid-out grid report onto any paint device, and prints them on a QPrinter.
#pragma once
#include "report/reportlayout.h"

#include <QString>
#include <functional>

class QPainter;
class QPrinter;
class QWidget;

namespace report {

class ReportPainter {
public:
    // The text of a value cell: row of the data set, column among the printable columns.
    using CellText = std::function<QString(int row, int column)>;

    ReportPainter(const ReportLayout &layout, CellText cellText);

    const ReportLayout &layout() const { return layout_; }

    // Paints page `page` (0-based). The painter's coordinates must be 96-dpi report pixels with the
    // origin at the top-left corner of the printable area (inside the margins).
    void paintPage(QPainter &painter, int page) const;

private:
    const ReportLayout &layout_;
    CellText cellText_;
};

// Sets A4, the orientation, 2 mm margins and the document name on `printer`.
void setupPrinter(QPrinter &printer, const ReportLayout &layout);

// Prints the report's pages on `printer` (set up by setupPrinter), honouring its page range, page
// order and copies. With a progress parent, long jobs show a cancellable progress dialog. Returns false
// when cancelled; throws when the printer cannot start.
bool printReport(const ReportPainter &painter, QPrinter &printer, QWidget *progressParent = nullptr);

} // namespace report
