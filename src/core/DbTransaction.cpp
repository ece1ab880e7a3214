#include "core/DbTransaction.h"

#include "core/Logger.h"
#include "core/StationDb.h"

TDbTransaction::TDbTransaction(StationDb &db) : db_(db)
{
    if (open_ > 0) return;
    QSqlDatabase h = db_.Database1.Handle();
    began_ = h.isValid() && h.transaction();
    if (began_) ++open_;
}

TDbTransaction::~TDbTransaction()
{
    if (began_ && !done_) {
        db_.Database1.Handle().rollback();
        --open_;
    }
}

void TDbTransaction::Commit()
{
    if (!began_ || done_) return;
    done_ = true;
    --open_;
    QSqlDatabase h = db_.Database1.Handle();
    if (!h.commit()) {
        const QString why = DbErrorText(h.lastError(), db_.Kind());
        h.rollback();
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
