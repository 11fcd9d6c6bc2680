// The setup tool's output streams.
#include "console.h"
#include <QtGlobal>
#include <cstdio>

namespace setup {

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

bool chinese()
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // An empty variable counts as unset and the search goes on. With LC_ALL empty and
        // LANG=zh_CN.UTF-8 the answer is Chinese; with LC_ALL=C and the same LANG it is English.
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            return value.startsWith("zh");
    }
    return true;
}

QString say(const char *english, const char *chineseText)
{
    return chinese() ? QString::fromUtf8(chineseText) : QString::fromUtf8(english);
}

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

} // namespace setup
