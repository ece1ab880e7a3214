/*
 * Sends control commands to sensors or outputs and sorts the results for the operator. Send walks
 * the targets and hands each to SendSensor or SendOutput; both end in send, which passes the
 * command code to the command layer. A false answer alone does not say why, so send leaves the
 * reason in the private flags and Send reads them straight after each target. The flags describe
 * one target at a time and must be reset before the next.
 */
#include "readers/PointControl.h"

#include "comm/commands/CommandGlobals.h"
#include "comm/commands/UserCommands.h"
#include "comm/trans/IORunList.h"
#include "core/CmsgLayout.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/MessageBox.h"
#include "platform/Query.h"

// The order of the captions is the meaning of the choice index, so it has to stay in step with
// TSensorControl and SensorControlOf.
QStringList SensorChoiceCaptions(bool statusOnly)
{
    if (statusOnly) return {InIntern(195, QStringLiteral("INCLUDE")), InIntern(196, QStringLiteral("EXCLUDE"))};
    return {InIntern(193, QStringLiteral("ARM")), InIntern(194, QStringLiteral("DISARM")), InIntern(195, QStringLiteral("INCLUDE")),
            InIntern(196, QStringLiteral("EXCLUDE")), InIntern(25, QStringLiteral("TIME ZONE"))};
}

// The short list starts at INCLUDE, which is control 2: its index 1 becomes 3, SensorExclude. In
// the full list the index already is the control.
int SensorControlOf(int choiceIndex, bool statusOnly) { return statusOnly ? choiceIndex + 2 : choiceIndex; }

TPointControl::TPointControl(StationDb &db, bool sensors) : db_(db), sensors_(sensors) {}

QString TPointControl::table() const { return sensors_ ? QStringLiteral("input") : QStringLiteral("output"); }

// The list is empty both when there are no points and when RunSQL answers false.
QStringList TPointControl::Tags() const
{
    QStringList tags;
    TQuery q(db_.Database1.DatabaseName);
    if (db_.RunSQL(q, QStringLiteral("select tag_name from ") + table() +
                          QStringLiteral(" order by tag_name"),
                   true))
        for (q.First(); !q.Eof(); q.Next()) tags << q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed();
    return tags;
}

// Found stays false when no row was read, and Tag then keeps the name asked for. Otherwise Tag
// takes the stored spelling.
TPointRow TPointControl::Row(const QString &tag) const
{
    TPointRow r;
    r.Tag = tag;
    try {
        TQuery q(db_.Database1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select * from ") + table() +
                               QStringLiteral(" where tag_name=:t"),
                        {{QStringLiteral("t"), tag}}, true))
            return r;
        r.Found = true;
        // A column the table lacks reads as blank, so one reader serves both point tables. A blank
        // operation mode does not count as a "Status" sensor.
        auto f = [&](const char *name) { return q.HasField(QLatin1String(name)) ? q.FieldByName(QLatin1String(name)).AsString().trimmed() : QString(); };
        r.Tag = f("Tag_Name");
        r.Description = f("Description");
        r.Location = f("Location");
        r.State = f("State");
        r.OperationMode = f("Operation_Mode");
        r.TimeZone = sensors_ ? f("Arming_TZ") : f("Auto_Activation_TZ");
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Point.Row> ") + ExceptionText(e));
    }
    return r;
}

// The caller resets unanswered_ and told_ first, because they are set here only after the command
// layer refused. Without a command layer they stay false, and the target counts as failed.
bool TPointControl::send(quint8 code, const QString &tag)
{
    // Noted before the attempt, so the list also holds codes that were not carried out.
    Sent << code;
    if (!Commands) {
        DText(999, QStringLiteral("<Point.Send> no command layer for ") + QString::number(code));
        return false;
    }
    const TReaderTarget t = TReaderTarget::One(tag);
    TSendCommandArgs args;
    args.ReaderTable = QStringLiteral("rdrmain");
    args.CardTable = table();
    if (Commands->Send_Command(code, t, args)) return true;
    // Read at once, since this describes the command layer's last run. fromController_ has a
    // meaning only while unanswered_ is true.
    const TUserCommands::TUnansweredRun &run = Commands->LastRun;
    unanswered_ = run.OutcomeUnknown();
    fromController_ = run.FromController;
    told_ = run.Told(t.FromReader);
    return false;
}

// For arm and disarm the point state list is changed first, and the command goes out only if that
// worked. The flags are cleared at the top so that an early false counts as a plain failure.
bool TPointControl::SendSensor(const QString &tag, int control)
{
    static const char *const names[] = {"Arm", "Disarm", "Include", "Exclude", "TimeZone"};
    unanswered_ = told_ = false;
    try {
        DText(10, QStringLiteral("SendSensor: ") + tag + QLatin1Char(' ') + QLatin1String(names[qBound(0, control, 4)]));
        // A "Status" sensor takes only include and exclude; with another control nothing is sent
        // and the state list is left alone.
        if (Row(tag).StatusSensor()) {
            if (control == SensorInclude) return send(35, tag);
            if (control == SensorExclude) return send(36, tag);
            return false;
        }
        if (control == SensorArm || control == SensorDisarm) {
            const bool arm = control == SensorArm;
            // The change of state may raise no alarm sound of its own.
            AlarmSoundMuted = true;
            // Without a point state list the change counts as refused, so no command is sent.
            const quint8 r = IORunList ? (arm ? IORunList->ArmInput(tag) : IORunList->DisarmInput(tag)) : quint8(IORefused);
            AlarmSoundMuted = false;
            if (r != IODone) {
                if (IntlMode) CMessageDlg(GetIText(arm ? 687 : 688) + QStringLiteral(" ."), CmsgOkOnly);
                else MsgBox::Inform(EditionName, (arm ? QStringLiteral("Failed to Arm ") : QStringLiteral("Failed to Disarm ")) + tag, MsgBox::Warning);
                return false;
            }
        }
        // Indexed by control: SensorArm, 0, gives 33 and SensorTimeZone, 4, gives 37. The bound
        // keeps the index inside the table.
        static const quint8 codes[] = {33, 34, 35, 36, 37};
        return send(codes[qBound(0, control, 4)], tag);
    } catch (const std::exception &e) {
        // An exception may have skipped the reset above, which would leave alarm sounds muted.
        AlarmSoundMuted = false;
        DText(999, QStringLiteral("<Sensor.SendOne>") + ExceptionText(e));
        return false;
    }
}

// Controls 0 to 2 give the codes 30 to 32. Unlike arming a sensor, this does not touch the point
// state list first.
bool TPointControl::SendOutput(const QString &tag, int control)
{
    static const quint8 codes[] = {30, 31, 32};
    unanswered_ = told_ = false;
    return send(codes[qBound(0, control, 2)], tag);
}

// If B fails and C gets no answer among A, B, C and D, the operator sees "B Failed" and then the
// box about C, and the answer is B, C.
QStringList TPointControl::Send(const QStringList &targets, int control)
{
    Sent.clear();
    Unanswered.clear();
    QStringList failed, told;
    bool fromController = false;
    try {
        TCommandSeries series(Commands);
        for (const QString &tag : targets) {
            if (series.Withdrawn()) {
                series.Skipped(tag);
                told << tag;
                continue;
            }
            if (sensors_ ? SendSensor(tag, control) : SendOutput(tag, control)) {
                series.Carried(tag);
                continue;
            }
            // Tested before unanswered_, so a target the command layer has already spoken about is
            // not named in a second box.
            if (told_) {
                told << tag;
            } else if (unanswered_) {
                Unanswered << tag;
                // One box covers the unanswered targets together, so a single missing controller
                // answer sets this for the whole box.
                fromController |= fromController_;
            } else {
                failed << tag;
            }
        }
        series.End();
        // An empty target list also ends here, as nothing was left over.
        if (failed.isEmpty() && Unanswered.isEmpty() && told.isEmpty()) {
            if (IntlMode) CMessageDlg(GetIText(359), CmsgOkOnly);
            else MsgBox::Inform(EditionName, QStringLiteral("Success !"));
        } else if (failed.isEmpty()) {
            // Nothing failed outright: the box below asks to check the others.
        } else if (IntlMode) {
            CMessageDlg(GetIText(549) + QStringLiteral(" : ") + failed.join(QLatin1Char(',')), CmsgOkOnly);
        } else {
            MsgBox::Inform(EditionName, failed.join(QLatin1Char(',')) + QStringLiteral(" Failed"), MsgBox::Error);
        }
        // Sent and never answered: the point may have switched all the same.
        if (!Unanswered.isEmpty()) MsgBox::Inform(EditionName, UnknownOutcomeBox(Unanswered, fromController), MsgBox::Warning);
    } catch (const std::exception &e) {
        DText(999, (sensors_ ? QStringLiteral("<Sensor.Send>") : QStringLiteral("<Output.Send>")) + ExceptionText(e));
    }
    return failed + Unanswered + told;
}

// Answers the text from the point state list even when the row is missing or could not be
// rewritten. "Off" is the starting value, so it stands when there is no list.
QString TPointControl::SyncOutputState(const QString &tag)
{
    QString text = QStringLiteral("Off");
    if (IORunList) IORunList->OutputStateText(tag, text);
    text = text.toUpper();
    try {
        const TPointRow row = Row(tag);
        // Both sides are compared in capitals, so a stored "On" is not rewritten just to become
        // "ON".
        if (row.Found && row.State.toUpper() != text) {
            TQuery q(db_.Database1.DatabaseName);
            db_.RunSQL(q, QStringLiteral("update output set state=:s where tag_name=:t"),
                       {{QStringLiteral("s"), text}, {QStringLiteral("t"), tag}}, false);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Output.Status> ") + ExceptionText(e));
    }
    return text;
}
