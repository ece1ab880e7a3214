#include "access/TurboDownload.h"

#include "access/TurboFrames.h"
#include "comm/commands/CardProgress.h"
#include "comm/trans/ReaderDevice.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/WireText.h"
#include "core/CardDates.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/PollingHold.h"
#include "core/StationDb.h"
#include "core/StationSleep.h"
#include "core/StopWaits.h"
#include "platform/Clock.h"
#include "platform/Query.h"

#include <QMap>
#include <QSet>
#include <utility>
#include "platform/QueryFields.h"

// The reader's row: the device the line addresses for the download (tag, Controller_Type,
// Logical_Point, Spare3) and its ten access slots.
struct TTurboDownload::Reader {
    TAddressedDevice Device;
    QStringList Slots;
};

namespace {
using query_fields::field;

bool serialAck(const QByteArray &reply)
{
    // "F" after the command is the controller's "card table full": the card is not stored.
    return reply.startsWith("AC") && reply.mid(2, 1) != "F";
}
// The answer to an install frame; the answer to the clear frame before the first card may
// come late on a slow line and must not be judged as that card's.
bool serialAnswer(const QByteArray &reply) { return reply.startsWith("AC"); }
// The answer to a list frame: a late answer to an earlier exchange on the converter (a poll of
// the station that let go of it) is passed over, not judged as the frame's.
bool listAnswer(const QByteArray &reply) { return reply.startsWith("FL") || reply.startsWith("CZ"); }
} // namespace

TTurboDownload::TTurboDownload(StationDb &db, TUserCommands &commands) : db_(db), commands_(commands), engine_(commands.Engine) {}

bool TTurboDownload::jobsWaiting() const { return Line && !commands_.ClientStation() && Line->Waiting() > 0; }

QString TTurboDownload::cardTable() const { return FirstLastNames ? QStringLiteral("IntCards") : QStringLiteral("Cards"); }

void TTurboDownload::sleep(int ms)
{
    if (Hooks.Sleep) Hooks.Sleep(ms);
    else ZW_Sleep(ms);
}

bool TTurboDownload::readReader(const QString &tag, Reader &out)
{
    TQuery q(db_.Database1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), tag}}, true)) return false;
    out.Device = ReaderRowDevice(q, tag, 1);
    out.Slots.clear();
    for (int i = 0; i < 10; ++i) out.Slots << field(q, QStringLiteral("Acc_TZ%1").arg(i));
    return true;
}

bool TTurboDownload::waitScanOff()
{
    int waits = 0;
    while (waits < 200 && !commands_.Engine.AllLinesOff()) {
        sleep(10);
        ++waits;
    }
    return waits <= 190;
}

bool TTurboDownload::sendAndWait(const QByteArray &frame, char address, int waits, int waitMs,
                                 bool (*acknowledges)(const QByteArray &), bool (*answers)(const QByteArray &))
{
    engine_.SendJobFrame(frame);
    TurboReplyReader reader(address);
    for (int i = 0; i <= waits; ++i) {
        for (const QByteArray &reply : reader.Feed(engine_.TakeJobReply()))
            if (!answers || answers(reply)) return acknowledges(reply);
        if (i < waits) sleep(waitMs);
    }
    return false;
}

// The cards a reader's list holds: those whose level gives a zone at the reader and that are
// valid today. The list replaces what the reader holds, so a card left out is removed there.
QList<TurboCard> TTurboDownload::cardsAllowedAt(const QString &readerTag, const Reader &reader)
{
    // Level -> slot of its zone among the reader's ten access slots.
    QMap<QString, QString> levelSlots;
    {
        TQuery q(db_.Database1.DatabaseName);
        if (db_.RunSQL(q, QStringLiteral("select * from acclvl where reader_tag=:r"), {{QStringLiteral("r"), readerTag}}, true)) {
            for (q.First(); !q.Eof(); q.Next()) {
                const int slot = TurboSlotOf(field(q, QStringLiteral("acc_Tz")), reader.Slots);
                if (slot > 0)
                    levelSlots.insert(field(q, QStringLiteral("acc_tag")).trimmed().toUpper(),
                                      QStringLiteral("%1").arg(slot, 2, 10, QLatin1Char('0')));
            }
        }
    }
    QList<TurboCard> cards;
    TQuery q(db_.Database1.DatabaseName);
    const QString sql = QStringLiteral("select * from ") + cardTable() +
                        QStringLiteral(" where access_level in (select acc_tag from acclvl where reader_tag=:r) order by card_number");
    if (!db_.RunSQL(q, sql, {{QStringLiteral("r"), readerTag}}, true)) return cards;
    const QDate today = Date();
    const auto date = [&q](const char *name) {
        return q.HasField(QLatin1String(name)) ? CardDateOf(q.FieldByName(QLatin1String(name))) : QDate();
    };
    for (q.First(); !q.Eof(); q.Next()) {
        const QString slot = levelSlots.value(field(q, QStringLiteral("access_level")).trimmed().toUpper());
        if (slot.isEmpty() || !CardValidOn(date("starting_date"), date("expiry_date"), today)) continue;
        cards << TurboCard{field(q, QStringLiteral("card_number")).trimmed(), slot, field(q, QStringLiteral("pin"))};
    }
    return cards;
}

bool TTurboDownload::lendListLine(const TAddressedDevice &device, const TConverterLoan *loan)
{
    if (loan) {
        engine_.ReleaseJobDevice();
        // The owner's jobs for the converter run there; this station's own waiting jobs,
        // which its owner carries out, go meanwhile.
        DText(20, QStringLiteral("CardList: the converter goes back to its owner for the jobs waiting there"));
        if (loan->GiveBack) loan->GiveBack();
        commands_.LetWaitingJobsThrough();
        if (DeviceWaitsAborted() || !loan->TakeAgain || !loan->TakeAgain()) return false;
        if (!engine_.TakeJobDevice(device)) return false;
        DText(20, QStringLiteral("CardList: the converter taken again, the list goes on"));
        return true;
    }
    if (!jobsWaiting()) return true;
    // The jobs let through take the link for their own devices, each with its own login.
    engine_.ReleaseJobDevice();
    DText(20, QStringLiteral("CardList: the line is lent to the jobs waiting for it"));
    commands_.LetWaitingJobsThrough();
    if (DeviceWaitsAborted()) return false;
    if (!engine_.TakeJobDevice(device)) return false;
    DText(20, QStringLiteral("CardList: the list goes on"));
    return true;
}

bool TTurboDownload::TurboIPComm(const QString &listName, const QString &readerTag, const TConverterLoan *loan)
{
    bool progressShown = false;
    const TPollingHold hold;
    try {
        DText(0, QStringLiteral("CardList Start"));
        if (!TurboFitsCards(TenDigitCard)) {
            // The packed records hold six digits: ten-digit cards go card by card.
            DText(10, QStringLiteral("CardList: ten-digit cards are not sent as a list"));
            return false;
        }
        Reader reader;
        if (!readReader(readerTag, reader)) return false;
        if (!TurboFitsReader(reader.Device.Model)) {
            DText(10, QStringLiteral("CardList: the list records hold no floor zone; ") + readerTag + QStringLiteral(" is a lift"));
            return false;
        }
        const char address = AddressByte(reader.Device.Unit);
        const bool hasAddress = !reader.Device.Address.isEmpty();

        if (!waitScanOff()) {
            DText(0, QStringLiteral("CardList Off Scan"));
            return false;
        }
        DText(0, QStringLiteral("CardList Off Scan"));

        const TAddressedDevice &device = reader.Device;
        if (!engine_.TakeJobDevice(device)) return false;

        if (Progress.Show) Progress.Show(QString());
        progressShown = true;

        if (FirstLastNames) DText(20, QStringLiteral("FirstLastName - (IntCards)"));
        QList<TurboCard> rest = cardsAllowedAt(readerTag, reader);
        const int per = TurboBlockRecords(listName);
        // The cards gone in blocks so far: each goes once, however often the list is read.
        QSet<QString> sent;
        int done = 0;
        DText(0, QStringLiteral("CardList Send start "));
        bool acked = sendAndWait(BuildTurboFrames(listName, reader.Device.Unit, hasAddress, {}).at(0), address, FrameWaits, FrameWaitMs,
                                 &TurboReplyReader::IsTurboAck, &listAnswer);
        DText(20, QStringLiteral("ErrCode=") + (acked ? QStringLiteral("0") : QStringLiteral("1")));
        if (Progress.Set) Progress.Set(0, QStringLiteral("Preparing Cards to be installed ..."));
        while (acked && !rest.isEmpty()) {
            if (loan ? loan->Due && loan->Due() : jobsWaiting()) {
                if (!lendListLine(device, loan)) {
                    acked = false;
                    break;
                }
                // The jobs may have changed the cards: the rest is read as it stands now.
                QList<TurboCard> now;
                for (const TurboCard &c : cardsAllowedAt(readerTag, reader))
                    if (!sent.contains(c.card)) now << c;
                rest = now;
                if (rest.isEmpty()) break;
            }
            const QList<TurboCard> block = rest.mid(0, per);
            rest.remove(0, block.size());
            acked = sendAndWait(BuildTurboFrames(listName, reader.Device.Unit, hasAddress, block).at(1), address, FrameWaits, FrameWaitMs,
                                &TurboReplyReader::IsTurboAck, &listAnswer);
            DText(20, QStringLiteral("ErrCode=") + (acked ? QStringLiteral("0") : QStringLiteral("1")));
            for (const TurboCard &c : block) sent.insert(c.card);
            done += int(block.size());
            const int total = done + int(rest.size());
            const int percent = total > 0 ? done * 100 / total : 100;
            if (Progress.Set)
                Progress.Set(percent, QString::number(done) + QStringLiteral(" of ") + QString::number(total) +
                                          QStringLiteral(" Installed. ( ") + QString::number(percent) + QStringLiteral(" % )"));
        }
        engine_.ReleaseJobDevice();
        DText(0, QStringLiteral("CardList End"));
        if (Progress.Close) Progress.Close();
        return acked;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<TIPComm>") + ExceptionText(e));
        engine_.ReleaseJobDevice();
        if (progressShown && Progress.Close) Progress.Close();
        return false;
    }
}

bool TTurboDownload::letWaitingThrough(const TAddressedDevice &device, TCardProgress *progress)
{
    const TCardProgress shown = progress ? *progress : TCardProgress();
    engine_.ReleaseJobDevice();
    commands_.LetWaitingJobsThrough();
    if (progress) progress->ShowRunAgain(shown);
    // The jobs let through addressed their own devices: the install's is taken again.
    return engine_.TakeJobDevice(device);
}

bool TTurboDownload::SerialTurboComm(const QString &command, const QString &readerTag)
{
    const TPollingHold hold;
    TCardProgress *p = CardProgress;
    try {
        if (!waitScanOff()) return false;
        Reader reader;
        if (!readReader(readerTag, reader)) return false;
        if (command != QLatin1String("INSC_ALL")) return false;
        QStringList cards;
        for (const TurboCard &c : cardsAllowedAt(readerTag, reader)) cards << c.card;
        if (cards.isEmpty()) return false;
        const TAddressedDevice &device = reader.Device;
        if (!engine_.TakeJobDevice(device)) return false;
        if (p) {
            p->DisplayStatus(true);
            p->MemoYellow = true;
            p->Edit1 = readerTag;
            p->Show(true);
        }
        const char address = AddressByte(reader.Device.Unit);
        engine_.SendJobFrame(SerialInstallStartFrame(reader.Device.Unit));
        sleep(50);
        bool acked = false;
        int successes = p ? p->Successes() : 0, failures = p ? p->Failures() : 0;
        for (int n = 0; n < cards.size(); ++n) {
            const QString &card = cards.at(n);
            acked = sendAndWait(SerialInstallCardFrame(reader.Device.Unit, card), address, CardWaits, 1, &serialAck, &serialAnswer);
            if (p) {
                p->Edit2 = card;
                p->Edit3 = QString::number(n + 1) + QStringLiteral(" of ") + QString::number(cards.size()) + QStringLiteral(" Installed");
                p->AddLines(card + (acked ? QStringLiteral(" : Installed.") : QStringLiteral(" : Failed.")));
                acked ? ++successes : ++failures;
                p->SetCounters(successes, failures);
            }
            sleep(0);
            // A person who pressed Stop means it: the run ends after this card.
            if (p && p->StopFlag) break;
            if (n + 1 < cards.size() && !letWaitingThrough(device, p)) {
                acked = false;
                break;
            }
            if (p && p->StopFlag) break;
        }
        if (p) {
            p->ButtonCaption = QStringLiteral("&Close");
            p->MemoYellow = false;
            p->DisplayStatus(false);
        }
        engine_.ReleaseJobDevice();
        DText(0, QStringLiteral("CardList End"));
        return acked;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<TIPComm>") + ExceptionText(e));
        engine_.ReleaseJobDevice();
        if (p) p->DisplayStatus(false);
        return false;
    }
}
