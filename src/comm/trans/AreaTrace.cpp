/*
 * Follows a card holder from area to area: the holder's areaTRC row keeps the last area and time,
 * and the next transaction closes that stay. A first transaction only creates the row. A later one
 * may write stays to AreaT_Trans, trimmed or split by the two time windows, and then moves the row
 * on. Transactions must arrive in time order, as older ones are dropped.
 */
#include "comm/trans/AreaTrace.h"

#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"

namespace {
// Minutes since midnight: "0830" gives 8 * 60 + 30 = 510.
int minutesOf(const QString &hhmm) { return hhmm.left(2).toInt() * 60 + hhmm.mid(2, 2).toInt(); }

// A window "hhmm?hhmm": characters 1-4 the start, 6-9 the end.
struct Window {
    // Times are compared as text, which works because hhmm has a fixed width. Both ends belong to
    // the window, and one whose start is later than its end holds nothing.
    QString start, end;
    bool set = false;
    explicit Window(const QString &text) : start(text.mid(0, 4)), end(text.mid(5, 4)), set(text.size() >= 9) {}
    bool holds(const QString &t) const { return t >= start && t <= end; }
};
} // namespace

void UpdateExtAreaT(StationDb &db, const QString &device, const QString &date, const QString &time, const QString &card,
                    const QString &code, const QString &name, const QString &staff, const QString &department,
                    const QString &area)
{
    try {
        TQuery &q = db.Query1;
        if (!db.RunSQL(q, QStringLiteral("select * from areaTRC where staff_number=:s"), {{QStringLiteral("s"), staff}}, true)) {
            // RunSQL returns false both for no row and for a failed query; only an open query
            // means the holder is new.
            if (!q.Active()) return; // the failure is logged by RunSQL
            db.RunSQL(q,
                      QStringLiteral("insert into areaTRC(reader_tag,a_date,a_time,card_number,trancode,name,staff_number,department,area_tag) "
                                     "values (:r,:d,:t,:c,:k,:n,:s,:p,:a)"),
                      {{QStringLiteral("r"), device}, {QStringLiteral("d"), date}, {QStringLiteral("t"), time + QStringLiteral("00")},
                       {QStringLiteral("c"), card}, {QStringLiteral("k"), code}, {QStringLiteral("n"), name},
                       {QStringLiteral("s"), staff}, {QStringLiteral("p"), department}, {QStringLiteral("a"), area}},
                      false);
            return;
        }
        const QString prevArea = q.FieldByName(QStringLiteral("area_tag")).AsString().trimmed();
        const QString prevDate = q.FieldByName(QStringLiteral("a_date")).AsString().trimmed();
        // The insert above stores six digits and the update below four, so the time is cut to hhmm
        // before comparing.
        QString tm1 = q.FieldByName(QStringLiteral("a_time")).AsString().trimmed().left(4);
        QString tm2 = time;
        q.Close();
        // Date and time joined as yyyymmddhhmm sort correctly as text. An equal time is let
        // through.
        if (date + tm2 < prevDate + tm1) {
            DText(10, QStringLiteral("Old Trans, end < start:") + staff + QLatin1Char(',') + date + tm2 + QStringLiteral(" < ") + prevDate +
                          tm1 + QStringLiteral(", ignored."));
            return;
        }
        const auto &cfg = IniCfg.AreaTrace;
        const int maxDuration = cfg.MaxDuration;
        // The stay is booked on the area being left, not on the one just entered.
        auto insertStay = [&](const QString &end, const QString &start, int minutes) {
            db.RunSQL(db.Query1,
                      QStringLiteral("insert into AreaT_Trans(ADate,ATime,Spare1,Staff_number,Name,Card_number,user1,duration_min,area_tag) "
                                     "values(:d,:e,:b,:s,:n,:c,:u,:m,:a)"),
                      {{QStringLiteral("d"), date}, {QStringLiteral("e"), end}, {QStringLiteral("b"), start}, {QStringLiteral("s"), staff},
                       {QStringLiteral("n"), name}, {QStringLiteral("c"), card}, {QStringLiteral("u"), department},
                       {QStringLiteral("m"), QString::number(minutes).left(4)}, {QStringLiteral("a"), prevArea}},
                      false);
        };
        // Only a change of area within one day can produce a stay; one that runs past midnight is
        // not recorded.
        if (area != prevArea && prevDate == date) {
            const Window w1(cfg.Timer1), w2(cfg.Timer2);
            bool inRange = true;
            bool windowPair = false;
            if (w1.set && w2.set) {
                windowPair = w1.holds(tm1) && w2.holds(tm2);
                // With windows 0800-1200 and 1300-1700, a start of 0730 becomes 0800 and one of
                // 1215 becomes 1300; an end of 1830 becomes 1700 and one of 1230 becomes 1200.
                if (cfg.SnapToRange && !windowPair) {
                    if (tm1 < w1.start) tm1 = w1.start;
                    else if (tm1 > w1.end && tm1 < w2.start) tm1 = w2.start;
                    if (tm2 > w2.end) tm2 = w2.end;
                    else if (tm2 > w1.end && tm2 < w2.start) tm2 = w1.end;
                    DText(20, QStringLiteral("SnaptoRange: tm1=") + tm1 + QStringLiteral(" tm2=") + tm2);
                }
                inRange = (w1.holds(tm2) || w2.holds(tm2)) && (w1.holds(tm1) || w2.holds(tm1));
                if (!inRange) DText(20, tm1 + QLatin1Char('-') + tm2 + QStringLiteral(" pair is not in range."));
            }
            // With the same windows, 1100 to 1430 gives 60 minutes up to 1200 and 90 from 1300.
            // Each part is measured against MaxDuration by itself.
            if (windowPair) {
                // The stay is split at the gap between the windows.
                const int d1 = minutesOf(w1.end) - minutesOf(tm1);
                const int d2 = minutesOf(tm2) - minutesOf(w2.start);
                if (d1 > maxDuration) insertStay(w1.end, tm1, d1);
                if (d2 > maxDuration) insertStay(tm2, w2.start, d2);
            } else {
                // A stay wholly in the gap, 1215 to 1230, snaps to 1300 and 1200 and gives -60,
                // which a MaxDuration of zero or more keeps out.
                const int d = minutesOf(tm2) - minutesOf(tm1);
                DText(10, QStringLiteral("tm_start=") + tm1 + QStringLiteral(" tm_end=") + tm2 + QStringLiteral("  Diff=") + QString::number(d) +
                              QStringLiteral(" Max=") + QString::number(maxDuration) + QStringLiteral(" T1=") + cfg.Timer1 +
                              QStringLiteral(", T2=") + cfg.Timer2);
                // inRange stays true unless both windows are set, so without them the whole stay
                // counts.
                if (d > maxDuration && inRange) insertStay(tm2, tm1, d);
            }
        }
        // This runs whether or not a stay was written, and also when the area is unchanged, so the
        // next stay is counted from the latest transaction.
        db.RunSQL(db.Query1,
                  QStringLiteral("update areaTRC set area_tag=:a, a_date=:d, a_time=:t, trancode=:k, reader_tag=:r where staff_number=:s"),
                  {{QStringLiteral("a"), area}, {QStringLiteral("d"), date}, {QStringLiteral("t"), time}, {QStringLiteral("k"), code},
                   {QStringLiteral("r"), device}, {QStringLiteral("s"), staff}},
                  false);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpdateExtAreaT>") + ExceptionText(e));
    }
}
