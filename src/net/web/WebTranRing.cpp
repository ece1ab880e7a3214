/*
 * Keeps the latest transactions in a fixed ring and writes them as an HTML table. head_ is the
 * oldest kept slot and tail_ the one written next; both run from 1 to 16, and equal numbers mean
 * an empty ring. Inserting moves tail_ on, while GetXMLData walks from head_ to tail_ and changes
 * nothing. No lock is taken here, so inserts and reads need one thread or a guard of the caller's.
 */
#include "net/web/WebTranRing.h"

#include "net/web/WebText.h"

#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"

void TWebTranRing::InsertWebTran(const TWebTranSlot &tran)
{
    try {
        slots_[size_t(tail_ - 1)] = tran;
        tail_ = tail_ % Slots + 1;
        // The sixteenth insert into a new ring brings tail_ back to 1 (16 % 16 + 1), where head_
        // stands. Moving head_ to 2 gives up the oldest row; without it the full ring would read
        // as empty.
        if (tail_ == head_) head_ = head_ % Slots + 1;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<InsertWebTran>") + ExceptionText(e));
    }
}

QString TWebTranRing::GetXMLData(const std::function<bool(const TWebTranSlot &)> &shown) const
{
    QString body;
    try {
        // The feed of a Chinese site opens with its prolog; the body is UTF-8 in every language.
        if (LangIDs.LanguageID == 1 || LangIDs.LanguageID == 2) body += QStringLiteral("<?xml version=\"1.0\"  encoding=\"UTF-8\" ?>");
        body += QStringLiteral("<table border=0 width=\"100%\"><tr>");
        const QString heads[] = {InIntern(392, QStringLiteral("Device Name")), InIntern(68, QStringLiteral("Date")),
                                 InIntern(69, QStringLiteral("Time")),         InIntern(189, QStringLiteral("Location")),
                                 InIntern(70, QStringLiteral("Card Number")),  InIntern(75, QStringLiteral("Name")),
                                 InIntern(74, QStringLiteral("Transaction"))};
        for (const QString &h : heads) body += QStringLiteral("<td bgcolor=#DDDD00><font color=#FFFFFF>") + WebHtmlEscape(h) + QStringLiteral("</td>");
        body += QStringLiteral("</font></tr>");
        for (int n = head_; n != tail_; n = n % Slots + 1) {
            const TWebTranSlot &t = Slot(n);
            if (shown && !shown(t)) continue;
            // The shade follows the slot number, not the place in the table, so a row keeps its
            // colour when older ones drop out or the filter skips some.
            const QString cell = QStringLiteral("<td bgcolor=") + (n % 2 ? QStringLiteral("#DDFFAA") : QStringLiteral("#DDFFBB")) +
                                 QStringLiteral("><font color=") + (t.Alarm ? QStringLiteral("#FF0000") : QStringLiteral("#009900")) +
                                 QLatin1Char('>');
            body += QStringLiteral("<tr>") + cell + QStringLiteral("&nbsp;&nbsp;") + WebHtmlEscape(t.Device) + QStringLiteral("</td>");
            for (const QString *v : {&t.Date, &t.Time, &t.Location, &t.Card, &t.Name, &t.Text})
                body += cell + WebHtmlEscape(*v) + QStringLiteral("</td>");
            body += QStringLiteral("</font></tr>");
        }
        body += QStringLiteral("</table>");
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetXML>") + ExceptionText(e));
    }
    // After an exception this is the part built so far.
    return body;
}
