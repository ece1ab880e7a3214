#pragma once
// The login to a LAN converter around each exchange in LAN mode: "C1" asks for a challenge,
// "C2" answers it with the site's security code and brings the key byte of the character
// transform, "C3" logs out.

#include <QChar>
#include <QString>
#include <functional>

class TWireProtocol;

// What a failed login leaves to the cycle it belongs to: the poll engine ends a poll cycle
// with its finish, and releases the link after a failed user command.
inline std::function<void(TWireProtocol &)> AppPollFinishHook;
inline std::function<void()> ReleaseCommLinkHook;

// The result text of the last login: "IPC OK", "IPC Error" or "IPC NoReply".
inline QString LastLanLoginResult;

// Logs in converter frame number n (0 to 15) for a poll ("P") or a user command ("U").
// Does nothing (true) unless LAN mode is on and the driver's device has an address. On
// failure the cycle is ended as its kind needs and the result is false.
bool IPLogin(TWireProtocol &drv, int n, QChar kind);
void IPLogout(TWireProtocol &drv, int n);
