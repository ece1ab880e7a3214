// The card and controller operations the scheduler runs for the jobs of the ring.
#include "net/minisrv/MiniServer.h"

#include "comm/commands/SlotLookups.h"
#include "comm/trans/ReaderDevice.h"
#include "core/CardDates.h"
#include "core/HostInfo.h"
#include "core/Logger.h"
#include "core/StopWaits.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/Query.h"
#include "platform/QueryFields.h"

#include <QElapsedTimer>
#include <stdexcept>

using query_fields::trimmedField;

// Polls the mini server with the request id until it reports OK: up to 40 tries with 50 ms between
// them, so about 2 s of pauses plus the time of the exchanges. A lost reply and a status other
// than OK are treated alike, as not finished yet, so a refusal also takes all the tries before it
// gives false.
TDevTask<bool> TMiniServer::MSvr_ReplyOK(int slot, QString id)
{
    // The id is cut out of a reply by sendAndId and may be empty when that reply was short; there
    // is then nothing to ask about, and no poll is sent.
    if (id.isEmpty()) co_return false;
    try {
        for (int i = 0; i < 40; ++i) {
            QByteArray reply;
            if (co_await SendServerAsync(slot, msv_request::ChkRs(id), reply) && MsvReplyStatus(reply) == QLatin1String("OK")) co_return true;
            co_await pause(50);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MS.ROK>") + QString::fromLocal8Bit(e.what()));
    }
    co_return false;
}

// Sends a request that answers with a request id from idFrom; answered tells a mini server
// that took the request from one that did not answer at all.
TDevTask<bool> TMiniServer::sendAndId(int slot, QByteArray request, int idFrom, QString &id, bool &answered)
{
    QByteArray reply;
    // Set before the polling starts and not changed by it. A command that was taken but did not
    // reach OK returns false with answered true, which the callers count as a refusal; answered
    // false makes them report a failed connection.
    answered = co_await SendServerAsync(slot, request, reply);
    id = answered ? MsvReplyFrom(reply, idFrom).trimmed() : QString();
    // The order of the operands matters: without a first answer the id is empty and no status poll
    // goes out on a line that has just been silent.
    co_return answered && co_await MSvr_ReplyOK(slot, id);
}

// Has three outcomes, and callers need both the result and the record to tell them apart. True
// gives the full install record; false with the bare card number means the card may not open at
// this reader; false with an empty record means its access could not be read. The first allows an
// install, the second leaves the card deleted, the third is an error.
bool TMiniServer::GetCardTZ(const QString &tag, const QString &kind, QString &record, const QString &card)
{
    // Set first so that each plain "may not open" return below leaves the bare card number behind;
    // only the failure paths clear it.
    record = card;
    try {
        TQuery q;
        bool failed = false;
        if (!openRows(q, QStringLiteral("select * from acclvl where acc_tag in (select access_level from Cards where card_number=:c) and reader_tag=:t"),
                      {{QStringLiteral("c"), card}, {QStringLiteral("t"), tag}}, failed)) {
            // Unread access gives no record at all: the card is not installed from a guess.
            if (failed) record.clear();
            return false;
        }
        TSlotLookups lookups(db_);
        lookups.ShowMessage = [](const QString &m) { DText(10, QStringLiteral("<MS.GTZ>") + m); };
        const int slot = lookups.GetTZNo(tag, trimmedField(q, QStringLiteral("Acc_Tz")));
        // A card that may not open here (no zone slot, outside its dates, no floor at a lift)
        // keeps the bare record: it is taken off the controller and not installed.
        if (slot < 1 || slot > 9) return false;
        TQuery dates;
        if (!openRows(dates, QStringLiteral("select starting_date, expiry_date from cards where card_number=:c"), {{QStringLiteral("c"), card}}, failed)) {
            // The same split as for the access level: a failed read clears the record, while a
            // card without a row keeps it and counts as one that may not open.
            if (failed) record.clear();
            return false;
        }
        if (!CardValidOn(CardDateOf(dates.FieldByName(QStringLiteral("starting_date"))), CardDateOf(dates.FieldByName(QStringLiteral("expiry_date"))),
                         Now().date()))
            return false;
        QString floor;
        // Only a kind containing "0L" is handled as a lift. Its card also needs a floor zone: a
        // blank one or "02" means no floor, and the card is then not installed. For other kinds
        // floor stays empty and adds nothing to the record.
        if (kind.contains(QLatin1String("0L"))) {
            floor = lookups.GetCardFZone(card, tag);
            if (floor.trimmed().isEmpty() || floor.trimmed() == QLatin1String("02")) return false;
        }
        // The record is the card number, twelve blanks, the zone slot in two digits and, for a
        // lift, the floor zone. Slot 3 at a plain reader gives the card number, the blanks and
        // "03".
        record = card + QString(12, QLatin1Char(' ')) + Format(QStringLiteral("%2.2d"), slot) + floor;
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MS.GTZ>") + QString::fromLocal8Bit(e.what()));
        // Without this, an exception would leave the bare card number, and the caller would take
        // an unread table for a card that has no access here.
        record.clear();
        return false;
    }
}

// Builds the card table of one reader by joining its access levels to the cards that hold them.
// Each entry is appended to list without a separator. False means that something could not be
// read, and list may then hold a partial table that must not be sent.
bool TMiniServer::PrepareCardList(const QString &tag, bool lift, int &count, QByteArray &list)
{
    count = 0;
    list.clear();
    try {
        // The list replaces the controller's whole card table: a table that cannot be read
        // ends the download rather than leaving its cards out.
        const auto read = [this](TQuery &q, const QString &sql, const QVariantMap &params) {
            bool failed = false;
            const bool rows = openRows(q, sql, params, failed);
            // Thrown rather than returned so that a failed read at any depth of the loops below
            // lands in the one catch and ends the download. A query that merely finds no rows
            // returns false here and the work goes on.
            if (failed) throw std::runtime_error("card list not read, nothing sent");
            return rows;
        };
        TQuery levels, floors, reader, cards;
        const QDate today = Now().date();
        QList<QPair<QString, QString>> acc;
        if (read(levels, QStringLiteral("select * from acclvl where reader_tag=:t and Acc_Tz<>'No Acc'"), {{QStringLiteral("t"), tag}}))
            for (levels.First(); !levels.Eof(); levels.Next())
                acc << qMakePair(trimmedField(levels, QStringLiteral("Acc_Tag")), trimmedField(levels, QStringLiteral("Acc_Tz")));
        // Maps a floor access tag to its zone number. It is filled for a lift only; for other
        // readers the query is not even run. Should a tag come twice, the later row replaces the
        // earlier one.
        QHash<QString, QString> floorZone;
        if (lift && read(floors, QStringLiteral("select * from facclvl where reader_tag=:t and Flr_Zone<>'No Acc' order by FAcc_Tag"),
                         {{QStringLiteral("t"), tag}}))
            for (floors.First(); !floors.Eof(); floors.Next())
                floorZone.insert(trimmedField(floors, QStringLiteral("FAcc_Tag")), trimmedField(floors, QStringLiteral("FZNo")));
        const bool haveReader = read(reader, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), tag}});
        // One slot per access level: the reader holds ten.
        for (qsizetype n = 0; n < acc.size() && n < 10; ++n) {
            QString slot;
            // The slot is the position of the level's time zone among the reader's fields Acc_TZ0
            // to Acc_TZ9, counted from one: a zone found in Acc_TZ2 gives "03", one in Acc_TZ9
            // gives "10". The first match wins.
            for (int f = 0; haveReader && f < 10; ++f)
                if (trimmedField(reader, QStringLiteral("Acc_TZ") + QString::number(f)) == acc[n].second) {
                    slot = Format(QStringLiteral("%2.2d"), f + 1);
                    break;
                }
            // A level that no card holds is no error: it adds nothing and the next level is taken.
            if (!read(cards, QStringLiteral("select * from cards where access_level=:a"), {{QStringLiteral("a"), acc[n].first}})) {
                count = 0;
                continue;
            }
            count = cards.RecordCount();
            for (cards.First(); !cards.Eof(); cards.Next()) {
                const QString card = trimmedField(cards, QStringLiteral("card_number"));
                // The list replaces the controller's cards: one outside its dates stays out.
                if (!CardValidOn(CardDateOf(cards.FieldByName(QStringLiteral("starting_date"))),
                                 CardDateOf(cards.FieldByName(QStringLiteral("expiry_date"))), today))
                    continue;
                // The fixed zone of every card at a reader that is not a lift. For a lift it is
                // replaced below by the zone of the card's floor access.
                QString zone = QStringLiteral("99");
                if (lift) {
                    const QString floor = trimmedField(cards, QStringLiteral("Floor_Access"));
                    // A lift card whose floor access has no zone at this reader is logged and left
                    // out, and the rest of the table is still built. Because the table replaces
                    // the old one, such a card loses its access at the lift.
                    if (!floorZone.contains(floor)) {
                        DText(999, QStringLiteral("<MS.PrepC> Err: Floor Access for ") + card + QStringLiteral(" not found - ") + floor);
                        continue;
                    }
                    zone = floorZone.value(floor);
                }
                // One entry, without the twelve blanks that GetCardTZ puts into a single card's
                // record. Card 123456 in slot "03" at a plain reader adds "1234560399".
                list += (card + slot + zone).toLatin1();
            }
        }
        // True says that the tables were read, not that a card was found. An empty list is passed
        // on as well, and SendALLCards then sends it like any other.
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Msv.PrepC>") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

// Sends the whole card table to each device with this tag and follows the controller's progress
// until it ends. The result is true on every path, so it tells the caller only that the job is
// over; how it went is told to the client and the log.
TDevTask<bool> TMiniServer::SendALLCards(QString tag, QString client)
{
    try {
        bool found = false;
        // The devices as the job began: the list may change while a reply is awaited.
        const QList<TMsvDevice> devices = devices_;
        // Each d is a copy, so the request id stored in it below belongs to this run alone and
        // devices_ is left untouched.
        for (TMsvDevice d : devices) {
            if (d.Tag != tag) continue;
            found = true;
            DText(10, QStringLiteral("MSvr: Send ALL Card to ") + tag);
            int count = 0;
            QByteArray list;
            if (!PrepareCardList(tag, d.Kind.contains(QLatin1String("0L")), count, list)) {
                // A table that could not be read is reported with the same text as a refusal by
                // the controller, and nothing is sent, so the cards already there stay.
                progress(client, QStringLiteral("$C"), QStringLiteral("R  0XX"));
                continue;
            }
            QByteArray reply;
            if (!co_await SendServerAsync(d.Slot, msv_request::AllCd(d.Address, QString::number(d.Point), list), reply)) continue;
            d.RequestId = MsvReplyFrom(reply, 7).trimmed();
            DText(30, QStringLiteral("RID=") + d.RequestId);
            // The pause before each poll grows with the card count, by 500 ms per hundred cards up
            // to 2500 ms. A count of 250 gives 3 * 500 = 1500 ms; from 400 on it is 2500 ms.
            const int wait = qMin(count / 100 + 1, 5) * 500;
            // Two counters bound the polling. left is the number of polls still allowed without a
            // sign of progress and goes back to 9 at each "WT" or "W2"; spent is not reset and
            // stops the loop at MaxAllCardsPolls. A "WT" at poll 5 allows nine more polls while
            // spent stays at 5.
            int left = 9, spent = 0;
            bool ended = false;
            while (left > 0 && spent < MaxAllCardsPolls) {
                --left;
                ++spent;
                co_await pause(wait);
                // A poll without an answer has already used up one of left, so one lost reply does
                // not end the job, while nine in a row do.
                if (!co_await SendServerAsync(d.Slot, msv_request::ChkRs(d.RequestId), reply)) continue;
                const QString st = MsvReplyStatus(reply);
                if (st == QLatin1String("OK")) {
                    d.RequestId.clear();
                    toClient(client, QStringLiteral("OK"));
                    ended = true;
                    break;
                }
                // Still working: the text that comes with the status goes on to the client as
                // progress, and the allowance starts afresh.
                if (st == QLatin1String("WT") || st == QLatin1String("W2")) {
                    toClient(client, MsvReplyFrom(reply, 7));
                    left = 9;
                    continue;
                }
                if (st == QLatin1String("XX")) {
                    d.RequestId.clear();
                    progress(client, QStringLiteral("$C"), QStringLiteral("R  0XX"));
                    ended = true;
                    break;
                }
            }
            // ended keeps a final OK or XX that arrives on the very last allowed poll from being
            // reported as a job without an end.
            if (!ended && spent >= MaxAllCardsPolls) {
                // A mini server that keeps saying "working" does not hold the scheduler.
                DText(10, QStringLiteral("MSvr: Send ALL Card to ") + tag + QStringLiteral(" - no end after ") + QString::number(spent) + QStringLiteral(" polls"));
                progress(client, QStringLiteral("$C"), QStringLiteral("R  0XX"));
            }
        }
        if (!found) DText(999, QStringLiteral("Controller not found: ") + tag);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MS.SAll>") + QString::fromLocal8Bit(e.what()));
    }
    co_return true;
}

// Brings one card up to date on the controllers by deleting it first and then installing it where
// GetCardTZ allows, so a changed zone or lost access leaves no old entry behind. Errors are
// counted and told to the client at the end; the result is true either way.
TDevTask<bool> TMiniServer::SendOneCard(QString card, QString client)
{
    try {
        // failed_ is a member that SendAllCtrls clears and fills too, and its marks must last
        // across the awaits of one run. Two runs at the same time would wipe or inherit each
        // other's marks.
        std::fill(std::begin(failed_), std::end(failed_), false);
        int errors = 0;
        bool any = false;
        const QList<TMsvDevice> devices = devices_;
        const int last = int(devices.size()) - 1;
        // Every controller is served, not only those the card's level reaches now: one the
        // card lost access to must not keep it. The card is installed where it may open.
        for (int i = 0; i <= last; ++i) {
            // A reference into the local copy, which lives as long as the coroutine. A reference
            // into devices_ could dangle once the list is changed during an await.
            const TMsvDevice &d = devices[i];
            // The slot range is tested before failed_ is indexed with it. A mini server that was
            // silent once in this run is skipped for its other controllers, so a dead line costs
            // its time-outs once and not for each controller.
            if (d.Slot >= 1 && d.Slot <= MaxServers && !failed_[d.Slot] && d.Kind != QLatin1String("UMZ")) {
                any = true;
                QString id;
                bool answered = false;
                const QString step = stepText(i + 1, d.Tag);
                const QString point = QString::number(d.Point);
                // answered is set by this call and again by the install further down, so after the
                // branches it tells about the last exchange that was made.
                if (co_await sendAndId(d.Slot, msv_request::UsCmd(d.Address, point, QStringLiteral("DC"), card), 7, id, answered)) {
                    DText(10, d.Tag + QStringLiteral(": Del ") + card + QStringLiteral(" - OK"));
                    QString record;
                    // Asked only after the delete is confirmed. An empty record fails both of the
                    // next two tests and, as the delete was answered, ends in the branch that
                    // counts an install error; the card is then off this controller.
                    const bool mayOpen = GetCardTZ(d.Tag, d.Kind, record, card);
                    // Progress is the share of the controllers done, three characters wide: the
                    // second of eight gives 2 * 100 / 8 = 25, sent as "W4 25". The last controller
                    // sends none, since the closing messages follow the loop.
                    if (!mayOpen && !record.isEmpty()) {
                        // No access here: taken off is all it gets.
                        if (i != last) toClient(client, QStringLiteral("W4") + Format(QStringLiteral("%3d"), (i + 1) * 100 / int(devices.size())));
                    } else if (mayOpen && co_await sendAndId(d.Slot, msv_request::UsCmd(d.Address, point, QStringLiteral("AC"), record), 7, id, answered)) {
                        DText(0, d.Tag + QStringLiteral(": Ins ") + card + QStringLiteral(" - OK"));
                        if (i != last) toClient(client, QStringLiteral("W4") + Format(QStringLiteral("%3d"), (i + 1) * 100 / int(devices.size())));
                    } else if (answered) {
                        DText(10, d.Tag + QStringLiteral(": Ins ") + card + QStringLiteral(" - XX"));
                        toClient(client, QStringLiteral("MG") + d.Tag + QStringLiteral(": Ins ") + card + QStringLiteral(" - XX"));
                        ++errors;
                    }
                } else if (answered) {
                    DText(10, d.Tag + QStringLiteral(": Del ") + card + QStringLiteral(" - XX"));
                    progress(client, QStringLiteral("$C"), QStringLiteral("A") + step + QStringLiteral(" - Err Del ") + card);
                    ++errors;
                }
                // Reached for a silent delete as well as for a silent install, because both set
                // answered. The mark then spares the remaining controllers of that mini server,
                // and the error is counted once for all of them.
                if (!answered) {
                    DText(10, QStringLiteral("MSvr.Err - Failed to connect MS: ") + card + QLatin1Char(' ') + d.ServerId);
                    progress(client, QStringLiteral("$C"), QStringLiteral("A") + stepText(i + 1, d.ServerId) + QStringLiteral(" - Failed to Connect"));
                    failed_[d.Slot] = true;
                    ++errors;
                }
            }
        }
        // A card with access on no reader of a mini server was sent nowhere: nothing is done
        // to report.
        if (any) {
            toClient(client, QStringLiteral("CS"));
            toClient(client, errors == 0 ? QStringLiteral("MG> Done (") + card + QStringLiteral(").")
                                         : QStringLiteral("MG> Done - ") + QString::number(errors) + QStringLiteral(" Errors."));
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MS.S1C>") + QString::fromLocal8Bit(e.what()));
    }
    co_return true;
}

// Deletes the card from each device in turn. A refused delete is only logged and the next device
// follows, so true does not mean that each one dropped the card. The first mini server that does
// not answer ends the run with false, and the devices after it are not tried.
TDevTask<bool> TMiniServer::RemoveOneCard(QString card, QString)
{
    try {
        const QList<TMsvDevice> devices = devices_;
        for (const TMsvDevice &d : devices) {
            DText(10, QStringLiteral("MSvr: Remove ") + card + QStringLiteral(" from ") + d.Tag);
            QString id;
            bool answered = false;
            const bool done = co_await sendAndId(d.Slot, msv_request::UsCmd(d.Address, QString::number(d.Point), QStringLiteral("DC"), card), 7, id, answered);
            if (!answered) {
                DText(10, QStringLiteral("MSvr.Err - Failed to connect MS: ") + card + QLatin1Char(' ') + d.Tag);
                co_return false;
            }
            DText(10, done ? QStringLiteral("MSvr.") + d.Tag + QStringLiteral(": ") + card + QStringLiteral(" Deleted.")
                           : QStringLiteral("MSvr.Err - Failed to delete ") + card + QLatin1Char(' ') + d.Tag);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MS.R1C>") + QString::fromLocal8Bit(e.what()));
    }
    co_return true;
}

// Sends one command without data to the controllers, with the same slot test and the same use of
// failed_ as SendOneCard. The result is true whatever happened; the errors are in the closing
// message.
TDevTask<bool> TMiniServer::SendAllCtrls(QString code, QString client)
{
    try {
        std::fill(std::begin(failed_), std::end(failed_), false);
        int errors = 0;
        const QList<TMsvDevice> devices = devices_;
        const int last = int(devices.size()) - 1;
        for (int i = 0; i <= last; ++i) {
            const TMsvDevice &d = devices[i];
            if (d.Kind != QLatin1String("UMZ") && d.Slot >= 1 && d.Slot <= MaxServers && !failed_[d.Slot]) {
                QString id;
                bool answered = false;
                const bool done = co_await sendAndId(d.Slot, msv_request::UsCmdNoData(d.Address, QString::number(d.Point), code), 7, id, answered);
                if (done) {
                    DText(10, d.Tag + QStringLiteral(": ") + MsvCommandName(code) + QStringLiteral(" - OK"));
                    // The last controller sends no progress of its own when it succeeds, because
                    // the closing message follows directly.
                    if (i != last) progress(client, QStringLiteral("$C"), QStringLiteral("A") + stepText(i + 1, d.Tag) + QStringLiteral(" - Param Sent."));
                } else if (answered) {
                    DText(10, d.Tag + QStringLiteral(": send param - XX"));
                    progress(client, QStringLiteral("$C"), QStringLiteral("A") + stepText(i + 1, d.Tag) + QStringLiteral(" - Error Send Param "));
                    ++errors;
                } else {
                    DText(10, QStringLiteral("MSvr.Err - Failed to connect MS: ") + d.Tag);
                    progress(client, QStringLiteral("$C"), QStringLiteral("A") + stepText(i + 1, d.ServerId) + QStringLiteral(" - Failed to Connect"));
                    failed_[d.Slot] = true;
                    ++errors;
                }
            }
            // Placed outside the test above so that the closing message still goes out when the
            // last device is of a skipped kind or sits on a failed mini server. With no devices
            // last is -1, the loop does not run and nothing is sent.
            if (i == last)
                progress(client, QStringLiteral("#C"), errors == 0 ? QStringLiteral("A100  > Done (Send Param).")
                                                                   : QStringLiteral("A100  > Done - ") + QString::number(errors) + QStringLiteral(" Errors."));
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MS.AllD>") + QString::fromLocal8Bit(e.what()));
    }
    co_return true;
}

TDevTask<bool> TMiniServer::SendAllOutput(QString onOff)
{
    try {
        // By slot: a mini server added while a reply is awaited is served too.
        for (int slot = 1; slot <= int(links_.size()); ++slot) {
            QByteArray reply;
            // Only the exact text "ON" switches on; any other text asks for off. A mini server
            // that fails is logged and the next slot is still served.
            const bool ok = co_await SendServerAsync(slot, msv_request::AlOut(onOff == QLatin1String("ON")), reply);
            DText(10, QStringLiteral("MSvr ") + QString::number(slot) + (ok ? QStringLiteral(" : send All Output - OK") : QStringLiteral(" : send All output - XX")));
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MS.AllD>") + QString::fromLocal8Bit(e.what()));
    }
    co_return true;
}

// Deletes the card at one controller and, for an install, writes it anew if it may open there.
// Each path through a matching device returns, so only the first one with the tag is used. False
// stands for an unknown tag, a step that was not confirmed or access that could not be read.
TDevTask<bool> TMiniServer::SendOneCtrl(bool install, QString card, QString client, QString tag)
{
    try {
        const QList<TMsvDevice> devices = devices_;
        for (const TMsvDevice &d : devices) {
            if (d.Tag != tag) continue;
            QString id;
            bool answered = false;
            const QString point = QString::number(d.Point);
            // The delete comes first for an install too, and without its confirmation nothing more
            // is sent. When a later step gives false, the card has therefore already been taken
            // off.
            if (!co_await sendAndId(d.Slot, msv_request::UsCmd(d.Address, point, QStringLiteral("DC"), card), 7, id, answered)) co_return false;
            DText(10, tag + QStringLiteral(": Del ") + card + QStringLiteral(" - OK"));
            if (!install) {
                toClient(client, QStringLiteral("MG> ") + card + QStringLiteral(" removed."));
                co_return true;
            }
            QString record;
            if (!GetCardTZ(d.Tag, d.Kind, record, card)) {
                // An empty record means that the access was not read, which is a failure. A bare
                // card number means that there is no access here, and the finished delete is then
                // reported to the client as the result.
                if (record.isEmpty()) co_return false;
                // The card may not open here: taken off, it stays off.
                toClient(client, QStringLiteral("MG> ") + card + QStringLiteral(" removed."));
                co_return true;
            }
            if (!co_await sendAndId(d.Slot, msv_request::UsCmd(d.Address, point, QStringLiteral("AC"), record), 7, id, answered)) co_return false;
            DText(10, tag + QStringLiteral(": Ins ") + card + QStringLiteral(" - OK"));
            toClient(client, QStringLiteral("MG> ") + card + QStringLiteral(" installed"));
            co_return true;
        }
        co_return false;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MS.S1D>") + QString::fromLocal8Bit(e.what()));
    }
    co_return false;
}

// Runs one command and waits for its end. With a tag it goes to that device; without one, each
// device gets a pulse instead and code only sets the number of passes. reply refers to the
// caller's string, which must outlive the task because it is written after the awaits.
TDevTask<bool> TMiniServer::SendNWait(QString client, QString tagIn, QString &reply, QString data, QString code)
{
    reply.clear();
    try {
        // The number of polls without progress that are allowed, or of passes over all devices
        // when there is no tag. At 500 ms each, that is 5 s of pauses for "RC" and 2.5 s for other
        // codes.
        const int allowed = code == QLatin1String("RC") ? 10 : 5;
        QString tag = tagIn;
        QString status = tag + QStringLiteral(" : ") + MsvCommandName(code);
        if (code == QLatin1String("AC") || code == QLatin1String("DC") || code == QLatin1String("VP")) status += QLatin1Char(' ') + data.left(6);
        const bool output = code == QLatin1String("ON") || code == QLatin1String("OF");
        const bool input = code == QLatin1String("AR") || code == QLatin1String("DS");
        // An output or input point is not a device itself: its row names the device it hangs on,
        // and the command goes there. status was built before this, so the client still sees the
        // name of the point.
        if ((output || input) && !tag.isEmpty()) {
            TQuery q;
            const QString table = output ? QStringLiteral("output") : QStringLiteral("input");
            if (!run(q, QStringLiteral("select * from ") + table + QStringLiteral(" where tag_name=:t"), {{QStringLiteral("t"), tag}}, true)) {
                DText(999, (output ? QStringLiteral("No such output point: ") : QStringLiteral("No such input point: ")) + tag);
                co_return false;
            }
            tag = trimmedField(q, QStringLiteral("AttachDevice"));
        }
        QByteArray last;
        // The devices as the command began: the list may change while a reply is awaited.
        QList<TMsvDevice> devices = devices_;
        if (!tag.isEmpty()) {
            TMsvDevice *dev = nullptr;
            // dev points into the local list, which keeps its size from here on, so the pointer
            // stays good over the awaits below even if devices_ changes.
            for (TMsvDevice &d : devices)
                if (d.Tag == tag) {
                    dev = &d;
                    break;
                }
            if (!dev) {
                DText(10, QStringLiteral("MS.SnW: Failed to find ") + tag);
                co_return false;
            }
            DText(10, QStringLiteral("MS.SnW.Send: ") + tag + QLatin1Char(' ') + MsvCommandName(code) + QLatin1Char(' ') + data);
            bool done = false;
            if (!co_await SendServerAsync(dev->Slot, msv_request::UsCmd(dev->Address, QString::number(dev->Point), code, data), last)) {
                DText(10, QStringLiteral("MS.SnW - failed"));
            } else {
                dev->RequestId = MsvReplyFrom(last, 7).trimmed();
                // As in SendALLCards, left counts polls without progress and spent counts them
                // all, with MaxNWaitPolls as the hard end for a device that keeps reporting work.
                int left = allowed, spent = 0;
                while (left > 0 && spent < MaxNWaitPolls) {
                    --left;
                    ++spent;
                    co_await pause(500);
                    QByteArray r;
                    if (!co_await SendServerAsync(dev->Slot, msv_request::ChkRs(dev->RequestId), r)) {
                        DText(10, QStringLiteral("Failed to send"));
                        continue;
                    }
                    // Kept for each answered poll, so that after a failure the caller still gets
                    // the last status that came.
                    last = r;
                    const QString st = MsvReplyStatus(r);
                    if (st == QLatin1String("OK")) {
                        done = true;
                        dev->RequestId.clear();
                        break;
                    }
                    // Both states renew the allowance, but only "W2" passes its text on to the
                    // client. A status other than these and OK just uses up a poll.
                    if (st == QLatin1String("WT")) left = allowed;
                    else if (st == QLatin1String("W2")) {
                        left = allowed;
                        toClient(client, MsvReplyFrom(r, 7));
                    }
                }
            }
            reply = QString::fromLatin1(last);
            if (done) {
                DText(10, QStringLiteral("MS.SnW - OK"));
                UpdPlovexStatusBox(client, status + QStringLiteral(" - OK"));
                toClient(client, QStringLiteral("CS"));
            } else {
                DText(10, QStringLiteral("MS.SnW - XX"));
                UpdPlovexStatusBox(client, status + QStringLiteral(" - XX"));
            }
            co_return done;
        }
        // No tag: a pulse to every device.
        int waiting = 0;
        // The pulses are all sent before any result is asked for, so the devices work side by side
        // and share the waiting time. Only those that returned a request id are waited for.
        for (TMsvDevice &d : devices) {
            QByteArray r;
            if (co_await SendServerAsync(d.Slot, msv_request::UsCmd(d.Address, QString::number(d.Point), QStringLiteral("PR"), QString()), r)) {
                d.RequestId = MsvReplyFrom(r, 7).trimmed();
                if (!d.RequestId.isEmpty()) ++waiting;
                last = r;
            }
        }
        int results = 0;
        // Each pass asks the devices that still hold an id, and clearing it on OK keeps a finished
        // one from being asked or counted again. The loop ends early once results reaches waiting,
        // without a last pause.
        for (int pass = 0; pass < allowed && results < waiting; ++pass) {
            for (TMsvDevice &d : devices) {
                if (d.RequestId.isEmpty()) continue;
                QByteArray r;
                if (co_await SendServerAsync(d.Slot, msv_request::ChkRs(d.RequestId), r) && MsvReplyStatus(r) == QLatin1String("OK")) {
                    d.RequestId.clear();
                    ++results;
                    last = r;
                }
            }
            if (results < waiting) co_await pause(500);
        }
        reply = QString::fromLatin1(last);
        // With no request id at all there is no success, even though zero results would equal zero
        // waiting. Otherwise each device that gave an id must have reported OK: three ids and two
        // results give false.
        co_return waiting > 0 && results == waiting;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MiniS.SnW>") + QString::fromLocal8Bit(e.what()));
    }
    co_return false;
}

// Asks a mini server for the version of one unit and gives back a readable line. reply is "XX"
// from the start and is replaced only when a version came, so a caller can rely on it after each
// kind of failure.
TDevTask<bool> TMiniServer::SendDirect(QString, QString id, QString &reply, QString data)
{
    reply = QStringLiteral("XX");
    try {
        // data holds two digits for the bus and two for the unit: "0312" is bus 3, unit 12. Text
        // that is not a number becomes 0.
        const int bus = data.mid(0, 2).toInt();
        const int unit = data.mid(2, 2).toInt();
        const QString query = QStringLiteral("cver ") + QString::number(bus) + QLatin1Char(',') + QString::number(unit);
        int slot = 0;
        TQuery q;
        bool done = false;
        if (GetMSvrIdx(id, slot) && run(q, QStringLiteral("select * from MSvr where M_ID=:id"), {{QStringLiteral("id"), id}}, true)) {
            DText(10, QStringLiteral("MS.SD.Send ") + query);
            // A further attempt is made only when the receiver counted many zero bytes; silence
            // alone does not repeat the request.
            for (int attempt = 1; attempt <= 3 && !done; ++attempt) {
                QByteArray r;
                if (!co_await SendServerAsync(slot, msv_request::Version(bus, unit), r)) {
                    DText(999, QStringLiteral("SR.SD: Send failed"));
                } else {
                    // The request id starts at 8 in this reply and not at 7 as in the replies to
                    // the card commands. It is then polled up to five times, 500 ms apart.
                    const QString rid = MsvReplyFrom(r, 8).trimmed();
                    for (int i = 0; i < 5 && !done; ++i) {
                        co_await pause(500);
                        QByteArray c;
                        if (!co_await SendServerAsync(slot, msv_request::ChkRs(rid), c)) continue;
                        if (MsvReplyStatus(c) == QLatin1String("OK")) {
                            const QString result = MsvReplyFrom(c, 10);
                            if (Hooks.Memo) Hooks.Memo(QStringLiteral("  ") + result);
                            reply = id + QStringLiteral(": B") + QString::number(bus) + QStringLiteral(" U") + QString::number(unit) + QStringLiteral(" - ") + result;
                            DText(10, QStringLiteral("MS.SD: OK ") + reply);
                            done = true;
                        } else {
                            DText(10, QStringLiteral("MS.SD.CHK: ") + rid + QStringLiteral(" Res=") + QString::fromLatin1(c));
                        }
                    }
                    if (!done) DText(10, QStringLiteral("MS.SD: XX.TO (") + rid + QLatin1Char(')'));
                }
                // The link is looked up again after the awaits and may be gone; that counts as no
                // zeros and so ends the attempts.
                const int zeros = Link(slot) ? Link(slot)->Rx.ZeroCount : 0;
                DText(10, QStringLiteral("MS.SD.") + QString::number(slot) + QStringLiteral(": Zero-Cnt: ") + QString::number(zeros));
                // Ten or more zeros are taken as a disturbed line worth another try: with 12 after
                // the first attempt the request is sent again, with 9 the loop ends.
                if (done || zeros < 10) break;
                DText(10, QStringLiteral("Retry ") + QString::number(attempt) + QStringLiteral(" due to Zero-Attack ") + QString::number(zeros));
            }
        }
        if (!done && Hooks.Memo) Hooks.Memo(QStringLiteral("  Failed to get version."));
        co_return done;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SDir>") + QString::fromLocal8Bit(e.what()));
    }
    co_return false;
}

// Sends each mini server its own settings and then its list of readers. It is no coroutine, so the
// caller has the result on return. True needs at least one server with a slot, and both frames
// answered by each of them.
bool TMiniServer::SyncServers()
{
    try {
        TQuery servers, devs, q;
        if (!run(servers, QStringLiteral("select * from MSvr"), {}, true)) return false;
        const QString station = StationIPAddress(QString());
        bool any = false, ok = true;
        for (servers.First(); !servers.Eof(); servers.Next()) {
            const QString id = trimmedField(servers, QStringLiteral("M_ID"));
            int slot = 0;
            // A row without a slot cannot be sent to. It is skipped and does not spoil the result,
            // but if no row has a slot, any stays false and so does the result.
            if (!GetMSvrIdx(id, slot)) continue;
            any = true;
            QList<msv_request::TSyncReader> readers;
            // A server without device rows keeps an empty list, which is sent all the same. A
            // device without a reader row is left out of it.
            if (run(devs, QStringLiteral("select * from MSvrDev where M_ID=:id"), {{QStringLiteral("id"), id}}, true))
                for (devs.First(); !devs.Eof(); devs.Next()) {
                    const QString tag = trimmedField(devs, QStringLiteral("DevName"));
                    if (run(q, QStringLiteral("select spare3,logical_point,controller_type from rdrmain where tag_name=:t"), {{QStringLiteral("t"), tag}}, true)) {
                        const TAddressedDevice device = ReaderRowDevice(q, tag, 0);
                        readers << msv_request::TSyncReader{tag, device.Address, QString::number(device.Unit), device.Model};
                    }
                }
            QByteArray r;
            // Both go out even when the first is not answered, as the operator asked for both.
            const bool b = SendServer(slot, msv_request::SyncBShort(id, trimmedField(servers, QStringLiteral("M_Port")), station, 0), r);
            const bool a = SendServer(slot, msv_request::SyncA(readers), r);
            if (!(a && b)) DText(10, QStringLiteral("MSvr: sync failed - ") + id);
            ok = ok && a && b;
        }
        return any && ok;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SyncMS>") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

// Starts the setting in the background and calls done with its result later, or at once. The entry
// in settings_ keeps the task and the callback alive meanwhile. The iterator is held until the
// end, so settings_ must be a container whose iterators survive other entries coming and going.
void TMiniServer::SetMSvr(const QString &request, std::function<void(const QString &)> done)
{
    settings_.push_back(TSetting{});
    const auto it = std::prev(settings_.end());
    it->Done = std::move(done);
    it->Task = SetMSvrAsync(request);
    // Ends at once when the request was not sent; else when the reply or its time-out came.
    it->Task.OnFinished([this, it] {
        // Stays when the task ended in an exception, so the callback is told of a failure instead
        // of not being called.
        QString result = QStringLiteral("XX");
        try {
            result = it->Task.Result();
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<SetMS>") + QString::fromLocal8Bit(e.what()));
        }
        // Moved out first, because erasing the entry destroys the stored callback along with the
        // task. After the erase only the locals tell and result are used, and a callback that
        // starts another setting finds this one already gone.
        const std::function<void(const QString &)> tell = std::move(it->Done);
        settings_.erase(it);
        if (tell) tell(result);
    });
}

// Sends one setting to a mini server and returns the text of its reply, or "XX" if it was not
// found, did not answer or an exception came. The request is cut by position: two characters of
// code, twelve of id padded with blanks, then twelve passed on as they are.
TDevTask<QString> TMiniServer::SetMSvrAsync(QString request)
{
    QString reply = QStringLiteral("XX");
    try {
        const QString code = request.left(2);
        const QString id = request.mid(2, 12).trimmed();
        const QString rest = request.mid(14, 12);
        RefreshMSvr(id, QString(), code);
        int slot = 0;
        bool sent = false;
        TQuery q;
        if (!run(q, QStringLiteral("select * from MSvr where M_ID=:id"), {{QStringLiteral("id"), id}}, true)) {
            DText(10, QStringLiteral("MSvr: not found - ") + id);
        } else if (GetMSvrIdx(id, slot)) {
            const QString station = StationIPAddress(QString());
            const QByteArray syncB = msv_request::SyncB(id, trimmedField(q, QStringLiteral("M_Port")), station, 0, QStringLiteral("melka"), rest);
            // A poll or job of the scheduler may be using the line: its exchange ends first.
            QElapsedTimer waited;
            waited.start();
            // Waits for at most the longest time one exchange can take, with the link's defaults
            // 6000 + 2000 + 2000 ms = 10 s, because a link refuses a send while another is under
            // way. The link is looked up anew after each pause since it may have been replaced or
            // removed, and a stop of the station ends the wait early.
            for (const TMiniServerLink *link = Link(slot);
                 link && link->Busy() && waited.elapsed() < link->MaxQuietWaitMs + link->WriteWaitMs + link->ReplyWaitMs && !DeviceWaitsAborted(); link = Link(slot))
                co_await TDevPause(50);
            QByteArray r;
            // No answer is a failure, never an empty success.
            if (co_await SendServerAsync(slot, syncB, r)) reply = MsvReplyFrom(r, 7);
            // Marks that the row and the slot were found and a send was tried, whether or not it
            // was answered. It only keeps the "not found (2)" line out of the log.
            sent = true;
        }
        if (!sent) DText(10, QStringLiteral("MSvr: not found (2) - ") + id);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SetMS>") + QString::fromLocal8Bit(e.what()));
    }
    co_return reply;
}
