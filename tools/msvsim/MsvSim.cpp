/*
 * Decodes framed requests, acts on them and answers in the same framing. Feed cuts out a frame and
 * undoes the substitution, handle picks the answer by the verb before the first '|', and reply
 * encodes it. Commands are answered with a request id first; their outcome waits in results_ until
 * CHKRS asks for it.
 */
#include "MsvSim.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

QByteArray TMsvSim::Substitute(const QByteArray &text, const TKey &key, bool out)
{
    QByteArray result(text);
    for (qsizetype i = 0; i < result.size(); ++i) {
        // The first character uses key[1] and the ninth key[0]. With a step of 5, byte 2 decodes
        // to 253; adding 256 keeps the remainder from going negative for steps up to 255.
        const int step = key[size_t((i + 1) % 9)];
        const int c = static_cast<unsigned char>(result[i]);
        result[i] = char((out ? c + step : c - step + 256) % 256);
    }
    return result;
}

bool TMsvSim::ParseKey(const QString &text, TKey &key)
{
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    if (parts.size() != 9) return false;
    TKey k{};
    for (int i = 0; i < 9; ++i) {
        bool ok = false;
        // Brings any integer into 0..255, so -1 becomes 255 and 300 becomes 44.
        k[size_t(i)] = ((parts[i].toInt(&ok) % 256) + 256) % 256;
        if (!ok) return false;
    }
    key = k;
    return true;
}

void TMsvSim::Feed(const QByteArray &bytes)
{
    for (const char c : bytes) {
        // A new STX drops an unfinished frame and starts over; bytes outside a frame are ignored.
        if (c == '\x02') {
            receiving_ = true;
            input_.clear();
        } else if (c == '\r' && receiving_) {
            receiving_ = false;
            handle(Substitute(input_, Key, false));
            input_.clear();
        } else if (receiving_ && input_.size() < 1024 * 1024) {
            input_ += c;
        }
    }
}

void TMsvSim::reply(const QByteArray &text)
{
    if (!Silent && Write) Write('\x02' + Substitute(text, Key, true) + '\r');
}

QString TMsvSim::newId(const QString &result, bool ok)
{
    const QString id = QStringLiteral("R%1").arg(nextId_++, 5, 10, QLatin1Char('0'));
    // The result copies WorkingPolls now, so a later change affects only newer requests.
    results_.insert(id, TResult{ok, result, WorkingPolls});
    return id;
}

void TMsvSim::handle(const QByteArray &request)
{
    Requests << request;
    Q_EMIT RequestSeen(request);
    if (Silent) return;
    const QList<QByteArray> f = request.split('|');
    const QByteArray verb = f.value(0);
    if (verb == "ACK") {
        // A lost ACK leaves the head in place, so the next GETTR gets the same text again.
        if (LoseAcks > 0) {
            --LoseAcks;
            ++LostAcks;
            return;
        }
        ++Acks;
        if (!Transactions.isEmpty()) Transactions.removeFirst();
        return;
    }
    if (verb == "GETTR") {
        if (LateReplies > 0 && LateVerb == verb) {
            // The head text as it stands now, sent when the station no longer waits.
            --LateReplies;
            const QByteArray late = Transactions.isEmpty() ? QByteArray("NOTRN0") : Transactions.first();
            QTimer::singleShot(LateMs, this, [this, late] { reply(late); });
            return;
        }
        reply(Transactions.isEmpty() ? QByteArray("NOTRN0") : Transactions.first());
        return;
    }
    if (verb == "USCMD" || verb == "ALLCD") {
        const QString ctrl = QString::fromLatin1(f.value(1) + '|' + f.value(2));
        const QString code = QString::fromLatin1(f.value(3));
        const QByteArray data = f.value(4);
        bool ok = !FailCodes.contains(code);
        if (ok && verb == "ALLCD") {
            QMap<QString, QString> &table = Cards[ctrl];
            table.clear();
            // Each record is ten characters, six of card and four of the rest; 25 characters give
            // two records and the last five are ignored.
            for (qsizetype i = 0; i + 10 <= data.size(); i += 10)
                table.insert(QString::fromLatin1(data.mid(i, 6)), QString::fromLatin1(data.mid(i + 6, 4)));
        } else if (ok && code == QLatin1String("AC")) {
            const QString rec = QString::fromLatin1(data);
            const QString card = rec.section(QLatin1Char(' '), 0, 0);
            Cards[ctrl].insert(card, rec.mid(card.size()).trimmed());
        } else if (ok && code == QLatin1String("DC")) {
            Cards[ctrl].remove(QString::fromLatin1(data).trimmed());
        }
        // A failed command still gets an id here; the failure shows only when CHKRS asks. For RC
        // the result is the controller's card numbers, in key order.
        reply("IDENT|" + newId(code == QLatin1String("RC") ? QStringList(Cards.value(ctrl).keys()).join(QLatin1Char(',')) : QString(), ok).toLatin1());
        return;
    }
    if (verb == "CHKRS") {
        const QString id = QString::fromLatin1(f.value(1));
        auto it = results_.find(id);
        if (it == results_.end()) {
            reply("CHKRS|XX unknown");
            return;
        }
        if (it->Working != 0) {
            // A count of 2 gives two "WT" answers and then the result; a negative count is never
            // lowered, so it stays busy. The result is kept and can be asked for again.
            if (it->Working > 0) --it->Working;
            reply("CHKRS|WT busy");
            return;
        }
        reply(QByteArray("CHKRS|") + (it->Ok ? "OK" : "XX") + ' ' + it->Data.toLatin1());
        return;
    }
    if (request.startsWith("_$MO_cver")) {
        reply("VERSIO|" + newId(Version, true).toLatin1());
        return;
    }
    // Settings and configuration requests: any framed reply is success.
    const QByteArray done = verb.left(5).leftJustified(5, '_') + "|DONE";
    if (LateReplies > 0 && LateVerb == verb) {
        --LateReplies;
        // With this as the timer's context, a pending reply is dropped if the simulator is
        // destroyed first.
        QTimer::singleShot(LateMs, this, [this, done] { reply(done); });
        return;
    }
    reply(done);
}
