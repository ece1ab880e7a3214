#pragma once
// The skin component of the main form. Painting forms from skin data is the skin
// engine's work; this holds which skin was chosen and whether skinning is on.

#include <QString>

class TSkinData {
public:
    // Names the skin file to load.
    void SetSkinFile(const QString &file) { skinFile_ = file; storeIndex_ = -1; }
    QString SkinFile() const { return skinFile_; }
    void SetActive(bool on) { active_ = on; }
    bool Active() const { return active_; }
    int StoreIndex() const { return storeIndex_; }
    void SelectStoreItem(int index) { storeIndex_ = index; skinFile_.clear(); }

private:
    QString skinFile_;
    int storeIndex_ = -1;
    bool active_ = false;
};

// The built-in store of ten skins.
struct TSkinStore {
    static constexpr int Count = 10;
};

// Loads item index of the built-in store into the skin component.
void LoadSkinFromStore(const TSkinStore &store, int index, TSkinData &target);
