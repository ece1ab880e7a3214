#include "app/HookWiring.h"

#include "core/Globals.h"

namespace {
struct TNote {
    THookNote Noted;
    QPointer<QObject> Owner;
    bool Owned = false;
};
std::vector<TNote> &notes()
{
    static std::vector<TNote> list;
    return list;
}
} // namespace

void hook_wiring_detail::add(THookNote noted, QObject *owner)
{
    // A struct noted again (a window made anew) replaces its earlier note.
    auto &list = notes();
    for (auto it = list.begin(); it != list.end();)
        it = it->Noted.Where == noted.Where ? list.erase(it) : it + 1;
    list.push_back({std::move(noted), owner, owner != nullptr});
}

std::vector<THookNote> NotedHooks()
{
    std::vector<THookNote> out;
    for (const TNote &n : notes())
        if (!n.Owned || n.Owner) out.push_back(n.Noted);
    return out;
}

void ClearNotedHooks() { notes().clear(); }

THookEdition CurrentHookEdition()
{
    if (StdEdition) return heSingle;
    if (!NetEdition) return hePlain;
    if (CommStationRole) return heCommStation;
    return StationRole == QLatin1String("C") ? heClient : heServer;
}

// Hooks that stay empty, by edition, and why. A hook not listed here is assigned by its
// installer in every edition that makes its struct.
const std::vector<THookLeftEmpty> &HooksLeftEmpty()
{
    static const std::vector<THookLeftEmpty> list = {
        // The wire driver's own socket, LAN login, serial ports and status exchange are the
        // real path; these hooks let a test put its line in their place.
        {"TCommEngineHooks::SendStatusQuery", heAll, "the driver sends the status query itself"},
        {"TCommEngineHooks::ReceiveStatus", heAll, "the driver reads the status reply itself"},
        {"TCommEngineHooks::IPSocketActive", heAll, "the engine's own TCP link is asked"},
        {"TCommEngineHooks::IPSocketHost", heAll, "the engine's own TCP link is asked"},
        {"TCommEngineHooks::IPSocketClose", heAll, "the engine closes its own TCP link"},
        {"TCommEngineHooks::IPSocketOpen", heAll, "the engine opens its own TCP link"},
        {"TCommEngineHooks::ResetIPSocket", heAll, "the engine's TCP link is made anew at its next open"},
        {"TCommEngineHooks::IPLogin", heAll, "the driver logs in to the LAN converter itself"},
        {"TCommEngineHooks::IPLogout", heAll, "the driver's login ends with its exchange"},
        {"TCommEngineHooks::OpenBusPort", heAll, "the driver opens its own serial port for a bus"},
        {"TCommEngineHooks::ReconnectCommPort", heAll, "the driver reopens its own serial port"},
        {"TCommEngineHooks::CurrentCommPort", heAll, "the driver's own open port is the current one"},
        {"TCommEngineHooks::SetCommPort", heAll, "the driver moves its own port"},
        {"TTurboHooks::IPLogin", heAll, "the driver logs in to the LAN converter itself"},
        {"TTurboHooks::IPLogout", heAll, "the driver's login ends with its exchange"},
        {"TMiniServerHooks::MakeLine", heAll, "each mini server's line is its serial port"},
        {"TMiniServerHooks::Pause", heAll, "the mini server waits with events running by itself"},
        {"TEnrolHooks::Today", heAll, "the station clock gives the day"},
        {"TMapFormHooks::TreeRoot", heAll, "the map names the tree's root by the mini-server setting itself"},
        {"ActionExecutorHooks::processMessages", heAll, "the action queue lets events run itself between entries"},
        // Nothing is sent to a camera system by a condition action; it reports "not acted".
        {"ActionExecutorHooks::cctvCondAction", heAll, "a camera condition action sends nothing and answers false"},
        // Each direct-printed line opens the printer for itself, so there is no file to keep open.
        {"TMainTimerHooks::DirectPrintFile", heAll, "direct printing opens the printer per line"},
        {"TReaderMenuHooks::OpenReaderSetting", heAll, "the reader setting opens through its named call"},
        {"TBackRestHooks::ChooseFile", heAll, "the backup window asks with the file dialog itself"},
        {"TCommEngineHooks::SetLED", heAll, "the engine draws on the LED panel itself"},
        {"TTurboHooks::ReaderVersion", heAll, "the scan list gives the reader's version"},
        {"TMiniServerHooks::Folder", heAll, "the pending files lie beside the program"},
        {"TFpTerminalHooks::Now", heAll, "the station clock gives the time"},
        {"TFpCtrlHooks::Now", heAll, "the station clock gives the time"},
        // Only while the client connects at start-up does the splash show its progress.
        {"TStationClientHooks::Progress", heAll, "set only while the client connects at start-up"},
        // The mini-server link is made on a server station that has it on.
        {"TClientCommandHooks::TellMSvr", heSingle | hePlain | heClient, "no mini servers here"},
        {"TStationLinkHooks::DB_PutCmd", heSingle | hePlain | heClient, "no mini servers here"},
        {"TStationLinkHooks::SetMSvr", heSingle | hePlain | heClient, "no mini servers here"},
        {"TStationLinkHooks::TakeMiniServerText", heSingle | hePlain | heClient, "no mini servers here"},
        // The I/O modules' poll panel belongs to the server window.
        {"TIOModuleHooks::ShowPollStatus", heClient, "the module poll panel is on the server window"},
        // Outside the server only the first fingerprint family that is on gets its window (the
        // enrolment units before the others), and the plain edition has none: the families'
        // senders and transaction readers stay empty where their family is not made.
        {"TCardSenderHooks::ZKF7Send", heSingle | hePlain | heClient, "the first terminal family is not made here"},
        {"TDoorSenderHooks::ZKF7Send", heSingle | hePlain | heClient, "the first terminal family is not made here"},
        {"TCommEngineHooks::ZKGetTransactions", heSingle | hePlain | heClient, "the first terminal family is not made here"},
        {"TMainTimerHooks::HandleZKSCanTemplates", heSingle | hePlain | heClient, "the first terminal family is not made here"},
        {"TCardSenderHooks::JWSend", heSingle | hePlain | heClient, "the second terminal family is not made here"},
        {"TDoorSenderHooks::JWSend", heSingle | hePlain | heClient, "the second terminal family is not made here"},
        {"TCommEngineHooks::JWGetTran", heSingle | hePlain | heClient, "the second terminal family is not made here"},
        {"TCardSenderHooks::OV8KSTemplate", heSingle | hePlain | heClient, "the fingerprint controllers are not made here"},
        {"TCardSenderHooks::QJ804Template", hePlain, "the plain edition has no enrolment units"},
        {"TCardSenderHooks::QJ804Busy", hePlain, "the plain edition has no enrolment units"},
        {"TDoorSenderHooks::QJ804Template", hePlain, "the plain edition has no enrolment units"},
    };
    return list;
}
