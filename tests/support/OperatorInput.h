#pragma once
// An operator's keys and clicks on a station's real main window, as the window system
// delivers them, and the steps of the Control menu's controllers' window and of a pulse open
// (Control > Controllers > Pulse Open > Send) given by keyboard or by mouse, each once its
// window is there.

#include "StepScript.h"

#include "readers/forms/RdrControlForm.h"
#include "readers/forms/ReaderMenuForms.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QWindow>

namespace operator_input {

enum class Input { Keyboard, Mouse };

template <class T> T *modal() { return qobject_cast<T *>(QApplication::activeModalWidget()); }
// The dialog once it has the keyboard: an operator types into a dialog after the window
// manager made it the active window, and its Alt shortcuts only work there. A key sent
// before that (a window manager activates a new window a little later) would be lost.
template <class T> T *keyboardModal()
{
    T *d = modal<T>();
    if (!d || !d->windowHandle()) return nullptr;
    if (QGuiApplication::focusWindow() == d->windowHandle() && QApplication::activeWindow() == d) return d;
    // Asked as a window manager would (the offscreen platform, or a display with none,
    // never activates it by itself).
    d->activateWindow();
    return nullptr;
}
inline void clickOn(QWidget *w, QPoint at = {})
{
    QWidget *top = w->window();
    if (at.isNull()) at = w->rect().center();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, at));
}
inline void keyTo(QWidget *w, Qt::Key key, Qt::KeyboardModifiers mods = {})
{
    QTest::keyClick(w->window()->windowHandle(), key, mods);
}

// Control > Controllers on the main window, by keyboard or mouse: the steps up to the
// controllers' window. Empty (with a failure) when the window has no Control menu.
inline QList<TStepScript::Step> controllersWindow(QMainWindow *form, Input input)
{
    using Step = TStepScript::Step;
    QList<Step> s;
    auto *bar = form->menuBar();
    QAction *control = nullptr;
    for (QAction *a : bar->actions())
        if (a->text() == QLatin1String("&Control")) control = a;
    EXPECT_NE(control, nullptr);
    if (!control) return s;
    const auto popup = [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); };
    if (input == Input::Keyboard) {
        // The main window has the keyboard again (the window manager gives it back when the
        // dialogs close; the offscreen platform needs asking).
        s << Step{[] { return true; }, [form] { form->activateWindow(); }};
        s << Step{[form] { return QGuiApplication::focusWindow() == form->windowHandle(); },
                  [form] { keyTo(form, Qt::Key_C, Qt::AltModifier); }};
        s << Step{[popup] { return popup() != nullptr; }, [popup] {
                      // The menu opened by its mnemonic has its first entry ("Controllers") active.
                      if (!popup()->activeAction()) keyTo(popup(), Qt::Key_Down);
                      keyTo(popup(), Qt::Key_Return);
                  }};
    } else {
        s << Step{[] { return true; }, [bar, control] { clickOn(bar, bar->actionGeometry(control).center()); }};
        s << Step{[popup] { return popup() != nullptr; }, [popup] {
                      QMenu *m = popup();
                      clickOn(m, m->actionGeometry(m->actions().first()).center());
                  }};
    }
    return s;
}

// Control > Controllers > Pulse Open > Send on the main window, by keyboard or mouse.
inline QList<TStepScript::Step> pulseOpen(QMainWindow *form, Input input)
{
    using Step = TStepScript::Step;
    QList<Step> s = controllersWindow(form, input);
    if (s.isEmpty()) return s;
    if (input == Input::Keyboard) {
        s << Step{[] { return keyboardModal<TReaderCommandForm>() != nullptr; },
                  [] { keyTo(modal<TReaderCommandForm>(), Qt::Key_O, Qt::AltModifier); }};
        s << Step{[] { return keyboardModal<TRdrPopenForm>() != nullptr; },
                  [] { keyTo(modal<TRdrPopenForm>(), Qt::Key_N, Qt::AltModifier); }};
    } else {
        s << Step{[] { return modal<TReaderCommandForm>() != nullptr; }, [] { clickOn(modal<TReaderCommandForm>()->PulseButton); }};
        s << Step{[] { return modal<TRdrPopenForm>() != nullptr; }, [] { clickOn(modal<TRdrPopenForm>()->SendButton); }};
    }
    return s;
}

} // namespace operator_input
