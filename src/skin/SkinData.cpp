/*
 * Hands a stored skin's packed bytes, still undecoded, to the target.
 */
#include "skin/SkinData.h"

void LoadSkinFromStore(const TSkinStore &store, int index, TSkinData &target)
{
    if (index < 0 || index >= store.Store().Count()) return;
    target.SelectStoreItem(index, store.Store().Item(index).Data());
}
