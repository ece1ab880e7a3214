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
