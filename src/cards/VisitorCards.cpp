/*
 * Maintains a pool of visitor cards in VisitorCards and lends it to the table cards for as long as
 * it is shown. Add writes each pool card with the user2 value "_Trainee_" and the access level
 * "VKRBRooms"; Show copies the rows with these two values into cards, and Hide deletes by the same
 * two, so they must stay alike in all three. FormCreate fills RemovalReaders, which Recover later
 * walks to put an overdue card back on the readers. Add, Delete and Recover return the text to
 * show, and an exception in them is logged and gives an empty text.
 */
#include "cards/VisitorCards.h"

#include "access/CardSteps.h"
#include "cards/CardHolder.h"
#include "core/Logger.h"
#include "core/IniSettings.h"
#include "platform/Compat.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Query.h"

namespace {

const QString kInvalid = QStringLiteral("Invalid card number ! [Valid: 000000..999999]");


// Stored card numbers are six digits, as the card holders keep them.
QString storedCard(const QString &text)
{
    // Pads with zeros, so "42" becomes "000042". Text that is no number would turn into "000000",
    // which is why callers ask InvalidCardNo first.
    return QStringLiteral("%1").arg(text.trimmed().toInt(), 6, 10, QChar('0'));
}

} // namespace

bool InvalidCardNo(const QString &text)
{
    // The ok flag is needed because toInt gives 0 for unreadable text, and 0 is itself a valid
    // card number.
    bool ok = false;
    const int v = text.toInt(&ok);
    return !ok || v < 0 || v > 999999;
}

void TVisitorCards::FormCreate()
{
    VisitorChanged = false;
    try {
        const QString value = IniKeyText(IniKey::VisitorRemovalReaders);
        // "_ALL_" takes the readers from the access level "VKRBRooms" instead of from the setting
        // itself. When that level has no rows the list stays empty, which Recover treats as one
        // send without a reader.
        if (value == QLatin1String("_ALL_")) {
            TQuery q(db_.Database1.DatabaseName);
            if (db_.RunSQL(q, QStringLiteral("select reader_tag from acclvl where acc_tag='VKRBRooms'"), true))
                for (q.First(); !q.Eof(); q.Next()) {
                    const QString tag = q.Fields(0).AsString().trimmed();
                    DText(0, QStringLiteral("_A.RemCtrl: ") + tag);
                    RemovalReaders << tag;
                }
            return;
        }
        // Splitting gives at least one piece, so last() below is valid even for an empty setting.
        // The last piece is added only when it has text: "A,B," gives A and B, and an empty
        // setting leaves the list empty.
        const QStringList pieces = value.split(u',');
        for (int i = 0; i + 1 < pieces.size(); ++i) {
            DText(0, QStringLiteral("RemCtrl: ") + pieces[i]);
            RemovalReaders << pieces[i];
        }
        if (!pieces.last().isEmpty()) RemovalReaders << pieces.last();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<VC.Fr>") + QString::fromUtf8(e.what()));
    }
}

QStringList TVisitorCards::CardList()
{
    TQuery q(db_.Database1.DatabaseName);
    QStringList out;
    if (db_.RunSQL(q, QStringLiteral("select card_number from VisitorCards where user2='_Trainee_' order by card_number"), true))
        for (q.First(); !q.Eof(); q.Next()) out << q.Fields(0).AsString().trimmed();
    return out;
}

QString TVisitorCards::Caption()
{
    // Reads the whole list again to count it, so the number follows every Add and Delete.
    return QStringLiteral("Visitor Cards (") + QString::number(CardList().size()) + QStringLiteral(")");
}

QString TVisitorCards::Add(const QString &text)
{
    try {
        const QString entered = text.trimmed();
        if (InvalidCardNo(entered)) return kInvalid;
        const QString card = storedCard(entered);
        TQuery q(db_.Database1.DatabaseName);
        const QVariantMap p{{QStringLiteral("c"), card}};
        // Both tables are searched, because the number may belong to an ordinary holder as well as
        // to a pool card. The second statement runs only when the first finds nothing.
        if (db_.RunSQL(q, QStringLiteral("select * from cards where card_number=:c"), p, true) ||
            db_.RunSQL(q, QStringLiteral("select * from visitorcards where card_number=:c"), p, true))
            return card + QStringLiteral(" Exists !");
        const bool sqlKind = db_.Kind() == DbKind::Server;
        // The card number also serves as staff number and name. The dates go through
        // HolderDateValue because the two database kinds take them differently.
        const QVariantMap row{{"s", card}, {"c", card}, {"n", card}, {"p", QStringLiteral("0000")},
                              {"b", HolderDateValue(QStringLiteral("20130101"), sqlKind)},
                              {"e", HolderDateValue(QStringLiteral("20501231"), sqlKind)},
                              {"a", QStringLiteral("VKRBRooms")}, {"f", QStringLiteral("No Acc")},
                              {"u1", QStringLiteral("Reserved")}, {"u2", QStringLiteral("_Trainee_")},
                              {"u4", QString()}, {"sp", QStringLiteral("T")}};
        const QString insert = QStringLiteral("Insert into Visitorcards(Staff_Number,card_Number,Name,PIN,Starting_Date,Expiry_Date,"
                                              "Access_Level,Floor_Access,User1,User2,User4,Spare2) "
                                              "values(:s,:c,:n,:p,:b,:e,:a,:f,:u1,:u2,:u4,:sp)");
        if (!db_.RunSQL(q, insert, row, false)) return QStringLiteral("Failed to add new visitor card.");
        return card + QStringLiteral(" Added.");
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CVIs.Add>") + QString::fromUtf8(e.what()));
        return {};
    }
}

QString TVisitorCards::Delete(const QString &text)
{
    try {
        const QString entered = text.trimmed();
        if (InvalidCardNo(entered)) return kInvalid;
        const QString card = storedCard(entered);
        TQuery q(db_.Database1.DatabaseName);
        const QVariantMap p{{QStringLiteral("c"), card}};
        // A number present in cards is refused. That covers the copies made by Show too, so a pool
        // card can be deleted only while it is not among the holders.
        if (db_.RunSQL(q, QStringLiteral("select * from cards where card_number=:c"), p, true))
            return card + QStringLiteral(": deletion denied !");
        // A card that is not in the pool ends here with no message and no question.
        if (!db_.RunSQL(q, QStringLiteral("select * from VisitorCards where card_number=:c"), p, true)) return {};
        if (!MsgBox::AskYesNo(QString(), QStringLiteral("Delete ") + card + QStringLiteral(" from Visitor Card List, Confirm ? ")))
            return {};
        if (!db_.RunSQL(q, QStringLiteral("delete from VisitorCards where card_number=:c"), p, false))
            return QStringLiteral("Failed to delete ") + card;
        return card + QStringLiteral(" Deleted !");
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CVis.Del>") + QString::fromUtf8(e.what()));
        return {};
    }
}

int TVisitorCards::Find(const QString &text, QString &message)
{
    message.clear();
    // The position is that in CardList, so a grid must show the same order for the row to fit. The
    // text is compared as it stands: "42" does not find "000042".
    const int at = int(CardList().indexOf(text));
    if (at < 0) message = QStringLiteral("Failed to locate ") + text + QStringLiteral(" !");
    return at;
}

void TVisitorCards::Show()
{
    TQuery q(db_.Database1.DatabaseName);
    // Numbers already in cards are left out, so a second Show adds no duplicates and an ordinary
    // holder with the same number is kept. The select * requires both tables to have matching
    // columns in the same order.
    db_.RunSQL(q, QStringLiteral("insert into cards select * from VisitorCards where user2='_Trainee_' and access_level='VKRBRooms' "
                                 "and visitorcards.card_number not in (select card_number from cards)"),
               false);
    VisitorChanged = true;
}

void TVisitorCards::Hide()
{
    TQuery q(db_.Database1.DatabaseName);
    // Only the copies in cards go; the pool in VisitorCards stays for the next Show.
    db_.RunSQL(q, QStringLiteral("delete from cards where user2='_Trainee_' and access_level='VKRBRooms'"), false);
    VisitorChanged = true;
}

QVector<TOverdueCard> TVisitorCards::OverdueCards()
{
    TQuery q(db_.Database1.DatabaseName);
    QVector<TOverdueCard> out;
    if (db_.RunSQL(q, QStringLiteral("select card_number,TDate,TTime from KE_CardSts where status='NRT' order by card_number"), true))
        for (q.First(); !q.Eof(); q.Next())
            out.append({q.Fields(0).AsString().trimmed(), q.Fields(1).AsString(), q.Fields(2).AsString()});
    return out;
}

QString TVisitorCards::Recover(const TOverdueCard &c)
{
    try {
        if (!MsgBox::AskYesNo(QString(), QStringLiteral("Recover overdue card: ") + c.card + QStringLiteral(" ?"))) return {};
        bool ok = true;
        // An empty list means one send with an empty reader tag; otherwise the card is sent once
        // for each reader in the list.
        if (RemovalReaders.isEmpty()) {
            DText(10, QStringLiteral("CVis.InsC: ") + c.card);
            ok = CallDeleteSendOneCard(true, c.card, QString());
        } else {
            for (const QString &tag : std::as_const(RemovalReaders)) {
                DText(10, QStringLiteral("Rem.CVis.InsC: ") + c.card + QStringLiteral(", ") + tag);
                // The step is optional and is called only when it has been set. It is repeated
                // before each reader's send.
                if (CardSteps().SetPureCardOnly) CardSteps().SetPureCardOnly(true);
                if (!CallDeleteSendOneCard(true, c.card, tag)) {
                    // The first failure ends the loop. Readers already served keep the card, and
                    // as the status stays "NRT" the card is still listed by OverdueCards for
                    // another try.
                    ok = false;
                    break;
                }
            }
        }
        if (!ok) return QStringLiteral("> Overdue card ") + c.card + QStringLiteral(" failed to install.");
        VisitorChanged = true;
        DText(999, QStringLiteral("Overdue card ") + c.card + QStringLiteral(" reinstalled."));
        TQuery q(db_.Database1.DatabaseName);
        // The tables are touched only after every send succeeded. Date and time are part of the
        // condition so that other records of the same card keep their status.
        db_.RunSQL(q, QStringLiteral("update KE_CardSts set status='RTN' where card_number=:c and TDate=:d and TTime=:t"),
                   {{"c", c.card}, {"d", c.date}, {"t", c.time}}, false);
        db_.RunSQL(q, QStringLiteral("delete from cards where card_number=:c"), {{"c", c.card}}, false);
        return QStringLiteral("> Overdue card ") + c.card + QStringLiteral(" reinstalled.");
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CVis.Rec>") + QString::fromUtf8(e.what()));
        return {};
    }
}
