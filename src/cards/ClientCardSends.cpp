/*
 * Keeps an ordered list of card numbers without duplicates, mirrored in a file, until a send of
 * each succeeds. The constructor loads the file through Parse, Keep appends and saves, and
 * ServerAnswered starts SendKept, which removes what went out and saves again. The sending_ flag
 * allows one such pass at a time, whether it runs directly or as a job on the line.
 */
#include "cards/ClientCardSends.h"

#include "core/Logger.h"
#include "platform/DurableFile.h"
#include "platform/PrivateFile.h"

#include <QFile>
#include <QSet>
#include <utility>

namespace {
// The file is UTF-8 text, a card number a line.
bool clientCardNumber(const QString &line)
{
    if (line.isEmpty() || line.size() > TClientCardSends::MaxCardChars) return false;
    for (const QChar c : line)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}
} // namespace

TClientCardSends::TClientCardSends(QString path) : path_(std::move(path))
{
    QFile f(path_);
    if (!f.exists()) return;
    if (!OpenPrivateFile(f, QIODevice::ReadOnly)) {
        DText(999, QStringLiteral("<ClientCards> cannot read ") + path_ + QStringLiteral(": ") + f.errorString());
        return;
    }
    cards_ = Parse(f.read(MaxFileBytes));
    if (!cards_.isEmpty())
        DText(10, QStringLiteral("<ClientCards> ") + QString::number(cards_.size()) + QStringLiteral(" card sends wait for the server"));
}

// Trimming also removes the carriage return of a CRLF line. The lines "12", " 12 ", "ab" and "7"
// give 12 and 7.
QStringList TClientCardSends::Parse(const QByteArray &text)
{
    QStringList cards;
    QSet<QString> seen;
    const QByteArray whole = text.left(MaxFileBytes);
    for (const QByteArray &raw : whole.split('\n')) {
        // Counts accepted cards, not lines, so skipped lines do not use up the cap.
        if (cards.size() >= MaxCards) break;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!clientCardNumber(line) || seen.contains(line)) continue;
        seen.insert(line);
        cards << line;
    }
    return cards;
}

bool TClientCardSends::Keep(const QString &card)
{
    const QString c = card.trimmed();
    if (!clientCardNumber(c)) {
        DText(999, QStringLiteral("<ClientCards> not a card number: ") + card);
        return false;
    }
    if (cards_.contains(c)) return true;
    if (cards_.size() >= MaxCards) {
        DText(999, QStringLiteral("<ClientCards> too many card sends wait: ") + c + QStringLiteral(" not kept"));
        return false;
    }
    cards_ << c;
    DText(10, QStringLiteral("<ClientCards> ") + c + QStringLiteral(" kept until the server answers"));
    return save();
}

int TClientCardSends::SendKept(const std::function<bool(const QString &card)> &send)
{
    int sent = 0;
    // The loop walks a copy because cards_ shrinks as sends succeed; a card whose send fails keeps
    // its place for the next pass.
    const QStringList waiting = cards_;
    for (const QString &card : waiting) {
        if (!send(card)) continue;
        cards_.removeAll(card);
        ++sent;
        DText(10, QStringLiteral("<ClientCards> ") + card + QStringLiteral(" sent to the server"));
    }
    // One write covers the whole pass, and a pass that sent nothing leaves the file alone.
    if (sent > 0) save();
    return sent;
}

void TClientCardSends::ServerAnswered()
{
    // The flag is set before the job is submitted, so a further answer meanwhile does not queue a
    // second one.
    if (cards_.isEmpty() || sending_ || !Send) return;
    sending_ = true;
    const std::weak_ptr<bool> alive = alive_;
    const auto run = [this, alive] {
        // Checked before any member is touched, since the job may run after the object is gone.
        if (alive.expired()) return false;
        SendKept(Send);
        return cards_.isEmpty();
    };
    if (!Line) {
        run();
        sending_ = false;
        return;
    }
    // A job the line never ran (the line went down meanwhile) is given again at the next answer.
    Line->Submit(QStringLiteral("card sends kept for the server"), run, [this, alive](TLineJobOutcome) {
        if (!alive.expired()) sending_ = false;
    });
}

bool TClientCardSends::save()
{
    QByteArray text;
    for (const QString &card : std::as_const(cards_)) text += card.toUtf8() + '\n';
    QString error;
    if (ReplaceDurably(path_, text, &error)) return true;
    DText(999, QStringLiteral("<ClientCards> cannot write ") + path_ + QStringLiteral(": ") + error);
    return false;
}
