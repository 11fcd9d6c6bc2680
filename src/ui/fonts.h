// Font names of the windows and reports mapped to installed CJK fonts; rows tall enough for them.
#pragma once
#include <QString>

class QAbstractItemView;
class QFont;

namespace ui {
// 宋体/SimSun -> AR PL UMing, 楷体_GB2312/KaiTi -> AR PL UKai (their PDF text reads back exactly,
// so reports print with them); the application font becomes the screen font at 9 pt. In the
// school's edition every kind of widget (menus, headers, tool tips, the filter bar ...) takes that
// family too, so that Chinese, Latin letters and digits come from one font. Safe to call more than once.
void installFontSubstitutions();
// The family windows show their text in: WenQuanYi Zen Hei where installed, else 宋体.
QString screenFamily();
// The height of a list or grid row in which Chinese text of `font` is not cut: the font's line
// with room above and below.
int rowHeightFor(const QFont &font);
// Rows of `view` (a pick list's popup, a tree) at least rowHeightFor its font.
void makeRowsTallEnough(QAbstractItemView *view);
} // namespace ui
