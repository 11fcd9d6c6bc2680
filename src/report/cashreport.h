// The cash report (日结报表) of a day's close: the school, the day, each collector's takings by
// method, the totals (the net also in Chinese capitals), the receipt numbers the day covers and
// who closed it. Laid out as lines of text first, then painted onto a printer or a PDF file.
#pragma once
#include "data/dayclose.h"
#include <QString>
#include <QStringList>

class QPrinter;

namespace report {

// One line of the report: its cells, left to right (a heading or a note is one cell).
struct CashLine {
    QStringList cells;
    bool heading = false; // the title, drawn large and centred
    bool table = false;   // a row of the table, drawn in its columns
};
// The report's lines, top to bottom.
QVector<CashLine> cashReportLines(const dayclose::Day &day, const QString &school);
// Paints the report onto `printer`, on as many pages as it takes.
void paintCashReport(QPrinter &printer, const dayclose::Day &day, const QString &school);
// Writes the report into the PDF file `path`; false when it cannot be written.
bool printCashReportToPdf(const dayclose::Day &day, const QString &school, const QString &path);

} // namespace report
