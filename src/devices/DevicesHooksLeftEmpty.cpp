/*
 * Builds one fixed table on the first call and returns a reference to it on every call; each row
 * joins a hook's name, an edition mark and a reason.
 */
#include "devices/DevicesHooksLeftEmpty.h"

const std::vector<THookLeftEmpty> &DevicesHooksLeftEmpty()
{
    static const std::vector<THookLeftEmpty> list = {
        {"TEnrolHooks::Today", heAll, "the station clock gives the day"},
        {"TFpTerminalHooks::Now", heAll, "the station clock gives the time"},
        {"TFpCtrlHooks::Now", heAll, "the station clock gives the time"},
        // The I/O modules' poll panel belongs to the server window.
        {"TIOModuleHooks::ShowPollStatus", heClient, "the module poll panel is on the server window"},
    };
    return list;
}
