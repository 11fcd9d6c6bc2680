// The language of Qt's own texts (dialog buttons, the print and file dialogs): Chinese, as the
// program's own texts are.
#pragma once

namespace ui {
// Loads Qt's Chinese translation (qtbase_zh_CN.qm) from Qt's translations folder, or from a
// "translations" folder beside the program; false when neither has it (Qt's texts stay English).
bool installQtTranslation();
} // namespace ui
