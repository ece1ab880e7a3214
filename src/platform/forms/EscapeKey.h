#pragma once
// Escape in a window that is not a dialog: what its closing button, or its title bar's X, does;
// and the close keys of a window of the station's work area for a window of its own.

class QAbstractButton;
class QWidget;

// From now on Escape pressed anywhere inside window clicks button, as the mouse would (so
// nothing happens while the button is disabled).
void EscapeClicks(QWidget *window, QAbstractButton *button);
// From now on Escape pressed anywhere inside window closes it, as its title bar's X does.
void EscapeCloses(QWidget *window);
// From now on Ctrl+F4 and Alt+F4 pressed anywhere inside window close it, as they close a
// window of the station's work area (a window manager that keeps Alt+F4 closes it itself).
void CloseKeysClose(QWidget *window);
