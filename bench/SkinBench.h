#pragma once
// A built-in skin switched on for the skin benchmarks, with the skin engine installed (and,
// when asked, the control painters' style), made once per program.

#include "skin/container/SkinStore.h"
#include "skin/data/SkinData.h"
#include "skin/painters/SkinStyle.h"
#include "skin/window/WinSkinForm.h"

struct TBenchSkin {
    TSkinStore store;
    TSkinData skin;
    explicit TBenchSkin(bool painters)
    {
        InstallSkinEngine();
        if (painters) InstallSkinStyle();
        FillBuiltInSkins(store);
        skin.Loaded();
        skin.LoadSkinFromStore(store, 1);
        skin.SetActive(true);
    }
};
