#include "console/TodayStats.h"

#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/Query.h"

#include <QDir>
#include <QRegularExpression>

namespace today_stats {

bool snapTwoDigits(const QString &s) { return s.size() == 2 && s.at(0).isDigit() && s.at(1).isDigit(); }

} // namespace today_stats

using namespace today_stats;

QString TodayCountStatement(bool serverKind)
{
    if (serverKind)
        // The server's one table holds every day, of which today's rows (":d", yyyymmdd)
        // count. One pass over the day's range of its own index (day and code compared byte
        // for byte, cards as the station compares them) gives all four counts: the groups
        // are the cards, the rows and codes are summed. The events without a card (door and
        // alarm events) hold no card number or a blank one: the no-card group is left out by
        // the count, the blank group by one look-up in the same index. Comparing the day and
        // the codes byte for byte is what keeps this near a bare count of the day's rows: the
        // case-blind comparison of the text columns costs far more per row. A code's letter
        // case is its meaning. The sums are cast back to whole numbers: the server sums
        // counts as numeric.
        return QStringLiteral("select count(card) - cast(exists (select 1 from trans where date collate \"C\" = :d and card_no = '') as integer), "
                              "cast(sum(n) as integer), cast(coalesce(sum(e), 0) as integer), cast(coalesce(sum(x), 0) as integer) "
                              "from (select card_no as card, count(*) as n, count(*) filter (where trans_code = '0' collate \"C\") as e, "
                              "count(*) filter (where trans_code = '9' collate \"C\") as x "
                              "from trans where date collate \"C\" = :d group by card_no) cards");
    // The local kind keeps today in its table "Trans" with the older column names, whose own
    // indexes answer each count without reading a row: the distinct card numbers walked in
    // order (less the blank ones of the events, which all sort before "!"), the rows, and
    // each code's range.
    return QStringLiteral("select (select count(distinct \"Card No\") from Trans) - (select count(distinct \"Card No\") from Trans "
                          "where \"Card No\" < '!' and trim(\"Card No\") = ''), (select count(*) from Trans), "
                          "(select count(*) from Trans where \"Trans Code\" = '0'), (select count(*) from Trans where \"Trans Code\" = '9')");
}

TTodayCounts CountToday(StationDb &db)
{
    TTodayCounts c;
    TQuery q(db.Query1.DatabaseName);
    const bool server = db.Kind() == DbKind::Server;
    const QVariantMap params = server ? QVariantMap{{QStringLiteral("d"), Date().toString(QStringLiteral("yyyyMMdd"))}} : QVariantMap{};
    if (!db.RunSQL(q, TodayCountStatement(server), params, true)) return c;
    const auto number = [&q](int column) {
        bool ok = false;
        const QString text = q.Fields(column).AsString().trimmed();
        // An empty table sums to nothing.
        const int n = text.isEmpty() ? 0 : text.toInt(&ok);
        return text.isEmpty() || ok ? n : -1;
    };
    c.Cards = number(0);
    c.Trans = number(1);
    c.Entry = number(2);
    c.Exit = number(3);
    return c;
}

TSnapShotName ParseSnapShotName(const QString &name)
{
    TSnapShotName r;
    if (name.size() > MaxSnapShotName) return r;
    const int p = name.indexOf(QLatin1Char(']')) + 1; // 1-based, 0 when missing
    if (p < 3 || name.at(0) != QLatin1Char('[') || name.size() < p + 22) return r;
    // 1-based position i is name[i - 1].
    const auto at = [&name](int i, int n) { return name.mid(i - 1, n); };
    const QString day = at(p + 6, 2), month = at(p + 4, 2), hour = at(p + 8, 2), minute = at(p + 10, 2);
    if (!snapTwoDigits(day) || !snapTwoDigits(month) || !snapTwoDigits(hour) || !snapTwoDigits(minute)) return r;
    r.Device = QStringLiteral("[ ") + at(2, p - 2) + QStringLiteral(" ]");
    r.Details = day + QLatin1Char('/') + month + QStringLiteral("  ") + hour + QLatin1Char(':') + minute + QStringLiteral("  ") + at(p + 15, 6) +
                QStringLiteral("  ") + at(p + 22, 1);
    r.Ok = true;
    return r;
}

QStringList SnapShotNames(const QString &folder)
{
    QStringList names;
    const QDir dir(folder);
    if (!dir.exists()) return names;
    for (const QString &file : dir.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Unsorted)) names << file.chopped(4);
    return names;
}

void TNoticeList::AddNotice(const QString &text)
{
    if (count_ < rows_.size()) rows_[count_] = text;
    else rows_ << text;
    ++count_;
}

void TNoticeList::ClearNotice()
{
    for (QString &r : rows_) r.clear();
    count_ = 0;
}

QString TNoticeList::CardOfRow(int row) const
{
    if (count_ == 0 || row < 0 || row >= rows_.size()) return {};
    return rows_.at(row).left(6).trimmed();
}

QString RecentActivitySql(bool serverKind)
{
    if (serverKind)
        return QStringLiteral("select Device_name,Date,Time,Trans_code from trans where card_no=:c order by date desc,time desc limit 100");
    return QStringLiteral("select \"Device Name\" as device_name,Date,Time,\"Trans Code\" as trans_code from Trans where \"Card No\"=:c "
                          "order by date desc,time desc limit 100");
}

QString RecentActivityCaption(const QString &card) { return QStringLiteral("Recent Activity: [") + card + QLatin1Char(']'); }

QString RecentCellText(TRecentColumn column, const QString &value)
{
    const QString v = value.trimmed();
    if (v.isEmpty()) return {};
    switch (column) {
    case TRecentColumn::Date: {
        static const QRegularExpression ymd(QStringLiteral("^(\\d{4})-?(\\d{2})-?(\\d{2})"));
        const auto m = ymd.match(v);
        return m.hasMatch() ? m.captured(3) + QLatin1Char('/') + m.captured(2) + QLatin1Char('/') + m.captured(1) : v;
    }
    case TRecentColumn::Time: {
        static const QRegularExpression hm(QStringLiteral("^(\\d{2}):?(\\d{2})"));
        const auto m = hm.match(v);
        return m.hasMatch() ? m.captured(1) + QLatin1Char(':') + m.captured(2) : v;
    }
    case TRecentColumn::Code:
        return GetTranStr(v.at(0));
    case TRecentColumn::Device:
        break;
    }
    return v;
}

bool RecentCodeIsAlarm(const QString &code)
{
    return !code.isEmpty() && QStringLiteral("12378").contains(code.trimmed().left(1)) && !code.trimmed().isEmpty();
}

QRect StatsPopUpPlace(const QPoint &press, const QSize &size, const QRect &bounds)
{
    const int left = press.x() - size.width() < 0 ? 10 : press.x() - size.width();
    QRect r(QPoint(left, press.y() - size.height() / 2), size);
    if (!bounds.isValid()) return r;
    // The right and bottom edges first, so a pop-up larger than the window keeps its top left.
    if (r.right() > bounds.right()) r.moveRight(bounds.right());
    if (r.bottom() > bounds.bottom()) r.moveBottom(bounds.bottom());
    if (r.left() < bounds.left()) r.moveLeft(bounds.left());
    if (r.top() < bounds.top()) r.moveTop(bounds.top());
    return r;
}
