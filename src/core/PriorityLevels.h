#pragma once
// Priority levels: named sets of yes/no rights F1 to F28 (table priority) and the 19 web
// rights of each level (table webacc). "All" is the administrator level and is never edited
// or deleted.

#include <QList>
#include <QString>
#include <QStringList>
#include <array>

class StationDb;

// The rights of the logged-in operator, one per right F1 to F28 (index 0 unused) plus
// ExitAllowed. All false until an operator's level has been read.
struct TPriorityRights {
    std::array<bool, 29> F{};
    bool ExitAllowed = false;
    bool operator[](int right) const { return right >= 1 && right <= 28 && F[right]; }
};
inline TPriorityRights PriorityRights;
// Whether the logged-in operator holds right Fn (1 to 28); none before the first login.
inline bool OperatorHasRight(int right) { return PriorityRights[right]; }

// Reads the level's rights: all false and ExitAllowed set, then the row's rights when a row
// exists (locally yes/no fields; on the server only "Y" grants). False when no row was read:
// the operator keeps only logout and exit.
bool ReadPriorityRights(StationDb &db, const QString &tag, TPriorityRights &rights);

// The rights columns in the order the server statements list them (F11 is kept by no dialog).
inline constexpr std::array<int, 27> PriorityColumnOrder{1, 2, 3, 4, 5, 6, 7, 25, 8, 9, 26, 27, 12, 13,
                                                         14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 10, 28};

// The web check boxes and the positions (1-based) of the option text each writes; the last
// position listed is the one read back.
struct TWebBox {
    const char *caption;
    std::array<int, 3> positions; // 0 = unused
};
inline constexpr std::array<TWebBox, 15> WebBoxes{{
    {"Cards", {1, 0, 0}},
    {"Controllers", {2, 0, 0}},
    {"Timer/Time Zone/Access Level", {3, 4, 5}},
    {"Department/Position", {7, 6, 0}},
    {"Holiday", {8, 0, 0}},
    {"Pulse Door Open", {9, 0, 0}},
    {"Send Parameters", {10, 0, 0}},
    {"Send Control Signal", {11, 0, 0}},
    {"Install Cards", {12, 0, 0}},
    {"Delete Cards", {13, 0, 0}},
    {"Verify and Rectify Cards", {14, 0, 0}},
    {"Access Report", {15, 0, 0}},
    {"TMS Report", {16, 0, 0}},
    {"Floor Zone/Floor Access", {17, 18, 0}},
    {"Online Transactions", {19, 0, 0}},
}};
using TWebBoxValues = std::array<bool, 15>;

// 19 characters, "Y" where a box that writes the position is ticked, else "N".
QString WebOptionText(const TWebBoxValues &boxes);
// The boxes read back from an option text; missing positions read unticked.
TWebBoxValues WebBoxesFromText(const QString &options);

struct TPriorityLevel {
    QString Tag;
    std::array<bool, 29> F{}; // index 1..28
    TWebBoxValues Web{};
};

// Caption, localised text number and group of each right in the dialog (index 1..28; F11 has
// no box). server chooses the SQL dialog's captions.
struct TRightBox {
    QString caption;
    int textNo = 0;
    QString group;
    bool hidden = false;
};
TRightBox RightBox(int right, bool server);

class TPriorityLevels {
public:
    explicit TPriorityLevels(StationDb &db);

    // Tags in order.
    QStringList Tags();
    // The level and its web rights; false when there is no such level.
    bool Load(const QString &tag, TPriorityLevel &level);
    // "PRIO" + three digits of the number of levels plus one.
    QString NextTag();

    enum class SaveResult { Saved, ReadOnly, AlreadyDefined, Failed };
    // Writes a level (adding: a new one). "All" is refused with "Read Only."; a new tag that
    // exists with tag + " Is Already Defined.".
    SaveResult Save(const TPriorityLevel &level, bool adding);
    enum class DeleteResult { Deleted, ReadOnly, Declined, Failed };
    DeleteResult Delete(const QString &tag);

    // The statements in the column order of the server (the tag is the bound value :tag).
    static QString UpdateStatement(const TPriorityLevel &level, bool server);
    static QString InsertStatement(const TPriorityLevel &level, bool server);

private:
    bool server() const;
    bool saveWebRights(const TPriorityLevel &level);
    StationDb &db_;
};

// True for the built-in administrator level (exact text "All").
bool IsAdministratorLevel(const QString &tag);
