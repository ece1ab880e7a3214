#include "devices/deskreader/DeskReader.h"

#include "core/DbTransaction.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Compat.h"
#include "platform/DurableFile.h"
#include "platform/QueryFields.h"

#include <QDateTime>
#include <QFile>

namespace desk_reader {
constexpr char Lead = char(0xD0);
constexpr char CR = '\r';
constexpr int EntrySize = 20;
constexpr qint64 MaxListFileBytes = qint64(TDupCardStore::MaxFileEntries) * 24;

bool allDigits(const QString &s)
{
    if (s.isEmpty()) return false;
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}
} // namespace desk_reader

QString DeskCSum(const QByteArray &data)
{
    quint8 sum = 0;
    for (const char c : data) sum = quint8(sum + quint8(c));
    return QStringLiteral("%1").arg(sum, 2, 16, QLatin1Char('0')).toUpper();
}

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

QByteArray DeskListRequest() { return DeskReaderFrame("GD", "01", "010"); }

TDupEntry TDupEntry::FromText(const QString &text)
{
    const QString t = text.leftJustified(desk_reader::EntrySize, QLatin1Char(' '), true);
    return {t.mid(0, 8), t.mid(8, 6), t.mid(14, 4), t.mid(18, 2)};
}

QString DeskReplyCard(const QByteArray &reply, bool *duplicate)
{
    if (duplicate) *duplicate = false;
    if (reply.size() < 20) return {};
    const QString card = QString::fromLatin1(reply.mid(13, 6));
    if (!desk_reader::allDigits(card)) return {};
    if (duplicate) *duplicate = reply.at(19) == '1';
    return card;
}

QList<TDupEntry> DeskDupEntries(const QByteArray &reply)
{
    QList<TDupEntry> out;
    const int count = int(reply.size() / desk_reader::EntrySize);
    for (int i = 0; i < count; ++i) {
        const QByteArray e = reply.mid(3 + i * desk_reader::EntrySize, desk_reader::EntrySize);
        // The last entry may run into the CR: only whole printable entries are kept.
        if (e.size() < desk_reader::EntrySize || e.contains(desk_reader::CR)) break;
        out << TDupEntry::FromText(QString::fromLatin1(e));
    }
    return out;
}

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

bool TDupCardStore::StoreList(const QList<TDupEntry> &entries, const QString &stamp)
{
    try {
        if (!table_) {
            readFile(); // makes the file when missing
            return writeFile(entries);
        }
        TDbTransaction tx(*db_);
        TQuery q(db_->Database1.DatabaseName);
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
    if (!db_->RunSQL(q, QStringLiteral("select * from mdupcard where refno='*'"), true)) return out;
    for (q.First(); !q.Eof(); q.Next())
        out << TDupEntry{query_fields::field(q, QStringLiteral("FullID")), query_fields::field(q, QStringLiteral("card_number")),
                         query_fields::field(q, QStringLiteral("Reserved")), query_fields::field(q, QStringLiteral("ANo"))};
    return out;
}

// ---------------------------------------------------------------- the reader

TDeskReader::TDeskReader(TDupCardStore &store, bool dupHandling) : store_(store), dupHandling_(dupHandling) {}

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
    const QByteArray echo = reply.mid(1, 2);
    if (echo == "TZ") {
        DText(10, QStringLiteral("UX787.Clear Trans OK"));
        PendingTZ = false;
    } else if (echo == "DD") {
        DText(10, QStringLiteral("UX787.Del Dup Card (DD) ") + DDCard);
        store_.DropCard(DDCard);
        PendingDD = false;
    } else if (echo == "GD") {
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
    waiting_ = false;
    reader_.Clear();
}

void TDeskReader::Timer1Tick()
{
    char mark = '0';
    try {
        if (Hooks.Browsing && !Hooks.Browsing()) return;
        if (Hooks.SetTimer1Enabled) Hooks.SetTimer1Enabled(false);
        mark = '1';
        // A request put off goes again as it was, within the time-out it began with.
        const bool again = waiting_ && putOff_ && timeOut_ > 0;
        if (!waiting_ || again) {
            if (PendingTZ) send(DeskReaderFrame("TZ"));
            else if (PendingDD) send(DeskReaderFrame("DD", DDCard.toLatin1()));
            else if (PendingGD) {
                send(DeskListRequest());
                DText(0, QStringLiteral("GD sent"));
            } else send(DeskReaderFrame("QA"));
            waiting_ = true;
            putOff_ = false;
            heard_ = false;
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
            if (Hooks.Status) Hooks.Status(QStringLiteral("Time Out"));
            waiting_ = false;
            putOff_ = false;
            PendingGD = false;
            PendingDD = false;
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UX787.T1>") + ExceptionText(e) + QStringLiteral(" [") + QLatin1Char(mark) + QLatin1Char(']'));
    }
    if (Hooks.SetTimer1Enabled) Hooks.SetTimer1Enabled(true);
}

void TDeskReader::Timer2Tick()
{
    if (timeOut_ > 0) --timeOut_;
}

QByteArray TDeskReader::readUntilQuiet(int maxChecks, const std::function<void(const QByteArray &)> &onReply)
{
    TDeskReplyReader reader;
    bool handled = false;
    for (int checks = 0; checks < maxChecks;) {
        if (Line.RxAvailable && Line.RxAvailable()) {
            while (Line.RxAvailable()) {
                if (reader.Feed(Line.ReadRxByte())) {
                    onReply(reader.Reply());
                    handled = true;
                }
            }
            continue;
        }
        if (handled) break;
        ++checks;
        if (Line.Wait20) Line.Wait20();
    }
    return {};
}

bool TDeskReader::GetDupList()
{
    // The poll tick stays off for the whole wait: it would take the reply from the ring.
    if (Hooks.SetTimer1Enabled) Hooks.SetTimer1Enabled(false);
    bool stored = false;
    try {
        send(DeskListRequest());
        readUntilQuiet(200, [this, &stored](const QByteArray &reply) {
            stored = manageG(reply) || stored;
            DText(0, QStringLiteral("Manage G"));
        });
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MDC.Get>") + ExceptionText(e));
    }
    waiting_ = false;
    if (Hooks.SetTimer1Enabled) Hooks.SetTimer1Enabled(true);
    return stored;
}

bool TDeskReader::RestoreDupList(QString *message)
{
    const auto tell = [message](const QString &m) {
        if (message) *message = m;
    };
    if (Hooks.SetTimer1Enabled) Hooks.SetTimer1Enabled(false);
    bool ok = true;
    try {
        const QList<TDupEntry> rows = store_.Current();
        if (rows.isEmpty()) {
            tell(QStringLiteral("Empty Dup List, nothing to restore."));
            ok = false;
        }
        for (const TDupEntry &e : rows) {
            if (!ok) break;
            send(DeskReaderFrame("ID", e.Text().toLatin1()));
            DText(10, QStringLiteral("Restore to UX787: ") + e.Card);
            bool restored = false;
            readUntilQuiet(100, [&restored](const QByteArray &reply) { restored = restored || reply.mid(1, 2) == "ID"; });
            if (!restored) {
                tell(QStringLiteral("Failed to Restore."));
                ok = false;
            }
        }
        if (ok) tell(QStringLiteral("Restored."));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MDC.Rest>") + ExceptionText(e));
        ok = false;
    }
    waiting_ = false;
    if (Hooks.SetTimer1Enabled) Hooks.SetTimer1Enabled(true);
    return ok;
}

void TDeskReader::DeleteDupCard(const QString &card)
{
    DDCard = card;
    PendingDD = true;
}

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
