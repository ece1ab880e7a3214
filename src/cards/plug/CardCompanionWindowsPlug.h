#pragma once
// The card holder editors' companion windows (list editor, temporary card, picture, snapshot)
// answering the editors' named calls; removed as the main window goes.

class TPlugContext;

void InstallCardCompanionWindows(TPlugContext &context);
