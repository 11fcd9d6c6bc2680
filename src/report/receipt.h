// The receipt (收据) of a payment: its layout as lines of text, then painted onto a printer or a
// PDF file. The amount is in figures and in Chinese capitals; a reprint says 补打 and a voided
// payment's receipt says 作废.
#pragma once
#include "data/fees.h"
#include <QString>
#include <QStringList>

class QPrinter;

namespace report {

// The receipt's lines, top to bottom: the heading, then one line per field.
QStringList receiptLines(const fees::ReceiptCopy &copy, const QString &school);
// Paints the receipt onto `printer` (one page).
void paintReceipt(QPrinter &printer, const fees::ReceiptCopy &copy, const QString &school);
// Writes the receipt into the PDF file `path`; false when it cannot be written.
bool printReceiptToPdf(const fees::ReceiptCopy &copy, const QString &school, const QString &path);

} // namespace report
