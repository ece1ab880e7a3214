#include "skin/SkinData.h"

void LoadSkinFromStore(const TSkinStore &, int index, TSkinData &target)
{
    if (index >= 0 && index < TSkinStore::Count) target.SelectStoreItem(index);
}
