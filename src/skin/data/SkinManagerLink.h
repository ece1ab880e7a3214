#pragma once
// What a skin data component asks of the process's one skin manager, the object that
// skins windows as they are activated. The manager puts its maker here when it exists;
// until then there is no manager and each component only keeps its own state.

#include <functional>
#include <memory>

class TSkinData;

class TSkinManagerLink {
public:
    // The manager's actions, run a while after they are asked for.
    static constexpr int ActionSkin = 1, ActionUnskin = 2, ActionReload = 3;
    static constexpr int ActionDelayMs = 250;
    // State: 0 before any window was activated, 1 (or more) running.
    static constexpr int StateRunning = 1;

    virtual ~TSkinManagerLink() = default;
    virtual void RegisterSkinData(TSkinData &skin) = 0;
    virtual void UnregisterSkinData(TSkinData &skin) = 0;
    virtual void SetPendingSkinData(TSkinData *skin) = 0;
    // Drops the caption buttons built from the pending component's old skin.
    virtual void ReloadSkinForms() = 0;
    virtual void QueueSkinAction(int action, int delayMs) = 0;
    virtual int State() const = 0;
    virtual void SetState(int state) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual void InstallSkinHook() = 0;
    // Skins the component's owner window at once.
    virtual void SkinOwnerForm(TSkinData &skin) = 0;
};

// The manager, or null while none was made.
TSkinManagerLink *SkinManager();
// The manager, made by the installed maker on first use; null while no maker is installed.
TSkinManagerLink *EnsureSkinManager();
// Installs the maker; the next EnsureSkinManager makes the manager with it.
void SetSkinManagerMaker(std::function<std::unique_ptr<TSkinManagerLink>()> maker);
// Frees the manager (at the end of the process, and between tests).
void DropSkinManager();
