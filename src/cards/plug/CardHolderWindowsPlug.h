#pragma once
// The card holder windows' installer: the card holder editor of the edition's database (the
// local tables' editor, or the SQL database's), opened by the menu item "Cardholders1" and the
// database chooser. Polling pauses while an editor is
// open; the desk reader lends the main port back as the local editor closes. Publishes
// TCardHolderWindows as a part, and one holder's read-only view above the window that asked
// (the service ICardDetailWindow, readers/CardDetailWindow.h).

class QWidget;
class TPlugContext;

class TCardHolderWindows {
public:
    explicit TCardHolderWindows(TPlugContext &context) : ctx_(context) {}
    // Opens the editor in the main window's work area (or, the alternative card screen set,
    // as a window of its own); nullptr when it could not be opened.
    QWidget *Open();

private:
    TPlugContext &ctx_;
};

void InstallCardHolderWindows(TPlugContext &context);
