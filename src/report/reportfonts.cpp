// Report fonts: substitutions for the Windows Chinese fonts, and device-independent sizing and measuring.
#include "report/reportfonts.h"

#include "ui/fonts.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QRawFont>
#include <QRectF>
#include <QTextLayout>
#include <cmath>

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

void ensureFontSubstitutions()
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
    ensureFontSubstitutions();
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

// Glyphs of one font, per character, for the characters that lay out one at a time.
struct CellTextBatch::FontGlyphs {
    struct Glyph {
        quint32 index = 0; // 0: the character goes through Qt's text layout
        double advance = 0;
    };

    QFont font; // bound to the 96-dpi measuring device
    QRawFont raw;
    double ascent = 0;
    double height = 0;
    Glyph ascii[128];
    QHash<char16_t, Glyph> others;

    explicit FontGlyphs(const QFont &f);
    const Glyph &glyph(char16_t c);

private:
    // Qt's layout of `text` on one line: its glyphs and their positions, when it is a single run of
    // this font.
    bool layOut(const QString &text, QVector<quint32> &glyphs, QVector<QPointF> &positions,
                double *lineAscent = nullptr, double *lineHeight = nullptr) const;
    static bool eligible(char16_t c);
};

CellTextBatch::FontGlyphs::FontGlyphs(const QFont &f) : font(f, measuringDevice())
{
    raw = QRawFont::fromFont(font);
    if (!raw.isValid())
        return;
    // Every pair of printable ASCII characters, in one line: when Qt puts each glyph where the one
    // before it ends, with the glyph of its character alone, ASCII text can be looked up by character.
    QString pairs;
    pairs.reserve(95 * 95 * 2 + 1);
    for (char16_t a = 0x20; a < 0x7f; ++a)
        for (char16_t b = 0x20; b < 0x7f; ++b)
            pairs.append(QChar(a)).append(QChar(b));
    pairs.append(QChar(u'0'));
    QVector<quint32> glyphs;
    QVector<QPointF> positions;
    if (!layOut(pairs, glyphs, positions, &ascent, &height) || glyphs.size() != pairs.size())
        return;
    Glyph seen[128];
    bool consistent = true;
    for (int i = 0; i + 1 < pairs.size() && consistent; ++i) {
        const char16_t c = pairs.at(i).unicode();
        const double advance = positions.at(i + 1).x() - positions.at(i).x();
        if (glyphs.at(i) == 0 || std::abs(positions.at(i).y() - ascent) > 1e-6) {
            consistent = false;
        } else if (seen[c].index == 0) {
            seen[c] = {glyphs.at(i), advance};
        } else {
            consistent = seen[c].index == glyphs.at(i) && std::abs(seen[c].advance - advance) < 1e-6;
        }
    }
    if (consistent)
        std::copy(std::begin(seen), std::end(seen), std::begin(ascii));
}

bool CellTextBatch::FontGlyphs::layOut(const QString &text, QVector<quint32> &glyphs,
                                       QVector<QPointF> &positions, double *lineAscent,
                                       double *lineHeight) const
{
    QTextLayout layout(text, font, measuringDevice());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid())
        return false;
    line.setLineWidth(1e9);
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || runs.first().rawFont() != raw)
        return false;
    glyphs = runs.first().glyphIndexes();
    positions = runs.first().positions();
    if (lineAscent)
        *lineAscent = line.ascent();
    if (lineHeight)
        *lineHeight = line.height();
    return glyphs.size() == positions.size();
}

bool CellTextBatch::FontGlyphs::eligible(char16_t c)
{
    if (QChar::isSurrogate(c))
        return false;
    const QChar ch(c);
    switch (ch.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        break;
    }
    switch (ch.script()) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
        return true;
    default:
        // CJK symbols and punctuation, full-width forms.
        return (c >= 0x3000 && c <= 0x303f) || (c >= 0xff01 && c <= 0xff60) || (c >= 0xffe0 && c <= 0xffe6);
    }
}

const CellTextBatch::FontGlyphs::Glyph &CellTextBatch::FontGlyphs::glyph(char16_t c)
{
    if (c < 128)
        return ascii[c];
    auto it = others.constFind(c);
    if (it != others.constEnd())
        return *it;
    Glyph g;
    if (height > 0 && eligible(c)) {
        // Three of it in a row: one glyph each, of the font itself, evenly spaced on the baseline.
        const QString three(3, QChar(c));
        QVector<quint32> glyphs;
        QVector<QPointF> positions;
        if (layOut(three, glyphs, positions) && glyphs.size() == 3 && glyphs.at(0) != 0
            && glyphs.at(1) == glyphs.at(0) && glyphs.at(2) == glyphs.at(0)) {
            const double advance = positions.at(1).x() - positions.at(0).x();
            if (std::abs(positions.at(2).x() - positions.at(1).x() - advance) < 1e-6
                && std::abs(positions.at(0).y() - ascent) < 1e-6 && std::abs(positions.at(0).x()) < 1e-6)
                g = {glyphs.at(0), advance};
        }
    }
    return *others.insert(c, g);
}

CellTextBatch::CellTextBatch(const QFont &font)
{
    // One set per font for the process: checking a font's ASCII takes a few milliseconds.
    static QHash<QString, std::shared_ptr<FontGlyphs>> fonts;
    std::shared_ptr<FontGlyphs> &known = fonts[font.key()];
    if (!known)
        known = std::make_shared<FontGlyphs>(font);
    font_ = known;
}

CellTextBatch::~CellTextBatch() = default;

bool CellTextBatch::add(const QRectF &box, QStringView text)
{
    if (text.isEmpty())
        return true;
    FontGlyphs &f = *font_;
    if (f.height <= 0 || f.height > box.height() || text.back() == QLatin1Char(' '))
        return false;
    const qsizetype start = glyphs_.size();
    double width = 0;
    for (const QChar ch : text) {
        const FontGlyphs::Glyph &g = f.glyph(ch.unicode());
        if (g.index == 0) {
            glyphs_.resize(start);
            positions_.resize(start);
            return false;
        }
        glyphs_.append(g.index);
        positions_.append(QPointF(width, f.ascent));
        width += g.advance;
    }
    if (width > box.width()) {
        glyphs_.resize(start);
        positions_.resize(start);
        return false;
    }
    const QPointF origin(box.x() + (box.width() - width) / 2, box.y());
    for (qsizetype i = start; i < positions_.size(); ++i)
        positions_[i] += origin;
    return true;
}

void CellTextBatch::draw(QPainter &painter)
{
    if (glyphs_.isEmpty())
        return;
    QGlyphRun run;
    run.setRawFont(font_->raw);
    run.setGlyphIndexes(glyphs_);
    run.setPositions(positions_);
    painter.drawGlyphRun(QPointF(0, 0), run);
    glyphs_.clear();
    positions_.clear();
}

} // namespace report
