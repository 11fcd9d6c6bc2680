// The column of buttons beside the grid of the department and vehicle windows.
#pragma once
#include <QGroupBox>
#include <QPushButton>

namespace registers {
// The group box gb_2 holding 增加 (b_bc), 删除 (b_sc) and 关闭 (Button1), top to bottom.
QGroupBox *newButtonColumn(QWidget *parent, QPushButton **add, QPushButton **remove, QPushButton **close);
} // namespace registers
