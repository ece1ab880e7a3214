// The main window's LED panel: its 4-by-4 geometry, the shades of the base colour, the
// units' poll results, the LED of the unit being served and the caption strip.

#include "TestSupport.h"
#include "comm/wire/LinkLeds.h"
#include "comm/wire/PollState.h"

namespace {

class LedPanelTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        UnitLedStates = QString(128, QLatin1Char('N'));
        panel.InitLED(QSize(124, 90)); // LEDs of 25 by 15
    }
    void TearDown() override { UnitLedStates = QString(128, QLatin1Char('N')); }
    QColor centre(int c, int r) const
    {
        return panel.Picture().pixelColor(TLedPanel::LedRect(panel.Picture().size(), c, r).center());
    }
    TLedPanel panel;
};

TEST_F(LedPanelTest, SixteenLedsInShadesOfTheBaseColourOnBlack)
{
    const QImage &img = panel.Picture();
    EXPECT_EQ(img.size(), QSize(124, 90));
    EXPECT_EQ(TLedPanel::LedRect(img.size(), 1, 1), QRect(5, 5, 25, 15));
    EXPECT_EQ(TLedPanel::LedRect(img.size(), 4, 4), QRect(5 + 3 * 29, 5 + 3 * 16, 25, 15));
    EXPECT_LT(panel.LedBaseColour.red(), 100);
    EXPECT_LT(panel.LedBaseColour.green(), 100);
    EXPECT_LT(panel.LedBaseColour.blue(), 100);
    for (int c = 1; c <= 4; ++c)
        for (int r = 1; r <= 4; ++r) {
            const int add = (c + r) * 13;
            EXPECT_EQ(centre(c, r), QColor(panel.LedBaseColour.red() + add, panel.LedBaseColour.green() + add,
                                           panel.LedBaseColour.blue() + add))
                << c << "," << r;
        }
    EXPECT_EQ(img.pixelColor(2, 2), QColor(Qt::black));
}

TEST_F(LedPanelTest, PollResultsTheServedUnitAndTheCaption)
{
    UnitLedStates[0] = QLatin1Char('D'); // unit 1: LED (1, 1)
    UnitLedStates[5] = QLatin1Char('U'); // unit 6: LED (2, 2)
    int repaints = 0;
    panel.Changed = [&](const QImage &) { ++repaints; };
    panel.Install();
    SetLED(16, 1, QStringLiteral("OK"));
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(centre(1, 1), QColor(255, 0, 0));
    EXPECT_EQ(centre(2, 2), QColor(0, 128, 0));
    EXPECT_EQ(centre(4, 4), QColor(255, 255, 0)); // LED 16: column 4, row 4
    EXPECT_EQ(centre(1, 2), panel.LedColour(1, 2));

    struct Case {
        int state;
        QColor background; // of an LED without a result
        QColor caption;
    };
    for (const Case &k : {Case{2, QColor(192, 192, 192), QColor(255, 255, 0)}, Case{1, panel.LedColour(3, 1), QColor(0, 128, 0)},
                          Case{0, panel.LedColour(3, 1), QColor(255, 0, 0)}}) {
        SetLED(0, k.state, QStringLiteral("MMMMMMMMMM"));
        EXPECT_EQ(centre(3, 1), k.background) << k.state;
        EXPECT_EQ(centre(1, 1), QColor(255, 0, 0)) << "a result outlives the idle shade";
        EXPECT_NE(centre(4, 4), QColor(255, 255, 0)) << "LED 0 marks no unit";
        // The caption strip starts at 5 times the LED height plus 3 and is written from x = 11.
        const QImage &img = panel.Picture();
        bool captionColour = false;
        for (int y = 5 * 15 + 3; y < img.height(); ++y)
            for (int x = 11; x < img.width(); ++x) captionColour |= img.pixelColor(x, y) == k.caption;
        EXPECT_TRUE(captionColour) << k.state;
        for (int y = 5 * 15 + 3; y < img.height(); ++y) EXPECT_EQ(img.pixelColor(3, y), QColor(Qt::black));
    }
}

TEST_F(LedPanelTest, NothingIsDrawnWithoutAnInstalledPanel)
{
    {
        TLedPanel other;
        other.InitLED(QSize(60, 60));
        other.Install();
    }
    SetLED(1, 1, QStringLiteral("x")); // the gone panel left no call behind
    EXPECT_FALSE(SetLEDHook);
}

} // namespace
