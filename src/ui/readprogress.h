// Long reads of rows show a progress dialog with a cancel button once they pass one second.
#pragma once

namespace ui {
void installReadProgress();
} // namespace ui
