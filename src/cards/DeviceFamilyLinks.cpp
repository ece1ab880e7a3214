/*
 * Answers yes-or-no and look-up questions about reader devices from published services and
 * settings, taking an absent service as no.
 */
#include "cards/DeviceFamilyLinks.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/TypedServices.h"
#include "readers/FingerprintMasters.h"

bool IsMaster8KS(const QString &readerTag)
{
    IFingerprintMasters *masters = Service<IFingerprintMasters>();
    return masters && masters->IsMaster(readerTag);
}

IDeskReader *DupListDeskReader()
{
    if (!IniCfg.Cards.MIFAREDupCardDB) return nullptr;
    IDeskReader *desk = Service<IDeskReader>();
    return desk && desk->IsOpen() ? desk : nullptr;
}

bool DeskReaderOnBusPort()
{
    const int port = IniCfg.Cards.UX787CommPort;
    // A match with CommPortNo counts even when MultiCommOn is off; BusPortTable is searched only
    // when it is on.
    if (port == CommPortNo) return true;
    if (!MultiCommOn) return false;
    for (const TBusPort &bus : BusPortTable)
        if (bus.Port == port) return true;
    return false;
}
