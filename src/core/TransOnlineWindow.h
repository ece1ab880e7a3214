#pragma once
// The on-line transaction window, which the configuration and card windows hide while it is
// "Snapped to floor plan" and show again as they close. Owned by the console's windows
// (published as a service; see core/TypedServices.h).

struct ITransOnlineWindow {
    static constexpr const char *ServiceName = "ITransOnlineWindow";
    virtual ~ITransOnlineWindow() = default;
    // Shown (made the first time) and raised, or hidden; false when it cannot be made.
    virtual bool ShowTransOnline(bool visible) = 0;
    // The window is open and snapped to the floor plan; false when it is not.
    virtual bool TransOnlineSnapped() = 0;
};
