#pragma once
// The main window's LED panel as the link code reaches it: the window installs the call
// once it has a panel (the units' state letters are UnitLedStates of PollState.h).

#include <QString>
#include <functional>

// Draws LED n (1 to 16; 0 or less draws none) with state 0 error, 1 working, 2 idle and the
// caption below the panel. Without an installed panel nothing is drawn.
inline std::function<void(int n, int state, const QString &caption)> SetLEDHook;
inline void SetLED(int n, int state, const QString &caption)
{
    if (SetLEDHook) SetLEDHook(n, state, caption);
}
