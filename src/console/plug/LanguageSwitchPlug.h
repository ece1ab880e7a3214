#pragma once
// The language switch's installer: the switch (ILanguageSwitch, at start-up and from the
// preferences) loads the language file and re-captions the main window and the
// console's windows (the transactions window, the map window, the latest photo), and reloads
// the map's floor plans. It reaches the console's windows of two folders, so it is a library
// of its own above them.

class TPlugContext;

void InstallLanguageSwitch(TPlugContext &context);
