// The new interface's last-transaction panel, clock and transaction-rate chart.
#include "TestSupport.h"

#include "comm/trans/NewInterface.h"
#include "core/IniSettings.h"
#include "platform/Clock.h"

#include <QFile>
#include <QFileInfo>
#include <functional>

namespace {

// The alpha byte is masked off on both sides: pixel() gives an opaque green as 0xFF00FF00, and the
// callers pass plain 0x00FF00.
bool hasColour(const QImage &img, QRgb c)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF)) return true;
    return false;
}

TEST(NewInterfaceTest, PanelColoursByCodeAndAlert)
{
    // Expected colours per code. Codes 0, 9, m and no code give green, 1 and X red. The photo name
    // _ALERT_ is what changes the background, and its row expects white text on 0x800000.
    struct Case {
        char code;
        const char *photo;
        quint32 text, back;
    } cases[] = {
        {'0', "", 0x00FF00, 0}, {'1', "", 0xFF0000, 0}, {'X', "", 0xFF0000, 0}, {'9', "", 0x00FF00, 0},
        {'m', "", 0x00FF00, 0}, {'4', "_ALERT_", 0xFFFFFF, 0x800000}, {'\0', "", 0x00FF00, 0},
    };
    for (const Case &c : cases) {
        // A '\0' in the table becomes a null QChar, the same value the next test passes for a line
        // without a code.
        const QChar code = c.code ? QChar(QLatin1Char(c.code)) : QChar();
        EXPECT_EQ(TNewInterface::PanelTextColour(code, QLatin1String(c.photo)), c.text) << c.code;
        EXPECT_EQ(TNewInterface::PanelBackColour(QLatin1String(c.photo)), c.back) << c.code;
    }
    // IniCfg is global and this test has no fixture to reset it, so the whole struct is copied and
    // put back. With QJ804 enabled the code m turns from the green of the table to red.
    TIniSettings saved = IniCfg;
    IniCfg.QJ804.Enable = true;
    EXPECT_EQ(TNewInterface::PanelTextColour(QLatin1Char('m'), QString()), 0xFF0000u);
    IniCfg = saved;
}

TEST(NewInterfaceTest, PanelLinePhotoAndTheChartButtons)
{
    TempProgramFolder folder;
    folder.write(QStringLiteral("ann.jpg"), "picture");
    TNewInterface ui;
    QStringList photo;
    int panels = 0;
    ui.panelChanged = [&](const QImage &) { ++panels; };
    ui.showPhoto = [&](const QString &f, bool shown) { photo << QFileInfo(f).fileName() + (shown ? "+" : "-"); };
    ui.ShowNewTranPanel(QStringLiteral("DOOR1 31/01 08:05 Lobby 000123 Ann Lee Valid Entry"), QLatin1Char('0'), folder.file(QStringLiteral("ann.jpg")));
    EXPECT_EQ(ui.Panel.size(), ui.PanelSize);
    EXPECT_EQ(ui.Panel.pixel(0, 0) & 0xFFFFFF, 0u);
    EXPECT_TRUE(hasColour(ui.Panel, 0x00FF00));
    // Two calls are expected, in this order: the old photo is hidden with an empty name, then the
    // new one is shown.
    EXPECT_EQ(photo, (QStringList{QStringLiteral("-"), QStringLiteral("ann.jpg+")}));
    // An empty code draws green text and shows no photo.
    photo.clear();
    ui.ShowNewTranPanel(QStringLiteral("Ready"), QChar(), folder.file(QStringLiteral("ann.jpg")));
    EXPECT_EQ(photo, QStringList{QStringLiteral("+")});
    EXPECT_TRUE(ui.PanelPhoto.isEmpty());
    // The chart button: the chart replaces the panel, and lines no longer draw.
    QList<int> history;
    for (int i = 0; i < 60; ++i) history << 0;
    history.last() = 10;
    ui.SpeedButton15Click(history);
    EXPECT_EQ(ui.TranPanelMode, 'C');
    // The chart keeps 5 pixels free on the left and divides the rest into 60 columns of whole
    // pixels. A panel 300 wide would give w = 295 / 60 = 4, and the last count would end at x = 5
    // + 240 = 245.
    const int w = (ui.PanelSize.width() - 5) / 60;
    // A count of 10 reaches the top of the chart.
    EXPECT_EQ(ui.Panel.pixel(5 + 60 * w, 4) & 0xFFFFFF, QColor(120, 135, 0).rgb() & 0xFFFFFF);
    const int before = panels;
    ui.ShowNewTranPanel(QStringLiteral("later"), QLatin1Char('0'), QString());
    EXPECT_EQ(panels, before);
    // Back to the panel: the last line is drawn again.
    ui.SpeedButton14Click();
    EXPECT_EQ(ui.TranPanelMode, 'T');
    // The line that came while the chart was up was not remembered, so "Ready" is still the text
    // to draw.
    EXPECT_EQ(ui.LastPanelText, QStringLiteral("Ready"));
    EXPECT_EQ(panels, before + 1);
    ui.ShowNewClock();
    EXPECT_EQ(ui.Clock.size(), ui.ClockSize);
}

// The clock and the chart are drawn again only when what they show changed: the system timer
// asks for both every second, and a late timer may ask twice within one.
TEST(NewInterfaceTest, TheClockAndTheChartAreDrawnOnlyWhenTheyChange)
{
    TestClock::Set(QDateTime(QDate(2025, 3, 4), QTime(8, 0, 0)));
    TNewInterface ui;
    int clocks = 0, panels = 0;
    ui.clockChanged = [&](const QImage &) { ++clocks; };
    ui.panelChanged = [&](const QImage &) { ++panels; };
    QList<int> history;
    for (int i = 0; i < 60; ++i) history << 0;
    QList<int> busier = history;
    busier.last() = 3;
    // The two numbers are the callbacks expected from this step alone, not running totals.
    struct Step {
        const char *what;
        std::function<void()> step;
        int clocks, panels;
    };
    // The steps share one ui and one clock, so their order matters. Time starts at 08:00:00.000:
    // advancing 400 ms stays in that second, and 600 ms more reaches 08:00:01, where a new drawing
    // is due.
    const Step steps[] = {
        {"the first second", [&] { ui.ShowNewClock(); }, 1, 0},
        {"the same second again", [&] { ui.ShowNewClock(); }, 0, 0},
        {"a later part of that second", [&] { TestClock::Advance(400); ui.ShowNewClock(); }, 0, 0},
        {"the next second", [&] { TestClock::Advance(600); ui.ShowNewClock(); }, 1, 0},
        {"the chart switched on", [&] { ui.SpeedButton15Click(history); }, 0, 1},
        {"the same counts a second later", [&] { ui.InitTranChart(history); }, 0, 0},
        {"a record counted", [&] { ui.InitTranChart(busier); }, 0, 1},
        {"those counts again", [&] { ui.InitTranChart(busier); }, 0, 0},
        {"back to the last line", [&] { ui.SpeedButton14Click(); }, 0, 1},
        {"the chart again with the same counts", [&] { ui.SpeedButton15Click(busier); }, 0, 1},
        {"a smaller panel", [&] { ui.PanelSize = QSize(300, 60); ui.InitTranChart(busier); }, 0, 1},
    };
    for (const Step &s : steps) {
        const int c = clocks, p = panels;
        s.step();
        EXPECT_EQ(clocks - c, s.clocks) << s.what;
        EXPECT_EQ(panels - p, s.panels) << s.what;
    }
    // The counts were unchanged in the last step, so it was the new PanelSize alone that forced
    // the redraw.
    EXPECT_EQ(ui.Panel.size(), QSize(300, 60));
    TestClock::Release();
}

} // namespace
