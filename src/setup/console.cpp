// The setup tool's output streams.
#include "console.h"
#include <cstdio>

namespace setup {

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

} // namespace setup
