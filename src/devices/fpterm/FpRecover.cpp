// Two side roads into the first family's templates: the recovery of everything one
// terminal holds into a folder of files, and the import of templates that the USB-scanner
// tool left in table ImgF8.
#include "devices/fpterm/FpTerminals.h"

#include "core/AuditTrail.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/TextScramblers.h"
#include "platform/DurableFile.h"
#include "platform/GuardedPath.h"
#include "platform/QueryFields.h"
#include "core/ClientMessages.h"
#include "core/TypedServices.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace fprecover_unit {
// Ten zeroes is the text that "%10.10u" makes of card number 0, so a comparison with this value
// tells a user without a card from one with a card.
const QString kNoCardRec = QStringLiteral("0000000000");
// The longest template text a row can carry: 16 pieces of 250 characters.
constexpr int kMaxScanHex = 16 * 250;

// Compares with the plain characters '0' to '9' because the Unicode digit test would also accept
// digits of other scripts. An empty text fails, so callers need no separate test for a blank
// field.
bool scanDigits(const QString &s)
{
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return !s.isEmpty();
}

// Hex text to bytes; lower-case digits accepted. False for an odd length or any other
// character.
bool scanHexBytes(const QString &text, QByteArray &out)
{
    // Pairs are appended as they decode, so after a false result out may hold the bytes before the
    // bad character. Empty text is valid and gives true with no bytes. Example: "0aF3" becomes the
    // two bytes 0x0A and 0xF3.
    out.clear();
    if (text.size() % 2 != 0) return false;
    for (int i = 0; i < text.size(); i += 2) {
        const int hi = HexDigitValue(text[i].toUpper()), lo = HexDigitValue(text[i + 1].toUpper());
        if (hi < 0 || lo < 0) return false;
        out += char(quint8(hi * 16 + lo));
    }
    return true;
}
} // namespace fprecover_unit

using namespace fprecover_unit;

// Builds one line of the recovered list: the user key, the scrambled record, then a fixed '0'. The
// record has the same layout as TFpTemplateStore::MakeRecord, card, mode letter and PIN, so card
// 0001234567 with mode P and password 5678 is scrambled from "0001234567P5678". A blank password
// gets a random number in its place.
QString TFpTerminals::FormatRecoveredRec(const QString &key, const QString &cardNo, const QString &pin, QChar mode)
{
    const QString p = pin.trimmed().isEmpty() ? QString::number(QRandomGenerator::global()->bounded(1000, 100999)) : pin.trimmed();
    return QStringLiteral("*('") + key + QStringLiteral("','") + EncID(cardNo + mode + p) + QStringLiteral("','0')");
}

// TermReadUsers makes the terminal's user list ready, then TermNextUser walks it until it answers
// false. A user yields up to two template files, one or two report lines and, if there is a
// finger, card or password, one list record. The list is collected in memory and written after the
// walk, so an exception on the way leaves the template files already saved but no new list.
// Problems with a single template are logged and the walk goes on; the return value depends on the
// user read, the folder and the list file.
bool TFpTerminals::RecoverTemplates(const QString &tag, int machine, QStringList &lines)
{
    try {
        IFpTermA *c = curControl_;
        if (!c || !c->TermReadUsers(machine)) {
            lines << QStringLiteral("Failed to upload template.");
            return false;
        }
        // An empty result from GuardedJoin means the name was refused. It is tested before the
        // first user is read, so the walk doesn't start when its list could not be stored.
        const QString listPath = GuardedJoin(RecoverFolder, tag + QStringLiteral("_List.Dat"));
        if (listPath.isEmpty() || !QDir().mkpath(RecoverFolder)) {
            lines << QStringLiteral("Failed to upload template.");
            return false;
        }
        QByteArray list;
        int n = 0;
        for (;;) {
            TFpUser u;
            int id = 0;
            if (!c->TermNextUser(machine, id, u)) break;
            // Counted before the range test, so the total in the last line covers the skipped
            // users too.
            ++n;
            // Keys have exactly six digits. "%6.6d" pads 42 to 000042 but would give seven digits
            // for 1234567, which no longer fits the card and file name layout.
            if (id < 0 || id > 999999) {
                DText(999, QStringLiteral("<ZK.Recover> user ID out of range, skipped: ") + QString::number(id));
                continue;
            }
            const QString key = QString::asprintf("%6.6d", id);
            quint32 cardNo = 0;
            // TermGetCard takes no user ID, so its place right after TermNextUser is what ties the
            // card to this user. Keep other terminal calls out from between the two.
            c->TermGetCard(0, cardNo);
            const QString card = QString::asprintf("%10.10u", cardNo);
            const QString pw = u.Password.trimmed();
            QByteArray tmpl;
            // Finger 0 decides which branch the user takes. An empty template or one longer than
            // 2048 bytes counts as no finger, which also keeps the padding length in saveTemplate
            // from going negative.
            const bool finger0 = c->TermGetTemplate(machine, id, 0, tmpl) && !tmpl.isEmpty() && tmpl.size() <= TFpTemplateStore::TemplateSize;
            auto saveTemplate = [&](const QString &name, QByteArray bytes) {
                const QString path = GuardedJoin(RecoverFolder, name);
                // Files are filled with zero bytes to the fixed size that ReadFromTemplateFile
                // demands. A 1500-byte template gets 548 of them.
                bytes.append(TFpTemplateStore::TemplateSize - bytes.size(), '\0');
                QString why;
                if (path.isEmpty() || !ReplaceDurably(path, bytes, &why)) DText(999, QStringLiteral("<ZK.Recover> ") + name + QLatin1Char(' ') + why);
            };
            if (finger0) {
                saveTemplate(tag + QLatin1Char('_') + key + QStringLiteral(".tpl"), tmpl);
                QByteArray second;
                if (c->TermGetTemplate(machine, id, 1, second) && !second.isEmpty() && second.size() <= TFpTemplateStore::TemplateSize)
                    saveTemplate(tag + QLatin1Char('_') + key + QStringLiteral("_1.tpl"), second);
                // With a finger the password alone picks the mode: F without one, R with one. The
                // card number goes into the record either way.
                const QChar mode = pw.isEmpty() ? QLatin1Char('F') : QLatin1Char('R');
                lines << key + QStringLiteral(": Finger + card=(") + card + (pw.isEmpty() ? QStringLiteral(")") : QStringLiteral(") + PW"));
                list += FormatRecoveredRec(key, card, pw, mode).toUtf8() + "\r\n";
            } else {
                lines << key + QStringLiteral(": No Finger.");
                // Without a finger the mode follows from card and password: card alone C, both P,
                // password alone W. A user with none of them gets a report line but no record.
                // Report lines show **** in place of the password.
                if (card != kNoCardRec) {
                    lines << (pw.isEmpty() ? key + QStringLiteral(": Card Only - ") + card : key + QStringLiteral(": Card + Pwd - ") + card + QStringLiteral(" : ****"));
                    list += FormatRecoveredRec(key, card, pw, pw.isEmpty() ? QLatin1Char('C') : QLatin1Char('P')).toUtf8() + "\r\n";
                } else if (!pw.isEmpty()) {
                    lines << key + QStringLiteral(": Pwd Only : ****");
                    list += FormatRecoveredRec(key, card, pw, QLatin1Char('W')).toUtf8() + "\r\n";
                } else {
                    lines << key + QStringLiteral(": no finger no card no pw (1)");
                }
            }
        }
        QString why;
        if (!ReplaceDurably(listPath, list, &why)) {
            DText(999, QStringLiteral("<ZK.Recover> ") + why);
            lines << QStringLiteral("Failed to write ") + tag + QStringLiteral("_List.Dat");
            return false;
        }
        lines << QStringLiteral("Total ") + QString::number(n) + QStringLiteral(" Templates Uploaded.");
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ZK.Recover>") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Works through ImgF8 in two passes: rows with status N are imported and then marked X, rows with
// status R have their user removed from the store. A row that can't be handled is logged or passed
// over without stopping the others, so true means that the run came to its end, not that each row
// was taken.
bool TFpTerminals::HandleZKSCanTemplates(const QString &client)
{
    // A client station's import is told in that client's message window.
    IClientMessages *messages = NetEdition && !client.isEmpty() ? Service<IClientMessages>() : nullptr;
    auto tell = [&](const QString &text) {
        if (messages) messages->MsgToClient(client, QStringLiteral("ZK") + text);
        else InsertLine(text);
    };
    try {
        if (StdEdition) {
            // The scanner tool makes the table; a station without it has nothing to import,
            // and says so rather than making an empty one.
            TQuery probe(db_.Query1.DatabaseName);
            try {
                // The condition 1=0 selects no rows, so opening the query tests nothing but
                // whether the table can be read.
                probe.SetSQL(QStringLiteral("select * from ImgF8 where 1=0"));
                probe.Open();
            } catch (const std::exception &) {
                DText(999, QStringLiteral("<HZKScan1> ImgF8.DB not found."));
                tell(QStringLiteral("ImgF8.DB not found!"));
                return false;
            }
        } else {
            db_.CreateIfNotThere(QStringLiteral("IMGF8"));
        }
        if (messages) messages->MsgToClient(client, QStringLiteral("Z1"));
        // Two queries are needed because u runs the updates while q is still walking its result.
        TQuery q(db_.Query1.DatabaseName), u(db_.Query1.DatabaseName);
        // The extension tells the template algorithm. A file of the other algorithm is skipped and
        // its row keeps status N, so it is looked at again after the setting changes.
        const QString wanted = IniCfg.ZKFP.Alg10 ? QStringLiteral(".tpl") : QStringLiteral(".tp9");
        if (db_.RunSQL(q, QStringLiteral("select * from ImgF8 where status='N'"), true)) {
            DText(0, QStringLiteral("Total new temp = ") + QString::number(q.RecordCount()));
            for (; !q.Eof(); q.Next()) {
                const QString fileName = query_fields::trimmedField(q, QStringLiteral("File_Name"));
                const QString card = query_fields::trimmedField(q, QStringLiteral("Card_Number"));
                if (!fileName.endsWith(wanted, Qt::CaseInsensitive)) {
                    DText(999, QStringLiteral("Wrong Algo template found: ") + fileName);
                    continue;
                }
                const bool second = fileName.mid(6, 2) == QLatin1String("_1");
                // The name must be the six-digit card, an optional "_1" and a four-character
                // extension. So 000123.tpl has 10 characters and 000123_1.tpl has 12, and both
                // need 000123 in Card_Number. This also keeps other characters out of the target
                // file name built below.
                if (card.size() != 6 || !scanDigits(card) || fileName.left(6) != card ||
                    fileName.size() != 6 + (second ? 2 : 0) + 4) {
                    DText(999, QStringLiteral("<HZKScan2> bad row, left: ") + card + QLatin1Char(' ') + fileName);
                    continue;
                }
                if (NetEdition) {
                    QString hex;
                    // The hex text is spread over D1 to D16 and joined in that order; the first
                    // blank piece ends it. The longest text, 4000 characters, decodes to 2000
                    // bytes and so fits a 2048-byte template file.
                    for (int i = 1; i <= 16; ++i) {
                        const QString piece = query_fields::trimmedField(q, QStringLiteral("D") + QString::number(i));
                        if (piece.isEmpty()) break;
                        hex += piece;
                    }
                    QByteArray bytes;
                    if (hex.size() > kMaxScanHex || !scanHexBytes(hex, bytes) || bytes.size() > TFpTemplateStore::TemplateSize) {
                        DText(999, QStringLiteral("<HZKScan2> template of ") + fileName + QStringLiteral(" is no hex text, left"));
                        continue;
                    }
                    // The stored file ends in .tpl whichever algorithm the row came from:
                    // 000123_1.tp9 is saved as Users_000123_1.tpl.
                    const QString target = QStringLiteral("Users_") + fileName.left(second ? 8 : 6) + QStringLiteral(".tpl");
                    if (!bytes.isEmpty() && !Store.SavetoTemplateFile(target, bytes)) continue;
                }
                // The order is template, card record, then status X. A failure at one of these
                // steps leaves the row at N, so the next run repeats it. The table gives no
                // terminal card number, hence the ten zeroes with mode F, which FpModeLabel shows
                // as "(FP only)".
                if (!Store.SavetoCardFile(card, kNoCardRec, QString(), QLatin1Char('F'))) continue;
                // The condition uses the field as stored, not the trimmed fileName, since a name
                // with blanks around it might otherwise match no row.
                if (!db_.RunSQL(u, QStringLiteral("update ImgF8 set status='X' where File_Name=:f"), {{QStringLiteral("f"), q.FieldByName(QStringLiteral("File_Name")).AsString()}}, false))
                    continue;
                tell(card + (second ? QStringLiteral(" - 2nd template downloaded.") : QStringLiteral(" - template downloaded.")));
                DText(10, QStringLiteral("ZKScan: Add ") + card + QLatin1Char(' ') + fileName);
                WriteToAuditTrail(db_, QStringLiteral("ZKScan.Temp"), QStringLiteral("C=") + card);
            }
        } else {
            DText(10, QStringLiteral("ZKScan: No New Temp"));
        }
        if (db_.RunSQL(q, QStringLiteral("select * from ImgF8 where status='R'"), true)) {
            bool all = true;
            for (; !q.Eof(); q.Next()) {
                const QString fileName = query_fields::trimmedField(q, QStringLiteral("File_Name"));
                const QString card = query_fields::trimmedField(q, QStringLiteral("Card_Number"));
                const bool second = fileName.mid(6, 2) == QLatin1String("_1");
                if (card.size() != 6 || !scanDigits(card)) continue;
                // The card record goes first. If that fails, the template file stays and the flag
                // keeps the R rows in the table for the next run.
                if (!Store.RemoveFromF8CardList(card)) {
                    all = false;
                    continue;
                }
                const QString path = GuardedJoin(Store.Folder(), QStringLiteral("Users_") + card + (second ? QStringLiteral("_1") : QString()) + QStringLiteral(".tpl"));
                if (!path.isEmpty() && QFile::exists(path)) QFile::remove(path);
                tell(card + (second ? QStringLiteral(" - 2nd template removed.") : QStringLiteral(" - template removed.")));
            }
            // One statement clears the R rows together, so a single failed removal keeps them all,
            // including those already handled. Rows passed over for a malformed card number don't
            // hold it back.
            if (all) db_.RunSQL(u, QStringLiteral("delete from ImgF8 where status='R'"), false);
        }
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<HZKScan2>") + QString::fromUtf8(e.what()));
        return false;
    }
}
