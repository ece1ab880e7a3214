#pragma once
// The mini servers' monitor window as the server window's controls open it. Owned by the mini
// servers' installer, on the stations that run mini servers (published as a service; see
// core/TypedServices.h).

struct IMiniServerWindow {
    static constexpr const char *ServiceName = "IMiniServerWindow";
    virtual ~IMiniServerWindow() = default;
    // The window shown; false when no mini server was made ([MiniServer] Enable is off).
    virtual bool ShowWindow() = 0;
};
