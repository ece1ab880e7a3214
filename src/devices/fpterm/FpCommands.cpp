// The commands the card and door senders hand to a terminal of the first family.
#include "devices/fpterm/FpTerminals.h"

#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/QueryFields.h"

#include <QTime>

namespace {
QString yesNo(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// A user ID of the terminal from a card argument: the card number without leading zeros.
bool cardNumber(const QString &card, int &id)
{
    // Leading zeros vanish in the conversion: "000123" gives 123. Text that is no number leaves id
    // at 0, which is also a valid ID, so callers must look at the return value and not at id.
    bool ok = false;
    id = card.trimmed().toInt(&ok);
    return ok && id >= 0 && id <= 999999999;
}

// "hhmm" of a timer's start or end, from either store's form (a time value or "hhmm").
bool hhmm(const QString &value, QString &out)
{
    const QString v = value.trimmed();
    // Four plain digits are taken as they stand once they prove to be a real time: "0830" passes,
    // while "2460" fails here and in the forms below as well.
    if (v.size() == 4 && v.toInt() >= 0 && QTime::fromString(v, QStringLiteral("HHmm")).isValid()) {
        out = v;
        return true;
    }
    // Times with separators are brought to the same four digits, so "8:05:00" comes out as "0805".
    // Seconds are dropped.
    for (const char *fmt : {"HH:mm:ss", "HH:mm", "H:mm:ss", "H:mm"}) {
        const QTime t = QTime::fromString(v, QLatin1String(fmt));
        if (t.isValid()) {
            out = t.toString(QStringLiteral("HHmm"));
            return true;
        }
    }
    // Last, a full date and time in ISO form, of which the date is ignored: "2000-01-01T08:30:00"
    // gives "0830".
    const QDateTime dt = QDateTime::fromString(v, Qt::ISODate);
    if (dt.isValid()) {
        out = dt.time().toString(QStringLiteral("HHmm"));
        return true;
    }
    return false;
}
}

// Carries out one command on one terminal: refuses the protected master, resolves the address,
// takes a turn, switches curControl_ to that terminal and then branches on cmd. The result is that
// of the command; an unknown cmd leaves it false. The helpers called from here take the terminal,
// unit number and model from members, so those must be set before the branch.
bool TFpTerminals::Send(const QString &tag, const QString &addressText, const QString &logicalPoint, const QString &cmd,
                        const QString &cardId, const QString &data, const QString &ctrlType)
{
    try {
        // Unless MasterDelete is set, the unit named as master refuses every command, clock and
        // unlock included, before any connection is tried. An empty MasterF8 protects no unit.
        if (!IniCfg.ZKFP.MasterDelete && !IniCfg.ZKFP.MasterF8.trimmed().isEmpty() && tag == IniCfg.ZKFP.MasterF8.trimmed()) {
            DText(999, QStringLiteral("No operation on MasterUnit. (") + cmd + QLatin1Char(' ') + cardId + QLatin1Char(')'));
            return false;
        }
        QString address, why;
        int port = 4370;
        if (!ParseFpAddress(addressText, IPByDomainName, address, port, &why)) {
            DText(999, QStringLiteral("No such IP address defined: ") + addressText + QStringLiteral(" (") + why + QLatin1Char(')'));
            return false;
        }
        DText(0, QStringLiteral("Send.ips=") + address);
        // Held in a named variable so that it lives until the function returns. A discarded
        // temporary would end at once, before the terminal is switched and used.
        const auto turn = CommandTurn(address, port);
        bool connected = false;
        if (!SwitchToCurrentF8(QString(), address, port, connected) || !curControl_) {
            DText(999, QStringLiteral("No such IP address defined: ") + addressText);
            return false;
        }
        IFpTermA *c = curControl_;
        // For a point of zero or more this gives a unit number from 0 to 15, for example 17
        // becomes 1. Text that is no number gives 0.
        MachineNo = logicalPoint.trimmed().toInt() % 16;
        IsF18 = ctrlType == QLatin1String("YBF18");
        // Paired with the call after the branches. A new branch has to fall through to that call,
        // because an early return would leave the terminal disabled.
        if (IniCfg.ZKFP.BlockIfPoll) c->TermEnable(MachineNo, false);
        bool result = false;
        if (cmd == QLatin1String("DEL")) {
            result = DeleteTemplate(cardId);
        } else if (cmd == QLatin1String("INS")) {
            // The time zone is set only once the user is installed. If that second step fails the
            // result is false although the user is already on the terminal.
            result = InstallTemplate(cardId) && UpdateCardTZ(cardId, data);
        } else if (cmd == QLatin1String("LRT")) {
            // For this command the card argument carries the value handed to TermUnlock, not a
            // card number.
            const int value = cardId.trimmed().toInt();
            result = c->TermUnlock(MachineNo, value);
            DText(0, QStringLiteral("LRT (") + QString::number(value) + QStringLiteral(") - YBF7 sent ") + yesNo(result));
        } else if (cmd == QLatin1String("DTM")) {
            result = c->TermSetClock(MachineNo);
            DText(0, QStringLiteral("Date/Time - YBF7 sent ") + yesNo(result));
        } else if (cmd == QLatin1String("TMZ")) {
            result = SendTZTimer(tag);
        }
        if (IniCfg.ZKFP.BlockIfPoll) c->TermEnable(MachineNo, true);
        return result;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<YBF7.Send>") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Deletes the user on the terminal Send has switched to, using its MachineNo and IsF18. The card
// argument must be a number; "000123" deletes user 123.
bool TFpTerminals::DeleteTemplate(const QString &cardId)
{
    IFpTermA *c = curControl_;
    int id = 0;
    if (!c || !cardNumber(cardId, id)) {
        DText(999, QStringLiteral("YBF7 - Delete Template: bad card ") + cardId);
        return false;
    }
    DText(0, QStringLiteral("YBF7 - Delete Template: Unit=") + QString::number(MachineNo) + QStringLiteral("  Crd=") + cardId);
    bool ok;
    if (IsF18) {
        // This model takes the user ID as text, the others as a number. The text is built from id
        // and not from cardId, so the leading zeros are gone.
        ok = c->TermDeleteUser(MachineNo, QString::number(id), 12);
        DText(0, QStringLiteral("Del.Template: ") + QString::number(id) + QStringLiteral(" Success=") + yesNo(ok));
    } else {
        ok = c->TermDeleteUser(MachineNo, id, MachineNo, 12);
    }
    // Asked for after a failed delete too; its own outcome does not change the result.
    c->TermRefresh(MachineNo);
    return ok;
}

// Writes the user with the given password through the overload that fits the model. It does not
// check curControl_, so callers must have done that.
bool TFpTerminals::writeUser(int id, const QString &password)
{
    IFpTermA *c = curControl_;
    return IsF18 ? c->TermSetUser(MachineNo, QString::number(id), QString(), password, 0, true)
                 : c->TermSetUser(MachineNo, id, QString(), password, 0, true);
}

bool TFpTerminals::writeTemplate(int id, int finger, const QByteArray &tmpl)
{
    IFpTermA *c = curControl_;
    // These two settings come before the model test: with either one on, a template goes through
    // the extended call with a text ID, whatever IsF18 says. readFingers chooses its read call in
    // the same order.
    if (IniCfg.ZKFP.Alg10 || IniCfg.ZKFP.F18Ext) return c->TermSetTemplateExt(MachineNo, QString::number(id), finger, 1, tmpl);
    if (IsF18) return c->TermSetTemplate(MachineNo, QString::number(id), finger, tmpl);
    return c->TermSetTemplate(MachineNo, id, finger, tmpl);
}

// Puts one stored user on the terminal according to the mode letter of its card record. P (card
// and password), C (card) and W (password) need no template; F, R and M are finger modes and read
// the template files that readFingers writes. The terminal must already be selected in
// curControl_.
bool TFpTerminals::InstallTemplate(const QString &cardId)
{
    try {
        IFpTermA *c = curControl_;
        int id = 0;
        if (!c || !cardNumber(cardId, id)) return false;
        TFpCardRecord rec;
        // The record is looked up by cardId as given, while the terminal gets the number without
        // leading zeros.
        if (!Store.ReadFromCardFile(cardId, rec)) {
            DText(999, QStringLiteral("Failed to get ") + cardId + QStringLiteral(" from card list"));
            return false;
        }
        const qulonglong cardNo = rec.CardNo.toULongLong();
        // TermSetCard takes 32 bits. Without this check the cast below would wrap, and 4294967296
        // would be sent as card 0.
        if (cardNo > 4294967295ULL) {
            DText(999, QStringLiteral("<InstTemp>card number too large: ") + rec.CardNo);
            return false;
        }
        // Comes before writeUser, which has no card argument of its own.
        c->TermSetCard(0, quint32(cardNo));
        DText(0, QStringLiteral("YBF7 - Install Template: ") + cardId + QLatin1Char(':') + rec.CardNo + QLatin1Char(':') + rec.Mode);
        const QChar mode = rec.Mode;
        const bool fingerMode = mode == QLatin1Char('F') || mode == QLatin1Char('R') || mode == QLatin1Char('M');
        // Compared as text, so it relies on the ten-digit form in which the master read stores
        // card numbers.
        const bool noCard = rec.CardNo == QLatin1String("0000000000");
        bool result = false;
        if (!fingerMode) {
            if (!noCard) {
                // Mode P or C picks the verify style after the user is written. Any other letter
                // here is logged and leaves the result false.
                if (writeUser(id, rec.Pin)) {
                    if (mode == QLatin1Char('P')) result = c->TermSetVerifyStyle(MachineNo, id, 139);
                    else if (mode == QLatin1Char('C')) result = c->TermSetVerifyStyle(MachineNo, id, 132);
                    else DText(999, QStringLiteral("Unknown Mode: ") + mode);
                }
            } else if (mode == QLatin1Char('W')) {
                // Without a card, only a password user can be installed on this side; for other
                // letters no user is written and the result stays false.
                if (writeUser(id, rec.Pin)) result = c->TermSetVerifyStyle(MachineNo, id, 131);
            }
        } else {
            QByteArray tmpl;
            // The name uses cardId unchanged, so the zeros matter: "000123" finds
            // Users_000123.tpl, "123" would not.
            const QString first = QStringLiteral("Users_") + cardId + QStringLiteral(".tpl");
            if (!Store.ReadFromTemplateFile(first, tmpl)) {
                DText(999, QStringLiteral("Failed to read template : ") + cardId);
            } else {
                // Only mode R puts the stored password on the terminal; F and M write the user
                // with an empty one.
                const QString password = mode == QLatin1Char('R') ? rec.Pin : QString();
                writeUser(id, password);
                result = writeTemplate(id, 0, tmpl);
                DText(0, (IsF18 ? QStringLiteral("(F18)Ins.Template: ") : QStringLiteral("(F8)Ins.Template: ")) + QString::number(id) +
                             QStringLiteral(" Success=") + yesNo(result));
                QByteArray second;
                // The second finger is optional: a user without a "_1" file keeps the result of
                // the first finger.
                if (Store.ReadFromTemplateFile(QStringLiteral("Users_") + cardId + QStringLiteral("_1.tpl"), second))
                    writeTemplate(id, 1, second);
            }
            if (mode == QLatin1Char('R')) {
                // Mode R needs its own verify style on top of the template, so the user is written
                // again with the password and the style is set after it.
                result = writeUser(id, rec.Pin) && c->TermSetVerifyStyle(MachineNo, id, 137);
            } else if (mode == QLatin1Char('M')) {
                // The card number is set again ahead of this second writeUser, in the same order
                // as at the start of the method.
                c->TermSetCard(0, quint32(cardNo));
                result = writeUser(id, QString()) && c->TermSetVerifyStyle(MachineNo, id, IniCfg.ZKFP.FingerORCard ? 134 : 138);
            }
        }
        c->TermRefresh(MachineNo);
        return result;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<InstTemp>") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Gives the user one time zone in all three places of the terminal's list: data "3" is sent as
// "3:3:3". Empty or non-numeric data is refused, which makes the whole INS command fail.
bool TFpTerminals::UpdateCardTZ(const QString &cardId, const QString &data)
{
    IFpTermA *c = curControl_;
    int id = 0;
    bool ok = false;
    const int n = data.trimmed().toInt(&ok);
    if (!c || !cardNumber(cardId, id) || !ok) {
        DText(999, QStringLiteral("YBF7 - bad time zone '") + data + QStringLiteral("' for ") + cardId);
        return false;
    }
    const QString z = QString::number(n);
    return c->TermSetUserTimeZones(MachineNo, id, z + QLatin1Char(':') + z + QLatin1Char(':') + z);
}

// Builds the week of one time zone as a single string, start and end of each day in a row. A day
// from 08:00 to 17:00 adds "08001700". On false the table is not to be used.
bool TFpTerminals::TimeZoneTable(const QString &tzTag, QString &table)
{
    table.clear();
    // Two queries, because tz has to stay on its row while timer is run anew for each day.
    TQuery tz(db_.Query1.DatabaseName), timer(db_.Query1.DatabaseName);
    if (!db_.RunSQL(tz, QStringLiteral("select * from tzones where tag_name=:t"), {{QStringLiteral("t"), tzTag}}, true)) return false;
    // The terminal's table carries no day names, so a day is known only by its position. Sunday
    // must stay first and the order must not change.
    for (const char *day : {"Sunday_Timer", "Monday_Timer", "Tuesday_Timer", "Wednesday_Timer", "Thursday_Timer", "Friday_Timer",
                            "Saturday_Timer"}) {
        const QString timerTag = query_fields::trimmedField(tz, QLatin1String(day));
        QString start, end;
        if (!db_.RunSQL(timer, QStringLiteral("select * from timers where tag_name=:t"), {{QStringLiteral("t"), timerTag}}, true) ||
            !hhmm(query_fields::field(timer, QStringLiteral("StartTimer1")), start) ||
            !hhmm(query_fields::field(timer, QStringLiteral("EndTimer1")), end)) {
            // A table short of a day would move every later day onto the wrong weekday.
            DText(999, QStringLiteral("ZKF7.SendTZTimer: ") + tzTag + QStringLiteral(" - timer '") + timerTag +
                           QStringLiteral("' of ") + QLatin1String(day) + QStringLiteral(" missing, not sent"));
            table.clear();
            return false;
        }
        table += start + end;
    }
    // Seven days of eight digits each make 56 characters.
    return table.size() == 56;
}

// Sends the reader's time zones to the terminal, zone field Acc_TZ0 going to slot 1 and Acc_TZ9 to
// slot 10. When no zone is sent the result is false.
bool TFpTerminals::SendTZTimer(const QString &tag)
{
    DText(0, QStringLiteral(">> SendTZTimer"));
    TQuery q(db_.Query1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), tag}}, true)) return false;
    QStringList zones;
    for (int i = 0; i < 10; ++i) zones << query_fields::trimmedField(q, QStringLiteral("Acc_TZ") + QString::number(i));
    bool result = false, refused = false;
    for (int n = 1; n <= 10; ++n) {
        const QString tz = zones[n - 1];
        // Such a slot is passed over, not cleared: what the terminal holds there stays.
        if (tz.isEmpty() || tz == QLatin1String("No Acc")) continue;
        QString table;
        TQuery exists(db_.Query1.DatabaseName);
        if (!db_.RunSQL(exists, QStringLiteral("select * from tzones where tag_name=:t"), {{QStringLiteral("t"), tz}}, true)) continue;
        if (!TimeZoneTable(tz, table)) {
            // Remembered apart from result, so one table that cannot be built makes the whole call
            // false even when later zones are sent well.
            refused = true;
            continue;
        }
        DText(0, QStringLiteral("ZKF7.SendTZTimer.tz=") + QString::number(n) + QStringLiteral(" : ") + table);
        // The slot number follows the field's position, not the number of zones sent, so gaps in
        // the list do not shift later zones.
        result = SetTimer(n, table);
    }
    return result && !refused;
}

bool TFpTerminals::SetTimer(int index, const QString &table)
{
    return curControl_ && curControl_->TermSetTimeZone(MachineNo, index, table);
}
