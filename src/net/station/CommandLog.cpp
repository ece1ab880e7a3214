/*
 * Holds the progress lines and panel texts as plain data and signals each change to whoever
 * displays them. The place and caption helpers are static and touch none of that state. Clearing
 * the card command queue is a request over the station link, with its progress written to the same
 * lines.
 */
#include "net/station/CommandLog.h"

#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationLinkService.h"
#include "core/TypedServices.h"

#include <QRegularExpression>

void TCommandLog::AddLine(const QString &text)
{
    // At 1500 lines this erases one, so that the new line fills the cap again.
    if (lines_.size() >= MaxLines) lines_.erase(lines_.begin(), lines_.begin() + (lines_.size() - MaxLines + 1));
    lines_.append(text);
    Q_EMIT LineAdded(text);
}

void TCommandLog::ShowStatusBar(int panel, const QString &text)
{
    if (panel < 0 || panel >= PanelCount) return;
    panels_[panel] = text;
    Q_EMIT StatusChanged();
}

void TCommandLog::Clear()
{
    lines_.clear();
    Q_EMIT Cleared();
}

QString TCommandLog::Panel(int panel) const { return panel >= 0 && panel < PanelCount ? panels_[panel] : QString(); }

std::optional<QRect> TCommandLog::ParsePlace(const QString &stored)
{
    if (stored.size() <= 15) return std::nullopt;
    static const QRegularExpression digits(QStringLiteral("^\\d{16}"));
    // The pattern has no end anchor, so characters after the sixteenth are ignored.
    if (!digits.match(stored).hasMatch()) return std::nullopt;
    const int top = stored.mid(0, 4).toInt(), left = stored.mid(4, 4).toInt();
    const int height = stored.mid(8, 4).toInt(), width = stored.mid(12, 4).toInt();
    return QRect(left, top, width, height);
}

QString TCommandLog::FormatPlace(const QRect &place)
{
    // ParsePlace needs exactly four digits per value, so a negative position is stored as 0000 and
    // anything above 9999 as 9999.
    const auto four = [](int v) { return QStringLiteral("%1").arg(qBound(0, v, 9999), 4, 10, QLatin1Char('0')); };
    return four(place.top()) + four(place.left()) + four(place.height()) + four(place.width());
}

QRect TCommandLog::DesignedPlace() { return *ParsePlace(QString::fromLatin1(DefaultPlace)); }

QString TCommandLog::Caption(int queued)
{
    // With 3 queued the caption shows 2; 1, 0 and the -1 of a failed count give the plain text.
    if (queued > 1) return QStringLiteral("Status (") + QString::number(queued - 1) + QLatin1Char(')');
    return QStringLiteral("Status");
}

int TCommandLog::QueuedCommands(StationDb &db)
{
    try {
        TQuery &q = db.Query1;
        if (!db.RunSQL(q, QStringLiteral("select count(*) from CQueue"), true)) return -1;
        return q.Fields(0).AsInteger();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<PopMsg.CQ>") + ExceptionText(e));
        return -1;
    }
}

bool TCommandLog::ClearCommandQueue()
{
    AddLine(QStringLiteral("> Clearing command queue ..."));
    IStationLink *link = Service<IStationLink>();
    // Without a link service nothing is sent and the result is false, as for a failed send.
    const bool sent = link && link->SendToServer(QStringLiteral("$4"), QStringLiteral("000000"));
    DText(999, QStringLiteral("Clear Cmd.Q"));
    if (!sent) AddLine(QStringLiteral("> Clear command queue - not sent to the server"));
    return sent;
}
