#include "net/NetHooksLeftEmpty.h"

const std::vector<THookLeftEmpty> &NetHooksLeftEmpty()
{
    static const std::vector<THookLeftEmpty> list = {
        {"TMiniServerHooks::MakeLine", heAll, "each mini server's line is its serial port"},
        {"TMiniServerHooks::Pause", heAll, "the mini server waits with events running by itself"},
        {"TMiniServerHooks::Folder", heAll, "the pending files lie beside the program"},
        // Only while the client connects at start-up does the splash show its progress.
        {"TStationClientHooks::Progress", heAll, "set only while the client connects at start-up"},
        // The mini-server link is made on a server station that has it on.
        {"TClientCommandHooks::TellMSvr", heSingle | hePlain | heClient, "no mini servers here", MiniServersFiller},
        {"TStationLinkHooks::DB_PutCmd", heSingle | hePlain | heClient, "no mini servers here", MiniServersFiller},
        {"TStationLinkHooks::SetMSvr", heSingle | hePlain | heClient, "no mini servers here", MiniServersFiller},
        {"TStationLinkHooks::TakeMiniServerText", heSingle | hePlain | heClient, "no mini servers here", MiniServersFiller},
    };
    return list;
}
