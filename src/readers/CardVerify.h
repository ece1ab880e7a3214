#pragma once
// The comparison of a reader's uploaded card list with the cards the database gives that
// reader: the verify rows and their error codes, without the database or a window.
//   "0" same slot in both, "1" slots differ, "2" held by the reader but no access there,
//   "3" held by the reader but no such card, "4" has access but not in the reader,
//   "9" has access but expired (server database only).

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// An upload of fewer bytes than this holds no complete record.
constexpr int MinUploadBytes = 17;

struct VerifyRow {
    QString Cardno;
    QString Name;
    QString TzInRdr;
    QString TzInKamuWin;
    bool InRdr = false;
    QString Error;
};

// One card the database gives the reader: its slot there and whether it has expired.
struct ExpectedCard {
    QString card;
    QString name;
    QString slot;
    bool expired = false;
};

struct VerifyOptions {
    bool magicCard = false;   // the card "999999" is left out
    bool tenDigit = false;    // uploaded six-digit numbers are widened
    bool markExpired = false; // expired cards get "9" (server database)
};

struct VerifyResult {
    QList<VerifyRow> rows;
    int compared = 0; // uploaded records compared
};

// The expected rows ("4", or "9" with "Expired - " + name), then each 20-character upload
// record folded in. holderName gives the name of a card the database holds, or nothing.
VerifyResult CompareUpload(const QList<ExpectedCard> &expected, const QByteArray &upload,
                           const std::function<std::optional<QString>(const QString &card)> &holderName,
                           const VerifyOptions &options,
                           const std::function<void(int compared)> &afterRecord = {});
