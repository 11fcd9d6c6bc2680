// Font names of the windows and reports mapped to installed CJK fonts.
#include "ui/fonts.h"
#include <QApplication>
#include <QFont>
#include <QFontDatabase>

namespace ui {
QString screenFamily()
{
    // WenQuanYi Zen Hei draws Latin letters and digits at full size beside its ideographs (AR PL
    // UMing's are small: plates and phone numbers looked shrunken); print keeps 宋体 and 楷体.
    static const QString family = QFontDatabase::families().contains(QStringLiteral("WenQuanYi Zen Hei"))
                                      ? QStringLiteral("WenQuanYi Zen Hei")
                                      : QStringLiteral("宋体");
    return family;
}

void installFontSubstitutions()
{
    const QStringList ming{QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
                           QStringLiteral("WenQuanYi Zen Hei")};
    const QStringList kai{QStringLiteral("AR PL UKai CN"), QStringLiteral("AR PL UKai TW"),
                          QStringLiteral("AR PL UMing CN")};
    for (const char *name : {"宋体", "SimSun", "新宋体", "NSimSun"})
        QFont::insertSubstitutions(QString::fromUtf8(name), ming);
    for (const char *name : {"楷体_GB2312", "楷体", "KaiTi", "KaiTi_GB2312"})
        QFont::insertSubstitutions(QString::fromUtf8(name), kai);
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::setFont(QFont(screenFamily(), 9));
}
} // namespace ui
