// The event side of the I/O modules: status changes become sensor events, every module
// event becomes one transaction row and one online line, sensor events look up their
// reactions, time zones arm sensors and switch outputs, outputs go off after their
// duration, and the operator's point commands act on the modules.

#include "devices/iomodule/IOModules.h"

#include "access/Holidays.h"
#include "comm/poll/CommEngine.h"
#include "comm/trans/ActionQueue.h"
#include "comm/trans/AlarmPoints.h"
#include "comm/trans/OnlineLines.h"
#include "comm/trans/TransDayTables.h"
#include "comm/trans/TransFanOut.h"
#include "comm/trans/TransLookup.h"
#include "comm/trans/TransSaver.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationRole.h"
#include "core/StopWaits.h"
#include "platform/Compat.h"
#include "platform/IniFile.h"
#include "platform/QueryFields.h"

using namespace iomodule;
using query_fields::trimmedField;

namespace {
// "hhmm" of a timer column: a time value (local tables) or a text such as "0800" or "08:00".
QString hhmm(const TField &f)
{
    // Typed values are turned into the same four digits a text gives, so 08:00 is "0800" either
    // way and the results can be joined into one timer string.
    if (f.Value.typeId() == QMetaType::QTime) return f.Value.toTime().toString(QStringLiteral("HHmm"));
    if (f.Value.typeId() == QMetaType::QDateTime) return f.Value.toDateTime().time().toString(QStringLiteral("HHmm"));
    return TimerHhMm(f.AsString());
}
// A timer is sixteen digits, two windows of start and end. In "0800120013001700" window 2 starts
// at position 8 and runs from "1300" to "1700". Comparing as text works because all times have
// four digits. The end is outside the window: 1659 is in, 1700 is not, and equal start and end
// match nothing.
bool inWindow(const QString &timer, int window, const QString &t)
{
    const QString start = timer.mid(8 * (window - 1), 4), end = timer.mid(8 * (window - 1) + 4, 4);
    return start <= t && t < end;
}
} // namespace

// ====================================================================== status decoding

void TIOModules::GenUMZTrans(int module, const QString &status)
{
    try {
        if (module < 1 || module > Count() || !IsDecodableStatus(status)) return;
        IOModuleUnit &u = Unit(module);
        // Handled before the comparison with the last status, so a restart resets the states even
        // when the status digits have not changed.
        if (RestartFlag(status)) {
            u.Outputs = QStringLiteral("00000000");
            // A point that is not defined stays so: only defined sensors are reset.
            for (int i = 0; i < SensorCount; ++i)
                if (u.States[i] != QLatin1Char('X')) u.States[i] = u.Modes[i] == QLatin1Char('S') ? QLatin1Char('0') : QLatin1Char('D');
        }
        // LastStatus must still hold the previous status here, and this method does not update it.
        // Eight characters from position 2 are compared without regard to case; when they are
        // equal no input is looked at.
        if (status.mid(2, 8).toUpper() == u.LastStatus.mid(2, 8).toUpper()) return;
        const QString levels = InputLevels(status);
        for (int n = 1; n <= SensorCount; ++n) {
            const int i = n - 1;
            if (u.States[i] == QLatin1Char('X')) continue;
            const QChar level = levels[i];
            QChar code;
            if (u.Modes[i] == QLatin1Char('A')) {
                // Only an armed sensor can raise the alarm. Moving to 'M' makes it a single event:
                // with normal '0', the first level '1' gives code 'A', and further statuses at '1'
                // give nothing, because the state is no longer 'A'.
                if (u.States[i] == QLatin1Char('A') && level != u.Normals[i]) {
                    u.States[i] = QLatin1Char('M');
                    code = QLatin1Char('A');
                    PointStateText = QStringLiteral("ALARM");
                    if (Points) Points->PointInAlarm(u.SensorTags[i], QStringLiteral("Sensor"));
                }
            } else if (level != u.StatusLevels[i]) {
                // Sensors in other modes report each change of level, 'I' for a change to '1' and
                // 'J' for one to anything else. The level is stored at once, so the same level is
                // not reported again.
                code = level == QLatin1Char('1') ? QLatin1Char('I') : QLatin1Char('J');
                u.StatusLevels[i] = level;
                u.States[i] = level;
            }
            if (code.isNull()) continue;
            QString tag;
            if (getSensorTag(n, module, tag)) UMZ_SaveTrans(tag, code, n);
            else DText(999, QStringLiteral("Failed to get Sensor tag: Pnt=") + QString::number(n));
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UMZ.GTr> ") + ExceptionText(e));
    }
}

// Goes from module index to logical point, from there to the module's tag in UMZmain, and then to
// the input attached to that tag at point n. It is false when either row is missing or the
// sensor's tag is blank.
bool TIOModules::getSensorTag(int n, int module, QString &tag)
{
    try {
        TQuery q;
        if (!run(q, QStringLiteral("select * from UMZmain where Logical_Point=:p"), {{QStringLiteral("p"), QString::number(Unit(module).LogicalPoint)}}, true))
            return false;
        const QString device = trimmedField(q, QStringLiteral("tag_name"));
        if (!run(q, QStringLiteral("select * from input where AttachDevice=:d and AttachDevicePointNo=:n"),
                 {{QStringLiteral("d"), device}, {QStringLiteral("n"), QString::number(n)}}, true))
            return false;
        tag = trimmedField(q, QStringLiteral("Tag_Name"));
        return !tag.isEmpty();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UMZ.GST> ") + ExceptionText(e));
        return false;
    }
}

// ====================================================================== event rows

QString TIOModules::newRowKey(const QDateTime &at)
{
    // Twelve digits of date and time and the last two digits of the milliseconds: 6 May 2024
    // 07:08:09.123 gives "24050607080923".
    if (station_role::serverKind())
        return at.toString(QStringLiteral("yyMMddHHmmss")) + QStringLiteral("%1").arg(at.time().msec() % 100, 2, 10, QLatin1Char('0'));
    // The local tables key their rows by the saver's stamp.
    QString key = Saver ? Saver->NewRecordKey() : QString();
    if (key.isEmpty()) {
        // Days since 30/12/1899 as the local rows count them, kept rising within the run.
        const double stamp = QDate(1899, 12, 30).daysTo(at.date()) + at.time().msecsSinceStartOfDay() / 86400000.0;
        // Noon on 1 January 2024 is 45292.5. Two events in the same millisecond, or a clock set
        // back, would give a key that does not rise, so the key is at least the last one plus 1e-8
        // days, just under a millisecond. Ten decimals keep that step visible in the text.
        lastLocalKey_ = std::max(stamp, lastLocalKey_ + 1e-8);
        key = QString::number(lastLocalKey_, 'f', 10);
    }
    return key;
}

// Writes the row in the form of the store in use: fifteen values by position on a server, named
// columns in the local day table. The key comes from the caller and is never made here, so a later
// retry writes the same key and rowExists can recognise it.
bool TIOModules::writeRow(const QString &key, const QDateTime &at, const QString &pointText, const QString &tag, QChar code)
{
    TQuery q;
    if (station_role::serverKind()) {
        QVariantMap p{{QStringLiteral("v1"), key},
                      {QStringLiteral("v2"), at.toString(QStringLiteral("HHmm")) + QStringLiteral("00")},
                      {QStringLiteral("v3"), query_fields::text(pointText)},
                      {QStringLiteral("v4"), at.toString(QStringLiteral("yyyyMMdd"))},
                      {QStringLiteral("v5"), tag},
                      {QStringLiteral("v13"), QString(code)},
                      {QStringLiteral("v15"), QStringLiteral("0")}};
        for (int i : {6, 7, 8, 9, 10, 11, 12, 14}) p.insert(QStringLiteral("v%1").arg(i), QStringLiteral(""));
        // No column names are given, so the values must keep the order and number of the table's
        // columns.
        return run(q, QStringLiteral("insert into trans values(:v1,:v2,:v3,:v4,:v5,:v6,:v7,:v8,:v9,:v10,:v11,:v12,:v13,:v14,:v15)"), p, false);
    }
    // The local tables keep today's rows in "Trans", keyed by the saver's row stamp.
    TTransDayTables days(db_);
    const QString table = TTransDayTables::TableFor(at.date(), at.date());
    // A missing day table is created before the insert. rowExists does not create one, and takes
    // its absence to mean that the row was never written.
    if (!days.TableExists(table)) days.MakeTranFile();
    // Seconds are dropped in both stores: an event at 07:08:09 is stored as "070800" on a server
    // and "07:08:00" here. The full moment survives only in the key and in the pending entry.
    const QVariantMap p{{QStringLiteral("seq"), key.toDouble()},
                        {QStringLiteral("dev"), tag},
                        {QStringLiteral("date"), at.date().toString(QStringLiteral("yyyy-MM-dd"))},
                        {QStringLiteral("time"), QTime(at.time().hour(), at.time().minute()).toString(QStringLiteral("HH:mm:ss"))},
                        {QStringLiteral("card"), query_fields::text(pointText)},
                        {QStringLiteral("code"), QString(code)},
                        {QStringLiteral("e"), QStringLiteral("")},
                        {QStringLiteral("type"), QStringLiteral("0")}};
    return run(q,
               QStringLiteral("insert into ") + table +
                   QStringLiteral(" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Location\", \"Card No\", \"Name\", \"user1\", "
                                  "\"user2\", \"user3\", \"Staff No\", \"Trans Code\", \"Type\") values (:seq, :dev, :date, :time, "
                                  ":e, :card, :e, :e, :e, :e, :e, :code, :type)"),
               p, false);
}

// Has three answers: true for a stored row, false for one surely absent, and no value when the
// lookup itself failed. Callers must keep the last two apart, or a failed query would lead to a
// second row for the same event.
std::optional<bool> TIOModules::rowExists(const PendingRow &r)
{
    TQuery q;
    bool found;
    if (station_role::serverKind()) {
        found = run(q, QStringLiteral("select seqno from trans where seqno=:k and device_name=:t and trans_code=:c"),
                    {{QStringLiteral("k"), r.key}, {QStringLiteral("t"), r.tag}, {QStringLiteral("c"), QString(r.code)}}, true);
    } else {
        const QString table = TTransDayTables::TableFor(r.at.date(), r.at.date());
        if (!TTransDayTables(db_).TableExists(table)) return false;
        found = run(q, QStringLiteral("select \"SeqNo\" from ") + table + QStringLiteral(" where \"SeqNo\"=:k and \"Device Name\"=:t"),
                    {{QStringLiteral("k"), r.key.toDouble()}, {QStringLiteral("t"), r.tag}}, true);
    }
    // A statement that ran and found nothing leaves the query open; a failed one does not.
    if (found) return true;
    if (q.Active()) return false;
    return std::nullopt;
}

// Rebuilds the list of unrecorded events from the cache file, replacing what is in memory. A line
// that does not parse is logged and skipped, without stopping the ones after it.
void TIOModules::readPending()
{
    pending_.clear();
    const IniFile ini(CachePath());
    // The count comes from a file, so it is held between 0 and 4096 before it drives the loop.
    const int count = qBound(0, ini.ReadInteger(QStringLiteral("Pending"), QStringLiteral("Count"), 0), 4096);
    for (int i = 1; i <= count; ++i) {
        const QString line = ini.ReadString(QStringLiteral("Pending"), QStringLiteral("P%1").arg(i), QString());
        PendingRow r;
        // A line is key, moment, point, code and tag, divided by '|'. In
        // "24050607080923|20240506070809123|3|A|DOOR|1" the tag is "DOOR|1": it comes last and
        // takes the rest of the line, so it may contain the divider itself.
        r.key = line.section(QLatin1Char('|'), 0, 0);
        r.at = QDateTime::fromString(line.section(QLatin1Char('|'), 1, 1), QStringLiteral("yyyyMMddHHmmsszzz"));
        bool pointOk = false;
        r.point = line.section(QLatin1Char('|'), 2, 2).toInt(&pointOk);
        const QString code = line.section(QLatin1Char('|'), 3, 3);
        r.tag = line.section(QLatin1Char('|'), 4);
        if (r.key.isEmpty() || !r.at.isValid() || !pointOk || code.size() != 1 || r.tag.isEmpty()) {
            DText(999, QStringLiteral("<UMZ.LOD> pending event not readable: ") + line);
            continue;
        }
        r.code = code.at(0);
        pending_.append(r);
    }
}

// The events the cache holds as about to be recorded: written now unless their row is there.
void TIOModules::writePending()
{
    QList<PendingRow> left;
    for (const PendingRow &r : std::as_const(pending_)) {
        // A row that cannot be looked up may be there: the event waits until the store can tell.
        const std::optional<bool> stored = rowExists(r);
        if (!stored) {
            left.append(r);
            continue;
        }
        // The row was stored before the stop and only the cache entry remained, so the event is
        // dropped from the list without a second insert.
        if (*stored) continue;
        const QString pointText = r.point >= 1 ? QStringLiteral("%1").arg(r.point, 6) : QString();
        // Only the row is made good. The online line and the reactions of UMZ_SaveTrans are not
        // repeated for an event from before the stop.
        if (writeRow(r.key, r.at, pointText, r.tag, r.code))
            DText(10, QStringLiteral("UMZ.Trans recorded after a stop: ") + r.tag + QLatin1Char(' ') + r.code);
        else
            left.append(r);
    }
    // What could not be written or checked stays for the next call. Saving straight away takes the
    // finished events out of the cache file, but is skipped while no units are loaded.
    pending_ = left;
    if (!units_.empty()) SaveUMZToFile();
}

bool TIOModules::UMZ_SaveTrans(const QString &tag, QChar code, int point)
{
    try {
        const QDateTime at = now();
        DText(10, QStringLiteral("UMZ.Trans: ") + tag + QLatin1Char(' ') + at.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char(' ') +
                      at.toString(QStringLiteral("HHmm")) + QStringLiteral("%1").arg(point, 6) + QLatin1Char(' ') + code);
        const QString pointText = point >= 1 ? QStringLiteral("%1").arg(point, 6) : QString();
        const QString seq = at.toString(QStringLiteral("yyMMddHHmmss")) + QStringLiteral("%1").arg(at.time().msec() % 100, 2, 10, QLatin1Char('0'));
        // The event and the module state that caused it reach the cache before the row, so a
        // stop between the two neither loses the event nor records it twice.
        const PendingRow pending{newRowKey(at), at, point, tag, code};
        // The entry stays in the list if the row fails or an exception is thrown, and writePending
        // can then try it again under the same key.
        pending_.append(pending);
        if (!units_.empty() && !SaveUMZToFile()) DText(999, QStringLiteral("<UMZ.STran> cache not written before ") + tag + QLatin1Char(' ') + code);
        // The row first: nothing is shown or queued for an event that was not recorded.
        if (!writeRow(pending.key, at, pointText, tag, code)) {
            DText(999, QStringLiteral("<UMZ.STran> event not recorded: ") + tag + QLatin1Char(' ') + code);
            return false;
        }
        // Takes off the entry appended above, which must still be the last one. The cache file is
        // not rewritten at this point and may list the event a while longer; rowExists then finds
        // its row and prevents a duplicate.
        pending_.removeLast();
        const QString date = at.toString(YmdDates ? QStringLiteral("yyyy/MM/dd") : QStringLiteral("dd/MM/yyyy"));
        const QString time = at.toString(QStringLiteral("HH:mm"));
        const QString text = DecodeTrans(QString(code));
        if (Online) Online->AppendOneLine(tag, date, time, QString(), pointText, QString(), text, QString(code), QStringLiteral("0"));
        if (Poll) Poll->CountServerTran();
        // The text starts with the fourteen-digit stamp in both kinds of store, even where the row
        // itself has a local day-number key.
        const QString reaction = seq + Format(QStringLiteral("%s %s %-12s %-6s %-20s %s"), date, time, tag, pointText, QString(), text);
        // Module events carry no point number and look up no reactions. For 'X' and 'Y' the point
        // display is updated instead, with PointStateText set before PointInAlarm is called.
        if (point >= 1) checkReaction(tag, code, point, reaction);
        if (code == QLatin1Char('X') || code == QLatin1Char('Y')) {
            PointStateText = code == QLatin1Char('X') ? QStringLiteral("DOWN") : QStringLiteral("NORMAL");
            if (Points) Points->PointInAlarm(tag, QStringLiteral("UMZ"));
        }
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UMZ.STran> ") + ExceptionText(e));
        return false;
    }
}

QString TIOModules::moduleOfSensor(const QString &tag)
{
    TQuery q;
    if (!run(q, QStringLiteral("select * from input where tag_name=:t"), {{QStringLiteral("t"), tag}}, true)) return QString();
    return trimmedField(q, QStringLiteral("AttachDevice"));
}

// Finds the rules for this module, point and code, and puts one entry per rule in ActionQueue. It
// runs only after the row is stored. Its own exceptions are caught here, so a failing lookup does
// not turn a recorded event into a failed one.
void TIOModules::checkReaction(const QString &tag, QChar code, int point, const QString &reactionText)
{
    try {
        if (!QStringLiteral("IJABC").contains(code)) return;
        const QString device = moduleOfSensor(tag);
        TQuery rules;
        if (!run(rules, QStringLiteral("select * from cond_ios where cd_device=:d and SensorPnt=:p and cd_tcode=:c"),
                 {{QStringLiteral("d"), device}, {QStringLiteral("p"), QString::number(point)}, {QStringLiteral("c"), QString(code)}}, true)) {
            DText(20, QStringLiteral("UMZ.Cond.ios - ") + device + QStringLiteral(" p=") + QString::number(point) + QStringLiteral(" not found"));
            return;
        }
        // The event text is added to the queue entry only when e-mail, SMS or CCTV is switched on;
        // otherwise the entry is just delay and rule code.
        const bool longForm = IniCfg.Options.CondEmail || IniCfg.Options.CondSMS || IniCfg.CCTV.Enable;
        for (rules.First(); !rules.Eof(); rules.Next()) {
            const QString rule = trimmedField(rules, QStringLiteral("cd_code"));
            TQuery delay;
            // The default delay is three characters wide, and the clamp to 0 to 999 keeps a
            // configured one within three digits. A missing, blank or unreadable delay counts as
            // 0.
            QString delayText = QStringLiteral("  0");
            if (run(delay, QStringLiteral("select * from cond_trn where cd_device=:d and cd_code=:r and cd_tcode=:c"),
                    {{QStringLiteral("d"), device}, {QStringLiteral("r"), rule}, {QStringLiteral("c"), QString(code)}}, true))
                delayText = ActionDelayText(qBound(0, StrToIntDef(trimmedField(delay, QStringLiteral("cd_delay")), 0), 999));
            // The delay stands first with no divider after it, so whoever takes the entry apart
            // depends on its width.
            ActionQueue.append(delayText + rule + (longForm ? reactionText : QString()));
            DText(10, QStringLiteral("UMZ.Cond found: ") + rule + QStringLiteral(" on ") + code + QLatin1Char(' ') + device +
                          QStringLiteral(" Point ") + QString::number(point));
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UMZ.React> ") + ExceptionText(e));
    }
}

// ====================================================================== schedules

bool TIOModules::GetArmOutTimer(const QString &tz, QString &timer)
{
    try {
        // Sixteen zeros make two empty windows, "0000" to "0000", in which no time falls. That is
        // what the caller's string holds when a lookup below fails.
        timer = QString(16, QLatin1Char('0'));
        const QDate today = now().date();
        TQuery q;
        // The holiday table is asked with text digits on a server and with a real date on local
        // tables.
        const QVariant day = station_role::serverKind() ? QVariant(HolidayDigits(today)) : QVariant(today);
        const bool holiday = run(q, QStringLiteral("select * from holdate where Date=:d"), {{QStringLiteral("d"), day}}, true);
        if (!run(q, QStringLiteral("select * from tzones where Tag_Name=:t"), {{QStringLiteral("t"), tz}}, true)) return false;
        static const char *const columns[] = {"Monday_Timer", "Tuesday_Timer", "Wednesday_Timer", "Thursday_Timer",
                                              "Friday_Timer", "Saturday_Timer", "Sunday_Timer"};
        // A holiday overrides the weekday. Qt counts Monday as 1 and Sunday as 7, so subtracting
        // one gives the place in the list: a Wednesday is 3 and takes index 2.
        const QString column = holiday ? QStringLiteral("Holiday_Timer") : QLatin1String(columns[today.dayOfWeek() - 1]);
        const QString timerTag = trimmedField(q, column);
        if (!run(q, QStringLiteral("select * from timers where Tag_Name=:t"), {{QStringLiteral("t"), timerTag}}, true)) return false;
        timer = hhmm(q.FieldByName(QStringLiteral("StartTimer1"))) + hhmm(q.FieldByName(QStringLiteral("EndTimer1"))) +
                hhmm(q.FieldByName(QStringLiteral("StartTimer2"))) + hhmm(q.FieldByName(QStringLiteral("EndTimer2")));
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UMZ.TMR> ") + ExceptionText(e));
        return false;
    }
}

void TIOModules::RefreshTodayTimers(int module)
{
    try {
        if (module < 1 || module > Count()) return;
        IOModuleUnit &u = Unit(module);
        QString timer;
        // A timer is replaced only after a successful lookup. A point marked "No Acc", or one
        // whose time zone cannot be read, keeps the timer it had.
        for (int j = 0; j < SensorCount; ++j)
            if (u.SensorTZ[j] != QLatin1String("No Acc") && GetArmOutTimer(u.SensorTZ[j], timer)) {
                u.SensorTimers[j] = timer;
                DText(10, QStringLiteral("Ref.Sen ") + QString::number(j + 1) + QStringLiteral(" TZ=") + u.SensorTZ[j] + QStringLiteral(" Tmr=") + timer);
            }
        for (int k = 0; k < OutputCount; ++k)
            if (u.OutputTZ[k] != QLatin1String("No Acc") && GetArmOutTimer(u.OutputTZ[k], timer)) {
                u.OutputTimers[k] = timer;
                DText(10, QStringLiteral("Ref.Out ") + QString::number(k + 1) + QStringLiteral(" TZ=") + u.OutputTZ[k] + QStringLiteral(" Tmr=") + timer);
            }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UMZ.REF> ") + ExceptionText(e));
    }
}

void TIOModules::CheckArmOutTZones()
{
    try {
        const QString t = now().toString(QStringLiteral("HHmm"));
        for (int m = 1; m <= Count(); ++m) {
            IOModuleUnit &u = Unit(m);
            for (int j = 0; j < SensorCount; ++j) {
                const QString &timer = u.SensorTimers[j];
                const bool inside = timer.size() == 16 && (inWindow(timer, 1, t) || inWindow(timer, 2, t));
                // Only 'D' and 'A' are changed by the schedule. A sensor in alarm ('M'), an
                // undefined one ('X') and one that merely reports levels ('0' or '1') are left
                // alone. The size test means that a point without a full timer is never switched.
                if (u.States[j] == QLatin1Char('D') && inside) {
                    u.States[j] = QLatin1Char('A');
                    DText(10, QStringLiteral("UMZ ") + QString::number(m) + QStringLiteral(" Sensor ") + QString::number(j + 1) + QStringLiteral(" armed by TZ"));
                } else if (u.States[j] == QLatin1Char('A') && timer.size() == 16 && !inside) {
                    u.States[j] = QLatin1Char('D');
                    DText(10, QStringLiteral("UMZ ") + QString::number(m) + QStringLiteral(" Sensor ") + QString::number(j + 1) + QStringLiteral(" Disarmed by TZ"));
                }
            }
            for (int k = 1; k <= OutputCount; ++k) {
                const QString &timer = u.OutputTimers[k - 1];
                // Outputs whose presence mark is not 'A' and outputs without a full timer are
                // never commanded from here.
                if (u.Presence[k - 1] != QLatin1Char('A') || timer.size() != 16) continue;
                const bool inside = inWindow(timer, 1, t) || inWindow(timer, 2, t);
                // The wanted state is compared with the last known output bits, so a command is
                // put in only while the two differ. This method does not change the bits itself.
                const bool on = OutputBit(u.Outputs, k);
                int slot = 0;
                if (inside && !on) {
                    if (PutUMZCommand(m, k, QStringLiteral("onout"), slot))
                        DText(10, QStringLiteral("UMZ ") + QString::number(m) + QStringLiteral(" Output ") + QString::number(k) + QStringLiteral(" ON by TZ ") + u.Outputs);
                } else if (!inside && on) {
                    if (PutUMZCommand(m, k, QStringLiteral("ofout"), slot))
                        DText(10, QStringLiteral("UMZ ") + QString::number(m) + QStringLiteral(" Output ") + QString::number(k) + QStringLiteral(" OFF by TZ"));
                }
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UMZ.TZ> ") + ExceptionText(e));
    }
}

// Starts the countdown that CheckTimetoOffOutput runs down. A blank Spare1 means no limit and
// leaves any running countdown as it is; a negative or non-numeric text is logged and ignored.
void TIOModules::assignOutDuration(const QString &tag, int module, int output)
{
    try {
        if (output < 1 || output > OutputCount || tag.isEmpty()) return;
        TQuery q;
        if (!run(q, QStringLiteral("select * from output where Tag_Name=:t"), {{QStringLiteral("t"), tag}}, true)) return;
        const QString spare = trimmedField(q, QStringLiteral("Spare1"));
        if (spare.isEmpty()) return;
        bool ok = false;
        const int seconds = spare.toInt(&ok);
        if (!ok || seconds < 0) {
            DText(999, QStringLiteral("<UMZ.OutSec> duration of ") + tag + QStringLiteral(" is not a number: ") + spare);
            return;
        }
        // One more than asked, because the output is switched off when the count reaches 1, not 0.
        // A duration of 5 is stored as 6, and the fifth pass brings it to 1.
        Unit(module).Countdowns[output - 1] = seconds + 1;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UMZ.OutSec> ") + ExceptionText(e));
    }
}

void TIOModules::CheckTimetoOffOutput()
{
    try {
        for (int m = 1; m <= Count(); ++m) {
            IOModuleUnit &u = Unit(m);
            for (int k = 1; k <= OutputCount; ++k) {
                int &c = u.Countdowns[k - 1];
                if (c <= 0) continue;
                DText(10, QStringLiteral("OutSec: ") + QString::number(c));
                --c;
                int slot = 0;
                // The off command goes out only on the pass that reaches 1, and only if the output
                // is still known to be on. The next pass brings the count to 0, where it rests. A
                // duration of 0 starts at 1 and goes straight to 0, so no off command follows.
                if (c == 1 && OutputBit(u.Outputs, k) && PutUMZCommand(m, k, QStringLiteral("ofout"), slot))
                    DText(10, QStringLiteral("UMZ ") + QString::number(m) + QStringLiteral(" Output ") + QString::number(k) + QStringLiteral(" OFF - duration due"));
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UMZ.OutSec> ") + ExceptionText(e));
    }
}

// ====================================================================== operator commands

QString TIOModules::GetCmdDesc(const QString &command)
{
    static const QMap<QString, QString> texts{{QStringLiteral("ONO"), QStringLiteral("On Output")},
                                              {QStringLiteral("OFO"), QStringLiteral("Off Output")},
                                              {QStringLiteral("ARM"), QStringLiteral("Arm Sensor")},
                                              {QStringLiteral("DIS"), QStringLiteral("Disarm Sensor")},
                                              {QStringLiteral("ATZ"), QStringLiteral("Arming TZone")},
                                              {QStringLiteral("OTZ"), QStringLiteral("Output TZone")}};
    return texts.value(command, QStringLiteral("Unknown (") + command + QLatin1Char(')'));
}

// Finds the point number in the output or input table, then the logical point of the module it is
// attached to. The results may be partly filled on false, so they count only when the answer is
// true.
bool TIOModules::getPointInfo(const QString &tag, bool output, int &point, int &logicalPoint)
{
    try {
        TQuery q;
        if (!run(q, QStringLiteral("select * from ") + (output ? QStringLiteral("output") : QStringLiteral("input")) + QStringLiteral(" where Tag_Name=:t"),
                 {{QStringLiteral("t"), tag}}, true))
            return false;
        bool ok = false;
        point = trimmedField(q, QStringLiteral("AttachDevicePointNo")).toInt(&ok);
        const QString device = trimmedField(q, QStringLiteral("AttachDevice"));
        if (!ok || !run(q, QStringLiteral("select * from UMZmain where tag_name=:t"), {{QStringLiteral("t"), device}}, true)) return false;
        logicalPoint = trimmedField(q, QStringLiteral("Logical_Point")).toInt(&ok);
        return ok;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UMZ.PIF> ") + ExceptionText(e));
        return false;
    }
}

bool TIOModules::UMZ_SendCommand(const QString &tag, const QString &command, const QString &argument)
{
    try {
        DText(10, QStringLiteral("UMZ Command: ") + tag + QLatin1Char(' ') + GetCmdDesc(command));
        const bool output = command == QLatin1String("ONO") || command == QLatin1String("OFO");
        int point = 0, logicalPoint = 0;
        if (!getPointInfo(tag, output, point, logicalPoint)) {
            DText(999, QStringLiteral("Failed to get UMZ point info: ") + tag);
            return false;
        }
        // The database knows a module by its logical point and the unit list by an index from 1; 0
        // means that this module is not loaded.
        const int m = GetUMZIndex(logicalPoint);
        if (m == 0) return false;
        IOModuleUnit &u = Unit(m);
        // The point number comes from the database and is used as an index into fixed-size lists
        // below, so it is checked against the limit for its kind first.
        if (point < 1 || point > (output ? OutputCount : SensorCount)) {
            DText(999, QStringLiteral("<UMZ.SC> point number out of range: ") + tag + QLatin1Char(' ') + QString::number(point));
            return false;
        }
        if (command == QLatin1String("ARM") || command == QLatin1String("DIS")) {
            const bool arm = command == QLatin1String("ARM");
            // Arming is only a state kept here: no command goes to the module and there is no
            // reply to wait for. The answer is true even if the event row could not be stored.
            u.States[point - 1] = arm ? QLatin1Char('A') : QLatin1Char('D');
            PointStateText = arm ? QStringLiteral("ARM") : QStringLiteral("DISARM");
            if (Points) Points->PointInAlarm(u.SensorTags[point - 1], QStringLiteral("Sensor"));
            UMZ_SaveTrans(tag, arm ? QLatin1Char('C') : QLatin1Char('B'), point);
            return true;
        }
        if (command == QLatin1String("ATZ")) {
            // Takes effect when today's timers are next filled (at 00:00).
            u.SensorTZ[point - 1] = argument;
            return true;
        }
        if (!output) return false;
        int slot = 0;
        // Slot numbers count from 1, while ring_ counts from 0, which is why the withdrawal below
        // subtracts one.
        if (!PutUMZCommand(m, point, command == QLatin1String("ONO") ? QStringLiteral("onout") : QStringLiteral("ofout"), slot)) return false;
        // The stop ends the wait at once.
        for (int i = 0; i < 200 && Slot(slot).Reply == QLatin1String("PD") && !ClosingFlag && !DeviceWaitsAborted(); ++i)
            if (Hooks.WaitStep) Hooks.WaitStep();
        // A command whose frame is already on its way, with state_ at 1 and this slot as the
        // current request, cannot be recalled and keeps its "PD".
        if (Slot(slot).Reply == QLatin1String("PD") && !(state_ == 1 && reqSlot_ == slot)) {
            // Given up before its frame left: told as not carried out, it never goes out.
            ring_[slot - 1].Reply = QStringLiteral("WD");
            DText(10, QStringLiteral("UMZ Command: ") + tag + QLatin1Char(' ') + GetCmdDesc(command) + QStringLiteral(" withdrawn, not sent"));
        }
        // False covers a refusal, a withdrawn command and one still waiting for its reply. In the
        // last case the module may yet carry it out, so false does not prove that the output is
        // unchanged.
        return Slot(slot).Reply.startsWith(QLatin1String("OK"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UMZ.SC> ") + ExceptionText(e));
        return false;
    }
}
