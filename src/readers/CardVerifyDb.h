#pragma once
// The verify table filled from a reader's upload: the reader's levels and slots, its
// expected cards, and the comparison's rows written to USER / userview.

#include "readers/CardVerify.h"

#include <QPair>
#include <QString>
#include <functional>

class StationDb;
class TWireProtocol;

// Where the wire driver writes the upload of user command 19: its own work folder, so
// the comparison reads the very file the driver wrote.
QString UploadFilePath(const TWireProtocol &driver);

class TCardVerifyDb {
public:
    explicit TCardVerifyDb(StationDb &db) : db_(db) {}

    // Level tag and two-digit slot of every level with a row for the reader; levels whose
    // zone is "No Acc" or in none of the reader's slots are left out.
    QList<QPair<QString, QString>> BuildAccessiblilityList(const QString &reader);
    // Every card whose level is one of those, with its slot and whether it has expired.
    QList<ExpectedCard> ProduceReaderCardDB(const QList<QPair<QString, QString>> &levels);
    // Empties the verify table, compares the upload file with the expected cards and
    // stores the rows. count is the number of records compared (0 when it did not start);
    // false when the table could not be written.
    bool ConvertRawDatatoDatabase(const QString &reader, const QString &uploadPath, const VerifyOptions &options,
                                  int &count);

    // Shown after each uploaded record: "Processing n of m".
    std::function<void(const QString &)> ShowProgress;

private:
    StationDb &db_;
};
