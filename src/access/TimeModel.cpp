/*
 * Brings a changed timer or zone to the readers that use it. Both public sends go through
 * download, which runs sendTimerNow or sendTzoneNow at once or as a job on the line; ended then
 * publishes the outcome, logs it and calls done. The readers concerned are found from the rdrmain
 * rows and, for a zone, from the input and output tables as well. The commands go out through
 * send, which notes them in the outcome. The station's stop is looked at between readers, not
 * between the commands for one reader.
 */
#include "access/TimeModel.h"

#include "comm/poll/LineJobs.h"
#include "comm/commands/UserCommands.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationLinkService.h"
#include "core/StationServices.h"
#include "core/StopWaits.h"
#include "core/TypedServices.h"
#include "platform/MessageBox.h"
#include "platform/QueryFields.h"

namespace {
using query_fields::trimmedField;

// Compares the 24 fields Timer0 to Timer23 and stops at the first match, so a timer standing in
// several slots still counts the reader once. The name must come in trimmed and not empty: an
// empty one would match a blank slot.
bool holdsTimer(const TQuery &q, const QString &timer)
{
    for (int i = 0; i < 24; ++i)
        if (trimmedField(q, QStringLiteral("Timer") + QString::number(i)) == timer) return true;
    return false;
}

// Every field of the reader row that the timer rebuild reads: the zone slots, the PIN-entry
// zones and both automatic zones.
bool holdsZone(const TQuery &q, const QString &zone)
{
    // As with holdsTimer, the zone must be trimmed and not empty, or readers with an unused field
    // would match.
    for (int i = 0; i < 10; ++i)
        if (trimmedField(q, QStringLiteral("Acc_TZ") + QString::number(i)) == zone ||
            trimmedField(q, QStringLiteral("Pin_EntryTZ") + QString::number(i)) == zone)
            return true;
    return trimmedField(q, QStringLiteral("Auto_LR_TZ")) == zone || trimmedField(q, QStringLiteral("Auto_Pin_TZ")) == zone;
}
} // namespace

TTimeModel::TTimeModel(StationDb &db, TSlotCompiler &compiler) : db_(db), compiler_(compiler) {}

bool TTimeModel::Sql() const { return DBType == QLatin1String("S"); }

bool TTimeModel::send(quint8 code, const QString &readerTag, QStringList &sent)
{
    // Noted before the attempt, so the list shows the codes tried, such as "R1:7", whether or not
    // the reader took them. Success is told by the return value alone.
    sent << readerTag + QLatin1Char(':') + QString::number(code);
    const TReaderTarget target = TReaderTarget::One(readerTag);
    if (!Commands) {
        DText(10, QStringLiteral("<TimeModel> no command layer: ") + QString::number(code) + QStringLiteral(" not sent to ") + readerTag);
        return false;
    }
    TSendCommandArgs args;
    args.ReaderTable = QStringLiteral("rdrmain");
    args.Report = Report;
    return Commands->Send_Command(code, target, args);
}

void TTimeModel::progress(int percent)
{
    // Calling an unset std::function throws, which would end the download in the catch of the
    // running method; hence the test.
    if (Hooks.SetProgress) Hooks.SetProgress(percent);
}

void TTimeModel::showError(const QString &text)
{
    if (Hooks.ShowError) Hooks.ShowError(text);
    else MsgBox::Inform(EditionName, text, MsgBox::Error);
}

TTimeModel::~TTimeModel()
{
    // The running job works on this object and its database reference, so it has to end before
    // they go. That takes a queue still alive at this point: Line must outlive the model or be
    // unset first.
    if (working_ && Line) Line->EndWorkOnItsOwnStack();
}

void TTimeModel::SendTimerIfNeeded(const QString &timer, TTimeModelDone done)
{
    download(QStringLiteral("timer download ") + timer, true, &TTimeModel::sendTimerNow, timer, std::move(done));
}

void TTimeModel::SendTzoneIfNeeded(const QString &zone, TTimeModelDone done)
{
    download(QStringLiteral("time zone download ") + zone, false, &TTimeModel::sendTzoneNow, zone, std::move(done));
}

void TTimeModel::download(const QString &what, bool timer, void (TTimeModel::*run)(const QString &, TTimeModelOutcome &), const QString &name,
                          TTimeModelDone done)
{
    if (!Line) {
        // Without a queue everything happens inside the caller's call, and done has been told
        // before the public method returns.
        TTimeModelOutcome out;
        (this->*run)(name, out);
        ended(what, timer, out, done);
        return;
    }
    // The outcome is the job's: filled in while it runs, told once it has ended and the line
    // is free again, so a box about it never holds the line.
    auto out = std::make_shared<TTimeModelOutcome>();
    // Set until the job's first step clears it. If the queue ends the job without running it,
    // ended can tell that from a download that ran and found no reader. The outcome is shared
    // because both callbacks live on after this call returns.
    out->NotRun = true;
    Line->Submit(TLineJobs::LongWork(
        what,
        [this, out, run, name] {
            out->NotRun = false;
            working_ = true;
            (this->*run)(name, *out);
            // Both download methods catch std::exception themselves, so this line is reached after
            // an error too. Were the flag left set, the destructor would try to end a job that is
            // already over.
            working_ = false;
            return out->Failed.isEmpty() && !out->Stopped;
        },
        [this, what, timer, out, done = std::move(done)](TLineJobOutcome) { ended(what, timer, *out, done); }));
}

void TTimeModel::ended(const QString &what, bool timer, const TTimeModelOutcome &out, const TTimeModelDone &done)
{
    // Replaced, not added to, and set before done is called, so a callback may read them from the
    // model as well.
    Sent = out.Sent;
    Failed = out.Failed;
    // The order of the tests matters: a stopped download also lists the readers it did not reach
    // in Failed, so the stop has to be asked about before the failures.
    if (out.NotRun) DText(10, QStringLiteral("<TimeModel> ") + what + QStringLiteral(" not run"));
    else if (out.Stopped)
        DText(10, QStringLiteral("<TimeModel> ") + what + QStringLiteral(" ended by the station's stop; not reached: ") +
                      out.Failed.join(QLatin1Char(',')));
    else if (!out.Failed.isEmpty())
        DText(10, QStringLiteral("<TimeModel> ") + what + QStringLiteral(" failed at: ") + out.Failed.join(QLatin1Char(',')));
    else DText(10, QStringLiteral("<TimeModel> ") + what + QStringLiteral(" ended, sent: ") + out.Sent.join(QLatin1Char(',')));
    // The operator is told which readers a timer did not reach, unless the station is stopping.
    if (timer && Sql() && !out.Failed.isEmpty() && !out.Stopped) {
        // With R1 and R2 failed the box ends in "R1  R2  ". A zone download gets no box here; its
        // failures are logged and handed to done.
        QString text = QStringLiteral("Failed to update timers to: ");
        for (const QString &tag : out.Failed) text += tag + QStringLiteral("  ");
        showError(text);
    }
    if (done) done(out);
}

void TTimeModel::sendTimerNow(const QString &timer, TTimeModelOutcome &out)
{
    try {
        TQuery q(db_.Database1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select * from rdrmain order by tag_name"), true)) return;
        // The local tables need one pass only: no progress window and no hold of polling.
        if (!Sql()) {
            for (q.First(); !q.Eof(); q.Next()) {
                if (!holdsTimer(q, timer)) continue;
                const QString tag = trimmedField(q, QStringLiteral("Tag_Name"));
                // After a stop the loop runs on without sending, just to put the remaining holders
                // into Failed.
                if (out.Stopped || DeviceWaitsAborted()) {
                    out.Stopped = true;
                    out.Failed << tag;
                } else if (!send(7, tag, out.Sent)) {
                    out.Failed << tag;
                }
            }
            return;
        }
        // The holders are gathered in a pass of their own because the hold must be asked for, with
        // their tags, before the first command goes. The second pass rewinds the same result.
        QStringList holders;
        for (q.First(); !q.Eof(); q.Next())
            if (holdsTimer(q, timer)) holders << trimmedField(q, QStringLiteral("Tag_Name"));
        if (Hooks.ShowProgress) Hooks.ShowProgress(QStringLiteral("Update Timers"), QStringLiteral("Downloading updated timer to controllers"));
        progress(0);
        // A timer no reader holds sends nothing and needs no hold of the server's polling.
        const bool held = !holders.isEmpty();
        if (held && !AskServerHold(QStringLiteral("J1"), [&holders] { return holders; })) {
            if (Hooks.HideProgress) Hooks.HideProgress();
            return;
        }
        const int readers = q.RecordCount();
        int n = 0;
        for (q.First(); !q.Eof(); q.Next()) {
            ++n;
            const QString tag = trimmedField(q, QStringLiteral("Tag_Name"));
            if (holdsTimer(q, timer)) {
                // The station's stop ends the download after the reader in hand.
                if (out.Stopped || DeviceWaitsAborted()) {
                    out.Stopped = true;
                    out.Failed << tag;
                } else if (!send(7, tag, out.Sent)) {
                    out.Failed << tag;
                }
            }
            // The bar counts all reader rows, holders or not: row 2 of 4 shows 50. The loop body
            // runs only when there is a row, so the divisor is not zero.
            progress(n * 100 / readers);
            if (Hooks.ProcessMessages) Hooks.ProcessMessages();
        }
        if (Hooks.HideProgress) Hooks.HideProgress();
        if (held)
            if (IStationLink *link = Service<IStationLink>()) link->SendToServer(QStringLiteral("J2"), QStringLiteral("XX"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SendTimerIfNeeded>") + ExceptionText(e));
        if (Hooks.HideProgress) Hooks.HideProgress();
    }
}

void TTimeModel::sendTzoneNow(const QString &zone, TTimeModelOutcome &out)
{
    const bool sql = Sql();
    // Declared outside the try so that the catch can see whether a hold has to be given back.
    bool held = false;
    try {
        // The two lists run in step: types[i] belongs to the reader tags[i], so whatever is added
        // to one must be added to the other.
        QStringList tags, types;
        int toVisit = 0;
        {
            // The query lives only in this block, so it is gone before the wait on the server and
            // the rebuilds begin.
            TQuery q(db_.Database1.DatabaseName);
            // The readers whose inputs arm or outputs switch in the zone use it too.
            QStringList pointReaders;
            for (const char *statement : {"select AttachDevice from input where arming_tz=:z",
                                          "select AttachDevice from output where auto_activation_tz=:z"}) {
                // A false result with the query still open is accepted and read like any other.
                // Only a query that is not open throws, since going on would silently leave out
                // readers that use the zone through their points.
                if (!db_.RunSQL(q, QLatin1String(statement), {{QStringLiteral("z"), zone}}, true) && !q.Active())
                    throw EDatabaseError(QStringLiteral("the points of zone ") + zone + QStringLiteral(" were not read"));
                for (q.First(); q.Active() && !q.Eof(); q.Next()) pointReaders << q.Fields(0).AsString().trimmed();
            }
            if (!db_.RunSQL(q, QStringLiteral("select * from rdrmain order by tag_name"), true)) return;
            // The bar counts every reader row on the local tables, the readers found on the SQL database.
            for (q.First(); !q.Eof(); q.Next()) {
                const bool holds = holdsZone(q, zone) || pointReaders.contains(trimmedField(q, QStringLiteral("Tag_Name")));
                // With five reader rows of which two hold the zone, the local tables give five
                // entries, three of them empty, and toVisit 5; the SQL database gives two entries
                // and toVisit 2.
                if (!sql) ++toVisit;
                if (!holds) {
                    if (!sql) tags << QString(), types << QString();
                    continue;
                }
                if (sql) ++toVisit;
                tags << trimmedField(q, QStringLiteral("Tag_Name"));
                types << trimmedField(q, QStringLiteral("Controller_Type"));
            }
        }
        if (sql && toVisit == 0) return;
        if (sql) {
            // Withdrawn while it waited on the server: nothing goes, no hold is given back.
            if (!AskServerHold(QStringLiteral("J1"), [&tags] { return tags; })) return;
            // Set only once the hold is granted, so J2 is not sent for a hold this download never
            // had.
            held = true;
        }
        if (Hooks.ShowProgress) {
            if (sql || !IntlMode)
                Hooks.ShowProgress(QStringLiteral("Update Timers/Time Zones"), QStringLiteral("Downloading updated timer/time zones to controllers"));
            else
                Hooks.ShowProgress(GetIText(896), GetIText(272));
        }
        progress(0);
        int passed = 0;
        for (int i = 0; i < tags.size(); ++i) {
            const QString &tag = tags[i];
            if (tag.isEmpty()) {
                ++passed; // a local reader row that does not hold the zone still moves the bar
                continue;
            }
            // The station's stop ends the download after the reader in hand.
            if (out.Stopped || DeviceWaitsAborted()) {
                out.Stopped = true;
                out.Failed << tag;
                continue;
            }
            // The rebuild comes before the commands, so they follow the changed zone. A reader
            // whose rebuild fails is skipped whole and gets none of the three codes.
            const bool rebuilt = sql ? compiler_.SQL_GenerateTimer(tag) : compiler_.GenerateTimer(tag);
            if (!rebuilt) {
                out.Failed << tag;
                if (!sql) ++passed;
                continue;
            }
            const bool jw = sql && types[i] == QLatin1String("JW764");
            const quint8 codes[3] = {8, 11, 7};
            for (int k = 1; k <= 3; ++k) {
                // A refused code does not keep the next one from being tried, and the contains
                // test lists a reader once even if several fail. For a "JW764" on the SQL database
                // the first two codes are passed over, though the bar still moves.
                if (!(jw && k < 3) && !send(codes[k - 1], tag, out.Sent) && !out.Failed.contains(tag)) out.Failed << tag;
                // Each reader is worth three steps. With toVisit 2, the second reader's second
                // step gives (1 * 300 + 200) / 6 = 83, and its third gives 100. toVisit is at
                // least 1 whenever a reader is handled.
                progress((passed * 300 + k * 100) / (3 * toVisit));
            }
            ++passed;
        }
        if (Hooks.HideProgress) Hooks.HideProgress();
        if (held)
            if (IStationLink *link = Service<IStationLink>()) link->SendToServer(QStringLiteral("J2"), QStringLiteral("XX"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpdTZ>") + ExceptionText(e));
        if (Hooks.HideProgress) Hooks.HideProgress();
        // An error halfway must still release the hold, or the server would go on holding its
        // polling after the download has ended.
        if (held)
            if (IStationLink *link = Service<IStationLink>()) link->SendToServer(QStringLiteral("J2"), QStringLiteral("XX"));
    }
}
