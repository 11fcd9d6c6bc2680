// Every test program keeps the user's settings (remembered column widths and window sizes) in a
// folder of its own, empty at its start and removed at its end: nothing a test drags leaks into
// another test, and nothing of the real user's settings into any test.
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

namespace {
struct PrivateUserConfig {
    QTemporaryDir dir;
    PrivateUserConfig()
    {
        if (dir.isValid())
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    }
};
const PrivateUserConfig privateUserConfig;
} // namespace
