#include "core/DbTransaction.h"

#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Database.h"

TDbTransaction::TDbTransaction(StationDb &db) : db_(db)
{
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
    done_ = true;
    --open_;
    QSqlError failed;
    if (!db_.Database1.CommitWork(failed)) {
        const QString why = DbErrorText(failed, db_.Kind());
        db_.Database1.RollbackWork();
        throw EDatabaseError(why);
    }
}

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
    if (level_ > 1 && !SetLocalCommitSyncLevel(db_, 1)) level_ = -1;
}

TUnsyncedCommit::~TUnsyncedCommit()
{
    if (level_ > 1 && !SetLocalCommitSyncLevel(db_, level_)) TryErrLog(tag_ + QStringLiteral(" commits could not be made to wait for the disk again"));
}
