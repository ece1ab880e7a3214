// The Report buttons of the configuration windows opened from the real main window: each
// reaches a preview of its own listing; the card holder report filter, the map's reader
// list and the floor plan list answer their named calls.
#include "StationGuard.h"
#include "TestSupport.h"

#include "access/forms/FloorZoneForms.h"
#include "access/forms/LevelForms.h"
#include "access/forms/SysTmrForm.h"
#include "access/forms/SysTzonesForm.h"
#include "app/KamuWinMain.h"
#include "console/map/forms/MapForm.h"
#include "core/Globals.h"
#include "core/PriorityLevels.h"
#include "core/ReportWindows.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "core/forms/SysUserForm.h"
#include "devices/dialer/forms/DialerForm.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "readers/ReaderMenus.h"
#include "readers/forms/ModemForm.h"
#include "readers/forms/PointDBForm.h"
#include "readers/forms/RdrDBForm.h"
#include "reports/forms/ListingForms.h"
#include "reports/forms/ListingOpenerForms.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QListWidget>
#include <QPushButton>

namespace {

// Drives the real main window through its menu actions and checks which dialogs and listing
// previews come up. SetUp installs a message responder and a modal runner that stand in for the
// user: the runner gets each modal dialog, records its name, presses the button that leads onwards
// and returns, so a whole chain of windows finishes inside one trigger or click. Tests steer it
// through filterAction and read the outcome from the opened and previews lists. These lists grow
// until a test clears them, so clear them before the step being checked.
class ListingWiring : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate({"kamuwin"}));
        form->RegisterUserLogin(QStringLiteral("All"));
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            shown << r.text;
            return 0;
        });
        // The person: presses Report in a configuration window, "All" and View/Print in
        // the range dialog, "Complete" in the reader chooser; the previews are recorded.
        SetModalRunner([this](QDialog &d) {
            // Some dialogs carry no object name, so the class name from the meta-object takes its
            // place. The preview branch below and the tests compare against this string.
            const QString name = d.objectName().isEmpty() ? QString::fromLatin1(d.metaObject()->className()) : d.objectName();
            opened << name;
            QPushButton *report = nullptr;
            // ReportButton is a separate member of each window class, so every type has to be
            // tried by its own cast. A configuration window missing from this chain leaves report
            // null, gets no click and yields no preview.
            if (auto *w = dynamic_cast<TSysTmrForm *>(&d)) report = w->ReportButton;
            else if (auto *w = dynamic_cast<TSysTzonesForm *>(&d)) report = w->ReportButton;
            else if (auto *w = dynamic_cast<TLevelForm *>(&d)) report = w->ReportButton;
            else if (auto *w = dynamic_cast<TFlrZoneForm *>(&d)) report = w->ReportButton;
            else if (auto *w = dynamic_cast<TSysUserForm *>(&d)) report = w->ReportButton;
            else if (auto *w = dynamic_cast<TModemForm *>(&d)) report = w->ReportButton;
            if (report) {
                EXPECT_TRUE(report->isEnabled()) << name.toStdString();
                // The click re-enters this runner: the range dialog, the chooser and the preview
                // are handled in nested calls before this one returns.
                report->click();
            } else if (auto *sel = dynamic_cast<TReportSelectionForm *>(&d)) {
                sel->CheckBox1->click();
                sel->PrintButton->click();
            } else if (auto *chooser = dynamic_cast<TReaderReportTypeForm *>(&d)) {
                chooser->BitBtn1->click();
            } else if (auto *filter = dynamic_cast<TSQLCardRepFilterForm *>(&d)) {
                // Calling an empty std::function throws, so a test that sets no action just has
                // the filter return with nothing pressed.
                if (filterAction) filterAction(*filter);
            } else if (auto *plans = dynamic_cast<TFloorPlanForm *>(&d)) {
                // Row 1 is the second plan, so a list of one is left without a pick. With East and
                // West listed the choice is West.
                if (plans->ListBox1->count() > 1) {
                    plans->ListBox1->setCurrentRow(1);
                    plans->ListBox1DblClick();
                }
            } else if (name == QLatin1String("TReportPreviewForm")) {
                previews << d.windowTitle();
            }
            // Every dialog gets 0, the value of QDialog::Rejected, even after its OK was clicked.
            // The card filter test still expects true after OK, so acceptance must not be taken
            // from this return value.
            return 0;
        });
    }
    void TearDown() override
    {
        // Both callbacks capture this fixture and are held outside it, so they are removed before
        // the window goes and the fixture dies.
        SetModalRunner(nullptr);
        MsgBox::SetResponder(nullptr);
        form.reset();
        // The rights are a global, so they go back to their defaults for the next test.
        PriorityRights = TPriorityRights{};
    }
    void trigger(const char *action)
    {
        QAction *a = form->findChild<QAction *>(action);
        // A fatal assertion in a helper leaves only the helper; the calling test carries on and
        // fails again at its own expectations.
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }
    template <class Window>
    Window *openWidget()
    {
        // Searches every widget of the application, not just the main window's children, and
        // returns the first match. With two windows of one type open, which one comes back is not
        // defined.
        for (QWidget *w : QApplication::allWidgets())
            if (auto *found = dynamic_cast<Window *>(w)) return found;
        return nullptr;
    }
    StationGlobalsGuard guard;
    std::unique_ptr<TKamuWinMain> form;
    QStringList opened, previews, shown;
    std::function<void(TSQLCardRepFilterForm &)> filterAction;
};

TEST_F(ListingWiring, EveryReportButtonPreviewsItsListing)
{
    // The rows hang together by tag: the access level Staff and the floor access Lift both refer
    // to reader R1.
    ASSERT_TRUE(form->RunSQL("insert into rdrmain (Tag_Name, Controller_Type) values ('R1', 'OV4800')", {}, false));
    ASSERT_TRUE(form->RunSQL("insert into accmain (tag_name) values ('Staff')", {}, false));
    ASSERT_TRUE(form->RunSQL("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Staff', 'R1', 'Free Acc')", {}, false));
    ASSERT_TRUE(form->RunSQL("insert into faccmain (tag_name) values ('Lift')", {}, false));
    ASSERT_TRUE(form->RunSQL("insert into facclvl (Facc_Tag, Reader_Tag, Flr_zone) values ('Lift', 'R1', 'Free Acc')", {}, false));
    ASSERT_TRUE(form->RunSQL("insert into input (Tag_Name) values ('S1')", {}, false));
    ASSERT_TRUE(form->RunSQL("insert into output (Tag_Name) values ('O1')", {}, false));
    ASSERT_TRUE(form->RunSQL("insert into modmain (Tag_name, Tel_no) values ('M1', '555')", {}, false));
    // The result is dropped on purpose: the check at the end should count only lookups missed from
    // here on.
    TakeMissedServices();

    const struct {
        const char *Action;
        const char *Preview;
    } windows[] = {{"Timers1", "Timers Listing"},          {"TimeZones1", "Time Zones Listing"},
                   {"DoorAccessibility1", "Access Levels Listing"}, {"FloorAccessibility1", "Floor Access Listing"},
                   {"FloorZones1", "Floor Zone Listing"},  {"SystemUsers1", "System Users Listing"}};
    for (const auto &w : windows) {
        SCOPED_TRACE(w.Action);
        previews.clear();
        trigger(w.Action);
        // Compares the whole list, so a missing preview and a second one both fail.
        EXPECT_EQ(previews, QStringList{w.Preview}) << opened.join(',').toStdString();
    }
    // The modem window, from the dialer's setup.
    previews.clear();
    TDialerForm dialer(form->Db(), form->Comm(), QString(), form.get());
    // M1 is the modem row inserted above, selected before Setup is pressed. The runner then
    // presses Report in the modem window.
    dialer.SelectModem("M1");
    dialer.SetupButton->click();
    EXPECT_EQ(previews, QStringList{"Modem Setup Listing"});

    // The reader window and the point windows are MDI children.
    for (const char *action : {"Controllers2", "Sensors1", "Outputs1"}) {
        SCOPED_TRACE(action);
        previews.clear();
        trigger(action);
        QPushButton *report = nullptr;
        QWidget *window = nullptr;
        if (QString(action) == "Controllers2") {
            auto *w = openWidget<TRdrDBForm>();
            ASSERT_NE(w, nullptr);
            report = w->ReportButton;
            window = w;
        } else {
            // Sensors1 and Outputs1 both open this same type, so the first window must be gone
            // before the second is looked up.
            auto *w = openWidget<TPointDBForm>();
            ASSERT_NE(w, nullptr);
            report = w->ReportButton;
            window = w;
        }
        // These windows do not pass through the modal runner's Report branch, so the test presses
        // the button itself.
        report->click();
        const char *expected = QString(action) == "Controllers2" ? "Readers Listing"
                               : QString(action) == "Sensors1"   ? "Sensors Listing"
                                                                 : "Output Points Listing";
        EXPECT_EQ(previews, QStringList{expected});
        window->close();
        // Closing alone may only hide the window or delete it later; deleting it here takes it out
        // of the widget list before the next pass.
        delete window;
    }
    // The map's point list prints the reader summary.
    previews.clear();
    IReportWindows *reports = Service<IReportWindows>();
    ASSERT_NE(reports, nullptr);
    reports->OpenReaderSummaryReport();
    EXPECT_EQ(previews, QStringList{"Readers Listing (Summary)"});

    // Every window and listing found the service it asked for.
    const QStringList missed = TakeMissedServices();
    EXPECT_TRUE(missed.isEmpty()) << missed.join(',').toStdString();
}

TEST_F(ListingWiring, TheCardFilterAndTheFloorPlanList)
{
    ASSERT_TRUE(form->RunSQL("insert into flrplan (tag_name) values ('East')", {}, false));
    ASSERT_TRUE(form->RunSQL("insert into flrplan (tag_name) values ('West')", {}, false));
    IReportWindows *reports = Service<IReportWindows>();
    ASSERT_NE(reports, nullptr);
    EXPECT_EQ(reports->ShowFloorPlanList(), "West");
    // A double click on the map's picture offers the list and moves to the plan picked.
    TMapForm *map = form->Part<TMapForm>();
    ASSERT_NE(map, nullptr);
    // The plans were inserted by plain SQL, so the map's model is loaded again to pick them up.
    map->Model().LoadPlans();
    ASSERT_EQ(map->Model().Plans().size(), 2);
    auto *picture = map->findChild<QLabel *>(QStringLiteral("FloorPlanImage2"));
    ASSERT_NE(picture, nullptr);
    // ShowFloorPlanList already recorded a TFloorPlanForm; without clearing, the check below would
    // pass on that old entry.
    opened.clear();
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once and takes no ownership, so the event can live on the stack and
    // the list has been answered when it returns.
    QApplication::sendEvent(picture, &twice);
    EXPECT_TRUE(opened.contains(QStringLiteral("TFloorPlanForm"))) << opened.join(',').toStdString();
    EXPECT_EQ(map->CurrentPlanTag(), "West");
    // With a single plan there is nothing to pick.
    ASSERT_TRUE(form->RunSQL("delete from flrplan where tag_name = 'East'", {}, false));
    map->Model().LoadPlans();
    opened.clear();
    QApplication::sendEvent(picture, &twice);
    EXPECT_TRUE(opened.isEmpty());

    // Cancel: no report. Typing into the order list changes nothing.
    bool ok = true;
    filterAction = [&](TSQLCardRepFilterForm &f) {
        // The range box of a row stays disabled until that row is ticked.
        EXPECT_FALSE(f.FromBox[1]->isEnabled());
        f.Rows[1]->click();
        EXPECT_TRUE(f.FromBox[1]->isEnabled());
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QKeyEvent letter(QEvent::KeyPress, Qt::Key_J, Qt::NoModifier, "J");
        // Covers both ways a combo box changes by keyboard: stepping with an arrow and jumping to
        // an entry by letter.
        QApplication::sendEvent(f.ComboBox1, &down);
        QApplication::sendEvent(f.ComboBox1, &letter);
        EXPECT_EQ(f.ComboBox1->currentIndex(), 0);
        f.CancelButton->click();
    };
    TCardReportFilters filters;
    ok = StationCardReportViews().GetCardReportFilters(filters);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(filters.ok);
    // OK with nothing ticked: an empty filter.
    filterAction = [](TSQLCardRepFilterForm &f) {
        // The index is set from code because the keys have no effect. Position 2 must come back as
        // CardReportOrderClause(2, false).
        f.ComboBox1->setCurrentIndex(2);
        f.OKButton->click();
    };
    // Reuses the filters object from the cancelled call, so its ok flag has to turn from false to
    // true.
    ok = StationCardReportViews().GetCardReportFilters(filters);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(filters.ok);
    EXPECT_TRUE(filters.staffFrom.isEmpty() && filters.ctrlFrom.isEmpty());
    EXPECT_EQ(filters.orderBy, CardReportOrderClause(2, false));
    // The reader window's card report: the filter opens on the reader, OK previews.
    filterAction = [](TSQLCardRepFilterForm &f) {
        EXPECT_TRUE(f.Rows[0]->isChecked());
        // This test inserts no reader R9, so the text comes from the argument passed below.
        EXPECT_EQ(f.FromBox[0]->currentText(), "R9");
        f.OKButton->click();
    };
    opened.clear();
    CardHolderReportSql("R9");
    // value(0) gives an empty string when nothing opened, so the test fails here instead of
    // reading past the list.
    EXPECT_EQ(opened.value(0), "TSQLCardRepFilterForm");
    EXPECT_TRUE(TakeMissedServices().isEmpty());
}

} // namespace
