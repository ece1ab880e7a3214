#pragma once
// The main form with its login answered, as an operator would: the default operator with
// every right. Everything else is the program's own.

#include "app/KamuWinMain.h"
#include "core/Globals.h"
#include "core/StationDb.h"

class LoggedInForm : public TKamuWinMain {
public:
    bool ShowLogin(int, const QString &, QString &loginPriority) override
    {
        loginPriority = QStringLiteral("All");
        CurUserID = QString::fromLatin1(DefaultOperatorID);
        return true;
    }
};
