/*
 * Turns a numbered device command into the characters sent to a reader, using the settings held in
 * the database. SendDataToRdr drives the work: in each pass GetCommandInfo loads the device's row
 * into row_, build picks the builder for the code, and SendCommToDevice sends the result. Builders
 * of long downloads send one part per pass, advance pass and set more while parts remain; skip
 * marks a pass with nothing to send. FloorZoneQueue, slotFailed_ and NoEntryTimerSent carry state
 * from pass to pass, so one object can serve just one download at a time. The station kind decides
 * which column names are read and whether a missing row ends the command.
 */
#include "comm/commands/CommandData.h"
#include "comm/trans/ReaderDevice.h"

#include <QSet>
#include <algorithm>

#include "comm/poll/CommEngine.h"
#include "comm/wire/LanCipher.h"
#include "comm/wire/WireProtocol.h"
#include "core/Conversions.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/MessageBox.h"

#include <QFile>
#include <QSet>
#include <algorithm>
#include <exception>
#include "core/StationRole.h"

namespace {
using station_role::serverKind;

using station_role::inList;

// Codes whose device must be in the reader table on the local kind.
bool needsOwnRow(int code)
{
    // The codes left out, such as 25, 26, 42, 47, 50 and 52, go on with an empty row_ when the
    // reader is not found.
    return code <= 24 || inList(code, {29, 38, 39, 41, 43, 44, 45, 46, 48, 49, 51});
}

// Pads but never cuts: 7 gives "07", while 100 would give three characters and shift whatever
// follows in the message.
QString twoDigits(int v) { return Format(QStringLiteral("%2.2d"), v); }
// Replaces every blank, not just leading ones, so it also fills a left-aligned field on its right:
// "12  " becomes "1200".
QString zeroBlanks(QString s) { return s.replace(QLatin1Char(' '), QLatin1Char('0')); }

QVariantMap rowOf(const TQuery &q)
{
    // The record is copied out of the query, so the values stay usable after the query object runs
    // another statement. Names are stored in lower case because text and flag look them up in
    // lower case, whatever case the database reports.
    QVariantMap m;
    const QStringList names = q.FieldNames();
    for (int i = 0; i < names.size(); ++i) m.insert(names[i].toLower(), q.Fields(i).Value);
    return m;
}

QString text(const QVariantMap &row, const QString &column)
{
    // The stored value goes through a TField so that it is converted to text by the same rules as
    // a field read straight from a query.
    TField f;
    f.Value = row.value(column.toLower());
    return f.AsString();
}

bool flag(const QVariantMap &row, const QString &column)
{
    // Same path as text, but with the yes/no conversion of TField.
    TField f;
    f.Value = row.value(column.toLower());
    return f.AsBoolean();
}

// The point tables a command may name; the name is pasted into the statement.
QString pointTableName(const QString &table)
{
    // A table name cannot be bound as a parameter, so only the two fixed words ever reach the SQL
    // text. "OUTPUT.DB" gives "output"; any other name gives an empty string, which callers must
    // treat as no table.
    QString t = table.trimmed();
    if (t.endsWith(QLatin1String(".DB"), Qt::CaseInsensitive)) t.chop(3);
    if (t.compare(QLatin1String("input"), Qt::CaseInsensitive) == 0) return QStringLiteral("input");
    if (t.compare(QLatin1String("output"), Qt::CaseInsensitive) == 0) return QStringLiteral("output");
    return QString();
}

// As wide as eight two-digit timer slots, all zero. It takes the place of a zone string that
// GetIOTzString would otherwise build from the days.
const QString ZeroTZ = QStringLiteral("0000000000000000");
} // namespace

// Messages raised by the lookups go through show, which reads the ShowMessage hook at the time of
// the message, so a hook set after construction is still used. The lambda keeps this, so the
// object must stay where it was built.
TCommandData::TCommandData(TUserCommands &commands, StationDb &db) : Lookups(db), cmds_(commands), db_(db)
{
    Lookups.ShowMessage = [this](const QString &t) { show(t); };
}

// With no hook set, the text appears in a message box.
void TCommandData::show(const QString &t)
{
    if (ShowMessage) ShowMessage(t);
    else MsgBox::Inform(EditionName, t);
}

QString TCommandData::rdr(const QString &column) const { return text(row_, column); }
// Some columns are named differently in the two databases, for instance "Anti PB" locally and
// "Anti_PB" on the server, so a builder passes both names and the station kind picks one.
QString TCommandData::rdr2(const QString &local, const QString &server) const { return rdr(serverKind() ? server : local); }

// Two hex digits, upper case: 25 gives "19". Values outside 0 to 255 are brought to the nearest
// end, so the result is two characters long for any input.
QString TCommandData::IntToHexStr(int value)
{
    static const char digits[] = "0123456789ABCDEF";
    const int v = qBound(0, value, 255);
    return QString(QLatin1Char(digits[v / 16])) + QLatin1Char(digits[v % 16]);
}

// Removes trailing blanks only. Leading blanks and other white space stay, unlike with trimmed(),
// because they may hold a position in the field.
QString TCommandData::TrimRightBlanks(const QString &t)
{
    qsizetype n = t.size();
    while (n > 0 && t.at(n - 1) == QLatin1Char(' ')) --n;
    return t.left(n);
}

// These models take the holidays in five messages with the month before the day; the others take
// one message with the day before the month.
bool TCommandData::SplitHolidayModel(const QString &model)
{
    return model == QLatin1String("OV4500") || model == QLatin1String("OV4800") || IsCompatModel(model);
}

// ====================================================================== download loop

bool TCommandData::SendDataToRdr(const TUserCommCommand &command, const QString &cardNo, const QString &zoneField,
                                 const QString &pin, const QString &pointTable, const QString &)
{
    // The work is done on a copy because builders change it: the device is replaced by the one
    // from the reader row, and code 14 can turn into code 25. The caller's command stays as it
    // was.
    TUserCommCommand c = command;
    bool result = true;
    // The step number goes into the log line of an exception and tells which stage of the loop it
    // came from.
    QString step = QStringLiteral("001");
    try {
        FloorZoneQueue.clear();
        // Must be cleared here, since it collects failures over all passes and would otherwise
        // carry over from the previous download.
        slotFailed_ = false;
        bool more = true;
        int pass = 0;
        // The floor zone queue has to be filled before the first pass: PutFloorZoneToCommand takes
        // one entry per pass and fails on an empty queue.
        if (c.Code == 26) {
            step = QStringLiteral("002");
            fillFloorZones(c.Device.Name);
        }
        while (more) {
            step = QStringLiteral("003");
            bool skip = false;
            // A builder that fails ends the whole download, even if parts remain. A skipped pass
            // sends nothing but leaves more as the builder set it, so the loop goes on to the next
            // part.
            if (!GetCommandInfo(c, pointTable, pass, more, skip, cardNo, zoneField, pin)) {
                more = false;
                result = false;
            } else if (!skip) {
                step = QStringLiteral("004");
                if (!cmds_.SendCommToDevice(c)) {
                    more = false;
                    result = false;
                }
            }
            step = QStringLiteral("005");
            // Gives the controller time between messages. Settings of 20 ms or less add no pause,
            // and the pause also follows a skipped pass and the last one.
            if (IniCfg.Options.OV4x00CardDelayMsec > 20) cmds_.Engine.sleep(IniCfg.Options.OV4x00CardDelayMsec);
        }
        // A slot whose timer or zone was not found did not stop the other slots, but the download
        // as a whole must still be reported as failed.
        if (slotFailed_) result = false;
        step = QStringLiteral("006");
        // Entries left after an early end must not be sent by a later command.
        FloorZoneQueue.clear();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.SendDataToRdr>") + ExceptionText(e) + QStringLiteral(" [") + step + QLatin1Char(']'));
    }
    return result;
}

// Prepares one pass: finds the database row the command depends on, then lets build fill in the
// data. False means that nothing may be sent.
bool TCommandData::GetCommandInfo(TUserCommCommand &c, const QString &pointTable, int &pass, bool &more, bool &skip,
                                  const QString &cardNo, const QString &zoneField, const QString &pin)
{
    // Both flags start as false, so a builder that needs a single message never has to touch them.
    more = false;
    skip = false;
    try {
        // Without this a command whose reader is not found would be built from the row of the
        // previous device.
        row_.clear();
        rowFound_ = false;
        TQuery q(db_.Database1.DatabaseName);
        const QString byTag = QStringLiteral("select * from rdrmain where tag_name=:t");
        // These codes name an input or output point, not a reader. The reader is found in two
        // steps: the point's row gives AttachDevice, and that name is then looked up in rdrmain.
        if (c.Code >= 30 && c.Code <= 37) {
            const QString table = pointTableName(pointTable);
            const bool point = !table.isEmpty() &&
                               db_.RunSQL(q, QStringLiteral("select * from ") + table + QStringLiteral(" where tag_name=:t"),
                                          {{QStringLiteral("t"), c.Device.Name}}, true);
            if (!point) {
                if (!serverKind()) {
                    show(IntlMode ? GetIText(550) + QLatin1Char(' ') + c.Device.Name : c.Device.Name + QStringLiteral(" not found"));
                    return false;
                }
                // The server goes on with an empty row. The builders for these codes look the
                // point up again themselves and refuse it there if it does not exist.
                DText(999, QStringLiteral("<> Device (I/O) not found: ") + c.Device.Name);
            } else {
                // Has to be read before the next statement, which reuses the same query object and
                // replaces the point's record.
                const QString attached = q.FieldByName(QStringLiteral("AttachDevice")).AsString().trimmed();
                rowFound_ = db_.RunSQL(q, byTag, {{QStringLiteral("t"), attached}}, true);
                if (!rowFound_) {
                    if (!serverKind()) {
                        DText(999, QStringLiteral("Reader: ") + attached + QStringLiteral(" not found"));
                        return false;
                    }
                    DText(999, QStringLiteral("<> Device (R) not found: ") + attached);
                }
            }
        } else {
            rowFound_ = db_.RunSQL(q, byTag, {{QStringLiteral("t"), c.Device.Name}}, true);
            if (!rowFound_) {
                // On the local kind a missing reader stops just the codes that need its settings.
                // The server never stops here: it logs the miss and builds from an empty row.
                if (!serverKind() && needsOwnRow(c.Code)) return false;
                if (serverKind()) DText(999, QStringLiteral("<> Device (R) not found: ") + c.Device.Name);
            }
        }
        if (rowFound_) {
            row_ = rowOf(q);
            // Comes before build because builders choose the message layout by the model in
            // c.Device.
            c.Device = ReaderRowDevice(q, c.Device.Name, c.Device.Unit);
        }
        const bool built = build(c, pointTable, pass, more, skip, cardNo, zoneField, pin);
        // Keeps whether the last timer pass was passed over, so that it can still be asked after
        // the command is gone. The next line does the same for time zones.
        if (c.Code == 7) LastTimerSkipped = skip;
        if (c.Code == 8) LastTimeZoneSkipped = skip;
        return built;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.GetCommandInfo>") + ExceptionText(e));
        return false;
    }
}

bool TCommandData::build(TUserCommCommand &c, const QString &pointTable, int &pass, bool &more, bool &skip,
                         const QString &cardNo, const QString &zoneField, const QString &pin)
{
    // The same command object serves each pass, so the reply to the previous part is dropped
    // before the next one is built.
    c.Reply.clear();
    switch (c.Code) {
    case 0: case 1: case 2: case 38: case 43: return PutCardDetailtoCommand(c, cardNo, zoneField, pin);
    case 3: case 4: return PutHolidaytoCommand(c, pass, more);
    case 5: c.Data = DateTimeData(Now()).toLatin1(); return true;
    case 6: return PutCCPINtoCommand(c);
    case 7: return PutTimertoCommand(c, pass, more, skip);
    case 8: return PutTimeZonetoCommand(c, pass, more, skip);
    // Three digits: "7" goes out as "007", and text that is no number as "000".
    case 9: c.Data = Format(QStringLiteral("%3.3d"), StrToIntDef(rdr2(QStringLiteral("Anti_PB_Delay"), QStringLiteral("Anti_PB_Delay")).trimmed(), 0)).toLatin1(); return true;
    case 10: case 11: return PutAutoTZtoCommand(c, QStringLiteral("Auto_LR_TZ"), "<SR.PutALRTZtoCommand>");
    case 12: return PutAutoTZtoCommand(c, QStringLiteral("Auto_Pin_TZ"), "<SR.PutAPINTZtoCommand>");
    case 14: return PutDoorControltoCommand(c);
    case 15: {
        // The length can be stored with a fraction. "4.0" is rounded to "4", padded to " 4" and
        // sent as "04". An empty value is no number, so it stays empty and its two blanks become
        // "00".
        QString length = rdr(QStringLiteral("Pin_Length")).trimmed();
        bool ok = false;
        const double d = length.toDouble(&ok);
        if (ok) length = QString::number(qRound(d));
        c.Data = zeroBlanks(Format(QStringLiteral("%2s"), length)).toLatin1();
        return true;
    }
    case 16: return PutPINCodetoCommand(c);
    case 19: c.Data = "00019999"; return true;
    case 20: case 21: case 22: c.Data = CarParkText; return true;
    case 23: c.Data = "01"; return true;
    case 24: {
        QString t = TrimRightBlanks(rdr(QStringLiteral("Anti_PB_Reset_Time")));
        // Local times carry colons: "08:30:00" becomes "083000" and is cut to "0830". The server's
        // value is sent as stored, apart from trailing blanks.
        if (!serverKind()) t = t.remove(QLatin1Char(':')).left(4);
        c.Data = t.toLatin1();
        return true;
    }
    case 25: c.Data = twoDigits(StrToIntDef(rdr2(QStringLiteral("Anti PB"), QStringLiteral("Anti_PB")).trimmed(), 0)).toLatin1(); return true;
    case 26: return PutFloorZoneToCommand(c, more);
    case 30: case 31: case 33: case 34: case 35: case 36: return PutOutputInfotoCommand(c, pointTable);
    // Codes 32 and 37 carry time zones. The other point codes above carry the point number alone.
    case 32: case 37: return PutIOTZtocommand(c, pointTable);
    case 39: return PutLRTimetoCommand(c);
    case 41: {
        // A count outside 1 to 50 is replaced by 1, not by the nearest limit: 80 also gives 1.
        const int times = IniCfg.Options.MsgScrollTimes;
        const int count = times >= 1 && times <= 50 ? times : 1;
        // The text field is 20 characters wide with the text at its right end: a count of 3 with
        // "OPEN" gives "03", then 16 blanks, then "OPEN". Longer texts are cut to 20.
        c.Data = (twoDigits(count) + Format(QStringLiteral("%20s"), ScrollMessage.left(20))).toLatin1();
        return true;
    }
    case 42: return PutOV4800PINEntrytoCommand(c, pass, more);
    case 44: c.Data = ImageRequestText; return true;
    case 45: case 46: c.Data = CameraRequestText; return true;
    case 47: return PutDSTtoCommand(c);
    case 48: case 49: case 50: case 51: return PutDupCardtoCommand(c, cardNo, zoneField);
    case 52: return PutKeyLRtoCommand(c);
    // A code without a case, 29 for example, counts as built and is sent without data.
    default: c.Data.clear(); return true;
    }
}

// ====================================================================== cards

bool TCommandData::PutCardDetailtoCommand(TUserCommCommand &c, const QString &cardNo, const QString &zoneField, QString pin)
{
    try {
        // The converted number goes into the message only. The template file and the cards table
        // below are found by cardNo as it was passed in.
        const QString card = TenDigitCard ? Conv10to6(cardNo) : cardNo;
        const QString blanks(12, QLatin1Char(' '));
        // Only a PIN of "0000" is looked up in the template. Any other PIN was given on purpose
        // and is sent unchanged. The parameter is a copy, so replacing it does not reach the
        // caller.
        if (c.Code == 2 && IniCfg.OV8KS.Enable && !cmds_.ClientStation() && pin == QLatin1String("0000")) {
            // The fingerprint terminal keeps the holder's PIN in the enrolled template file.
            QFile f(ExeDir + QStringLiteral("templates/000000") + cardNo + QStringLiteral("T_UX8400.efm"));
            if (f.open(QIODevice::ReadOnly)) {
                const QString line = QString::fromLatin1(f.readLine());
                // Copy counts from 1. The PIN is taken from characters 17 to 20, and only if
                // character 13 is "E"; otherwise, or when the file cannot be opened, "0000" is
                // sent.
                if (Copy(line, 13, 1) == QLatin1String("E")) {
                    pin = Copy(line, 17, 4);
                    TQuery q(db_.Database1.DatabaseName);
                    // The PIN found is also stored with the card, so the database holds the same
                    // one as the message.
                    db_.RunSQL(q, QStringLiteral("update cards set pin=:p where card_number=:c"),
                               {{QStringLiteral("p"), pin}, {QStringLiteral("c"), cardNo}}, false);
                }
            }
        }
        QString data;
        // The layouts differ by code: code 1 is the card alone, 43 leaves out the twelve blanks,
        // and 2 adds the PIN and a closing "1". Codes 0 and 38 share the default.
        switch (c.Code) {
        case 1: data = card; break;
        case 2: data = card + blanks + zoneField + pin + QLatin1Char('1'); break;
        case 43: data = card + zoneField; break;
        default: data = card + blanks + zoneField; break;
        }
        c.Data = data.toLatin1();
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.PutCardDetailtoCommand>") + ExceptionText(e));
        return false;
    }
}

bool TCommandData::PutDupCardtoCommand(TUserCommCommand &c, const QString &cardNo, const QString &zoneField)
{
    try {
        const QString card = TenDigitCard ? Conv10to6(cardNo) : cardNo;
        switch (c.Code) {
        // A text prepared in DupCardText replaces the built one completely, so card and zone are
        // used only while it is empty.
        case 48: c.Data = DupCardText.isEmpty() ? (card + QString(12, QLatin1Char(' ')) + zoneField).toLatin1() : DupCardText; break;
        case 49: c.Data = card.toLatin1(); break;
        // Codes 50 and 51 differ only in this value, "00" or "01", and use neither card nor zone.
        case 50: c.Data = "00"; break;
        default: c.Data = "01"; break;
        }
        DText(10, QStringLiteral("PutDupCard.Data=") + QString::fromLatin1(c.Data));
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.PutDupCardtoCommand>") + ExceptionText(e));
        return false;
    }
}

// ====================================================================== holidays

bool TCommandData::PutHolidaytoCommand(TUserCommCommand &c, int &pass, bool &more)
{
    try {
        // Decides both the order of day and month in an entry and whether the list is sent in one
        // message or five.
        const bool split = SplitHolidayModel(c.Device.Model);
        TQuery q(db_.Database1.DatabaseName);
        QStringList dates;
        // With holiday sets on, the reader's RdrExt row names its set and the dates come from that
        // set. Otherwise every reader gets the common table holdate.
        if (HolidaySetOn) {
            QString set;
            if (db_.RunSQL(q, QStringLiteral("select * from RdrExt where tag_name=:t"), {{QStringLiteral("t"), c.Device.Name}}, true))
                set = q.FieldByName(QStringLiteral("Holiday_Tag")).AsString().trimmed();
            if (db_.RunSQL(q, QStringLiteral("select * from HSDet where Tag_Name=:s order by H_Date"), {{QStringLiteral("s"), set}}, true)) {
                for (q.First(); !q.Eof(); q.Next()) {
                    const QString date = q.FieldByName(QStringLiteral("H_Date")).AsString().trimmed();
                    DText(10, QStringLiteral("HolidaySet: ") + q.FieldByName(QStringLiteral("Tag_Name")).AsString().trimmed() +
                                  QLatin1Char(',') + date);
                    dates.append(date);
                }
            }
        } else if (db_.RunSQL(q, QStringLiteral("select * from holdate order by Date"), true)) {
            for (q.First(); !q.Eof(); q.Next()) dates.append(q.FieldByName(QStringLiteral("Date")).AsString().trimmed());
        }
        // This year's holidays first of all: an older row never takes one of the 20 places.
        const QString year = QString::number(Now().date().year());
        QString all;
        int taken = 0;
        for (QString d : dates) {
            // Only dates that passed both filters below are counted, so short or other-year rows
            // use up none of the 20 places.
            if (taken == 20) break;
            // "2024-12-25" and "2024/12/25" both become "20241225". Anything left with fewer than
            // eight characters is no full date and is passed over.
            d.remove(QLatin1Char('-')).remove(QLatin1Char('/'));
            if (d.size() < 8) continue;
            if (!IniCfg.Options.HolidayIgnoreYear && d.left(4) != year) continue;
            // For 20241225 a split model gets "1225" and the others get "2512".
            all += split ? d.mid(4, 4) : d.mid(6, 2) + d.mid(4, 2);
            ++taken;
        }
        while (taken++ < 20) all += QStringLiteral("0000");
        // The text is now 80 characters long: 20 entries of four, with unused places as "0000".
        // The slices below rely on that length, and the zeros are sent in the places a shorter
        // list leaves open.
        if (HolidaySetOn) DText(10, QStringLiteral("str=") + all);
        if (!split) {
            c.Data = all.toLatin1();
            return true;
        }
        // The five parts are numbered 0 to 4; any other pass is refused.
        if (pass < 0 || pass > 4) return false;
        // Each part starts with the number of its first holiday, counted from 1. Pass 1 gives "05"
        // and characters 16 to 31, which are holidays 5 to 8.
        c.Data = (twoDigits(pass * 4 + 1) + all.mid(pass * 16, 16)).toLatin1();
        ++pass;
        more = pass <= 4;
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.PutHolidaytoCommand>") + ExceptionText(e));
        return false;
    }
}

bool TCommandData::PutCCPINtoCommand(TUserCommCommand &c)
{
    try {
        TQuery q(db_.Database1.DatabaseName);
        QString code;
        // The customer code comes from the first profile row and is left empty when there is none.
        // The reader's Pin_Offset follows it directly, with no separator or padding.
        if (db_.RunSQL(q, QStringLiteral("select * from profile"), true))
            code = TrimRightBlanks(q.FieldByName(QStringLiteral("Customer_Code")).AsString());
        c.Data = (code + TrimRightBlanks(rdr(QStringLiteral("Pin_Offset")))).toLatin1();
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.PutCCPINtoCommand>") + ExceptionText(e));
        return false;
    }
}

// ====================================================================== timers and time zones

bool TCommandData::PutTimertoCommand(TUserCommCommand &c, int &pass, bool &more, bool &skip)
{
    try {
        // The flag lives across passes, so it is reset at the start of each download; otherwise
        // the first "No Entry" of the next reader would be taken for a repeat.
        if (pass == 0) NoEntryTimerSent = false;
        const QString noEntry = NoEntryWord();
        QString name;
        // The "No Entry" timer is sent for the first slot that holds it, and a repeat is passed
        // over in favour of the next slot within the same pass. With "No Entry" in Timer0 and
        // Timer1, pass 0 sends slot "01" and the next call moves past Timer1 and sends Timer2 as
        // slot "03".
        for (int examined = 0; examined < 2; ++examined) {
            if (pass < 0 || pass > 23) {
                // Past the last slot after a passed-over "No Entry": the download is complete.
                if (examined == 0) return false;
                // Here the last slot, Timer23, was a repeat and pass has reached 24. The call
                // succeeds with nothing to send, and more is still false, so the loop ends.
                skip = true;
                break;
            }
            // Timer names are compared and looked up by their first 20 characters.
            name = rdr(QStringLiteral("Timer%1").arg(pass)).trimmed().left(20);
            if (name != noEntry || !NoEntryTimerSent) {
                QString timer;
                // Slots are numbered from 1 in the message but from 0 in the column names: Timer0
                // goes out as "01".
                if (Lookups.GetTimer(timer, name)) {
                    c.Data = (twoDigits(pass + 1) + timer).toLatin1();
                } else if (name == noEntry) {
                    // The built-in timer that never opens, also where its row is missing.
                    c.Data = (twoDigits(pass + 1) + QString(16, QLatin1Char('0'))).toLatin1();
                } else {
                    DText(999, c.Device.Name + QStringLiteral(" : timer slot ") + twoDigits(pass + 1) + QStringLiteral(" [") + name +
                                   QStringLiteral("] not found - not sent."));
                    // Returning false would cut off the slots that follow. Instead this one is
                    // skipped and the failure is remembered for SendDataToRdr to report.
                    slotFailed_ = true;
                    skip = true;
                }
                // Moves on after a missing timer too, or the loop would ask for the same slot
                // without end.
                ++pass;
                more = pass >= 0 && pass <= 23;
                break;
            }
            ++pass;
        }
        // The flag is raised only after the loop, because the loop uses it to tell the first "No
        // Entry" from a repeat. If it was already up and the last name seen is still "No Entry",
        // no message was built, so the pass is skipped.
        if (name == noEntry) {
            if (NoEntryTimerSent) skip = true;
            else if (!skip) NoEntryTimerSent = true;
        }
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.PutTimertoCommand>") + ExceptionText(e));
        return false;
    }
}

bool TCommandData::PutTimeZonetoCommand(TUserCommCommand &c, int &pass, bool &more, bool &skip)
{
    try {
        // A controller has ten zone slots, Acc_TZ0 to Acc_TZ9, sent one per pass as "01" to "10".
        if (pass < 0 || pass > 9) return false;
        const QString name = rdr(QStringLiteral("Acc_TZ%1").arg(pass)).trimmed();
        const bool noAcc = name == NoAccWord();
        TimeZoneRecord tz;
        if (noAcc) {
            // A freed slot goes out empty: the controller would otherwise keep the zone it
            // held, and every card still carrying the slot would keep opening by it.
            c.Data = (twoDigits(pass + 1) + QString(16, QLatin1Char('0'))).toLatin1();
        } else if (Lookups.GetTimeZone(tz, name)) {
            QString data = twoDigits(pass + 1);
            for (const QString &day : tz.Days) {
                // The zone stores a timer name for each day, but the message needs that timer's
                // slot number on this very controller, so the same zone can give different digits
                // on two readers.
                const int slot = Lookups.GetTimerNo(day, c.Device.Name);
                // A day whose timer has no slot here ends the whole download. A zone that is not
                // found at all, below, only loses its own slot.
                if (slot < 0) return false;
                // Slot 5 is formatted as " 5" and then becomes "05".
                data += zeroBlanks(Format(QStringLiteral("%2d"), slot));
            }
            c.Data = data.toLatin1();
        } else {
            DText(999, c.Device.Name + QStringLiteral(" : time zone slot ") + twoDigits(pass + 1) + QStringLiteral(" [") + name +
                           QStringLiteral("] not found - not sent."));
            // As with timers, the remaining slots still go out, but the download is reported as
            // failed.
            slotFailed_ = true;
            skip = true;
        }
        ++pass;
        more = pass >= 0 && pass <= 9;
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.PutTimeZonetoCommand>") + ExceptionText(e));
        return false;
    }
}

// Serves codes 10, 11 and 12, which differ only in the column and in the tag of the log line. The
// data is the days' timer slots, without a leading slot number.
bool TCommandData::PutAutoTZtoCommand(TUserCommCommand &c, const QString &column, const char *tag)
{
    try {
        TimeZoneRecord tz;
        // There is only one zone to send, so a missing one fails the command at once instead of
        // being skipped.
        if (!Lookups.GetTimeZone(tz, rdr(column).trimmed())) return false;
        QString data;
        for (const QString &day : tz.Days) {
            const int slot = Lookups.GetTimerNo(day, c.Device.Name);
            if (slot < 0) return false;
            data += zeroBlanks(Format(QStringLiteral("%2d"), slot));
        }
        c.Data = data.toLatin1();
        return true;
    } catch (const std::exception &e) {
        DText(999, QLatin1String(tag) + ExceptionText(e));
        return false;
    }
}

// Turns a zone name into two digits per day, by the timer slots of the reader named in readerTag.
// The caller's result is written only on success and keeps its old value on failure.
bool TCommandData::GetIOTzString(QString &result, const QString &tzName, const QString &readerTag)
{
    try {
        // The time zone that never opens, by its stored name or the reserved word.
        if (tzName == QLatin1String("No_Acc") || tzName == NoAccWord()) {
            result = ZeroTZ;
            return true;
        }
        TimeZoneRecord tz;
        if (!Lookups.GetTimeZone(tz, tzName)) return false;
        QString t;
        for (const QString &day : tz.Days) {
            const int slot = Lookups.GetTimerNo(day, readerTag);
            if (slot < 0) return false;
            t += twoDigits(slot);
        }
        result = t;
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.GetIOTzString>") + ExceptionText(e));
        return false;
    }
}

bool TCommandData::PutIOTZtocommand(TUserCommCommand &c, const QString &pointTable)
{
    try {
        TQuery q(db_.Database1.DatabaseName);
        // The table follows from the code alone here: 32 is for outputs and 37 for inputs.
        const QString table = c.Code == 32 ? QStringLiteral("output") : QStringLiteral("input");
        Q_UNUSED(pointTable);
        if (!db_.RunSQL(q, QStringLiteral("select * from ") + table + QStringLiteral(" where tag_name=:t"), {{QStringLiteral("t"), c.Device.Name}}, true))
            return false;
        // A point has no timers of its own, so slot numbers are looked up at the reader it is
        // attached to.
        const QString attached = q.FieldByName(QStringLiteral("AttachDevice")).AsString().trimmed();
        const int number = StrToIntDef(q.FieldByName(QStringLiteral("AttachDevicePointNo")).AsString().trimmed(), 0);
        if (c.Code == 32) {
            QString tz;
            if (!GetIOTzString(tz, q.FieldByName(QStringLiteral("Auto_Activation_TZ")).AsString().trimmed(), attached)) return false;
            // An output sends its own point number followed by its zone. Output 2 gives "02" and
            // then the zone's digits.
            c.Data = (twoDigits(number) + tz).toLatin1();
            return true;
        }
        // The message for an input carries the zones of two inputs of the reader, so the other
        // one's zone has to be sent again along with the changed one. Zeros stand in when the
        // reader has no other input.
        QString own, partner = ZeroTZ;
        if (!GetIOTzString(own, q.FieldByName(QStringLiteral("Arming_TZ")).AsString().trimmed(), attached)) return false;
        // The other input is the first by name that hangs on the same reader; any further ones are
        // not looked at.
        if (db_.RunSQL(q, QStringLiteral("select * from input where tag_name<>:t and attachdevice=:a order by tag_name"),
                       {{QStringLiteral("t"), c.Device.Name}, {QStringLiteral("a"), attached}}, true)) {
            // An empty zone name at the other input counts as the zone that never opens, so it
            // does not block the command for this one.
            QString name = q.FieldByName(QStringLiteral("Arming_TZ")).AsString().trimmed();
            if (name.isEmpty()) name = NoAccWord();
            if (!GetIOTzString(partner, name, attached)) return false;
        }
        // The zone of point 1 comes first whichever input is being changed: for point 1 that is
        // its own, for any other number the other input's.
        c.Data = (number == 1 ? own + partner : partner + own).toLatin1();
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.PutIOTZtocommand>") + ExceptionText(e));
        return false;
    }
}

bool TCommandData::PutOutputInfotoCommand(TUserCommCommand &c, const QString &pointTable)
{
    try {
        TQuery q(db_.Database1.DatabaseName);
        QString table = pointTableName(pointTable);
        // Used when the caller named no valid table: codes up to 32 mean outputs, the higher ones
        // inputs.
        if (table.isEmpty()) table = c.Code <= 32 ? QStringLiteral("output") : QStringLiteral("input");
        if (!db_.RunSQL(q, QStringLiteral("select * from ") + table + QStringLiteral(" where tag_name=:t"), {{QStringLiteral("t"), c.Device.Name}}, true))
            return false;
        // A point not marked "YES" has no controller to pass the command on, so the operator is
        // told and nothing is sent.
        if (q.FieldByName(QStringLiteral("AttachToRdr")).AsString().trimmed().toUpper() != QLatin1String("YES")) {
            show(InIntern(672, QStringLiteral("Not Attach to Reader")));
            return false;
        }
        const QString attached = q.FieldByName(QStringLiteral("AttachDevice")).AsString().trimmed();
        const int number = StrToIntDef(q.FieldByName(QStringLiteral("AttachDevicePointNo")).AsString().trimmed(), 0);
        TQuery d(db_.Database1.DatabaseName);
        // On a server with UMZEnableOn the attached device may be in UMZmain, so that table is
        // asked first and rdrmain second. Only the existence of a row matters; nothing is read
        // from it.
        bool found = UMZEnableOn && serverKind() &&
                     db_.RunSQL(d, QStringLiteral("select * from UMZmain where tag_name=:t"), {{QStringLiteral("t"), attached}}, true);
        if (!found) found = db_.RunSQL(d, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), attached}}, true);
        if (!found) {
            show(serverKind() ? InIntern(673, QStringLiteral("Attached Controller/UMZ Not Found."))
                              : InIntern(673, QStringLiteral("Reader Not Found.")));
            return false;
        }
        // The whole message is the point number: point 3 goes out as "03".
        c.Data = twoDigits(number).toLatin1();
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.PutOutputInfotoCommand>") + ExceptionText(e));
        return false;
    }
}

// ====================================================================== door settings and PINs

bool TCommandData::PutDoorControltoCommand(TUserCommCommand &c)
{
    try {
        const int mode = StrToIntDef(rdr2(QStringLiteral("Anti PB"), QStringLiteral("Anti_PB")).trimmed(), 0);
        // These two models are sent code 25 with the mode as two digits instead of the combined
        // flags. The code is changed in the command itself, so SendDataToRdr sends it under the
        // new number.
        if (c.Device.Model == QLatin1String("PD4000") || c.Device.Model == QLatin1String("PD8000")) {
            c.Code = 25;
            c.Data = twoDigits(mode).toLatin1();
            return true;
        }
        const bool server = serverKind();
        // Each setting has its own bit: lock release 1, inhibit 2, mode 4 and 8 together, PIN mode
        // 16. Lock release with mode 2 and PIN mode gives 1 + 8 + 16 = 25, sent as "19". A mode
        // outside 1 to 3 adds nothing.
        int flags = 0;
        if (flag(row_, server ? QStringLiteral("Permanent_Lock_Release") : QStringLiteral("Permanent Lock Release"))) flags += 1;
        if (flag(row_, server ? QStringLiteral("Inhibit_Access") : QStringLiteral("Inhibit Access"))) flags += 2;
        if (mode == 1) flags += 4;
        else if (mode == 2) flags += 8;
        else if (mode == 3) flags += 12;
        if (flag(row_, server ? QStringLiteral("Pin_Mode") : QStringLiteral("Pin Mode"))) flags += 16;
        c.Data = IntToHexStr(flags).toLatin1();
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.PutDoorControltoCommand>") + ExceptionText(e));
        return false;
    }
}

bool TCommandData::PutPINCodetoCommand(TUserCommCommand &c)
{
    try {
        QString data;
        // Ten entries of eight characters go out in one message: six for the PIN, two for its zone
        // slot. Unused entries are sent as well, to keep the later ones in position.
        for (int i = 0; i < 10; ++i) {
            const QString pin = TrimRightBlanks(rdr(QStringLiteral("Pin_Entry%1").arg(i)));
            const int slot = Lookups.GetTZNo(c.Device.Name, rdr(QStringLiteral("Pin_EntryTZ%1").arg(i)).trimmed());
            data += Format(QStringLiteral("%-6s"), pin.left(6)) + Format(QStringLiteral("%2d"), slot);
        }
        // Fills both fields in one go: PIN "1234" with slot 3 is "1234  " and " 3" before this,
        // and "12340003" after it.
        c.Data = zeroBlanks(data).toLatin1();
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.PutPINCodetoCommand>") + ExceptionText(e));
        return false;
    }
}

bool TCommandData::PutOV4800PINEntrytoCommand(TUserCommCommand &c, int &pass, bool &more)
{
    try {
        // The option widens the download from 3 entries to 20, one per pass.
        const bool twenty = IniCfg.Options.PinOnly20;
        const int last = twenty ? 19 : 2;
        if (pass < 0 || pass > last) return false;
        if (serverKind() || !twenty) {
            const QString pin = TrimRightBlanks(rdr(QStringLiteral("Pin_Entry%1").arg(pass)));
            const int slot = Lookups.GetTZNo(c.Device.Name, rdr(QStringLiteral("Pin_EntryTZ%1").arg(pass)).trimmed());
            // PIN "1234" with slot 3 in pass 0 gives "01", "1234", "00", "03". The PIN part has
            // four places, and "00" fills the two that the six-digit form below uses.
            c.Data = (twoDigits(pass + 1) + Format(QStringLiteral("%-4s"), pin.left(4)) + QStringLiteral("00") + twoDigits(slot)).toLatin1();
        } else {
            QString pin, tzName;
            // On the local kind the reader row holds entries 0 to 9 and the table rdrpin20 holds
            // 10 to 19. If that second row is missing, the PIN and the zone name stay empty and
            // the entry is still sent.
            if (pass < 10) {
                pin = rdr(QStringLiteral("Pin_Entry%1").arg(pass));
                tzName = rdr(QStringLiteral("Pin_EntryTZ%1").arg(pass));
            } else {
                TQuery q(db_.Database1.DatabaseName);
                if (db_.RunSQL(q, QStringLiteral("select * from rdrpin20 where tag_name=:t"), {{QStringLiteral("t"), c.Device.Name}}, true)) {
                    pin = q.FieldByName(QStringLiteral("pin_entry%1").arg(pass)).AsString();
                    tzName = q.FieldByName(QStringLiteral("pin_entryTZ%1").arg(pass)).AsString();
                }
            }
            // Takes the part before a decimal point, so "4.0" counts as 4, and keeps it within the
            // six places of the field.
            const int length = qBound(0, StrToIntDef(rdr(QStringLiteral("Pin_Length")).trimmed().section(QLatin1Char('.'), 0, 0), 0), 6);
            // Going through a number drops leading zeros, and the next line restores them up to
            // the PIN length. With length 4, "0042" becomes "42", then "0042", and is filled on
            // the right to "004200".
            QString digits = QString::number(StrToIntDef(pin.trimmed(), 0));
            if (digits.size() < length) digits = digits.rightJustified(length, QLatin1Char('0'));
            digits = digits.left(6).leftJustified(6, QLatin1Char('0'));
            c.Data = (twoDigits(pass + 1) + digits + twoDigits(Lookups.GetTZNo(c.Device.Name, tzName.trimmed()))).toLatin1();
        }
        ++pass;
        more = pass <= last;
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.PutOV4800PINEntrytoCommand>") + ExceptionText(e));
        return false;
    }
}

bool TCommandData::PutLRTimetoCommand(TUserCommCommand &c)
{
    try {
        const QString spare = rdr(QStringLiteral("Spare1"));
        QString t = spare.left(2).leftJustified(2, QLatin1Char(' '));
        // Without a value there is nothing to set, so the command is refused rather than sent with
        // a default.
        if (spare.isEmpty() || t.trimmed().isEmpty()) return false;
        // The value is two characters wide: " 5" is sent as "05".
        if (t.at(0) == QLatin1Char(' ')) t[0] = QLatin1Char('0');
        c.Data = t.toLatin1();
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.PutLRTimetoCommand>") + ExceptionText(e));
        return false;
    }
}

bool TCommandData::PutKeyLRtoCommand(TUserCommCommand &c)
{
    try {
        // The setting sits in characters 18 and 19 of Spare3, counted from 1. When they are blank,
        // or the text is too short to hold both, "03" is sent.
        const QString t = Copy(rdr(QStringLiteral("Spare3")), 18, 2);
        c.Data = (t.trimmed().isEmpty() || t.size() < 2 ? QStringLiteral("03") : t).toLatin1();
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.PutKeyLRtoCommand>") + ExceptionText(e));
        return false;
    }
}

bool TCommandData::PutDSTtoCommand(TUserCommCommand &c)
{
    try {
        const QString rule = IniCfg.Options.DaylightSaving;
        // The rule is read by fixed positions: 0 to 7 describe the start and 8 to 15 the end. A
        // shorter text would leave fields incomplete, so it is refused.
        if (rule.size() < 16) return false;
        const int year = Now().date().year();
        const int startMonth = StrToIntDef(rule.mid(0, 2), 0), endMonth = StrToIntDef(rule.mid(8, 2), 0);
        QDate start, end;
        // The rule gives the month and two more digits, from which YMWeek works out the date for
        // the year. If it finds none, the command fails.
        if (!YMWeek(year, startMonth, StrToIntDef(rule.mid(2, 1), 0), StrToIntDef(rule.mid(3, 1), 0), start)) return false;
        // A period that ends in a later month of the same year ends in the start year;
        // only one that ends in an earlier month runs into the next year.
        const int endYear = endMonth >= startMonth ? year : year + 1;
        if (!YMWeek(endYear, endMonth, StrToIntDef(rule.mid(10, 1), 0), StrToIntDef(rule.mid(11, 1), 0), end)) return false;
        // Sixteen characters: day and month of the start, four characters copied from the rule,
        // then the same for the end. A start on 31 March begins with "3103".
        const QString data = FormatDateTime(QStringLiteral("ddmm"), start) + rule.mid(4, 4) +
                             FormatDateTime(QStringLiteral("ddmm"), end) + rule.mid(12, 4);
        c.Data = data.toLatin1();
        DText(10, QStringLiteral("PutDaylight: data=") + data);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.PutDSTtoCommand>") + ExceptionText(e));
        return false;
    }
}

// ====================================================================== floor zones

QString TCommandData::floorZoneEntry(const QString &zone, const QString &number)
{
    // Returns the zone number followed by its four From/To pairs, or an empty string for an
    // unknown zone.
    TQuery q(db_.Database1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select * from flrzone where tag_name=:z"), {{QStringLiteral("z"), zone}}, true)) return {};
    // A null number means the zone's own FzNo; a number passed in replaces it, for lifts that
    // number the zones themselves.
    QString entry = number.isNull() ? q.FieldByName(QStringLiteral("FzNo")).AsString().trimmed() : number;
    for (int i = 1; i <= 4; ++i)
        entry += q.FieldByName(QStringLiteral("From%1").arg(i)).AsString().trimmed() +
                 q.FieldByName(QStringLiteral("To%1").arg(i)).AsString().trimmed();
    return entry;
}

void TCommandData::fillFloorZones(const QString &device)
{
    // The zones the controller's assignments name, by their number there.
    QMap<QString, QString> assigned;
    // There are three sources: the server's numbering per controller, its numbering per reader, or
    // the zones' own numbers through facclvl, which is also the one used on the local kind.
    if (serverKind() && LocalFZOn) {
        GLFZ(device, assigned);
    } else if (serverKind() && KamuNETFZOn) {
        GRdrFZ(device, assigned);
    } else {
        TQuery q(db_.Database1.DatabaseName);
        if (db_.RunSQL(q, QStringLiteral("select * from facclvl where reader_tag=:r"), {{QStringLiteral("r"), device}}, true))
            for (q.First(); !q.Eof(); q.Next()) {
                const QString entry = floorZoneEntry(q.FieldByName(QStringLiteral("Flr_zone")).AsString().trimmed());
                // The map is keyed by the first two characters, the zone number. If two
                // assignments share a number, the later one replaces the earlier.
                if (entry.size() >= 2) assigned.insert(entry.left(2), entry);
            }
    }
    // Every number the lift may hold goes out, in order: a number that no zone holds there
    // any more is sent empty, or the lift would keep letting every card that still carries
    // it select the zone's old floors. Numbered per lift, that is any of 03 to 64; by the
    // zones' own numbers, the number of any zone there is. Zone 01 always leads, as stored:
    // a client station hands the server the download by its first entry.
    QSet<int> numbers{1};
    for (auto it = assigned.cbegin(); it != assigned.cend(); ++it) numbers.insert(it.key().toInt());
    if (serverKind() && (LocalFZOn || KamuNETFZOn)) {
        for (int n = 3; n <= 64; ++n) numbers.insert(n);
    } else {
        TQuery q(db_.Database1.DatabaseName);
        if (db_.RunSQL(q, QStringLiteral("select FzNo from flrzone"), true))
            for (q.First(); !q.Eof(); q.Next()) numbers.insert(q.Fields(0).AsString().trimmed().toInt());
    }
    // Text that is no number turns into 0 here. Removing it keeps a "00" entry from going out; the
    // entry behind it is still in the map and follows at the end.
    numbers.remove(0);
    QList<int> order = numbers.values();
    // A QSet has no order of its own; this sort is what brings 01 to the front.
    std::sort(order.begin(), order.end());
    for (const int n : order) {
        const QString nn = twoDigits(n);
        // Taking the entry out of the map leaves there only those that no number in the list
        // matched, which the last loop relies on.
        QString entry = assigned.take(nn);
        // When zone 01 is not assigned to this lift, its stored definition is fetched instead,
        // since it must not be sent as an empty zone while a row for it exists.
        if (entry.isEmpty() && n == 1) {
            TQuery q(db_.Database1.DatabaseName);
            if (db_.RunSQL(q, QStringLiteral("select tag_name from flrzone where FzNo=:n"), {{QStringLiteral("n"), nn}}, true))
                entry = floorZoneEntry(q.Fields(0).AsString().trimmed(), nn);
        }
        // A number without a zone gets sixteen zeros, the width of four two-digit pairs: a freed
        // zone 7 is sent as "07" and sixteen zeros.
        FloorZoneQueue.append(entry.isEmpty() ? nn + QString(16, QLatin1Char('0')) : entry);
    }
    // An entry whose number is no number (a damaged row) is sent as it stands.
    for (const QString &entry : std::as_const(assigned)) FloorZoneQueue.append(entry);
}

// Collects the zones of one controller under the numbers that controller gives them, not the
// zones' own. A zone that is no longer defined is logged and left out, so fillFloorZones sends its
// number empty.
void TCommandData::GLFZ(const QString &controller, QMap<QString, QString> &assigned)
{
    try {
        TQuery q(db_.Database1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select * from Rdr_FZon where Ctrl_tag=:c order by FZ_No"), {{QStringLiteral("c"), controller}}, true))
            return;
        for (q.First(); !q.Eof(); q.Next()) {
            const QString zone = q.FieldByName(QStringLiteral("FZ_Tag")).AsString().trimmed();
            const QString number = q.FieldByName(QStringLiteral("FZ_No")).AsString().trimmed();
            const QString entry = floorZoneEntry(zone, number);
            if (entry.isEmpty()) DText(999, QStringLiteral("Undefined flrzone: ") + zone);
            else assigned.insert(number, entry);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GLFZ>") + ExceptionText(e));
    }
}

// Here the assignments lie side by side in one row, Flr_FZ1 to Flr_FZ64, and the column's own
// number becomes the zone number.
void TCommandData::GRdrFZ(const QString &reader, QMap<QString, QString> &assigned)
{
    try {
        TQuery q(db_.Database1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select * from rdr_FZon where reader_tag=:r"), {{QStringLiteral("r"), reader}}, true)) return;
        for (int n = 1; n <= 64; ++n) {
            const QString zone = q.FieldByName(QStringLiteral("Flr_FZ%1").arg(n)).AsString().trimmed();
            // From column 3 on, the first "NO ACC" ends the list and later columns are not read.
            // In columns 1 and 2 it does not end the list.
            if (n >= 3 && zone.toUpper() == QLatin1String("NO ACC")) break;
            const QString entry = floorZoneEntry(zone, twoDigits(n));
            if (!entry.isEmpty()) assigned.insert(twoDigits(n), entry);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GRdrFZ>") + ExceptionText(e));
    }
}

bool TCommandData::PutFloorZoneToCommand(TUserCommCommand &c, bool &more)
{
    try {
        // With the queue filled in SendDataToRdr, this happens only when the command is built
        // without that step. An empty message is not sent.
        if (FloorZoneQueue.isEmpty()) return false;
        // The entry leaves the queue as it is built, so the queue itself marks the progress and
        // pass is not needed. A part that fails to send is not built again.
        c.Data = FloorZoneQueue.takeFirst().toLatin1();
        more = !FloorZoneQueue.isEmpty();
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.PutFloorZoneToCommand>") + ExceptionText(e));
        return false;
    }
}
