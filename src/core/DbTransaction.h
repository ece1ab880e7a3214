#pragma once
// One transaction on the station's database for the life of the object: rolled back unless
// committed. Nested inside another TDbTransaction it does nothing of its own and the outer
// one decides (a caller may wrap several compile calls in one).

#include <QString>

class StationDb;

class TDbTransaction {
public:
    explicit TDbTransaction(StationDb &db);
    ~TDbTransaction();
    TDbTransaction(const TDbTransaction &) = delete;
    TDbTransaction &operator=(const TDbTransaction &) = delete;

    // Throws EDatabaseError when the commit fails (everything is then rolled back).
    void Commit();
    // Commit() for callers that answer with a result: a failure is logged with the caller's
    // tag (everything is then rolled back) and gives false.
    bool TryCommit(const QString &tag);
    bool Began() const { return began_; }

private:
    StationDb &db_;
    bool began_ = false;
    bool done_ = false;
    static inline int open_ = 0; // transactions begun and not yet ended
};
