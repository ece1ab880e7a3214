#pragma once
// The server's text console of the debug level, owned by the communication windows' installer
// (published as a service; see core/TypedServices.h).

struct ITextConsole {
    static constexpr const char *ServiceName = "ITextConsole";
    virtual ~ITextConsole() = default;
    virtual void ShowConsole() = 0;
};
