// Buttons that need a right: off, with a tool tip saying why, while the user who logged in (the
// school's edition) may not use it. The data layer refuses such a write anyway; this says so before
// the click. A button that other code turns on and off (enableWhileChosen) is on only while both allow.
#pragma once
#include "data/permissions.h"
#include <QString>

class QAbstractButton;
class QWidget;

namespace forms {

// `right` on the rows of `table` (its area by permissions::areaOfTable; a coach's own sessions count
// for the training hours).
void requireRight(QAbstractButton *button, const QString &table, permissions::Right right);
void requireRight(QAbstractButton *button, permissions::Area area, permissions::Right right);
// Looks again at every such button of `window`; each button also looks again whenever it is shown
// (a window built before the login).
void applyRights(QWidget *window);
// The table a list statement reads ("select … from 部门 …"), for the windows that give no other.
QString tableOfStatement(const QString &sql);

} // namespace forms
