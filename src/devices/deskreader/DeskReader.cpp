/*
 * Talks to a desk card reader over a serial-style line and keeps its list of duplicate cards in a
 * database table or a text file. Timer1Tick runs the ordinary poll: it sends one request, feeds
 * the received bytes to a frame reader and passes whole replies to handle, while Timer2Tick counts
 * the time-out down. Fetching and restoring the list is separate work that a Begin call sets up
 * and ListTurn carries on, one request a turn. Both use the same line, so the poll tick must be
 * off while list work runs; GetDupList and RestoreDupList see to that themselves.
 */
#include "devices/deskreader/DeskReader.h"

#include "core/DbTransaction.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Compat.h"
#include "platform/DurableFile.h"
#include "platform/QueryFields.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <memory>
#include <utility>

namespace desk_reader {
constexpr char Lead = char(0xD0);
constexpr char CR = '\r';
constexpr int EntrySize = 20;
// An entry of 20 characters with its CR and LF takes 22 bytes, so 24 for each leaves room for the
// heading line. A larger file is refused before it is read into memory.
constexpr qint64 MaxListFileBytes = qint64(TDupCardStore::MaxFileEntries) * 24;

bool allDigits(const QString &s)
{
    if (s.isEmpty()) return false;
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}
} // namespace desk_reader

// Adds the bytes modulo 256 and writes the sum as two upper-case hex digits. For "010" that is 48
// + 49 + 48 = 145, which gives "91".
QString DeskCSum(const QByteArray &data)
{
    quint8 sum = 0;
    for (const char c : data) sum = quint8(sum + quint8(c));
    return QStringLiteral("%1").arg(sum, 2, 16, QLatin1Char('0')).toUpper();
}

// Builds lead byte, command, data, checksum and CR. A command without data carries no checksum.
// checkOver, when not empty, is what the checksum is taken over in place of the data that is sent.
QByteArray DeskReaderFrame(const QByteArray &command, const QByteArray &data, const QByteArray &checkOver)
{
    QByteArray f;
    f += desk_reader::Lead;
    f += command;
    f += data;
    if (!data.isEmpty()) f += DeskCSum(checkOver.isEmpty() ? data : checkOver).toLatin1();
    f += desk_reader::CR;
    return f;
}

// Sends "01" but sums over "010", so the frame is the lead byte, "GD", "01", "91" and CR. Summing
// the sent data alone would give "61".
QByteArray DeskListRequest() { return DeskReaderFrame("GD", "01", "010"); }

TDupEntry TDupEntry::FromText(const QString &text)
{
    // Pads or cuts to exactly 20 characters, so the four fixed fields of 8, 6, 4 and 2 can be
    // taken from text of any length.
    const QString t = text.leftJustified(desk_reader::EntrySize, QLatin1Char(' '), true);
    return {t.mid(0, 8), t.mid(8, 6), t.mid(14, 4), t.mid(18, 2)};
}

QString DeskReplyCard(const QByteArray &reply, bool *duplicate)
{
    if (duplicate) *duplicate = false;
    // The duplicate flag is the byte at index 19, so 20 bytes are the least that can be read. A
    // shorter reply, or a card field with anything but digits, gives an empty string and a false
    // flag.
    if (reply.size() < 20) return {};
    const QString card = QString::fromLatin1(reply.mid(13, 6));
    if (!desk_reader::allDigits(card)) return {};
    if (duplicate) *duplicate = reply.at(19) == '1';
    return card;
}

QList<TDupEntry> DeskDupEntries(const QByteArray &reply)
{
    QList<TDupEntry> out;
    // The reply is three bytes, then the entries, then CR. Two entries make 3 + 40 + 1 = 44 bytes,
    // and 44 / 20 gives 2; a bare 4-byte reply gives 0 and so an empty list.
    const int count = int(reply.size() / desk_reader::EntrySize);
    for (int i = 0; i < count; ++i) {
        const QByteArray e = reply.mid(3 + i * desk_reader::EntrySize, desk_reader::EntrySize);
        // The last entry may run into the CR: only whole printable entries are kept.
        if (e.size() < desk_reader::EntrySize || e.contains(desk_reader::CR)) break;
        out << TDupEntry::FromText(QString::fromLatin1(e));
    }
    return out;
}

// Answers true only on the byte that completes a reply. A lead byte starts the buffer anew, which
// drops noise or a broken frame before it. A reply that grows past MaxReply is thrown away, so a
// line that never sends CR cannot fill memory.
bool TDeskReplyReader::Feed(quint8 byte)
{
    if (char(byte) == desk_reader::Lead) buf_.clear();
    buf_ += char(byte);
    if (buf_.size() > MaxReply) {
        buf_.clear();
        return false;
    }
    if (char(byte) != desk_reader::CR) return false;
    done_ = buf_;
    buf_.clear();
    return true;
}

// ---------------------------------------------------------------- duplicate list store

TDupCardStore::TDupCardStore(StationDb *db, bool table, QString listFile) : db_(db), table_(table && db), file_(std::move(listFile)) {}

QList<TDupEntry> TDupCardStore::readFile()
{
    QList<TDupEntry> out;
    QFile f(file_);
    // A missing file is made with its heading alone and counts as an empty list.
    if (!f.exists()) {
        if (!ReplaceDurably(file_, "Reserved\r\n")) DText(999, QStringLiteral("<MDC> cannot create ") + file_);
        return out;
    }
    if (f.size() > desk_reader::MaxListFileBytes || !f.open(QIODevice::ReadOnly)) {
        DText(999, QStringLiteral("<MDC> cannot read ") + file_);
        return out;
    }
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 1; i < lines.size() && out.size() < MaxFileEntries; ++i) {
        // Takes off the CR left by the split, and trailing spaces with it; FromText pads those
        // back.
        const QString line = QString::fromLatin1(lines.at(i)).trimmed();
        if (line.isEmpty()) continue;
        out << TDupEntry::FromText(line);
    }
    return out;
}

bool TDupCardStore::writeFile(const QList<TDupEntry> &entries)
{
    QByteArray data = "Reserved\r\n";
    for (const TDupEntry &e : entries) data += e.Text().toLatin1() + "\r\n";
    QString why;
    if (ReplaceDurably(file_, data, &why)) return true;
    DText(999, QStringLiteral("<MDC> cannot write ") + file_ + QStringLiteral(" ") + why);
    return false;
}

// Makes the given entries the current list. The file form replaces the whole file and has no use
// for the stamp; the table form keeps the earlier list under the stamp.
bool TDupCardStore::StoreList(const QList<TDupEntry> &entries, const QString &stamp)
{
    try {
        if (!table_) {
            readFile(); // makes the file when missing
            return writeFile(entries);
        }
        TDbTransaction tx(*db_);
        TQuery q(db_->Database1.DatabaseName);
        // The current list is the set of rows with RefNo '*'. They must be stamped before the
        // inserts, or old and new rows would carry the same mark. A failed statement leaves before
        // the commit.
        if (!db_->RunSQL(q, QStringLiteral("update MDupCard set RefNo=:stamp where RefNo='*'"), {{QStringLiteral("stamp"), stamp}}, false))
            return false;
        for (const TDupEntry &e : entries) {
            const QVariantMap v{{QStringLiteral("f"), query_fields::text(e.FullID)},
                                {QStringLiteral("c"), query_fields::text(e.Card)},
                                {QStringLiteral("r"), QStringLiteral("0000")},
                                {QStringLiteral("a"), query_fields::text(e.ANo)}};
            if (!db_->RunSQL(q, QStringLiteral("Insert into MDupCard(FullID,card_number,Reserved,ANo,RefNo) values(:f,:c,:r,:a,'*')"), v, false))
                return false;
        }
        return tx.TryCommit(QStringLiteral("<MDC>"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MDC>") + ExceptionText(e));
        return false;
    }
}

// Removes every entry with this card number and writes the rest back. In table mode the rows are
// left as they are and the answer is true.
bool TDupCardStore::DropCard(const QString &card)
{
    if (table_) return true;
    QList<TDupEntry> kept;
    for (const TDupEntry &e : readFile())
        if (e.Card != card) kept << e;
    return writeFile(kept);
}

QList<TDupEntry> TDupCardStore::Current()
{
    if (!table_) return readFile();
    QList<TDupEntry> out;
    TQuery q(db_->Database1.DatabaseName);
    // A false answer gives an empty list, which BeginListRestore reports as nothing to restore.
    if (!db_->RunSQL(q, QStringLiteral("select * from mdupcard where refno='*'"), true)) return out;
    for (q.First(); !q.Eof(); q.Next())
        out << TDupEntry{query_fields::field(q, QStringLiteral("FullID")), query_fields::field(q, QStringLiteral("card_number")),
                         query_fields::field(q, QStringLiteral("Reserved")), query_fields::field(q, QStringLiteral("ANo"))};
    return out;
}

// ---------------------------------------------------------------- the reader

TDeskReader::TDeskReader(TDupCardStore &store, bool dupHandling) : store_(store), dupHandling_(dupHandling) {}

// The waiting loops hold their own copy of this shared flag, so they can learn that the object is
// gone without touching its members.
TDeskReader::~TDeskReader() { *alive_ = false; }

QString TDeskReader::now() const
{
    return Hooks.Now ? Hooks.Now() : FormatDateTime(QStringLiteral("yymmddhhnnss"), QDateTime::currentDateTime());
}

void TDeskReader::send(const QByteArray &frame)
{
    if (Line.Write) Line.Write(frame);
}

bool TDeskReader::manageG(const QByteArray &reply)
{
    if (Hooks.Trace) Hooks.Trace({});
    return store_.StoreList(DeskDupEntries(reply), now());
}

void TDeskReader::handle(const QByteArray &reply)
{
    // Skips the lead byte: the two bytes after it repeat the command that is being answered.
    const QByteArray echo = reply.mid(1, 2);
    if (echo == "TZ") {
        DText(10, QStringLiteral("UX787.Clear Trans OK"));
        PendingTZ = false;
    } else if (echo == "DD") {
        DText(10, QStringLiteral("UX787.Del Dup Card (DD) ") + DDCard);
        store_.DropCard(DDCard);
        PendingDD = false;
    } else if (echo == "GD") {
        // The echoes are tested before the length, because a list reply with one entry already has
        // 24 bytes and would otherwise be read as a card.
        DText(10, QStringLiteral("UX787.Dup DB Rec"));
        manageG(reply);
        PendingGD = false;
        listReceived_ = true;
    } else if (reply.size() >= 20) {
        bool dup = false;
        const QString card = DeskReplyCard(reply, &dup);
        if (!card.isEmpty()) {
            if (dupHandling_) dup_ = dup;
            if (Hooks.CardRead) Hooks.CardRead(card);
            AddThisNewCard(card);
        }
    } else if (Hooks.Status) {
        Hooks.Status(QStringLiteral("OK"));
    }
    // Frees the poll: the next tick may send again, and the loop that drains the line in
    // Timer1Tick stops.
    waiting_ = false;
    reader_.Clear();
}

void TDeskReader::Timer1Tick()
{
    char mark = '0';
    try {
        // Leaves before the timer is touched, so it stays as it was and the next tick asks again.
        if (Hooks.Browsing && !Hooks.Browsing()) return;
        // Off while the tick works, so a hook that runs events cannot start a second tick within
        // this one. It goes on again at the end, after an exception too.
        if (Hooks.SetTimer1Enabled) Hooks.SetTimer1Enabled(false);
        mark = '1';
        // A request put off goes again as it was, within the time-out it began with.
        const bool again = waiting_ && putOff_ && timeOut_ > 0;
        if (!waiting_ || again) {
            // One request is out at a time, and pending work goes before the plain "QA" poll: TZ
            // first, then DD, then GD.
            if (PendingTZ) send(DeskReaderFrame("TZ"));
            else if (PendingDD) send(DeskReaderFrame("DD", DDCard.toLatin1()));
            else if (PendingGD) {
                send(DeskListRequest());
                DText(0, QStringLiteral("GD sent"));
            } else send(DeskReaderFrame("QA"));
            waiting_ = true;
            putOff_ = false;
            heard_ = false;
            // A repeated request keeps what is left of its time-out, so being put off again and
            // again cannot stretch it.
            if (!again) timeOut_ = TimeOutTicks;
            reader_.Clear();
            if (Hooks.Status) Hooks.Status(QStringLiteral("Reading ...") + QString::number(timeOut_));
        }
        mark = '2';
        if (waiting_ && timeOut_ > 0) {
            if (Hooks.Status) Hooks.Status(QStringLiteral("Reading ...") + QString::number(timeOut_));
            while (waiting_ && Line.RxAvailable && Line.RxAvailable()) {
                heard_ = true;
                if (reader_.Feed(Line.ReadRxByte())) handle(reader_.Reply());
            }
        }
        mark = '3';
        if (waiting_ && timeOut_ <= 0) {
            timedOut();
            waiting_ = false;
            putOff_ = false;
            // A fetch or a deletion that timed out is given up. PendingTZ is not cleared, so that
            // request goes again on the next tick.
            PendingGD = false;
            PendingDD = false;
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UX787.T1>") + ExceptionText(e) + QStringLiteral(" [") + QLatin1Char(mark) + QLatin1Char(']'));
    }
    if (Hooks.SetTimer1Enabled) Hooks.SetTimer1Enabled(true);
}

// The time-out is counted in ticks of this timer; it stops at zero, where Timer1Tick takes it as
// expired.
void TDeskReader::Timer2Tick()
{
    if (timeOut_ > 0) --timeOut_;
}

void TDeskReader::timedOut()
{
    if (Hooks.Status) Hooks.Status(QStringLiteral("Time Out"));
}

// Fetches the list and stores it, returning only when the work has ended. The answer is true only
// if a list came and was saved.
bool TDeskReader::GetDupList()
{
    if (!BeginListFetch()) return false;
    const std::shared_ptr<bool> alive = alive_;
    // The poll tick stays off for the whole wait: it would take the reply from the ring.
    if (Hooks.SetTimer1Enabled) Hooks.SetTimer1Enabled(false);
    while (ListTurn() != TListTurn::Ended) {
    }
    // The reader may have been destroyed during a wait; nothing of this object may be touched
    // then, not even to start the timer again.
    if (!*alive) return false;
    // ListTurn throws away what was on the line, so an answer to an earlier poll request may be
    // lost. The next tick therefore sends afresh.
    waiting_ = false;
    if (Hooks.SetTimer1Enabled) Hooks.SetTimer1Enabled(true);
    return list_.Ok;
}

bool TDeskReader::RestoreDupList(QString *message)
{
    const auto tell = [message](const QString &m) {
        if (message) *message = m;
    };
    if (!BeginListRestore()) {
        // When other list work is already running the message is left untouched, since list_ then
        // belongs to that work.
        if (!ListWorkInHand()) tell(list_.Message);
        return false;
    }
    const std::shared_ptr<bool> alive = alive_;
    if (Hooks.SetTimer1Enabled) Hooks.SetTimer1Enabled(false);
    while (ListTurn() != TListTurn::Ended) {
    }
    if (!*alive) return false;
    tell(list_.Message);
    waiting_ = false;
    if (Hooks.SetTimer1Enabled) Hooks.SetTimer1Enabled(true);
    return list_.Ok;
}

bool TDeskReader::BeginListFetch()
{
    // Fetch and restore share list_, so only one can be in hand. Its Kind stays set until endList
    // clears it.
    if (ListWorkInHand()) return false;
    list_ = TListWork{TListKind::Fetch, {}, 0, ListFetchChecks, false, {}};
    return true;
}

bool TDeskReader::BeginListRestore()
{
    if (ListWorkInHand()) return false;
    TListWork work{TListKind::Restore, {}, 0, ListEntryChecks, false, {}};
    try {
        // The rows are copied once at the start, so Step keeps pointing at the right entry even if
        // the store changes between turns.
        work.Rows = store_.Current();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MDC.Rest>") + ExceptionText(e));
        list_ = TListWork{};
        endList(false, QStringLiteral("Failed to Restore."));
        return false;
    }
    list_ = std::move(work);
    if (!list_.Rows.isEmpty()) return true;
    endList(false, QStringLiteral("Empty Dup List, nothing to restore."));
    return false;
}

void TDeskReader::endList(bool ok, const QString &message)
{
    list_.Kind = TListKind::None;
    list_.Ok = ok;
    list_.Message = message;
}

// Ends work from outside and keeps the reason as its message. Entries already sent stay in the
// reader; Step tells how many it confirmed.
void TDeskReader::EndListWork(const QString &why)
{
    if (!ListWorkInHand()) return;
    DText(10, QStringLiteral("UX787: the duplicate list's ") + (ListWorkIsFetch() ? QStringLiteral("fetch") : QStringLiteral("restore")) +
                  QStringLiteral(" ended unfinished, ") + QString::number(list_.Step) + QStringLiteral(" entries restored: ") + why);
    endList(false, why);
}

// Sends one request and waits for its answer. Ended means the work is over and list_ holds the
// result, NextStep that another entry follows, and PutOff that the same request must be sent again
// in a later turn.
TDeskReader::TListTurn TDeskReader::ListTurn(int silentMs)
{
    if (!ListWorkInHand()) return TListTurn::Ended;
    const bool fetch = ListWorkIsFetch();
    const std::shared_ptr<bool> alive = alive_;
    try {
        // Bytes left on the line (a late answer to a request put off, a controller's) are no
        // answer to the request that goes now.
        while (Line.RxAvailable && Line.RxAvailable()) Line.ReadRxByte();
        // A full count means this request has not been waited on yet. After a put-off the count is
        // lower, and the entry is not logged as a new one.
        const bool fresh = list_.ChecksLeft == (fetch ? ListFetchChecks : ListEntryChecks);
        if (fetch) {
            send(DeskListRequest());
        } else {
            const TDupEntry &e = list_.Rows.at(list_.Step);
            send(DeskReaderFrame("ID", e.Text().toLatin1()));
            if (fresh) DText(10, QStringLiteral("Restore to UX787: ") + e.Card);
        }
        if (!fresh) DText(20, QStringLiteral("UX787: asked again, ") + QString::number(list_.ChecksLeft * 20) + QStringLiteral(" ms of its time-out left"));
        // Local to the turn, so half a reply left in the poll's own frame reader cannot mix with
        // this answer.
        TDeskReplyReader reader;
        bool heard = false, handled = false, stored = false, restored = false;
        int waits = 0;
        QElapsedTimer turn;
        turn.start();
        while (list_.ChecksLeft > 0) {
            if (Line.RxAvailable && Line.RxAvailable()) {
                heard = true;
                while (Line.RxAvailable()) {
                    if (!reader.Feed(Line.ReadRxByte())) continue;
                    const QByteArray reply = reader.Reply();
                    if (fetch) {
                        stored = manageG(reply) || stored;
                        DText(0, QStringLiteral("Manage G"));
                    } else {
                        restored = restored || reply.mid(1, 2) == "ID";
                    }
                    handled = true;
                }
                continue;
            }
            // Checked only when the line is empty, so replies that arrived together are all taken
            // first.
            if (handled) break;
            // Silence is counted in waits as the time-out is, and by the clock, whichever ends first.
            if (silentMs > 0 && !heard && (waits * 20 >= silentMs || turn.hasExpired(silentMs))) return TListTurn::PutOff;
            --list_.ChecksLeft;
            ++waits;
            if (Line.Wait20) Line.Wait20();
            // The window that owns the reader may go within the wait.
            if (!*alive) return TListTurn::Ended;
        }
        if (fetch) {
            if (!handled) {
                timedOut();
                DText(10, QStringLiteral("UX787: no duplicate list came within its time-out; the stored list stays as it was"));
            } else if (stored) {
                DText(10, QStringLiteral("MIFARE Dup list updated."));
            }
            // A reply that could not be saved ends as a failure, just as silence does.
            endList(stored, {});
            return TListTurn::Ended;
        }
        if (!restored) {
            DText(10, QStringLiteral("UX787: entry ") + QString::number(list_.Step + 1) + QStringLiteral(" of ") +
                          QString::number(list_.Rows.size()) +
                          (handled ? QStringLiteral(" refused") : QStringLiteral(" not answered within its time-out")) +
                          QStringLiteral("; the restore stops there"));
            endList(false, QStringLiteral("Failed to Restore."));
            return TListTurn::Ended;
        }
        // Each confirmed entry gives the next one a full time-out. With three rows Step reaches 1
        // and 2 with NextStep, then 3, and the restore ends as done.
        ++list_.Step;
        list_.ChecksLeft = ListEntryChecks;
        if (list_.Step < list_.Rows.size()) return TListTurn::NextStep;
        endList(true, QStringLiteral("Restored."));
        return TListTurn::Ended;
    } catch (const std::exception &e) {
        // Tested before any member is used, as the exception may come from a wait in which the
        // object was destroyed.
        if (!*alive) return TListTurn::Ended;
        DText(999, (fetch ? QStringLiteral("<MDC.Get>") : QStringLiteral("<MDC.Rest>")) + ExceptionText(e));
        endList(false, fetch ? QString() : QStringLiteral("Failed to Restore."));
        return TListTurn::Ended;
    }
}

// Only notes the request; the poll tick sends it, and the card leaves the stored list when the
// reader confirms. One card is held at a time.
void TDeskReader::DeleteDupCard(const QString &card)
{
    DDCard = card;
    PendingDD = true;
}

// A known card is only located; without a CardKnown hook each card counts as new. Exceptions stop
// here, so handle still gets to free the poll.
void TDeskReader::AddThisNewCard(const QString &card)
{
    try {
        if (Hooks.Browsing && !Hooks.Browsing()) return;
        if (Hooks.CardKnown && Hooks.CardKnown(card)) {
            if (Hooks.Locate) Hooks.Locate(card);
            return;
        }
        DText(10, QStringLiteral("UX787.Add new"));
        if (Hooks.AddNew) Hooks.AddNew(card);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<AddNew>") + ExceptionText(e));
    }
}
