// Font names of the windows and reports mapped to installed CJK fonts.
#pragma once
#include <QString>

namespace ui {
// 宋体/SimSun -> AR PL UMing, 楷体_GB2312/KaiTi -> AR PL UKai (their PDF text reads back exactly,
// so reports print with them); the application font becomes the screen font at 9 pt. Safe to call
// more than once.
void installFontSubstitutions();
// The family windows show their text in: WenQuanYi Zen Hei where installed, else 宋体.
QString screenFamily();
} // namespace ui
