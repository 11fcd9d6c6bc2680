// Text rules shared by the whole program.
#pragma once
#include <QString>
#include <QStringView>

// Leading and trailing blanks removed: a blank is a space or any control character (tab, line
// breaks, Ctrl-Z, ...). Other white space such as the ideographic space U+3000 is kept.
QString trimBlanks(const QString &text);
QStringView trimBlanksView(QStringView text);
