/*
 * Ties a database transaction to a scope: the constructor tries to begin it, and the destructor
 * rolls it back unless Commit ran.
 */
#include "access/DbTransaction.h"

#include "core/StationDb.h"

TDbTransaction::TDbTransaction(StationDb &db) : db_(db)
{
    QSqlDatabase h = db_.Database1.Handle();
    began_ = h.isValid() && h.transaction();
}

TDbTransaction::~TDbTransaction()
{
    if (began_ && !done_) db_.Database1.Handle().rollback();
}

void TDbTransaction::Commit()
{
    if (!began_ || done_) return;
    // Set before the commit is tried, so that a failed commit is rolled back once, here, and not
    // again by the destructor.
    done_ = true;
    QSqlDatabase h = db_.Database1.Handle();
    if (!h.commit()) {
        const QString why = DbErrorText(h.lastError(), db_.Kind());
        h.rollback();
        throw EDatabaseError(why);
    }
}
