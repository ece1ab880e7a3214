#pragma once
// The printer port that transaction lines are written to one at a time.

#include <QString>

// The file a printer name stands for: "PRN" and "LPT1" to "LPT3" are the line-printer
// devices /dev/lp0 to /dev/lp2; a name without a folder lies in the program folder; any
// other path is taken as it is.
QString LinePrinterPath(const QString &name);
// True for the names that stand for a printer device (written afresh, never appended).
bool IsPrinterDeviceName(const QString &name);
