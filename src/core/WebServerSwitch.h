#pragma once
// The station's web server as the settings windows and the server's own window reach it:
// started and stopped at the operator's word, its window shown. Owned by the web server's
// installer (published as a service; see core/TypedServices.h).

struct IWebServerSwitch {
    static constexpr const char *ServiceName = "IWebServerSwitch";
    virtual ~IWebServerSwitch() = default;
    // The server listening on the port of the settings; false when it could not listen.
    virtual bool StartServer() = 0;
    // The server closed; false when closing failed.
    virtual bool StopServer() = 0;
    // The web server's window, while the settings have the server on.
    virtual void ShowServerWindow() = 0;
};
