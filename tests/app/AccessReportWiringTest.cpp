// The access report opened from the real main window: the Reports button through the
// selection, the viewer and its preview, and a reader's own report.
#include "ScratchServerDb.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "app/KamuWinMain.h"
#include "app/MainCommands.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/ReportWindows.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "reports/access/AccessReport.h"
#include "reports/forms/AccessReportForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include "platform/forms/ReportPreview.h"

namespace {
// The access report selection as the report windows' service opens it.
void openAccessReport(const QString &reader)
{
    IReportWindows *reports = Service<IReportWindows>();
    // A failure here leaves only this helper. The calling test goes on and fails at its own checks
    // of what was opened.
    ASSERT_NE(reports, nullptr);
    reports->OpenAccessReportSelection(reader);
}
} // namespace

TEST(AccessReportWiring, TheReportsButtonReachesTheViewerAndItsPreview)
{
    TempProgramFolder folder;
    // Opening the main window and the test itself change these globals, so they are copied first
    // and put back at the end.
    const QString db = DBType, dbFolder = DBFolder, edition = EditionName;
    const TIniSettings savedIni = IniCfg;
    // The clock stands on the day of the rows inserted below.
    TestClock::Set(QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
    {
        // The inner block destroys the window before the clock and the globals are put back.
        TKamuWinMain form;
        ASSERT_TRUE(form.FormCreate({"kamuwin"}));
        ASSERT_TRUE(form.RunSQL("insert into rdrmain (Tag_Name) values ('DOOR1')", {}, false));
        ASSERT_TRUE(form.RunSQL("insert into rdrmain (Tag_Name) values ('DOOR2')", {}, false));
        // One row for each door. The fifth character of the name serves as the sequence number, so
        // DOOR2 gets 2.
        for (const char *dev : {"DOOR1", "DOOR2"})
            ASSERT_TRUE(form.RunSQL(QStringLiteral("insert into \"Trans\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", "
                                                   "\"Trans Code\") values (:s, :d, '2024-03-10', '09:30:00', '000001', 'Ann', 'S1', '0')"),
                                    {{"d", QString::fromLatin1(dev)}, {"s", dev[4] - '0'}}, false));
        // The result is thrown away so that the check at the end concerns only what the reports
        // asked for.
        TakeMissedServices();
        QStringList shown;
        MsgBox::SetResponder([&](const MsgBox::Request &r) {
            shown << r.text;
            return 0;
        });
        QStringList opened, totals;
        bool scanningDuring = false;
        int round = 0;
        // Runs in place of each dialog's own loop and plays the operator. It is entered again from
        // within itself: View in the selection opens the viewer, whose Preview opens the third
        // window, so the names are noted from the outermost window inwards.
        SetModalRunner([&](QDialog &d) {
            // A window without an object name is noted by its class name, as the preview is.
            opened << (d.objectName().isEmpty() ? QString::fromLatin1(d.metaObject()->className()) : d.objectName());
            if (auto *sel = dynamic_cast<TAccRepSelForm *>(&d)) {
                scanningDuring = ScanningOn;
                // Only the first selection of the test tries the wrong dates. That click gives the
                // one message and opens no viewer, which is why the viewer appears just once in
                // the list checked later.
                if (round++ == 0) {
                    // Dates in the wrong order are refused before anything happens.
                    sel->FromDate->setText("10/03/2024");
                    sel->ToDate->setText("09/03/2024");
                    sel->ViewButton->click();
                    sel->ToDate->setText("10/03/2024");
                }
                sel->ViewButton->click();
                // The local report's range boxes do nothing and stay off after a View.
                for (QCheckBox *box : sel->RangeChecks) EXPECT_FALSE(box->isEnabled());
                EXPECT_TRUE(sel->ViewButton->isEnabled());
                sel->CloseBtn->click();
            } else if (auto *view = dynamic_cast<TViewAccRepForm *>(&d)) {
                totals << view->RecordCountPanel->text();
                // With no rows the preview is left out, and Counts must report that it did
                // nothing.
                if (view->Rows().Count() > 0) view->PreviewButton->click();
                else EXPECT_FALSE(view->CountsButtonClick());
            } else if (auto *preview = qobject_cast<TReportPreviewForm *>(&d)) {
                // The page opens fitted to the width of the window as shown.
                preview->show();
                const QScrollArea *scroll = preview->findChild<QScrollArea *>();
                EXPECT_NEAR(scroll->widget()->width(), scroll->viewport()->width(), 2);
                preview->hide();
            }
            return 0;
        });
        // Switched on beforehand to prove that opening a report does not stop the scanning,
        // neither while the selection is open nor afterwards.
        ScanningOn = true;
        ShowAccessReports(form);
        EXPECT_EQ(opened, (QStringList{"AccRepSelForm", "ViewAccRepForm", "TReportPreviewForm"}));
        EXPECT_EQ(shown, QStringList{"<To Date> may not be earlier than <From Date>."});
        EXPECT_EQ(totals, QStringList{"Total Record : 2"});
        EXPECT_TRUE(scanningDuring);
        EXPECT_TRUE(ScanningOn);

        // A reader's operation window: that reader only.
        opened.clear();
        totals.clear();
        // Both rows are still in the table, so a total of 1 shows that the reader's name limits
        // the report.
        openAccessReport("DOOR2");
        EXPECT_EQ(opened, (QStringList{"AccRepSelForm", "ViewAccRepForm", "TReportPreviewForm"}));
        EXPECT_EQ(totals, QStringList{"Total Record : 1"});

        // Nothing selected: an empty grid, and Counts does nothing.
        opened.clear();
        totals.clear();
        // Thirty zeros switch every kind of transaction off. The setting is put back with the
        // saved ones at the end.
        IniCfg.AccessReport.TransSelect = QString(30, '0');
        openAccessReport(QString());
        EXPECT_EQ(totals, QStringList{"Total Record : 0"});
        // Both handlers refer to local variables of this block and have to be removed before those
        // go.
        SetModalRunner(nullptr);
        MsgBox::SetResponder(nullptr);
        const QStringList missed = TakeMissedServices();
        EXPECT_TRUE(missed.isEmpty()) << missed.join(',').toStdString();
    }
    TestClock::Release();
    IniCfg = savedIni;
    DBType = db;
    DBFolder = dbFolder;
    EditionName = edition;
}

// The networked edition with the departmental access rights on: an operator whose group has
// the department SALES and the controller DOOR1 finds his ranges ticked, locked and holding
// only those, and the report lists only rows of DOOR1 in SALES (or of no department), even
// with a range he could widen.
TEST(AccessReportWiring, ALimitedOperatorsServerReportHoldsOnlyHisDepartmentsAndControllers)
{
    SKIP_WITHOUT_POSTGRES();
    // Declared first, so it is destroyed last and restores the globals after the folder and the
    // scratch database are gone.
    StationGlobalsGuard guard;
    TempProgramFolder folder;
    ScratchServerDb server(folder);
    const bool deptFilter = DeptFilterOn;
    TestClock::Set(QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
    {
        TKamuWinMain form;
        ASSERT_TRUE(form.FormCreate({"kamuwin", "/ZQP"})) << folder.logLines().join('\n').toStdString();
        // The chain behind the limits: the operator LIM carries the group name LIMITED in his
        // Photo column, and under that name DeptNAcc gives SALES and DeptCtrl gives DOOR1.
        for (const char *sql : {"insert into rdrmain (Tag_Name) values ('DOOR1')", "insert into rdrmain (Tag_Name) values ('DOOR2')",
                                "insert into user1 (tag_name) values ('HR')", "insert into user1 (tag_name) values ('SALES')",
                                "insert into DeptNAcc (tag_name, Dept) values ('LIMITED', 'SALES')",
                                "insert into DeptCtrl (tag_name, Ctrl_Tag) values ('LIMITED', 'DOOR1')",
                                "insert into sysopr (UserID, Name, Password, FileName, Priority_Lvl, Photo) values ('LIM', 'Lim', 'x', '', 'All', 'LIMITED')"})
            ASSERT_TRUE(form.RunSQL(QString::fromLatin1(sql), {}, false)) << sql;
        // One row for each outcome: Ann fits both limits, Bob has the wrong department, Cat the
        // wrong controller, and Dan has no department and is kept.
        const struct {
            int seq;
            const char *device, *dept, *name;
        } rows[] = {{1, "DOOR1", "SALES", "Ann"}, {2, "DOOR1", "HR", "Bob"}, {3, "DOOR2", "SALES", "Cat"}, {4, "DOOR1", "", "Dan"}};
        // The server table has its own column names and takes date and time as plain digits,
        // unlike the local table above.
        for (const auto &r : rows)
            ASSERT_TRUE(form.RunSQL(QStringLiteral("insert into trans (SeqNo, Time, Card_No, Date, Device_Name, Name, Staff_No, Trans_Code, User1) "
                                                   "values (:s, '093000', '000001', '20240310', :d, :n, 'S1', '0', :u)"),
                                    {{"s", QString::number(r.seq)}, {"d", QLatin1String(r.device)}, {"n", QLatin1String(r.name)}, {"u", QLatin1String(r.dept)}},
                                    false));
        // Set directly in place of a login, and before the selection is opened, which reads the
        // limits.
        DeptFilterOn = true;
        CurUserID = QStringLiteral("LIM");
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
        QStringList offered, names;
        bool locked = false;
        int round = 0;
        SetModalRunner([&](QDialog &d) {
            if (auto *sel = dynamic_cast<TAccRepSelForm *>(&d)) {
                const int dept = int(TAccessRangeKind::User1), reader = int(TAccessRangeKind::Reader);
                // Read on each opening before anything is changed by hand. A range counts as
                // locked when its box is ticked and cannot be unticked.
                locked = sel->RangeChecks[dept]->isChecked() && !sel->RangeChecks[dept]->isEnabled() && sel->RangeChecks[reader]->isChecked() &&
                         !sel->RangeChecks[reader]->isEnabled();
                // The low department box comes first and the high reader box second, so SALES and
                // DOOR1 must be the only entries, in that order.
                for (QComboBox *b : {sel->Low[dept], sel->High[reader]})
                    for (int i = 0; i < b->count(); ++i) offered << b->itemText(i);
                // True on the second opening only; the first report is run with the ranges as they
                // were offered.
                if (round++ == 1) {
                    // Widened by hand: the limits still hold.
                    sel->Low[dept]->addItem(QStringLiteral("A"));
                    sel->Low[dept]->setCurrentText(QStringLiteral("A"));
                    sel->High[dept]->addItem(QStringLiteral("Z"));
                    sel->High[dept]->setCurrentText(QStringLiteral("Z"));
                    // Unticking from code works although the boxes are disabled for the operator,
                    // so the report is asked for with no range at all.
                    sel->RangeChecks[dept]->setChecked(false);
                    sel->RangeChecks[reader]->setChecked(false);
                }
                sel->ViewButton->click();
                sel->CloseBtn->click();
            } else if (auto *view = dynamic_cast<TViewAccRepForm *>(&d)) {
                QStringList seen;
                // Names are sorted because the order of the rows is not what is tested here.
                for (int i = 0; i < view->Rows().Count(); ++i) seen << view->Rows().Row(i).Value(QStringLiteral("name")).trimmed();
                seen.sort();
                names << seen.join(',');
            }
            return 0;
        });
        openAccessReport(QString());
        EXPECT_TRUE(locked);
        // Checked before the second opening, which would add its own entries to the same list.
        EXPECT_EQ(offered, (QStringList{"SALES", "DOOR1"}));
        openAccessReport(QString());
        // The second entry comes from the widened selection and must equal the first, so the
        // limits are applied apart from what the boxes hold.
        EXPECT_EQ(names, (QStringList{"Ann,Dan", "Ann,Dan"}));
        SetModalRunner(nullptr);
    }
    // Put back by hand from the copy taken before the window was made.
    DeptFilterOn = deptFilter;
}
