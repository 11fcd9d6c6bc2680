// Font names of the windows and reports mapped to installed CJK fonts.
#include "ui/fonts.h"
#include <QApplication>
#include <QFont>

namespace ui {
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
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QFont f(QStringLiteral("宋体"), 9);
        QApplication::setFont(f);
    }
}
} // namespace ui
