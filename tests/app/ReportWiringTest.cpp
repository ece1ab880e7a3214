// The report windows opened from the real main window: a configuration listing's range
// dialog through to its preview, and the card holder report from selection to preview.
#include "TestSupport.h"

#include "app/KamuWinMain.h"
#include "core/Globals.h"
#include "core/ReportWindows.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "reports/forms/CardReportForms.h"
#include "reports/forms/ListingForms.h"

#include <QComboBox>
#include <QDialog>
#include <QPushButton>

// Seeds one timer and one card behind a real main window, then asks the report service for four
// reports in turn. A modal runner stands in for the user: it notes each dialog, presses the button
// that leads on and returns 0, so a dialog opened by that press goes through the same runner. The
// callbacks fill local lists, which are compared with the expected ones between the calls.
TEST(ReportWiring, TheListingAndTheCardReportReachTheirPreviews)
{
    TempProgramFolder folder;
    const QString db = DBType, dbFolder = DBFolder, edition = EditionName;
    {
        TKamuWinMain form;
        ASSERT_TRUE(form.FormCreate({"kamuwin"}));
        ASSERT_TRUE(form.RunSQL("insert into timers (Tag_Name) values ('Day')", {}, false));
        ASSERT_TRUE(form.RunSQL("insert into cards (staff_number, card_number, name, access_level) values ('S1', '000001', 'Ann', 'Staff')",
                                {}, false));
        // The result is dropped so that the check at the end covers only what is missed from here
        // on.
        TakeMissedServices();
        QStringList shown;
        MsgBox::SetResponder([&](const MsgBox::Request &r) {
            shown << r.text;
            return 0;
        });
        QStringList opened;
        QList<qsizetype> viewed;
        QStringList selections;
        SetModalRunner([&](QDialog &d) {
            // The class name stands in for a missing object name, so the preview, which matches no
            // branch below, is still noted.
            opened << (d.objectName().isEmpty() ? QString::fromLatin1(d.metaObject()->className()) : d.objectName());
            if (auto *sel = dynamic_cast<TReportSelectionForm *>(&d)) {
                EXPECT_EQ(sel->windowTitle(), "System Timer Report");
                EXPECT_EQ(sel->Picker1->currentText(), "Day");
                sel->PrintButton->click();
            } else if (auto *card = dynamic_cast<TCardRepSelForm *>(&d)) {
                const TCardSelection s = card->CurrentSelection();
                // Noted before the click, while the dialog still holds what it was opened with.
                selections << QString("%1|%2|%3|%4").arg(s.PrintBy).arg(s.PrintByText, s.Start, s.End);
                card->ViewButton->click();
            } else if (auto *view = dynamic_cast<TViewCardRepForm *>(&d)) {
                viewed << view->Rows().size();
                view->BitBtn2->click();
            }
            return 0;
        });
        IReportWindows *reports = Service<IReportWindows>();
        ASSERT_NE(reports, nullptr);
        reports->OpenReportSelection("System Timer Report", 3, "Tag_Name", "timers");
        EXPECT_EQ(opened, (QStringList{"TReportSelectionForm", "TReportPreviewForm"}));
        opened.clear();
        reports->OpenCardReportByUserFields("Dept", "Job");
        EXPECT_EQ(opened, (QStringList{"TCardRepSelForm", "TViewCardRepForm", "TReportPreviewForm"}));
        opened.clear();
        reports->OpenCardReportSelection("R1"); // no holder has a level with R1: nothing to print
        EXPECT_EQ(opened, (QStringList{"TCardRepSelForm", "TViewCardRepForm"}));
        EXPECT_EQ(shown, QStringList{"No Data !"});
        // Not cleared between calls: 1 is the row for Ann, 0 the report on R1, which therefore
        // ends without a preview.
        EXPECT_EQ(viewed, (QList<qsizetype>{1, 0}));
        // With inactive-card upkeep the card holder window opens the report on "No Acc".
        opened.clear();
        shown.clear();
        reports->OpenCardReportOnLevels("No Acc", "No Acc");
        EXPECT_EQ(opened, (QStringList{"TCardRepSelForm", "TViewCardRepForm"}));
        // One entry for each card report since the start; the first was opened without a range, so
        // its start and end are empty.
        EXPECT_EQ(selections, (QStringList{"0|Reader||", "0|Reader|R1|R1", "4|Door Accessibility|No Acc|No Acc"}));
        // Both callbacks hold references to the lists above, which are destroyed before the form,
        // so they are removed first.
        SetModalRunner(nullptr);
        MsgBox::SetResponder(nullptr);
        const QStringList missed = TakeMissedServices();
        EXPECT_TRUE(missed.isEmpty()) << missed.join(',').toStdString();
    }
    DBType = db;
    DBFolder = dbFolder;
    EditionName = edition;
}
