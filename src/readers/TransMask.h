#pragma once
// The 30-position transaction masks of a reader (Log_Trans, Alarm_Trans, Sbar_Trans,
// Photo_Trans): position 1 to 10 the codes "0" to "9", 11 to 27 "A" to "Q", 28 "Y",
// 29 "X", 30 "U". "1" switches the code on, "0" off.

#include <QString>
#include <QStringList>
#include <array>

class StationDb;

constexpr int TransMaskLength = 30;
using TMaskBoxes = std::array<bool, TransMaskLength>;

// Modes of the mask editor: the reader modes read and write one column of the reader's
// row; any other mode edits a text handed in and out.
enum TTransMaskMode : int { MaskLog = 1, MaskSbar = 4, MaskPhoto = 5, MaskAlarm = 12, MaskReport = 13 };

bool IsReaderMaskMode(int mode);
// "Log_Trans", "Sbar_Trans", "Photo_Trans" or "Alarm_Trans"; empty for the text mode.
QString MaskColumn(int mode);

// The ticks of a mask: "0" not ticked, "1" and "3" ticked, any other character ticked
// only in the log mode. A short mask reads as padded with "0"; one longer than 30
// characters gives its first 30.
TMaskBoxes MaskBoxes(const QString &mask, int mode);
// The mask of the ticks, thirty characters.
QString MaskFromBoxes(const TMaskBoxes &boxes);

// The captions of the thirty boxes ("0 Valid Entry" .. "U System User"); localised texts
// 325 to 354 with the international option.
QStringList MaskCaptions(bool intl);
// The dialog caption of a mode for a reader tag.
QString MaskDialogCaption(int mode, const QString &tag, bool intl);

// Saves a mask into the reader's column; the value is bound. False (logged) when the
// statement failed.
bool SaveReaderMask(StationDb &db, int mode, const QString &tag, const QString &mask);
// Reads the reader's mask column; false when the reader is not there.
bool ReadReaderMask(StationDb &db, int mode, const QString &tag, QString &mask);
