/*
 * Compares the duplicate-card list one controller holds with the register in MDupCard, and sends
 * the commands that bring the controller into line. Retrieve has the list written to a reply file,
 * loads the register into Rows and lets CompareDupList set the remarks. Rectify chooses what to
 * clear and install from those remarks, so it acts on whatever Rows held last, and after a success
 * it retrieves again. Commands all pass through send, which hands the entry to install over in the
 * command layer's shared data.
 */
#include "cards/DupCardVerify.h"

#include "comm/commands/CommandData.h"
#include "comm/commands/CommandGlobals.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/WireProtocol.h"
#include "core/AuditTrail.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "platform/Paths.h"
#include "platform/Query.h"

#include <QFile>

namespace {
const QString kOK = QStringLiteral("OK"), kNotMatched = QStringLiteral("Not Matched"),
              kNotFound = QStringLiteral("Not Found"), kPhantom = QStringLiteral("Phantom");
}

QVector<TDupRow> DisplayMasterID(StationDb &db, const QString &mode)
{
    TQuery q(db.Database1.DatabaseName);
    q.SetSQL(QStringLiteral("select * from MDupCard where RefNo='*' order by FullID"));
    q.Open();
    QVector<TDupRow> rows;
    for (q.First(); !q.Eof(); q.Next()) {
        TDupRow r;
        r.no = QString::number(rows.size() + 1);
        r.masterId = q.FieldByName(QStringLiteral("FullID")).AsString().trimmed();
        r.masterCard = q.FieldByName(QStringLiteral("card_number")).AsString().trimmed();
        // Stands for every row until CompareDupList meets its identifier, so rows the controller
        // never mentions keep this remark.
        if (mode == QLatin1String("R")) r.remark = kNotFound;
        rows.append(r);
    }
    return rows;
}

int CompareDupList(QVector<TDupRow> &rows, const QByteArray &list)
{
    // Whole entries only: 45 bytes give 2, and the last 5 are ignored.
    const int entries = int(list.size() / 20);
    // Phantom rows are appended while the loop runs; searching only up to this count keeps later
    // entries from matching them.
    const qsizetype registered = rows.size();
    for (int i = 0; i < entries; ++i) {
        // For i = 1 this takes bytes 20 to 39: the identifier from 20 to 27, the card from 28 to
        // 33. The remaining six bytes are not compared.
        const QByteArray entry = list.mid(i * 20, 20);
        const QString id = QString::fromLatin1(entry.left(8)).trimmed();
        const QString card = QString::fromLatin1(entry.mid(8, 6)).trimmed();
        qsizetype at = -1;
        for (qsizetype r = 0; r < registered && at < 0; ++r)
            if (rows[r].masterId == id) at = r;
        if (at < 0) {
            rows.append(TDupRow{QString(), QString(), QString(), id, card, kPhantom});
            continue;
        }
        rows[at].ctrlId = id;
        rows[at].ctrlCard = card;
        rows[at].remark = rows[at].masterCard == card ? kOK : kNotMatched;
    }
    return entries;
}

bool TDupCardVerify::SendMDupCard(const QString &kind, const QString &card)
{
    try {
        if (!commands_) return false;
        // A clear needs no register entry, so it goes out before the look-up; an install of a card
        // without a current entry is refused below.
        if (kind == QLatin1String("C")) return send(50, card);
        TQuery q(db_.Database1.DatabaseName);
        q.SetSQL(QStringLiteral("select * from MDupCard where card_number=:c and RefNo='*'"));
        q.SetParam(QStringLiteral("c"), card);
        q.Open();
        if (q.IsEmpty()) return false;
        // The fields are joined as read, without the trimming DisplayMasterID applies, so any
        // padding stays in the entry sent.
        DupEntryText = q.FieldByName(QStringLiteral("FullID")).AsString() + q.FieldByName(QStringLiteral("card_number")).AsString() +
                       q.FieldByName(QStringLiteral("Reserved")).AsString() + q.FieldByName(QStringLiteral("ANo")).AsString();
        return send(48, card);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MDC.Send>") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool TDupCardVerify::send(quint8 code, const QString &card)
{
    if (!commands_) return false;
    const TReaderTarget target = TReaderTarget::One(Controller);
    TSendCommandArgs args;
    args.FromCard = args.ToCard = card;
    args.ReaderTable = QStringLiteral("rdrmain");
    // The command data builder takes the entry to install from its own field.
    QByteArray &entry = commands_->Data().DupCardText;
    // Filled for an install only and emptied once the call returns, so that a later command does
    // not find this entry in the shared data.
    entry = code == 48 ? DupEntryText.toUtf8() : QByteArray();
    const bool ok = commands_->Send_Command(code, target, args);
    entry.clear();
    return ok;
}

// Resolved each time: the name's letter case is that of the file found, if any.
QString TDupCardVerify::replyFile() const
{
    return commands_ ? FindFileNoCase(commands_->Drv.TmpPath + commands_->Drv.UserCommFileName) : QString();
}

void TDupCardVerify::clearAbortFlag()
{
    if (commands_) commands_->Engine.SetAbortFlag(false);
}

QString TDupCardVerify::Retrieve()
{
    QString message;
    const bool kept = ScanningOn;
    SavedScanningOn = ScanningOn;
    try {
        Rows.clear();
        WriteToAuditTrail(db_, QStringLiteral("MIFARE Verify"), Controller);
        // Removes the reply of an earlier retrieve, which could otherwise be read below as this
        // controller's answer.
        if (commands_) QFile::remove(replyFile());
        if (!send(51, QString())) {
            message = QStringLiteral("Failed to retrieve !");
        } else {
            Rows = DisplayMasterID(db_, QStringLiteral("R"));
            QByteArray list;
            QFile f(replyFile());
            // Line breaks are dropped before the text is cut into entries, because CompareDupList
            // counts in steps of 20 from the start and one stray character would shift every entry
            // after it.
            if (f.open(QIODevice::ReadOnly))
                for (const QByteArray &line : f.readAll().split('\n')) list += QByteArray(line).replace('\r', "");
            if (CompareDupList(Rows, list) == 0) message = QStringLiteral("Empty Dup.List Found in Controller.");
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MDC.Retrieve>") + QString::fromUtf8(e.what()));
    }
    // The catch above does not rethrow, so scanning is restored and the abort flag cleared after a
    // logged exception too.
    ScanningOn = kept;
    clearAbortFlag();
    return message;
}

QString TDupCardVerify::Rectify()
{
    QString message;
    const bool kept = ScanningOn;
    SavedScanningOn = ScanningOn;
    bool sent = false, failed = false;
    try {
        bool clear = false;
        // One phantom or mismatched row is enough to clear the whole list. With OK, Not Matched
        // and Not Found rows, the list is cleared and all three cards are installed; with only OK
        // and Not Found, nothing is cleared and just the missing card is sent.
        for (const TDupRow &r : std::as_const(Rows)) clear = clear || r.remark == kPhantom || r.remark == kNotMatched;
        if (clear) {
            sent = true;
            failed = !SendMDupCard(QStringLiteral("C"), QStringLiteral("000001"));
        }
        // After a clear the controller holds nothing: the entries that matched go back too,
        // so that it ends with the whole register.
        for (const TDupRow &r : std::as_const(Rows)) {
            // The first refused command ends the run, leaving the later rows unsent.
            if (failed) break;
            const bool install = r.remark == kNotMatched || r.remark == kNotFound || (clear && r.remark == kOK);
            if (!install) continue;
            sent = true;
            failed = !SendMDupCard(QStringLiteral("I"), r.masterCard);
        }
        message = !sent ? QStringLiteral("Nothing to rectify !") : failed ? QStringLiteral("Failed to Rectify !") : QStringLiteral("Rectified !");
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MDC.Rectify>") + QString::fromUtf8(e.what()));
        failed = true;
    }
    ScanningOn = kept;
    clearAbortFlag();
    if (sent && !failed) {
        // Replaces Rows with what the controller now reports. An empty list is no failure here:
        // when all rows were phantoms, the clear alone leaves nothing, and the message stays
        // "Rectified !".
        const QString again = Retrieve();
        if (!again.isEmpty() && again != QLatin1String("Empty Dup.List Found in Controller.")) return again;
    }
    return message;
}
