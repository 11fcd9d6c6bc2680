// Long reads of rows, and statements that run long on the embedded database, show a progress
// dialog with a cancel button once they pass one second.
#pragma once

namespace ui {
void installReadProgress();
} // namespace ui
