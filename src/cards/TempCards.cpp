/*
 * Keeps the loans of temporary cards in the table tempcard: one row for each loan, marked "R" on
 * return and not deleted. FormShow looks for an open loan of StaffNo and enables either issuing or
 * returning, so it has to run after the caller has set the holder. Button1Click and Button2Click
 * write the row first and set Outcome only when that succeeded, so the caller can act on Outcome
 * and CardText. Nothing is sent to a controller here.
 */
#include "cards/TempCards.h"

#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Query.h"

namespace {
// An open loan: issued ("I" on the server, an empty status in the local tables), not returned.
const QString kOpen = QStringLiteral("coalesce(trim(status),'')<>'R'");

bool sixDigits(const QString &text)
{
    if (text.size() != 6) return false;
    for (const QChar c : text)
        if (!c.isDigit()) return false;
    return true;
}
} // namespace

TTempCards::TTempCards(StationDb &db) : db_(db) {}

bool TTempCards::server() const { return db_.Kind() == DbKind::Server; }

QString TTempCards::GridSQL() const
{
    return server() ? QStringLiteral("Select * from tempcard order by staff_number") : QStringLiteral("select * from tempcard order by name");
}

void TTempCards::FormShow()
{
    TQuery q(db_.Database1.DatabaseName);
    // A null status has to count as open. The coalesce in kOpen sees to that, since null<>'R' is
    // not true in SQL and the loan would be missed.
    const QString sql = QStringLiteral("select * from tempcard where staff_number=:s and ") + kOpen;
    DText(0, sql + QStringLiteral(" [") + StaffNo + QStringLiteral("]"));
    if (db_.RunSQL(q, sql, {{QStringLiteral("s"), StaffNo}}, true)) {
        IssueEnabled = false;
        ReturnEnabled = true;
        CardText = q.FieldByName(QStringLiteral("temp_card")).AsString().trimmed();
        CardReadOnly = true;
    } else {
        IssueEnabled = true;
        ReturnEnabled = false;
        CardReadOnly = false;
    }
}

bool TTempCards::Button1Click()
{
    const QString card = CardText.trimmed();
    if (!sixDigits(card)) {
        MsgBox::Inform(QString(), InIntern(613, QStringLiteral("6 Digits Needed")));
        return false;
    }
    TQuery q(db_.Database1.DatabaseName);
    const bool lent = db_.RunSQL(q, QStringLiteral("select name from tempcard where temp_card=:c and ") + kOpen,
                                 {{QStringLiteral("c"), card}}, true);
    // False from RunSQL can mean no row or a failed statement. An inactive query is the failure,
    // and then the card is not lent, because an open loan could not be ruled out.
    if (!q.Active()) {
        MsgBox::Inform(QString(), card + QStringLiteral(" : not issued."), MsgBox::Error);
        return false;
    }
    if (lent) {
        MsgBox::Inform(QString(), card + QStringLiteral(" : ") + InIntern(628, QStringLiteral("already assigned to")) + QStringLiteral(" ") +
                                      q.FieldByName(QStringLiteral("name")).AsString().trimmed());
        return false;
    }
    // The server gets the date as text, 5 March 2024 as "20240305", the local tables a date and
    // time value. Either status, "I" or empty, passes kOpen.
    const QVariantMap p{{QStringLiteral("s"), StaffNo},
                        {QStringLiteral("o"), OrigCardNo},
                        {QStringLiteral("c"), card},
                        {QStringLiteral("d"), server() ? QVariant(Now().toString(QStringLiteral("yyyyMMdd"))) : QVariant(Now())},
                        {QStringLiteral("n"), NamLabel},
                        {QStringLiteral("st"), server() ? QStringLiteral("I") : QString()}};
    TQuery ins(db_.Database1.DatabaseName);
    if (!db_.RunSQL(ins,
                    QStringLiteral("insert into tempcard(staff_number,original_card,temp_card,date_issue,name,status) "
                                   "values(:s,:o,:c,:d,:n,:st)"),
                    p, false)) {
        MsgBox::Inform(QString(), card + QStringLiteral(" : not issued."), MsgBox::Error);
        return false;
    }
    Outcome = QLatin1Char('I');
    return true;
}

bool TTempCards::Button2Click()
{
    const QString card = CardText.trimmed();
    const QVariantMap p{{QStringLiteral("d"), server() ? QVariant(Now().toString(QStringLiteral("yyyyMMdd"))) : QVariant(Now())},
                        {QStringLiteral("s"), StaffNo},
                        {QStringLiteral("c"), card}};
    TQuery q(db_.Database1.DatabaseName);
    // With kOpen in the condition, earlier loans of the same card to the same holder keep their
    // own return date.
    if (!db_.RunSQL(q, QStringLiteral("update tempcard set status='R', Date_return=:d where staff_number=:s and temp_card=:c and ") + kOpen, p,
                    false)) {
        MsgBox::Inform(QString(), card + QStringLiteral(" : not returned."), MsgBox::Error);
        return false;
    }
    Outcome = QLatin1Char('R');
    return true;
}
