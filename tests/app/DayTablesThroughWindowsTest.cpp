// A past day's table read through the real main window: Report -> Access Report -> View lists
// every row of the day, and the selection's Export writes every row, whether the day's table
// carries its time key or is a site's table from before the key (no index at all). The rows of
// the table stay as they were.
#include "MainFormTest.h"

#include "app/MainCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/TransDayTables.h"
#include "core/Globals.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "reports/access/AccessRows.h"
#include "reports/forms/AccessReportForms.h"
#include "reports/forms/XpExportTrForm.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <utility>

namespace {

class DayTablesThroughWindows : public MainFormTest {
protected:
    void TearDown() override
    {
        SetModalRunner(nullptr);
        TestClock::Release();
        MainFormTest::TearDown();
    }
    // Every row of a table with its row id, the columns joined, in row id order.
    QStringList rowsOf(const QString &table)
    {
        QStringList out;
        QSqlQuery q(form->Db().Database1.Handle());
        if (!q.exec(QStringLiteral("select rowid, * from \"%1\" order by rowid").arg(table))) return {QStringLiteral("<no table>")};
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i) row << q.value(i).toString();
            out << row.join(QLatin1Char('|'));
        }
        return out;
    }
    // The staff numbers of every row a viewer shows, sorted.
    static QStringList staffViewed(TViewAccRepForm &view)
    {
        QStringList staff;
        view.Rows().ForEach([&](const TAccessViewRow &r) {
            staff << r.Value(QStringLiteral("staff no")).trimmed();
            return true;
        });
        staff.sort();
        return staff;
    }
    QStringList column(const QString &sql)
    {
        QStringList out;
        QSqlQuery q(form->Db().Database1.Handle());
        if (!q.exec(sql)) return {QStringLiteral("<failed>")};
        while (q.next()) out << q.value(0).toString();
        return out;
    }
};

} // namespace

TEST_F(DayTablesThroughWindows, APastDayShowsAndExportsEveryRowWithOrWithoutItsTimeKey)
{
    // Today is well after the day read, as at a site opening an old day.
    TestClock::Set(QDateTime(QDate(2024, 3, 20), QTime(12, 0)));
    const QDate day(2024, 3, 5);
    const QString table = TTransDayTables::DatedName(day);
    ASSERT_EQ(table, "TR240305");
    form->RegisterUserLogin(QStringLiteral("All"));
    const struct {
        const char *what;
        int rows;
        bool keyed;
    } cases[] = {
        {"a large day with its time key", 45000, true},
        {"a large day from before the key", 45000, false},
        {"a small day from before the key", 500, false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        TTransDayTables days(form->Db());
        // The rows are stored against their time order, the day's last hour first, with
        // distinct staff numbers to tell every row apart.
        days.CreateFromTemplate(table);
        ASSERT_TRUE(form->RunSQL("with recursive g(i) as (select 0 union all select i + 1 from g where i < " + QString::number(k.rows - 1) + ") insert into \"" +
                                     table + "\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"Trans Code\") "
                                             "select i, 'DOOR1', '2024-03-05', printf('%02d:%02d:00', 23 - (i / 2000), i % 60), '000001', 'Holder', "
                                             "'S' || i, '0' from g",
                                 {}, false));
        // The day's first and last second.
        ASSERT_TRUE(form->RunSQL("insert into \"" + table + "\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"Trans Code\") "
                                 "values (1, 'DOOR1', '2024-03-05', '23:59:59', '000001', 'Holder', 'LAST', '0'), "
                                 "(2, 'DOOR1', '2024-03-05', '00:00:00', '000001', 'Holder', 'FIRST', '0')",
                                 {}, false));
        const int rows = k.rows + 2;
        if (!k.keyed) {
            days.DropIndexes(table);
            days.DropTimeKey(table);
        }
        ASSERT_EQ(days.HasTimeKey(table), k.keyed);
        const QStringList before = rowsOf(table);
        ASSERT_EQ(before.size(), rows);
        QStringList wantStaff = column("select \"Staff No\" from \"" + table + "\"");
        wantStaff.sort();

        const QString out = folder.file(QStringLiteral("out-%1/").arg(k.keyed ? "keyed" : QString::number(k.rows)));
        QDir().mkpath(out);
        QStringList opened, totals, viewStaff;
        Shown.clear();
        SetModalRunner([&](QDialog &d) {
            opened << (d.objectName().isEmpty() ? QString::fromLatin1(d.metaObject()->className()) : d.objectName());
            if (auto *sel = dynamic_cast<TAccRepSelForm *>(&d)) {
                sel->FromDate->setText(ShowShortDate(day));
                sel->ToDate->setText(ShowShortDate(day));
                sel->ViewButton->click();
                sel->ExportButton->click();
                sel->CloseBtn->click();
            } else if (auto *view = dynamic_cast<TViewAccRepForm *>(&d)) {
                totals << view->RecordCountPanel->text();
                view->Rows().ForEach([&](const TAccessViewRow &r) {
                    viewStaff << r.Value(QStringLiteral("staff no")).trimmed();
                    return true;
                });
            } else if (auto *x = dynamic_cast<TExportTrForm *>(&d)) {
                x->show();
                x->AskFile = [&](const TExportFileProposal &, int &) { return out + QStringLiteral("trans.ASC"); };
                x->Button1->click();
            }
            return 0;
        });
        ShowAccessReports(*form);

        EXPECT_EQ(opened, (QStringList{"AccRepSelForm", "ViewAccRepForm", "TExportTrForm"}));
        EXPECT_EQ(totals, QStringList{QStringLiteral("Total Record : %1").arg(rows)});
        viewStaff.sort();
        EXPECT_TRUE(viewStaff == wantStaff) << viewStaff.size() << " rows shown";
        EXPECT_TRUE(Shown.contains(QStringLiteral("%1 Records exported.").arg(rows))) << Shown.join('|').toStdString();
        const QStringList files = QDir(out).entryList(QDir::Files | QDir::Hidden);
        ASSERT_EQ(files.size(), 1) << files.join(',').toStdString();
        QFile f(out + files.first());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList exported;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QString l = QString::fromUtf8(line).trimmed();
            if (l.isEmpty()) continue;
            // The staff number stands where the text line puts it.
            exported << l.mid(12 + 4 + 4 + 6 + 20, 12).trimmed();
        }
        QStringList exportedSorted = exported;
        exportedSorted.sort();
        EXPECT_TRUE(exportedSorted == wantStaff) << exported.size() << " lines written";
        // Every row of the day table is kept with its row id and values.
        EXPECT_TRUE(rowsOf(table) == before);
        ASSERT_TRUE(form->RunSQL("drop table \"" + table + "\"", {}, false));
    }
}

namespace {

// The station started at noon of a day; its Access Report window stays open past midnight.
class ViewAcrossMidnight : public DayTablesThroughWindows {
protected:
    static QDate firstDay() { return QDate(2024, 3, 20); }
    void BeforeCreate() override { TestClock::Set(QDateTime(firstDay(), QTime(12, 0))); }
    void addRow(const QDate &day, const char *time, const char *staff)
    {
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into \"Trans\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", "
                                                "\"Trans Code\") values (1, 'DOOR1', :d, :t, '000001', 'Holder', :s, '0')"),
                                 {{QStringLiteral("d"), day.toString(QStringLiteral("yyyy-MM-dd"))},
                                  {QStringLiteral("t"), QString::fromLatin1(time)},
                                  {QStringLiteral("s"), QString::fromLatin1(staff)}},
                                 false));
    }
    // The clock moved a second at a time, the station's own timer run as it runs (the change
    // of day waits for the lines to come to rest), until the station has begun the day.
    void runUntilDayBegun(const QDateTime &from, const QDate &day)
    {
        TestClock::Set(from);
        TMainTimerWork &work = form->Comm().TimerWork();
        for (int i = 0; i < 600 && work.LastDayDone != day; ++i) {
            work.CommTimerTimer();
            work.SystemTimerTimer();
            if (work.LastDayDone == day) break;
            PumpFor(10);
            TestClock::Advance(1000);
        }
        ASSERT_EQ(Date(), day);
        ASSERT_EQ(work.LastDayDone, day);
    }
};

} // namespace

// The window was opened on one day and is still open after midnight, when the station has put
// that day's rows in their own day's table and "Trans" takes the new day's. A View of the new
// day (today, typed in), of the day before, or of both, holds the rows of those days and no
// other, in either order of asking, whatever the window took as today when it was made.
TEST_F(ViewAcrossMidnight, ViewAfterMidnightHoldsTheRowsOfTheDaysAsked)
{
    form->RegisterUserLogin(QStringLiteral("All"));
    enum Which { Before, After };
    const struct {
        const char *what;
        QList<std::pair<Which, Which>> views; // after midnight, in turn
        QList<QStringList> want;
        const char *label = nullptr; // the table named by the window after the last View
    } cases[] = {
        {"the new day", {{After, After}}, {{"NEW1", "NEW2"}}, "TR240321"},
        {"the new day, then the day before", {{After, After}, {Before, Before}}, {{"NEW1", "NEW2"}, {"OLD1", "OLD2"}}},
        {"the day before, then the new day", {{Before, Before}, {After, After}}, {{"OLD1", "OLD2"}, {"NEW1", "NEW2"}}},
        {"both days, then the new day", {{Before, After}, {After, After}}, {{"NEW1", "NEW2", "OLD1", "OLD2"}, {"NEW1", "NEW2"}}},
    };
    // Each case on days of its own, the station running on from one to the next.
    QDate before = firstDay();
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        const QDate after = before.addDays(1);
        ASSERT_NO_FATAL_FAILURE(runUntilDayBegun(QDateTime(before, QTime(12, 0)), before));
        addRow(before, "00:00:00", "OLD1");
        addRow(before, "23:59:30", "OLD2");
        const auto day = [&](Which w) { return w == Before ? before : after; };
        QList<QStringList> seen;
        QString label;
        Shown.clear();
        SetModalRunner([&](QDialog &d) {
            if (auto *sel = dynamic_cast<TAccRepSelForm *>(&d)) {
                // Viewed once as it opens, on today as the window shows it.
                sel->ViewButton->click();
                // Midnight passes with the window open: the station's own timer moves the
                // day's rows into their day table, and the new day's rows come.
                runUntilDayBegun(QDateTime(before, QTime(23, 59, 58)), after);
                EXPECT_EQ(column(QStringLiteral("select \"Staff No\" from \"") + TTransDayTables::DatedName(before) + QStringLiteral("\" order by 1")),
                          (QStringList{"OLD1", "OLD2"}));
                addRow(after, "00:00:00", "NEW1");
                addRow(after, "00:00:05", "NEW2");
                for (const auto &[from, to] : k.views) {
                    sel->FromDate->setText(ShowShortDate(day(from)));
                    sel->ToDate->setText(ShowShortDate(day(to)));
                    sel->ViewButton->click();
                }
                label = sel->HistoryLabel->text();
                sel->CloseBtn->click();
            } else if (auto *view = dynamic_cast<TViewAccRepForm *>(&d)) {
                seen << staffViewed(*view);
            }
            return 0;
        });
        ShowAccessReports(*form);
        SetModalRunner(nullptr);
        EXPECT_EQ(seen.value(0), (QStringList{"OLD1", "OLD2"})) << "as the window opened";
        EXPECT_EQ(seen.mid(1), k.want);
        if (k.label) EXPECT_EQ(label, QString::fromLatin1(k.label));
        EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
        before = after.addDays(1);
    }
}

// The window names the table it reports from: its caption, its history button and its table
// label follow a View that merges past days (the merged table is open, as if opened by hand),
// a View the merged table already covers, the button that closes it, and a View whose days
// hold no rows (the merged table is closed again and today's table is used).
TEST_F(DayTablesThroughWindows, TheWindowShowsTheTableAViewLeftOpen)
{
    TestClock::Set(QDateTime(QDate(2024, 3, 20), QTime(12, 0)));
    form->RegisterUserLogin(QStringLiteral("All"));
    TTransDayTables days(form->Db());
    for (const auto &[day, staff] : {std::pair{QDate(2024, 3, 5), "DAY5"}, std::pair{QDate(2024, 3, 6), "DAY6"}}) {
        const QString table = TTransDayTables::DatedName(day);
        days.CreateFromTemplate(table);
        ASSERT_TRUE(form->RunSQL("insert into \"" + table + "\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"Trans Code\") "
                                 "values (1, 'DOOR1', :d, '10:00:00', '000001', 'Holder', :s, '0')",
                                 {{QStringLiteral("d"), day.toString(QStringLiteral("yyyy-MM-dd"))}, {QStringLiteral("s"), QString::fromLatin1(staff)}}, false));
    }
    const QStringList current{"Access Report", "&Open History File", "TR240320"};
    const QStringList merged{"Access Report : History File", "&Close History File", "AcReport"};
    enum Action { View, CloseHistory };
    const struct {
        const char *what;
        Action action;
        QDate from, to;
        QStringList wantState;
        QStringList wantRows; // of the View, when there is one
    } steps[] = {
        {"as the window opens", View, QDate(2024, 3, 20), QDate(2024, 3, 20), current, {}},
        {"two past days merged", View, QDate(2024, 3, 5), QDate(2024, 3, 6), merged, {"DAY5", "DAY6"}},
        {"one of the merged days", View, QDate(2024, 3, 5), QDate(2024, 3, 5), merged, {"DAY5"}},
        {"the merged table closed by its button", CloseHistory, {}, {}, current, {}},
        {"the two days merged again", View, QDate(2024, 3, 5), QDate(2024, 3, 6), merged, {"DAY5", "DAY6"}},
        {"days without rows", View, QDate(2024, 3, 1), QDate(2024, 3, 2), current, {}},
    };
    QList<QStringList> states, rows;
    SetModalRunner([&](QDialog &d) {
        if (auto *sel = dynamic_cast<TAccRepSelForm *>(&d)) {
            for (const auto &s : steps) {
                if (s.action == View) {
                    sel->FromDate->setText(ShowShortDate(s.from));
                    sel->ToDate->setText(ShowShortDate(s.to));
                    QTest::mouseClick(sel->ViewButton, Qt::LeftButton);
                } else {
                    QTest::mouseClick(sel->HisButton, Qt::LeftButton);
                }
                states << QStringList{sel->windowTitle(), sel->HisButton->text(), sel->HistoryLabel->text()};
            }
            sel->CloseBtn->click();
        } else if (auto *view = dynamic_cast<TViewAccRepForm *>(&d)) {
            rows << staffViewed(*view);
        }
        return 0;
    });
    ShowAccessReports(*form);
    SetModalRunner(nullptr);
    ASSERT_EQ(states.size(), std::size(steps));
    ASSERT_EQ(rows.size(), std::size(steps) - 1) << "a viewer for every View";
    int view = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].what);
        EXPECT_EQ(states[int(i)], steps[i].wantState);
        if (steps[i].action == View) EXPECT_EQ(rows[view++], steps[i].wantRows);
    }
}
