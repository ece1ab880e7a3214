#pragma once
// One transaction on the station's database for the life of the object: rolled back unless
// committed. Inside a transaction a caller already holds, it does nothing of its own and
// the caller's transaction decides.

class StationDb;

class TDbTransaction {
public:
    explicit TDbTransaction(StationDb &db);
    ~TDbTransaction();
    TDbTransaction(const TDbTransaction &) = delete;
    TDbTransaction &operator=(const TDbTransaction &) = delete;

    // Throws EDatabaseError when the commit fails (everything is then rolled back).
    void Commit();
    bool Began() const { return began_; }

private:
    StationDb &db_;
    bool began_ = false;
    bool done_ = false;
};
