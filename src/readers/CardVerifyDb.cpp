/*
 * Builds the verify table for one reader from the database and the reader's upload file. The
 * reader's access levels are first turned into slots, the cards holding one of those levels become
 * the expected list, and CompareUpload sets that list against the file. The resulting rows then
 * replace the whole content of the verify table in one transaction, so the table holds one
 * reader's comparison at a time.
 */
#include "readers/CardVerifyDb.h"

#include "core/DbTransaction.h"
#include "comm/commands/SlotLookups.h"
#include "comm/wire/WireProtocol.h"
#include "core/CardDates.h"
#include "core/Conversions.h"
#include "core/StationDb.h"
#include "core/Logger.h"
#include "platform/Clock.h"
#include "platform/Paths.h"

#include <QDate>
#include <QFile>

// The two parts are joined as they stand, with no separator added between them.
QString UploadFilePath(const TWireProtocol &driver) { return FindFileNoCase(driver.TmpPath + driver.UserCommFileName); }

QList<QPair<QString, QString>> TCardVerifyDb::BuildAccessiblilityList(const QString &reader)
{
    QList<QPair<QString, QString>> levels;
    TQuery q(db_.Database1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select * from acclvl where reader_tag=:r"), {{"r", reader}}, true)) return levels;
    TSlotLookups slots(db_);
    // An empty handler takes the lookup's messages, so a time zone without a slot is passed over
    // quietly in the loop below.
    slots.ShowMessage = [](const QString &) {};
    for (; !q.Eof(); q.Next()) {
        const int slot = slots.GetTZNo(reader, q.FieldByName("acc_Tz").AsString().trimmed());
        if (slot < 1) continue;
        // Slots are later compared as text with two characters of the upload, so the zero padding
        // matters: slot 3 must become "03" to match.
        levels << qMakePair(q.FieldByName("acc_tag").AsString(), QString::asprintf("%2.2d", slot));
    }
    return levels;
}

QList<ExpectedCard> TCardVerifyDb::ProduceReaderCardDB(const QList<QPair<QString, QString>> &levels)
{
    QList<ExpectedCard> cards;
    // Without a usable level no card is expected, and each record compared later ends up as a card
    // without access or an unknown one.
    if (levels.isEmpty()) return cards;
    TQuery q(db_.Database1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select * from cards order by card_number"), true)) return cards;
    // Expired as every path that installs or removes a card judges it: from its expiry day on.
    const QDate today = Date();
    for (; !q.Eof(); q.Next()) {
        const QString level = q.FieldByName("access_level").AsString().trimmed();
        for (const auto &l : levels) {
            // Both sides are trimmed so that padding in either column cannot hide a match. The
            // first matching level gives the slot and ends the search, which keeps a card from
            // being listed twice.
            if (l.first.trimmed() != level) continue;
            cards << ExpectedCard{q.FieldByName("card_number").AsString(), q.FieldByName("name").AsString(), l.second,
                                  CardExpiredOn(CardDateOf(q.FieldByName("expiry_date")), today)};
            break;
        }
    }
    return cards;
}

bool TCardVerifyDb::ConvertRawDatatoDatabase(const QString &reader, const QString &uploadPath,
                                             const VerifyOptions &options, int &count)
{
    count = 0;
    // Tells the log line in the catch block how far the work got: 2 levels, 3 cards, 4 file and
    // comparison, 5 writing the table.
    int step = 2;
    try {
        const auto levels = BuildAccessiblilityList(reader);
        step = 3;
        const auto expected = ProduceReaderCardDB(levels);
        step = 4;
        QFile f(uploadPath);
        QByteArray upload;
        // A file that does not open is compared as an empty upload: the expected rows keep "4" or
        // "9" and count stays 0.
        if (f.open(QIODevice::ReadOnly)) upload = f.readAll();
        int received = 0;
        // Only the total for the progress text. It includes "999999" records, which the comparison
        // may leave out, so the running number can end below it.
        for (const QByteArray &line : upload.split('\n'))
            if (line.trimmed().size() >= 20) ++received;
        const bool server = db_.Kind() == DbKind::Server;
        VerifyOptions opts = options;
        // The database kind decides this, whatever the caller set in options.
        opts.markExpired = server;
        const VerifyResult result = CompareUpload(
            expected, upload,
            [this](const QString &card) -> std::optional<QString> {
                TQuery c(db_.Database1.DatabaseName);
                if (!db_.RunSQL(c, QStringLiteral("select name from cards where card_number=:c"), {{"c", card}}, true))
                    return std::nullopt;
                return c.FieldByName("name").AsString();
            },
            opts,
            [this, received](int n) {
                if (ShowProgress)
                    ShowProgress(QStringLiteral("Processing ") + QString::number(n) + QStringLiteral(" of ") +
                                 QString::number(received));
            });
        step = 5;
        // Emptied and refilled as one: a half-written verify table would show cards as missing.
        TDbTransaction tx(db_);
        // USER locally, userview on the server.
        const QString table = server ? QStringLiteral("userview") : QStringLiteral("\"USER\"");
        TQuery q(db_.Database1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("delete from ") + table, false)) return false;
        for (const VerifyRow &row : result.rows) {
            // The server table takes the flag as "Y" or "N", the local one as a boolean.
            const QVariant inRdr = server ? QVariant(row.InRdr ? "Y" : "N") : QVariant(row.InRdr);
            if (!db_.RunSQL(q,
                            QStringLiteral("insert into ") + table +
                                QStringLiteral(" (Cardno, Name, TzInRdr, TzInKamuWin, InRdr, Error) "
                                               "values (:c, :n, :r, :k, :i, :e)"),
                            {{"c", row.Cardno}, {"n", row.Name}, {"r", row.TzInRdr}, {"k", row.TzInKamuWin}, {"i", inRdr},
                             {"e", row.Error}},
                            false))
                return false;
        }
        // Reached only when every row was inserted; a failed statement returns earlier, with
        // nothing committed and count still 0.
        tx.Commit();
        count = result.compared;
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ConvertRaw>") + ExceptionText(e) + " [" + QString::number(step) + "]");
        return false;
    }
}
