/*
 * Works off the action queue one entry per timer tick, after a pending camera event.
 * ExecuteActions leads to QueueWalk, which takes the first due entry and lets runEntry sort it by
 * kind; a condition code goes on to TakeAction, which reads its rows from the database. Device
 * actions meet in GoOnAction, which runs them at once or hands them to the line's job queue, and
 * runAction turns the action code into a command. ScanningOn and the engine's abort flag are
 * shared with polling, so code that changes them here has to put them back.
 */
#include "comm/poll/ActionExecutor.h"

#include "comm/poll/CommEngine.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/ActionQueue.h"
#include "comm/trans/AlarmPoints.h"
#include "comm/trans/TransFanOut.h"
#include "comm/wire/WireProtocol.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/Compat.h"

#include <memory>
#include "core/StationRole.h"

namespace {
using station_role::serverKind;
// Decides the entry's form for both sides: runEntry passes the whole entry or only the
// three-letter kind, and TakeAction cuts it up by the same test. The two must go on asking the
// same question, or the condition code is read from the wrong place.
bool longEntries() { return IniCfg.Options.CondEmail || IniCfg.Options.CondSMS || IniCfg.CCTV.Enable; }
QString actionField(const TQuery &q, const char *name) { return q.FieldByName(QLatin1String(name)).AsString().trimmed(); }

// Output number of the output actions: "7"/"8" output 1 ... "h"/"i" output 6.
int outputNumber(QChar code)
{
    // Codes come in pairs, on then off, so half the index gives the output: "b" stands at index 4,
    // 4 / 2 + 1 = output 3. A code outside the list, a null one too, gives 0, which runAction
    // takes as "not an output action".
    static const QString codes = QStringLiteral("789abcdefghi");
    const qsizetype i = codes.indexOf(code);
    return i < 0 ? 0 : int(i / 2) + 1;
}
// The first code of each pair in outputNumber's list; a new pair has to be added in both places.
bool outputOn(QChar code) { return QStringLiteral("79bdfh").contains(code); }

// The point tag between the first "(" and the first ")" of the rule's point text.
QString tagInParentheses(const QString &text)
{
    const qsizetype open = text.indexOf(QLatin1Char('('));
    const qsizetype close = text.indexOf(QLatin1Char(')'));
    // A ")" standing before the first "(" also gives an empty tag, which send then refuses. "Door
    // 1 (P12)" gives "P12".
    if (open < 0 || close <= open) return QString();
    return text.mid(open + 1, close - open - 1).trimmed();
}

// One rule row copied out of cond_act, so that the query is closed before the first action runs.
struct ActionRow {
    QString device, code, trans;
};
} // namespace

// The three objects are held by reference and not owned; they must outlive the executor and any
// job it has placed on the line.
TActionExecutor::TActionExecutor(TMainTimerWork &work, StationDb &db, TAlarmPoints &points) : work_(work), db_(db), points_(points) {}

// The last step of each device command. False means refused here or failed in the command layer;
// the caller cannot tell which, only the log does.
bool TActionExecutor::send(const QString &target, int commandNo, const QString &data)
{
    // A rule whose point does not exist has no device to go to.
    if (target.isEmpty()) {
        DText(10, QStringLiteral("<GoOnAction> no target for command ") + QString::number(commandNo));
        return false;
    }
    if (!Hooks.sendCommand) {
        DText(999, QStringLiteral("<GoOnAction> no command layer: command ") + QString::number(commandNo) + QStringLiteral(" to ") + target + QStringLiteral(" not sent"));
        return false;
    }
    return Hooks.sendCommand(target.left(20), commandNo, data);
}

void TActionExecutor::ExecuteActions()
{
    // While the camera event still waits for the lines to go quiet it takes each tick, and no
    // queue entry runs until it is done.
    if (CameraEventSlot.pending && cameraEvent()) return;
    QueueWalk();
}

// True when the camera event took this tick.
bool TActionExecutor::cameraEvent()
{
    DText(10, QStringLiteral("<ActionTmr>: Retrieve Image : ") + CameraEventSlot.camera);
    if (IniCfg.CamReader.CCTVCam) {
        // The request text is the present time in twelve digits followed by "01". The event is
        // cleared below even when no hook is set, so it cannot hold up the queue.
        if (Hooks.cctvRequestLatest)
            Hooks.cctvRequestLatest(CameraEventSlot.camera, FormatDateTime(QStringLiteral("yymmddhhnnss"), Now()) + QStringLiteral("01"));
        CameraEventSlot.pending = false;
        return true;
    }
    if (Hooks.onLine) {
        // The frames come by device commands: a job on the line in its turn, which takes the
        // line and gives polling back itself, never past another job's hold.
        CameraEventSlot.pending = false;
        // Copied because the slot is free for another event once pending is cleared, while the job
        // may run much later.
        const QString device = CameraEventSlot.device;
        Hooks.onLine(
            QStringLiteral("camera frames ") + device,
            [this, device] {
                if (!Hooks.retrieveFrames) return false;
                Hooks.retrieveFrames(device);
                return true;
            },
            {});
        return true;
    }
    // Without a job queue the line is taken over by hand, across several ticks: polling is told to
    // stop, and pending stays set until AllLinesOff agrees, so the next tick comes back here and
    // asks again.
    ScanningOn = false;
    work_.Engine.SetAbortFlag(true);
    if (!work_.Engine.AllLinesOff()) {
        DText(10, QStringLiteral("<ActionTmr>: Not scan off yet."));
        return true;
    }
    if (Hooks.retrieveFrames) Hooks.retrieveFrames(CameraEventSlot.device);
    CameraEventSlot.pending = false;
    ScanningOn = true;
    work_.Engine.SetAbortFlag(false);
    return true;
}

void TActionExecutor::QueueWalk()
{
    // One due entry a turn: the walk goes back to the event loop after each, so the other
    // timers, the peers and the web are served between entries; the next turn takes the next
    // due entry in the queue's order. Nothing due: polling goes on untouched. Every turn ends
    // with scanning as it found it and the abort flag cleared, an empty one too.
    qsizetype due = 0;
    // Characters 1 to 3 of an entry hold its delay and 4 to 6 its kind. The loop stops at the
    // first due entry, and due equal to the queue's size means there was none.
    for (; due < ActionQueue.size(); ++due) {
        const QString &entry = ActionQueue.at(due);
        DText(10, QStringLiteral("ActionTimer: [") + Copy(entry, 1, 3) + QStringLiteral("] [") + Copy(entry, 4, 3) + QStringLiteral("]"));
        if (ActionDue(entry)) break;
    }
    if (due == ActionQueue.size()) {
        work_.Engine.SetAbortFlag(false);
        return;
    }
    // Taken off before it runs, so it runs once also when its action throws. Entries its
    // action adds go to the end.
    const QString entry = ActionQueue.takeAt(due);
    // Gives the line back when the function is left, also after an exception. It must be built
    // before ScanningOn is set to false below, since it remembers the value it finds at that
    // moment.
    struct LineBack {
        TWireProtocol &drv;
        const bool scanning = ScanningOn;
        ~LineBack()
        {
            ScanningOn = scanning;
            drv.SetAbortFlag(false);
        }
    } back{work_.Engine.Drv};
    ScanningOn = false;
    work_.Engine.SetAbortFlag(true);
    try {
        runEntry(entry);
    } catch (const std::exception &e) {
        // The entry is already off the queue, so one that throws is logged and not tried again;
        // the entries behind it go on at later ticks.
        TryErrLog(QStringLiteral("<ActionTimer>") + ExceptionText(e));
    }
}

// Splits an entry by position: kind at 4 to 6, action code at 7, and for the output-off kinds the
// device or point tag from 9 on. "005_OF8_OUT1" is kind "_OF", action "8", tag "OUT1". A kind not
// named here is taken as a condition code.
void TActionExecutor::runEntry(const QString &entry)
{
    const QString kind = Copy(entry, 4, 3);
    // An entry shorter than seven characters has no action code; it and one with a blank there are
    // dropped without a command.
    const QChar action = entry.size() >= 7 ? entry.at(6) : QChar();
    const bool hasAction = !action.isNull() && action != QLatin1Char(' ');
    if (kind == QLatin1String("_AC")) {
        TakeAutoCorrectAction(entry);
    } else if (kind == QLatin1String("_OF")) {
        // A command that failed is tried once more five seconds later, also when it waited
        // for its turn on the line.
        if (hasAction)
            GoOnAction(Copy(entry, 9, 12).trimmed(), action, {}, {}, {}, [retry = QStringLiteral("005_O2") + entry.mid(6)](bool ok) {
                if (!ok) ActionQueue.append(retry);
            });
    } else if (kind == QLatin1String("_O2")) {
        // No outcome is passed, so a second failure ends the matter instead of queueing retries
        // for ever.
        if (hasAction) GoOnAction(Copy(entry, 9, 12).trimmed(), action);
    } else {
        TakeAction(longEntries() ? entry : kind);
    }
}

// Runs one condition: its device actions first, then its e-mails, then its SMS. CondQuery serves
// all three lists in turn, so each list is read out and the query closed before anything is done
// with it.
void TActionExecutor::TakeAction(const QString &entry)
{
    try {
        if (Hooks.showStatusMessage) Hooks.showStatusMessage(Hooks.userLabelText ? Hooks.userLabelText() : QString());
        QString code = entry, timeText, message;
        // The long form is cut by position: code at 4 to 6, time text at 7 to 20, message from 21
        // on, which is index 20 for mid. Either alert option makes the entry long, so the message
        // is there for the alerts below.
        if (longEntries()) {
            code = Copy(entry, 4, 3);
            timeText = Copy(entry, 7, 14);
            message = entry.mid(20);
        }
        code = code.trimmed();
        QList<ActionRow> rows;
        if (db_.RunSQL(db_.CondQuery, QStringLiteral("select * from cond_act where cd_code=:c"), {{QStringLiteral("c"), code}}, true))
            for (db_.CondQuery.First(); !db_.CondQuery.Eof(); db_.CondQuery.Next())
                rows.append({actionField(db_.CondQuery, "cd_device"), actionField(db_.CondQuery, "cd_tcode"), actionField(db_.CondQuery, "cd_trans")});
        db_.CondQuery.Close();
        // A row without a code passes a null character, which matches no branch in runAction:
        // nothing is sent and the action counts as failed.
        for (const ActionRow &r : rows)
            GoOnAction(r.device, r.code.isEmpty() ? QChar() : r.code.at(0), timeText, message, r.trans);
        if (IniCfg.Options.CondEmail) {
            QStringList to;
            if (db_.RunSQL(db_.CondQuery, QStringLiteral("select * from cond_eml where cd_code=:c"), {{QStringLiteral("c"), code}}, true))
                for (db_.CondQuery.First(); !db_.CondQuery.Eof(); db_.CondQuery.Next()) to.append(actionField(db_.CondQuery, "Email_Addr"));
            db_.CondQuery.Close();
            const QString subject = (NetEdition ? QStringLiteral("QuiVas") : QStringLiteral("Zarv.Win")) + QStringLiteral(": Alert ! ");
            for (const QString &addr : to) {
                DText(10, QStringLiteral("Email: ") + addr);
                // Queued: the sender keeps the gap between mails and logs a failure once the
                // send has ended; no wait here holds the action timer.
                if (!Hooks.sendEMail || !Hooks.sendEMail(addr, subject, message))
                    DText(999, QStringLiteral("<TakeAction> e-mail not sent: ") + addr);
            }
        }
        if (IniCfg.Options.CondSMS) {
            QStringList numbers;
            if (db_.RunSQL(db_.CondQuery, QStringLiteral("select * from cond_sms where cd_code=:c"), {{QStringLiteral("c"), code}}, true))
                for (db_.CondQuery.First(); !db_.CondQuery.Eof(); db_.CondQuery.Next()) numbers.append(actionField(db_.CondQuery, "telno"));
            db_.CondQuery.Close();
            for (const QString &n : numbers) {
                DText(10, QStringLiteral("SMS: ") + n);
                if (!Hooks.sendSMS || !Hooks.sendSMS(n, QStringLiteral("Alert ! "), message))
                    DText(999, QStringLiteral("<TakeAction> SMS not sent: ") + n);
            }
        }
    } catch (const std::exception &e) {
        // An exception ends the whole condition: the actions and alerts not yet reached are left
        // out.
        DText(999, QStringLiteral("<TakeAction>") + ExceptionText(e));
    }
}

// The return value is final only when the action ran inside this call. True can also mean
// "waiting", so a caller that must know the real result passes outcome, which is told it in either
// case.
bool TActionExecutor::GoOnAction(const QString &deviceText, QChar code, const QString &timeText, const QString &message, const QString &pointText,
                                 std::function<void(bool)> outcome)
{
    DText(10, QStringLiteral("GoonAction: dev=") + deviceText + QStringLiteral(", tcod=") + code + QStringLiteral(", tsp=") + timeText +
                  QStringLiteral(", ") + DBType);
    // A camera system's action does not use the line.
    if (code == QLatin1Char('R') || code == QLatin1Char('S')) {
        const bool ok = CCTVCondAction(message, timeText);
        if (outcome) outcome(ok);
        return ok;
    }
    if (!Hooks.onLine) {
        const bool ok = runAction(deviceText, code, pointText);
        if (outcome) outcome(ok);
        return ok;
    }
    // The job holds copies: it may run after this walk and after the rule's rows changed.
    struct Answer {
        // Tells a job finished inside the onLine call from one finished later: inCall is true
        // until onLine returns, and ran and ok carry the result back to the return statement.
        bool inCall = true, ran = false, ok = false;
    };
    // Shared with the callback, which may run long after this function has returned.
    auto answer = std::make_shared<Answer>();
    const QString what = QStringLiteral("condition action ") + code + QLatin1Char(' ') + deviceText.trimmed();
    Hooks.onLine(
        what, [this, deviceText, code, pointText] { return runAction(deviceText, code, pointText); },
        [answer, what, outcome = std::move(outcome)](bool ok) {
            if (answer->inCall) {
                answer->ran = true;
                answer->ok = ok;
            } else {
                DText(10, QStringLiteral("<GoOnAction> ") + what + (ok ? QStringLiteral(": carried out in its turn") : QStringLiteral(": failed in its turn")));
            }
            if (outcome) outcome(ok);
        });
    // Must follow the onLine call directly; from here on a finishing job logs its own result, as
    // nobody waits for the return value.
    answer->inCall = false;
    if (!answer->ran) DText(10, QStringLiteral("<GoOnAction> ") + what + QStringLiteral(" waits its turn on the line"));
    return answer->ran ? answer->ok : true;
}

// Runs one device action with polling paused, and returns whether its command succeeded. Unknown
// codes send nothing and give false.
bool TActionExecutor::runAction(const QString &deviceText, QChar code, const QString &pointText)
{
    // During a queue walk this is already false, so polling stays off between a condition's
    // actions and comes back only with LineBack; for a job run later it is the state of that
    // moment.
    const bool savedScanning = ScanningOn;
    bool result = false;
    try {
        if (!work_.PauseScanning()) {
            DText(10, QStringLiteral("<GoonAction>: Failed to off scan."));
            ScanningOn = savedScanning;
            work_.Engine.SetAbortFlag(false);
            return false;
        }
        QString device = deviceText;
        QString card;
        // Here the text holds two fields: the device in characters 1 to 12, padded with blanks,
        // and the card in 13 to 18, as TakeAutoCorrectAction builds it.
        if (code == QLatin1Char('#')) {
            card = Copy(deviceText, 13, 6);
            device = Copy(deviceText, 1, 12).trimmed();
        }
        DText(10, QStringLiteral("GoonAction: dev=") + device + QStringLiteral(", crd=") + card);
        const QString target = device.left(20);
        const QString flags = QStringLiteral("123456");
        // Odd codes set a flag and even ones clear it, and index / 2 picks the column: "4" has
        // index 3, so column 1, Inhibit_Access, is cleared. The null test keeps a row without a
        // code out.
        if (flags.contains(code) && !code.isNull()) {
            // The door flag is written first so the parameters sent carry it.
            const bool on = QStringLiteral("135").contains(code);
            const int which = int(flags.indexOf(code)) / 2;
            // Both lists must keep the same order, as one index serves them. The server kind also
            // stores "Y" or "N" where the local database takes a boolean, so column name and value
            // have to follow the same test.
            static const char *const serverCols[] = {"permanent_Lock_Release", "Inhibit_Access", "pin_mode"};
            static const char *const localCols[] = {"\"Permanent Lock Release\"", "\"Inhibit Access\"", "\"Pin Mode\""};
            const QString column = QLatin1String(serverKind() ? serverCols[which] : localCols[which]);
            db_.RunSQL(db_.Query2, QStringLiteral("update rdrmain set ") + column + QStringLiteral("=:v where tag_name=:d"),
                       {{QStringLiteral("v"), serverKind() ? QVariant(on ? QStringLiteral("Y") : QStringLiteral("N")) : QVariant(on)},
                        {QStringLiteral("d"), device}},
                       false);
            const bool popups = SendErrorPopups;
            SendErrorPopups = false;
            result = send(target, 14);
            SendErrorPopups = popups;
            DText(10, QStringLiteral("<GoOnAction> Door Para sent ? ") + (result ? QStringLiteral("true") : QStringLiteral("false")));
        } else if (code == QLatin1Char('#')) {
            result = send(target, 0, card);
        } else if (code == QLatin1Char('$')) {
            result = send(target, 41);
        } else if (code == QLatin1Char('0')) {
            result = send(target, 13);
        } else if (outputNumber(code) > 0) {
            QString tag;
            // With either option on, output 1 is addressed by the tag in the rule's point text
            // instead of by device and number; outputs 2 to 6 are still looked up.
            if ((IniCfg.Options.ExtendedIO || UMZEnableOn) && (code == QLatin1Char('7') || code == QLatin1Char('8'))) {
                tag = tagInParentheses(pointText);
                DText(10, QStringLiteral("Output/Sensor: ") + tag);
            } else {
                points_.GetOutputTag(device, QString::number(outputNumber(code)), tag);
            }
            // Command 30 switches on and 31 off: "b" sends 30 to output 3, "c" sends 31 to it.
            result = send(tag.trimmed(), outputOn(code) ? 30 : 31);
        } else if (QStringLiteral("jkmn").contains(code) && !code.isNull()) {
            // "j" and "k" are input 1, "m" and "n" input 2; the first of each pair sends command
            // 33, the second 34. Only input 2 can take its tag from the point text.
            const QString point = (code == QLatin1Char('j') || code == QLatin1Char('k')) ? QStringLiteral("1") : QStringLiteral("2");
            QString tag;
            if ((IniCfg.Options.ExtendedIO || UMZEnableOn) && (code == QLatin1Char('m') || code == QLatin1Char('n'))) {
                tag = tagInParentheses(pointText);
                DText(10, QStringLiteral("Output/Sensor: ") + tag);
            } else {
                points_.GetInputTag(device, point, tag);
            }
            tag = tag.trimmed();
            const bool arm = code == QLatin1Char('j') || code == QLatin1Char('m');
            // Done before command 34 goes out, and only with a tag, since send refuses an empty
            // one.
            if (!arm && IniCfg.Options.SkipAlarmACK && !tag.isEmpty()) points_.ACKSensorIfAlarm(tag);
            result = send(tag, arm ? 33 : 34);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GoOnAction>") + ExceptionText(e));
        // The exception goes no further, so the lines below still give polling back and GoOnAction
        // still reports a result.
        result = false;
    }
    ScanningOn = savedScanning;
    work_.Engine.SetAbortFlag(false);
    return result;
}

void TActionExecutor::TakeAutoCorrectAction(const QString &entry)
{
    try {
        // The entry holds the action code at 7, a number at 8, the card at 9 to 14 and the device
        // at 15 to 26.
        const QString device = Copy(entry, 15, 12).trimmed();
        DText(10, QStringLiteral("<TakeAutoCorrectAction>:dev,code,num=[") + device + QStringLiteral("][") + Copy(entry, 7, 1) + QStringLiteral("][") +
                      Copy(entry, 8, 1) + QStringLiteral("]"));
        // Only code "1" leads to an action. The device is padded to twelve characters so the card
        // starts at 13, where runAction looks for it: "READER1" gets five blanks, then the six
        // card characters.
        if (Copy(entry, 7, 1) == QLatin1String("1")) GoOnAction(device.leftJustified(12, QLatin1Char(' ')) + Copy(entry, 9, 6), QLatin1Char('#'));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<TakeAutoCorrectAction>") + ExceptionText(e));
    }
}

// Queues the switching off of an output after the delay kept in its spare1 field; runEntry carries
// it out later as an "_OF" entry.
void TActionExecutor::PutOffCondition(const QString &outputTag)
{
    try {
        if (!db_.RunSQL(db_.Query2, QStringLiteral("select spare1 from output where tag_name=:t"), {{QStringLiteral("t"), outputTag}}, true)) return;
        // Only the first three characters count, to fit the entry's delay field. Blank means the
        // output is not switched off by the timer, while text that is not a number counts as 0.
        const QString delay = db_.Query2.FieldByName(QStringLiteral("spare1")).AsString().left(3).trimmed();
        if (delay.isEmpty()) return;
        // The "8" is the off code of output 1, and the underscore after it fills position 8 so
        // that the tag begins at 9, where runEntry reads it.
        ActionQueue.append(ActionDelayText(qBound(0, StrToIntDef(delay, 0), 999)) + QStringLiteral("_OF8_") + outputTag);
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<KMain.PutOffCondition>") + ExceptionText(e));
    }
}

bool TActionExecutor::CCTVCondAction(const QString &, const QString &)
{
    // No camera system is linked to the station: the action sends nothing and is not done.
    return false;
}
