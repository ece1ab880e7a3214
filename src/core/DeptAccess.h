#pragma once
// Departmental access groups: for each group the departments (DeptNAcc) and controllers
// (DeptCtrl) its operators may use; "_ALL_" stands for every one. The built-in group "All"
// has no restriction and is never edited or deleted.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

class StationDb;

// The departments and controllers an operator may see and use, as exact lists. All* is set
// for the group "All"; an operator without a row or a group without rows may use none.
struct TOperatorLimits {
    bool AllDepartments = false, AllControllers = false;
    QStringList Departments, Controllers;
    bool Department(const QString &tag) const { return AllDepartments || Departments.contains(tag.trimmed()); }
    bool Controller(const QString &tag) const { return AllControllers || Controllers.contains(tag.trimmed()); }
};
// The operator's departmental access group read from the database.
TOperatorLimits ReadOperatorLimits(StationDb &db, const QString &userId);
// The limits that apply to the operator: his group's when departmental access rights are on
// ([Options] AccessRights), else none.
TOperatorLimits OperatorLimits(StationDb &db, const QString &userId);
// Whether a transaction row (its controller and card) lies within limits: empty when the
// limits hold every row; the cards of the operator's departments are read once, here.
std::function<bool(const QString &device, const QString &card)> LimitsRowFilter(StationDb &db, const TOperatorLimits &limits);
// Whether the holder of staff number staff belongs to one of the limits' departments.
bool StaffWithinLimits(StationDb &db, const TOperatorLimits &limits, const QString &staff);
// The condition "column is one of values", each value bound as mark0, mark1, ... in params;
// a condition that holds for no row when values is empty.
QString LimitCondition(const QString &column, const QStringList &values, QVariantMap &params, const QString &mark);

class TDeptAccess {
public:
    explicit TDeptAccess(StationDb &db);

    // Makes both tables when missing and the rows of "All"; the first time, copies the
    // departments of the older table deptacc (columns D1 to D32) into DeptNAcc.
    void Prepare();
    // The groups (tags of DeptNAcc) in order.
    QStringList Groups();
    // All department tags (user1) and all controller tags (rdrmain), in order.
    QStringList AllDepartments();
    QStringList AllControllers();
    // The rows of a group as stored.
    QStringList GroupDepartments(const QString &tag);
    QStringList GroupControllers(const QString &tag);
    // The group's rows replaced by the ticked departments and controllers.
    bool SaveGroup(const QString &tag, const QStringList &departments, const QStringList &controllers);

    enum class DeleteResult { Ignored, InUse, Declined, Deleted };
    DeleteResult DeleteGroup(const QString &tag);

private:
    QStringList column(const QString &sql, const QString &tag, const char *name);
    StationDb &db_;
};

// The ticks of a check list for a group's rows: "_ALL_" ticks every item; otherwise the
// first item equal to each row is ticked.
QList<bool> TicksForRows(const QStringList &items, const QStringList &rows);
// A tag that cannot be saved: empty after trimming, or "ALL" in any letter case.
bool IsRefusedGroupTag(const QString &tag);

// The values of a quoted comma list ("'A','B''s'", as the departmental lists are kept) as texts.
QStringList QuotedListValues(const QString &list);
