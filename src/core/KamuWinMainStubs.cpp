// Services of subsystems that are not part of the station yet. Each does nothing and
// reports, through its result, that nothing was done; the owning subsystem replaces it.
#include "core/KamuWinMain.h"

#include "core/Globals.h"
#include "core/Logger.h"

#include <QFile>

// Reads the file at EditionIniPath() afresh on each call, so an edit shows at the next call. The
// first matching key in a section of that name wins, whatever the case of the letters. def comes
// back when the file cannot be opened or nothing matches, but a key with nothing after its = gives
// an empty string.
QString TKamuWinMain::ReadFromZWINIni(const QString &section, const QString &key, const QString &def)
{
    QFile f(EditionIniPath());
    if (!f.open(QIODevice::ReadOnly)) return def;
    bool in = false;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        // Each header line sets the flag anew, so a section that appears twice is searched in both
        // places.
        if (line.startsWith(QLatin1Char('['))) {
            in = line.mid(1, line.indexOf(QLatin1Char(']')) - 1).compare(section, Qt::CaseInsensitive) == 0;
        } else if (in) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // eq > 0 leaves out lines without a key name. Spaces around the key are dropped, but
            // one after the = stays: "Port = 5" gives " 5".
            if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) return line.mid(eq + 1);
        }
    }
    return def;
}

bool TKamuWinMain::SQLDB_Connect(bool) { return false; }
bool TKamuWinMain::TMSSQL_Connect(bool) { return false; }
// Answers true where the other connects answer false, so a caller that tests the result carries
// on, although no table is opened here.
bool TKamuWinMain::ConnectLocalTables(const QString &) { return true; }
bool TKamuWinMain::ConnectSecondTables(const QString &) { return false; }
void TKamuWinMain::CloseDatabases() {}
void TKamuWinMain::PrepareTransTable() {}
void TKamuWinMain::SetAsideTransTable(const QString &) {}
void TKamuWinMain::LoadPINEntry() {}
void TKamuWinMain::LoadIniInfo() {}
void TKamuWinMain::LoadDBIni() {}
bool TKamuWinMain::DBIniFlag(const QString &, const QString &) { return false; }
// Hands back the caller's default, just as a lookup that finds nothing would.
QString TKamuWinMain::DBIni_Read(const QString &, const QString &, const QString &, const QString &def) { return def; }
void TKamuWinMain::Queue_InitDone() {}
void TKamuWinMain::CreateIfNotThere(const QString &) {}
void TKamuWinMain::QJ804_ReworkTRCODE() {}
void TKamuWinMain::GetTranCodeFromTable() {}
QByteArray TKamuWinMain::ReadIPSecurityCode() { return QByteArray(); }
void TKamuWinMain::BuildCardList(const QString &) {}
void TKamuWinMain::StartMemMap() {}
void TKamuWinMain::PrepareOV9000DeviceList() {}
void TKamuWinMain::SwitchLanguage(int) {}
void TKamuWinMain::CheckCardPIN() {}
void TKamuWinMain::WriteToAuditTrail(const QString &, const QString &) {}
void TKamuWinMain::AutoExecPreindex() {}
void TKamuWinMain::Upd_BzrPrn() {}
void TKamuWinMain::CheckIfIDExists() {}
void TKamuWinMain::CreateIORunList() {}
void TKamuWinMain::BuildAlarmPointList() {}
void TKamuWinMain::BuildOutputPointList() {}
void TKamuWinMain::CheckLiftController() {}
void TKamuWinMain::CreateModemReaderList() {}
void TKamuWinMain::GetAutoDialList() {}
bool TKamuWinMain::Zantrel_GetStoreCode() { return false; }
bool TKamuWinMain::RunSQL(const QString &) { return false; }
QString TKamuWinMain::CountCards() { return QStringLiteral("0"); }

// The role start path is not part of the station yet: it only takes the splash form down.
void TKamuWinMain::FormShow()
{
    // The test lets the form be shown when no splash form exists.
    if (splash_) splash_->close();
}
