#pragma once
// The buttons of the two small menu windows, "Utilities" and "System": caption, localised
// text number and the operator right that enables each (0: always enabled).

#include <QList>
#include <QString>
#include <functional>

struct TMenuButton {
    QString Key;       // the opener's name for it
    QString Caption;
    int TextId = 0;
    int Right = 0;     // F1..F28, 0 none
};

QList<TMenuButton> Util1Buttons();
QList<TMenuButton> SystemSelButtons();
// A button is enabled when its right is held (or it needs none) and its dialog exists.
bool MenuButtonEnabled(const TMenuButton &button, const std::function<bool(int)> &hasRight, bool dialogExists);
