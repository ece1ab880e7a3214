/*
 * Reads one card's in and out passages from the transactions table and paints them as day charts,
 * time running across and doors down, stacked into a picture of up to seven days. Rows reach the
 * painters through their caller: they are reduced to marks per time slot and door, then drawn over
 * a cached base that holds what charts of the same door count share. The week picture keeps the
 * bottom edge of each painted day, from which a height in the picture is turned back into a day
 * number, the same numbering the detail read takes. Database reads log a failure and answer an
 * empty result instead of throwing.
 */
#include "reports/analysis/StaffMovement.h"

#include "cards/SqlCardHolders.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/QueryFields.h"

#include <QHash>
#include <QLocale>
#include <QPainter>
#include <QPair>

#include <algorithm>

namespace movement {

namespace {
const QColor kFrameGrey(128, 128, 128);
const QColor kGridLine(0, 128, 0);
const QColor kChartText(0, 0, 128);
const QColor kPassage(0, 255, 0);

// Qt numbers Monday 1 to Sunday 7, so the remainder makes Sunday 0: text 215 is Sunday's, 216
// Monday's and 221 Saturday's. Without IntlMode the name comes from the C locale, so the station's
// own language does not change it.
QString dayName(const QDate &date)
{
    if (IntlMode) return GetIText(215 + date.dayOfWeek() % 7);
    return QLocale::c().toString(date, QStringLiteral("ddd"));
}

QFont chartFont()
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    return f;
}

// The box is measured from the text itself, with two pixels to spare so that the last letter is
// not cut; x and y are its top left corner, not the baseline.
void chartText(QPainter &p, int x, int y, const QString &text)
{
    const QRect r = p.fontMetrics().boundingRect(text);
    p.drawText(QRect(x, y, r.width() + 2, p.fontMetrics().height()), Qt::AlignLeft | Qt::AlignTop, text);
}

// Lines drawn end-exclusive, as the drawing routines of the chart's design do.
void lineTo(QPainter &p, QPoint &at, int x, int y)
{
    const QPoint to(x, y);
    if (to != at) {
        // One step in the line's direction, taken off its end: from (2,25) to (2,2) the step is
        // (0,-1) and drawing stops at (2,3). The corner is left to the line that starts there
        // next, in that line's pen. Slanted lines are drawn up to and including their end.
        const QPoint d(to.x() > at.x() ? 1 : to.x() < at.x() ? -1 : 0, to.y() > at.y() ? 1 : to.y() < at.y() ? -1 : 0);
        if (to.x() == at.x() || to.y() == at.y()) p.drawLine(at, to - d);
        else p.drawLine(at, to);
    }
    at = to;
}

QImage noDataStrip(const QDate &date, const QColor &face)
{
    QImage img(ChartWidth, NoDataHeight, QImage::Format_RGB32);
    img.fill(face);
    QPainter p(&img);
    p.setPen(kFrameGrey);
    // Grey on the left and top and white on the bottom and right give the strip a raised or sunken
    // edge; the day charts are framed in the same way.
    QPoint at(2, 25);
    lineTo(p, at, 2, 2);
    lineTo(p, at, 918, 2);
    p.setPen(Qt::white);
    at = QPoint(2, 25);
    lineTo(p, at, 918, 25);
    lineTo(p, at, 918, 2);
    p.setFont(chartFont());
    p.setPen(QColor(255, 0, 0));
    const QString text = IntlMode ? date.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ') + dayName(date) + QStringLiteral(" : ") + GetIText(581)
                                  : date.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ') + dayName(date) + QStringLiteral(" : No Data");
    chartText(p, 200, 10, text);
    return img;
}
} // namespace

// Expects hours and minutes as the first four digits and ignores what follows them. Text that is
// too short, not numeric or out of range gives -1: "8:30" is refused because its first two
// characters are not a number, while "0830" is taken.
int SlotOf(const QString &time)
{
    const QString t = time.trimmed();
    if (t.size() < 4) return -1;
    bool okH = false, okM = false;
    const int hour = t.left(2).toInt(&okH);
    const int minute = t.mid(2, 2).toInt(&okM);
    if (!okH || !okM || hour < 0 || hour > 23 || minute < 0 || minute > 59) return -1;
    // Two minutes share a slot, thirty slots make an hour: 13:44 and 13:45 both give 13 * 30 + 22
    // = 412, and 23:59 gives the highest slot, 719.
    return hour * 30 + minute / 2;
}

} // namespace movement

// Doors take their place in the order they first appear, so the order of the passages decides the
// rows of the chart. A passage without a readable time is dropped before its door is looked up and
// adds no row. Once MaxDoors doors are known, passages at further doors are dropped, while those
// at known doors still count.
void TDayMarks::Add(const TPassage &p)
{
    const int slot = movement::SlotOf(p.Time);
    if (slot < 0) return;
    const QString door = p.Door.trimmed();
    qsizetype k = Doors.indexOf(door);
    if (k < 0) {
        if (Doors.size() >= movement::MaxDoors) return;
        Doors << door;
        k = Doors.size() - 1;
    }
    const QString code = p.Code.trimmed();
    // The marks are bits joined by or, so an entry and an exit at one door within the same two
    // minutes are both kept, while repeats change nothing. A code other than 0 or 9 leaves no
    // mark, though its door has already been given a row.
    quint8 &m = Marks[size_t(slot)][size_t(k)];
    if (code == QLatin1String("0")) m |= movement::InMark;
    else if (code == QLatin1String("9")) m |= movement::OutMark;
}

TDayMarks DayMarksOf(const QList<TPassage> &passages)
{
    TDayMarks d;
    for (const TPassage &p : passages) d.Add(p);
    return d;
}

namespace movement {
namespace {
// What every day chart of a number of doors has: its frame, the grid's background, the hour
// and door lines and the hours under them. Painting them took most of the time a week's
// picture took beyond its read; a day's chart starts from a copy of them.
QImage chartBase(int n, const QColor &face)
{
    const int h = GridHeight(n);
    QImage img(ChartWidth, ChartHeight(n), QImage::Format_RGB32);
    img.fill(face);
    const int W = img.width(), H = img.height();
    // The grid's background darkens from green at the bottom to black at the top.
    const int s = (h + 255) / 256;
    const int m = qMin(h, 255);
    // Each shade of green fills a band of s rows. With a grid height of 100, s is 1 and the green
    // rises from 0 to 100, one row each; with 300, s is 2 and the shades run to 255. The bands can
    // reach past the grid, so each row is checked against the image before its pixels are written
    // directly.
    for (int i = 0; i <= m; ++i)
        for (int y = TopMargin + i * s; y <= TopMargin + (i + 1) * s - 1; ++y)
            if (y >= 0 && y < H) std::fill_n(reinterpret_cast<QRgb *>(img.scanLine(y)) + GridLeft, GridRight - GridLeft, qRgb(0, i, 0));
    QPainter p(&img);
    p.setPen(kFrameGrey);
    QPoint at(1, H - 5);
    lineTo(p, at, 1, 1);
    lineTo(p, at, W - 1, 1);
    p.setPen(Qt::white);
    at = QPoint(1, H - 5);
    lineTo(p, at, W - 1, H - 5);
    lineTo(p, at, W - 1, 1);

    p.setPen(kGridLine);
    for (int j = 1; j <= 24; ++j) {
        at = QPoint(GridLeft + HourWidth * j, TopMargin);
        lineTo(p, at, at.x(), TopMargin + h);
    }
    // One line for each door and one more below or beyond them, so a chart without doors still
    // gets a line.
    for (int k = 1; k <= n + 1; ++k) {
        at = QPoint(GridLeft, DoorY(n, k));
        lineTo(p, at, GridRight, at.y());
    }
    p.setFont(chartFont());
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(face);
    p.setPen(kChartText);
    for (int j = 2; j <= 22; j += 2) {
        // Turns the 24-hour count into a 12-hour one: 12 stays 12 and is labelled pm, 14 becomes
        // 2pm and 22 becomes 10pm.
        const int hour = j % 12 == 0 ? 12 : j % 12;
        chartText(p, GridLeft + HourWidth * j - 8, h + 15, QString::number(hour) + (j <= 11 ? QStringLiteral("am") : QStringLiteral("pm")));
    }
    return img;
}

// The bases painted so far, by their doors and face; the few there are stay.
const QImage &cachedChartBase(int n, const QColor &face)
{
    thread_local QHash<QPair<int, QRgb>, QImage> bases;
    const QPair<int, QRgb> key(n, face.rgb());
    auto it = bases.constFind(key);
    if (it == bases.cend()) {
        // Bounds the memory held: at 64 bases all are dropped and painted again as they are
        // needed.
        if (bases.size() >= 64) bases.clear();
        it = bases.insert(key, chartBase(n, face));
    }
    return *it;
}
} // namespace
} // namespace movement

namespace movement {
namespace {
// A day's texts and marks over its chart's base, drawn by `p` with the chart's top left at
// its origin.
void paintDayOverBase(QPainter &p, const QDate &date, const TDayMarks &marks, const QColor &face)
{
    const int n = int(marks.Doors.size());
    const int h = GridHeight(n);
    p.setFont(chartFont());
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(face);
    p.setPen(kChartText);
    chartText(p, 830, (h + 10) / 2, date.toString(QStringLiteral("dd/MM/yyyy")));
    chartText(p, 850, (h + 10) / 2 + 14, dayName(date));
    for (int k = 1; k <= n; ++k) chartText(p, 10, DoorY(n, k) - 4, marks.Doors[k - 1]);
    p.setBackgroundMode(Qt::TransparentMode);

    QPen green(kPassage);
    green.setWidth(2);
    p.setPen(green);
    // Marks are filled with the face colour, which covers the grid and any earlier connecting line
    // beneath them.
    p.setBrush(face);
    bool first = true;
    QPoint last;
    // Slot by slot, and within a slot by door number, each mark is joined to the one before.
    // Passages at two doors in the same two minutes are therefore joined in door order, whichever
    // came first.
    for (int slot = 0; slot < Slots; ++slot)
        for (int k = 1; k <= n; ++k) {
            const quint8 mark = marks.At(slot, k);
            if (mark == NoMark) continue;
            const QPoint pt(SlotX(slot), DoorY(n, k));
            // The larger square goes first and the smaller circle over it, so a spot with both
            // marks shows both.
            if (mark & OutMark) p.drawRect(QRect(pt - QPoint(5, 5), QSize(10, 10)));
            if (mark & InMark) p.drawEllipse(QRect(pt - QPoint(3, 3), QSize(6, 6)));
            if (!first) p.drawLine(last, pt);
            first = false;
            last = pt;
        }
}
} // namespace
} // namespace movement

// Only an empty list gives the "No Data" strip. Passages whose times cannot all be read still give
// a chart, possibly one without doors.
QImage PaintDayChart(const QDate &date, const QList<TPassage> &passages, const QColor &face)
{
    using namespace movement;
    if (passages.isEmpty()) return noDataStrip(date, face);
    const TDayMarks marks = DayMarksOf(passages);
    // The copy shares its pixels with the cached base until painting begins; Qt then detaches it,
    // so the day's marks never reach the cache.
    QImage img = cachedChartBase(int(marks.Doors.size()), face);
    QPainter p(&img);
    paintDayOverBase(p, date, marks, face);
    return img;
}

TWeekPicture PaintWeek(const QDateTime &weekStart, const QDateTime &now, const std::function<QList<TPassage>(const QDate &)> &dayRows,
                       const QColor &face)
{
    using namespace movement;
    TWeekPicture w;
    w.Image = QImage(WeekWidth, WeekHeight, QImage::Format_RGB32);
    w.Image.fill(face);
    QPainter p(&w.Image);
    p.setPen(Qt::black);
    p.drawRect(0, 0, WeekWidth - 1, WeekHeight - 1);
    int y = 10;
    for (int i = 0; i < 7; ++i) {
        const QDateTime day = weekStart.addDays(i);
        // Compares date and time: a day whose start, at weekStart's time of day, is still ahead
        // ends the picture, and Days counts only those painted before it.
        if (day > now) break;
        const QList<TPassage> passages = dayRows ? dayRows(day.date()) : QList<TPassage>{};
        // A day of passages that fits is painted in its place over its base, as PaintDayChart
        // paints it on a picture of its own, without that picture being made and copied. What
        // does not fit into the week is cut at its bottom: that day's chart is made whole
        // first, so that its lines are those of the whole chart.
        int height = 0;
        const TDayMarks marks = DayMarksOf(passages);
        const int doors = int(marks.Doors.size());
        if (passages.isEmpty() || y + ChartHeight(doors) > WeekHeight) {
            const QImage chart = PaintDayChart(day.date(), passages, face);
            p.drawImage(10, y, chart);
            height = chart.height();
        } else {
            const QImage &base = cachedChartBase(doors, face);
            p.drawImage(10, y, base);
            height = base.height();
            p.save();
            p.translate(10, y);
            // Set after the translate, so it is in the chart's own coordinates; it cuts long texts
            // at the chart's edge just as a separate image would.
            p.setClipRect(QRect(0, 0, base.width(), height));
            paintDayOverBase(p, day.date(), marks, face);
            p.restore();
        }
        y += height;
        // The edge just below this day, in picture coordinates. It can lie beyond WeekHeight when
        // the day was cut.
        w.DayBottom[size_t(i)] = y;
        w.Days = i + 1;
    }
    return w;
}

// Answers 1 for the first day, and 0 below the last one painted. A bottom edge belongs to the
// following day, and the margin above the first chart counts as day 1.
int DayAt(const TWeekPicture &w, int y)
{
    for (int k = 1; k <= w.Days; ++k)
        if (w.DayBottom[size_t(k - 1)] > y) return k;
    return 0;
}

// Moves on seven days but not past the week that ends now. If today is the 20th, a week from the
// 10th is followed by the one from the 14th, not the 17th, so the picture still shows seven days.
QDateTime NextWeekStart(const QDateTime &weekStart, const QDateTime &now)
{
    const QDateTime next = weekStart.addDays(7);
    const QDateTime latest = now.addDays(-6);
    return next > latest ? latest : next;
}

namespace movement {

namespace {
// The condition is joined into the SQL as it stands, so it must be fixed text with its values
// bound through params, which must also hold "card". The date and time order is the one the charts
// and the detail rows rely on.
QList<TPassage> readPassages(StationDb &db, const QString &where, const QVariantMap &params)
{
    QList<TPassage> out;
    try {
        TQuery q(db.Database1.DatabaseName);
        q.SetSQL(QStringLiteral("select * from trans where ") + where +
                 QStringLiteral(" and card_No=:card and trans_code in ('0','9') order by date,time"));
        q.SetParams(params);
        // A kept plan for any dates reads a week the slow way (by date, not by card) once the
        // server has run it a few times.
        q.SetPlanEachRun(true);
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            out << TPassage{query_fields::trimmedField(q, QStringLiteral("device_name")), query_fields::trimmedField(q, QStringLiteral("date")),
                            query_fields::trimmedField(q, QStringLiteral("time")), query_fields::trimmedField(q, QStringLiteral("trans_code"))};
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<BAna> ") + ExceptionText(e));
        // Rows read before the failure are dropped too, so a part of the passages is not shown as
        // the whole; the caller sees the same empty list as for no passages.
        out.clear();
    }
    return out;
}
} // namespace

QList<TPassage> ReadDay(StationDb &db, const QString &card, const QDate &date)
{
    return readPassages(db, QStringLiteral("date=:d"),
                        {{QStringLiteral("d"), date.toString(QStringLiteral("yyyyMMdd"))}, {QStringLiteral("card"), query_fields::text(card)}});
}

// Day 0 reads the whole week and 1 to 7 a single day: for a week from the 10th, day 3 reads only
// the 12th. Both bounds are included, and yyyyMMdd text sorts as the dates do.
QList<TPassage> ReadDetail(StationDb &db, const QString &card, const QDate &weekStart, int day)
{
    if (day < 0 || day > 7) return {};
    const QDate from = day == 0 ? weekStart : weekStart.addDays(day - 1);
    const QDate to = day == 0 ? weekStart.addDays(6) : from;
    return readPassages(db, QStringLiteral("date>=:d1 and date<=:d2"),
                        {{QStringLiteral("d1"), from.toString(QStringLiteral("yyyyMMdd"))},
                         {QStringLiteral("d2"), to.toString(QStringLiteral("yyyyMMdd"))},
                         {QStringLiteral("card"), query_fields::text(card)}});
}

// Picks a day out of rows already read, keeping their order, so one read of the week can serve all
// its charts. The stored date must match as yyyyMMdd text.
QList<TPassage> DayOfWeek(const QList<TPassage> &week, const QDate &date)
{
    const QString ymd = date.toString(QStringLiteral("yyyyMMdd"));
    QList<TPassage> day;
    for (const TPassage &p : week)
        if (p.Date == ymd) day << p;
    return day;
}

// Values that do not fit their column's form are shown trimmed but otherwise unchanged. A time of
// "083015" becomes "08:30", its seconds left out; any code other than 0, unless empty, reads
// "Out".
QString DetailCell(const QString &column, const QString &value)
{
    const QString v = value.trimmed();
    const QString c = column.toLower();
    if (c == QLatin1String("date")) {
        const QDate d = QDate::fromString(v, QStringLiteral("yyyyMMdd"));
        return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : v;
    }
    if (c == QLatin1String("time")) return v.size() >= 4 ? v.left(2) + QLatin1Char(':') + v.mid(2, 2) : v;
    if (c == QLatin1String("trans_code")) {
        if (v.isEmpty()) return v;
        return v == QLatin1String("0") ? QStringLiteral("In") : QStringLiteral("Out");
    }
    return v;
}

QColor DetailRowColour(const QString &code) { return code.trimmed() == QLatin1String("0") ? QColor(0, 130, 0) : QColor(0, 180, 0); }

// An empty list or "_ALL_" reads every holder; otherwise only those whose user1 is among the
// listed departments.
QList<TStaffPick> ReadStaffList(StationDb &db, const QString &departmentList)
{
    QList<TStaffPick> out;
    try {
        TQuery q(db.Database1.DatabaseName);
        if (departmentList.isEmpty() || departmentList == QLatin1String("_ALL_")) {
            q.SetSQL(QStringLiteral("Select * from Cards order by name"));
        } else {
            // The operator's departments, each bound.
            const QStringList values = QuotedListValues(departmentList);
            QStringList marks;
            for (int i = 0; i < values.size(); ++i) {
                marks << QStringLiteral(":dep%1").arg(i);
                q.SetParam(QStringLiteral("dep%1").arg(i), values[i]);
            }
            // An empty "in ()" is not standard SQL, so a list that yields no values still gets one
            // placeholder, bound to an empty text.
            if (marks.isEmpty()) {
                marks << QStringLiteral(":dep0");
                q.SetParam(QStringLiteral("dep0"), QString());
            }
            q.SetSQL(QStringLiteral("Select * from Cards where user1 in (") + marks.join(QLatin1Char(',')) + QStringLiteral(") order by name"));
        }
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            out << TStaffPick{query_fields::trimmedField(q, QStringLiteral("name")), query_fields::trimmedField(q, QStringLiteral("staff_number")),
                              query_fields::trimmedField(q, QStringLiteral("card_number"))};
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SMStaff> ") + ExceptionText(e));
        out.clear();
    }
    return out;
}

// Finds the first row whose chosen field starts with the text, ignoring case: by 1 searches the
// staff number, 2 the card and anything else the name. Blank text matches the first row; -1 means
// no match or no rows.
int FindStaff(const QList<TStaffPick> &rows, int by, const QString &text)
{
    const QString wanted = text.trimmed();
    for (int i = 0; i < rows.size(); ++i) {
        const QString &v = by == 1 ? rows[i].Staff : by == 2 ? rows[i].Card : rows[i].Name;
        if (v.startsWith(wanted, Qt::CaseInsensitive)) return i;
    }
    return -1;
}

// No order is asked for, so which holder comes first is up to the server. An empty table and a
// failed read both give an empty pick.
TStaffPick FirstHolder(StationDb &db)
{
    try {
        TQuery q(db.Database1.DatabaseName);
        // One row: the holders are not read to take the first.
        q.SetSQL(QStringLiteral("select * from cards limit 1"));
        q.Open();
        if (!q.IsEmpty())
            return {query_fields::trimmedField(q, QStringLiteral("name")), query_fields::trimmedField(q, QStringLiteral("staff_number")),
                    query_fields::trimmedField(q, QStringLiteral("card_number"))};
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<BAna> ") + ExceptionText(e));
    }
    return {};
}

} // namespace movement
