#include "access/LevelSlots.h"

#include "core/Logger.h"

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

void InstallSlotCompiler() {}
