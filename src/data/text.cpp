// Text rules shared by the whole program.
#include "data/text.h"

namespace {
// Trims blanks, finds characters that must not be sent, numbers characters for messages and
// escapes JSON. Positions and lengths count UTF-16 units; characterNumber turns such an index, as
// forbiddenCharacterAt returns it, into a count of characters. The JSON functions append to the
// caller's string, so a larger document can grow in one buffer.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c.category() == QChar::Other_Control;
}
} // namespace

QStringView trimBlanksView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    // After a text of blanks only, begin has already reached end, so this loop stops at once and
    // the view is empty.
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QString trimBlanks(const QString &text)
{
    return trimBlanksView(text).toString();
}

qsizetype forbiddenCharacterAt(QStringView text, bool lineBreaks)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            if (i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                ++i; // a pair: one character
                continue;
            }
            return i;
        }
        if (c.isLowSurrogate())
            return i;
        if (c.category() != QChar::Other_Control || c == QLatin1Char('\t'))
            continue;
        if (lineBreaks && (c == QLatin1Char('\n') || c == QLatin1Char('\r')))
            continue;
        return i;
    }
    return -1;
}

qsizetype characterNumber(QStringView text, qsizetype index)
{
    qsizetype n = 1;
    // A low half after its high half adds nothing: behind one such pair, index 2 gives character
    // 2, not 3.
    for (qsizetype i = 0; i < index && i < text.size(); ++i)
        if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()))
            ++n;
    return n;
}

void appendJsonEscaped(QString &out, QStringView text, bool twice)
{
    // Start of the stretch not yet copied; plain characters are appended in whole stretches, when
    // an escape or the end comes.
    qsizetype plain = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text.at(i).unicode();
        if (ch >= 0x20 && ch != '"' && ch != '\\')
            continue;
        out += text.mid(plain, i - plain);
        plain = i + 1;
        QString once;
        switch (ch) {
        case '"': once = QStringLiteral("\\\""); break;
        case '\\': once = QStringLiteral("\\\\"); break;
        case '\n': once = QStringLiteral("\\n"); break;
        case '\r': once = QStringLiteral("\\r"); break;
        case '\t': once = QStringLiteral("\\t"); break;
        default: once = QStringLiteral("\\u%1").arg(int(ch), 4, 16, QLatin1Char('0'));
        }
        if (!twice) {
            out += once;
            continue;
        }
        // Only quotes and backslashes need the second escape: a line feed becomes \n and then \\n,
        // a quote \" and then \\\".
        for (const QChar c : std::as_const(once)) {
            if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
                out += QLatin1Char('\\');
            out += c;
        }
    }
    out += text.mid(plain);
}

void appendJsonString(QString &out, QStringView text)
{
    out += QLatin1Char('"');
    appendJsonEscaped(out, text);
    out += QLatin1Char('"');
}
