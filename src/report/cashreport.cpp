// The cash report's layout and its painting.
#include "report/cashreport.h"
#include "data/money.h"
#include <QFileInfo>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

namespace report {

namespace {
// Turns one day's closing into a list of text lines and paints them on A4 landscape pages.
// cashReportLines builds the lines and marks each as heading, table row or plain text;
// paintCashReport draws them by those marks and starts new pages, and printCashReportToPdf sends
// the same painting to a file. Counts and sums come from dayclose::Day and are only formatted
// here.
QString yuan(money::Fen fen) { return money::format(fen, true); }
} // namespace

QVector<CashLine> cashReportLines(const dayclose::Day &d, const QString &school)
{
    const QString date = d.day.toString(QStringLiteral("yyyy-MM-dd"));
    QVector<CashLine> lines;
    // The flags after the cells are heading and table; the school's name and its space are left
    // out together when it is empty.
    lines.append({{(school.isEmpty() ? QString() : school + QLatin1Char(' ')) + QStringLiteral("日结报表")}, true, false});
    lines.append({{QStringLiteral("日期：%1").arg(date)}});
    lines.append({{QStringLiteral("经手人"), QStringLiteral("方式"), QStringLiteral("收款笔数"), QStringLiteral("收款金额"),
                   QStringLiteral("退款笔数"), QStringLiteral("退款金额"), QStringLiteral("实收"), QStringLiteral("收据号")},
                  false, true});
    for (const dayclose::Row &r : d.rows) {
        // A single receipt is shown once, a range as first 至 last; voided ones add their count, as
        // in 1 至 5（作废 2 张）.
        QString receipts = r.firstReceipt == r.lastReceipt ? r.firstReceipt : r.firstReceipt + QStringLiteral(" 至 ") + r.lastReceipt;
        if (r.voided)
            receipts += QStringLiteral("（作废 %1 张）").arg(r.voided);
        lines.append({{r.collector, r.method, QString::number(r.payments), yuan(r.paid), QString::number(r.refunds),
                       yuan(r.refunded), yuan(r.net()), receipts},
                      false, true});
    }
    // Empty cells hold the places of method and receipts, so the totals fall under their own
    // columns.
    lines.append({{QStringLiteral("合计"), QString(), QString::number(d.payments), yuan(d.paid), QString::number(d.refunds),
                   yuan(d.refunded), yuan(d.net()), QString()},
                  false, true});
    lines.append({{QStringLiteral("实收合计：¥%1").arg(yuan(d.net()))}});
    lines.append({{QStringLiteral("大写：%1").arg(money::capitals(d.net()))}});
    lines.append({{d.firstReceipt.isEmpty() ? QStringLiteral("收据号：当日没有收据")
                                            : QStringLiteral("收据号：%1 至 %2").arg(d.firstReceipt, d.lastReceipt)}});
    if (!d.voidedReceipts.isEmpty())
        lines.append({{QStringLiteral("其中作废：%1").arg(d.voidedReceipts.join(QStringLiteral("、")))}});
    lines.append({{d.closed ? QStringLiteral("日结人：%1  日结时间(UTC)：%2").arg(d.closed->by, d.closed->time)
                            : QStringLiteral("尚未日结")}});
    return lines;
}

void paintCashReport(QPrinter &printer, const dayclose::Day &day, const QString &school)
{
    // The layout is set before the painter starts, since the page size used below comes from it.
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(15, 15, 15, 15)));
    QPainter p(&printer);
    const QRect page = p.viewport();
    QFont title(QStringLiteral("AR PL UMing CN"));
    title.setPointSize(16);
    QFont body(QStringLiteral("AR PL UMing CN"));
    body.setPointSize(10);
    // The table's columns as shares of the page's width: names and receipts get the room.
    const int shares[] = {12, 8, 8, 13, 8, 13, 13, 25};
    int y = 0;
    for (const CashLine &line : cashReportLines(day, school)) {
        p.setFont(line.heading ? title : body);
        // Read after setFont, as the height follows the font: one font height for the heading, one
        // and a half for other lines, so 40 gives 60.
        const int height = p.fontMetrics().height() * (line.heading ? 2 : 3) / 2;
        // Checked before drawing, so a line moves whole to the next page.
        if (y + height > page.height()) {
            printer.newPage();
            y = 0;
        }
        if (line.heading) {
            p.drawText(QRect(0, y, page.width(), height), Qt::AlignHCenter | Qt::AlignVCenter, line.cells.first());
        } else if (line.table) {
            int x = 0;
            // The bound of 8 keeps i inside shares.
            for (int i = 0; i < line.cells.size() && i < 8; ++i) {
                // The shares add up to 100, so the columns fill the width; a share of 13 on 1000
                // units gives 130.
                const int w = page.width() * shares[i] / 100;
                // Columns 2 to 6 are counts and amounts, set right so their digits line up.
                const Qt::Alignment align = (i >= 2 && i <= 6) ? Qt::AlignRight : Qt::AlignLeft;
                p.drawText(QRect(x + 4, y, w - 8, height), align | Qt::AlignVCenter, line.cells.at(i));
                x += w;
            }
            p.drawLine(0, y + height, page.width(), y + height);
        } else {
            p.drawText(QRect(0, y, page.width(), height), Qt::AlignLeft | Qt::AlignVCenter, line.cells.first());
        }
        y += height;
    }
}

bool printCashReportToPdf(const dayclose::Day &day, const QString &school, const QString &path)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    paintCashReport(printer, day, school);
    // The painter ended when paintCashReport returned, so the file is finished before its size is
    // read; a file that doesn't exist has size 0 and gives false.
    return QFileInfo(path).size() > 0;
}

} // namespace report
