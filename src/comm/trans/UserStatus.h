#pragma once
// The command status text: what the comm engine and the command senders tell the operator
// they are doing. It goes to the main window's user label, in the networked edition also to
// the first panel of the server status bar, and in the single-station edition to the LED
// panel's caption.

#include <QString>
#include <functional>

// The main window's label User_label (repainted at once) and the server status bar's first
// panel; the windows set them.
inline std::function<void(const QString &)> UserLabelHook;
inline std::function<void(const QString &)> ServerStatusPanelHook;

void ShowUserStatus(const QString &text);
