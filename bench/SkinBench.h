#pragma once
// A built-in skin switched on for the skin benchmarks, with the skin engine installed (and,
// when asked, the control painters' style), made once per program. The skinned benchmarks
// take the built-in skin's number (0 to 9) as their argument.

#include "skin/container/SkinStore.h"
#include "skin/data/SkinData.h"
#include "skin/painters/SkinStyle.h"
#include "skin/window/WinSkinForm.h"

#include "BenchPump.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

struct TBenchSkin {
    TSkinStore store;
    TSkinData skin;
    int index = 1;
    explicit TBenchSkin(bool painters)
    {
        InstallSkinEngine();
        if (painters) InstallSkinStyle();
        FillBuiltInSkins(store);
        skin.Loaded();
        skin.LoadSkinFromStore(store, index);
        skin.SetActive(true);
    }
    // Switches to built-in skin i before the windows of a benchmark are made.
    void Use(int i)
    {
        if (i == index) return;
        skin.LoadSkinFromStore(store, i);
        index = i;
    }
};

// Makes a shown window the active one through the window system, as an operator's click does
// (the skin follows the window system's activation, not an event sent to the window), and
// serves what the activation queued; false when it did not become active.
inline bool ActivateAsWindowSystem(QWidget &w)
{
    w.activateWindow();
    const bool active = BenchPumpUntil([&w] { return w.windowHandle() && QGuiApplication::focusWindow() == w.windowHandle(); }, 10000);
    QCoreApplication::processEvents();
    return active;
}
