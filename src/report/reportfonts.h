// Fonts of the printed reports: family substitutions for machines without the Windows Chinese fonts,
// and report fonts sized for painting in 96-dpi report pixels on any device.
#pragma once
#include <QFont>
#include <QString>

class QPaintDevice;

namespace report {

inline const QString kSongFamily = QStringLiteral("宋体");
inline const QString kKaiFamily = QStringLiteral("楷体_GB2312");

// Makes sure the application's font substitutions (ui::installFontSubstitutions: 宋体 -> AR PL UMing,
// 楷体_GB2312 -> AR PL UKai, used only where the Windows fonts are missing) are in place before a report
// is measured or painted. Cheap after the first call.
void installFontSubstitutions();

// A font of `points` points for a painter whose coordinates are 96-dpi report pixels on `device`
// (scaled to the device by the painter's transform). With no device, for 96-dpi measuring.
QFont reportFont(const QString &family, double points, bool bold, const QPaintDevice *device = nullptr);
inline QFont baseFont(const QPaintDevice *device = nullptr) { return reportFont(kSongFamily, 9, false, device); }
inline QFont titleFont(const QPaintDevice *device = nullptr) { return reportFont(kKaiFamily, 14, true, device); }

// Measures in 96-dpi report pixels.
double textWidth(const QFont &font, const QString &text);
double lineHeight(const QFont &font);
// Height of `text` wrapped at words into `width`.
double wrappedHeight(const QFont &font, const QString &text, double width);

} // namespace report
