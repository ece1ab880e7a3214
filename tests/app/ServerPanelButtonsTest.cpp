// The server window's own buttons of the libraries (the time model's "Verify ALR Tmr", the
// fingerprint families' "Recover F8", the card holder control's "Card.Direct"): a networked
// server started with their settings shows each below its memo, and a click runs its
// library's work; without the settings none is there.

#include "AutoLoginServer.h"
#include "EveryEdition.h"
#include "ShownWindows.h"
#include "TestSupport.h"

#include "app/KamuWinMain.h"
#include "console/forms/MainMenus.h"
#include "core/Globals.h"
#include "core/forms/SettingsForms.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

struct TPanelCase {
    const char *Name;
    QByteArray Settings;
    bool Shown;
};

const TPanelCase kCases[] = {
    {"settings on", "[Server]\r\nCSMode=S\r\nServerPort=0\r\nVerifyALRTimer=1\r\nCardDirect=1\r\n[ZKFP]\r\nEnable=1\r\nRecover=1\r\n", true},
    {"settings off", "[Server]\r\nCSMode=S\r\nServerPort=0\r\n", false},
};

} // namespace

TEST(ServerPanelButtons, EachLibrarysButtonIsShownByItsSettingAndRunsItsWork)
{
    SKIP_WITHOUT_POSTGRES();
    for (const TPanelCase &c : kCases) {
        SCOPED_TRACE(c.Name);
        TAutoLoginServer station(c.Settings);
        LoggedInForm *form = station.Form.get();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type) values ('R1', '1', 'OV5500')"), {}, false));
        form->ShowStart();
        ASSERT_FALSE(form->ExitRequested());
        QWidget *panel = form->findChild<QWidget *>(QStringLiteral("ServerPanel"));
        ASSERT_NE(panel, nullptr);
        const auto button = [panel](const char *name) { return panel->findChild<QPushButton *>(QLatin1String(name)); };
        if (!c.Shown) {
            for (const char *name : {"VerifyButton", "F8Recov_Btn", "CardDirect_Btn"}) EXPECT_EQ(button(name), nullptr) << name;
        } else {
            QStringList opened;
            bool scanningWhileOpen = false;
            SetModalRunner([&opened, &scanningWhileOpen, panel](QDialog &d) {
                opened << QString::fromLatin1(d.metaObject()->className());
                if (opened.last() == QLatin1String("TCardCommForm") && opened.count(opened.last()) == 1) {
                    scanningWhileOpen = ScanningOn;
                    // A second click while the dialog is open opens no second dialog.
                    panel->findChild<QPushButton *>(QStringLiteral("CardDirect_Btn"))->click();
                }
                return 0;
            });
            for (const char *name : {"VerifyButton", "F8Recov_Btn", "CardDirect_Btn"}) ASSERT_NE(button(name), nullptr) << name;
            button("VerifyButton")->click();
            EXPECT_TRUE(form->ServerMemoLines().contains(QStringLiteral("R1 Verified."))) << form->ServerMemoLines().join('|').toStdString();
            button("F8Recov_Btn")->click();
            // The card direct dialog opens at once, polling going on as it was while it is open.
            ScanningOn = true;
            button("CardDirect_Btn")->click();
            EXPECT_EQ(opened, (QStringList{QStringLiteral("TF8RecoverForm"), QStringLiteral("TCardCommForm")}));
            EXPECT_TRUE(scanningWhileOpen);
            EXPECT_TRUE(ScanningOn);
            SetModalRunner(nullptr);
        }
        form->FreeThemUp();
    }
}

// The server settings are offered by the server window alone: a networked server and a
// communication station have the "Settings" command, the single station, the plain edition and
// a networked client have none, whatever they are given.
TEST(ServerPanelButtons, TheSettingsCommandIsThereOnTheServerEditionsAlone)
{
    const QStringList offering{QStringLiteral("networked server"), QStringLiteral("communication station")};
    for (const TEditionCase &edition : EveryEdition()) {
        SCOPED_TRACE(edition.Name);
        TEditionStation station(edition, "[Server]\r\nTestMode=1\r\n");
        if (station.Skipped) continue;
        ASSERT_TRUE(station.Made) << station.Folder.logLines().join('\n').toStdString();
        EXPECT_EQ(FindControlAction(station.Form.get(), QStringLiteral("ServerSetting1")) != nullptr, offering.contains(QLatin1String(edition.Name)));
    }
}

// A started server shows "Settings" on its window; a click opens the server settings beside
// it, and an operator without the right to the preferences finds the button off.
TEST(ServerPanelButtons, TheSettingsButtonOpensTheServerSettingsForAnOperatorWithTheRight)
{
    SKIP_WITHOUT_POSTGRES();
    TAutoLoginServer station("[Server]\r\nCSMode=S\r\nServerPort=0\r\n");
    LoggedInForm *form = station.Form.get();
    ASSERT_NE(form, nullptr);
    form->ShowStart();
    ASSERT_FALSE(form->ExitRequested());
    QWidget *panel = form->findChild<QWidget *>(QStringLiteral("ServerPanel"));
    ASSERT_NE(panel, nullptr);
    auto *settings = panel->findChild<QToolButton *>(QStringLiteral("Button1"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->defaultAction(), FindControlAction(form, QStringLiteral("ServerSetting1")));
    ASSERT_TRUE(settings->isEnabled());
    settings->click();
    EXPECT_EQ(ShownWindows<TQVSvrSettingForm>().size(), 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    form->RegisterUserLogin(QStringLiteral("DELETED"));
    EXPECT_FALSE(settings->isEnabled());
    form->FreeThemUp();
}
