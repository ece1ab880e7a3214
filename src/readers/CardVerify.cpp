/*
 * Compares the cards expected in a reader with those it uploaded, in two passes over one row list.
 * The first pass lays down a row for each expected card, marked as not in the reader; the second
 * updates those rows or appends new ones, with a hash from card number to row position joining the
 * two.
 */
#include "readers/CardVerify.h"

#include "core/Conversions.h"

#include <QHash>

VerifyResult CompareUpload(const QList<ExpectedCard> &expected, const QByteArray &upload,
                           const std::function<std::optional<QString>(const QString &card)> &holderName,
                           const VerifyOptions &options, const std::function<void(int compared)> &afterRecord)
{
    VerifyResult result;
    // The stored positions stay valid because rows are only appended.
    QHash<QString, qsizetype> index;
    for (const ExpectedCard &e : expected) {
        if (index.contains(e.card)) continue; // one row per card number
        const bool nine = options.markExpired && e.expired;
        index.insert(e.card, result.rows.size());
        result.rows << VerifyRow{e.card, nine ? ("Expired - " + e.name).left(50) : e.name, "00", e.slot, false,
                                 nine ? "9" : "4"};
    }
    for (QByteArray line : upload.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        if (line.size() < 20) continue; // not a whole record
        QString card = QString::fromLatin1(line.left(6));
        const QString slot = QString::fromLatin1(line.mid(18, 2));
        // This must come before the widening, as it tests the six-digit form.
        if (options.magicCard && card == "999999") continue;
        if (options.tenDigit) card = Conv6to10(card);
        ++result.compared;
        if (afterRecord) afterRecord(result.compared);
        if (const auto it = index.constFind(card); it != index.constEnd()) {
            VerifyRow &row = result.rows[*it];
            // With "03" expected, an uploaded "03" gives "0" and "05" gives "1"; an expired card
            // keeps "9" but still gets its reader slot.
            if (row.Error != "9") row.Error = row.TzInKamuWin == slot ? "0" : "1";
            row.InRdr = true;
            row.TzInRdr = slot;
            continue;
        }
        const std::optional<QString> name = holderName ? holderName(card) : std::nullopt;
        index.insert(card, result.rows.size());
        result.rows << VerifyRow{card, name.value_or("Unknown"), slot, "00", true, name ? "2" : "3"};
    }
    return result;
}
