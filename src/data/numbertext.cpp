// Numbers held as text: reading them, ordering them exactly, and telling which a number cell keeps.
#include "data/numbertext.h"
#include <QLocale>
#include <algorithm>

namespace numbertext {

namespace {
bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

QStringView trimmedBlanks(QStringView text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && isBlank(text.at(from)))
        ++from;
    while (to > from && isBlank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

// The parts of a number text: its sign, and its whole and fractional digits.
struct Parts {
    bool negative = false;
    bool plus = false;
    QStringView whole;    // digits before the point (maybe none)
    QStringView fraction; // digits after it (maybe none)
    bool point = false;
};

bool split(QStringView t, Parts &p)
{
    qsizetype i = 0;
    if (i < t.size() && (t.at(i) == QLatin1Char('-') || t.at(i) == QLatin1Char('+'))) {
        p.negative = t.at(i) == QLatin1Char('-');
        p.plus = !p.negative;
        ++i;
    }
    const qsizetype wholeFrom = i;
    while (i < t.size() && isDigit(t.at(i)))
        ++i;
    p.whole = t.mid(wholeFrom, i - wholeFrom);
    if (i < t.size() && t.at(i) == QLatin1Char('.')) {
        p.point = true;
        const qsizetype fractionFrom = ++i;
        while (i < t.size() && isDigit(t.at(i)))
            ++i;
        p.fraction = t.mid(fractionFrom, i - fractionFrom);
    }
    return i == t.size() && !(p.whole.isEmpty() && p.fraction.isEmpty());
}

QStringView withoutLeadingZeros(QStringView d)
{
    qsizetype i = 0;
    while (i < d.size() && d.at(i) == QLatin1Char('0'))
        ++i;
    return d.mid(i);
}

QStringView withoutTrailingZeros(QStringView d)
{
    qsizetype n = d.size();
    while (n > 0 && d.at(n - 1) == QLatin1Char('0'))
        --n;
    return d.left(n);
}

// Compares the magnitudes of two numbers given as whole and fractional digits (no leading zeros
// in `whole`, no trailing ones in `fraction`).
int compareMagnitude(QStringView wa, QStringView fa, QStringView wb, QStringView fb)
{
    if (wa.size() != wb.size())
        return wa.size() < wb.size() ? -1 : 1;
    if (const int c = wa.compare(wb); c != 0)
        return c < 0 ? -1 : 1;
    const qsizetype n = std::min(fa.size(), fb.size());
    if (const int c = fa.left(n).compare(fb.left(n)); c != 0)
        return c < 0 ? -1 : 1;
    return fa.size() == fb.size() ? 0 : (fa.size() < fb.size() ? -1 : 1);
}
} // namespace

bool read(QStringView text, Reading *reading)
{
    // Most texts are no numbers and leave at their first character.
    const QStringView t = trimmedBlanks(text);
    if (t.isEmpty())
        return false;
    const QChar first = t.at(0);
    if (!isDigit(first) && first != QLatin1Char('-') && first != QLatin1Char('+') && first != QLatin1Char('.'))
        return false;
    Parts p;
    if (!split(t, p))
        return false;
    if (reading) {
        bool ok = false;
        reading->value = QLocale::c().toDouble(t, &ok);
        const QStringView whole = withoutLeadingZeros(p.whole);
        reading->digits = int(whole.isEmpty() ? withoutLeadingZeros(p.fraction).size() : whole.size() + p.fraction.size());
        reading->decimals = int(p.fraction.size());
        reading->plus = p.plus;
    }
    return true;
}

int compare(QStringView a, QStringView b)
{
    Parts pa, pb;
    if (!split(trimmedBlanks(a), pa) || !split(trimmedBlanks(b), pb))
        return 0;
    const QStringView wa = withoutLeadingZeros(pa.whole), fa = withoutTrailingZeros(pa.fraction);
    const QStringView wb = withoutLeadingZeros(pb.whole), fb = withoutTrailingZeros(pb.fraction);
    // Zero has no sign.
    const bool na = pa.negative && !(wa.isEmpty() && fa.isEmpty());
    const bool nb = pb.negative && !(wb.isEmpty() && fb.isEmpty());
    if (na != nb)
        return na ? -1 : 1;
    const int magnitude = compareMagnitude(wa, fa, wb, fb);
    return na ? -magnitude : magnitude;
}

bool showsAsNumberCell(QStringView text, double *value, int *decimals)
{
    Reading r;
    if (!read(text, &r) || trimmedBlanks(text).size() != text.size() || r.plus || r.digits > kExactDigits)
        return false;
    Parts p;
    split(text, p);
    if (p.whole.isEmpty() || (p.point && p.fraction.isEmpty()))
        return false; // ".5" and "3." would show as 0.5 and 3
    if (p.whole.size() > 1 && p.whole.at(0) == QLatin1Char('0'))
        return false; // leading zeros are part of a code ("0500")
    if (p.negative && r.value == 0)
        return false; // "-0" would lose its sign
    if (value)
        *value = r.value;
    if (decimals)
        *decimals = r.decimals;
    return true;
}

} // namespace numbertext
