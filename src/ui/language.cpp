// Qt's own texts in Chinese.
#include "ui/language.h"
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLibraryInfo>
#include <QTranslator>

namespace ui {
namespace {
// Qt's texts that its Chinese catalogue lacks (the file dialog's kinds of entries, renamed in Qt 6
// and not translated since): asked after the catalogue, they answer only for what it leaves out.
class MissingQtTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return QString();
        static const QHash<QByteArray, QString> texts{
            {"Folder", QStringLiteral("文件夹")},   {"Drive", QStringLiteral("驱动器")},
            {"File", QStringLiteral("文件")},       {"%1 File", QStringLiteral("%1 文件")},
            {"Alias", QStringLiteral("别名")},      {"Shortcut", QStringLiteral("快捷方式")},
            {"File Folder", QStringLiteral("文件夹")},
        };
        return texts.value(QByteArray(sourceText));
    }
};
} // namespace

bool installQtTranslation()
{
    static QTranslator *installed = nullptr;
    if (installed)
        return true;
    auto *translator = new QTranslator(QCoreApplication::instance());
    const QString name = QStringLiteral("qtbase_zh_CN");
    const QStringList folders{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                              QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"))};
    for (const QString &folder : folders) {
        if (translator->load(name, folder)) {
            QCoreApplication::installTranslator(new MissingQtTexts(QCoreApplication::instance()));
            QCoreApplication::installTranslator(translator);
            installed = translator;
            return true;
        }
    }
    delete translator;
    return false;
}
} // namespace ui
