// Text rules shared by the whole program.
#include "data/text.h"

namespace {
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
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QString trimBlanks(const QString &text)
{
    return trimBlanksView(text).toString();
}
