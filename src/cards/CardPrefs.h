#pragma once
// The card holder preferences (the list order, automatic download and the captions of the
// user fields), what their two dialogs offer and save, the list order as an index of the
// local tables, and what a changed caption clears.

#include <QString>
#include <QStringList>

class StationDb;

struct TCardPrefs {
    QString SortOrder;
    bool AutoDownload = false;
    QString User1, User2, User3, User4;
};

// The one preferences row (the first, when a site has more); false when there is none.
bool LoadCardPrefs(StationDb &db, TCardPrefs &prefs);

// The local tables' dialog: the row edited in place, saved by Save, put back by Cancel.
class TCardPrefEditor {
public:
    explicit TCardPrefEditor(StationDb &db);

    TCardPrefs Prefs;          // the values the controls show
    bool Editing = false;      // a control changed since the last save
    bool SettingChanged = false;

    // "Staff #" .. "Position", then the User3 and User4 captions that are set.
    QStringList SortItems() const;
    // A control changed: the row is being edited.
    void Changed() { Editing = true; }
    // Writes the row; false when the database did not take it (the edit stays).
    bool Save();
    // The stored values come back.
    void Cancel();

private:
    StationDb &db_;
};

// The SQL database's dialog: a sort box over column names, and the caption edits (two, or
// the four extension captions of zw_ini with CardUserFieldsOn).
class TSqlCardPrefEditor {
public:
    explicit TSqlCardPrefEditor(StationDb &db);

    QStringList Items;         // the sort box's entries
    QString SortText;          // the sort box's text
    int SortIndex = -1;        // the chosen entry
    bool AutoDownload = false;
    QStringList Captions;      // the caption edits
    bool SettingChanged = false;

    // The sort order a save writes for the box's state.
    QString SortValue() const;
    bool Save();

private:
    StationDb &db_;
    QStringList itemValues_;   // the stored value of each entry
    QString user1_, user2_;
};

// The index of the local card table for a stored sort order ("" is the primary index).
QString GetSortIndexName(const QString &sortOrder, const TCardPrefs &prefs);
// The index a click on a grid title orders by.
QString TitleClickIndexName(const QString &fieldName);

// What a change of the preferences clears: a changed User3 caption empties the User3
// list and user3 of every holder, a changed User4 caption user4 of every holder.
struct TCaptionClearing {
    bool User3 = false, User4 = false;
};
TCaptionClearing CaptionsChanged(const TCardPrefs &before, const TCardPrefs &after);
// Clears what the change asks for in cardTable; false when a statement failed.
bool ClearChangedUserFields(StationDb &db, const QString &cardTable, const TCaptionClearing &clearing);
