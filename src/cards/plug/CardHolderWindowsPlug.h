#pragma once
// The card holder windows' installer: the card holder editor of the edition's database (the
// local tables' editor, or the SQL database's), opened by the menu item "Cardholders1" and the
// database chooser. Polling pauses while an editor is
// open; the desk reader lends the main port back as the local editor closes. Publishes the
// editor for other windows (the service ICardHolderWindows, core/CardHolderWindow.h), and one
// holder's read-only view above the window that asked (the service ICardDetailWindow,
// readers/CardDetailWindow.h).

class TPlugContext;

void InstallCardHolderWindows(TPlugContext &context);
