// The access report opened from the real main window: the Reports button through the
// selection, the viewer and its preview, and a reader's own report.
#include "TestSupport.h"

#include "app/KamuWinMain.h"
#include "app/MainCommands.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/StationServices.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "reports/access/AccessReport.h"
#include "reports/forms/AccessReportForms.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TEST(AccessReportWiring, TheReportsButtonReachesTheViewerAndItsPreview)
{
    TempProgramFolder folder;
    const QString db = DBType, dbFolder = DBFolder, edition = EditionName;
    const TIniSettings savedIni = IniCfg;
    TestClock::Set(QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
    {
        TKamuWinMain form;
        ASSERT_TRUE(form.FormCreate({"kamuwin"}));
        ASSERT_TRUE(form.RunSQL("insert into rdrmain (Tag_Name) values ('DOOR1')", {}, false));
        ASSERT_TRUE(form.RunSQL("insert into rdrmain (Tag_Name) values ('DOOR2')", {}, false));
        for (const char *dev : {"DOOR1", "DOOR2"})
            ASSERT_TRUE(form.RunSQL(QStringLiteral("insert into \"Trans\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", "
                                                   "\"Trans Code\") values (:s, :d, '2024-03-10', '09:30:00', '000001', 'Ann', 'S1', '0')"),
                                    {{"d", QString::fromLatin1(dev)}, {"s", dev[4] - '0'}}, false));
        TakeServiceCalls();
        QStringList shown;
        MsgBox::SetResponder([&](const MsgBox::Request &r) {
            shown << r.text;
            return 0;
        });
        QStringList opened, totals;
        bool scanningDuring = true;
        int round = 0;
        SetModalRunner([&](QDialog &d) {
            opened << (d.objectName().isEmpty() ? QString::fromLatin1(d.metaObject()->className()) : d.objectName());
            if (auto *sel = dynamic_cast<TAccRepSelForm *>(&d)) {
                scanningDuring = ScanningOn;
                if (round++ == 0) {
                    // Dates in the wrong order are refused before anything happens.
                    sel->FromDate->setText("10/03/2024");
                    sel->ToDate->setText("09/03/2024");
                    sel->ViewButton->click();
                    sel->ToDate->setText("10/03/2024");
                }
                sel->ViewButton->click();
                sel->CloseBtn->click();
            } else if (auto *view = dynamic_cast<TViewAccRepForm *>(&d)) {
                totals << view->RecordCountPanel->text();
                if (view->Rows().Count() > 0) view->PreviewButton->click();
                else EXPECT_FALSE(view->CountsButtonClick());
            }
            return 0;
        });
        ScanningOn = true;
        ShowAccessReports(form);
        EXPECT_EQ(opened, (QStringList{"AccRepSelForm", "ViewAccRepForm", "QPrintPreviewDialog"}));
        EXPECT_EQ(shown, QStringList{"<To Date> may not be earlier than <From Date>."});
        EXPECT_EQ(totals, QStringList{"Total Record : 2"});
        EXPECT_FALSE(scanningDuring);
        EXPECT_TRUE(ScanningOn);

        // A reader's operation window: that reader only.
        opened.clear();
        totals.clear();
        OpenAccessReportSelection("DOOR2");
        EXPECT_EQ(opened, (QStringList{"AccRepSelForm", "ViewAccRepForm", "QPrintPreviewDialog"}));
        EXPECT_EQ(totals, QStringList{"Total Record : 1"});

        // Nothing selected: an empty grid, and Counts does nothing.
        opened.clear();
        totals.clear();
        IniCfg.AccessReport.TransSelect = QString(30, '0');
        OpenAccessReportSelection(QString());
        EXPECT_EQ(totals, QStringList{"Total Record : 0"});
        SetModalRunner(nullptr);
        MsgBox::SetResponder(nullptr);
        QStringList calls;
        for (const TServiceCall &c : TakeServiceCalls()) calls << c.Name;
        EXPECT_FALSE(calls.contains("OpenAccessReportSelection")) << calls.join(',').toStdString();
    }
    TestClock::Release();
    IniCfg = savedIni;
    DBType = db;
    DBFolder = dbFolder;
    EditionName = edition;
}
