#pragma once
// The main window's commands of its control, database, report, view and help menus and of
// its button bar: each opens its window or makes the named call of the subsystem that will
// own the window.

class QBoxLayout;
class QString;
class QWidget;
class TKamuWinMain;

// The database button: the picker of the four editors (each enabled by its right), then the
// chosen one.
void ShowDatabaseChoice(TKamuWinMain &main);
// The access report selection; the controllers are polled while it is open.
void ShowAccessReports(TKamuWinMain &main);
// The help button's picker (contents or the about box) and the help menu's contents.
void ShowHelpChoice(TKamuWinMain &main);
void ShowHelpContents(TKamuWinMain &main);
// Offers "Contents" and the map's Help button only with the help file installed.
void OfferHelpContents(TKamuWinMain &main);
// The transaction window: the button bar's and the view menu's.
void ShowTransactionWindow(TKamuWinMain &main);
// The server panel's commands: its "Settings" button (the server settings action, which
// the rights enable) and its transaction counter, whose double click shows the text console
// while [Options] Debug is 7093.
void AddServerPanelCommands(TKamuWinMain &main, QWidget *panel, QBoxLayout *layout);
