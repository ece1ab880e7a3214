#pragma once
// Escape in a window that is not a dialog: what its closing button, or its title bar's X, does.

class QAbstractButton;
class QWidget;

// From now on Escape pressed anywhere inside window clicks button, as the mouse would (so
// nothing happens while the button is disabled).
void EscapeClicks(QWidget *window, QAbstractButton *button);
// From now on Escape pressed anywhere inside window closes it, as its title bar's X does.
void EscapeCloses(QWidget *window);
