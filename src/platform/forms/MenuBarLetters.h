#pragma once
// The menu bar keeps its letters while a window is open in the station's work area: a
// caption of that window (a button, a labelled field's label, a tab) that takes one of the
// menu bar's Alt letters gives it up, whichever language its text came in and whenever it
// was set. Without it Alt+letter would go to the window's button and the menu could not be
// opened by keyboard.

#include <QObject>

class QMainWindow;
class QMdiArea;
class QWidget;

class TMenuBarLetters : public QObject {
public:
    TMenuBarLetters(QMainWindow *main, QMdiArea *area);
    ~TMenuBarLetters() override;
    // Moves the captions of `window` (a child of the work area) off the menu bar's letters
    // and off each other's.
    void Keep(QWidget *window) const;

protected:
    // An Alt key on its way up to the station's window: the captions are checked before the
    // key is matched (a caption may have changed since the window opened).
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMainWindow *main_;
    QMdiArea *area_;
};
