// Identity and phone numbers: the check digit, the birth date and sex inside, the phone's shapes.
#include "data/idnumber.h"
#include <QRegularExpression>

namespace idnumber {

namespace {
bool allDigits(QStringView text)
{
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}
} // namespace

QChar checkCharacter(QStringView first17)
{
    static const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    static const char characters[] = "10X98765432";
    if (first17.size() != 17 || !allDigits(first17))
        return {};
    int sum = 0;
    for (int i = 0; i < 17; ++i)
        sum += (first17.at(i).unicode() - '0') * weights[i];
    return QLatin1Char(characters[sum % 11]);
}

QString normalised(const QString &number)
{
    if (number.size() == 18 && number.at(17) == QLatin1Char('x'))
        return number.left(17) + QLatin1Char('X');
    return number;
}

QString check(const QString &typed, const QDate &today, Holder *holder)
{
    const QString number = normalised(typed);
    if (number.size() == 15 && allDigits(number))
        return QStringLiteral("：%1 是 15 位的旧号码，请填写 18 位的新号码").arg(typed);
    if (number.size() != 18)
        return QStringLiteral("：%1 有 %2 个字符，身份证号应为 18 位").arg(typed).arg(typed.size());
    if (!allDigits(QStringView(number).left(17))
        || !(allDigits(QStringView(number).right(1)) || number.at(17) == QLatin1Char('X')))
        return QStringLiteral("：%1 应为 17 位数字加一位校验码（数字或 X）").arg(typed);
    // The eight digits of the birth date, read by hand (an import checks one per row).
    const auto digitsAt = [&](int from, int count) {
        int v = 0;
        for (int i = from; i < from + count; ++i)
            v = v * 10 + (number.at(i).unicode() - '0');
        return v;
    };
    const QDate birth(digitsAt(6, 4), digitsAt(10, 2), digitsAt(12, 2));
    if (!birth.isValid())
        return QStringLiteral("：%1 中的出生日期 %2 不是存在的日期").arg(typed, number.mid(6, 8));
    if (birth.year() < 1900 || birth > today)
        return QStringLiteral("：%1 中的出生日期 %2 不可能").arg(typed, birth.toString(QStringLiteral("yyyy-MM-dd")));
    const QChar expected = checkCharacter(QStringView(number).left(17));
    if (number.at(17) != expected)
        return QStringLiteral("：%1 的校验码不对（最后一位应为 %2），请核对号码").arg(typed, QString(expected));
    if (holder) {
        holder->birth = birth;
        holder->male = (number.at(16).unicode() - '0') % 2 == 1;
    }
    return {};
}

QString checkPhone(const QString &phone)
{
    // By hand rather than by expressions (an import checks one per row): a mobile number is 1 and
    // ten more ASCII digits; a landline is 0, two or three digits of the area code, an optional
    // dash, then seven or eight digits. As the expressions' "$" did, one line break at the very
    // end is let through.
    QStringView n(phone);
    if (n.endsWith(QLatin1Char('\n')))
        n.chop(1);
    if (phone.startsWith(QLatin1Char('1'))) {
        if (n.size() != 11 || !allDigits(n))
            return QStringLiteral("：%1 不是手机号码，手机号码为 1 开头的 11 位数字").arg(phone);
        return {};
    }
    const qsizetype dash = n.indexOf(QLatin1Char('-'));
    const bool landline = n.startsWith(QLatin1Char('0'))
                          && (dash < 0 ? n.size() >= 10 && n.size() <= 12 && allDigits(n)
                                       : (dash == 3 || dash == 4) && allDigits(n.first(dash)) && n.size() - dash - 1 >= 7
                                             && n.size() - dash - 1 <= 8 && allDigits(n.sliced(dash + 1)));
    if (!landline)
        return QStringLiteral("：%1 不是电话号码，请填写 11 位手机号码，或带区号的固定电话（如 010-12345678）").arg(phone);
    return {};
}

} // namespace idnumber
