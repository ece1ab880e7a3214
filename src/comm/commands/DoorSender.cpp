/*
 * Sends one command to a run of readers or of input and output points, one device after another,
 * and sorts the ones that did not take it into failed, unanswered, withdrawn and server-away. A
 * door run checks the target, reads each reader's row, asks NotApplicableRule whether the model
 * takes the command and passes it to sendOne, which picks the terminal hook or the common data
 * sender. A point run looks up the point's controller and sends under the point's own tag. Both
 * leave their outcome in the LastRun of the shared command object for the caller to read. The
 * all-doors button first writes the new setting into every reader row and then sends it, since the
 * frames are built from those rows.
 */
#include "comm/commands/DoorSender.h"

#include "comm/poll/LineJobs.h"

#include "comm/commands/CommandData.h"
#include "comm/commands/DeviceWalk.h"
#include "comm/trans/ReaderDevice.h"
#include "comm/commands/UserCommands.h"
#include "comm/wire/LanCipher.h"
#include "comm/wire/PollState.h"
#include "comm/wire/UserCommandTable.h"
#include "comm/wire/WireProtocol.h"
#include "core/CmsgLayout.h"
#include "core/Conversions.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StopWaits.h"
#include "platform/Compat.h"
#include "platform/MessageBox.h"

#include <exception>
#include <utility>
#include "core/StationRole.h"

namespace {
using station_role::serverKind;
using station_role::intl;

using station_role::inList;

// Exact and case-sensitive for OV4800 itself; the other members of the family are whatever
// IsCompatModel accepts.
bool ov4800Like(const QString &model) { return model == QLatin1String("OV4800") || IsCompatModel(model); }

// Asked only while a modem is connected: ModemReaderList then names the readers that can be
// reached. The tag must match exactly, case included.
bool onModemLine(const QString &tag)
{
    for (const TModemReader &m : ModemReaderList)
        if (m.Name == tag) return true;
    return false;
}

// The same setting has underscores in its column name on one database kind and spaces on the
// other, so a statement that names it has to come through here.
QString lockReleaseColumn()
{
    return serverKind() ? QStringLiteral("Permanent_Lock_Release") : QStringLiteral("Permanent Lock Release");
}
} // namespace

// All three are kept as references and must outlive the sender, including any job it has put on
// the line.
TDoorSender::TDoorSender(TUserCommands &commands, TCommandData &data, StationDb &db)
    : cmds_(commands), data_(data), db_(db)
{
}

void TDoorSender::status(const QString &text)
{
    if (cmds_.Hooks.ShowUserStatus) cmds_.Hooks.ShowUserStatus(text);
}

// The rules are tried in order and the first that matches gives its number, so a code barred twice
// reports the earlier rule. Send_Door_Command tests only for non-zero, which makes the order
// matter just to a caller that reads the number. Models are compared with case.
int TDoorSender::NotApplicableRule(int code, const QString &model, bool client)
{
    if (code == 26 && !model.contains(QLatin1String("0L"))) return 1;
    if ((code == 23 || code == 24) &&
        model != QLatin1String("OV8000") && model != QLatin1String("PD4000") && model != QLatin1String("PD8000"))
        return 2;
    // A list of the models that take 39. Some entries match a prefix or a part of the name, so
    // "OV5812" passes through "OV58" although it is not named.
    if (code == 39) {
        const bool takes = model == QLatin1String("OV4500") || ov4800Like(model) || model == QLatin1String("OV5506A") ||
                           model == QLatin1String("OV5506B") || model.startsWith(QLatin1String("OV58")) ||
                           model.contains(QLatin1String("OV486")) || model.contains(QLatin1String("0L")) ||
                           model == QLatin1String("OV5500") || model == QLatin1String("OV8000");
        if (!takes) return 3;
    }
    if ((code == 15 || code == 16) && model == QLatin1String("OV8000")) return 4;
    if (inList(code, {9, 15, 16}) && model == QLatin1String("OV4500")) return 5;
    // The option swaps what this family refuses. For an OV4800, code 15 passes and 9 is refused
    // with PinOnly20 on; with it off, 15 is refused and 9 passes.
    if (ov4800Like(model) && (IniCfg.Options.PinOnly20 ? (code == 9 || code == 24) : code == 15)) return 6;
    // This rule and the two after it list what a model takes instead of what it refuses, so a
    // newly added code is barred for these models until it is put in here.
    if (model == QLatin1String("OV4000") && !((code >= 5 && code <= 8) || inList(code, {13, 14, 17, 18, 19, 43}))) return 7;
    // sendOne turns exactly these three codes into terminal operations; a code added here needs a
    // branch there too, or it would go out as TMZ.
    if ((model == QLatin1String("YBF7") || model == QLatin1String("YBF18")) && !inList(code, {5, 8, 14})) return 8;
    // The JW764 terminal's window takes only the clock and the timers.
    if (model == QLatin1String("JW764") && !client && !inList(code, {5, 7})) return 9;
    return 0;
}

// Sends to one reader and returns whether it was taken, with no report of its own. At a client
// station the fingerprint terminals go the common way as well, since the server does the sending;
// elsewhere their hooks build the frames. It does not check whether the model takes the code, so
// that has to be settled before the call.
bool TDoorSender::sendOne(quint8 code, const TAddressedDevice &device)
{
    TUserCommCommand c;
    c.Device = device;
    c.Code = code;
    const QString &reader = device.Name, &model = device.Model;
    if (!cmds_.ClientStation() && (model == QLatin1String("YBF7") || model == QLatin1String("YBF18"))) {
        // Without its hook the family cannot be reached from this station; the reader counts as
        // not sent.
        if (!Hooks.ZKF7Send) {
            DText(999, QStringLiteral("<SR.Send_Door_Command> YBF7 not available for ") + reader);
            return false;
        }
        if (code == 5) return Hooks.ZKF7Send(device, QStringLiteral("DTM"), QString());
        if (code == 14) {
            QString value;
            F8GetPLR(reader, value);
            return Hooks.ZKF7Send(device, QStringLiteral("LRT"), value);
        }
        // Of the codes 5, 8 and 14 that the rules let through for these models, 8 is the one left
        // here.
        return Hooks.ZKF7Send(device, QStringLiteral("TMZ"), QString());
    }
    if (!cmds_.ClientStation() && model == QLatin1String("JW764")) {
        if (!Hooks.JWSend) {
            DText(999, QStringLiteral("<SR.Send_Door_Command> JW764 not available for ") + reader);
            return false;
        }
        // The rules leave only 5 and 7 for this terminal, so anything other than the clock is the
        // timers.
        return Hooks.JWSend(device, code == 5 ? QStringLiteral("DTM") : QStringLiteral("TMR"));
    }
    return data_.SendDataToRdr(c, {}, {}, {}, {}, reader);
}

// Goes on past a reader that fails, so one dead controller does not keep the others from being
// told. Readers the command does not apply to and inactive ones are passed over and do not spoil
// the result: of five readers with one inactive, one not applicable and three sent, the run
// returns true. One reader that failed, gave no answer, was withdrawn or had no server makes it
// false, as does a stop of the station.
bool TDoorSender::Send_Door_Command(quint8 code, TReaderTarget target)
{
    const bool batch = cmds_.ClientStation() && (target.AllReaders || target.SelectedOnly);
    // Set ahead of the try block and taken back after it, so a run that throws a std::exception
    // does not leave the hold on for later commands.
    if (batch) ClientBatchOn = true;
    bool result = false;
    // The run's own walk: a command started while this one waits never moves it.
    TDeviceWalk walk = cmds_.NewWalk();
    try {
        if (walk.Verify_Devices(target, QStringLiteral("rdrmain"))) {
            if (Hooks.ShowCommPanel) Hooks.ShowCommPanel(false);
            QStringList failed, unknown, withdrawn, away;
            bool fromController = false;
            // Taken from the code as it was asked for. A code replaced for one reader further down
            // is still reported under this name.
            const QString name = (IntlMode ? GetIProt(code) : UserCommandName(code)).toUpper();
            status(QStringLiteral(" "));
            QString reader;
            // With no first device the tag stays empty and the loop is skipped, but the reporting
            // below still runs.
            if (walk.PointToFirstRdr(target)) reader = target.FromReader;
            bool firstReader = true, cut = false;
            for (; !reader.isEmpty(); reader = walk.GetNextDeviceforSend()) {
                // Between two controllers the commands waiting for the line go first.
                if (!std::exchange(firstReader, false)) cmds_.LetWaitingJobsThrough();
                // The station is stopping: the readers not reached are not told.
                if (DeviceWaitsAborted()) {
                    cut = true;
                    break;
                }
                // This test and the next are the two sides of one rule. With no modem connected,
                // readers on a modem link cannot be reached; with one connected, only the readers
                // of that line can. Either way the reader counts as failed and the run goes on.
                if (!ModemConnected && cmds_.Drv.ScanList().IsModemLinked(reader)) {
                    DText(0, name + QStringLiteral(" - ") + reader + QStringLiteral(" : modem not linked"));
                    status(name + QStringLiteral(" - ") + reader + QStringLiteral(" : ") + intl(565, QStringLiteral("MODEM NOT ON-LINE.")));
                    failed.append(reader);
                    continue;
                }
                if (ModemConnected && !onModemLine(reader)) {
                    status(name + QStringLiteral(" - ") + reader + QStringLiteral(" : ") + intl(566, QStringLiteral("NOT LINK TO THIS LINE.")));
                    failed.append(reader);
                    continue;
                }
                TQuery r(db_.Database1.DatabaseName);
                // Read when the reader's turn comes, not at the start, so a model, address or
                // active flag changed during a long run is taken as it is now.
                if (!db_.RunSQL(r, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), reader}}, true)) {
                    failed.append(reader);
                    continue;
                }
                const TAddressedDevice device = ReaderRowDevice(r, reader, 0);
                const QString &model = device.Model;
                const bool active = r.FieldByName(QStringLiteral("Active")).AsBoolean();
                quint8 c = code;
                // Models with "0L" in their name get 10 in place of 11. From here on c is the code
                // to test and send; code stays what the caller asked for.
                if (model.contains(QLatin1String("0L")) && c == 11) c = 10;
                // Both marks are read only after a failed send. Left over from the reader before,
                // they would log a wrong reason against this one.
                data_.LastTimerSkipped = false;
                data_.LastTimeZoneSkipped = false;
                if (NotApplicableRule(c, model, cmds_.ClientStation()) != 0) {
                    status(intl(571, QStringLiteral("Not Applicable to")) + QLatin1Char(' ') + reader);
                    DText(0, QStringLiteral("<Send_Door_Command>: Command ") + QString::number(c) + QStringLiteral(" Not Applicable"));
                    continue;
                }
                // Tested after the model rules, so an inactive reader that also does not take the
                // command is still shown as not applicable.
                if (!active) continue;
                status(name + QLatin1Char(' ') + intl(78, QStringLiteral("to")) + QLatin1Char(' ') + reader);
                if (sendOne(c, device)) {
                    const QString sent = name + QStringLiteral(" - ") + reader + QStringLiteral(": SENT.");
                    status(sent);
                    DText(0, sent);
                    // One door parameter command therefore means two frames for these models. If
                    // the second fails, the reader goes into the failed list although the first
                    // was reported as sent.
                    if (c == 14 && ov4800Like(model)) {
                        // The door parameters of this family leave the anti-passback mode out.
                        if (sendOne(25, device)) {
                            status(name + QStringLiteral(" - ") + reader + QStringLiteral(": SENT."));
                        } else {
                            status(name + QStringLiteral(" - ") + reader + QStringLiteral(": FAILED"));
                            failed.append(reader);
                        }
                    }
                    // Follows a 17 that went through, and only at the server station.
                    if (c == 17 && cmds_.ServerStation() && IniCfg.QJ804.Enable) {
                        if (Hooks.QJ804Template) Hooks.QJ804Template(reader, QStringLiteral("R"));
                        else DText(999, QStringLiteral("<SR.Send_Door_Command> QJ804 not available for ") + reader);
                    }
                    // A sent 17 is followed by 50 when the duplicate card option is on. A client
                    // leaves this out, and a failure here puts the reader among the failed ones.
                    if (c == 17 && !cmds_.ClientStation() && IniCfg.Cards.MIFAREDupCardDB) {
                        DText(10, QStringLiteral("SDC.Clr DupCard"));
                        if (!sendOne(50, device)) failed.append(reader);
                    }
                } else {
                    bool noAnswerFromController = false;
                    // Sorts out why the send returned false. In the first three cases "continue"
                    // goes to the next reader, past the failure report below; only Failed breaks
                    // out of the switch and reaches it. A new case has to choose between the two.
                    switch (cmds_.TakeTargetEnd(noAnswerFromController)) {
                    case TUserCommands::TTargetEnd::Withdrawn:
                        // The operator withdrew it before the server ran it.
                        withdrawn.append(reader);
                        status(name + QStringLiteral(" - ") + reader + QStringLiteral(": WITHDRAWN"));
                        DText(0, name + QStringLiteral(" - ") + reader + QStringLiteral(" : withdrawn, not carried out"));
                        continue;
                    case TUserCommands::TTargetEnd::ServerAway:
                        away.append(reader);
                        status(name + QStringLiteral(" - ") + reader + QStringLiteral(": SERVER NOT REACHABLE"));
                        DText(0, name + QStringLiteral(" - ") + reader + QStringLiteral(" : not sent, the server is not reachable"));
                        continue;
                    case TUserCommands::TTargetEnd::Unanswered:
                        // Sent, but no answer came back (the server's was lost with it, or the
                        // controller never answered the frame it was sent): the door may have moved.
                        fromController |= noAnswerFromController;
                        unknown.append(reader);
                        status(name + QStringLiteral(" - ") + reader + QStringLiteral(": ") + UnknownOutcomeText());
                        DText(0, name + QStringLiteral(" - ") + reader + QStringLiteral(" : outcome unknown, no answer from the ") +
                                     (noAnswerFromController ? QStringLiteral("controller") : QStringLiteral("server")));
                        continue;
                    case TUserCommands::TTargetEnd::Failed:
                        break;
                    }
                    // The two skips go to the log as the reason; to the operator the reader is
                    // simply failed.
                    if (data_.LastTimerSkipped) DText(999, reader + QStringLiteral(" : No Entry (Timer) - skipped."));
                    else if (data_.LastTimeZoneSkipped) DText(999, reader + QStringLiteral(" : No Acc (Time Zone) - skipped."));
                    failed.append(reader);
                    status(name + QStringLiteral(" - ") + reader + QStringLiteral(": ") + intl(360, QStringLiteral("FAILED")));
                    DText(0, name + QStringLiteral(" - ") + reader + QStringLiteral(" : FAILED"));
                }
            }
            failed.removeDuplicates();
            unknown.removeDuplicates();
            // A box is shown only when popups are on, the command is not a quiet one and result
            // messages are wanted; an unset ResultMessagesOn counts as wanted. Otherwise the same
            // outcome goes to the log.
            const bool operatorThere =
                SendErrorPopups && !cmds_.Quiet() && (!cmds_.Hooks.ResultMessagesOn || cmds_.Hooks.ResultMessagesOn());
            // Kept apart from the failures: a door that gave no answer may have moved, so the
            // operator must check it and not just send again.
            if (!unknown.isEmpty()) {
                const QString text = UnknownOutcomeBox(unknown, fromController);
                if (operatorThere && cmds_.Hooks.MessageBox) cmds_.Hooks.MessageBox(text);
                else TryErrLog(text);
            }
            cmds_.TellNotCarriedOut(name, withdrawn, away);
            // At the server station there is no closing list; each failure was logged as it
            // happened.
            if (!failed.isEmpty() && !cmds_.ServerStation()) {
                const QString list = failed.join(QLatin1Char(','));
                if (operatorThere && cmds_.Hooks.MessageBox)
                    cmds_.Hooks.MessageBox(IntlMode ? GetIText(549) + QLatin1Char(' ') + list : QStringLiteral("Fail to Send: ") + list);
                else
                    TryErrLog(list + QStringLiteral(" : Error Sending."));
            }
            // Inactive and not applicable readers are in none of these lists, which is why they
            // leave the result true.
            result = !cut && failed.isEmpty() && unknown.isEmpty() && withdrawn.isEmpty() && away.isEmpty();
            // Filled by position, so the order must follow the fields of the run record. The
            // second value is true when a reader surely was not served; readers without an answer
            // are only in the first list and do not set it.
            cmds_.LastRun = {unknown, cut || !failed.isEmpty() || !withdrawn.isEmpty() || !away.isEmpty(), fromController, withdrawn, away};
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.Send_Door_Command>") + ExceptionText(e));
        result = false;
    }
    // The port panel hidden for the run comes back once the run is over.
    if (Hooks.ShowCommPanel) Hooks.ShowCommPanel(true);
    // One control message closes the whole series. It goes out even when the target was not valid,
    // because the hold was already on by then.
    if (batch) {
        ClientBatchOn = false;
        if (cmds_.Hooks.StationLinkSend) cmds_.Hooks.StationLinkSend(SP_Encrypt(StationLinkControl("00SY")));
    }
    return result;
}

// Like the door run, but with two ways to end. A point whose send fails is noted and the next one
// follows, while a controller on the wrong side of the modem rule or a station that stops ends the
// walk at once with false.
bool TDoorSender::Send_Output_Command(quint8 code, TReaderTarget target, const QString &pointTable)
{
    try {
        DText(10, QStringLiteral("Send I/O: ") + target.FromReader);
        TDeviceWalk walk = cmds_.NewWalk();
        // The code alone decides: 30 to 32 go to output points, 33 to 37 to input points.
        const QString table = code <= 32 ? QStringLiteral("output") : QStringLiteral("input");
        Q_UNUSED(pointTable);
        if (!walk.Verify_Devices(target, table)) return false;
        if (!walk.PointToFirstPoint(target, table)) return false;
        const QString name = (IntlMode ? GetIProt(code) : UserCommandName(code)).toUpper();
        bool result = true;
        // Points whose command went out unanswered: they may have switched, so their
        // outcome is unknown rather than failed; the caller tells the operator to check.
        TUserCommands::TUnansweredRun run;
        // However the walk ends, the caller learns of the points without an answer.
        // The points a client's operator withdrew, or that its server was away for, are told
        // here, however the walk ends.
        struct Told {
            // References, so the destructor sees what the loop has added by then. run and name are
            // declared before this object and so are destroyed after it.
            TUserCommands &cmds;
            TUserCommands::TUnansweredRun &run;
            const QString &name;
            Told(TUserCommands &c, TUserCommands::TUnansweredRun &r, const QString &n) : cmds(c), run(r), name(n) {}
            ~Told()
            {
                // Set before anything is shown, so the caller has the outcome even when the report
                // below throws.
                cmds.LastRun = run;
                try {
                    cmds.TellNotCarriedOut(name, run.Withdrawn, run.Away);
                } catch (...) {
                    // A box that fails to show must not end the program on the way out.
                }
            }
            // A copy would have a destructor too and report the same points twice.
            Told(const Told &) = delete;
            Told &operator=(const Told &) = delete;
        } told{cmds_, run, name};
        TQuery q(db_.Database1.DatabaseName);
        bool firstPoint = true;
        for (QString point = target.FromReader; !point.isEmpty(); point = walk.GetNextDeviceforSend()) {
            if (!std::exchange(firstPoint, false)) cmds_.LetWaitingJobsThrough();
            if (DeviceWaitsAborted()) return false;
            QString controller;
            // A point has no line of its own; what can be reached and where the frame goes depend
            // on the controller named in its row.
            if (db_.RunSQL(q, QStringLiteral("select * from ") + table + QStringLiteral(" where tag_name=:t"), {{QStringLiteral("t"), point}}, true))
                controller = q.FieldByName(QStringLiteral("AttachDevice")).AsString().trimmed();
            else
                DText(999, QStringLiteral("<SR.Send_Out> AttachDev.") + controller + QStringLiteral(" does not exists ? (") + point +
                               QLatin1Char(',') + table + QLatin1Char(')'));
            // The modem rule is applied to the controller, not to the point, whose tag is in no
            // modem list.
            if (ModemConnected && !onModemLine(controller)) {
                status(controller + QStringLiteral(": ") + intl(566, QStringLiteral("NOT LINK TO THIS LINE")) + QLatin1Char('.'));
                run.Failed = true;
                return false;
            }
            if (!ModemConnected && cmds_.Drv.ScanList().IsModemLinked(controller)) {
                status(controller + QStringLiteral(" : ") + intl(565, QStringLiteral("MODEM NOT ON-LINE")) + QLatin1Char('.'));
                run.Failed = true;
                return false;
            }
            // The point's command goes under its own tag to its controller.
            TUserCommCommand c;
            c.Device.Name = point;
            c.Code = code;
            if (UMZEnableOn) {
                // In this mode only the address is taken, from another table; the name stays the
                // point's tag.
                if (db_.RunSQL(q, QStringLiteral("select * from UMZmain where tag_name=:t"), {{QStringLiteral("t"), controller}}, true))
                    c.Device.Address = q.FieldByName(QStringLiteral("IPAddr")).AsString().trimmed();
                else
                    DText(999, QStringLiteral("<SR.Send_Out.UMZ.IP> ") + controller + QStringLiteral(" does not exists ?"));
            } else if (db_.RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), controller}}, true)) {
                // The controller's row with the point's tag as the name: the frame goes to the
                // controller, while the command is known by its point.
                c.Device = ReaderRowDevice(q, point, 0);
                if (!q.FieldByName(QStringLiteral("active")).AsBoolean()) {
                    DText(0, controller + QStringLiteral(": Out.Device disabled."));
                    return result;
                }
            } else {
                DText(999, QStringLiteral("<SR.Send_Out> ") + controller + QStringLiteral(" does not exists ?"));
            }
            status(name + QLatin1Char(' ') + intl(78, QStringLiteral("to")) + QLatin1Char(' ') + point);
            if (data_.SendDataToRdr(c, {}, {}, {}, table, point)) {
                status(point + QStringLiteral(": ") + intl(559, QStringLiteral("SENT")) + QLatin1Char('.'));
                continue;
            }
            // Stays false even if every later point is sent.
            result = false;
            bool fromController = false;
            // Each case ends with the next point; here "break" leaves the switch and nothing
            // follows it in the loop.
            switch (cmds_.TakeTargetEnd(fromController)) {
            case TUserCommands::TTargetEnd::Withdrawn:
                run.Withdrawn.append(point);
                status(name + QStringLiteral(" - ") + point + QStringLiteral(": WITHDRAWN"));
                DText(0, name + QStringLiteral(" - ") + point + QStringLiteral(" : withdrawn, not carried out"));
                break;
            case TUserCommands::TTargetEnd::ServerAway:
                run.Away.append(point);
                status(name + QStringLiteral(" - ") + point + QStringLiteral(": SERVER NOT REACHABLE"));
                DText(0, name + QStringLiteral(" - ") + point + QStringLiteral(" : not sent, the server is not reachable"));
                break;
            case TUserCommands::TTargetEnd::Unanswered:
                // One silent controller is enough to set this for the whole run; a later point
                // that lacks the server's answer does not clear it.
                run.FromController |= fromController;
                run.Targets.append(point);
                status(name + QStringLiteral(" - ") + point + QStringLiteral(": ") + UnknownOutcomeText());
                DText(0, name + QStringLiteral(" - ") + point + QStringLiteral(" : outcome unknown, no answer from the ") +
                             (fromController ? QStringLiteral("controller") : QStringLiteral("server")));
                break;
            case TUserCommands::TTargetEnd::Failed:
                status(intl(549, QStringLiteral("FAILED to send to")) + QLatin1Char(' ') + point);
                // Noted without the tag; the point is named only in the status line.
                run.Failed = true;
                break;
            }
        }
        return result;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.Send_Output_Command>") + ExceptionText(e));
        return false;
    }
}

// Reads the row afresh at each call. A reader without a row gives "150" and still returns true;
// false means that the read threw.
bool TDoorSender::F8GetPLR(const QString &reader, QString &value)
{
    // Set before the query, so value never comes back unfilled.
    value = QStringLiteral("150");
    try {
        TQuery q(db_.Database1.DatabaseName);
        // The order matters: the field may be read only once the row was found.
        if (db_.RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), reader}}, true) &&
            q.FieldByName(lockReleaseColumn()).AsBoolean())
            value = QStringLiteral("-1");
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<F8GetPLR>") + ExceptionText(e));
        return false;
    }
}

// Only the exact text "Unlock" sets the release; any other mode clears it. The method can return
// while the send still waits in the queue, so the final message comes from the job and not from
// here.
void TDoorSender::PermanentAllDoors(const QString &mode)
{
    const QString what = QStringLiteral("Permanently ") + mode + QStringLiteral(" All Doors");
    try {
        // The question waits with polling going on: nothing holds the line until the send.
        if (!MsgBox::Ask(EditionName, what + QStringLiteral(" ? "), MsgBox::AccelYesNoButtons(), MsgBox::NoByDefault)) return;
        // Written after the yes and before any change, so the press is on record even if the
        // update or the send then fails.
        cmds_.WriteToAuditTrail(QStringLiteral("Panic Button"), what);
        // Every reader row takes the new setting first: the door parameters are built
        // from the rows, so only then does "Success !" mean the doors were told.
        const bool unlock = mode == QLatin1String("Unlock");
        // The column holds Y or N on one database kind and a boolean on the other.
        const QVariant value = serverKind() ? QVariant(unlock ? QStringLiteral("Y") : QStringLiteral("N")) : QVariant(unlock);
        TQuery q(db_.Database1.DatabaseName);
        // There is no where clause, so inactive readers take the setting too. The quotes are
        // needed for a column name with spaces.
        if (!db_.RunSQL(q, QStringLiteral("update rdrmain set \"") + lockReleaseColumn().toLower() + QStringLiteral("\" = :v"),
                        {{QStringLiteral("v"), value}}, false)) {
            // Nothing is sent after a failed update, since the frames would carry the old setting
            // from the rows.
            DText(999, QStringLiteral("<OneClickUnlockAll>") + QStringLiteral("the readers could not be changed; nothing sent"));
            CMessageDlg(what + QStringLiteral(" - Failed !"), CmsgOkOnly);
            return;
        }
        // The job may run after this method has returned. It holds this, so the sender must still
        // exist then; done keeps its own copy of the text for the same reason.
        const auto job = [this] {
            TReaderTarget all;
            all.AllReaders = true;
            return cmds_.Send_Command(14, all);
        };
        // The outcome is shown once the send has given the line back.
        const auto done = [what](bool ok) {
            // Not run because the station stops: nobody is left to be told.
            if (!ok && (ClosingFlag || DeviceWaitsAborted())) {
                // Logged only; a box would wait for an answer while the program closes.
                DText(10, QStringLiteral("<OneClickUnlockAll>") + what + QStringLiteral(" not sent: the station stops"));
                return;
            }
            if (ok) CMessageDlg(intl(359, QStringLiteral("Success !")), CmsgOkOnly);
            else CMessageDlg(what + QStringLiteral(" - Failed !"), CmsgOkOnly);
        };
        // With no queue, the send and its message both happen inside this call.
        if (!Line) {
            done(job());
            return;
        }
        // The operator's command runs on a stack of its own, at once when the line is free: a
        // box or window opened while the doors answer never stands over its waits.
        TLineJobs::TJob send{what, job, [done](TLineJobOutcome outcome) { done(outcome == TLineJobOutcome::Done); }};
        // Only the outcome Done was passed on as success above; a job dropped or failed is told as
        // not carried out.
        send.OwnStack = true;
        send.StartsInCall = true;
        // Handed over for good: the queue owns the job from here, and send must not be used again.
        Line->Submit(std::move(send));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<OneClickUnlockAll>") + ExceptionText(e));
    }
}
