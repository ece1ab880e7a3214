/*
 * Turns the ticked parameter groups into controller commands and sends them in group order until
 * one fails. Send frames the series with the server's polling hold, the audit row and the client's
 * batch hold; sendGroup picks the codes by reader type and sendCodes hands them to the command
 * layer. Groups 2, 10 and 11 depend on the type, so for several readers they may be split and sent
 * reader by reader. The audit text has its own order and covers only the first twelve groups.
 */
#include "readers/RdrSendPara.h"

#include "comm/commands/CommandGlobals.h"
#include "comm/commands/UserCommands.h"
#include "comm/trans/ActionQueue.h"
#include "comm/wire/LanCipher.h"
#include "core/AdminMessages.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationLinkService.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "platform/Query.h"
#include "readers/ReaderCommand.h"

#include <QMap>

// The position in this table is the group number less one and must agree with the cases of
// ParamGroupCodes and with AuditOrder. The last two groups have no audit code, as the audit text
// never reaches them.
const std::array<TParamGroup, ParamGroupCount> &ParamGroups()
{
    static const std::array<TParamGroup, ParamGroupCount> groups{{
        {"Date/Time", 321, "DT"},
        {"Holiday Dates", 322, "HD"},
        {"Customer Codes/Pin Offset", 323, "CC"},
        {"Timers", 24, "TM"},
        {"Access Time Zones", 25, "TZ"},
        {"A.L.R Time Zone", 299, "AT"},
        {"Auto Pin Disable Time Zone", 300, "PT"},
        {"Anti Passback Delay", 301, "AD"},
        {"Floor Zone", 27, "FZ"},
        {"L.R.Time", 303, "LR"},
        {"Pin Codes/Tz for Pin Entry Mode", 254, "PC"},
        {"Anti Passback Reset Time", 302, "RT"},
        {"Daylight Saving", 0, ""},
        {"Keypad Lock Retry", 0, ""},
    }};
    return groups;
}

namespace {

bool takesLockReleaseTime(const QString &t)
{
    return t == QLatin1String("OV4500") || t == QLatin1String("OV4800") || IsCompatModel(t) || t == QLatin1String("OV8000") ||
           t == QLatin1String("OV5506A") || t == QLatin1String("OV5506B") || t.startsWith(QLatin1String("OV58")) ||
           t.startsWith(QLatin1String("OV486")) || t.contains(QLatin1String("0L")) || t == QLatin1String("OV5500");
}

bool ov4800Like(const QString &t) { return t == QLatin1String("OV4800") || IsCompatModel(t); }

// The audit text's order: groups 1 to 10, then 12 before 11.
constexpr int AuditOrder[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 10};
// Runs parallel to AuditOrder, not to the group numbers: the eleventh entry, 840, belongs to group
// 12 and the twelfth, 841, to group 11.
constexpr int AuditTextNo[12] = {68, 322, 835, 24, 25, 836, 837, 838, 27, 839, 840, 841};

QString localisedNames(const TParamTicks &ticked, bool wantTicked)
{
    QString s;
    for (int i = 0; i < 12; ++i) {
        if (ticked[AuditOrder[i]] != wantTicked) continue;
        s += GetIText(AuditTextNo[i]);
        if (i < 10) s += QLatin1Char(',');
    }
    if (s.endsWith(QLatin1Char(','))) s.chop(1);
    return s;
}

QString targetName(const TReaderTarget &t)
{
    if (t.AllReaders) return QStringLiteral("*");
    if (t.SelectedOnly) return QStringLiteral("?");
    return t.FromReader;
}

} // namespace

// Group numbers start at 1 here, while ticks and table start at 0. Where two codes are returned
// their order counts, since sendCodes drops the second when the first fails. Group 11 on an OV4800
// gives 15 and 42 with PinOnly20 on, and 42 alone with it off.
QList<quint8> ParamGroupCodes(int group, const QString &type)
{
    switch (group) {
    case 1: return {5};
    case 2: return {quint8(type == QLatin1String("OV4500") || ov4800Like(type) ? 4 : 3)};
    case 3: return {6};
    case 4: return {7};
    case 5: return {8};
    case 6: return {11};
    case 7: return {12};
    case 8: return {9};
    case 9: return {26};
    case 10: return takesLockReleaseTime(type) ? QList<quint8>{39} : QList<quint8>{};
    case 11:
        if (ov4800Like(type)) return IniCfg.Options.PinOnly20 ? QList<quint8>{15, 42} : QList<quint8>{42};
        return {15, 16};
    case 12: return {24};
    case 13: return IniCfg.Options.DaylightSaving.isEmpty() ? QList<quint8>{} : QList<quint8>{47};
    case 14: return IniCfg.Options.KeylockRetry ? QList<quint8>{52} : QList<quint8>{};
    default: return {};
    }
}

// Ticking groups 1, 11 and 12 gives "DT RT PC " without the international option: 12 comes before
// 11, and a blank follows each code.
QString ParamAuditText(const TParamTicks &ticked, bool intl)
{
    if (!intl) {
        QString p;
        for (int i : AuditOrder)
            if (ticked[i]) p += QLatin1String(ParamGroups()[i].AuditCode) + QLatin1Char(' ');
        return p;
    }
    // Only the twelve audited groups are tested, so text 320 stands alone whether or not groups 13
    // and 14 are ticked.
    bool all = true;
    for (int i = 0; i < 12; ++i) all = all && ticked[i];
    if (all) return GetIText(320);
    QString p = localisedNames(ticked, true);
    // A list of 36 characters is kept; from 37 on it gives way to texts 320 and 842 followed by
    // the groups not ticked.
    if (p.size() > 36) p = GetIText(320) + QLatin1Char(',') + GetIText(842) + localisedNames(ticked, false);
    return p;
}

bool FingerprintGroupsOnly(bool zkfpEnable, bool targetTicked, const QString &type)
{
    return zkfpEnable && !targetTicked && (type == QLatin1String("YBF7") || type == QLatin1String("YBF18"));
}

TRdrSendPara::TRdrSendPara(StationDb &db) : db_(db) {}

bool TRdrSendPara::sendCodes(const QList<quint8> &codes, const TReaderTarget &target)
{
    // The second command of a group goes only when the first one succeeded.
    for (quint8 code : codes) {
        Sent << QString::number(code) + QLatin1Char('>') + targetName(target);
        if (code == 42) DText(0, QStringLiteral("PIN_ENTRY - OV4800"));
        // A multi-reader send ends a client's batch itself; the series keeps it.
        if (ClientStationRole()) ClientBatchHold = true;
        if (!Commands) {
            DText(999, QStringLiteral("<RdrParamSend> no command layer for ") + QString::number(code));
            return false;
        }
        if (!Commands->Send_Command(code, target, {})) return false;
    }
    return true;
}

bool TRdrSendPara::sendGroup(int group, const QString &shownType, const TTargetChoice &choice)
{
    // These are the groups whose codes ParamGroupCodes picks by type. A new type-dependent case
    // must be added here too, or several readers would all get the code of the reader shown.
    const bool typed = group == 2 || group == 10 || group == 11;
    if (!typed || (!choice.AllReaders && !choice.SelectedOnly)) {
        const QList<quint8> codes = ParamGroupCodes(group, shownType);
        // No codes means nothing to do for this type, which counts as success and lets the series
        // go on.
        return codes.isEmpty() || sendCodes(codes, choice.Target());
    }
    // Each reader takes the code of its own type: the readers are grouped by their codes;
    // one group keeps the dialog's target, several go reader by reader and the readers that
    // failed are named once.
    QMap<QList<quint8>, QStringList> byCodes;
    // The key is the code list, not the type: for group 2, OV4500 and OV4800 readers meet under 4
    // and an OV5500 comes under 3.
    for (const QString &tag : TargetReaderTags(db_, choice)) byCodes[ParamGroupCodes(group, GetControllerType(db_, tag))] << tag;
    // Readers whose type takes no command for this group drop out and do not count as failed.
    byCodes.remove({});
    if (byCodes.isEmpty()) return true;
    if (byCodes.size() == 1) return sendCodes(byCodes.firstKey(), choice.Target());
    // Both switches are global, so their values are kept and put back after the loop; meanwhile a
    // failing reader raises no box of its own.
    const bool popups = SendErrorPopups, show = ShowSendFailures;
    SendErrorPopups = false;
    ShowSendFailures = false;
    QStringList failed;
    for (auto it = byCodes.cbegin(); it != byCodes.cend(); ++it)
        for (const QString &tag : it.value()) {
            TTargetChoice one;
            one.Tag = tag;
            // A failure here does not stop the loop: the remaining readers still get their
            // commands, and the group fails as a whole afterwards.
            if (!sendCodes(it.key(), one.Target())) failed << tag;
        }
    SendErrorPopups = popups;
    ShowSendFailures = show;
    // The loop went by code list, so the tags are put back in order for the report.
    failed.sort();
    ReportSendFailures(failed, popups && show);
    return failed.isEmpty();
}

TRdrSendPara::Result TRdrSendPara::Send(const TParamTicks &ticked, const TTargetChoice &choice)
{
    Sent.clear();
    bool any = false;
    for (bool t : ticked) any = any || t;
    if (!any) {
        MsgBox::Inform(EditionName, QStringLiteral("Please select a command !"), MsgBox::Information);
        return NothingTicked;
    }
    // Asked before the audit row and the batch hold, so a withdrawn series leaves neither behind.
    if (NetEdition && !AskServerHold(QStringLiteral("J1"), [this, &choice] { return TargetReaderTags(db_, choice); })) return Withdrawn;
    if (ClientStationRole()) ClientBatchHold = true;
    bool ok = false;
    // Exceptions end here so that the closing steps below, J2 and the release of the batch hold,
    // still run.
    try {
        const QString shownType = GetControllerType(db_, choice.Tag);
        AuditReaderCommand(db_, InIntern(315, QStringLiteral("Send Parameters")), ParamAuditText(ticked, IntlMode), choice,
                           ParamAuditText(ticked, IntlMode) + QStringLiteral(" to selected: "));
        ok = true;
        for (int g = 1; g <= ParamGroupCount && ok; ++g)
            if (ticked[g - 1]) ok = sendGroup(g, shownType, choice);
        if (ok) ShowSuccess();
    } catch (const std::exception &e) {
        ok = false;
        DText(999, QStringLiteral("<RdrParamSend>") + ExceptionText(e));
    }
    // Sent after success and failure alike, as J1 was granted for the whole series.
    if (NetEdition)
        if (IStationLink *link = Service<IStationLink>()) link->SendToServer(QStringLiteral("J2"), QStringLiteral("XX"));
    if (ClientStationRole()) {
        // The batch hold is dropped before scanning is asked for again.
        ClientBatchHold = false;
        if (IStationLink *link = Service<IStationLink>()) link->SendScanOnRequest();
    }
    return ok ? Succeeded : Failed;
}
