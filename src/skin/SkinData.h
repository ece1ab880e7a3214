#pragma once
// The skin component of the main form. Painting forms from skin data is the skin
// engine's work; this holds which skin was chosen, its packed bytes and whether skinning
// is on.

#include "skin/container/SkinStore.h"

#include <QByteArray>
#include <QString>

class TSkinData {
public:
    // Names the skin file to load.
    void SetSkinFile(const QString &file) { skinFile_ = file; storeIndex_ = -1; }
    QString SkinFile() const { return skinFile_; }
    void SetActive(bool on) { active_ = on; }
    bool Active() const { return active_; }
    int StoreIndex() const { return storeIndex_; }
    // The packed container of the current skin.
    const QByteArray &SkinStream() const { return skinStream_; }
    void SelectStoreItem(int index, const QByteArray &packed)
    {
        storeIndex_ = index;
        skinStream_ = packed;
        skinFile_.clear();
    }

private:
    QString skinFile_;
    QByteArray skinStream_;
    int storeIndex_ = -1;
    bool active_ = false;
};

// Takes item index of the store as the current skin; an index outside the store is
// ignored and the current skin stays.
void LoadSkinFromStore(const TSkinStore &store, int index, TSkinData &target);
