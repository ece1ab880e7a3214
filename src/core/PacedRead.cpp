#include "core/PacedRead.h"

#include "core/LongWork.h"
#include "platform/Query.h"

bool OpenAtPace(TQuery &q, TLongWork &work)
{
    if (!work.Report(0)) return false;
    if (!q.OpenPaced([&work](qint64 rows) { return work.Step(rows); })) return false;
    if (work.Report(q.RecordCount())) return true;
    q.Close();
    return false;
}
