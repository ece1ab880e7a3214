#pragma once
// The main window's alternative screen of large buttons ("Panel4"), its status pictures
// ("Panel1") with the view items that show and hide them, the help menu's home page and web
// agent, and the daily analysis: the launch arguments of the two companion programs are
// made by pure functions so that their layout can be checked.

#include <QString>
#include <QTime>
#include <functional>

class TKamuWinMain;

// A random number from 0 up to, not including, the bound.
using TRandomBelow = std::function<int(int bound)>;

// The web agent's argument before it is scrambled: five random digits, then the minute.
QString WebAgentPlainArgument(const TRandomBelow &random, const QTime &now);
// The daily analysis's 11 characters: twelve random digits (two six-digit numbers) and a
// position p from 0 to 7 give the digit p + 2, the first p random digits, the minute, then
// 8 - p random digits from the (p + 2)-th on.
QString DailyAnalysisArgument(const TRandomBelow &random, const QTime &now);

// Makes both panels and the view and help items, and connects each to its command.
void InstallMainScreenPanels(TKamuWinMain &main);

class TLedPanel;
// The new interface on the status pictures, once the station is shown: the clock (Image1),
// the 4-by-4 LED panel that the polls draw on (Image3), the last-transaction panel or the
// transaction-rate chart (Image4) with the holder's photo beside it (Image5), and the two
// buttons that switch the panel. The LED panel is drawn anew with a new base colour.
void StartNewInterfacePanels(TKamuWinMain &main, TLedPanel &leds);
