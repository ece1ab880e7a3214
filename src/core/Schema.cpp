#include "core/Schema.h"

#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/TextScramblers.h"

namespace {

SchemaColumn c(const char *name, char type) { return {QLatin1String(name), QLatin1String(name), type}; }
SchemaColumn c2(const char *local, const char *server, char type) { return {QLatin1String(local), QLatin1String(server), type}; }

void addRange(QList<SchemaColumn> &cols, const char *prefix, int from, int to, char type)
{
    for (int i = from; i <= to; ++i) cols << SchemaColumn{QLatin1String(prefix) + QString::number(i), QLatin1String(prefix) + QString::number(i), type};
}

SchemaTable table(const char *name, QList<SchemaColumn> cols, QStringList key = {})
{
    return {QLatin1String(name), QLatin1String(name), std::move(cols), std::move(key)};
}

QList<SchemaColumn> readerColumns()
{
    QList<SchemaColumn> r{c("Tag_Name", 'A'), c("Description", 'A'), c("Logical_Point", 'A'), c("Controller_Type", 'A'),
                          c("Location", 'A'), c("InArea", 'A'), c("OutArea", 'A'), c("Floor_Plan", 'A'), c("Fp_x", 'N'),
                          c("Fp_y", 'N'), c("Detailed_Plan", 'A'), c("Dp_x", 'N'), c("Dp_y", 'N'), c("Pin_Offset", 'A'),
                          c("Auto_LR_TZ", 'A'), c("Auto_Pin_TZ", 'A'),
                          c2("Permanent Lock Release", "Permanent_Lock_Release", 'L'), c2("Inhibit Access", "Inhibit_Access", 'L'),
                          c2("Pin Mode", "Pin_Mode", 'L'), c2("Anti PB", "Anti_PB", 'A')};
    addRange(r, "Timer", 0, 23, 'A');
    addRange(r, "Acc_TZ", 0, 9, 'A');
    // A reader added to the table without its masks records, shows and pictures every code
    // and raises no alarm.
    const QString every(30, QLatin1Char('1')), none(30, QLatin1Char('0'));
    r << SchemaColumn{QStringLiteral("Log_Trans"), QStringLiteral("Log_Trans"), 'A', every}
      << SchemaColumn{QStringLiteral("Alarm_Trans"), QStringLiteral("Alarm_Trans"), 'A', none}
      << SchemaColumn{QStringLiteral("Sbar_Trans"), QStringLiteral("Sbar_Trans"), 'A', every}
      << SchemaColumn{QStringLiteral("Photo_Trans"), QStringLiteral("Photo_Trans"), 'A', every};
    addRange(r, "Pin_Entry", 0, 9, 'A');
    addRange(r, "Pin_EntryTZ", 0, 9, 'A');
    r << c("Anti_PB_Delay", 'A') << c("Anti_PB_Reset_Time", 'A') << c("Pin_Length", 'N') << c("Active", 'L')
      << c("Selected", 'L') << c("Sbar_selected", 'L') << c("Photo_selected", 'L') << c("Log_All_Trans", 'L')
      << c("Alarm_Tag", 'A') << c("State", 'A') << c("Spare1", 'A') << c("Spare2", 'A') << c("Spare3", 'A');
    return r;
}

QList<SchemaColumn> cardColumns(bool firstLast)
{
    QList<SchemaColumn> r{c("staff_number", 'A'), c("card_number", 'A'), c("name", 'A'), c("access_level", 'A'),
                          c("floor_access", 'A'), c("user1", 'A'), c("user2", 'A'), c("user3", 'A'), c("user4", 'A'),
                          c("starting_date", 'D'), c("expiry_date", 'D'), c2("last location", "last_location", 'A'),
                          c("last_transaction", 'A'), c("spare1", 'A'), c("spare2", 'A'), c("area", 'A'), c("pin", 'A')};
    if (firstLast) r << c("FirstName", 'A') << c("LastName", 'A');
    return r;
}

QList<SchemaColumn> localTransColumns()
{
    return {c("SeqNo", 'N'), c2("Device Name", "Device_Name", 'A'), c("Date", 'D'), c("Time", 'T'), c("Location", 'A'),
            c2("Card No", "Card_No", 'A'), c("Name", 'A'), c("user1", 'A'), c("user2", 'A'), c("user3", 'A'),
            c2("Staff No", "Staff_No", 'A'), c2("Trans Code", "Trans_Code", 'A'), c("Type", 'A')};
}

QList<SchemaTable> buildTables()
{
    QList<SchemaTable> t;
    t << table("zw_ini", {c("i_user", 'A'), c("i_group", 'A'), c("i_entry", 'A'), c("i_value", 'A')}, {"i_user", "i_group", "i_entry"});
    t << table("rdrmain", readerColumns(), {"Tag_Name"});
    {
        QList<SchemaColumn> r{c("tag_name", 'A')};
        addRange(r, "pin_entry", 10, 19, 'A');
        addRange(r, "pin_entryTZ", 10, 19, 'A');
        t << SchemaTable{QStringLiteral("RdrPin20"), QString(), r, {"tag_name"}};
    }
    t << table("input", {c("Tag_Name", 'A'), c("Description", 'A'), c("Logical_Point", 'A'), c("State", 'A'), c("AttachDevice", 'A'),
                         c("AttachDevicePointNo", 'A'), c("Operation_Mode", 'A'), c("Arming_TZ", 'A'), c("On_Text", 'A'),
                         c("Off_Text", 'A'), c("Location", 'A'), c("AttachToRdr", 'A'), c("AlarmDuration", 'N'),
                         c("DelayPeskar", 'N'), c("Floor_Plan", 'A'), c("Spare1", 'A')}, {"Tag_Name"});
    t << table("output", {c("Tag_Name", 'A'), c("Description", 'A'), c("Logical_Point", 'A'), c("State", 'A'), c("AttachDevice", 'A'),
                          c("AttachDevicePointNo", 'A'), c("On_Text", 'A'), c("Off_Text", 'A'), c("Auto_Activation_TZ", 'A'),
                          c("Location", 'A'), c("AttachToRdr", 'A'), c("Floor_Plan", 'A'), c("Spare1", 'A')}, {"Tag_Name"});
    t << table("UMZmain", {c("tag_name", 'A'), c("Description", 'A'), c("IPAddr", 'A'), c("state", 'A'), c("Logical_Point", 'A')},
               {"tag_name"});
    t << table("cards", cardColumns(false), {"staff_number"});
    t << SchemaTable{QStringLiteral("IntCards"), QString(), cardColumns(true), {"staff_number"}};
    t << table("CardExt", {c("staff_number", 'A'), c("cp_card", 'A'), c("cp_access", 'A')});
    t << table("CardsExt", {c("staff_number", 'A'), c("UF1", 'A'), c("UF2", 'A'), c("UF3", 'A'), c("UF4", 'A')});
    t << table("CDActive", {c("staff_number", 'A'), c("card_number", 'A'), c("last_active_date", 'A'), c("status", 'A')});
    t << table("tempcard", {c("Name", 'A'), c("Temp_card", 'A'), c("Date_issue", 'D'), c("Date_Return", 'D'),
                            c("Original_card", 'A'), c("Staff_Number", 'A'), c("Status", 'A')});
    // Transactions: one table on the server; locally one table per day made from the template.
    t << SchemaTable{QString(), QStringLiteral("trans"),
                     {c("SeqNo", 'A'), c("Time", 'A'), c("Card_No", 'A'), c("Date", 'A'), c("Device_Name", 'A'), c("Location", 'A'),
                      c("Name", 'A'), c("Staff_No", 'A'), c("User1", 'A'), c("User2", 'A'), c("User3", 'A'), c("User4", 'A'),
                      c("Trans_Code", 'A'), c("Trans_Text", 'A'), c("Type", 'A')}, {}};
    t << SchemaTable{QStringLiteral("tran_tpl"), QString(), localTransColumns(), {}};
    // The access report's work table, its two templates and the traffic counts.
    {
        const QList<SchemaColumn> view{c("Date", 'D'), c("Time", 'T'), c("Device Name", 'A'), c("Card No", 'A'), c("Name", 'A'),
                                       c("Staff No", 'A'), c("User1", 'A'), c("User2", 'A'), c("Trans Text", 'A')};
        t << SchemaTable{QStringLiteral("TRV_TPL"), QString(), view, {}};
        t << SchemaTable{QStringLiteral("TRVX_TPL"), QString(), view + QList<SchemaColumn>{c("SeqNo", 'N')}, {}};
        t << SchemaTable{QStringLiteral("TRVIEW"), QString(), view, {}};
    }
    t << table("Traffic", {c("tag_name", 'A'), c("count1", 'A'), c("count2", 'A'), c("count3", 'A')});
    t << SchemaTable{QStringLiteral("ONLINE"), QStringLiteral("online"),
                     {c("Seq", 'S'), c("Date", 'D'), c("Time", 'T'), c2("Device Name", "Device_Name", 'A'), c("Location", 'A'),
                      c2("Card No", "Card_No", 'A'), c("Name", 'A'), c2("Trans Code", "Trans_Code", 'A'), c("Type", 'I')}, {}};
    // Codes differ by letter case ("A" a sensor alarm, "a" an operator login).
    t << table("trcode", {c2("trans code", "trans_code", 'C'), c("description", 'A')});
    t << table("sysopr", {c("UserID", 'A'), c("Name", 'A'), c("Password", 'A'), c("FileName", 'A'), c("Priority_Lvl", 'A'),
                          c("Photo", 'A')}, {"UserID"});
    t << SchemaTable{QStringLiteral("IntSysOp"), QString(),
                     {c("UserID", 'A'), c("Name", 'A'), c("Password", 'A'), c("FileName", 'A'), c("Priority_Lvl", 'A'),
                      c("Photo", 'A'), c("FirstName", 'A'), c("LastName", 'A')}, {"UserID"}};
    {
        QList<SchemaColumn> r{c("Tag_Name", 'A')};
        addRange(r, "F", 1, 28, 'L');
        t << table("priority", r, {"Tag_Name"});
    }
    t << table("webacc", {c("tag_name", 'A'), c("optionlist", 'A'), c("spare1", 'A')}, {"tag_name"});
    t << SchemaTable{QString(), QStringLiteral("audit_trail"),
                     {c("ADate", 'A'), c("ATime", 'A'), c("ACode", 'A'), c("ADesc", 'A'), c("AUser", 'A')}, {}};
    t << SchemaTable{QString(), QStringLiteral("ImgSysU"), {c("userid", 'A'), c("Img", 'B')}, {}};
    t << table("DeptCtrl", {c("Tag_Name", 'A'), c("Ctrl_Tag", 'A'), c("Spare1", 'A')});
    t << table("DeptNAcc", {c("Tag_Name", 'A'), c("Dept", 'A'), c("Spare1", 'A')});
    t << table("modmain", {c("Tag_name", 'A'), c("Tel_no", 'A'), c("Lease_line", 'L'), c("Auto", 'L'), c("Auto_interval", 'N'),
                           c("Desc", 'A'), c("Online_stay", 'A'), c("Online_time", 'N'), c("Spare", 'A')}, {"Tag_name"});
    t << table("mod_rdr", {c("modem_tag", 'A'), c("reader_tag", 'A')});
    t << table("comm_station", {c("device_name", 'A'), c("IPAddr", 'A'), c("station_id", 'A')});
    // Mini servers and the devices behind them, their configuration jobs and the mirror of
    // their command ring.
    t << table("MSvr", {c("M_ID", 'A'), c("M_IP", 'A'), c("M_Port", 'A')});
    t << table("MSvrDev", {c("M_ID", 'A'), c("DevName", 'A')});
    t << table("GAAQueue", {c("G_ID", 'A'), c("G_Prio", 'A'), c("G_data", 'A')});
    t << table("CXQueue", {c("C_Idx", 'A'), c("C_Type", 'A'), c("C_data", 'A'), c("C_Remark", 'A')});
    t << table("flrplan", {c("tag_name", 'A'), c("description", 'A'), c("Filename", 'A')}, {"tag_name"});
    t << table("flrdet", {c("Tag_Name", 'A'), c("Point_Tag", 'A'), c("Point_Type", 'A'), c("State", 'A'), c("Fp_x", 'N'), c("Fp_y", 'N')});
    t << SchemaTable{QString(), QStringLiteral("ImgMap"), {c("tag_name", 'A'), c("dt_stamp", 'A'), c("img", 'B')}, {}};
    t << table("cpcount", {c("tag_name", 'A'), c("c_resetdt", 'A'), c("c_total", 'I'), c("c_in", 'I'), c("c_out", 'I'), c("c_avail", 'I')});
    // Car-park controller settings and the translations of the reserved words (delivered
    // with a language; "0" rows hold the English words).
    t << table("CarPark", {c("Tag_Name", 'A'), c("Full_on", 'A'), c("Full_off", 'A'), c("reset_Carno", 'A'), c("Full_mode", 'A'),
                           c("Full_state", 'A')}, {"Tag_Name"});
    t << table("RSWords", {c("L_id", 'A'), c("R_Text", 'A'), c("C_Text", 'A')});
    t << table("profile", {c("company_name", 'A'), c("Customer_Code", 'A')});
    t << table("user1", {c("tag_name", 'A'), c("description", 'A')});
    t << table("user2", {c("tag_name", 'A'), c("description", 'A')});
    t << table("user3", {c("tag_name", 'A'), c("description", 'A')});
    t << table("accmain", {c("tag_name", 'A'), c("description", 'A')}, {"tag_name"});
    t << table("acclvl", {c("acc_tag", 'A'), c("reader_tag", 'A'), c("acc_Tz", 'A')});
    t << table("faccmain", {c("tag_name", 'A'), c("description", 'A')}, {"tag_name"});
    t << table("facclvl", {c("Facc_Tag", 'A'), c("Reader_Tag", 'A'), c("Flr_zone", 'A'), c("FzNo", 'A')});
    t << table("timers", {c("Tag_Name", 'A'), c("StartTimer1", 'T'), c("EndTimer1", 'T'), c("StartTimer2", 'T'), c("EndTimer2", 'T')},
               {"Tag_Name"});
    t << table("tzones", {c("Tag_Name", 'A'), c("Sunday_Timer", 'A'), c("Monday_Timer", 'A'), c("Tuesday_Timer", 'A'),
                          c("Wednesday_Timer", 'A'), c("Thursday_Timer", 'A'), c("Friday_Timer", 'A'), c("Saturday_Timer", 'A'),
                          c("Holiday_Timer", 'A')}, {"Tag_Name"});
    t << table("holdate", {c("Date", 'D'), c("Description", 'A')});
    t << table("HSDet", {c("Tag_Name", 'A'), c("H_Date", 'A'), c("H_Desc", 'A'), c("Spare", 'A')});
    t << table("HSMain", {c("Tag_Name", 'A'), c("Description", 'A')}, {"Tag_Name"});
    t << table("HSDept", {c("Holiday_Tag", 'A'), c("Department", 'A')});
    t << table("RdrExt", {c("tag_name", 'A'), c("Holiday_Tag", 'A')});
    {
        QList<SchemaColumn> r{c("Tag_Name", 'A')};
        for (int i = 1; i <= 4; ++i) r << c(qPrintable(QStringLiteral("From%1").arg(i)), 'A') << c(qPrintable(QStringLiteral("To%1").arg(i)), 'A');
        // The server's table carries an eleventh column, written empty.
        r << c("FzNo", 'A') << SchemaColumn{QString(), QStringLiteral("Spare"), 'A'};
        t << table("flrzone", r);
    }
    {
        QList<SchemaColumn> r{c("Ctrl_Tag", 'A'), c("FZ_No", 'A'), c("FZ_Tag", 'A'), c("reader_tag", 'A')};
        addRange(r, "Flr_FZ", 1, 64, 'A');
        t << table("Rdr_FZon", r);
    }
    t << table("CQueue", {c("C_Idx", 'A'), c("C_Type", 'A'), c("C_Data", 'A')});
    // Zone slots set free at a reader while cards there may still carry them: "W" until the
    // level's cards were sent, "Q" until no card job for the reader waits in CQueue.
    t << table("SlotHold", {c("Reader_Tag", 'A'), c("Slot_Kind", 'A'), c("Slot_No", 'A'), c("Acc_Tag", 'A'), c("State", 'A')});
    // Template card list of the fingerprint families: "0" current entry, "1" previous; the
    // family column keeps one family's full read from rotating another family's rows.
    t << table("ZKList", {c("Z_Card", 'A'), c("Z_Data", 'A'), c("Z_Ver", 'A'), c("Z_Family", 'A')});
    // The enrolment units of each door (IN and OUT unit, the master) and the networked
    // edition's template ("T") and special card ("S") lists of the enrolment units.
    t << table("QJDev", {c("Tag_Name", 'A'), c("InRdr", 'A'), c("InUnitNo", 'A'), c("InAsMaster", 'A'), c("OutRdr", 'A'),
                         c("OutUnitNo", 'A'), c("In_IPAddr", 'A'), c("Out_IPAddr", 'A')});
    t << table("QJList", {c("E_Card", 'A'), c("E_Data", 'A')});
    // Card side tables of the reader, access and card parts.
    t << table("cardmgmt", {c("card_number", 'A'), c("act", 'A'), c("spare1", 'A'), c("spare2", 'A')});
    t << table("cardpref", {c2("Sort Order", "sort_order", 'A'), c2("Auto Download", "auto_download", 'L'), c("User1", 'A'),
                            c("User2", 'A'), c("User3", 'A'), c("User4", 'A')});
    // The outcome of a card upload-and-verify: USER.DB locally, userview on the server.
    t << SchemaTable{QStringLiteral("USER"), QStringLiteral("userview"),
                     {c("Cardno", 'A'), c("Name", 'A'), c("TzInRdr", 'A'), c("TzInKamuWin", 'A'), c("InRdr", 'L'), c("Error", 'A')}, {}};
    t << table("KE_CardSts", {c("card_number", 'A'), c("TDate", 'A'), c("TTime", 'A'), c("status", 'A')});
    t << SchemaTable{QString(), QStringLiteral("ImgCard"), {c("staff_number", 'A'), c("Img", 'B'), c("dt_stamp", 'A')}, {}};
    t << SchemaTable{QString(), QStringLiteral("MDupCard"),
                     {c("card_number", 'A'), c("RefNo", 'A'), c("FullID", 'A'), c("Reserved", 'A'), c("ANo", 'A')}, {}};
    t << SchemaTable{QString(), QStringLiteral("int_card_import"),
                     {c("operation_Code", 'A'), c("staff_number", 'A'), c("card_number", 'A'), c("name", 'A'), c("department", 'A'),
                      c("job_title", 'A'), c("Misc", 'A'), c("Pin", 'A'), c("Access_Level", 'A'), c("starting_date", 'A'),
                      c("expiry_date", 'A')}, {}};
    // A networked client's jobs queued on the server, with their state.
    t << table("CmdList", {c("Q_SeqNo", 'A'), c("Q_Device", 'A'), c("Q_Command", 'A'), c("Q_Status", 'A'), c("Q_Data", 'A'),
                           c("Q_From", 'A')});
    // Condition rules and their actions (filled by the installation's setup).
    // Cameras of the CCTV program (filled by the installation) and the pictures fetched for
    // camera events.
    t << table("MDevice", {c("tag_name", 'A'), c("Channel", 'N'), c("AttachDevice", 'A')});
    t << table("ImgFrame", [] {
        QList<SchemaColumn> r{c("Devicename", 'A'), c("I_date", 'A'), c("I_time", 'A'), c("I_Card_number", 'A'),
                              c("I_Trancode", 'A'), c("I_Frame", 'A'), c("I_Before", 'A'), c("I_After", 'A')};
        addRange(r, "Pre", 1, 9, 'A');
        addRange(r, "Post", 1, 9, 'A');
        return r;
    }());
    t << table("cond_pck", {c("cd_device", 'A'), c("cd_code", 'A'), c("Trans", 'A')});
    t << table("cond_trn", {c("cd_device", 'A'), c("cd_code", 'A'), c("cd_tcode", 'A'), c("cd_delay", 'I')});
    t << table("cond_act", {c("cd_code", 'A'), c("cd_device", 'A'), c("cd_tcode", 'A'), c("cd_trans", 'A')});
    t << table("cond_eml", {c("cd_code", 'A'), c("Email_Addr", 'A')});
    t << table("cond_sms", {c("cd_code", 'A'), c("telno", 'A')});
    t << table("cond_crd", {c("cd_code", 'A'), c("CardList", 'A')});
    t << table("cond_ios", {c("cd_device", 'A'), c("SensorPnt", 'A'), c("cd_tcode", 'A'), c("cd_code", 'A')});
    // People location: the areas readers are grouped into, each holder's current area and
    // the recorded stays.
    t << table("rdr_area", {c("tag_name", 'A')}, {"tag_name"});
    t << table("areaTRC", {c("reader_tag", 'A'), c("a_date", 'A'), c("a_time", 'A'), c("card_number", 'A'), c("trancode", 'A'),
                           c("name", 'A'), c("staff_number", 'A'), c("department", 'A'), c("area_tag", 'A')}, {"staff_number"});
    t << table("AreaT_Trans", {c("ADate", 'A'), c("ATime", 'A'), c("Spare1", 'A'), c("Staff_number", 'A'), c("Name", 'A'),
                               c("Card_number", 'A'), c("user1", 'A'), c("duration_min", 'A'), c("area_tag", 'A')});
    return t;
}

QString quoteName(const QString &name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

QString columnType(char type, bool server)
{
    if (server) {
        switch (type) {
        case 'N': return QStringLiteral("double precision");
        case 'I': return QStringLiteral("integer");
        case 'S': return QStringLiteral("timestamp(3)");
        case 'B': return QStringLiteral("bytea");
        case 'C': return QStringLiteral("bpchar");
        default: return QStringLiteral("bpchar COLLATE ci");
        }
    }
    switch (type) {
    case 'L': return QStringLiteral("BOOLEAN");
    case 'N': return QStringLiteral("REAL");
    case 'I': return QStringLiteral("INTEGER");
    case 'D': return QStringLiteral("DATE");
    case 'T': return QStringLiteral("TIME");
    case 'S': return QStringLiteral("DATETIME");
    case 'B': return QStringLiteral("BLOB");
    default: return QStringLiteral("TEXT");
    }
}

// The codes the station knows, with the descriptions shown for them.
const char *const kTranCodes[][2] = {
    {"0", "Valid Entry"}, {"1", "Invalid Entry"}, {"2", "Duress Alarm"}, {"3", "Wrong Pin"}, {"4", "Door Open Alarm"},
    {"5", "Pulse Door Open"}, {"6", "Wrong Customer Code"}, {"7", "Wrong Time Zone"}, {"8", "Anti-Passback Alarm"},
    {"9", "Valid Exit"}, {"A", "Sensor Alarm"}, {"B", "Sensor Isolation"}, {"C", "Sensor Arming"},
    {"D", "Door Left Open Alarm"}, {"E", "Output On"}, {"F", "Output Off"}, {"G", "Exclude Sensor"},
    {"H", "Include Sensor"}, {"I", "Status On"}, {"J", "Status Off"}, {"K", "Door Closed"}, {"L", "Keypad Locked"},
    {"M", "Sensor Alarm #2"}, {"N", "Status On #2"}, {"O", "Status Off #2"}, {"P", "Sensor Isolation #2"},
    {"Q", "Sensor Arming #2"}, {"Y", "Controller Up"}, {"X", "Controller Down"}, {"U", "System User"},
    // Further codes the engine stores: sensor events of the other families, station events,
    // operator events, input events and the network controllers' events.
    {"R", "Tamper Alarm"}, {"S", "Tamper Isolation"}, {"T", "Tamper Arming"}, {"V", "System Event"},
    {"W", "Sensor Alarm #3"}, {"[", "Sensor Arming #3"}, {"]", "Sensor Isolation #3"}, {"/", "Sensor Alarm #4"},
    {"\\", "System Message"}, {"a", "Operator Login"}, {"b", "Operator Logout"}, {"c", "Login Cancelled"},
    {"d", "Logout Cancelled"}, {"e", "Input Acknowledged"}, {"f", "Input Reset"}, {"g", "Input Excluded"},
    {"h", "Input Included"}, {"i", "Input Fault"}, {"j", "Input Restored"}, {"k", "Input Trouble"},
    {"l", "Input Event"}, {"m", "Zone Alarm"}, {"n", "Zone Restore"}, {"o", "Zone Tamper"}, {"p", "Zone Bypass"},
    {"q", "Zone Unbypass"}, {"r", "Panel Armed"}, {"s", "Panel Disarmed"}, {"t", "Zone Fault"}, {"u", "Zone Event"},
    {"v", "Panel Event"},
};

// Tables whose earlier layouts are brought to the current one, with the columns that were
// renamed on the way.
const char *const kAlignedTables[] = {"tempcard", "CQueue", "modmain", "HSDet", "flrzone", "Rdr_FZon", "timers", "holdate",
                                     "flrplan", "flrdet"};
const char *const kRenamedColumns[][2] = {{"issue_date", "Date_issue"}, {"return_date", "Date_Return"}, {"own_card", "Original_card"},
                                          {"C_Seq", "C_Idx"},           {"C_Status", "C_Type"},
                                          {"file_name", "Filename"},    {"X", "Fp_x"},
                                          {"Y", "Fp_y"}};

// Rebuilds a table whose columns (names, order, and with local tables their declared types)
// differ from its definition: every row is copied into the new layout; a column that the
// definition no longer names is kept at the end, so no stored value is lost.
bool AlignTable(StationDb &db, const SchemaTable &def, bool server)
{
    const QString name = server ? def.serverName.toLower() : def.localName;
    TQuery q(db.Database1.DatabaseName);
    if (server)
        q.SetSQL(QStringLiteral("select column_name as name, data_type as type from information_schema.columns "
                                "where table_schema = current_schema() and table_name = :t order by ordinal_position"));
    else
        q.SetSQL(QStringLiteral("select name, type from pragma_table_info(:t) order by cid"));
    q.SetParam(QStringLiteral("t"), name);
    q.Open();
    QStringList have, haveTypes;
    for (q.First(); !q.Eof(); q.Next()) {
        have << q.FieldByName(QStringLiteral("name")).AsString();
        haveTypes << q.FieldByName(QStringLiteral("type")).AsString().toUpper();
    }
    if (have.isEmpty()) return true;
    SchemaTable want = def;
    want.columns.clear();
    for (const SchemaColumn &col : def.columns)
        if (!(server ? col.serverName : col.localName).isEmpty()) want.columns << col;
    auto newName = [](const QString &old) {
        for (const auto &r : kRenamedColumns)
            if (old.compare(QLatin1String(r[0]), Qt::CaseInsensitive) == 0) return QString::fromLatin1(r[1]);
        return old;
    };
    auto wanted = [&](const QString &col) {
        for (const SchemaColumn &w : want.columns)
            if ((server ? w.serverName : w.localName).compare(col, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    for (const QString &h : have)
        if (!wanted(newName(h))) want.columns << SchemaColumn{h, h, 'A'};
    bool same = have.size() == want.columns.size();
    for (qsizetype i = 0; same && i < have.size(); ++i) {
        const SchemaColumn &w = want.columns[i];
        same = have[i].compare(server ? w.serverName : w.localName, Qt::CaseInsensitive) == 0 &&
               (server || haveTypes[i] == columnType(w.type, false));
    }
    if (same) return true;

    QStringList to, from;
    for (const SchemaColumn &w : want.columns) {
        const QString wn = server ? w.serverName : w.localName;
        for (qsizetype i = 0; i < have.size(); ++i) {
            const QString &h = have[i];
            if (newName(h).compare(wn, Qt::CaseInsensitive) != 0) continue;
            to << quoteName(server ? wn.toLower() : wn);
            const QString x = QStringLiteral("trim(") + quoteName(h) + QLatin1Char(')');
            // Local time and date columns take "hh:mm" and "yyyy-mm-dd": a bare "hhmm" or
            // "yyyymmdd" text would be read there as a number and lose its leading zero.
            if (!server && w.type == 'T' && haveTypes[i] != QLatin1String("TIME"))
                from << QStringLiteral("case when length(%1) = 4 and %1 not like '%:%' then substr(%1, 1, 2) || ':' || "
                                       "substr(%1, 3, 2) else %2 end").arg(x, quoteName(h));
            else if (!server && w.type == 'D' && haveTypes[i] != QLatin1String("DATE"))
                from << QStringLiteral("case when length(%1) = 8 and %1 not like '%-%' then substr(%1, 1, 4) || '-' || "
                                       "substr(%1, 5, 2) || '-' || substr(%1, 7, 2) else %2 end").arg(x, quoteName(h));
            else
                from << quoteName(h);
            break;
        }
    }
    SchemaTable temp = want;
    temp.localName = temp.serverName = name + QStringLiteral("_align");
    const QString tempName = quoteName(temp.localName);
    const QString steps[] = {
        QStringLiteral("drop table if exists ") + tempName,
        CreateTableStatement(temp, server),
        QStringLiteral("insert into ") + tempName + QStringLiteral(" (") + to.join(QLatin1Char(',')) + QStringLiteral(") select ") +
            from.join(QLatin1Char(',')) + QStringLiteral(" from ") + quoteName(name),
        QStringLiteral("drop table ") + quoteName(name),
        QStringLiteral("alter table ") + tempName + QStringLiteral(" rename to ") + quoteName(name),
    };
    if (!db.RunSQL(q, QStringLiteral("begin"), false)) return false;
    for (const QString &step : steps)
        if (!db.RunSQL(q, step, false)) {
            db.RunSQL(q, QStringLiteral("rollback"), false);
            DText(999, QStringLiteral("<Schema> ") + name + QStringLiteral(" keeps its earlier layout"));
            return false;
        }
    if (!db.RunSQL(q, QStringLiteral("commit"), false)) return false;
    DText(0, QStringLiteral("<Schema> ") + name + QStringLiteral(" brought to its current layout"));
    return true;
}
}

const QList<SchemaTable> &StationTables()
{
    static const QList<SchemaTable> tables = buildTables();
    return tables;
}

QString HolderNameInByteOrder(const QString &column)
{
    return QStringLiteral("((") + column + QStringLiteral(")::text collate \"C\")");
}

QString CreateTableStatement(const SchemaTable &t, bool server)
{
    QStringList cols;
    for (const SchemaColumn &col : t.columns) {
        const QString name = server ? col.serverName : col.localName;
        if (name.isEmpty()) continue; // a column of the other kind only
        // Server names are quoted too: some are key words there ("Desc").
        QString def;
        if (!col.defaultText.isEmpty())
            def = QStringLiteral(" DEFAULT '") + QString(col.defaultText).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
        cols << quoteName(server ? name.toLower() : name) + QLatin1Char(' ') + columnType(col.type, server) + def;
    }
    if (!t.key.isEmpty()) {
        QStringList key;
        for (const QString &k : t.key) {
            QString name = k;
            if (!server)
                for (const SchemaColumn &col : t.columns)
                    if (col.serverName.compare(k, Qt::CaseInsensitive) == 0) name = col.localName;
            key << quoteName(server ? name.toLower() : name);
        }
        cols << QStringLiteral("UNIQUE (") + key.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    const QString name = server ? t.serverName.toLower() : quoteName(t.localName);
    return QStringLiteral("create table if not exists ") + name + QStringLiteral(" (") + cols.join(QStringLiteral(", ")) + QLatin1Char(')');
}

namespace {
// Names of the tables and indexes the database already has (lower case). Asked before any
// DDL: a login that may read and write but not create gets "permission denied" even for
// "create ... if not exists" of what is there.
QStringList existingNames(StationDb &db, bool server, const char *kind)
{
    QStringList names;
    TQuery &q = db.Query2;
    const QString sql = server
        ? (QByteArray(kind) == "index"
               ? QStringLiteral("select indexname as n from pg_indexes where schemaname = current_schema()")
               : QStringLiteral("select table_name as n from information_schema.tables where table_schema = current_schema()"))
        : QStringLiteral("select name as n from sqlite_master where type = :k");
    if (db.RunSQL(q, sql, server ? QVariantMap{} : QVariantMap{{QStringLiteral("k"), QLatin1String(kind)}}, true))
        for (q.First(); !q.Eof(); q.Next()) names << q.FieldByName(QStringLiteral("n")).AsString().trimmed().toLower();
    q.Close();
    return names;
}
} // namespace

bool CreateStationSchema(StationDb &db)
{
    const bool server = db.Kind() == DbKind::Server;
    // On a closed or lost server link every statement reports a lost link, and the logger's
    // reconnection that follows may call here again: nothing is tried without a live link.
    auto linked = [&db] { return db.Database1.Connected() && !db.Database1.LinkLost(); };
    if (!linked()) {
        DText(999, QStringLiteral("<Schema> the database is not connected"));
        return false;
    }
    bool ok = true;
    TQuery &q = db.Query2;
    // A link lost part-way ends the work: the rest would only fail the same way.
    struct {
        StationDb &db;
        TQuery &q;
        decltype(linked) &up;
        bool operator()(const QString &sql, bool open) const { return up() && db.RunSQL(q, sql, open); }
        bool operator()(const QString &sql, const QVariantMap &params, bool open) const { return up() && db.RunSQL(q, sql, params, open); }
    } run{db, q, linked};
    const QStringList tables = existingNames(db, server, "table");
    const QStringList indexes = existingNames(db, server, "index");
    auto has = [&tables](const QString &name) { return tables.contains(name.toLower()); };
    QStringList missing;
    if (server) {
        // Text comparisons as the SQL server's default collation makes them: without regard
        // to case (the blank-padded text type already ignores trailing blanks). Only a
        // database that still lacks tables needs it.
        bool needed = false;
        for (const SchemaTable &t : StationTables())
            if (!t.serverName.isEmpty() && !has(t.serverName)) needed = true;
        if (needed && !run(QStringLiteral("select 1 from pg_collation where collname = 'ci'"), true))
            run(QStringLiteral("create collation if not exists ci (provider = icu, locale = 'und-u-ks-level2', deterministic = false)"), false);
    }
    for (const SchemaTable &t : StationTables()) {
        const QString name = server ? t.serverName : t.localName;
        if (name.isEmpty() || has(name)) continue;
        // A table that cannot be made (no right to create) is logged by the query routine;
        // the station goes on with the tables it has.
        if (!run(CreateTableStatement(t, server), false)) missing << name;
    }
    for (const char *name : kAlignedTables)
        for (const SchemaTable &t : StationTables())
            if (t.localName == QLatin1String(name) && linked()) ok &= AlignTable(db, t, server);
    QList<QStringList> wantedIndexes;
    if (server) {
        wantedIndexes << QStringList{"trans_date_key", "trans", "date, time"} << QStringList{"trans_card_key", "trans", "card_no"}
                      // The replay of set-aside records asks for one device's transaction of one minute.
                      << QStringList{"trans_device_key", "trans", "device_name, date, time"}
                      // Today's statistics: the day's cards and codes read from the index alone, the
                      // day and the code kept byte for byte so that the day's range is read without
                      // the case-blind comparison of each row.
                      << QStringList{"trans_today_key", "trans", "date collate \"C\", card_no, trans_code collate \"C\""};
    }
    // Look-ups of every saved transaction: the holder by card, a lent card, a second card, the
    // inactivity row of a card; and the pending job of a card, looked for by every imported
    // line and every job carried out.
    static const char *const lookupIndexes[][3] = {
        {"cards_card_key", "cards", "card_number"}, {"intcards_card_key", "IntCards", "card_number"},
        {"tempcard_card_key", "tempcard", "temp_card"}, {"cardext_card_key", "CardExt", "cp_card"},
        {"cdactive_card_key", "CDActive", "card_number"}, {"cardmgmt_card_key", "cardmgmt", "card_number"},
    };
    for (const auto &ix : lookupIndexes) {
        const QString table = QLatin1String(ix[1]);
        for (const SchemaTable &t : StationTables())
            if ((server ? t.serverName : t.localName).compare(table, Qt::CaseInsensitive) == 0)
                wantedIndexes << QStringList{QLatin1String(ix[0]), server ? table.toLower() : quoteName(table), QLatin1String(ix[2])};
    }
    // The card holder editor's search by a name's beginning: ranges of the name, which the
    // server reads byte for byte from an index of that order (the column's own collation is
    // case-blind, which no byte order index can serve).
    wantedIndexes << QStringList{QStringLiteral("cards_name_key"), server ? QStringLiteral("cards") : quoteName(QStringLiteral("cards")),
                                 server ? HolderNameInByteOrder(QStringLiteral("name")) : QStringLiteral("name")};
    for (const QStringList &ix : wantedIndexes) {
        // An index that is there is never asked for again; one that cannot be made only
        // costs speed.
        if (indexes.contains(ix[0])) continue;
        if (!run(QStringLiteral("create index if not exists %1 on %2 (%3)").arg(ix[0], ix[1], ix[2]), false))
            DText(999, QStringLiteral("<Schema> index ") + ix[0] + QStringLiteral(" not made"));
    }
    // The statistics' former index of the day, which compared the day case-blind: nothing reads
    // it now, and every saved transaction would go on keeping it up.
    if (server && indexes.contains(QStringLiteral("trans_day_card_key")) && !run(QStringLiteral("drop index if exists trans_day_card_key"), false))
        DText(999, QStringLiteral("<Schema> index trans_day_card_key not dropped"));
    if (!missing.isEmpty()) {
        ok = false;
        DText(999, QStringLiteral("<Schema> tables not made: ") + missing.join(QStringLiteral(", ")));
    }

    {
        // Every code the engine stores gets its text; a code the table already has keeps
        // the text the site gave it.
        const QString col = server ? QStringLiteral("trans_code") : QStringLiteral("\"trans code\"");
        QString present;
        if (run(QStringLiteral("select ") + col + QStringLiteral(" as c from trcode"), true))
            for (q.First(); !q.Eof(); q.Next()) present += q.FieldByName(QStringLiteral("c")).AsString().trimmed().left(1);
        for (const auto &code : kTranCodes)
            if (!present.contains(QLatin1String(code[0])))
                ok &= run(QStringLiteral("insert into trcode (") + col + QStringLiteral(", description) values (:c, :d)"),
                          {{QStringLiteral("c"), QLatin1String(code[0])}, {QStringLiteral("d"), QLatin1String(code[1])}}, false);
    }
    if (!run(QStringLiteral("select * from priority where tag_name='All'"), true)) {
        QStringList names, values;
        for (int i = 1; i <= 28; ++i) {
            names << QStringLiteral("F%1").arg(i);
            values << (server ? QStringLiteral("'Y'") : QStringLiteral("1"));
        }
        ok &= run(QStringLiteral("insert into priority (Tag_Name, ") + names.join(QLatin1Char(',')) + QStringLiteral(") values ('All', ")
                               + values.join(QLatin1Char(',')) + QLatin1Char(')'), false);
    }
    // The built-in records of a fresh database: timers, time zones, door and floor levels and
    // the two floor zones. A table that already holds rows is left as it is.
    {
        auto time = [server](const char *hhmm) {
            const QString t = QLatin1String(hhmm);
            return server ? t : t.left(2) + QLatin1Char(':') + t.mid(2);
        };
        if (!run(QStringLiteral("select * from timers"), true)) {
            const char *const timers[][5] = {{"Free", "0000", "2359", "0000", "0000"}, {"No Entry", "0000", "0000", "0000", "0000"}};
            for (const auto &tm : timers)
                ok &= run(QStringLiteral("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) "
                                         "values (:t, :s1, :e1, :s2, :e2)"),
                          {{QStringLiteral("t"), QLatin1String(tm[0])}, {QStringLiteral("s1"), time(tm[1])},
                           {QStringLiteral("e1"), time(tm[2])}, {QStringLiteral("s2"), time(tm[3])},
                           {QStringLiteral("e2"), time(tm[4])}},
                          false);
        }
        if (!run(QStringLiteral("select * from tzones"), true))
            for (const auto &[zone, timer] : {std::pair{"Free Acc", "Free"}, std::pair{"No Acc", "No Entry"}})
                ok &= run(QStringLiteral("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, "
                                         "Thursday_Timer, Friday_Timer, Saturday_Timer, Holiday_Timer) "
                                         "values (:z, :t, :t, :t, :t, :t, :t, :t, :t)"),
                          {{QStringLiteral("z"), QLatin1String(zone)}, {QStringLiteral("t"), QLatin1String(timer)}}, false);
        for (const char *levels : {"accmain", "faccmain"})
            if (!run(QStringLiteral("select * from ") + QLatin1String(levels), true))
                for (const char *level : {"Acc All", "No Acc"})
                    ok &= run(QStringLiteral("insert into ") + QLatin1String(levels) +
                                  QStringLiteral(" (tag_name, description) values (:t, :t)"),
                              {{QStringLiteral("t"), QLatin1String(level)}}, false);
        if (!run(QStringLiteral("select * from flrzone"), true))
            for (const auto &[zone, number] : {std::pair{"Free Acc", "01"}, std::pair{"No Acc", "02"}})
                ok &= run(QStringLiteral("insert into flrzone (Tag_Name, From1, To1, From2, To2, From3, To3, From4, To4, FzNo) "
                                         "values (:z, '00', '00', '00', '00', '00', '00', '00', '00', :n)"),
                          {{QStringLiteral("z"), QLatin1String(zone)}, {QStringLiteral("n"), QLatin1String(number)}}, false);
    }
    if (!run(QStringLiteral("select * from webacc where tag_name='All'"), true))
        ok &= run(QStringLiteral("insert into webacc values ('All', 'YYYYYYYYYYYYYYYYYYY', '')"), false);
    if (!run(QStringLiteral("select * from sysopr"), true)) {
        QVariantMap p;
        p[QStringLiteral("id")] = QString::fromLatin1(DefaultOperatorID);
        p[QStringLiteral("pw")] = server ? EncID(QString::fromLatin1(DefaultOperatorPassword)) : QString::fromLatin1(DefaultOperatorPassword);
        ok &= run(QStringLiteral("insert into sysopr (UserID, Name, Password, FileName, Priority_Lvl, Photo) "
                                          "values (:id, :id, :pw, '', 'All', '')"), p, false);
    }
    q.Close();
    if (!ok) DText(999, QStringLiteral("<Schema> not every table or row could be made"));
    return ok;
}

QList<TLocalColumn> LocalTableColumns(StationDb &db, const QString &table)
{
    TQuery q(db.Database1.DatabaseName);
    q.SetSQL(QStringLiteral("select name, type from pragma_table_info(:t) order by cid"));
    q.SetParam(QStringLiteral("t"), table);
    q.Open();
    QList<TLocalColumn> out;
    for (q.First(); !q.Eof(); q.Next()) out.append({q.Fields(0).AsString(), q.Fields(1).AsString()});
    return out;
}

QStringList LocalColumnNames(StationDb &db, const QString &table)
{
    QStringList out;
    for (const TLocalColumn &c : LocalTableColumns(db, table)) out << c.Name;
    return out;
}
