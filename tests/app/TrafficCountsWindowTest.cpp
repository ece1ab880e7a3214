// The access report viewer's traffic counts over many rows, from the real main window on
// both database kinds and, on the server, in both editions' ways of counting: the counts are
// read while the station's timer keeps firing under a progress window, equal plain counts of
// the rows, and a Cancel there leaves the former counts and opens no report.
#include "ScratchServerDb.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "app/KamuWinMain.h"
#include "app/MainCommands.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "reports/access/AccessRows.h"
#include "reports/forms/AccessReportForms.h"
#include "reports/forms/CardReportForms.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <memory>

namespace {

// Enough rows that counting them takes the reading thread a while.
constexpr int kTrafficRows = 60000;
constexpr int kTrafficDoors = 3;

struct TrafficCase {
    const char *what;
    DbKind kind;
    bool net;    // the networked edition's count of the transaction table
    bool cancel; // Cancel pressed in the progress window
};

class TrafficCountsWindow : public ::testing::TestWithParam<TrafficCase> {
protected:
    bool server() const { return GetParam().kind == DbKind::Server; }
    void SetUp() override
    {
        if (server()) {
            SKIP_WITHOUT_POSTGRES();
            serverDb = std::make_unique<ScratchServerDb>(folder);
        }
        TestClock::Set(QDateTime(QDate(2024, 3, 10), QTime(23, 30)));
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            shown << r.text;
            return 0;
        });
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(server() ? QStringList{"kamuwin", "/ZQP"} : QStringList{"kamuwin"}))
            << folder.logLines().join('\n').toStdString();
        for (int d = 0; d < kTrafficDoors; ++d)
            ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name) values (:t)"), {{QStringLiteral("t"), QStringLiteral("DOOR%1").arg(d)}}, false));
        // A reader no row passes.
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name) values ('SILENT')"), {}, false));
        // One row a second of the day; the doors and the codes 0, 9, 5 and 4 in turn.
        QSqlQuery q(form->Db().Database1.Handle());
        const bool filled =
            server() ? q.exec(QStringLiteral("insert into trans (SeqNo, Time, Card_No, Date, Device_Name, Name, Staff_No, Trans_Code) "
                                             "select g, to_char(time '00:00' + g * interval '1 second', 'HH24MISS'), '000001', '20240310', "
                                             "'DOOR' || (g % %2), 'Holder', 'S1', (array['0', '9', '5', '4'])[1 + g % 4] from generate_series(0, %1) g")
                                  .arg(kTrafficRows - 1)
                                  .arg(kTrafficDoors))
                     : q.exec(QStringLiteral("with recursive n(g) as (select 0 union all select g + 1 from n where g < %1) "
                                             "insert into \"Trans\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", "
                                             "\"Staff No\", \"Trans Code\") select g, 'DOOR' || (g % %2), '2024-03-10', time(g, 'unixepoch'), '000001', "
                                             "'Holder', 'S1', substr('0954', 1 + g % 4, 1) from n")
                                  .arg(kTrafficRows - 1)
                                  .arg(kTrafficDoors));
        ASSERT_TRUE(filled) << q.lastError().text().toStdString();
        // A reader whose rows are alarms only: it has report rows but nothing counted.
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name) values ('ALARMS')"), {}, false));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(form->RunSQL(server() ? QStringLiteral("insert into trans (SeqNo, Time, Card_No, Date, Device_Name, Name, Staff_No, Trans_Code) "
                                                               "values (:s, '120000', '000001', '20240310', 'ALARMS', 'Holder', 'S1', '4')")
                                              : QStringLiteral("insert into \"Trans\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", "
                                                               "\"Staff No\", \"Trans Code\") values (:s, 'ALARMS', '2024-03-10', '12:00:00', '000001', 'Holder', 'S1', '4')"),
                                     {{QStringLiteral("s"), kTrafficRows + i}}, false));
        // The counts of an earlier click.
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into Traffic (tag_name, count1, count2, count3) values ('EARLIER', '1', '2', '3')"), {}, false));
        IniCfg.AccessReport.TrafficCount = true;
    }
    void TearDown() override
    {
        SetModalRunner(nullptr);
        MsgBox::SetResponder(nullptr);
        form.reset();
        TestClock::Release();
    }

    static TStatusProgressForm *shownProgress()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = dynamic_cast<TStatusProgressForm *>(w); p && p->isVisible()) return p;
        return nullptr;
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> serverDb;
    std::unique_ptr<TKamuWinMain> form;
    QStringList shown;
};

TEST_P(TrafficCountsWindow, CountsWhileTheStationGoesOnAndCancelsCleanly)
{
    const TrafficCase &c = GetParam();
    NetEdition = c.net;
    int ticksWhileCounting = 0;
    QStringList opened;
    SetModalRunner([&](QDialog &d) {
        opened << QString::fromLatin1(d.metaObject()->className());
        if (auto *sel = dynamic_cast<TAccRepSelForm *>(&d)) {
            sel->FromDate->setText(QStringLiteral("10/03/2024"));
            sel->ToDate->setText(QStringLiteral("10/03/2024"));
            sel->ViewButton->click();
            sel->CloseBtn->click();
        } else if (auto *view = dynamic_cast<TViewAccRepForm *>(&d)) {
            EXPECT_EQ(view->Rows().Count(), kTrafficRows + 3);
            // The station's timer, firing as often as the event loop lets it.
            QTimer clock;
            clock.setInterval(0);
            QObject::connect(&clock, &QTimer::timeout, [&] {
                TStatusProgressForm *p = shownProgress();
                if (!p) return;
                if (++ticksWhileCounting == 1 && c.cancel) p->BitBtn1->click();
            });
            clock.start();
            view->CountsButton->click();
            clock.stop();
        }
        return 0;
    });
    ShowAccessReports(*form);
    QStringList want{"TAccRepSelForm", "TViewAccRepForm"};
    if (!c.cancel) want << "TReportPreviewForm";
    EXPECT_EQ(opened, want);
    EXPECT_GE(ticksWhileCounting, 1);
    EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();
    QList<QStringList> expected;
    if (c.cancel) {
        expected << QStringList{"EARLIER", "1", "2", "3"};
    } else {
        // Readers in tag order; the alarms' reader has report rows, none of them counted.
        expected << QStringList{"ALARMS", "0", "0", "0"};
        // Plain counts of each door's rows by code; the networked edition gives every reader
        // a row, the other editions the readers the report's rows pass.
        QSqlQuery q(form->Db().Database1.Handle());
        q.prepare(server() ? QStringLiteral("select count(*) from trans where device_name = :d and trans_code = :k")
                           : QStringLiteral("select count(*) from \"Trans\" where \"Device Name\" = :d and \"Trans Code\" = :k"));
        for (int d = 0; d < kTrafficDoors; ++d) {
            QStringList row{QStringLiteral("DOOR%1").arg(d)};
            for (const char *code : {"0", "9", "5"}) {
                q.bindValue(QStringLiteral(":d"), row.first());
                q.bindValue(QStringLiteral(":k"), QString::fromLatin1(code));
                ASSERT_TRUE(q.exec() && q.next()) << q.lastError().text().toStdString();
                row << q.value(0).toString();
            }
            expected << row;
        }
        if (c.net) expected << QStringList{"SILENT", "0", "0", "0"};
    }
    EXPECT_EQ(ReadTraffic(form->Db()), expected);
}

const TrafficCase kTrafficCases[] = {
    {"LocalCounted", DbKind::Local, false, false},   {"LocalCancelled", DbKind::Local, false, true},
    {"ServerCounted", DbKind::Server, false, false}, {"ServerCancelled", DbKind::Server, false, true},
    {"NetworkCounted", DbKind::Server, true, false}, {"NetworkCancelled", DbKind::Server, true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, TrafficCountsWindow, ::testing::ValuesIn(kTrafficCases),
                         [](const ::testing::TestParamInfo<TrafficCase> &i) { return std::string(i.param.what); });

} // namespace
