// The main form's services that forward to the station's units, and the services of
// subsystems that are not part of the station yet: those do nothing and say so by
// their result; the owning subsystem replaces them.
#include "app/KamuWinMain.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/StationConnect.h"
#include "comm/poll/CommStation.h"
#include "comm/trans/IOPointLoader.h"
#include "comm/trans/IORunList.h"
#include "comm/poll/ReaderScanBuild.h"
#include "comm/trans/TransDbLookups.h"
#include "comm/trans/PinEntryCache.h"

#include <QFile>

bool TKamuWinMain::SQLDB_Connect(bool showError) { return ConnectServerDatabase(db_, showError); }

void TKamuWinMain::CloseDatabases()
{
    // Both databases are closed on each call; db_ itself stays, so its queries and settings object
    // live on.
    db_.Database1.Close();
    db_.Database2.Close();
}

// Both overloads run on the shared Query1, so rows still being read from it must be finished with
// before another statement goes through either.
bool TKamuWinMain::RunSQL(const QString &sql) { return db_.RunSQL(db_.Query1, sql, true); }
bool TKamuWinMain::RunSQL(const QString &sql, const QVariantMap &params, bool open) { return db_.RunSQL(db_.Query1, sql, params, open); }

void TKamuWinMain::LoadDBIni() { db_.LoadDBIni(F8MasterList, OV8KSMasterList); }
// VisitorList is answered from the VisitorListOn global; the other keys are looked up in db_.
bool TKamuWinMain::DbIniFlag(DbIniKey key) { return key == DbIniKey::VisitorList ? VisitorListOn : db_.DbIniFlag(key); }
QString TKamuWinMain::DbIniText(DbIniKey key) { return db_.DbIniText(key); }
QString TKamuWinMain::CountCards()
{
    // A failed count also gives "0", so the caller cannot tell it from an empty table.
    if (!db_.RunSQL(db_.Query3, QStringLiteral("select count(*) from cards"), true)) return QStringLiteral("0");
    return db_.Query3.Fields(0).AsString();
}

// The leading :: is needed here and below: the member of the same name would otherwise hide the
// free function.
void TKamuWinMain::LoadPINEntry() { ::LoadPINEntry(db_); }
void TKamuWinMain::CheckCardPIN() { AllPinDefault = ::CheckCardPIN(db_); }
void TKamuWinMain::CheckLiftController() { ::CheckLiftController(db_, DBType != QLatin1String("P")); }

void TKamuWinMain::CreateIORunList()
{
    // The old list dies here, so comm_ is handed its replacement in the same call.
    delete IORunList;
    IORunList = new TIORunList(this);
    comm_->AttachIORunList(IORunList);
}

void TKamuWinMain::BuildAlarmPointList()
{
    // The list is dereferenced unchecked: CreateIORunList must have run first.
    DbPointRowSource source(db_);
    ::BuildAlarmPointList(*IORunList, source);
}

void TKamuWinMain::BuildOutputPointList()
{
    DbPointRowSource source(db_);
    ::BuildOutputPointList(*IORunList, source);
}

void TKamuWinMain::GetAutoDialList() { ::GetAutoDialList(db_); }

// Subsystems still to come.
void TKamuWinMain::Queue_InitDone() {}

void TKamuWinMain::StartCommunication()
{
    // The scan list is built before the communication starts.
    comm_->BuildScanList();
    comm_->Start();
}
