#pragma once
// Holders in bulk on the local database: count holders whose six-digit cards run on from
// first, each with the level given and the PIN "1234" (one statement, however many).

#include <QString>

inline QString NumberedHoldersInsert(int first, int count, const QString &level)
{
    return QStringLiteral("with recursive g(i) as (select 1 union all select i + 1 from g where i < %1) "
                          "insert into cards (staff_number, card_number, name, pin, access_level) "
                          "select 'S' || i, printf('%06d', %2 + i), 'Holder', '1234', '%3' from g")
        .arg(count)
        .arg(first - 1)
        .arg(level);
}
