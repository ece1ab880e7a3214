/*
 * Translates an operator's numbered rights into lists of control states, and the departmental
 * limits into SQL lists. The state functions touch no window: each returns names with an optional
 * enabled and visible flag, and whoever applies the list changes the controls. An unset flag means
 * the control keeps what it has, which lets lists for rights and for the edition be applied to the
 * same item. One right often drives several controls, so a changed right has to be followed
 * through the menu, main button, new-interface and map lists alike.
 */
#include "console/OperatorRights.h"

#include "core/DeptAccess.h"
#include "core/Logger.h"
#include "core/StationDb.h"

namespace {
// The three helpers differ in what they leave unset: on says nothing of visibility, showOnly
// nothing of enabling, and shown sets both.
TControlState on(const char *name, bool enabled) { return {QLatin1String(name), enabled, std::nullopt}; }
TControlState shown(const char *name, bool enabled, bool visible) { return {QLatin1String(name), enabled, visible}; }
TControlState showOnly(const char *name, bool visible) { return {QLatin1String(name), std::nullopt, visible}; }
}

// A parent menu has to be enabled when one of its commands is, or the command could not be
// reached. With right 13 alone, Controllers1, Ctrl_Controller and ctrl_modem are enabled, while
// ctrl_sensor and ctrl_output are disabled.
QList<TControlState> PDMenuStates(const TPriorityRights &r, bool net)
{
    QList<TControlState> s;
    // Setup menu.
    s << on("Setup1", r[1] || r[2] || r[3] || r[4] || r[5] || r[6] || r.ExitAllowed);
    s << on("Timers1", r[1]) << on("TimeZones1", r[2]) << on("Holiday1", r[3]);
    s << on("DoorAccessibility1", r[8]) << on("FloorZones1", r[8]) << on("FloorAccessibility1", r[8]);
    s << on("SystemUsers1", r[4]) << on("SystemSetup1", r[4]) << on("Preferences1", r[4]);
    s << on("PrinterSetup1", r[5]) << on("CommunicationSetup1", r[6]);
    // View menu.
    if (net) {
        s << on("View1", true) << on("FloorPlanPanel1", true) << shown("StaffMovement1", r[4], r[4]);
        s << on("TreeViewPanel1", r[15]) << showOnly("ExpandAll1", r[15]) << showOnly("CollapseAll1", r[15]);
    } else {
        s << on("View1", r[19]) << on("FloorPlanPanel1", r[19]);
    }
    s << on("TransactionPanel1", r[17]) << on("ShowLatestPhoto1", r[16]);
    // Control menu.
    s << on("Controllers1", r[13] || r[23] || r[24]) << on("Ctrl_Controller", r[13]) << on("ctrl_sensor", r[23]) << on("ctrl_output", r[24]);
    // The modem dialer goes with the controller commands, as the map's Dialer button does.
    s << on("ctrl_modem", r[13]);
    // Database menu.
    s << on("Database3", r[8] || r[9] || r[26] || r[27]) << on("Cardholders1", r[8]) << on("Controllers2", r[9]);
    s << on("Sensors1", r[27]) << on("Outputs1", r[26]);
    s << on("Report1", r[18]);
    // Utilities menu.
    for (const char *item : {"Utilities1", "Locate1", "AreaTrace1", "Backup1", "Restore1", "ExportTransactions1", "ChangePassword1",
                             "Reindex1", "SystemInformation1"})
        s << on(item, r[25]);
    s << on("TMS1", r[28]);
    // Help menu.
    s << on("Help1", r[10]) << on("Contents1", r[10]);
    return s;
}

// SystemButton follows the same condition as Setup1 in PDMenuStates; the two have to change
// together, or button and menu would disagree.
QList<TControlState> MainButtonStates(const TPriorityRights &r)
{
    return {on("SystemButton", r[1] || r[2] || r[3] || r[4] || r[5] || r[6] || r.ExitAllowed),
            on("DatabaseButton", r[8] || r[9] || r[23] || r[24]),
            on("reportbutton", r[18]),
            on("UtilButton", r[25]),
            on("TransMonitorButton", r[17]),
            // The server settings switch the web server and its control rights, as the
            // preferences do: the same right.
            on("ServerSetting1", r[4])};
}

QList<TControlState> Panel4ButtonStates(const TPriorityRights &r)
{
    return {on("NI_Timer_button", r[1]),   on("NI_TZone_button", r[2]),   on("NI_Access_button", r[8]),
            on("NI_Card_button", r[8]),    on("NI_Help_button", r[10]),   on("NI_ACK_button", r[12]),
            on("NI_Control_button", r[13]), on("NI_photo_button", r[16]), on("NI_report_button", r[18]),
            on("NI_sensor_button", r[23]), on("NI_Output_button", r[24]), on("NI_TMS_button", r[28]),
            on("NI_exit_button", r.ExitAllowed)};
}

// Needs no parent entries, as each button stands alone with a single right. The four playback
// buttons share right 19.
QList<TControlState> MapButtonStates(const TPriorityRights &r, bool net, bool treeViewChecked)
{
    QList<TControlState> s{on("TimerBut", r[1]),       on("TimeZoneBut", r[2]),   on("HoliBut", r[3]),
                           on("SysuserBut", r[4]),     on("CardBut", r[8]),       on("AcclvlButton", r[8]),
                           on("FZoneBut", r[8]),       on("FAcclvlBut", r[8]),    on("ReaderBut", r[9]),
                           on("HelpBut", r[10]),       on("AckAlarmButton", r[12]), on("RdrExeButton", r[13]),
                           on("DialerButton", r[13]),  on("LocatePersonButton", r[14]), on("ShwPhotobutton", r[16]),
                           on("ReportBut", r[18]),     on("MapPlayButton", r[19]), on("MapPauseButton", r[19]),
                           on("MapBackwardButton", r[19]), on("MapForwardButton", r[19]), on("SettingButton", r[20]),
                           on("Locate2Button", r[21]), on("List2Button", r[22]), on("SensorButton", r[23]),
                           on("OutputButton", r[24]),  on("ExitBut", r.ExitAllowed),
                           // The panic button is a door command for every reader at once.
                           on("UnlockImg_Up", r[13])};
    // The panel needs both the right and the check mark to show. With right 15 but no check mark
    // it is enabled yet hidden, so ticking the item only has to show it.
    if (net) s << shown("TreeVPanel", r[15], r[15] && treeViewChecked);
    return s;
}

// Sets visibility alone, so the enabling of TMS1 by right 28 in PDMenuStates stands whichever list
// is applied first.
QList<TControlState> EditionMenuStates(bool netEdition, bool stdEdition)
{
    const bool plain = !netEdition && !stdEdition;
    QList<TControlState> s;
    for (const char *item : {"TMS1", "WebAgent1", "UX8400Templates1", "AcknowledgeAlarm1"}) s << showOnly(item, !plain);
    return s;
}

// Takes no rights and names the items of both editions, so it suits either one. An item newly
// driven by a right in PDMenuStates has to be added here too, or it would keep the last operator's
// state after a logout.
QList<TControlState> AllPDMenusDisabled()
{
    // The setup menu stays open for its logout and exit entries; its other entries close.
    QList<TControlState> s{on("Setup1", true)};
    for (const char *item : {"Timers1", "TimeZones1", "DoorAccessibility1", "FloorZones1", "FloorAccessibility1", "Holiday1",
                             "SystemUsers1", "SystemSetup1", "PrinterSetup1", "CommunicationSetup1", "Preferences1", "View1",
                             "FloorPlanPanel1"})
        s << on(item, false);
    s << shown("StaffMovement1", false, false);
    s << on("TransactionPanel1", false) << on("ShowLatestPhoto1", false) << on("TreeViewPanel1", false);
    s << shown("TreeVPanel", false, false) << showOnly("ExpandAll1", false) << showOnly("CollapseAll1", false);
    for (const char *item : {"Controllers1", "Ctrl_Controller", "ctrl_sensor", "ctrl_output", "ctrl_modem", "Database3", "Cardholders1", "Controllers2",
                             "Sensors1", "Outputs1", "Report1", "Utilities1", "Locate1", "AreaTrace1", "Backup1", "Restore1",
                             "ExportTransactions1", "ChangePassword1", "Reindex1", "SystemInformation1", "TMS1", "Help1", "Contents1"})
        s << on(item, false);
    return s;
}

// Departments and controllers are limited independently, each with its own flag for all. The
// results are SQL text, ready to stand between the brackets of an "in (...)" condition.
void GetARDeptList(StationDb &db, const QString &userId, QString &departments, QString &controllers)
{
    const TOperatorLimits limits = ReadOperatorLimits(db, userId);
    const auto quoted = [](bool all, const QStringList &items) {
        // Left without quotes, so it cannot be confused with a department of that name, which
        // would come out as '_ALL_' in quotes.
        if (all) return QStringLiteral("_ALL_");
        QStringList out;
        // Doubles each quote inside a name so that it cannot end the literal early: O'Brien
        // becomes 'O''Brien'. The loop takes a copy because replace changes the string in place.
        for (QString item : items) out << QLatin1Char('\'') + item.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
        // An empty list would leave "in ()", which is a syntax error in common SQL dialects; one
        // empty literal keeps the condition valid.
        return out.isEmpty() ? QStringLiteral("''") : out.join(QLatin1Char(','));
    };
    departments = quoted(limits.AllDepartments, limits.Departments);
    controllers = quoted(limits.AllControllers, limits.Controllers);
}
