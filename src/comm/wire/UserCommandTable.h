#pragma once
// The numbered device commands every part of the station sends through the wire driver.

#include <QString>

struct TUserCommandRow {
    quint8 Number;
    const char *WireCommand; // two letters; empty for number 40
    const char *Description;
};

// Rows in table order, one per number 0 to 52 (53 rows; 28 carries no command).
const TUserCommandRow *UserCommandTable(int &rowCount);
// Wire command of the first row with that number; empty when absent.
QString UserCommandCode(int number);
// Description of the first row with that number; "Unknown" when absent.
QString UserCommandName(int number);
// Description of the first row with that number; empty when absent (the trace of a
// placed command at debug level 13).
QString UserCommandDescription(int number);
