#include "core/DbTransaction.h"

#include "core/Logger.h"
#include "core/StationDb.h"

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
