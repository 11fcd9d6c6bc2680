// Money as whole fen: reading, showing and writing in capitals.
#include "data/money.h"
#include <QStringList>

namespace money {

namespace {
// Full-width digits and separators as an input method types them, in their ASCII forms.
QString narrowed(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const ushort u = ch.unicode();
        // U+FF10 to U+FF19 stand in digit order, so the distance from U+FF10 is the digit: U+FF15
        // gives '5'.
        if (u >= 0xFF10 && u <= 0xFF19)
            out.append(QChar(u - 0xFF10 + '0'));
        else if (u == 0xFF0E || u == 0x3002)
            out.append(QLatin1Char('.'));
        else if (u == 0xFF0C)
            out.append(QLatin1Char(','));
        else if (u == 0xFF0D)
            out.append(QLatin1Char('-'));
        else if (u == 0x3000)
            out.append(QLatin1Char(' '));
        else
            out.append(ch);
    }
    return out;
}

// Stores the reason only when the caller asked for one. The result is not used by parse(), which
// returns nullopt itself after each refusal.
bool refuse(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}
} // namespace

std::optional<Fen> parse(const QString &typed, const Limits &limits, QString *why)
{
    const QString text = narrowed(typed).trimmed();
    if (text.isEmpty()) {
        refuse(why, QStringLiteral("不能为空"));
        return std::nullopt;
    }
    int i = 0;
    bool negative = false;
    if (text.at(0) == QLatin1Char('-')) {
        negative = true;
        ++i;
    }
    // Without a point the whole part takes all the rest. Only the first point splits: "1.2.3"
    // leaves "2.3" as decimals, which the digit test below refuses.
    const int point = text.indexOf(QLatin1Char('.'), i);
    const QString whole = text.mid(i, point < 0 ? -1 : point - i);
    const QString decimals = point < 0 ? QString() : text.mid(point + 1);
    const auto digitsOnly = [](const QString &s) {
        for (QChar ch : s)
            if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
                return false;
        return true;
    };
    const QString notAmount = QStringLiteral("不是金额：请输入元，最多两位小数，如 12.50");
    // A lone "-" or "." ends here, while ".5" goes on with an empty whole part.
    if (whole.isEmpty() && decimals.isEmpty()) {
        refuse(why, notAmount);
        return std::nullopt;
    }
    // Commas only as thousands groups of the whole yuan: "1,234" yes, "12,34" or "1,,234" no.
    QString digits = whole;
    if (whole.contains(QLatin1Char(','))) {
        const QStringList groups = whole.split(QLatin1Char(','));
        // Only the group sizes are tested here. Letters or a second sign inside a group are left
        // to digitsOnly() below, once the commas are gone.
        bool fine = !groups.first().isEmpty() && groups.first().size() <= 3;
        for (int g = 1; g < groups.size() && fine; ++g)
            fine = groups.at(g).size() == 3;
        if (!fine) {
            refuse(why, notAmount);
            return std::nullopt;
        }
        digits = groups.join(QString());
    }
    if (!digitsOnly(digits) || !digitsOnly(decimals)) {
        refuse(why, notAmount);
        return std::nullopt;
    }
    // Tested after the digits, so "1.2x5" is refused as no amount and "1.255" for its third
    // decimal.
    if (decimals.size() > 2) {
        refuse(why, QStringLiteral("最多两位小数（到分）"));
        return std::nullopt;
    }
    // Leading zeros are harmless; the limit is checked before the digits could overflow.
    int first = 0;
    // Stops before the last digit, so "000" keeps one "0". For ".5" there are no digits and the
    // loop does not run.
    while (first < digits.size() - 1 && digits.at(first) == QLatin1Char('0'))
        ++first;
    const QString significant = digits.mid(first);
    // Eleven digits of yuan are at most 99,999,999,999, which as fen stays far below the end of
    // qint64. The exact limit is tested once the fen are known.
    if (significant.size() > 11) {
        refuse(why, QStringLiteral("超过上限 %1 元").arg(format(limits.max, true)));
        return std::nullopt;
    }
    Fen fen = 0;
    for (QChar ch : significant)
        fen = fen * 10 + (ch.unicode() - '0');
    // Padded on the right, since one decimal means tenths: "12.5" has "5", which becomes "50", and
    // 12 * 100 + 50 gives 1250 fen.
    QString cents = decimals;
    while (cents.size() < 2)
        cents.append(QLatin1Char('0'));
    fen = fen * 100 + (cents.at(0).unicode() - '0') * 10 + (cents.at(1).unicode() - '0');
    // Up to the return, fen is the magnitude without its sign. "-0" is therefore no negative
    // amount and is judged by limits.zero alone.
    if (negative && fen != 0 && !limits.negative) {
        refuse(why, QStringLiteral("不能为负数"));
        return std::nullopt;
    }
    if (fen == 0 && !limits.zero) {
        refuse(why, QStringLiteral("不能为零"));
        return std::nullopt;
    }
    if (fen > limits.max) {
        refuse(why, QStringLiteral("超过上限 %1 元").arg(format(limits.max, true)));
        return std::nullopt;
    }
    return negative ? -fen : fen;
}

QString format(Fen fen, bool grouped)
{
    const bool negative = fen < 0;
    // Negated as unsigned: the smallest qint64 has no positive twin.
    const quint64 magnitude = negative ? quint64(0) - quint64(fen) : quint64(fen);
    QString whole = QString::number(magnitude / 100);
    // Commas go in from the right, so the positions still to come do not shift: "1234567" becomes
    // "1234,567" and then "1,234,567".
    if (grouped)
        for (int at = whole.size() - 3; at > 0; at -= 3)
            whole.insert(at, QLatin1Char(','));
    const int cents = int(magnitude % 100);
    return (negative ? QStringLiteral("-") : QString()) + whole + QLatin1Char('.')
           + QLatin1Char(char('0' + cents / 10)) + QLatin1Char(char('0' + cents % 10));
}

QString capitals(Fen fen)
{
    // This bound keeps the yuan below 100,000,000, so the two groups of four digits below are
    // enough, and the negation cannot overflow.
    if (fen > kMaxFen || fen < -kMaxFen)
        return QString();
    static const QString digit = QStringLiteral("零壹贰叁肆伍陆柒捌玖");
    static const QString place = QStringLiteral("仟佰拾");
    const bool negative = fen < 0;
    const Fen magnitude = negative ? -fen : fen;
    qint64 yuan = magnitude / 100;
    // 1234567 fen split into 12345 yuan, 6 jiao and 7 fen.
    const int jiao = int(magnitude / 10 % 10);
    const int cents = int(magnitude % 10);

    QString out;
    if (negative)
        out = QStringLiteral("负");
    if (yuan == 0) {
        out += QStringLiteral("零元");
    } else {
        // Groups of four digits, the highest first: 万 after the upper one. A run of zeros inside
        // the number reads as one 零; zeros at the end of the number read as nothing.
        const int groups[2] = {int(yuan / 10000), int(yuan % 10000)};
        // Both flags carry over from the upper group to the lower. 100,005 yuan makes the groups
        // 10 and 5: the zeros between 壹拾万 and 伍 only set zeroPending, and one 零 is written before
        // 伍, giving 壹拾万零伍元.
        bool started = false, zeroPending = false;
        for (int g = 0; g < 2; ++g) {
            const int value = groups[g];
            // An empty upper group writes no 万. An empty lower one, as in 20,000, leaves
            // zeroPending set with no digit after it, so no 零 appears.
            if (value == 0) {
                if (started)
                    zeroPending = true;
                continue;
            }
            int divisor = 1000;
            for (int p = 0; p < 4; ++p, divisor /= 10) {
                const int d = value / divisor % 10;
                if (d == 0) {
                    if (started)
                        zeroPending = true;
                    continue;
                }
                if (zeroPending)
                    out += digit.at(0);
                zeroPending = false;
                out += digit.at(d);
                // The last digit of a group has no place word.
                if (p < 3)
                    out += place.at(p);
                started = true;
            }
            if (g == 0)
                out += QStringLiteral("万");
        }
        out += QStringLiteral("元");
    }
    if (jiao == 0 && cents == 0)
        return out + QStringLiteral("整");
    // At least one of the two is not zero here. 5 fen reads 零元伍分, without a second 零, because no
    // yuan were written.
    if (jiao != 0)
        out += digit.at(jiao) + QStringLiteral("角");
    else if (yuan != 0)
        out += digit.at(0); // 壹元零伍分: the missing 角 is read as 零
    if (cents != 0)
        out += digit.at(cents) + QStringLiteral("分");
    return out;
}

} // namespace money
