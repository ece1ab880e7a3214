#pragma once
// The card holder editors' companion windows (list editor, temporary card, picture, snapshot),
// published as ICardHolderDialogs (cards/CardHolderDialogs.h); withdrawn as the main window goes.

class TPlugContext;

void InstallCardCompanionWindows(TPlugContext &context);
