#pragma once
// Keeps the attendance program's database in step with the station's card holders: the
// attendance cards and their extension rows with department and position codes made on
// demand (Sulcrin, ZarvTime and PZP SQL links), the organisation tree (PZP SQL link), and
// the staging table of the Zolun link. Every value is bound, so descriptions and names with
// quotes are stored and found as they are.

#include <QString>
#include <functional>
#include <optional>

class StationDb;

// The scheme of the codes made from descriptions.
enum class TCodeScheme { Sulcrin, ZarvTime, Zolun };

// The candidates for a code of a description, in the order they are tried: the first one
// of the scheme, then the first letter in upper case followed by 001 to 999.
QString FirstCodeCandidate(const QString &description, TCodeScheme scheme);
QString NumberedCodeCandidate(const QString &description, int n);

struct TDeptPositionCodes {
    QString Department; // the department (Zolun: level) code
    QString Position;
};

struct TAttendanceMirrorHooks {
    // The single-station edition's progress line on the main window, and its restore.
    std::function<void(const QString &)> ShowProgress;
    std::function<void()> RestorePanel;
    // Asks the operator before the whole mirror is rebuilt; true to go on.
    std::function<bool(const QString &question)> Confirm;
};

class TAttendanceMirror {
public:
    explicit TAttendanceMirror(StationDb &db);

    TAttendanceMirrorHooks Hooks;

    // Writes the station's card holders (all, or the one staff number) into the attendance
    // cards and pz_cdext tables; in PZP SQL mode then rebuilds the organisation tree.
    // phantomsRemovable: with [Sulcrin] RemovePhantomCards, attendance cards the station
    // does not have are deleted; otherwise they are only logged.
    void UpdateSulcrinDB(bool pzpSqlMode, const QString &staff, bool phantomsRemovable = true);
    // The department and position codes of two descriptions, made when new. Nothing when
    // the database cannot be read or every code of a description's letter is taken.
    std::optional<TDeptPositionCodes> GetUniqueCodesDeptPosition(const QString &department, const QString &position, bool pzpSqlMode);
    void PreparePZPOrganTree();
    // The menu's Refresh: asks first, then writes every holder again without deleting any
    // attendance row. False when the operator declined or the database failed.
    bool RefreshSulcrin();

    void UpdateZolunDB();
    std::optional<TDeptPositionCodes> Zolun_GetUniqueCodesDeptPosition(const QString &department, const QString &position);

private:
    struct TCodeTable;
    std::optional<QString> uniqueCode(const TCodeTable &table, const QString &description, TCodeScheme scheme, bool withAccessRow);
    bool writeHolder(bool pzpSqlMode, const class TQuery &holder);
    StationDb &db_;
};
