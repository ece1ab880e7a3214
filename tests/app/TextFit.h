#pragma once
// Finds the texts a window shows cut: a label, button, check box, combo item, group box
// title, view header or window title wider than the room its widget gives it, and a text
// shown elided. Each finding reads "Class/object: "text" needs N px, has M px".

#include <QStringList>

class QWidget;

// The window is laid out first, as showing it would, at the size it has.
QStringList CutTexts(QWidget *window);
