// The access report as an operator meets it: the main window's Report button opens the
// selection, each View/Print shows the viewer, and the selection is back when the viewer
// closes, however many times in a row. The windows run their own modal loops here.
#include "ScratchServerDb.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "app/KamuWinMain.h"
#include "console/forms/MainMenus.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "reports/access/AccessRows.h"
#include "reports/forms/AccessReportForms.h"

#include <QAction>
#include <QColor>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSet>
#include <QTableView>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

// Acts in each modal window as it comes to the front: the script for its class, or Escape
// for anything unexpected. A window that comes back to the front is acted on again, once
// its earlier turn has ended.
class FrontWindowScript {
public:
    explicit FrontWindowScript(std::function<void(QWidget *)> act) : act_(std::move(act))
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    QStringList Seen;

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || w == front_) return;
        front_ = w;
        if (busy_.contains(w)) return;
        Seen << QString::fromLatin1(w->metaObject()->className());
        // Acted on outside this timer's own call, which a nested window's loop would block.
        QPointer<QWidget> p(w);
        QTimer::singleShot(0, w, [this, p] {
            if (!p) return;
            if (Seen.size() > 20) {
                if (auto *d = qobject_cast<QDialog *>(p.data())) d->reject();
                return;
            }
            busy_.insert(p.data());
            QWidget *raw = p.data();
            act_(p);
            busy_.remove(raw);
        });
    }
    QTimer timer_;
    QPointer<QWidget> front_;
    QSet<QWidget *> busy_;
    std::function<void(QWidget *)> act_;
};

// A real double-click of the grid's first row, as the mouse gives it.
void doubleClickFirstRow(QTableView *grid)
{
    QWidget *vp = grid->viewport();
    const QPoint at = grid->visualRect(grid->model()->index(0, 1)).center();
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held = t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(t, QPointF(at), QPointF(vp->mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    }
}

class AccessReportWindowTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        if (server()) {
            SKIP_WITHOUT_POSTGRES();
            serverDb = std::make_unique<ScratchServerDb>(folder);
        }
        TestClock::Set(QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(server() ? QStringList{"kamuwin", "/ZQP"} : QStringList{"kamuwin"}))
            << folder.logLines().join('\n').toStdString();
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            messages << r.text;
            return 0;
        });
        ASSERT_TRUE(form->RunSQL("insert into rdrmain (Tag_Name) values ('DOOR1')", {}, false));
        ASSERT_TRUE(form->RunSQL("insert into cards (staff_number, card_number, name) values ('S1', '000001', 'Ann')", {}, false));
        for (const char *code : {"0", "9"}) {
            const QVariantMap p{{"k", QString::fromLatin1(code)}, {"s", QString::fromLatin1(code)}};
            if (server())
                ASSERT_TRUE(form->RunSQL("insert into trans (seqno, device_name, date, time, card_no, name, staff_no, trans_code) "
                                         "values (:s, 'DOOR1', '20240310', '093000', '000001', 'Ann', 'S1', :k)",
                                         p, false));
            else
                ASSERT_TRUE(form->RunSQL("insert into \"Trans\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", "
                                         "\"Staff No\", \"Trans Code\") values (:s, 'DOOR1', '2024-03-10', '09:30:00', '000001', 'Ann', 'S1', :k)",
                                         p, false));
        }
        IniCfg.AccessReport.TrafficCount = true;
        CurUserID = QStringLiteral("OVRA");
        form->RegisterUserLogin(QStringLiteral("All"));
    }
    void TearDown() override { form.reset(); }
    bool server() const { return GetParam() == DbKind::Server; }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> serverDb;
    std::unique_ptr<TKamuWinMain> form;
    QStringList messages;
};

// Twice View/Print, then Close. The first viewer opens the holder of a row by a double
// click (the single-station edition only) and counts the traffic; the second previews its
// listing. The selection is back after each.
TEST_P(AccessReportWindowTest, TheSelectionComesBackAfterEachViewAndPrint)
{
    QAction *report = FindControlAction(form.get(), QStringLiteral("reportbutton"));
    ASSERT_TRUE(report && report->isEnabled());
    int selections = 0, viewers = 0;
    QStringList totals;
    bool selectionHiddenUnderViewer = false;
    QVariant gridColour = QColor(Qt::black);
    QPointer<QWidget> selection;
    FrontWindowScript script([&](QWidget *w) {
        if (auto *sel = qobject_cast<TAccRepSelForm *>(w)) {
            selection = sel;
            if (++selections <= 2) sel->ViewButton->click();
            else sel->CloseBtn->click();
        } else if (auto *view = qobject_cast<TViewAccRepForm *>(w)) {
            totals << view->RecordCountPanel->text();
            // Rows that are no alarm keep the grid's own text colour, readable on its background.
            gridColour = view->DBGrid1->model()->data(view->DBGrid1->model()->index(0, 0), Qt::ForegroundRole);
            selectionHiddenUnderViewer = selection && !selection->isVisible();
            if (++viewers == 1) {
                doubleClickFirstRow(view->DBGrid1);
                view->CountsButton->click();
            } else {
                view->PreviewButton->click();
            }
            view->CloseButton->click();
        } else if (auto *d = qobject_cast<QDialog *>(w)) {
            d->reject();
        }
    });
    report->trigger();
    QStringList expected{"TAccRepSelForm", "TViewAccRepForm"};
    if (!server()) expected << "TCardDetailForm"; // the single-station edition opens the holder
    expected << "TReportPreviewForm" << "TAccRepSelForm" << "TViewAccRepForm" << "TReportPreviewForm" << "TAccRepSelForm";
    EXPECT_EQ(script.Seen, expected);
    EXPECT_EQ(totals, (QStringList{"Total Record : 2", "Total Record : 2"}));
    EXPECT_TRUE(selectionHiddenUnderViewer);
    EXPECT_FALSE(gridColour.isValid()) << gridColour.value<QColor>().name().toStdString();
    // One valid entry and one valid exit at DOOR1, counted from the report's own rows.
    EXPECT_EQ(ReadTraffic(form->Db()), (QList<QStringList>{{"DOOR1", "1", "1", "0"}}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, AccessReportWindowTest, ::testing::Values(DbKind::Local, DbKind::Server),
                         [](const ::testing::TestParamInfo<DbKind> &i) { return i.param == DbKind::Server ? "Server" : "Local"; });

} // namespace
