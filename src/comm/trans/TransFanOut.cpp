/*
 * Hands one saved transaction on to attendance, exports, web, displays, alarm hooks and printer.
 * Run goes through them in a fixed order, with settings, hooks and the transaction's code deciding
 * what a step does, and each step reads the same constant TSavedTrans. Windows and other
 * subsystems are reached through Hooks, which are tested before they are called here, so an empty
 * hook drops just its own output. Run also leaves results in the global PointStateText and in
 * LastMsgCaption. ConditionRules is a separate entry and does not depend on Run.
 */
#include "comm/trans/TransFanOut.h"

#include "comm/trans/AreaTrace.h"
#include "comm/trans/AttendanceLinks.h"
#include "comm/trans/CondRules.h"
#include "comm/trans/LiveTable.h"
#include "comm/trans/OnlineLines.h"
#include "comm/trans/RawExport.h"
#include "comm/trans/TransLookup.h"
#include "comm/trans/TransPrinter.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/Compat.h"

#include <QDir>
#include <QFile>

namespace {
constexpr quint32 kRed = 0xFF0000, kNavy = 0x000080;
// Codes of system messages, always shown on the status line.
constexpr const char *kSystemCodes = "RSTU[]\\/";
bool codeIn(QChar code, const char *set) { return !code.isNull() && QString::fromLatin1(set).contains(code); }
bool entryOrExit(QChar code) { return code == QLatin1Char('0') || code == QLatin1Char('9'); }
// Position unit (from 1) of a per-controller filter reads "1".
bool unitSelected(const QString &filter, int unit) { return unit >= 1 && unit <= filter.size() && filter.at(unit - 1) == QLatin1Char('1'); }
QString yyyymmdd(const QDate &d) { return d.toString(QStringLiteral("yyyyMMdd")); }
// Year, month and day for a display that shows the year first.
QString yearFirst(const TSavedTrans &t) { return QString::number(Date().year()) + QLatin1Char('/') + t.dateText.mid(3, 2) + QLatin1Char('/') + t.dateText.left(2); }
} // namespace

TTransFanOut::TTransFanOut(StationDb &db)
    : db_(db), online_(std::make_unique<TOnlineTable>(db)), printer_(std::make_unique<TTransPrinter>()),
      attendance_(std::make_unique<TAttendanceLinks>(db)), cond_(std::make_unique<TCondRules>(db))
{
    printer_->InitPtr();
    // Hooks is read when the call comes, not now, so a unitOf set after construction still takes
    // effect. Without one the unit is 0.
    attendance_->unitOf = [this](const QString &device) { return Hooks.unitOf ? Hooks.unitOf(device) : 0; };
}

TTransFanOut::~TTransFanOut() = default;

// Shows shownCard and shownName with the full date, where LineText takes card and name as they are
// and only day and month.
QString TTransFanOut::StatusLine(const TSavedTrans &t)
{
    return Format(QStringLiteral("%s %s %-12s %-6s %-20s %s"), FormatDateTime(QStringLiteral("dd/mm/yyyy"), t.transDate), t.timeText, t.device,
                  t.shownCard, t.shownName, t.transText);
}

QString TTransFanOut::LineText(const TSavedTrans &t)
{
    const QString date = YmdDates ? t.dateText.mid(3, 2) + QLatin1Char('/') + t.dateText.left(2) : t.dateText;
    return Format(QStringLiteral("%-12s %s %s %-12s %-6s %-20s %s"), t.device, date, t.timeText, t.location, t.card, t.name, t.transText);
}

// The three branches exclude each other: once one of the five links in the first test is on,
// neither the Zolun link nor the PZP file gets the transaction, even when the controller filter or
// the code turns it away.
void TTransFanOut::attendance(const TSavedTrans &t)
{
    const auto &o = IniCfg.Options;
    // The record has to start with eight characters of date and time: "25030915" gives ddmm "2503"
    // and hhnn "0915".
    const QString ddmm = t.record.mid(0, 4), hhnn = t.record.mid(4, 4);
    if (o.ZWTMS || o.Vandrel_Link || o.ZarvTime_Link || o.Sulcrin_Link || o.PZPSQL_Link) {
        // An empty filter lets each unit through. Otherwise the unit's own position must hold "1":
        // with "0010" unit 3 passes, while unit 5 lies past the end and is refused.
        if (!o.TMSControllers.isEmpty() && !unitSelected(o.TMSControllers, t.unit)) {
            DText(10, QStringLiteral("TMS Filtered: [") + QString::number(t.unit) + QStringLiteral("] ") + t.record);
            return;
        }
        if (codeIn(t.code, "09<>") || (!t.code.isNull() && o.TMSTrans.contains(t.code))) {
            attendance_->InsertIfFILO(t.staff, ddmm, hhnn, t.card, t.code);
            if (Hooks.reprocessThis) {
                Hooks.reprocessThis(t.staff, yyyymmdd(t.transDate));
                // The times are compared as text, which orders them rightly while both have four
                // digits. With a cut-off of "0500", a record at "0130" has the day before
                // re-processed as well, after its own day.
                if (hhnn < o.PZPCutOffTime) Hooks.reprocessThis(t.staff, yyyymmdd(t.transDate.addDays(-1)));
            }
        }
    } else if (o.Zolun_Link && entryOrExit(t.code)) {
        attendance_->Raw2Zolun(t.staff, ddmm, hhnn, t.card, t.code);
    } else if (o.PZPPZMFormat) {
        attendance_->DumpToPZPFile(t.staff, t.record);
    }
}

void TTransFanOut::webServer(const TSavedTrans &t)
{
    const QString webDate = YmdDates ? yearFirst(t) : t.dateText;
    if (Hooks.insertWebTran)
        Hooks.insertWebTran(t.device, webDate, t.timeText, t.location, t.card, t.name, t.transText, IsAlarmTrans(t.reportingDevice, QString(t.code)));
    if (t.code.isNull() || !IniCfg.WebServer.SnapShotTrans.contains(t.code)) return;
    const QString shot = ExeDir + QStringLiteral("1.jpg");
    // The old picture is removed so that one found after the hook is new. The hook has to finish
    // writing 1.jpg before it returns, since the file is looked for straight away.
    QFile::remove(shot);
    if (Hooks.webSnapShot) Hooks.webSnapShot();
    if (!QFile::exists(shot)) return;
    if (Hooks.showSnapShot)
        Hooks.showSnapShot(shot, QStringLiteral("[ ") + t.device + QStringLiteral(" ]"),
                           t.dateText + QStringLiteral("  ") + t.timeText + QStringLiteral("  ") + t.card + QStringLiteral("  ") + t.transText);
    QDir().mkpath(ExeDir + QStringLiteral("SnapShots"));
    const QDateTime at(t.transDate, t.transTime);
    // Device D1, card 123 and code 0 on 25 March 2025 at 09:15:00 give
    // "[D1]_250325091500_123_0.jpg".
    const QString target = ExeDir + QStringLiteral("SnapShots/[") + t.device + QStringLiteral("]_") + FormatDateTime(QStringLiteral("yymmdd"), at) +
                           FormatDateTime(QStringLiteral("hhnnss"), at) + QLatin1Char('_') + t.card + QLatin1Char('_') + t.code + QStringLiteral(".jpg");
    // QFile::copy does not overwrite, so a picture already under this name has to go first.
    QFile::remove(target);
    if (!QFile::copy(shot, target)) DText(999, QStringLiteral("<SnapShot>cannot copy to ") + target);
}

void TTransFanOut::liveDisplay(const TSavedTrans &t, bool alarm)
{
    if (IniCfg.Options.NewOnlineGrid) {
        if (NetEdition && StationRole == QLatin1String("C")) return;
        const QString date = YmdDates ? yearFirst(t) : t.dateText + QLatin1Char('/') + QString::number(Date().year());
        if (Online) Online->AppendOneLine(t.device, date, t.timeText, t.staff, t.card, t.name, t.transText, QString(t.code), QStringLiteral("0"));
        return;
    }
    // An alarm takes precedence over a system code: type 2 for an alarm, 4 for a system code
    // without one, 1 for the rest.
    const int type = alarm ? 2 : codeIn(t.code, kSystemCodes) ? 4 : 1;
    online_->Append(t, type);
}

void TTransFanOut::printer(const TSavedTrans &t, const QString &line)
{
    // A standard exception from the printer ends here in the error log, so it does not reach the
    // caller of Run. The line is given to AddLine even when DirectPrint is off.
    try {
        printer_->AddLine(line);
        if (!IniCfg.AccessReport.DirectPrint) return;
        if (!printer_->DirectPrintLine(line)) {
            const QString text = IntlMode ? GetIText(663) : QStringLiteral("Printer is not ready");
            if (Hooks.showUserStatus) Hooks.showUserStatus(text);
        }
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("PRN Q : ") + QString::number(printer_->PrintLineCount) + QStringLiteral(" : ") + ExceptionText(e));
    }
    Q_UNUSED(t);
}

void TTransFanOut::Run(const TSavedTrans &t)
{
    const auto &o = IniCfg.Options;
    // 2. Attendance.
    if (IniCfg.AccessReport.TimeClock) attendance(t);
    // 3. Raw export.
    if (IniCfg.RawFormat.Enable && entryOrExit(t.code)) {
        if (IniCfg.RawFormat.Controllers.isEmpty() || unitSelected(IniCfg.RawFormat.Controllers, t.unit))
            DumpToText(t.device, t.staff, t.card, t.code, t.transDate, t.transTime, Hooks.unitOf);
        else
            DText(10, QStringLiteral("RAW Filtered: [") + QString::number(t.unit) + QStringLiteral("] ") + t.record);
    }
    // 4. Web agent.
    if (IniCfg.WebAgent.Enabled && (IniCfg.WebAgent.AllTrans || entryOrExit(t.code)))
        attendance_->DumpWA(t.device, yyyymmdd(t.transDate), t.transTime.toString(QStringLiteral("HHmm")), t.card, t.code);
    // 5. Area tracking.
    if (o.ExtendedAreaTrace && entryOrExit(t.code))
        UpdateExtAreaT(db_, t.device, yyyymmdd(t.transDate), t.transTime.toString(QStringLiteral("HHmm")), t.card, QString(t.code), t.shownName,
                       t.staff, t.user1, t.area);
    // 6. Web server.
    if (IniCfg.WebServer.WebEnabled) webServer(t);
    // 7. Car-park counters.
    if (!o.CarParkCounters.isEmpty() && Hooks.updateCarParkCount) Hooks.updateCarParkCount(t.unit, t.device, t.code);
    // 8. New interface.
    if (o.NewInterface && Hooks.showNewTranPanel) Hooks.showNewTranPanel(LineText(t), t.code, t.photoFile);
    // 9. Live display.
    const bool alarm = IsAlarmTrans(t.reportingDevice, QString(t.code));
    liveDisplay(t, alarm);
    // 10. Alarm.
    quint32 colour = kNavy;
    if (alarm) {
        colour = kRed;
        // These codes skip the reader's mark and the "ALARM" point state, but they keep the red
        // colour and still sound the buzzer below.
        if (!codeIn(t.code, "XYABCGHIJMNOPQEF")) {
            // A card or reader alarm marks its reader.
            if (Hooks.setAlarmMark) Hooks.setAlarmMark(t.reportingDevice, QLatin1Char('A'));
            PointStateText = QStringLiteral("ALARM");
            if (Hooks.pointInAlarm) Hooks.pointInAlarm(t.device, QStringLiteral("Reader"));
        }
        if (IniCfg.CommSetting.BuzzerOnAlarm && Hooks.onAlarmBuzzer) Hooks.onAlarmBuzzer();
    }
    // 11. Status line.
    const QString line = StatusLine(t);
    // sbarFilter lists the codes to show; a system code is shown even when the filter leaves it
    // out. A transaction that is not shown leaves LastMsgCaption as it was.
    if ((!t.code.isNull() && t.sbarFilter.contains(t.code)) || codeIn(t.code, kSystemCodes)) {
        LastMsgCaption = line;
        if (Hooks.showLastMsg) Hooks.showLastMsg(line, colour);
    }
    // 12. Printer: each transaction prints its own status line, shown or not.
    if (IniCfg.CommSetting.OnLinePrinting && !codeIn(t.code, "abcd")) printer(t, line);
}

void TTransFanOut::ConditionRules(const TSavedTrans &t)
{
    // The queued alerts describe this transaction, whether or not the status line shows it.
    if (TCondRules::Apply(t.device)) cond_->Run(t, t.device, StatusLine(t));
}
