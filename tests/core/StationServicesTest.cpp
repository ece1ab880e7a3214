// The main window's and the console's services as the windows of every library call them:
// nothing done, and nothing claimed, where nobody publishes them; passed on where one does.

#include "TestSupport.h"
#include "core/Globals.h"
#include "core/MainWindowStatus.h"
#include "core/ReservedWords.h"
#include "core/StationServices.h"
#include "core/TransOnlineWindow.h"
#include "core/TypedServices.h"

namespace {
// Implements both interfaces in one object, so that a single list, Seen, holds the calls of both
// services in the order they arrived. TransOnlineSnapped only answers with Snapped and leaves no
// entry.
struct TScreensStandIn final : IMainWindowStatus, ITransOnlineWindow {
    void ShowStatusMessage(const QString &text) override { Seen << "status " + text; }
    void RestoreStatusMessage() override { Seen << "restore"; }
    void ShowMainPanel(bool visible) override { Seen << QStringLiteral("panel %1").arg(visible); }
    void RefreshMainScreen() override { Seen << "refresh"; }
    bool ShowTransOnline(bool visible) override
    {
        Seen << QStringLiteral("online %1").arg(visible);
        return true;
    }
    bool TransOnlineSnapped() override { return Snapped; }
    QStringList Seen;
    bool Snapped = false;
};

void callEveryScreenService()
{
    ShowStatusMessage("Saving");
    RestoreStatusMessage();
    ShowMainPanel(false);
    RefreshMainScreen();
    if (TransOnlineSnapped()) ShowTransOnline(false);
    ShowTransOnline(true);
}
} // namespace

TEST(StationServices, TheScreenServicesReachTheirPublishersOrDoNothing)
{
    TempProgramFolder folder;
    DebugLevel = 999;
    ClearTypedServices();
    // Taking the list also empties it, so a miss noted earlier cannot turn up in the check below.
    TakeMissedServices();
    TScreensStandIn screens;
    // Nobody publishes them (a tool, a unit of its own): nothing happens; only the window the
    // operator asked to see is missed.
    callEveryScreenService();
    EXPECT_TRUE(screens.Seen.isEmpty());
    EXPECT_EQ(TakeMissedServices(), QStringList{"ITransOnlineWindow"});

    PublishService<IMainWindowStatus>(&screens, "main window stand-in");
    PublishService<ITransOnlineWindow>(&screens, "console stand-in");
    // Unsnapped, five entries are expected; snapped, "online 0" comes in before "online 1" and
    // makes six.
    for (const bool snapped : {false, true}) {
        screens.Seen.clear();
        screens.Snapped = snapped;
        callEveryScreenService();
        QStringList expected{"status Saving", "restore", "panel 0", "refresh"};
        if (snapped) expected << "online 0";
        expected << "online 1";
        EXPECT_EQ(screens.Seen, expected) << snapped;
    }
    EXPECT_TRUE(TakeMissedServices().isEmpty());
    ClearTypedServices();
}

TEST(StationServices, ReservedWordsAreEmptyUntilATranslationIsLoaded)
{
    // The words are globals: this holds only while nothing run earlier in the process has filled
    // them.
    for (const QString *w : {&RSAccAll, &RSNoAcc, &RSFreeAcc, &RSNoEntry, &RSFree}) EXPECT_TRUE(w->isEmpty());
    EXPECT_FALSE(ReservedWordsTranslated());
}

#include "core/SettingNames.h"

TEST(StationServices, SettingNamesReadTheLoadedSettings)
{
    // IniCfg is global, so the whole structure is copied and put back. The last check also needs
    // all three switches to have been off beforehand.
    const TIniSettings saved = IniCfg;
    IniCfg.Options.HolidayIgnoreYear = true;
    IniCfg.MapSetting.MapFromDB = true;
    IniCfg.AccessReport.TimeClock = true;
    EXPECT_TRUE(HolidayAnyYear() && MapsInDB() && TimeClockOn());
    IniCfg = saved;
    EXPECT_FALSE(HolidayAnyYear() || MapsInDB() || TimeClockOn());
}
