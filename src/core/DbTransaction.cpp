/*
 * Three guards that change the state of a database connection in the constructor and settle it in
 * the destructor, so early returns and exceptions are covered. One holds a transaction, one lowers
 * the sync level of a commit, and one moves the write-ahead log's checkpoints to a background
 * thread. Each remembers whether it really changed something and otherwise leaves the connection
 * alone at the end.
 */
#include "core/DbTransaction.h"

#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Database.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

TDbTransaction::TDbTransaction(StationDb &db) : db_(db)
{
    // With a transaction already open, began_ stays false, which turns Commit and the destructor
    // of this object into no-ops. A failed BeginWork leaves the same state, so Began() is false in
    // both cases.
    if (open_ > 0) return;
    began_ = db_.Database1.BeginWork();
    if (began_) ++open_;
}

TDbTransaction::~TDbTransaction()
{
    if (began_ && !done_) {
        db_.Database1.RollbackWork();
        --open_;
    }
}

void TDbTransaction::Commit()
{
    if (!began_ || done_) return;
    // Marked as ended before the commit is tried: when it fails and throws, the rollback has been
    // done here, and the destructor must neither repeat it nor lower open_ a second time.
    done_ = true;
    --open_;
    QSqlError failed;
    if (!db_.Database1.CommitWork(failed)) {
        const QString why = DbErrorText(failed, db_.Kind());
        db_.Database1.RollbackWork();
        throw EDatabaseError(why);
    }
}

// Also true when this object began nothing, because Commit then returns without doing anything.
bool TDbTransaction::TryCommit(const QString &tag)
{
    try {
        Commit();
        return true;
    } catch (const std::exception &e) {
        DText(999, tag + QLatin1Char(' ') + ExceptionText(e));
        return false;
    }
}

TUnsyncedCommit::TUnsyncedCommit(sqlite3 *db, const QString &tag) : db_(db), tag_(tag), level_(LocalCommitSyncLevel(db))
{
    // A level of 2 becomes 1 and is given back at the end; 0 and 1 stay as they are. -1 records
    // that lowering failed, so the destructor has nothing to restore.
    if (level_ > 1 && !SetLocalCommitSyncLevel(db_, 1)) level_ = -1;
}

TUnsyncedCommit::~TUnsyncedCommit()
{
    if (level_ > 1 && !SetLocalCommitSyncLevel(db_, level_)) TryErrLog(tag_ + QStringLiteral(" commits could not be made to wait for the disk again"));
}

TCheckpointsAside::TCheckpointsAside(StationDb &db) : native_(db.Database1.Kind() == DbKind::Local ? db.Database1.NativeHandle() : nullptr)
{
    if (!native_) return;
    const auto take = [](void *out, int columns, char **values, char **) {
        if (columns == 1 && values[0]) *static_cast<int *>(out) = std::atoi(values[0]);
        return 0;
    };
    // A threshold of 0 means the connection makes no checkpoints of its own. Clearing native_
    // marks the object as inactive for the destructor.
    if (sqlite3_exec(native_, "PRAGMA wal_autocheckpoint", take, &pages_, nullptr) != SQLITE_OK || pages_ <= 0) {
        native_ = nullptr;
        return;
    }
    // What the thread needs of the station's connection is taken here, on the station's thread.
    const QString alias = db.Database1.AliasName;
    const QStringList params = db.Database1.Params;
    std::mutex opened;
    std::condition_variable ready;
    bool started = false, open = false;
    QString failure;
    // The alias and parameters are copied, but the handshake variables are the constructor's
    // locals, so the thread may use them only until it has reported.
    thread_ = std::thread([this, alias, params, &opened, &ready, &started, &open, &failure] {
        static std::atomic<int> serial{0};
        TDatabase own(QStringLiteral("checkpoints_aside%1").arg(++serial));
        own.AliasName = alias;
        own.Params = params;
        QString why;
        // An exception leaving the thread's function would end the program, so the failure is
        // carried back as text.
        try {
            own.Open();
        } catch (const std::exception &e) {
            why = ExceptionText(e);
        }
        sqlite3 *mine = own.NativeHandle();
        {
            const std::lock_guard<std::mutex> held(opened);
            started = true;
            open = mine != nullptr;
            failure = why;
            // Told under the lock: the waiting constructor, whose locals these are, goes on
            // only once this thread no longer touches them.
            ready.notify_one();
        }
        if (!mine) return;
        std::unique_lock<std::mutex> held(m_);
        for (;;) {
            // Wakes after 50 ms or as soon as stop_ is set. The lock is released during the
            // checkpoint so that the destructor can set stop_ meanwhile, and one last checkpoint
            // runs before the loop ends.
            const bool ending = wake_.wait_for(held, std::chrono::milliseconds(50), [this] { return stop_; });
            held.unlock();
            // Copies what the log holds as far as no reader needs the older pages, without
            // waiting for any writer or reader.
            sqlite3_wal_checkpoint_v2(mine, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            held.lock();
            if (ending) break;
        }
    });
    std::unique_lock<std::mutex> held(opened);
    ready.wait(held, [&started] { return started; });
    // Without the thread's connection the station's own checkpoints stay.
    if (!open) {
        // The thread has to be joined here, since destroying a std::thread that is still joinable
        // terminates the program.
        held.unlock();
        thread_.join();
        native_ = nullptr;
        TryErrLog(QStringLiteral("Checkpoints aside: ") + failure);
        return;
    }
    // Switched off only now that the other connection is open, so the log does not grow with
    // nobody to checkpoint it.
    sqlite3_wal_autocheckpoint(native_, 0);
}

TCheckpointsAside::~TCheckpointsAside()
{
    if (!native_) return;
    {
        // Set under the lock so that the change cannot fall between the thread's test of stop_ and
        // its going to sleep, where the notification would be missed.
        const std::lock_guard<std::mutex> held(m_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    sqlite3_wal_autocheckpoint(native_, pages_);
}
