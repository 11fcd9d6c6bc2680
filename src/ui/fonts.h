// Font names of the windows and reports mapped to installed CJK fonts.
#pragma once

namespace ui {
// 宋体/SimSun -> AR PL UMing, 楷体_GB2312/KaiTi -> AR PL UKai (their PDF text reads back exactly);
// the application font becomes 宋体 9 pt. Safe to call more than once.
void installFontSubstitutions();
} // namespace ui
