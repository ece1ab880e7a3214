/*
 * Works out which settings the reader setting dialog offers and saves one reader's settings by one
 * of two paths. With local tables Update hands the whole edit to the TRdrDB object. On the server
 * database it selects the row, saves the settings and moves each changed automatic zone in one
 * transaction, committed only when every step took. The rows are then reloaded and the same reader
 * is located again.
 */
#include "readers/ReaderSetting.h"

#include "core/DbTransaction.h"
#include "access/LevelService.h"
#include "access/LevelSlots.h"
#include "core/Logger.h"
#include "core/StationDb.h"

namespace {
bool matchesAny(const QString &t, std::initializer_list<const char *> patterns)
{
    for (const char *p : patterns)
        if (ModelMatches(t, QLatin1String(p))) return true;
    return false;
}
} // namespace

TReaderCapability ReaderSettingCapabilities(const QString &controllerType, bool sqlDatabase, bool previousCarPark)
{
    TReaderCapability c = ReaderCapabilities(controllerType, sqlDatabase);
    if (sqlDatabase) return c;
    const QString t = controllerType.trimmed();
    // The quoted models go through ModelMatches, while OV58 and OV486 count wherever they appear
    // in the type.
    const bool doorRows = matchesAny(t, {"OV5400", "OV5500", "OV5506A", "OV5506B"}) || t.contains(QLatin1String("OV58")) ||
                          t.contains(QLatin1String("OV486")) || matchesAny(t, {"OV50x4", "OV50x0L", "OV50x0", "OV4500", "OV4800"});
    // Unlike the reader database window, an OV50x0 has no PIN-disabled zone either.
    if (matchesAny(t, {"OV50x0"})) c.AutoPinTZ = false;
    // Replaces the Car Park value of ReaderCapabilities in all three cases. A type in neither
    // group takes previousCarPark, so its result depends on the row shown before it.
    if (doorRows) c.CarPark = false;
    else if (matchesAny(t, {"PD4000", "PD8000"})) c.CarPark = true;
    else c.CarPark = previousCarPark;
    return c;
}

TRdrSetting::TRdrSetting(StationDb &db, bool sqlDatabase) : db_(db), sql_(sqlDatabase), rows_(std::make_unique<TRdrDB>(db, sqlDatabase)) {}

// The old zone is released before the new one is placed. When either step is refused, Update does
// not commit, so the release is not kept on its own.
bool TRdrSetting::moveZone(const QString &tag, const QString &oldZone, const QString &newZone)
{
    TQuery q(db_.Database1.DatabaseName);
    const QString select = QStringLiteral("select * from rdrmain where tag_name=:t");
    // A reader that cannot be selected keeps its slots, as the step is skipped.
    if (!db_.RunSQL(q, select, {{QStringLiteral("t"), tag}}, true)) return true;
    if (!ReleaseZone(tag, oldZone, NoAccWord())) return false;
    if (!db_.RunSQL(q, select, {{QStringLiteral("t"), tag}}, true)) return true;
    return PlaceZone(tag, newZone);
}

bool TRdrSetting::Update(const TRdrPanel &edits, bool keylockRetry)
{
    LastError.clear();
    // A copy, because the tag is still needed to find the reader again after Refresh has reloaded
    // the rows.
    const TRdrPanel old = rows_->Panel();
    const QString tag = old.Tag;
    try {
        if (!sql_) {
            // The local row's timers follow its automatic zones inside the same update.
            if (rows_->Update(edits, keylockRetry) != TRdrUpdate::Saved) {
                LastError = rows_->LastError;
                return false;
            }
            return true;
        }
        bool ok = true;
        {
            // The settings and the slots of the moved zones change together or not at all.
            TDbTransaction transaction(db_);
            TQuery q(db_.Database1.DatabaseName);
            if (!db_.RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), tag}}, true) ||
                !SaveReaderSettingsSql(db_, tag, edits)) {
                LastError = QStringLiteral("Reader ") + tag + QStringLiteral(" Not Updated.");
                ok = false;
            } else {
                // The old zones come from the row selected before SaveReaderSettingsSql ran; they
                // name the slots that moveZone has to release.
                const QString oldLR = q.FieldByName(QStringLiteral("Auto_LR_TZ")).AsString().trimmed();
                const QString oldPin = q.FieldByName(QStringLiteral("Auto_Pin_TZ")).AsString().trimmed();
                // Both sides are trimmed, so a difference in outer blanks alone moves nothing. If
                // the lock release zone is refused, the PIN zone is not tried.
                if ((edits.AutoLRTZ.trimmed() != oldLR && !moveZone(tag, oldLR, edits.AutoLRTZ.trimmed())) ||
                    (edits.AutoPinTZ.trimmed() != oldPin && !moveZone(tag, oldPin, edits.AutoPinTZ.trimmed()))) {
                    TellSlotRefusal(QStringLiteral("Reader ") + tag);
                    ok = false;
                } else {
                    transaction.Commit();
                }
            }
        }
        // The transaction object has left its block by now, so the reload shows the row as it was
        // finally kept, after a refusal too.
        rows_->Refresh();
        rows_->Locate(tag);
        return ok;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RdrDB1.Update> ") + ExceptionText(e));
        LastError = QStringLiteral("Reader ") + tag + QStringLiteral(" Not Updated.");
        rows_->Refresh();
        return false;
    }
}
