#pragma once
// The main form with its login answered, as an operator would: the default operator with
// every right. Everything else is the program's own.

#include "app/KamuWinMain.h"
#include "comm/poll/CommStation.h"
#include "core/Globals.h"
#include "core/StationDb.h"

class LoggedInForm : public TKamuWinMain {
public:
    // The logins the station asked for, by kind (2: the exit's confirmation), and whether the
    // operator cancels the exit's.
    QList<int> LoginsAsked;
    bool CancelExitLogin = false;
    bool ShowLogin(int kind, const QString &, QString &loginPriority) override
    {
        LoginsAsked << kind;
        if (kind == 2 && CancelExitLogin) return false;
        loginPriority = QStringLiteral("All");
        CurUserID = QString::fromLatin1(DefaultOperatorID);
        return true;
    }
    // Shown and started as after the login, its scan list built and polling on; false when
    // the start asked to exit. Showing the window runs its start, once, as in the program.
    bool ShowPolling()
    {
        show();
        if (ExitRequested()) return false;
        Comm().BuildScanList();
        ScanningOn = true;
        return true;
    }
};
