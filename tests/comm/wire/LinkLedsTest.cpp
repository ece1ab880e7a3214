// The main window's LED panel: its 4-by-4 geometry, the shades of the base colour, the
// units' poll results, the LED of the unit being served and the caption strip; the window is
// told of a new picture only when something shown changed, and the picture drawn piece by
// piece is the one drawn whole.

#include "TestSupport.h"
#include "comm/wire/LinkLeds.h"
#include "comm/wire/PollState.h"

#include <functional>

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

// A poll step that changes nothing shown (the same LED, state, caption and results) hands the
// window no picture; each change of one of them does, and only then.
TEST_F(LedPanelTest, TheWindowIsToldOnlyOfAChangedPicture)
{
    int repaints = 0;
    panel.Changed = [&](const QImage &) { ++repaints; };
    panel.SetLED(3, 1, QStringLiteral("Scanning DOOR3"));
    ASSERT_EQ(repaints, 1) << "the first poll draws on the start picture";
    struct Step {
        const char *what;
        std::function<void()> step;
        bool told;
    };
    const Step steps[] = {
        {"the same call again", [&] { panel.SetLED(3, 1, QStringLiteral("Scanning DOOR3")); }, false},
        {"another caption", [&] { panel.SetLED(3, 1, QStringLiteral("Querying DOOR3")); }, true},
        {"the same again", [&] { panel.SetLED(3, 1, QStringLiteral("Querying DOOR3")); }, false},
        {"another unit served", [&] { panel.SetLED(4, 1, QStringLiteral("Querying DOOR3")); }, true},
        {"an error of the same caption", [&] { panel.SetLED(4, 0, QStringLiteral("Querying DOOR3")); }, true},
        {"a unit's result", [&] { UnitLedStates[0] = QLatin1Char('U'); panel.SetLED(4, 0, QStringLiteral("Querying DOOR3")); }, true},
        {"scanning off", [&] { panel.SetLED(0, 2, QStringLiteral("Scanning Off")); }, true},
        {"scanning off at the next step", [&] { panel.SetLED(0, 2, QStringLiteral("Scanning Off")); }, false},
        {"a served unit 17 (LED 17 is none)", [&] { panel.SetLED(17, 2, QStringLiteral("Scanning Off")); }, false},
        {"a new start picture", [&] { panel.InitLED(QSize(124, 90)); }, true},
        {"the first poll on it", [&] { panel.SetLED(0, 2, QStringLiteral("Scanning Off")); }, true},
    };
    for (const Step &s : steps) {
        const int before = repaints;
        s.step();
        EXPECT_EQ(repaints - before, s.told ? 1 : 0) << s.what;
    }
}

// Whatever came before, the picture after a poll step is the one a fresh panel draws for
// that step alone: the LEDs and the caption left undrawn are those that did not change.
TEST_F(LedPanelTest, APictureDrawnInPiecesIsThePictureDrawnWhole)
{
    struct Call {
        int n, state;
        const char *caption;
        const char *results; // UnitLedStates of units 1 to 16
    };
    const Call calls[] = {
        {1, 1, "Scanning DOOR1", "NNNNNNNNNNNNNNNN"}, {1, 1, "Querying DOOR1", "NNNNNNNNNNNNNNNN"},
        {1, 0, "Error - DOOR1", "DNNNNNNNNNNNNNNN"},  {2, 1, "Scanning DOOR2", "DNNNNNNNNNNNNNNN"},
        {2, 1, "OK", "DUNNNNNNNNNNNNNN"},             {16, 1, "Scanning a long name that runs out of the strip", "DUNNNNNNNNNNNNNU"},
        {0, 2, "Scanning Off", "DUNNNNNNNNNNNNNU"},   {0, 2, "", "NNNNNNNNNNNNNNNN"},
        {5, 1, "W", "NNNNUNNNNNNNNNNN"},
    };
    for (const Call &c : calls) {
        UnitLedStates = QString(128, QLatin1Char('N'));
        UnitLedStates.replace(0, 16, QLatin1String(c.results));
        panel.SetLED(c.n, c.state, QLatin1String(c.caption));
        TLedPanel whole;
        whole.InitLED(QSize(124, 90));
        whole.LedBaseColour = panel.LedBaseColour;
        whole.SetLED(c.n, c.state, QLatin1String(c.caption));
        EXPECT_EQ(panel.Picture(), whole.Picture()) << c.caption;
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
