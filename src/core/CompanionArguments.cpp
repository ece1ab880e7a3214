/*
 * Builds launch arguments by setting the minute among random digits; the draws go through
 * boundedDraw, so a missing or out-of-range source counts as 0 and the lengths stay fixed.
 */
#include "core/CompanionArguments.h"

namespace {

// A random number kept within its bound whatever the source gives back.
int boundedDraw(const TRandomBelow &random, int bound)
{
    const int n = random ? random(bound) : 0;
    return n < 0 || n >= bound ? 0 : n;
}

QString minuteDigits(const QTime &now) { return QStringLiteral("%1").arg(now.isValid() ? now.minute() : 0, 2, 10, QLatin1Char('0')); }

} // namespace

QString WebAgentPlainArgument(const TRandomBelow &random, const QTime &now)
{
    return QStringLiteral("%1").arg(boundedDraw(random, 99999), 5, 10, QLatin1Char('0')) + minuteDigits(now);
}

QString DailyAnalysisArgument(const TRandomBelow &random, const QTime &now)
{
    const QString digits = QStringLiteral("%1%2")
                               .arg(boundedDraw(random, 999999), 6, 10, QLatin1Char('0'))
                               .arg(boundedDraw(random, 999999), 6, 10, QLatin1Char('0'));
    const int p = boundedDraw(random, 8);
    // With p 3, digits 123456654321 and minute 07 the parts are 5, 123, 07 and 56654, joined as
    // 51230756654.
    return QString::number(p + 2) + digits.left(p) + minuteDigits(now) + digits.mid(p + 1, 8 - p);
}
