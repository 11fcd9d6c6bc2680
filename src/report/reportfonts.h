// Fonts of the printed reports: family substitutions for machines without the Windows Chinese fonts,
// and report fonts sized for painting in 96-dpi report pixels on any device.
#pragma once
#include <QFont>
#include <QPointF>
#include <QString>
#include <QVector>
#include <memory>

class QPaintDevice;
class QPainter;
class QRectF;

namespace report {

inline const QString kSongFamily = QStringLiteral("宋体");
inline const QString kKaiFamily = QStringLiteral("楷体_GB2312");

// Makes sure the application's font substitutions (ui::installFontSubstitutions: 宋体 -> AR PL UMing,
// 楷体_GB2312 -> AR PL UKai, used only where the Windows fonts are missing) are in place before a report
// is measured or painted. Cheap after the first call.
void ensureFontSubstitutions();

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

// Single-line texts of one report font, each centred at the top of its box as QPainter::drawText with
// Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine places it, gathered and drawn as one glyph run.
// Texts are looked up a character at a time, which is only done for characters that this font lays out
// alone the way Qt's text layout lays them out in a text (checked once per font): ASCII, Chinese and
// Japanese characters and CJK punctuation. A text with any other character, with a character the font
// lacks, with trailing blanks, or wider or taller than its box (which Qt clips) is refused and must be
// drawn with QPainter::drawText.
class CellTextBatch {
public:
    // `font` is a report font sized for 96-dpi report pixels (reportFont without a device).
    explicit CellTextBatch(const QFont &font);
    ~CellTextBatch();

    bool add(const QRectF &box, QStringView text);
    // Draws what was gathered with the painter's pen (coordinates in report pixels) and starts afresh.
    void draw(QPainter &painter);
    bool isEmpty() const { return glyphs_.isEmpty(); }

    struct FontGlyphs;

private:
    std::shared_ptr<FontGlyphs> font_;
    QVector<quint32> glyphs_;
    QVector<QPointF> positions_;
};

} // namespace report
