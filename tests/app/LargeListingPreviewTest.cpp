// The transaction listing's preview of a large report, opened from the real main window's
// access report viewer on both database kinds: the window opens while the report's rows are
// still to come, the station's timer keeps firing until the first page shows, and every page
// shown (the first, the last, the first again after it) holds the report's rows in the
// report's order. The rows are held back until the station's timer has turned with the
// window open, so that a quick database cannot hand the first page over before the window
// is made.
#include "ScratchServerDb.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "app/KamuWinMain.h"
#include "app/MainCommands.h"
#include "core/IniSettings.h"
#include "platform/AsideRows.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "platform/forms/ReportPreview.h"
#include "reports/forms/AccessReportForms.h"

#include <QEventLoop>
#include <QSqlError>
#include <QSqlQuery>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Enough rows that sorting them for the listing takes the reading thread many turns of the
// station's event loop.
constexpr int kPreviewRows = 60000;

QString previewStaffOf(int i) { return QStringLiteral("S%1").arg(i, 6, 10, QLatin1Char('0')); }

// The staff numbers a page shows, top to bottom.
QStringList previewStaffShown(const TReportPreviewForm &p)
{
    static const QRegularExpression staff(QStringLiteral("^S\\d{6}$"));
    return p.PageTexts().filter(staff);
}

// Once shut, holds every reading of rows begun before its connection opens, until it is
// opened again. A reading held a minute opens it, so that a window that waits for its rows
// while it is made fails the test rather than hanging it.
class PreviewRowsGate {
public:
    PreviewRowsGate() { TAsideRows::SetBeforeReading([this] { pass(); }); }
    ~PreviewRowsGate()
    {
        open();
        TAsideRows::SetBeforeReading(nullptr);
    }
    PreviewRowsGate(const PreviewRowsGate &) = delete;
    PreviewRowsGate &operator=(const PreviewRowsGate &) = delete;
    void shut()
    {
        const std::lock_guard<std::mutex> lock(m_);
        shut_ = true;
    }
    void open()
    {
        {
            const std::lock_guard<std::mutex> lock(m_);
            shut_ = false;
        }
        cv_.notify_all();
    }
    // Opens it once a reading waits there (its thread may not have come so far yet).
    void openOnceHeld()
    {
        {
            const std::lock_guard<std::mutex> lock(m_);
            if (held_ == 0) return;
            shut_ = false;
        }
        cv_.notify_all();
    }
    // The readings that found it shut.
    int held() const
    {
        const std::lock_guard<std::mutex> lock(m_);
        return held_;
    }

private:
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_);
        if (!shut_) return;
        ++held_;
        if (!cv_.wait_for(lock, std::chrono::minutes(1), [this] { return !shut_; })) shut_ = false;
    }
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool shut_ = false;
    int held_ = 0;
};

class LargeListingPreview : public ::testing::TestWithParam<DbKind> {
protected:
    bool server() const { return GetParam() == DbKind::Server; }
    void SetUp() override
    {
        if (server()) {
            SKIP_WITHOUT_POSTGRES();
            serverDb = std::make_unique<ScratchServerDb>(folder);
        }
        TestClock::Set(QDateTime(QDate(2024, 3, 10), QTime(23, 30)));
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(server() ? QStringList{"kamuwin", "/ZQP"} : QStringList{"kamuwin"}))
            << folder.logLines().join('\n').toStdString();
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name) values ('DOOR1')"), {}, false));
        // One row a second of the day, its staff number in the same order as its time.
        QSqlQuery q(form->Db().Database1.Handle());
        const bool filled =
            server() ? q.exec(QStringLiteral("insert into trans (SeqNo, Time, Card_No, Date, Device_Name, Name, Staff_No, Trans_Code) "
                                             "select g, to_char(time '00:00' + g * interval '1 second', 'HH24MISS'), '000001', '20240310', "
                                             "'DOOR1', 'Holder ' || g, 'S' || lpad(g::text, 6, '0'), '0' from generate_series(0, %1) g")
                                  .arg(kPreviewRows - 1))
                     : q.exec(QStringLiteral("with recursive n(g) as (select 0 union all select g + 1 from n where g < %1) "
                                             "insert into \"Trans\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", "
                                             "\"Staff No\", \"Trans Code\") select g, 'DOOR1', '2024-03-10', time(g, 'unixepoch'), '000001', "
                                             "'Holder ' || g, 'S' || substr('000000' || g, -6), '0' from n")
                                  .arg(kPreviewRows - 1));
        ASSERT_TRUE(filled) << q.lastError().text().toStdString();
    }
    void TearDown() override
    {
        gate.open();
        SetModalRunner(nullptr);
        MsgBox::SetResponder(nullptr);
        form.reset();
        TestClock::Release();
    }

    // Runs the station's events until the preview shows the page it waits for.
    static void awaitPage(TReportPreviewForm &p)
    {
        if (!p.Waiting()) return;
        QEventLoop loop;
        QObject::connect(&p, &TReportPreviewForm::PageShown, &loop, &QEventLoop::quit);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_FALSE(p.Waiting()) << "the page never came";
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> serverDb;
    PreviewRowsGate gate;
    std::unique_ptr<TKamuWinMain> form;
};

TEST_P(LargeListingPreview, OpensAtOnceWhileItsRowsAreReadAndShowsThemInOrder)
{
    bool waitedAtOpen = false;
    int ticksWhileWaiting = 0;
    int pages = 0;
    QStringList first, last, firstAgain, opened;
    // The station's timer, counting its turns while the preview waits for its first page; the
    // rows asked for by the preview are held back until it has turned with the window open
    // and their reading has begun.
    const TReportPreviewForm *preview = nullptr;
    QTimer clock;
    clock.setInterval(0);
    QObject::connect(&clock, &QTimer::timeout, [&] {
        if (preview && preview->Waiting()) {
            ++ticksWhileWaiting;
            gate.openOnceHeld();
        }
    });
    SetModalRunner([&](QDialog &d) {
        opened << QString::fromLatin1(d.metaObject()->className());
        if (auto *sel = dynamic_cast<TAccRepSelForm *>(&d)) {
            sel->FromDate->setText(QStringLiteral("10/03/2024"));
            sel->ToDate->setText(QStringLiteral("10/03/2024"));
            sel->ViewButton->click();
            sel->CloseBtn->click();
        } else if (auto *view = dynamic_cast<TViewAccRepForm *>(&d)) {
            EXPECT_EQ(view->Rows().Count(), kPreviewRows);
            gate.shut();
            clock.start();
            view->PreviewButton->click();
        } else if (auto *p = qobject_cast<TReportPreviewForm *>(&d)) {
            // The window is there before its rows: the station's timer fires while they come.
            waitedAtOpen = p->Waiting();
            preview = p;
            awaitPage(*p);
            clock.stop();
            preview = nullptr;
            first = previewStaffShown(*p);
            pages = p->PageCount();
            p->ShowPage(pages - 1);
            awaitPage(*p);
            last = previewStaffShown(*p);
            // Back to the start: the rows are read again from their first.
            p->ShowPage(0);
            awaitPage(*p);
            firstAgain = previewStaffShown(*p);
        }
        return 0;
    });
    ShowAccessReports(*form);
    ASSERT_EQ(opened, (QStringList{"TAccRepSelForm", "TViewAccRepForm", "TReportPreviewForm"}));
    EXPECT_TRUE(waitedAtOpen);
    EXPECT_GE(ticksWhileWaiting, 1);
    EXPECT_GE(gate.held(), 1) << "the preview read no rows aside";
    ASSERT_FALSE(first.isEmpty());
    const int perPage = int(first.size());
    EXPECT_EQ(pages, (kPreviewRows + perPage - 1) / perPage);
    QStringList want;
    for (int i = 0; i < perPage; ++i) want << previewStaffOf(i);
    EXPECT_EQ(first, want);
    EXPECT_EQ(firstAgain, want);
    want.clear();
    for (int i = (pages - 1) * perPage; i < kPreviewRows; ++i) want << previewStaffOf(i);
    EXPECT_EQ(last, want);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LargeListingPreview, ::testing::Values(DbKind::Local, DbKind::Server),
                         [](const ::testing::TestParamInfo<DbKind> &i) { return i.param == DbKind::Server ? "Server" : "Local"; });

} // namespace
