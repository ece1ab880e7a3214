#pragma once
// The operator's dialer window, which the map's Dialer button and the Utilities menu open.
// Owned by the dialers' installer (published as a service; see core/TypedServices.h).

struct IDialerWindow {
    static constexpr const char *ServiceName = "IDialerWindow";
    virtual ~IDialerWindow() = default;
    // The window, modal; polling pauses while it is open and comes back as it was.
    virtual void OpenDialer() = 0;
};
