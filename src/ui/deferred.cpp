// Windows that build their controls at their first showing while start-up defers building.
#include "ui/deferred.h"

namespace ui {
static bool g_deferBuilding = false;

void setDeferredBuilding(bool on) { g_deferBuilding = on; }
bool deferredBuilding() { return g_deferBuilding; }
} // namespace ui
