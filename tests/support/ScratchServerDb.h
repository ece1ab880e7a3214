#pragma once
// A fresh PostgreSQL database for one test (alias "ZarvPro" in the program folder),
// dropped afterwards.

#include "TestSupport.h"

#include "platform/Database.h"

#include <QString>

QString withDbName(QString connInfo, const QString &name);

class ScratchServerDb {
public:
    explicit ScratchServerDb(const TempProgramFolder &folder);
    ~ScratchServerDb();
    // Ends every session on the database (a lost link, seen from the station).
    void KillSessions();
    QString name() const { return name_; }

private:
    QString name_;
    TDatabase admin_{QStringLiteral("StationAdminDb")};
};
