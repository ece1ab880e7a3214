/*
 * Takes one card off the controllers and, for an install, puts it back, or hands the whole job to
 * the server. The editors' entry point picks sqlCopy or paradoxCopy, while the main form's entry
 * point builds its target itself. The commands of each path go out through send(), one card at a
 * time, the removal before the install where both are needed. Afterwards the entry points note
 * whether the server was missed and then call afterSend, which feeds the retry hooks. report_ and
 * the global SendingSecondCard describe the send in hand and are set back on the way out, also
 * after a std::exception.
 */
#include "cards/OneCardSender.h"
#include "cards/DeviceFamilyLinks.h"

#include "cards/CardHolder.h"
#include "comm/commands/CardProgress.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/CommandGlobals.h"
#include "comm/poll/LineJobs.h"
#include "core/CardDates.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationLinkService.h"
#include "core/StationServices.h"
#include "core/StationSleep.h"
#include "core/StatusWindow.h"
#include "core/TypedServices.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QScopedValueRollback>
#include <exception>

namespace {
// Both conditions are needed: a station with role "C" counts as a client only in the networked
// edition.
bool netClient() { return NetEdition && StationRole == QLatin1String("C"); }
// The holder's expiry date (stored "yyyymmdd") has come.
bool holderExpired(const TOneCardHolder &holder)
{
    // The text is trimmed because the strict format would reject a padded "20301231 " and hand
    // CardExpiredOn an invalid date.
    return CardExpiredOn(QDate::fromString(holder.ExpiryDate.trimmed(), QStringLiteral("yyyyMMdd")), Now().date());
}

// Takes no arguments and holds no state, so AfterJob can run it when the send that asked for it
// has already returned.
void cardExpiredBox()
{
    MsgBox::Inform(QString(), InIntern(630, QStringLiteral("Card Expired")) + QStringLiteral(" !"), MsgBox::Information);
}

// The box of an expired card is never shown inside the job that sends: the operator reads it
// with the line free, once the job has ended, while door commands and other card jobs go on.
// Outside a job (nothing holds the line) it comes at once.
void cardExpiredBoxWithTheLineFree(TLineJobs *line)
{
    // The null check serves this trace line only; AfterJob is static and gets the box either way.
    if (line && line->Running()) DText(10, QStringLiteral("<Card.Send> Card Expired: told once the send's job has ended"));
    TLineJobs::AfterJob(cardExpiredBox);
}

// The box of an expired card comes after its removal went out, never before it, and with no
// progress window in front of it.
void cardExpiredBoxAfterSend(TUserCommands &cmds)
{
    TCardProgress &progress = cmds.Cards().Progress;
    if (progress.Visible) progress.Show(false);
    cardExpiredBoxWithTheLineFree(cmds.Jobs);
}
} // namespace

// The order matters: ScanningOn goes up first, so that whatever runs in the event pass already
// finds polling on, and the pause comes last. Events run inside this call, so the calling code can
// be re-entered before it returns.
void ClientPollBeforeCardCommand(TUserCommands &cmds)
{
    if (!netClient()) return;
    ScanningOn = true;
    // A set hook takes the place of Qt's own event pass; only one of the two runs.
    if (cmds.Hooks.ProcessMessages) cmds.Hooks.ProcessMessages();
    else QCoreApplication::processEvents();
    ZW_Sleep(50);
}

bool HandCardJobToServer(const QString &code, const QString &card)
{
    // The station link answers true once the job is on its way; without the link nothing goes.
    IStationLink *link = Service<IStationLink>();
    // A missing link and a link that refuses the job both come back as false, which the callers
    // treat as a job not taken.
    return link && link->SendToServer(code, card);
}

// On false the holder passed in is left as it was. On true CardNumber keeps the caller's text
// while StoredCard takes the table's, trimmed, so the two may differ in blanks.
bool LoadOneCardHolder(StationDb &db, const QString &card, TOneCardHolder &holder)
{
    TQuery q(db.Database1.DatabaseName);
    if (!db.RunSQL(q, QStringLiteral("select * from cards where card_number=:c"), {{QStringLiteral("c"), card}}, true))
        return false;
    holder.CardNumber = card;
    holder.StoredCard = q.FieldByName(QStringLiteral("card_number")).AsString().trimmed();
    holder.AccessLevel = q.FieldByName(QStringLiteral("access_level")).AsString().trimmed();
    // Brought to the "yyyymmdd" text that holderExpired parses, whatever type the column has.
    holder.ExpiryDate = StoredYmd(q.FieldByName(QStringLiteral("expiry_date")).Value);
    holder.Spare2 = q.FieldByName(QStringLiteral("spare2")).AsString();
    holder.Pin = q.FieldByName(QStringLiteral("pin")).AsString().trimmed();
    // Cleared first, so that a reused struct does not keep the previous holder's second card when
    // second cards are off or CardExt has no row.
    holder.SecondCard.clear();
    if (SecondCardOn &&
        db.RunSQL(q, QStringLiteral("select cp_card from CardExt where staff_number in (select staff_number from cards where card_number=:c)"),
                  {{QStringLiteral("c"), card}}, true))
        holder.SecondCard = q.FieldByName(QStringLiteral("cp_card")).AsString().trimmed();
    return true;
}

// Only references are kept: the command object and the database have to outlive the sender.
TOneCardSender::TOneCardSender(TUserCommands &commands, StationDb &db) : cmds_(commands), db_(db) {}

// From and to are the same card, so the range covers exactly one. report_ is copied into each
// command, which is why the entry points set it before their first send.
bool TOneCardSender::send(quint8 code, const TReaderTarget &target, const QString &card)
{
    TSendCommandArgs args;
    args.FromCard = card;
    args.ToCard = card;
    args.AllCards = false;
    args.ReaderTable = QStringLiteral("rdrmain");
    args.Report = report_;
    return cmds_.Send_Command(code, target, args);
}

// Blank entries are skipped, so callers may pass a second card without checking it: {"1001", ""}
// with ok false asks for one resend, of 1001. A good send calls SentEverywhere only when it went
// to every reader, since success at one reader settles nothing for the others.
void TOneCardSender::afterSend(const QStringList &cards, bool install, bool ok, bool everywhere)
{
    for (const QString &c : cards) {
        const QString card = c.trimmed();
        if (card.isEmpty()) continue;
        if (ok) {
            if (everywhere && Hooks.SentEverywhere) Hooks.SentEverywhere(card);
            continue;
        }
        DText(10, QStringLiteral("<Card.Send> ") + card + QStringLiteral(" did not reach every reader: sent again later"));
        if (Hooks.ResendLater) Hooks.ResendLater(card, install);
    }
}

// Asked again before each install, because the flag can change while the removal before it runs.
// It holds back installs only; removals are sent whatever it says.
bool TOneCardSender::stopped() const { return cmds_.Cards().Progress.StopFlag; }

// The failure is tested before the kind of turn, so a turn that failed reads "failed" whether it
// was an install or a removal.
void TOneCardSender::readerOutcome(const QString &reader, const QString &card, bool installed, bool ok)
{
    DText(10, QStringLiteral("<Card.Send> ") + reader + QStringLiteral(" : ") + card +
                  (!ok ? QStringLiteral(" failed") : installed ? QStringLiteral(" installed") : QStringLiteral(" removed")));
}

// The marks are cleared on all readers before the level's own are set; without the first statement
// the readers of the level used last would stay selected. The column takes "Y" and "N" when DBType
// is "S" and a boolean otherwise. A level without rows in AccLvl leaves no reader selected.
void TOneCardSender::SetSelectiveCtrl(const QString &level)
{
    const bool sql = DBType == QLatin1String("S");
    TQuery q(db_.Database1.DatabaseName);
    db_.RunSQL(q, QStringLiteral("update rdrmain set selected=:n"), {{QStringLiteral("n"), sql ? QVariant(QStringLiteral("N")) : QVariant(false)}}, false);
    db_.RunSQL(q, QStringLiteral("update rdrmain set selected=:y where tag_name in (select reader_tag from AccLvl where acc_tag=:l)"),
               {{QStringLiteral("y"), sql ? QVariant(QStringLiteral("Y")) : QVariant(true)}, {QStringLiteral("l"), level}}, false);
}

// The job code follows from the two arguments: an install goes as "$2", a removal of kind 'D' as
// "$5" and a removal of another kind as "$3". The answer says only that the link took the job, not
// that a controller has carried it out.
bool TOneCardSender::handOver(bool install, QChar removalKind, const QString &card)
{
    ScanningOn = true;
    IStatusWindow *status = Service<IStatusWindow>();
    if (status) status->Show();
    QStringList down;
    TQuery q(db_.Database1.DatabaseName);
    // The readers that are down are gathered for the status window only; they do not hold the job
    // back.
    if (db_.RunSQL(q, QStringLiteral("select point_tag from flrdet where point_type='Reader' and state='DOWN'"), true))
        for (q.First(); !q.Eof(); q.Next()) down << q.FieldByName(QStringLiteral("point_tag")).AsString().trimmed();
    bool taken;
    if (install) {
        if (status) status->AddLine(QStringLiteral("> Install ") + card + QStringLiteral(" to All Controllers:"));
        taken = HandCardJobToServer(QStringLiteral("$2"), card);
    } else {
        if (status) status->AddLine(QStringLiteral("> Remove ") + card + QStringLiteral(" from All Controllers:"));
        taken = HandCardJobToServer(removalKind == QLatin1Char('D') ? QStringLiteral("$5") : QStringLiteral("$3"), card);
    }
    if (status && !down.isEmpty()) status->AddLine(QStringLiteral("> Failed to connect: ") + down.join(QStringLiteral(", ")));
    if (!taken) DText(10, QStringLiteral("<Q.Crd.DelSendC> no station link: job for ") + card + QStringLiteral(" not handed over"));
    return taken;
}

// The list is complete before the first command goes out, so no query on the readers stays open
// during the sends. With express on and a level that covers R1 and R3 out of R1 to R3, R2 comes
// back with Install false; with express off every reader has it true and the level is not read.
QList<TOneCardSender::TReaderTurn> TOneCardSender::readersOneByOne(const QString &card, const QString &level, bool express)
{
    QList<TReaderTurn> readers;
    TQuery q(db_.Database1.DatabaseName);
    QStringList levelReaders;
    if (express) {
        DText(10, QStringLiteral("ExpressInstall: ") + card);
        if (db_.RunSQL(q, QStringLiteral("select * from acclvl where acc_tag=:l"), {{QStringLiteral("l"), level}}, true))
            for (q.First(); !q.Eof(); q.Next()) {
                // A row with this value names the reader but gives no access there, so the reader
                // is left out of the level's list.
                if (q.FieldByName(QStringLiteral("acc_Tz")).AsString().trimmed() == QLatin1String("No Acc")) continue;
                levelReaders << q.FieldByName(QStringLiteral("Reader_Tag")).AsString().trimmed();
            }
    }
    // Every reader is served: express install installs only where the level gives access,
    // but the card is taken off the others, which may hold it from before.
    if (db_.RunSQL(q, QStringLiteral("select tag_name,controller_type from rdrmain order by tag_name"), true))
        for (q.First(); !q.Eof(); q.Next()) {
            const QString tag = q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed();
            const QString type = q.FieldByName(QStringLiteral("controller_type")).AsString().trimmed();
            // The match is exact and case-sensitive; it relies on both tags having been trimmed as
            // they were read.
            const bool install = !express || levelReaders.contains(tag);
            if (express && install) DText(10, QStringLiteral("  * ") + tag + QLatin1Char(',') + type);
            readers.append({tag, type, install});
        }
    return readers;
}

// The request goes through the command object's hook, not through the IStationLink service. An
// unset hook leaves a trace line and does not touch the result of the send.
void TOneCardSender::scanOn()
{
    if (cmds_.Hooks.StationLinkSend) cmds_.Hooks.StationLinkSend(SP_Encrypt(StationLinkControl("00SY")));
    else DText(10, QStringLiteral("<Q.Crd.DelSendC> no station link for the scan-on request"));
}

bool TOneCardSender::DeleteSendOneCard(TOneCardCopy copy, bool install, QChar removalKind, const TOneCardHolder &holder)
{
    const QScopedValueRollback<TCommandReport> report(report_, TCommandReport::Operator);
    bool result = false;
    // Cleared for every call: a mark left by an earlier hand-over would keep this send's success
    // from reaching afterSend.
    handedOver_ = false;
    try {
        result = copy == TOneCardCopy::ParadoxEditor ? paradoxCopy(install, holder) : sqlCopy(install, removalKind, holder);
    } catch (const std::exception &e) {
        // An exception leaves result at false, so a send that broke off half way is treated below
        // like one that failed.
        DText(999, (copy == TOneCardCopy::ParadoxEditor ? QStringLiteral("<Card.Send>") : QStringLiteral("<Q.Crd.DelSendC>")) +
                       ExceptionText(e));
    }
    // Lowered again here because an exception inside a copy jumps over the places there that lower
    // them, and the next send would start with them up.
    SendingSecondCard = false;
    ClientBatchHold = false;
    // A job handed to the server is the server queue's to carry out; one the server did not
    // take is sent again like any other send that failed.
    noteServerMissed(result);
    if (!handedOver_ || !result) afterSend({holder.CardNumber, SecondCardOn ? holder.SecondCard : QString()}, install, result, true);
    return result;
}

// Works in order: expiry, hand-over to the server, choice of target, commands. With OV8000
// controllers about, the readers are served one by one; otherwise one command covers the whole
// target.
bool TOneCardSender::sqlCopy(bool install, QChar removalKind, const TOneCardHolder &holder)
{
    const QString card = holder.CardNumber.trimmed();
    bool expired = false;
    if (holderExpired(holder)) {
        // Already taken off by the daily upkeep: nothing to send.
        if (holder.Spare2.startsWith(QLatin1Char('S'))) {
            cardExpiredBoxWithTheLineFree(cmds_.Jobs);
            return false;
        }
        // From here the job is a removal, even when an install was asked for; expired remembers
        // this for the box at the end.
        install = false;
        expired = true;
    }
    if (MiniSvrOn || CmdQueueMode) {
        // Set before the hand-over, so that noteServerMissed also recognises a job that the link
        // then refuses.
        handedOver_ = true;
        const bool taken = handOver(install, removalKind, holder.StoredCard.trimmed());
        if (expired) cardExpiredBoxAfterSend(cmds_);
        return taken;
    }

    TReaderTarget target;
    // The level's readers have to be marked in rdrmain before a target with SelectedOnly is used,
    // as the marks decide whom it reaches.
    if (IniCfg.Cards.SendRelatedCtrl) {
        SetSelectiveCtrl(holder.AccessLevel);
        target.SelectedOnly = true;
    } else {
        target.AllReaders = true;
    }
    target.ForceSend = 1;
    if (NetEdition) {
        ClientPollBeforeCardCommand(cmds_);
        // Raised after the event pass, for the length of this batch; the entry point lowers it
        // should a command throw.
        ClientBatchHold = true;
    }
    cmds_.Cards().Progress.ClearDisplay();

    bool result = false;
    if (OV8000Exists) {
        // Each reader's outcome counts: one that failed is not hidden by a later one's success.
        bool every = true;
        for (const auto &[tag, type, installHere] : readersOneByOne(card, holder.AccessLevel, IniCfg.Cards.ExpressInstall)) {
            bool here = false;
            TReaderTarget one = target;
            one.AllReaders = false;
            // One reader is served: the selection of the level must not widen the target.
            one.SelectedOnly = false;
            one.FromReader = tag;
            one.ToReader = tag;
            const bool installs = install && installHere;
            if (type == QLatin1String("OV8000")) {
                // For an install an OV8000 gets no command 1 first: 38 goes out directly, and 43
                // follows only when the step before it was good. After a stop nothing is sent and
                // here stays false, so the reader counts as not served.
                if (!installs) {
                    here = send(1, one, card);
                } else if (!stopped()) {
                    one.ForceSend = 0;
                    target.ForceSend = 0;
                    // With these settings a master unit skips 38 and gets 43 alone. An unset hook
                    // means that no reader is taken for a master.
                    if (IniCfg.OV8KS.Enable && Hooks.IsMaster8KS && Hooks.IsMaster8KS(tag) && IniCfg.OV8KS.UpdateMTZ)
                        here = true;
                    else
                        here = send(38, one, card);
                    if (here) here = send(43, one, card);
                }
            } else {
                here = send(1, one, card);
                if (installs && !stopped()) {
                    one.ForceSend = 0;
                    target.ForceSend = 0;
                    // A removal that failed is not hidden by the install's success.
                    here = send(38, one, card) && here;
                }
            }
            readerOutcome(tag, card, installs, here);
            // One failed reader settles the result: outcomes true, false, true give false.
            every = every && here;
        }
        result = every;
    } else {
        // The removal reaches every reader: the card may be held where its new level no longer
        // reaches; only the install is limited to the level's readers.
        TReaderTarget everywhere;
        everywhere.AllReaders = true;
        everywhere.ForceSend = 1;
        // A removal that failed is not hidden by the install's success.
        result = send(1, everywhere, card);
        if (install && !stopped()) {
            target.ForceSend = 0;
            // send stands left of && on purpose: the install goes out even after a failed removal.
            // With the operands swapped, a false result would skip it.
            result = send(38, target, card) && result;
        }
        const QString second = holder.SecondCard.trimmed();
        if (SecondCardOn && !second.isEmpty()) {
            SendingSecondCard = true;
            bool secondResult = send(1, everywhere, second);
            if (install && !stopped()) {
                target.ForceSend = 0;
                secondResult = send(38, target, second) && secondResult;
            }
            // Both cards have to succeed. If the first went well and the second did not, the
            // result is false and the entry point asks for both to be sent again.
            result = result && secondResult;
            SendingSecondCard = false;
        }
    }
    if (NetEdition) {
        // Asked for whatever the result was, and before the hold on the batch is lifted.
        scanOn();
        ClientBatchHold = false;
    }
    if (expired) cardExpiredBoxAfterSend(cmds_);
    return result;
}

// Unlike sqlCopy, this one has no hand-over to the server, no selection by level and no express
// install: each reader gets the same job.
bool TOneCardSender::paradoxCopy(bool install, const TOneCardHolder &holder)
{
    const QString card = holder.CardNumber.trimmed();
    bool expired = false;
    if (holderExpired(holder)) {
        // Already taken off by the daily upkeep: nothing to send.
        if (holder.Spare2.startsWith(QLatin1Char('S'))) {
            cardExpiredBoxWithTheLineFree(cmds_.Jobs);
            return false;
        }
        install = false;
        expired = true;
    }
    DText(0, QStringLiteral("OV8000Exists=") + (OV8000Exists ? QStringLiteral("true") : QStringLiteral("false")));

    TReaderTarget target;
    target.AllReaders = true;
    target.ForceSend = 1;
    cmds_.Cards().Progress.ClearDisplay();
    bool result = false;
    if (OV8000Exists) {
        bool every = true;
        for (const auto &[tag, type, installHere] : readersOneByOne(card, holder.AccessLevel, false)) {
            DText(0, QStringLiteral("  ") + tag);
            bool here = false;
            // Built afresh for each reader, so the ForceSend of 0 set for one reader's install
            // does not reach the next reader's removal.
            TReaderTarget one = TReaderTarget::One(tag);
            one.ForceSend = 1;
            if (type == QLatin1String("OV8000")) {
                if (!install) {
                    here = send(1, one, card);
                } else if (!stopped()) {
                    one.ForceSend = 0;
                    if (Hooks.IsMaster8KS && Hooks.IsMaster8KS(tag) && IniCfg.OV8KS.UpdateMTZ)
                        here = true;
                    else
                        here = send(38, one, card);
                    if (here) here = send(43, one, card);
                }
            } else {
                here = send(1, one, card);
                if (install && !stopped()) {
                    one.ForceSend = 0;
                    DText(0, QStringLiteral("Install card: ") + card);
                    here = send(38, one, card) && here;
                }
            }
            readerOutcome(tag, card, install, here);
            every = every && here;
        }
        result = every;
    } else {
        // A removal that failed is not hidden by the install's success.
        result = send(1, target, card);
        if (install && !stopped()) {
            target.ForceSend = 0;
            // Only the exact PIN text "0000" picks command 0; an empty PIN goes with 38.
            result = send(holder.Pin == QLatin1String("0000") ? 0 : 38, target, card) && result;
        }
        const QString second = holder.SecondCard.trimmed();
        if (SecondCardOn && !second.isEmpty()) {
            SendingSecondCard = true;
            bool secondResult = send(1, target, second);
            if (install && !stopped()) {
                target.ForceSend = 0;
                secondResult = send(38, target, second) && secondResult;
            }
            result = result && secondResult;
            SendingSecondCard = false;
        }
    }
    if (expired) cardExpiredBoxAfterSend(cmds_);
    return expired ? false : result;
}

// The target is built from the reader tag alone; neither expiry nor access level is looked at
// here. Exceptions end as false, and the steps after the try block still run.
bool TOneCardSender::DeleteSendOneCard(bool install, const QString &card, const QString &readerTag, TCommandReport report)
{
    const QScopedValueRollback<TCommandReport> reportFor(report_, report);
    bool result = false;
    handedOver_ = false;
    // Grows by the second card only once CardExt has given one, so afterSend deals with just the
    // cards this send was about.
    QStringList sent{card};
    try {
        TReaderTarget target;
        if (readerTag.isEmpty()) {
            target.AllReaders = true;
        } else {
            target.FromReader = readerTag;
            target.ToReader = readerTag;
        }
        target.ForceSend = 1;
        if (PureCardOnlyFlag) {
            DText(10, QStringLiteral("Del/Send: PureCardOnly."));
            cmds_.Cards().Progress.ClearDisplay();
            if (install) {
                if (!stopped()) {
                    target.ForceSend = 0;
                    result = send(0, target, card);
                }
            } else {
                result = send(1, target, card);
            }
            PureCardOnlyFlag = false;
        } else {
            cmds_.Cards().Progress.ClearDisplay();
            // A removal that failed is not hidden by the install's success.
            result = send(1, target, card);
            if (install && !stopped()) {
                target.ForceSend = 0;
                result = send(38, target, card) && result;
            }
        }
        if (SecondCardOn) {
            TQuery q(db_.Database1.DatabaseName);
            if (db_.RunSQL(q, QStringLiteral("select * from CardExt where staff_number in (select staff_number from cards where card_number=:c)"),
                           {{QStringLiteral("c"), card}}, true)) {
                const QString second = q.FieldByName(QStringLiteral("cp_card")).AsString().trimmed();
                if (!second.isEmpty()) {
                    sent << second;
                    SendingSecondCard = true;
                    // Back to 1 for the second card's removal, since the first card's install has
                    // set it to 0.
                    target.ForceSend = 1;
                    bool secondResult = send(1, target, second);
                    if (install && !stopped()) {
                        target.ForceSend = 0;
                        secondResult = send(38, target, second) && secondResult;
                    }
                    result = result && secondResult;
                    SendingSecondCard = false;
                }
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Zeviv.DelSendOneCard>") + ExceptionText(e));
    }
    // Cleared here too for the path of an exception; PureCardOnlyFlag left on would make the next
    // install go out without its removal.
    PureCardOnlyFlag = false;
    SendingSecondCard = false;
    // Comes before afterSend, so that a resend hook asking LastSendMissedServer gets the answer
    // for this send.
    noteServerMissed(result);
    // A send to one reader passes false as the last argument, so its success leaves the waiting
    // retries alone.
    afterSend(sent, install, result, readerTag.isEmpty());
    return result;
}

// A good result always clears the mark. After a failure one sign is enough, for example a job
// handed over but not taken, or an unknown outcome that was not a controller's silence.
void TOneCardSender::noteServerMissed(bool result)
{
    // A client's command that found no server, or went out and had no answer at all (the
    // server or the link went away), may never have reached the server; an answer from the
    // server, even a failure, means the server has the card in its own retry.
    // A card run reads its readers' ends as it goes (the server away among them) and leaves
    // them in LastRun.
    lastMissedServer_ = !result && (handedOver_ || cmds_.LastServerAway || !cmds_.LastRun.Away.isEmpty() ||
                                    (cmds_.LastOutcomeUnknown && !cmds_.LastNoAnswerFromController));
}
