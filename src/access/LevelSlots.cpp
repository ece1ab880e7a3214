#include "access/LevelSlots.h"

#include "access/RefChecks.h"
#include "access/SlotCompiler.h"
#include "comm/trans/PinEntryCache.h"
#include "core/Logger.h"

#include <memory>

TSlotRoutines &SlotRoutines()
{
    static TSlotRoutines routines;
    return routines;
}

namespace {
void missing(const char *name)
{
    DText(10, QStringLiteral("<SlotRoutines> no ") + QLatin1String(name) + QStringLiteral(" installed"));
}
} // namespace

int CallAddTzToRdr(const QString &reader, const QString &zone)
{
    if (!SlotRoutines().AddTzToRdr) return missing("AddTzToRdr"), 0;
    return SlotRoutines().AddTzToRdr(reader, zone);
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

void InstallSlotCompiler(StationDb &db)
{
    auto compiler = std::make_shared<TSlotCompiler>(db);
    auto checks = std::make_shared<TRefChecks>(db);
    TSlotRoutines &r = SlotRoutines();
    r.AddTzToRdr = [compiler](const QString &reader, const QString &zone) { return compiler->AddTz(reader, zone); };
    r.DelTzfromRdr = [compiler](const QString &reader, const QString &zone, const QString &level) {
        return compiler->DelTz(reader, zone, level);
    };
    r.GenerateTimer = [compiler](const QString &reader) { return compiler->Generate(reader); };
    r.IsAcclvlInUsed = [checks](const QString &level, QString &reason) { return checks->IsAcclvlInUsed(level, reason); };
    r.IsFlrAcclvlInUsed = [checks](const QString &level, QString &reason) { return checks->IsFlrAcclvlInUsed(level, reason); };
    r.IsTzInAccLvl = [checks](const QString &reader, const QString &zone) { return checks->IsTzInAccLvl(reader, zone); };
    r.UpdatePINEntryArray = [](const QString &oldPin, const QString &newPin) { UpdatePINEntryArray(oldPin, newPin); };
}
