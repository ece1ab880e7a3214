#include "core/StationConnect.h"

#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/Schema.h"
#include "core/StationDb.h"
#include "core/Globals.h"

#include <stdexcept>

bool ConnectServerDatabase(StationDb &db, bool showError)
{
    db.LaunchIniName = LaunchIniName;
    if (!db.SQLDB_Connect(showError)) return false;
    // A reconnection that failed leaves nothing to make tables in.
    if (db.Database1.Connected()) CreateStationSchema(db);
    return true;
}

bool ConnectAttendanceDatabase(StationDb &db, bool showError)
{
    db.PZPSQL_Link = IniCfg.Options.PZPSQL_Link;
    db.Zolun_Link = IniCfg.Options.Zolun_Link;
    db.Sulcrin_Link = IniCfg.Options.Sulcrin_Link;
    db.ZWTMSDBPath = IniCfg.Options.ZWTMSDBPath;
    return db.TMSSQL_Connect(showError);
}

bool ConnectAttendanceTables(StationDb &db, const QString &folder)
{
    try {
        db.Database2.Close();
        db.Database2.AliasName.clear();
        db.Database2.Params = QStringList{QStringLiteral("PATH=") + folder};
        db.Database2.Open();
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ZWTMSDB> ") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

void ConnectLocalDatabase(StationDb &db)
{
    db.ConnectLocal();
    if (!CreateStationSchema(db)) throw std::runtime_error("The station's tables could not be made in " + DataFolder().toStdString());
}
