/*
 * Turns the number of a device command into the letters sent on the wire and into a readable text.
 * The lookups by number scan one constant table through findRow, so they differ only in the column
 * they read and in what they give for an unknown number. The table has static storage, so the
 * pointer handed out by UserCommandTable stays valid for the whole run.
 */
#include "comm/wire/UserCommandTable.h"

#include <iterator>

namespace {
// Letters are not unique: "SA" belongs to numbers 9, 10 and 27, and "AC", "DC" and "GD" appear
// twice each, so a number can't be found back from its letters. Keep the texts in Latin-1, as the
// lookups convert them with fromLatin1.
const TUserCommandRow Rows[] = {
    {0, "AC", "Install Card"},
    {1, "DC", "Delete Card"},
    {2, "VP", "Install Pin"},
    {3, "SH", "Holiday"},
    {4, "HD", "Holiday"},
    {5, "SC", "Date/Time"},
    {6, "CC", "Customer Code/Pin Offset"},
    {7, "ST", "Timer"},
    {8, "AT", "Time Zone"},
    {9, "SA", "Anti-Passback Delay"},
    {10, "SA", "Lift Auto-Lock Release Time Zone"},
    {11, "SD", "Auto-Lock Release Time Zone"},
    {12, "PZ", "Auto-Pin Diabled Time Zone"},
    {13, "PR", "Pulse Open"},
    {14, "SP", "Door Parameter"},
    {15, "LG", "Pin Length for Pin Code Entry"},
    {16, "PC", "Pin Codes for Pin Code Entry"},
    {17, "CZ", "Clear Card DB"},
    {18, "TZ", "Clear Transaction DB"},
    {19, "RC", "Upload Card DB"},
    {20, "LS", "Set Lot Size"},
    {21, "CF", "Set Full Sign"},
    {22, "CT", "Set Running Counter"},
    {23, "RA", "Clear Anti-Passback"},
    {24, "LH", "Reset Anti-Passback Time"},
    {25, "PB", "Anti-Passback Mode"},
    {26, "FZ", "Floor Zone"},
    {27, "SA", "Auto-Floor Selection Bypass Time Zone"},
    {28, "", ""}, // carries no command
    {29, "DC", "Remove wrong cards"},
    {30, "ON", "On Output"},
    {31, "OF", "Off Output"},
    {32, "OT", "Output Timezone"},
    {33, "AR", "Arm Sensor"},
    {34, "DS", "Disarm Sensor"},
    {35, "AS", "Include Sensor"},
    {36, "IS", "Exclude Sensor"},
    {37, "IT", "Sensor Timezone"},
    {38, "AC", "Install Card"},
    {39, "LR", "Lock Release Time"},
    {40, "", "Error"},
    {41, "MS", ""},
    {42, "PE", "Pin Code Entry"},
    {43, "UT", "Update Card Time Zone"},
    {44, "XI", "Retrieve Image"},
    {45, "XP", "Set Camera Configuration"},
    {46, "XE", "Retrieve Event Frames"},
    {47, "SL", "Daylight Saving"},
    {48, "ID", "Install Dup Card"},
    {49, "DD", "Delete Dup Card"},
    {50, "GD", "Clear Dup Card"},
    {51, "GD", "List Dup Card"},
    {52, "KT", "Keylock Retry"},
};

const TUserCommandRow *findRow(int number)
{
    for (const TUserCommandRow &r : Rows)
        if (r.Number == number) return &r;
    return nullptr;
}
} // namespace

const TUserCommandRow *UserCommandTable(int &rowCount)
{
    rowCount = int(std::size(Rows));
    return Rows;
}

QString UserCommandCode(int number)
{
    const TUserCommandRow *r = findRow(number);
    return r ? QString::fromLatin1(r->WireCommand) : QString();
}

// A row with an empty text gives that empty text, not "Unknown": numbers 28 and 41 return an empty
// string, while 53 has no row and returns "Unknown".
QString UserCommandName(int number)
{
    const TUserCommandRow *r = findRow(number);
    return r ? QString::fromLatin1(r->Description) : QStringLiteral("Unknown");
}

QString UserCommandDescription(int number)
{
    const TUserCommandRow *r = findRow(number);
    return r ? QString::fromLatin1(r->Description) : QString();
}
