/*
 * Computes a capped pause by shifting; the limit of 20 prevents int overflow.
 */
#include "core/RetryPause.h"

#include <QtGlobal>

int RetryPause(int failuresInARow, int capSec)
{
    const int cap = capSec > 0 ? capSec : 120;
    if (failuresInARow <= 0) return 0;
    return qMin(cap, 1 << qMin(failuresInARow - 1, 20));
}
