/*
 * Carries out controller commands given from a browser and builds the pages that answer them. A WX
 * link runs WebCtrlCommand for one device; a posted WC form goes through W_ControllerCommand,
 * which runs it for each ticked device. The handlers installed at the end check the user's right
 * first, and the methods then check the operator's access limits, write the audit trail and send.
 * refused_ and unanswered_ carry the reason of a failure out of nested calls, so they are reset
 * before each command. A verify leaves a list file in the program folder, which a later rectify
 * reads and empties.
 */
#include "net/web/WebControl.h"

#include "net/web/WebPages.h"
#include "net/web/WebServer.h"
#include "net/web/WebTables.h"
#include "net/web/WebText.h"

#include "comm/commands/CommandReport.h"
#include "comm/commands/UserCommands.h"
#include "comm/trans/IORunList.h"
#include "comm/wire/LanCipher.h"
#include "core/AuditTrail.h"
#include "core/Conversions.h"
#include "core/DeptAccess.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/DurableFile.h"
#include "platform/Paths.h"
#include "platform/Query.h"
#include "platform/QueryFields.h"
#include "readers/CardVerifyDb.h"
#include "readers/ReaderCommand.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace webcontrol_detail {
QString CS(const char *text) { return QString::fromLatin1(text); }

// A logical or text column of rdrmain as the database kind names it.
QString readerColumn(const char *local, const char *server)
{
    // The local names contain blanks, as in "Anti PB", and need the quotes; the server names are
    // plain words.
    return SqlDatabaseKind() ? QLatin1String(server) : QLatin1Char('"') + QLatin1String(local) + QLatin1Char('"');
}

// Only the ASCII digits count, since QChar's own digit test would also take digits of other
// scripts. Empty text is not a number, so an absent field fails here too.
bool allDigits(const QString &text)
{
    if (text.isEmpty()) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

QString resultWord(bool ok) { return ok ? InIntern(359, QStringLiteral("Success")) : InIntern(360, QStringLiteral("Failed")); }
// A command the operator may not give is refused, not failed: nothing was tried.
QString outcomeWord(bool ok, bool refused) { return refused ? QStringLiteral("Refused") : resultWord(ok); }

// Tags of readers and points are at most 20 characters (the command target's width).
constexpr int TagWidth = 20;
// The rectify list names its device and the session that made it in its first lines.
const char *const RectifyDevicePrefix = "@DEVICE ";
const char *const RectifyUserPrefix = "@USER ";

// One readable line of the upload. A card that occurs twice has two of these, while the lookup by
// card keeps only its first slot.
struct UploadLine {
    QString Card;
    int Slot = 0;
};
} // namespace webcontrol_detail

using webcontrol_detail::CS;

// Works out the slot each card should have at this reader, going from the card's level to a zone
// and from the zone to a slot number, with 0 for no access, and compares it with the slot the
// controller holds. For example, a level with zone "Day", where "Day" is slot 2, against a held
// slot of 3 gives a row with 03 and 02 and the rectify entry "T" plus the card.
TWebVerifyResult CompareWebVerify(const QList<TWebVerifyCard> &cards, const QList<QPair<QString, int>> &slots,
                                  const QList<QPair<QString, QString>> &levels, const QByteArray &upload)
{
    using webcontrol_detail::twoDigits;
    TWebVerifyResult result;
    // The upload in line order, sorted as text; the first line of a card counts.
    QList<QByteArray> lines = upload.split('\n');
    std::sort(lines.begin(), lines.end());
    QList<webcontrol_detail::UploadLine> parsed;
    QHash<QString, int> slotOfCard;
    for (QByteArray line : lines) {
        if (line.endsWith('\r')) line.chop(1);
        if (line.trimmed().isEmpty()) continue;
        // Fixed columns: characters 1 to 6 are the card and 19 to 20 the slot. A line shorter than
        // 20 characters has no slot and is counted as skipped.
        const QString card = QString::fromLatin1(line.left(6)).trimmed();
        const QString slotText = line.size() >= 20 ? QString::fromLatin1(line.mid(18, 2)).trimmed() : QString();
        if (line.size() < 20 || !webcontrol_detail::allDigits(card) || !webcontrol_detail::allDigits(slotText)) {
            ++result.SkippedLines;
            continue;
        }
        const int slot = slotText.toInt();
        parsed.append({card, slot});
        // The test is needed because insert would replace the earlier value, and then the last
        // line of a card would count instead of the first.
        if (!slotOfCard.contains(card)) slotOfCard.insert(card, slot);
    }
    QHash<QString, QString> zoneOfLevel;
    for (const auto &l : levels) {
        const QString level = l.first.trimmed();
        if (!zoneOfLevel.contains(level)) zoneOfLevel.insert(level, l.second.trimmed());
    }
    QHash<QString, int> slotOfZone;
    for (const auto &s : slots) {
        const QString zone = s.first.trimmed();
        // When two slots carry the same zone name, the first in the list is kept, which is the
        // lower number as GetVerifyReply fills it.
        if (!slotOfZone.contains(zone)) slotOfZone.insert(zone, s.second);
    }
    QSet<QString> holders;
    holders.reserve(cards.size());
    const QString noAcc = QStringLiteral("No Acc");
    // The remarks once, not per row.
    const QString notIn = WebHtmlEscape(InIntern(964, QStringLiteral("Not In Controller")));
    const QString wrongTz = WebHtmlEscape(InIntern(963, QStringLiteral("Wrong TZ")));
    const QString okText = WebHtmlEscape(InIntern(54, QStringLiteral("OK")));
    const QString notFound = WebHtmlEscape(InIntern(555, QStringLiteral("Card Not Found")));
    for (const TWebVerifyCard &c : cards) {
        const QString card = c.Card.trimmed();
        // Entered before the Within test on purpose. A card of another department is still a known
        // holder; without this the last loop would list it as unknown and mark it for deletion.
        holders.insert(card);
        if (!c.Within) continue;
        int station = 0;
        const auto zone = zoneOfLevel.constFind(c.Level.trimmed());
        // A level without a row for this reader gives the card no slot there.
        if (zone != zoneOfLevel.constEnd() && zone.value() != noAcc) station = slotOfZone.value(zone.value(), 0);
        const auto held = slotOfCard.constFind(card);
        const QString name = WebHtmlEscape(c.Name);
        // The controller does not hold the card. That is a difference only if the card should have
        // a slot; otherwise both sides agree and no row is made.
        if (held == slotOfCard.constEnd()) {
            if (station > 0) {
                result.Rows.append({CS("#FF9999"), {WebHtmlEscape(card), name, CS("&nbsp;"), twoDigits(station), notIn}});
                // The first letter is the instruction GetRectifyReply acts on: "I" installs the
                // card, "T" updates its time zone and "D" deletes it.
                result.Rectify << CS("I") + card;
                result.AllCorrect = false;
            }
        } else if (held.value() != station) {
            result.Rows.append({CS("#FF9999"), {WebHtmlEscape(card), name, twoDigits(held.value()), twoDigits(station), wrongTz}});
            // A card held in slot 3 that should have none gets "D"; one that should be in slot 2
            // gets "T".
            result.Rectify << (station > 0 ? CS("T") : CS("D")) + card;
            result.AllCorrect = false;
        } else if (station > 0) {
            result.Rows.append({CS("#99FF99"), {WebHtmlEscape(card), name, twoDigits(held.value()), twoDigits(station), okText}});
        }
    }
    // What remains are cards the controller holds and no holder owns. The list is walked rather
    // than the hash, so that the rows come out in sorted order.
    for (const auto &line : parsed) {
        if (holders.contains(line.Card)) continue;
        result.Rows.append({CS("#FF6666"), {line.Card, CS("Unknown"), twoDigits(line.Slot), CS("&nbsp;"), notFound}});
        result.Rectify << CS("D") + line.Card;
        result.AllCorrect = false;
    }
    return result;
}

// The cells arrive escaped from CompareWebVerify and are joined as they are. Escaping them again
// would show the "&nbsp;" of an empty cell as text.
QString WebVerifyTable(const QString &tag, const TWebVerifyResult &result)
{
    QString table = WebHtmlEscape(InIntern(112, QStringLiteral("Card Verify and Recify for Controller"))) + CS(": [") + WebHtmlEscape(tag) +
                    CS("]<hr><table CELLPADDING=4><tr bgcolor=#3355FF align=center>");
    // The headings stand in the order in which CompareWebVerify fills the five cells of a row;
    // change both together.
    for (const auto &[n, text] : {std::pair{70, "Card Number"}, std::pair{75, "Name"}, std::pair{815, "Time Zone In Controller"},
                                  std::pair{816, "Time Zone In QuiVas"}, std::pair{805, "Remark"}})
        table += CS("<td><font color=#FFFFFF>") + WebHtmlEscape(InIntern(n, QLatin1String(text))) + CS("</td>");
    table += CS("</tr>");
    // 96 characters a row is only an estimate that saves repeated growing; longer rows still fit.
    table.reserve(table.size() + result.Rows.size() * 96);
    const QString between = CS("</td><td>");
    for (const TWebVerifyRow &row : result.Rows) {
        table += CS("<tr bgcolor=");
        table += row.Colour;
        table += CS("><td>");
        table += row.Cells.join(between);
        table += CS("</td></tr>");
    }
    table += CS("<tr bgcolor=#3355FF>");
    for (int i = 0; i < 5; ++i) table += CS("<td>&nbsp;</td>");
    return table + CS("</tr></table>");
}

// An unknown command gives -1 and not 0, because WebCommandAllowed reads 0 as open to every user
// once web control is on. The name is matched in any case here, unlike the lookups in pageRights.
int WebCommandRight(const QString &command)
{
    static const QHash<QString, int> rights{
        {CS("WX001"), 9},  {CS("WX002"), 10},  {CS("WX003"), 11},  {CS("WX004"), 11}, {CS("WX005"), 11},  {CS("WX006"), 11}, {CS("WX007"), 11},
        {CS("WX008"), 11}, {CS("WX009"), 11},   {CS("WX010"), 12},  {CS("WX011"), 13}, {CS("WX012"), 14},  {CS("WX013"), 14}, {CS("WC001"), 9},
        {CS("WC002"), 10}, {CS("WC003"), 11},  {CS("WC004"), 12},  {CS("WC005"), 14}, {CS("PULDR"), 9},   {CS("SPARAM"), 10},
        {CS("SCSIGNAL"), 11}, {CS("INSCRD"), 12}, {CS("DELCRD"), 13}, {CS("VERCRD"), 14}};
    return rights.value(command.toUpper(), -1);
}

namespace webcontrol_detail {
// The right each page command needs; -2 for the commands whose right follows their table
// (the argument's table number), -3 for the card form command (install or delete).
const QHash<QString, int> &pageRights()
{
    // Built once, at the first call, and only read afterwards. The literal part lists the fixed
    // pages; the loops below add the commands whose right is defined elsewhere.
    static const QHash<QString, int> rights = [] {
        QHash<QString, int> r{{CS("MAIN"), 0},      {CS("LOGOUT1"), 0},   {CS("CAM1"), 0},     {CS("1.JPG"), 0},     {CS("QVHLP"), 0},
                              {CS("QVABT"), 0},     {CS("LIVEM.XML"), 0}, {CS("LIVE.XML"), 0}, {CS("CARDLIST1"), 1}, {CS("CARDLIST2"), 1},
                              {CS("CARDLIST3"), 1}, {CS("CNPAG"), 1},     {CS("CPPAG"), 1},    {CS("CFPAG"), 1},     {CS("CLPAG"), 1},
                              {CS("CX01"), 1},      {CS("CX02"), 1},      {CS("PHOTOLIST"), 1}, {CS("UPDCARD"), 1},  {CS("SRHCARD"), 1},
                              {CS("RDRLIST"), 2},   {CS("RNPAG"), 2},     {CS("RPPAG"), 2},    {CS("RFPAG"), 2},     {CS("RLPAG"), 2},
                              {CS("RX02"), 2},      {CS("UPDCTRL"), 2},   {CS("SRHCTRL"), 2},  {CS("NXPAG"), -2},    {CS("PRPAG"), -2},
                              {CS("FRPAG"), -2},    {CS("LSPAG"), -2},    {CS("AX01"), -2},    {CS("AX02"), -2},     {CS("DASHBRD"), 9},
                              {CS("ACCREP"), 15},   {CS("TRANLIST1"), 15}, {CS("TMSREP"), 16}, {CS("TMSRP2"), 16},   {CS("ATTEND"), 16},
                              {CS("ATTND2"), 16},   {CS("OLTRAN1"), 19},  {CS("DATA.XML"), 19}, {CS("WC004"), -3}};
        // Tables 1 to 8 must all have a definition, since the pointer is used without a test.
        for (int n = 1; n <= 8; ++n) {
            const TWebTableDef *def = WebTableDef(n);
            for (const char *command : {def->ListCommand, def->UpdateCommand, def->SearchCommand}) r.insert(QLatin1String(command), def->Right);
        }
        // Taken from WebCommandRight, so that the page check and the command handlers cannot
        // disagree. WC004 is left out because it already stands above with -3.
        for (const char *command : {"PULDR", "SPARAM", "SCSIGNAL", "INSCRD", "DELCRD", "VERCRD", "WC001", "WC002", "WC003", "WC005"})
            r.insert(QLatin1String(command), WebCommandRight(QLatin1String(command)));
        for (int type = 1; type <= 13; ++type) {
            const QString command = QStringLiteral("WX%1").arg(type, 3, 10, QLatin1Char('0'));
            r.insert(command, WebCommandRight(command));
        }
        return r;
    }();
    return rights;
}
} // namespace webcontrol_detail

// The lookup is exact, so the command has to arrive in upper case.
bool WebPageKnown(const QString &command) { return webcontrol_detail::pageRights().contains(command); }

// Answers from the rights string alone, without looking at the station's web control switch, which
// WebCommandAllowed tests. An unknown command is refused, and a right of 0 lets every user
// through.
bool WebPageAllowed(const QString &rights, const QString &command, const QString &argument)
{
    const auto it = webcontrol_detail::pageRights().constFind(command);
    if (it == webcontrol_detail::pageRights().cend()) return false;
    int right = it.value();
    // At this point it is not known whether the form installs or deletes, so either right opens
    // it. The WC004 handler later checks the one the form really asks for.
    if (right == -3) return WebRight(rights, 12) || WebRight(rights, 13);
    if (right == -2) {
        QString key;
        const TWebTableDef *def = WebTableDef(SplitTableKey(argument, key));
        // An argument that names no table names no right to check: refused.
        if (!def) return false;
        right = def->Right;
    }
    return right == 0 || WebRight(rights, right);
}

// There is one list for the whole station, and each verify replaces it whoever started it. That is
// why its first lines are compared before a rectify runs.
QString TWebControl::RectifyListPath() { return FindFileNoCase(ExeDir + QStringLiteral("_RLIST_")); }

// The commands of this class all leave through here. False covers no command layer, a failure and
// no answer; only the last sets unanswered_, which then stays set until the next WebCtrlCommand
// resets it.
bool TWebControl::send(quint8 code, const TReaderTarget &target, const TSendCommandArgs &args)
{
    if (!Commands) {
        DText(999, QStringLiteral("<WebCtrl> no command layer; command ") + QString::number(code) + QStringLiteral(" not sent"));
        return false;
    }
    // The browser is answered: the command's failures are logged and told on the page, not
    // shown in boxes nobody at the station answers.
    TSendCommandArgs peer = args;
    // Changed on a copy, because the caller may send the same arguments again, as the PIN
    // parameter does with codes 15 and 16.
    peer.Report = TCommandReport::Peer;
    if (Commands->Send_Command(code, target, peer)) return true;
    // Sent and never answered (nothing of the run failing outright): it may have been carried out.
    unanswered_ = unanswered_ || Commands->LastRun.OutcomeUnknown();
    return false;
}

// verify removes this file before the command, and GetVerifyReply reads it afterwards, so both
// have to ask here for the path.
QString TWebControl::uploadFile() const { return Commands ? UploadFilePath(Commands->Drv) : ExeDir + QStringLiteral("USER.TMP"); }

// False means either that there is no such reader or that the operator may not use it. Only the
// second case sets refused_, and the callers choose between "Failed" and "Refused" by it. The
// server's shared query is closed before returning, so a caller must take the model through the
// pointer.
bool TWebControl::readerExists(const QString &tag, QString *model)
{
    if (tag.isEmpty() || tag.size() > webcontrol_detail::TagWidth) return false;
    TQuery &q = server_.Query1;
    q.DatabaseName = server_.Db().Query1.DatabaseName;
    if (!server_.Db().RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), tag}}, true)) return false;
    if (model) *model = query_fields::trimmedField(q, QStringLiteral("Controller_Type"));
    q.Close();
    // A controller outside the operator's departmental access group is none of his.
    if (!server_.ServingLimits().Controller(tag)) {
        refuse(tag, QStringLiteral("a controller outside his access group"));
        return false;
    }
    return true;
}

// An operator for all departments passes without a query, so for him the card need not have a row.
// For anyone else the card must exist and belong to one of his departments.
bool TWebControl::cardWithinLimits(const QString &card, const TOperatorLimits &limits)
{
    if (limits.AllDepartments) return true;
    QVariantMap params{{QStringLiteral("c"), card}};
    TQuery q(server_.Db().Query1.DatabaseName);
    return server_.Db().RunSQL(q, QStringLiteral("select card_number from cards where card_number=:c and ") +
                                      LimitCondition(QStringLiteral("user1"), limits.Departments, params, QStringLiteral("dpt")),
                               params, true);
}

// Only notes and logs the refusal; the caller still has to return and to word the answer. The log
// line names the user being served, so callers need not add a second one.
void TWebControl::refuse(const QString &target, const QString &why)
{
    refused_ = true;
    DText(10, QStringLiteral("<WebCtrl> command on ") + target + QStringLiteral(" by [") + server_.ServingUser() + QStringLiteral("] refused: ") + why);
}

// A table name cannot be a bound parameter, so it goes into the statement text and has to be one
// of the program's own constants. The callers pass "output" and "input"; the tag, which comes from
// the browser, is bound.
bool TWebControl::pointExists(const QString &table, const QString &tag)
{
    if (tag.isEmpty() || tag.size() > webcontrol_detail::TagWidth) return false;
    TQuery &q = server_.Query1;
    q.DatabaseName = server_.Db().Query1.DatabaseName;
    const bool found = server_.Db().RunSQL(q, CS("select tag_name, AttachDevice from ") + table + CS(" where tag_name=:t"), {{QStringLiteral("t"), tag}}, true);
    // Read before the query is closed, because the row is gone after that.
    const QString device = found ? query_fields::trimmedField(q, QStringLiteral("AttachDevice")) : QString();
    q.Close();
    // A point of a controller outside the operator's access group is none of his.
    if (found && !server_.ServingLimits().Controller(device)) {
        refuse(tag, QStringLiteral("a point of a controller outside his access group"));
        return false;
    }
    return found;
}

// A key holds both column names parted by "|", and without the bar names.at(1) has nothing to
// read. "Anti PB|anti_pb" with "0" becomes "Anti PB"=:v0 on the local database and anti_pb=:v0 on
// a server, with v0 bound to "0". Callers send only after this returned true.
bool TWebControl::storeReader(const QString &tag, const QVariantMap &values)
{
    // values: column (local name|server name) -> value; one statement, so one operator action
    // changes the row at once or not at all.
    QString sets;
    QVariantMap params{{QStringLiteral("tag"), tag}};
    int i = 0;
    for (auto it = values.begin(); it != values.end(); ++it, ++i) {
        const QStringList names = it.key().split(QLatin1Char('|'));
        const QString mark = QStringLiteral("v%1").arg(i);
        if (!sets.isEmpty()) sets += CS(", ");
        sets += webcontrol_detail::readerColumn(names.at(0).toLatin1().constData(), names.at(1).toLatin1().constData()) + CS("=:") + mark;
        params.insert(mark, it.value());
    }
    TQuery q(server_.Db().Database1.DatabaseName);
    if (server_.Db().RunSQL(q, CS("update rdrmain set ") + sets + CS(" where tag_name=:tag"), params, false)) return true;
    DText(999, QStringLiteral("<WebCtrl> the reader row of ") + tag + QStringLiteral(" was not stored; nothing sent"));
    return false;
}

// Called before the sending, so the trail records what an operator tried, whatever the controller
// answers.
void TWebControl::audit(const QString &target) { WriteToAuditTrail(server_.Db(), QStringLiteral("Web Ctrl"), target); }

// Types 1 to 13 are the WX commands; 14 to 16 and 100 to 111 come only from W_ControllerCommand.
// What tag names depends on the type: a controller for most, an output for 5 and 6, an input for 7
// and 8, and a card number for 10 and 11. Exceptions end here as a failed command and do not reach
// the server.
bool TWebControl::WebCtrlCommand(const QString &tag, const QString &user, int type, QString &reply, const TWebCardRange *range)
{
    using webcontrol_detail::outcomeWord;
    bool ok = false;
    bool shown = true;
    // Both flags are members, so without the reset an earlier command's refusal would word this
    // one's answer.
    refused_ = false;
    unanswered_ = false;
    QString text;
    try {
        TReaderTarget target = TReaderTarget::One(tag);
        TSendCommandArgs args;
        args.ReaderTable = QStringLiteral("rdrmain");
        args.CardTable = QStringLiteral("cards");
        const QString by = CS(" by [") + user + CS("]");
        // The common path of a command to one controller: look it up, write the trail, send.
        // auditText ends with an open bracket, which the user's name and the closing one complete.
        // A refusal has already been logged, so only an unknown controller is logged here.
        const auto readerCommand = [&](quint8 code, const QString &auditText) {
            QString model;
            if (!readerExists(tag, &model)) {
                if (!refused_) DText(20, QStringLiteral("<WebCtrl> no controller ") + tag);
                return false;
            }
            audit(tag + auditText + user + CS("]"));
            return send(code, target, args);
        };
        switch (type) {
        case 1:
            text = InIntern(958, QStringLiteral("Pulse Door Open"));
            ok = readerCommand(13, CS(": PD Open by ["));
            break;
        case 2:
            text = InIntern(792, QStringLiteral("Send Date/Time"));
            ok = readerCommand(5, CS(": Send Date/Time by ["));
            break;
        case 3:
        case 4: {
            const bool on = type == 3;
            text = InIntern(287, QStringLiteral("PLR")) + QLatin1Char(' ') + (on ? InIntern(288, QStringLiteral("ON")) : InIntern(289, QStringLiteral("OFF")));
            // ON and OFF send the same code 14 with the same arguments, so the stored row is the
            // only place where they differ. If storing fails, nothing is sent.
            if (readerExists(tag) && storeReader(tag, {{CS("Permanent Lock Release|permanent_lock_release"), ReaderYesNo(on)}}))
                ok = readerCommand(14, on ? CS(": PLR ON by [") : CS(": PLR OFF by ["));
            break;
        }
        case 5:
        case 6: {
            const bool on = type == 5;
            text = on ? InIntern(601, QStringLiteral("ON Output")) : InIntern(602, QStringLiteral("OFF Output"));
            if (pointExists(QStringLiteral("output"), tag)) {
                audit(tag + (on ? CS(": Output ON by [") : CS(": Output OFF by [")) + user + CS("]"));
                args.CardTable = QStringLiteral("output");
                ok = send(on ? 30 : 31, target, args);
            }
            break;
        }
        case 7:
        case 8: {
            const bool arm = type == 7;
            text = arm ? InIntern(603, QStringLiteral("Arm Sensor")) : InIntern(604, QStringLiteral("Disarm Sensor"));
            // Within the operator's controllers only; then the live point list: a refusal there
            // leaves the controller alone.
            if (!server_.ServingLimits().AllControllers && !pointExists(QStringLiteral("input"), tag)) break;
            // Without a point list, or with a tag that is too long, the answer counts as a refusal
            // by the list, so neither the trail nor the controller is touched.
            const quint8 r = !IORunList || tag.size() > webcontrol_detail::TagWidth ? quint8(IORefused)
                             : arm                                                 ? IORunList->ArmInput(tag)
                                                                                   : IORunList->DisarmInput(tag);
            if (r != IORefused) {
                audit(tag + (arm ? CS(": Sensor armed by [") : CS(": Sensor disarmed by [")) + user + CS("]"));
                args.CardTable = QStringLiteral("input");
                ok = send(arm ? 33 : 34, target, args);
            }
            break;
        }
        case 9:
            // Silences the alarm at the station itself. Nothing is sent to a controller, and a
            // hook that is not set is passed over.
            if (Hooks.OffAlarmBuzzer) Hooks.OffAlarmBuzzer();
            if (Hooks.PointOffAlarm) Hooks.PointOffAlarm();
            reply = InIntern(359, QStringLiteral("Success")) + CS(" !");
            return false;
        case 10:
        case 11: {
            const bool install = type == 10;
            text = (install ? InIntern(111, QStringLiteral("Install")) : InIntern(64, QStringLiteral("Remove"))) + QLatin1Char(' ') + WebHtmlEscape(tag);
            // A card goes to every controller: only for an operator who may use them all, and
            // only a card of his departments.
            const TOperatorLimits limits = server_.ServingLimits();
            // Anything but 1 to 10 digits passes through the chain below with ok still false, so
            // it is answered as failed and nothing is sent.
            const bool number = webcontrol_detail::allDigits(tag) && tag.size() <= 10;
            if (number && !limits.AllControllers) refuse(QStringLiteral("card ") + tag, QStringLiteral("not every controller is within his access group"));
            else if (number && !cardWithinLimits(tag, limits)) refuse(QStringLiteral("card ") + tag, QStringLiteral("a card outside his departments"));
            else if (number) {
                // The target made above took tag for a controller, but here it is a card number.
                // It is replaced by one that addresses all readers, and equal limits narrow the
                // range to this card.
                target = TReaderTarget{};
                target.AllReaders = true;
                args.FromCard = tag;
                args.ToCard = tag;
                audit(CS("All: ") + (install ? CS("Install Card") : CS("Delete Card")) + by);
                ok = send(install ? 38 : 1, target, args);
            }
            break;
        }
        case 12: {
            bool pageMade = false;
            // Returns at once, as case 13 does, because the reply is already complete and the
            // closing lines would write over it.
            ok = verify(tag, user, reply, pageMade);
            return ok;
        }
        case 13:
            return GetRectifyReply(tag, user, reply);
        case 14:
            text = InIntern(286, QStringLiteral("Send Control Signal"));
            ok = readerCommand(14, CS(": Control Signal by ["));
            break;
        case 15:
            text = WebHtmlEscape(tag) + CS(" : ") + InIntern(294, QStringLiteral("Reset Anti-passback"));
            if (readerExists(tag) && storeReader(tag, {{CS("Anti PB|anti_pb"), CS("0")}})) ok = readerCommand(25, CS(": Reset Anti-PB by ["));
            break;
        case 16: {
            // No reply text is made for a range: W_ControllerCommand writes its own line from the
            // returned value.
            shown = false;
            if (!range) break;
            // The limits matter only when not all cards are meant. With AllCards set, limits that
            // are not numbers are sent as empty text instead of stopping the command.
            const bool numbers = webcontrol_detail::allDigits(range->From) && webcontrol_detail::allDigits(range->To) &&
                                 range->From.size() <= 10 && range->To.size() <= 10;
            if (!range->AllCards && !numbers) {
                DText(20, QStringLiteral("<WebCtrl> card range not numbers; nothing sent"));
                break;
            }
            // A range reaches the cards of every department.
            if (!server_.ServingLimits().AllDepartments) {
                refuse(tag, QStringLiteral("a card range reaches departments outside his own"));
                break;
            }
            if (!readerExists(tag)) break;
            args.AllCards = range->AllCards;
            args.FromCard = numbers ? range->From : QString();
            args.ToCard = numbers ? range->To : QString();
            audit(tag + CS(": ") + (range->Install ? CS("Install Card") : CS("Delete Card")) + CS(" (") + args.FromCard + QLatin1Char(',') + args.ToCard + CS(")") + by);
            ok = send(range->Install ? 0 : 1, target, args);
            break;
        }
        default: {
            shown = false;
            // The twelve parameter boxes of the form arrive as 99 plus the box number. PM4 becomes
            // type 103, takes entry 3 of the table and sends code 7, the timers.
            if (type < 100 || type > 111) break;
            static const std::pair<quint8, const char *> params[12] = {
                {5, ": Date/Time Sent by ["},       {3, ": Holiday Sent by ["},       {6, ": CC/PIN Offset Sent by ["},
                {7, ": Timers Sent by ["},          {8, ": Time Zones Sent by ["},    {11, ": ALR TZ Sent by ["},
                {12, ": Auto.PIN Disable TZ Sent by ["}, {9, ": Anti-passback Delay Sent by ["}, {15, ": PIN Code Entry/TZ Sent by ["},
                {26, ": Floor Zone Sent by ["},     {39, ": Lock Release Time Sent by ["}, {24, ": Reset AntiPB Time Sent by ["}};
            const auto &p = params[type - 100];
            QString model;
            if (!readerExists(tag, &model)) break;
            // The model decides the code in two cases. Holidays go as 4 to a compatible model and
            // as 3 to the others; the PIN entry goes as a single 42, or as 15 followed by 16,
            // where a failed 15 keeps 16 from being sent.
            const bool compat = IsCompatModel(model);
            audit(tag + QLatin1String(p.second) + user + CS("]"));
            if (type == 101) ok = send(compat ? 4 : 3, target, args);
            else if (type == 108) ok = compat ? send(42, target, args) : (send(15, target, args) && send(16, target, args));
            else ok = send(p.first, target, args);
            break;
        }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<WebCtrl>") + ExceptionText(e));
        ok = false;
    }
    // Sent and never answered: the browser's user is asked to check, not told it failed.
    const QString outcome = !ok && !refused_ && unanswered_ ? UnknownOutcomeText() : outcomeWord(ok, refused_);
    if (shown) reply = text + CS(" - ") + outcome + CS(" !");
    return ok;
}

// The order matters: check the reader, remove the old upload, ask the controller for its cards,
// and only then read the file. True does not always mean a page, as a controller without cards
// gives a plain message; pageMade tells the two apart.
bool TWebControl::verify(const QString &tag, const QString &user, QString &reply, bool &pageMade)
{
    pageMade = false;
    const QString file = uploadFile();
    if (!readerExists(tag)) {
        reply = refused_ ? InIntern(112, QStringLiteral("Verify and Rectify")) + CS(" - ") + webcontrol_detail::outcomeWord(false, true) + CS(" !")
                         : InIntern(961, QStringLiteral("Failed to Verify Card")) + CS(" !");
        return false;
    }
    // A file left from another controller would be taken for this one's cards if the new upload
    // wrote none, so a file that cannot be removed stops the verify.
    if (QFile::exists(file) && !QFile::remove(file)) {
        DText(999, QStringLiteral("<WebCtrl> the old upload ") + file + QStringLiteral(" could not be removed; verify not started"));
        reply = InIntern(961, QStringLiteral("Failed to Verify Card")) + CS(" !");
        return false;
    }
    audit(tag + CS(": Verify Card by [") + user + CS("]"));
    TReaderTarget target;
    target.FromReader = tag;
    target.ToReader = tag;
    TSendCommandArgs args;
    args.ReaderTable = QStringLiteral("rdrmain");
    args.CardTable = QStringLiteral("cards");
    if (!send(19, target, args)) {
        reply = InIntern(961, QStringLiteral("Failed to Verify Card")) + CS(" !");
        return false;
    }
    // The command succeeded but wrote no file, which is reported as no cards uploaded and not as a
    // failure.
    if (!QFile::exists(uploadFile())) {
        reply = InIntern(690, QStringLiteral("No Cards Uploaded from")) + QLatin1Char(' ') + WebHtmlEscape(tag) + CS(" !");
        return true;
    }
    pageMade = GetVerifyReply(tag, user, reply);
    if (!pageMade) reply = InIntern(961, QStringLiteral("Failed to Verify Card")) + CS(" !");
    return pageMade;
}

// The body is inserted as it is, so callers have to escape whatever text they put into it. The tag
// is used only for the rectify link.
QString TWebControl::ResultPage(const QString &body, bool rectifyLink, const QString &tag)
{
    QString page = CS("<html><Title>") + server_.EditionCaption() + CS(" Web Client</title><head>") +
                   (server_.Hooks.GetSecurityCheck ? server_.Hooks.GetSecurityCheck(server_) : QString()) + CS("</head><body onload=\"startTime()\">") +
                   CharsetMetaTag() + CS("<Img src=title2.jpg>");
    // The link carries the device in brackets before the command: for GATE1 it starts with
    // "_[GATE1]_", followed by the code the server gives for WX013.
    if (rectifyLink)
        page += CS("<a href=\"_[") + WebLinkArgument(tag) + CS("]_") + WebHtmlEscape(server_.GetRNCode(QStringLiteral("WX013"))) +
                CS("\"><Img src=rectify1.jpg></a>");
    page += CS("<a href=\"javascript:history.back()\"><Img src=back1.jpg></a><a href=\"") + WebHtmlEscape(server_.GetRNCode(QStringLiteral("main"))) +
            CS("\"><Img src=home1.jpg></a><br>") + body + CS("</body></html>");
    return page;
}

// Gathers the upload, the reader's slots, its access levels and the card holders, compares them,
// stores the rectify list and builds the page. The list is written before the page, so the rectify
// link cannot lead to the list of an earlier verify; if it cannot be written, there is no page
// either. page is set last and stays untouched on failure.
bool TWebControl::GetVerifyReply(const QString &tag, const QString &user, QString &page)
{
    try {
        QFile f(uploadFile());
        if (f.size() > WebMaxUploadBytes) throw std::runtime_error("upload file too large");
        if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(f.errorString().toStdString());
        // The limit is given again because the file could grow between the size test and the
        // reading.
        const QByteArray upload = f.read(WebMaxUploadBytes);
        f.close();

        QList<QPair<QString, int>> slots;
        QList<QPair<QString, QString>> levels;
        QList<TWebVerifyCard> cards;
        TQuery &q = server_.Query1;
        q.DatabaseName = server_.Db().Query1.DatabaseName;
        if (server_.Db().RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), tag}}, true)) {
            // Columns Acc_TZ0 to Acc_TZ9 become slots 1 to 10. "No Acc" ends the list: with "Day"
            // in the first column and "No Acc" in the second, only "Day" is a usable slot, and the
            // columns after them are not read.
            for (int n = 0; n <= 9; ++n) {
                const QString zone = query_fields::trimmedField(q, CS("Acc_TZ") + QString::number(n));
                slots.append({zone, n + 1});
                if (zone == QLatin1String("No Acc")) break;
            }
        }
        if (server_.Db().RunSQL(q, QStringLiteral("select * from acclvl where reader_tag=:t"), {{QStringLiteral("t"), tag}}, true))
            for (q.First(); !q.Eof(); q.Next())
                levels.append({query_fields::trimmedField(q, QStringLiteral("acc_tag")), query_fields::trimmedField(q, QStringLiteral("acc_Tz"))});
        // Every holder is known to the comparison; only those of the operator's departments
        // are shown and rectified.
        const TOperatorLimits limits = server_.ServingLimits();
        if (server_.Db().RunSQL(q, QStringLiteral("select name, card_number, access_level, user1 from cards order by card_number"), true))
            for (q.First(); !q.Eof(); q.Next())
                cards.append({query_fields::trimmedField(q, QStringLiteral("card_number")), query_fields::field(q, QStringLiteral("name")).trimmed(),
                              query_fields::trimmedField(q, QStringLiteral("access_level")),
                              limits.Department(query_fields::trimmedField(q, QStringLiteral("user1")))});
        // The query is shared with the server's other work, so it is released before the
        // comparison and the file writing.
        q.Close();

        const TWebVerifyResult result = CompareWebVerify(cards, slots, levels, upload);
        if (result.SkippedLines > 0) DText(20, QStringLiteral("Web verify: ") + QString::number(result.SkippedLines) + QStringLiteral(" unreadable upload lines"));
        // The list names its device and session, so a rectify of another device cannot run it.
        QByteArray list = QByteArray(webcontrol_detail::RectifyDevicePrefix) + tag.toUtf8() + "\r\n" + webcontrol_detail::RectifyUserPrefix +
                          user.toUtf8() + "\r\n";
        // One entry a line, the letter directly followed by the card number, as GetRectifyReply
        // takes it apart.
        for (const QString &line : result.Rectify) list += line.toLatin1() + "\r\n";
        QString error;
        if (!ReplaceDurably(ExeDir + QStringLiteral("_RLIST_"), list, &error)) throw std::runtime_error(error.toStdString());
        page = ResultPage(WebVerifyTable(tag, result), !result.AllCorrect, tag);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<>") + ExceptionText(e));
        return false;
    }
}

// Replays the list of the last verify against the same device. Nothing is sent until the list has
// been read, its first lines match this device and user, and the reader has been found within the
// operator's limits. The result is true only if every command succeeded, but the page with one
// line a card is made either way.
bool TWebControl::GetRectifyReply(const QString &tag, const QString &user, QString &page)
{
    const QString failed = InIntern(962, QStringLiteral("Failed to Rectify Card")) + CS(" !");
    try {
        const QString path = RectifyListPath();
        QFile f(path);
        if (!f.exists() || f.size() > WebMaxUploadBytes || !f.open(QIODevice::ReadOnly)) {
            page = failed;
            return false;
        }
        QList<QByteArray> lines = f.readAll().split('\n');
        f.close();
        for (QByteArray &l : lines)
            if (l.endsWith('\r')) l.chop(1);
        const QByteArray devicePrefix(webcontrol_detail::RectifyDevicePrefix), userPrefix(webcontrol_detail::RectifyUserPrefix);
        // If one operator verifies GATE1 and another then verifies GATE2, the first one's rectify
        // finds "@DEVICE GATE2" and stops here. The device must match exactly, the user name in
        // any case. An emptied list has fewer than two lines and stops here too.
        if (lines.size() < 2 || !lines.at(0).startsWith(devicePrefix) || !lines.at(1).startsWith(userPrefix) ||
            QString::fromUtf8(lines.at(0).mid(devicePrefix.size())) != tag ||
            QString::fromUtf8(lines.at(1).mid(userPrefix.size())).compare(user, Qt::CaseInsensitive) != 0) {
            DText(20, QStringLiteral("Web rectify: the list is not of ") + tag);
            page = failed;
            return false;
        }
        // Asked again although the verify has asked already, because the operator's limits or the
        // reader's row may have changed since then.
        if (!readerExists(tag)) {
            page = refused_ ? InIntern(112, QStringLiteral("Verify and Rectify")) + CS(" - ") + webcontrol_detail::outcomeWord(false, true) + CS(" !")
                            : failed;
            return false;
        }
        QString body;
        bool allOk = true;
        for (qsizetype i = 2; i < lines.size(); ++i) {
            const QString line = QString::fromLatin1(lines.at(i));
            // The text after the last line break gives an empty entry, which is passed over.
            if (line.isEmpty()) continue;
            const QChar letter = line.at(0);
            const QString card = line.mid(1, 6).trimmed();
            quint8 code = 0;
            QString auditText, text;
            if (letter == QLatin1Char('I')) {
                code = 38;
                auditText = CS("Rectify.Inst.Card ") + card + CS(" by [") + user + CS("]");
                text = InIntern(567, QStringLiteral("Install Card"));
            } else if (letter == QLatin1Char('D')) {
                code = 1;
                auditText = CS("Rectify.Del.Card by [") + user + CS("]");
                text = InIntern(568, QStringLiteral("Delete Card"));
            } else if (letter == QLatin1Char('T')) {
                code = 43;
                auditText = CS("Rectify.TZ.Card ") + card + CS(" by [") + user + CS("]");
                text = InIntern(965, QStringLiteral("Update Time Zone"));
            } else {
                // A line with another letter is passed over: it sends nothing, shows nothing and
                // does not count as a failure.
                continue;
            }
            bool ok = false;
            // An entry whose card is not a number is shown as failed without anything being sent.
            if (webcontrol_detail::allDigits(card)) {
                audit(auditText);
                TReaderTarget target;
                target.FromReader = tag;
                target.ToReader = tag;
                TSendCommandArgs args;
                args.ReaderTable = QStringLiteral("rdrmain");
                args.CardTable = QStringLiteral("cards");
                args.FromCard = card;
                args.ToCard = card;
                ok = send(code, target, args);
            }
            // One failure makes the whole result false but does not end the loop, so the remaining
            // cards still get their commands.
            allOk = allOk && ok;
            body += text + QLatin1Char(' ') + WebHtmlEscape(card) + CS(" - ") + webcontrol_detail::resultWord(ok) + CS(".<br>");
        }
        QString error;
        // Emptied even when some commands failed, so that loading the page again does not send
        // them a second time. A new verify is needed to build the next list. If the emptying
        // fails, that is only logged, because the commands have already gone out.
        if (!ReplaceDurably(ExeDir + QStringLiteral("_RLIST_"), QByteArray(), &error)) DText(999, QStringLiteral("<WebCtrl> ") + error);
        // Reached when the first lines were in order but no instruction followed them.
        if (body.isEmpty()) body = CS("Error to rectify : no list found.");
        page = ResultPage(body, false, tag);
        return allOk;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<WebCtrl>") + ExceptionText(e));
        page = failed;
        return false;
    }
}

// Runs one posted form for several devices. TCT gives the number of boxes and CB1, CB2 and so on
// hold the tags of the ticked ones, while the other fields apply to each device alike. The type is
// the number of the WC command, with 1 handled by the default case. The answer lists one line for
// each device, or is the page of a verify.
QString TWebControl::W_ControllerCommand(int type, const QString &user)
{
    try {
        const TWebParamTable &params = server_.Params();
        // A request with fewer than three fields is answered as failed before any device is looked
        // at.
        if (params.Count < 3) return server_.HTML_Message(InIntern(581, QStringLiteral("Failed to execute.")), QLatin1Char('M'));
        const auto field = [&params](const QString &name) {
            QString value, extra;
            GetValue(params, name, value, extra, false);
            return value;
        };
        bool tctOk = false;
        // A count that is not a number or is negative becomes 0, so the loop does not run and the
        // page has no result lines.
        int tct = field(QStringLiteral("TCT")).trimmed().toInt(&tctOk);
        if (!tctOk || tct < 0) tct = 0;
        // No form holds more boxes than a request holds fields.
        tct = qMin(tct, TWebParamTable::Capacity);
        // Thirteen places, so that a box can be read under its own number; place 0 stays unused.
        QStringList pm(13);
        for (int k = 1; k <= 12; ++k) pm[k] = field(CS("PM") + QString::number(k));
        const QString scs = field(QStringLiteral("SCS"));
        const QString cdb = field(QStringLiteral("CDB"));
        QString lines, reply, lastVerifyPage;
        bool lastVerifyOk = false;
        for (int n = 1; n <= tct; ++n) {
            const QString tag = field(CS("CB") + QString::number(n));
            if (tag.isEmpty()) continue;
            // Reset here as well as in WebCtrlCommand, because case 3 calls readerExists directly
            // and may never get as far as that method. Otherwise one device's refusal would show
            // on the next device's line.
            refused_ = false;
            bool ok = false;
            QString operation;
            switch (type) {
            case 2:
                operation = InIntern(315, QStringLiteral("Send Parameters"));
                // A device gets only its own result; nothing sent is a failure.
                for (int k = 1; k <= 12; ++k)
                    if (!pm.at(k).isEmpty()) ok = WebCtrlCommand(tag, user, 99 + k, reply);
                break;
            case 3: {
                operation = InIntern(286, QStringLiteral("Send Control Signals"));
                // Starts as true so that a form without SCS still gets past the test on ok below
                // and can run the anti-passback reset alone.
                ok = true;
                if (scs == QLatin1String("Y")) {
                    const auto yesNo = [](const QString &v) { return v == QLatin1String("Y") || v == QLatin1String("N"); };
                    // The length is tested because the comparison is one of texts: "10" lies
                    // between "0" and "3" and would pass without it.
                    const bool valid = yesNo(pm.at(1)) && yesNo(pm.at(2)) && yesNo(pm.at(3)) && pm.at(4).size() == 1 &&
                                       pm.at(4) >= QLatin1String("0") && pm.at(4) <= QLatin1String("3");
                    // Each step runs only if the one before succeeded. The four settings go into
                    // the reader's row in one statement, and the control signal follows only when
                    // they are stored.
                    ok = valid && readerExists(tag) &&
                         storeReader(tag, {{CS("Permanent Lock Release|permanent_lock_release"), ReaderYesNo(pm.at(1) == QLatin1String("Y"))},
                                           {CS("Inhibit Access|inhibit_access"), ReaderYesNo(pm.at(2) == QLatin1String("Y"))},
                                           {CS("Pin Mode|pin_mode"), ReaderYesNo(pm.at(3) == QLatin1String("Y"))},
                                           {CS("Anti PB|anti_pb"), pm.at(4)}}) &&
                         WebCtrlCommand(tag, user, 14, reply);
                }
                if (ok && pm.at(5) == QLatin1String("Y")) ok = WebCtrlCommand(tag, user, 15, reply);
                break;
            }
            case 4: {
                // Only "1" installs; any other value deletes. The WC004 handler in InstallWebPages
                // makes the same test to choose the right, so both have to change together.
                const bool install = cdb == QLatin1String("1");
                operation = install ? InIntern(567, QStringLiteral("Install Card")) : InIntern(568, QStringLiteral("Delete Card"));
                TWebCardRange range;
                range.Install = install;
                range.AllCards = field(QStringLiteral("ALC")) == QLatin1String("Y");
                range.From = field(QStringLiteral("CFR")).trimmed();
                range.To = field(QStringLiteral("CTO")).trimmed();
                ok = WebCtrlCommand(tag, user, 16, reply, &range);
                break;
            }
            case 5:
                operation = InIntern(112, QStringLiteral("Verify and Rectify"));
                ok = WebCtrlCommand(tag, user, 12, reply);
                // A verify can succeed with a mere message when the controller sent no cards; such
                // a result appears as a line and not as the page.
                lastVerifyOk = ok && reply.startsWith(QLatin1String("<html>"));
                if (lastVerifyOk) lastVerifyPage = reply;
                break;
            default:
                operation = InIntern(958, QStringLiteral("Pulse Door Open"));
                ok = WebCtrlCommand(tag, user, 1, reply);
                break;
            }
            lines += CS("*  ") + WebHtmlEscape(tag) + CS(" (") + operation + CS(") - ") + webcontrol_detail::outcomeWord(ok, refused_) + CS(" !<BR>");
        }
        // The flag belongs to the last ticked device, and so does the rectify list on disk, which
        // each verify replaces. The page returned is therefore the one whose rectify link matches
        // that list.
        if (type == 5 && lastVerifyOk) return lastVerifyPage;
        const bool chinese = LangIDs.LanguageID == 1 || LangIDs.LanguageID == 2;
        return CS("<html><Title>") + server_.EditionCaption() + CS(" Web Client</title><head>") +
               (server_.Hooks.GetSecurityCheck ? server_.Hooks.GetSecurityCheck(server_) : QString()) + CS("</head><body onload=\"startTime()\">") +
               CharsetMetaTag() + CS("<Img src=title2.jpg><a href=\"javascript:history.back()\"><Img src=") +
               (chinese ? CS("btn_back_gb.jpg") : CS("back1.jpg")) + CS("></a><a href=\"") + WebHtmlEscape(server_.GetRNCode(QStringLiteral("main"))) +
               CS("\"><Img src=home1.jpg></a><hr>") + lines + CS("</body></html>");
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<W.CtrlCmd>") + ExceptionText(e));
        return server_.HTML_Message(InIntern(581, QStringLiteral("Failed to execute.")), QLatin1Char('M'));
    }
}

// ---- registration ----

bool WebCommandAllowed(TWebServer &server, const QString &user, int right)
{
    // The station's switch comes first, so with web control off even a command that needs no right
    // is refused.
    if (!IniCfg.WebServer.WebControl) return false;
    return right == 0 || WebRight(server.Sessions().GetWebAccessString(user), right);
}

QByteArray WebRefusal(TWebServer &server)
{
    // Web control off refuses every such command whatever the user's rights: say that.
    if (!IniCfg.WebServer.WebControl) return server.HTML_Message(CS("Web control is off at this station !"), QLatin1Char('M')).toUtf8();
    return WebNoRightPage(server);
}

QByteArray WebNoRightPage(TWebServer &server) { return server.HTML_Message(CS("No right for this command !"), QLatin1Char('M')).toUtf8(); }

// Connects the pages and commands to the server. The handlers keep references to the server, the
// pages and the control object, so all three must live as long as the server may call them. The
// screens, the WX links and the WC forms each check the user's right inside their handler, before
// any work is done.
void InstallWebPages(TWebServer &server, TWebPages &pages, TWebControl &control)
{
    server.Hooks.GetMain = [&pages](TWebServer &, const QString &user) { return pages.GetMain(user); };
    server.Hooks.GetSecurityCheck = [&pages](TWebServer &) { return pages.GetSecurityCheck(); };
    const auto page = [&server](const QString &command, std::function<QString()> make) {
        // make is captured by value, because the std::function handed in is gone once this helper
        // returns.
        server.SetGetCommand(command, [make](TWebRequestContext &, QString &) { return make().toUtf8(); });
    };
    page(QStringLiteral("CAM1"), [&pages] { return pages.GetCameraHTML(1); });
    page(QStringLiteral("DASHBRD"), [&pages] { return pages.GetDashBoard(); });
    page(QStringLiteral("QVHLP"), [&pages] { return pages.GetHelp(QStringLiteral("H")); });
    page(QStringLiteral("QVABT"), [&pages] { return pages.GetHelp(QStringLiteral("A")); });
    const char *const screens[6] = {"PULDR", "SPARAM", "SCSIGNAL", "INSCRD", "DELCRD", "VERCRD"};
    for (int n = 1; n <= 6; ++n) {
        const QString command = QLatin1String(screens[n - 1]);
        // n and command are copied, as both change or end with the loop; the page objects are kept
        // by reference.
        server.SetGetCommand(command, [&server, &pages, n, command](TWebRequestContext &c, QString &) {
            if (!WebCommandAllowed(server, c.User, WebCommandRight(command))) return WebRefusal(server);
            return pages.GetControllerScrn(n).toUtf8();
        });
    }
    for (int type = 1; type <= 13; ++type) {
        const QString command = QStringLiteral("WX%1").arg(type, 3, 10, QLatin1Char('0'));
        server.SetLineCommand(command);
        server.SetGetCommand(command, [&server, &control, type, command](TWebRequestContext &c, QString &) {
            if (!WebCommandAllowed(server, c.User, WebCommandRight(command))) return WebRefusal(server);
            const QString tag = WebArgumentText(c.Argument);
            QString reply;
            // A rectify page is shown even when ok is false, because it tells card by card which
            // command failed. A verify counts as a page only if it succeeded.
            const bool ok = control.WebCtrlCommand(tag, c.User, type, reply);
            // The verify and rectify pages come whole; every other result is a message.
            if ((type == 12 && ok && reply.startsWith(QLatin1String("<html>"))) || (type == 13 && reply.startsWith(QLatin1String("<html>"))))
                return reply.toUtf8();
            return server.HTML_Message(reply, QLatin1Char('M')).toUtf8();
        });
    }
    for (int type = 1; type <= 5; ++type) {
        const QString command = QStringLiteral("WC%1").arg(type, 3, 10, QLatin1Char('0'));
        server.SetLineCommand(command);
        server.SetPostCommand(command, [&server, &control, type, command](TWebRequestContext &c, QString &) {
            // For WC004 the table's right is replaced by the one for the form's real action: 12 to
            // install, 13 to delete. The value comes from the same parameters that
            // W_ControllerCommand reads afterwards, so the action checked is the action carried
            // out.
            int right = WebCommandRight(command);
            if (type == 4) {
                QString cdb, extra;
                GetValue(server.Params(), QStringLiteral("CDB"), cdb, extra, false);
                right = cdb == QLatin1String("1") ? 12 : 13;
            }
            if (!WebCommandAllowed(server, c.User, right)) return WebRefusal(server);
            return control.W_ControllerCommand(type, c.User).toUtf8();
        });
    }
}
