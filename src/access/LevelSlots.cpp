/*
 * Holds one table of replaceable routines for the whole program and turns their result codes into
 * yes or no answers for the editors. InstallSlotCompiler fills the table; until then each Call
 * function logs the gap and gives its cautious fallback. PlaceZone and ReleaseZone interpret the
 * codes, and TellSlotRefusal reads why the last slot routine refused, so it has to be called
 * before another slot routine runs.
 */
#include "access/LevelSlots.h"

#include "access/RefChecks.h"
#include "access/SlotCompiler.h"
#include "comm/commands/SlotLookups.h"
#include "comm/trans/PinEntryCache.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "platform/MessageBox.h"

#include <memory>

TSlotRoutines &SlotRoutines()
{
    // Built at the first call and shared by every caller, so a routine replaced through the
    // returned reference is replaced for all of them.
    static TSlotRoutines routines;
    return routines;
}

namespace {
void missing(const char *name)
{
    DText(10, QStringLiteral("<SlotRoutines> no ") + QLatin1String(name) + QStringLiteral(" installed"));
}
} // namespace

int CallAddTzToRdr(const QString &reader, const QString &zone, const QString &level)
{
    // The comma logs the gap and then yields 0, the same answer as a full reader, so PlaceZone
    // counts it as not taken.
    if (!SlotRoutines().AddTzToRdr) return missing("AddTzToRdr"), 0;
    return SlotRoutines().AddTzToRdr(reader, zone, level);
}

int CallDelTzfromRdr(const QString &reader, const QString &zone, const QString &level)
{
    if (!SlotRoutines().DelTzfromRdr) return missing("DelTzfromRdr"), 0;
    return SlotRoutines().DelTzfromRdr(reader, zone, level);
}

bool CallGenerateTimer(const QString &reader)
{
    if (!SlotRoutines().GenerateTimer) return missing("GenerateTimer"), false;
    return SlotRoutines().GenerateTimer(reader);
}

bool CallIsAcclvlInUsed(const QString &level, QString &reason)
{
    if (!SlotRoutines().IsAcclvlInUsed) {
        missing("IsAcclvlInUsed");
        // The reason is filled here as well, since an editor shows it whenever the answer is true.
        reason = QStringLiteral("(") + level + QStringLiteral(" not checked )");
        return true;
    }
    return SlotRoutines().IsAcclvlInUsed(level, reason);
}

bool CallIsFlrAcclvlInUsed(const QString &level, QString &reason)
{
    if (!SlotRoutines().IsFlrAcclvlInUsed) {
        missing("IsFlrAcclvlInUsed");
        reason = QStringLiteral("(") + level + QStringLiteral(" not checked )");
        return true;
    }
    return SlotRoutines().IsFlrAcclvlInUsed(level, reason);
}

bool CallIsTzInAccLvl(const QString &reader, const QString &zone)
{
    // Without the check every slot is kept: nothing is freed on a guess.
    if (!SlotRoutines().IsTzInAccLvl) return missing("IsTzInAccLvl"), true;
    return SlotRoutines().IsTzInAccLvl(reader, zone);
}

void CallUpdatePINEntryArray(const QString &oldPin, const QString &newPin)
{
    if (!SlotRoutines().UpdatePINEntryArray) return missing("UpdatePINEntryArray");
    SlotRoutines().UpdatePINEntryArray(oldPin, newPin);
}

namespace {
std::pair<QString, bool> lastRefusal()
{
    // Without this routine the pair is an empty text and false: ReleaseZone then sees no refusal,
    // and TellSlotRefusal shows its message without logging a cause.
    if (!SlotRoutines().LastRefusal) return {};
    return SlotRoutines().LastRefusal();
}
} // namespace

bool PlaceZone(const QString &reader, const QString &zone, const QString &level)
{
    // The free word needs no slot of its own: a full reader must not refuse it.
    const QString z = zone.trimmed();
    if (z == NoAccWord() || z == QLatin1String("No Acc")) return true;
    // Only 2 means the zone is present and the timers are rebuilt; any other answer makes the
    // caller roll back.
    return CallAddTzToRdr(reader, zone, level) == 2;
}

bool ReleaseZone(const QString &reader, const QString &zone, const QString &level, bool *freed)
{
    // Cleared first, so the caller's flag is defined on every way out.
    if (freed) *freed = false;
    // Tested here and not left to CallDelTzfromRdr, whose fallback 0 with no refusal text would
    // read below as a zone that was not on the reader, and so as success.
    if (!SlotRoutines().DelTzfromRdr) return missing("DelTzfromRdr"), false;
    const int result = SlotRoutines().DelTzfromRdr(reader, zone, level);
    // A result of 2 gives true with freed set; 3, a zone kept for another use, gives true with
    // freed clear.
    if (freed) *freed = result == 2;
    if (result != 0) return true;
    // 0 also answers a zone that is not on the reader: nothing to take out.
    return lastRefusal().first.isEmpty();
}

bool RebuildTimers(const QString &reader) { return CallGenerateTimer(reader); }

void TellSlotRefusal(const QString &what)
{
    const auto [text, shown] = lastRefusal();
    // The compiler has already told the operator, so a second message is left out.
    if (shown) return;
    if (!text.isEmpty()) DText(999, QStringLiteral("<SlotSteps> ") + what + QStringLiteral(": ") + text);
    MsgBox::Inform(EditionName, QStringLiteral("Database Error: ") + what + QStringLiteral(" not saved."), MsgBox::Error);
}

void InstallSlotCompiler(StationDb &db)
{
    // The routines hold shared ownership of these two objects, which live until the last routine
    // using them is replaced. LastRefusal must capture the same compiler as the three slot
    // routines, or it would report the state of an object that did no work. The database must
    // outlive the installed routines.
    auto compiler = std::make_shared<TSlotCompiler>(db);
    auto checks = std::make_shared<TRefChecks>(db);
    TSlotRoutines &r = SlotRoutines();
    r.AddTzToRdr = [compiler](const QString &reader, const QString &zone, const QString &level) {
        return compiler->AddTz(reader, zone, level);
    };
    r.DelTzfromRdr = [compiler](const QString &reader, const QString &zone, const QString &level) {
        return compiler->DelTz(reader, zone, level);
    };
    r.GenerateTimer = [compiler](const QString &reader) { return compiler->Generate(reader); };
    r.IsAcclvlInUsed = [checks](const QString &level, QString &reason) { return checks->IsAcclvlInUsed(level, reason); };
    r.IsFlrAcclvlInUsed = [checks](const QString &level, QString &reason) { return checks->IsFlrAcclvlInUsed(level, reason); };
    r.IsTzInAccLvl = [checks](const QString &reader, const QString &zone) { return checks->IsTzInAccLvl(reader, zone); };
    r.UpdatePINEntryArray = [](const QString &oldPin, const QString &newPin) { UpdatePINEntryArray(oldPin, newPin); };
    r.LastRefusal = [compiler] { return std::make_pair(compiler->LastRefusal, compiler->RefusalShown); };
}
