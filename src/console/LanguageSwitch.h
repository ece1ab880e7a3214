#pragma once
// The language switch without its windows: the caption table of the main window (control
// name = text number), the re-captioning of a window's named parts, the reserved words in
// the current language and their conversion throughout the data when the operator changes
// between English and simplified Chinese.

#include <QList>
#include <QString>
#include <functional>

class QObject;
class StationDb;

struct TCaptionEntry {
    const char *Control; // object name; "" is the window's own caption
    int TextNo;
    const char *English = nullptr; // kept while English captions are chosen
};
// The main window's captions; the networked edition adds its server panel's.
QList<TCaptionEntry> MainCaptionTable(bool netEdition);
// Gives every part of root named in table its text (a text that is empty in the loaded
// table leaves the caption as it is). Labels of the server panel take a ":" after it.
void ApplyCaptionTable(QObject *root, const QList<TCaptionEntry> &table, bool englishCaptions);
// The same with a caption lookup of one's own (tests, other windows).
void ApplyCaptionTable(QObject *root, const QList<TCaptionEntry> &table, bool englishCaptions, const std::function<QString(int)> &text);

enum class TWordConversion {
    Skipped,   // nothing to convert, or not allowed here; the language change stands
    Converted, // every replacement made and committed
    Failed     // rolled back: the data is as it was; the change is to be tried again
};

// The translation of one English reserved word into language lid; empty without a row.
QString ReservedWordIn(StationDb &db, int lid, const QString &english);
// The current language's words of "Acc All", "No Acc", "Free Acc", "No Entry", "Free" and
// "All" into the RS words (a word without a row keeps its value).
void ReadReservedWords(StationDb &db, int lid);

// Replaces the reserved words of language prevLID by those of newLID throughout the data,
// in one transaction. Acts only between 0 and 1 outside the networked edition. After the
// commit the plans' picture names follow the language and the attendance program's
// settings file is written; reloadMap then redraws the map.
TWordConversion UpdateReservedWords(StationDb &db, int newLID, int prevLID, bool forceConvert, const std::function<void()> &reloadMap);

// "peskarp.ini" beside the program: [Options] International = on and, when on,
// InternationalFileName = "pzp_gb.txt". False when it could not be written (logged).
bool SetAttendanceLanguage(bool on);

struct TLanguageSwitchHooks {
    // Re-captions the windows from the loaded texts.
    std::function<void()> ApplyCaptions;
    std::function<void()> ReloadMap;
};
// The language switch of start-up (reload 0) and of the preferences (reload 1): loads the
// language file, re-captions, and converts the reserved words when the language changed
// since the last conversion. LanguageID and PrevLID are written only when the conversion did
// not fail. False when the language file could not be loaded (international texts are
// then off).
bool SwitchLanguage(StationDb &db, int reload, const TLanguageSwitchHooks &hooks);
