#pragma once
// The texts of the system information window and the about box, and the rights of the two
// picker windows.

#include <QString>

class StationDb;

// "," before every group of three characters counted from the right ("1234567" gives
// "1,234,567"); three characters or fewer come back unchanged.
QString GroupThousands(const QString &digits);

struct TSysInfoTexts {
    QString CurrentDirectory;
    QString FreeDiskK;      // grouped
    QString TotalDiskK;     // grouped
    QString Transactions;   // empty when the server keeps no statistics for trans
    QString Cards;
};
// The drive of the current folder, and the sizes of the card and transaction tables.
TSysInfoTexts ReadSysInfo(StationDb &db);
// Kilobytes of a byte count as the window shows them (64-bit division, grouped).
QString KBytesText(qint64 bytes);

struct TAboutTexts {
    QString Caption, Title, Version, Owner;
};
// The about box's texts; company is [OEM] Company of the settings table (SQL database only).
TAboutTexts AboutTexts(const QString &editionName, const QString &version, const QString &company);
// The station's logo picture file (the program folder's "Misc/logo.bmp", in any letter
// case); empty when there is none.
QString StationLogoFile();
// The month log file a click on the logo opens.
QString AboutLogFile();
