#pragma once
// A built-in skin switched on for the skin benchmarks, with the skin engine installed (and,
// when asked, the control painters' style), made once per program. The skinned benchmarks
// take the built-in skin's number (0 to 9) as their argument.

#include "skin/container/SkinStore.h"
#include "skin/data/SkinData.h"
#include "skin/painters/SkinStyle.h"
#include "skin/window/WinSkinForm.h"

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
