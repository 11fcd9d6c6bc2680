// Report fonts: substitutions for the Windows Chinese fonts, and device-independent sizing and measuring.
#include "report/reportfonts.h"

#include "ui/fonts.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QRectF>

namespace report {

namespace {
// A 96-dpi device to measure with, so that measures match the painted report on any screen.
const QPaintDevice *measuringDevice()
{
    static const QImage image = [] {
        QImage img(1, 1, QImage::Format_ARGB32);
        img.setDotsPerMeterX(3780); // 96 dpi
        img.setDotsPerMeterY(3780);
        return img;
    }();
    return &image;
}
} // namespace

void installFontSubstitutions()
{
    // The application's own substitutions, made once (they also set the application font).
    static const bool installed = [] {
        if (QFont::substitutes(kSongFamily).isEmpty() || QFont::substitutes(kKaiFamily).isEmpty())
            ui::installFontSubstitutions();
        return true;
    }();
    Q_UNUSED(installed);
}

QFont reportFont(const QString &family, double points, bool bold, const QPaintDevice *device)
{
    installFontSubstitutions();
    const QPaintDevice *dev = device ? device : measuringDevice();
    QFont font(family);
    // The painter scales 96-dpi pixels up to the device, so the font is sized as if the device had 96 dpi.
    const int dpi = dev->logicalDpiY() > 0 ? dev->logicalDpiY() : 96;
    font.setPointSizeF(points * 96.0 / dpi);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

double textWidth(const QFont &font, const QString &text)
{
    return QFontMetricsF(font, measuringDevice()).horizontalAdvance(text);
}

double lineHeight(const QFont &font)
{
    return QFontMetricsF(font, measuringDevice()).height();
}

double wrappedHeight(const QFont &font, const QString &text, double width)
{
    const QFontMetricsF fm(font, measuringDevice());
    return fm.boundingRect(QRectF(0, 0, width, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, text).height();
}

} // namespace report
