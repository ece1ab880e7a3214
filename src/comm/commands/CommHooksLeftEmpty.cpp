#include "comm/commands/CommHooksLeftEmpty.h"

const std::vector<THookLeftEmpty> &CommHooksLeftEmpty()
{
    static const std::vector<THookLeftEmpty> list = {
        // The wire driver's own socket, LAN login, serial ports and status exchange are the
        // real path; these hooks let a test put its line in their place.
        {"TCommEngineHooks::IPSocketActive", heAll, "the engine's own TCP link is asked"},
        {"TCommEngineHooks::IPSocketHost", heAll, "the engine's own TCP link is asked"},
        {"TCommEngineHooks::IPSocketClose", heAll, "the engine closes its own TCP link"},
        {"TCommEngineHooks::IPSocketOpen", heAll, "the engine opens its own TCP link"},
        {"TCommEngineHooks::OpenBusPort", heAll, "the driver opens its own serial port for a bus"},
        {"TCommEngineHooks::SetLED", heAll, "the engine draws on the LED panel itself"},
        // A turn that only ran what was waiting would spin through the command's waits.
        {"TUserCommandHooks::ProcessMessages", heAll, "a command's waits block until an event comes or their short slice ends"},
        // Nothing is sent to a camera system by a condition action; it reports "not acted".
        // Each direct-printed line opens the printer for itself, so there is no file to keep open.
        {"TMainTimerHooks::DirectPrintFile", heAll, "direct printing opens the printer per line"},
        // Outside the server only the first fingerprint family that is on gets its window (the
        // enrolment units before the others), and the plain edition has none: the families'
        // senders and transaction readers stay empty where their family is not made, and in
        // any edition while the settings keep the family off.
        {"TCardSenderHooks::ZKF7Send", heSingle | hePlain | heClient, "the first terminal family is not made here", FpTerminalsFiller},
        {"TDoorSenderHooks::ZKF7Send", heSingle | hePlain | heClient, "the first terminal family is not made here", FpTerminalsFiller},
        {"TCommEngineHooks::ZKGetTransactions", heSingle | hePlain | heClient, "the first terminal family is not made here", FpTerminalsFiller},
        {"TMainTimerHooks::HandleZKSCanTemplates", heSingle | hePlain | heClient, "the first terminal family is not made here", FpTerminalsFiller},
        {"TCardSenderHooks::JWSend", heSingle | hePlain | heClient, "the second terminal family is not made here", JwTerminalsFiller},
        {"TDoorSenderHooks::JWSend", heSingle | hePlain | heClient, "the second terminal family is not made here", JwTerminalsFiller},
        {"TCommEngineHooks::JWGetTran", heSingle | hePlain | heClient, "the second terminal family is not made here", JwTerminalsFiller},
        {"TCardSenderHooks::OV8KSTemplate", heSingle | hePlain | heClient, "the fingerprint controllers are not made here", FpControllersFiller},
        {"TCardSenderHooks::QJ804Template", hePlain, "the plain edition has no enrolment units", EnrolUnitsFiller},
        {"TCardSenderHooks::QJ804Busy", hePlain, "the plain edition has no enrolment units", EnrolUnitsFiller},
        {"TDoorSenderHooks::QJ804Template", hePlain, "the plain edition has no enrolment units", EnrolUnitsFiller},
        // A client station drives no controllers: its server keeps the card queue.
        {"TCommEngineHooks::CardQueueJobDue", heClient, "a client station has no card queue"},
        {"TCommEngineHooks::StartCardQueue", heClient, "a client station has no card queue"},
    };
    return list;
}
