#pragma once
// The live table ONLINE: the last 50 transactions for the transaction monitor. When it is
// full the oldest row makes room for the new one.

#include <QDateTime>
#include <QString>
#include <functional>

class StationDb;
struct TSavedTrans;

class TOnlineTable {
public:
    static constexpr int MaxRows = 50;
    explicit TOnlineTable(StationDb &db);

    // The transaction monitor's view of the table: closed before the write when
    // [Options] OnlineCheck is 2, refreshed after every write.
    std::function<void()> closeMonitor;
    std::function<void()> refreshMonitor;

    // Writes one row; type 2 alarm, 4 system message, 1 other. A table that cannot be
    // written is made afresh (empty) and the failure logged; false then.
    bool Append(const TSavedTrans &t, int type);
    // The rows held; -1 when the table cannot be read (logged).
    int RowCount();

private:
    int countRows(); // throws EDatabaseError
    void recover(const TSavedTrans &t, const QDateTime &stamp, const QString &message);
    StationDb &db_;
};
