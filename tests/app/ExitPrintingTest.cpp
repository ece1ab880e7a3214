// The transaction printer's page that was not full when the station ends: printed through
// the printer hook when online printing is on, and not printed when it is off.

#include "MainFormTest.h"

#include "comm/poll/CommStation.h"
#include "comm/trans/TransFanOut.h"
#include "comm/trans/TransPrinter.h"
#include "core/IniSettings.h"

namespace {

class ExitPrintingTest : public MainFormTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ExitPrintingTest, APartPageIsPrintedAtExitOnlyWithOnlinePrinting)
{
    const bool printing = GetParam();
    IniCfg.CommSetting.OnLinePrinting = printing;
    IniCfg.AccessReport.DirectPrint = false;
    QList<QStringList> pages;
    TTransPrinter &printer = form->Comm().FanOut().Printer();
    printer.printPage = [&](const QStringList &lines) { pages << lines; };
    for (const char *line : {"first", "second", "third"}) printer.AddLine(QLatin1String(line));
    ASSERT_TRUE(pages.isEmpty());
    form->FreeThemUp();
    if (!printing) {
        EXPECT_TRUE(pages.isEmpty());
        return;
    }
    ASSERT_EQ(pages.size(), 1);
    ASSERT_EQ(pages[0].size(), 3);
    EXPECT_EQ(pages[0][2].trimmed(), QStringLiteral("third"));
    // Freed once: a second end prints nothing again.
    form->FreeThemUp();
    EXPECT_EQ(pages.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Printing, ExitPrintingTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &i) { return std::string(i.param ? "On" : "Off"); });

} // namespace

#include "comm/poll/CommEngine.h"
#include "core/Globals.h"
#include "platform/IniFile.h"

namespace {

// A stop asked by the system while the engine is in the middle of a tick (its waits let
// the stop in): polling is switched off so the engine can come to rest, but the settings
// keep polling on as the operator left it, for the next start.
TEST_F(MainFormTest, AStopBySystemWhileTheEngineIsBusyKeepsPollingOnInTheSettings)
{
    ScanningOn = true;
    form->StopBySystem = true;
    TCommEngine &engine = form->Comm().Engine();
    engine.CommBusy = true; // the tick's nested wait, during which the stop comes
    form->close();
    EXPECT_FALSE(ScanningOn);
    engine.CommBusy = false; // the tick returns
    ASSERT_TRUE(PumpUntil([&] { return logHas(folder, QStringLiteral("Manager Ended.")); }, 30000));
    EXPECT_EQ(IniFile(ZWIniFileName()).ReadString(QStringLiteral("Comm Setting"), QStringLiteral("OnLine"), QString()), QStringLiteral("1"));
}

} // namespace
