#pragma once
// The department and position pick lists (tables user1 and user2) without their window:
// add, rename and delete an entry, refusing blanks, duplicates and entries a card holder
// still uses. A rename carries the new tag to the holders in the same transaction.

#include <QString>
#include <QStringList>

class StationDb;

class TDeptList {
public:
    explicit TDeptList(StationDb &db);

    // "User1" (departments, the default) or "User2" (positions).
    QString ListTable = QStringLiteral("User1");
    QStringList Tags;     // the list, ordered by tag
    int Current = -1;     // the row of the list the grid shows
    QString Edit1;        // the tag being typed while adding or renaming
    bool Adding = false, Renaming = false;

    bool Editing() const { return Adding || Renaming; }
    bool Positions() const { return ListTable.compare(QStringLiteral("User2"), Qt::CaseInsensitive) == 0; }
    QString ListWord() const { return Positions() ? QStringLiteral("Position") : QStringLiteral("Department"); }
    // Button states.
    bool AddEnabled() const { return !Editing(); }
    bool DelEnabled() const { return !Editing() && Current >= 0; }
    QString EditCaption() const;
    QString CloseCaption() const;

    // Reads the list again, keeping the current row on the given tag when there is one.
    bool FormShow(const QString &locate = {});
    void AButtonClick();
    // Edit, or save what is being added or renamed. False when the save was refused or failed.
    bool EButtonClick();
    // Cancels an add or rename; true when the dialog should close.
    bool CbuttonClick();
    // Deletes the current entry after asking. True when it was deleted.
    bool DButtonClick();

private:
    StationDb &db_;
    QString column() const { return Positions() ? QStringLiteral("user2") : QStringLiteral("user1"); }
    QString table() const { return column(); }
    bool save();
    bool renameEverywhere(const QString &from, const QString &to);
    void stopEditing();
};
