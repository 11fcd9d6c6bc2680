// The receipt's layout and its painting.
#include "report/receipt.h"
#include "data/money.h"
#include <QFileInfo>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

namespace report {

// Turns a payment into text lines and draws them down one A5 landscape page, either on a given
// printer or into a PDF. The text is built apart from the painting, and the two share one rule:
// the first line is the heading and the rest are body lines. For a PDF, the output format and file
// name are set first, then the same painting routine runs.
QStringList receiptLines(const fees::ReceiptCopy &copy, const QString &school)
{
    const fees::Line &l = copy.line;
    QString heading = school.isEmpty() ? QStringLiteral("收据") : school + QStringLiteral(" 收据");
    // Both marks can appear together, so a reprint of a voided payment is headed 收据（补打）（作废）.
    if (copy.reprint)
        heading += QStringLiteral("（补打）");
    if (l.voided)
        heading += QStringLiteral("（作废）");
    QStringList lines{heading,
                      QStringLiteral("收据号：%1").arg(l.receipt),
                      QStringLiteral("学员：%1  %2").arg(l.number, copy.traineeName),
                      QStringLiteral("金额：¥%1").arg(money::format(l.amount, true)),
                      QStringLiteral("大写：%1").arg(money::capitals(l.amount)),
                      QStringLiteral("付款方式：%1").arg(l.method),
                      QStringLiteral("付款人：%1").arg(l.payer),
                      QStringLiteral("收款人：%1").arg(l.collector),
                      QStringLiteral("时间(UTC)：%1").arg(l.time)};
    if (!l.note.isEmpty())
        lines << QStringLiteral("备注：%1").arg(l.note);
    // The three values go in through one arg call, so a "%2" typed into the reason stays as text.
    if (l.voided)
        lines << QStringLiteral("作废：%1（%2 %3）").arg(l.voidReason, l.voidBy, l.voidTime);
    return lines;
}

void paintReceipt(QPrinter &printer, const fees::ReceiptCopy &copy, const QString &school)
{
    // The page layout has to be set before the painter opens the printer, since the viewport read
    // below depends on it.
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Landscape, QMarginsF(15, 15, 15, 15)));
    QPainter p(&printer);
    const QRect page = p.viewport();
    const QStringList lines = receiptLines(copy, school);
    QFont title(QStringLiteral("AR PL UMing CN"));
    title.setPointSize(16);
    QFont body(QStringLiteral("AR PL UMing CN"));
    body.setPointSize(11);
    p.setFont(title);
    int y = 0;
    const int titleHeight = p.fontMetrics().height() * 2;
    p.drawText(QRect(0, y, page.width(), titleHeight), Qt::AlignHCenter | Qt::AlignVCenter, lines.first());
    y += titleHeight;
    p.setFont(body);
    const int lineHeight = p.fontMetrics().height() * 3 / 2;
    for (int i = 1; i < lines.size(); ++i, y += lineHeight)
        p.drawText(QRect(0, y, page.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, lines.at(i));
}

bool printReceiptToPdf(const fees::ReceiptCopy &copy, const QString &school, const QString &path)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    paintReceipt(printer, copy, school);
    // The painter was closed when paintReceipt returned, so the file is finished here; a missing
    // file has size 0 and gives false.
    return QFileInfo(path).size() > 0;
}

} // namespace report
