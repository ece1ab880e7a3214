/*
 * Keeps the logged-in stations as fixed-width text entries and works on them by character
 * position. LoginUpdate enters or renews a station and marks the whole list as news. LoginCheck
 * then answers, per address, whether that news is still to be delivered, records its delivery,
 * renews the countdown or removes the station. Countdown passes expired addresses to the same
 * LoginCheck, so both kinds of removal end in afterRemoval. In token mode 2 those two methods
 * leave the entries alone, and toldFixed_ remembers who was told.
 */
#include "net/station/ClientLoginList.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "platform/Compat.h"

namespace login_list {
// The offsets follow the entry layout: state at 0, countdown at 1 to 3, user at 4, computer at 16
// and address at 31, 46 characters in all.
QString addressOf(const QString &entry) { return entry.mid(31, 15).trimmed(); }
QString userOf(const QString &entry) { return entry.mid(4, 12).trimmed(); }
QString computerOf(const QString &entry) { return entry.mid(16, 15).trimmed(); }
// Kept within 0 to 999 because the countdown has exactly three characters; a wider number would
// push user, computer and address off their offsets.
int aliveSeconds() { return qBound(0, IniCfg.Server.AliveTimeOutSec, 999); }
} // namespace login_list

int TClientLoginList::Mode() { return IniCfg.Server.TokenMode; }

void TClientLoginList::Clear()
{
    entries_.clear();
    toldFixed_.clear();
}

QString TClientLoginList::pairs() const
{
    QString s;
    for (const QString &e : entries_) s += login_list::userOf(e) + QLatin1Char('-') + login_list::addressOf(e) + QLatin1Char(',');
    return s;
}

void TClientLoginList::LoginUpdate(QChar state, const QString &fields)
{
    if (Mode() == 2) return;
    // The body lacks the four leading characters of an entry, so its address starts at 27 instead
    // of 31. With fewer than 28 characters received the address is blank and the registration is
    // refused.
    const QString body = PadRight(fields.left(42), 42);
    const QString address = body.mid(27, 15).trimmed();
    if (address.isEmpty()) {
        DText(20, QStringLiteral("LU.Add: registration without an address refused"));
        return;
    }
    const QString entry = QString(state) + Format(QStringLiteral("%3.3d"), login_list::aliveSeconds()) + body;
    // A station that registers again (a new operator, a new connection) keeps one entry.
    bool replaced = false;
    for (QString &e : entries_)
        if (login_list::addressOf(e) == address) {
            e = entry;
            replaced = true;
            break;
        }
    if (!replaced) {
        // The cap holds for new addresses only; a listed station is renewed even when the list is
        // full.
        if (entries_.size() >= MaxEntries) {
            DText(999, QStringLiteral("<LoginUpdate> list full, ") + address + QStringLiteral(" not added"));
            return;
        }
        entries_.append(entry);
    }
    if (DebugLevel == 12)
        DText(10, QStringLiteral("LU.Add: I=") + address + QStringLiteral(" U=") + body.left(12).trimmed() + QStringLiteral(" W=") +
                      body.mid(12, 15).trimmed());
    // Sets every state to N, the entry just written included, so the state passed in does not
    // outlast this call.
    TellLoginClients();
}

void TClientLoginList::TellLoginClients()
{
    for (QString &e : entries_) e[0] = QLatin1Char('N');
    if (DebugLevel == 12) DText(10, QStringLiteral("TLC: ") + QString::number(entries_.size()) + QStringLiteral(" - ") + pairs());
    if (Changed) Changed();
}

void TClientLoginList::afterRemoval()
{
    if (Changed) Changed();
    for (QString &e : entries_) e[0] = QLatin1Char('N');
    if (DebugLevel == 12) DText(10, QStringLiteral("LGC: ") + QString::number(entries_.size()) + QStringLiteral(" - ") + pairs());
}

bool TClientLoginList::LoginCheck(QChar operation, const QString &address)
{
    const QString wanted = address.trimmed();
    const char op = operation.toLatin1();
    if (Mode() == 2) {
        // The fixed list never changes; a listed station is told of it once.
        if (op == 'R') return FromExistingIPs(wanted) && !toldFixed_.contains(wanted);
        if (op == 'C') {
            if (!FromExistingIPs(wanted) || toldFixed_.contains(wanted)) return false;
            // From here on both R and C answer false for this address, until Clear empties the
            // set.
            toldFixed_.insert(wanted);
            return true;
        }
        return true;
    }
    bool result = false;
    for (int i = 0; i < entries_.size(); ++i) {
        QString &e = entries_[i];
        if (login_list::addressOf(e) != wanted) continue;
        if (op == 'A') {
            e.replace(1, 3, Format(QStringLiteral("%3.3d"), login_list::aliveSeconds()));
            // An unlisted address gives false as well, so the result does not show whether a
            // countdown was renewed.
            return false;
        }
        if (op == 'D' || op == 'X') {
            if (op == 'X') DText(999, wanted + QStringLiteral(": Client no news, removed from list"));
            // After this e is stale and the indexes have shifted, so the loop must be left at
            // once.
            entries_.removeAt(i);
            afterRemoval();
            return true;
        }
        if (op == 'R') {
            result = e.at(0) == QLatin1Char('N');
            break;
        }
        if (op == 'C') {
            // Only the step from N to C answers true; a second C gets false until a later change
            // sets N again.
            if (e.at(0) == QLatin1Char('N')) {
                e[0] = QLatin1Char('C');
                result = true;
            }
            break;
        }
    }
    if ((op == 'R' || op == 'C') && CountPanel) CountPanel(QString::number(entries_.size()));
    return result;
}

bool TClientLoginList::FromExistingIPs(const QString &address)
{
    const QString wanted = address.trimmed();
    for (const QString &e : entries_)
        if (login_list::addressOf(e) == wanted) return true;
    if (Mode() == 2) DText(999, QStringLiteral("IP is not part of list: ") + wanted);
    return false;
}

void TClientLoginList::FillLoginList(const QString &addresses)
{
    for (const QString &a : addresses.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString address = a.trimmed();
        if (address.isEmpty() || address.size() > 15 || entries_.size() >= MaxEntries) continue;
        // Four characters and 27 blanks put the address at offset 31, where addressOf reads it and
        // trims the padding.
        entries_.append(QStringLiteral("A999") + QString(27, QLatin1Char(' ')) + Format(QStringLiteral("%15s"), address));
    }
    if (Changed) Changed();
}

void TClientLoginList::Countdown()
{
    // Removal changes the list, so the addresses due are taken first.
    QStringList due;
    for (QString &e : entries_) {
        const int left = e.mid(1, 3).toInt();
        // An entry at 001 becomes 000 in this call and falls due in the next, so one set to 030
        // goes on the 31st call without a renewal.
        if (left <= 0) {
            due << login_list::addressOf(e);
        } else {
            e.replace(1, 3, Format(QStringLiteral("%3.3d"), left - 1));
        }
    }
    for (const QString &address : due) LoginCheck(QLatin1Char('X'), address);
}

QStringList TClientLoginList::ServerUserRefresh() const
{
    QStringList lines;
    int n = 0;
    for (const QString &e : entries_)
        lines << QString::number(++n) + QStringLiteral(". ") + Format(QStringLiteral("%-12s  %-15s"), login_list::userOf(e), login_list::computerOf(e));
    if (CountPanel) CountPanel(QString::number(entries_.size()));
    return lines;
}

QString TClientLoginList::ListText() const
{
    QString s = Format(QStringLiteral("%2.2d"), qMin(int(entries_.size()), 99));
    int n = 0;
    for (const QString &e : entries_) {
        // Stops where the two-digit count stops, so the count matches the entries that follow it.
        if (++n > 99) break;
        s += e.left(1) + e.mid(4);
    }
    return s;
}
