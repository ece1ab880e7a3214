#pragma once
// Escape in a window that is not a dialog: what its closing button does.

class QAbstractButton;
class QWidget;

// From now on Escape pressed anywhere inside window clicks button, as the mouse would (so
// nothing happens while the button is disabled).
void EscapeClicks(QWidget *window, QAbstractButton *button);
