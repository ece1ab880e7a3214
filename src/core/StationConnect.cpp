/*
 * Makes the station's connections by copying the settings into StationDb and calling its connect
 * methods, then creating the station's tables where they belong. The server connection tolerates
 * tables that could not be made, while the local one ends the start for them.
 */
#include "core/StationConnect.h"

#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/Schema.h"
#include "core/StartFiles.h"
#include "core/StationDb.h"
#include "platform/Database.h"
#include "core/Globals.h"

#include <stdexcept>

bool ConnectServerDatabase(StationDb &db, bool showError)
{
    db.LaunchIniName = LaunchIniName;
    // The settings name must be in db by now, since SQLDB_Connect may build the login file's name
    // from it. With showError false a failed connection also answers true, hence the Connected()
    // test.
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
    // A data file that is there but cannot be used is never taken for a first start.
    const QString file = DataFolder() + QLatin1String(LocalDatabaseFile);
    const StartFileCheck check = CheckLocalStoreFile(file);
    if (!check.usable()) RefuseStartFile(LocalStoreWhat(), file, check);
    try {
        db.ConnectLocal();
    } catch (const EDatabaseError &e) {
        // The check above reads only the first bytes; damage further in shows when the engine
        // opens the file.
        if (IsDamagedStoreMessage(e.Message())) RefuseStartFile(LocalStoreWhat(), file, {StartFileState::Damaged, e.Message()});
        throw;
    }
    if (!CreateStationSchema(db)) throw std::runtime_error("The station's tables could not be made in " + DataFolder().toStdString());
}

QString LocalStoreWhat() { return QStringLiteral("data file"); }
