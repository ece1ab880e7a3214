#pragma once
// The first command-line parameter chooses the edition; launch tokens from companion
// programs preset the operator.

#include <QDateTime>
#include <QStringList>

struct TLaunchOptions {
    bool StdEdition = true;
    bool NetEdition = false;
    bool CommStationRole = false;
    bool HiddenLaunch = false;
    bool TokenLaunch = false;
    QString CurUserID;
    QString LaunchPassword;
    QString LaunchIniName;
};

// Seconds into a day during which a hidden-launch token of the day before is still taken.
inline constexpr int HiddenTokenGraceSecs = 60;

// params are the parameters after the program name; now is the clock the tokens are checked against.
TLaunchOptions ParseCommandLine(const QStringList &params, const QDateTime &now);

// The program's arguments (its name first), taken in before anything else reads them. A
// launch token (the one after "/WEP", which carries the operator's password, or a hidden
// launch's) is then wiped from the process's own argument memory, so that no other local
// user reads it in the process table; the list returned still holds it.
QStringList TakeProgramArguments(int argc, char **argv);
