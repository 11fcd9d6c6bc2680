// Font names of the windows and reports mapped to installed CJK fonts.
#include "ui/fonts.h"
#include "data/edition.h"
#include <QAbstractItemView>
#include <algorithm>
#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QStyledItemDelegate>

namespace ui {
namespace {
// Rows no lower than the font needs; everything else as the view's own delegate draws it.
class TallRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), rowHeightFor(option.font)));
        return size;
    }
};

// The widget classes that Qt gives fonts of their own from the platform's theme.
const char *const kFontClasses[] = {"QMenu", "QMenuBar", "QMenuItem", "QMessageBox", "QLabel", "QTipLabel",
                                    "QStatusBar", "QMdiSubWindowTitleBar", "QDockWidgetTitle", "QPushButton",
                                    "QCheckBox", "QRadioButton", "QToolButton", "QAbstractItemView", "QListView",
                                    "QHeaderView", "QListBox", "QComboMenuItem", "QComboLineEdit", "QLineEdit",
                                    "QComboBox", "QTabBar", "QGroupBox", "QSpinBox", "QToolBar"};
} // namespace

QString screenFamily()
{
    // WenQuanYi Zen Hei draws Latin letters and digits at full size beside its ideographs (AR PL
    // UMing's are small: plates and phone numbers looked shrunken); print keeps 宋体 and 楷体.
    static const QString family = QFontDatabase::families().contains(QStringLiteral("WenQuanYi Zen Hei"))
                                      ? QStringLiteral("WenQuanYi Zen Hei")
                                      : QStringLiteral("宋体");
    return family;
}

int rowHeightFor(const QFont &font)
{
    const QFontMetrics metrics(font);
    // The ideographs' own box, which a fallback font may make taller than the line.
    const int glyphs = metrics.boundingRect(QStringLiteral("驾照學員Ag9")).height();
    return std::max(metrics.height(), glyphs) + 6;
}

void makeRowsTallEnough(QAbstractItemView *view)
{
    view->setItemDelegate(new TallRowDelegate(view));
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
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    QApplication::setFont(QFont(screenFamily(), 9));
    if (edition::school())
        for (const char *name : kFontClasses) {
            // Each class keeps the size its theme gives it; only the family becomes the one.
            QFont font = QApplication::font(name);
            font.setFamilies({screenFamily()});
            QApplication::setFont(font, name);
        }
}
} // namespace ui
