/*
 * Turns names stored in the station database into the slot numbers and texts a controller works
 * with. Each lookup runs its own query through the shared db_, logs a std::exception and returns a
 * fallback value instead of passing it on. GetTimerNo and the two lookups of timer and time-zone
 * contents also tell the operator when nothing is found; the others stay silent. CardLiftZone
 * starts from the result of GetCardFZone and then checks the floor level's own row.
 */
#include "comm/commands/SlotLookups.h"

#include "core/Conversions.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Compat.h"
#include "platform/MessageBox.h"

#include <exception>
#include "platform/QueryFields.h"

namespace {
using query_fields::field;

// The order is that of TimeZoneRecord::Days, which GetTimeZone fills by the same index: 0 is
// Sunday, 6 Saturday, 7 the holiday.
const char *const DayColumns[8] = {"Sunday_Timer",   "Monday_Timer", "Tuesday_Timer",  "Wednesday_Timer",
                                   "Thursday_Timer", "Friday_Timer", "Saturday_Timer", "Holiday_Timer"};
} // namespace

// When the translation is empty the English word stands in, so an empty timer name cannot pass for
// the reserved word.
QString NoEntryWord() { return IIfStr(!RSNoEntry.isEmpty(), RSNoEntry, QStringLiteral("No Entry")); }
QString NoAccWord() { return IIfStr(!RSNoAcc.isEmpty(), RSNoAcc, QStringLiteral("No Acc")); }

TSlotLookups::TSlotLookups(StationDb &db) : db_(db) {}

void TSlotLookups::show(const QString &text)
{
    if (ShowMessage) ShowMessage(text);
    else MsgBox::Inform(EditionName, text);
}

int TSlotLookups::GetTimerNo(const QString &timerName, const QString &readerTag)
{
    // Stays -1 for a missing reader row, a name in none of the 24 slots and an exception, which
    // keeps those apart from 0 for "No Entry".
    int result = -1;
    try {
        if (timerName == NoEntryWord()) return 0;
        TQuery q(db_.Database1.DatabaseName);
        if (db_.RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), readerTag}}, true)) {
            for (int i = 0; i < 24; ++i) {
                // Columns count from 0 and slots from 1: Timer0 gives 1, Timer23 gives 24. Only
                // the column is trimmed, so a name passed with outer blanks matches nothing.
                if (field(q, QStringLiteral("Timer%1").arg(i)).trimmed() == timerName) {
                    result = i + 1;
                    break;
                }
            }
        }
        if (result < 0) {
            show(IntlMode ? GetIText(24) + QStringLiteral(" [") + timerName + QStringLiteral("] ") + GetIText(211) +
                                QStringLiteral(" : ") + readerTag
                          : QStringLiteral("Timer [") + timerName + QStringLiteral("] not found in ") + readerTag);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.GetTimerNo>") + ExceptionText(e));
    }
    return result;
}

bool TSlotLookups::GetTimer(QString &text, const QString &timerName)
{
    // Set before the query, so after a failure text holds 16 zeros and only the return value tells
    // that a timer was not read.
    text = QStringLiteral("0000000000000000");
    try {
        TQuery q(db_.Database1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select * from timers where tag_name=:t"), {{QStringLiteral("t"), timerName}}, true)) {
            // A timer that is not there is a failure on both kinds: its slot must not be
            // sent as "always closed" while the caller believes it was found.
            show(IntlMode ? GetIText(24) + QLatin1Char(' ') + GetIText(211) + QStringLiteral(" : ") + timerName
                          : QStringLiteral("Can not find timer: ") + timerName);
            return false;
        }
        // The first period's start and end, then the second's: 08:00 to 12:00 and 13:00 to 17:00
        // give 0800120013001700.
        text = TimerHhMm(field(q, QStringLiteral("StartTimer1"))) + TimerHhMm(field(q, QStringLiteral("EndTimer1"))) +
               TimerHhMm(field(q, QStringLiteral("StartTimer2"))) + TimerHhMm(field(q, QStringLiteral("EndTimer2")));
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.GetTimer>") + ExceptionText(e));
        return false;
    }
}

bool TSlotLookups::GetTimeZone(TimeZoneRecord &rec, const QString &tzName)
{
    rec.Tag = tzName;
    // A reused record must not keep the days of an earlier zone when this lookup finds nothing.
    for (QString &d : rec.Days) d.clear();
    try {
        TQuery q(db_.Database1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select * from tzones where tag_name=:t"), {{QStringLiteral("t"), tzName}}, true)) {
            show(InIntern(691, QStringLiteral("Time Zone not found")) + QStringLiteral(" : [") + tzName + QLatin1Char(']'));
            return false;
        }
        for (int i = 0; i < 8; ++i) rec.Days[i] = field(q, QLatin1String(DayColumns[i])).trimmed().left(20);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.GetTimeZone>") + ExceptionText(e));
        return false;
    }
}

// The reader comes first here, the other way round from GetTimerNo; both arguments are QString, so
// the compiler does not notice a swap. An unknown reader, an unknown name and an exception all
// give 0, without a message.
int TSlotLookups::GetTZNo(const QString &readerTag, const QString &tzName)
{
    try {
        // No name is no time zone: it must not match a slot that is empty too.
        if (tzName == NoAccWord() || tzName.trimmed().isEmpty()) return 0;
        TQuery q(db_.Database1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), readerTag}}, true))
            return 0;
        for (int i = 0; i < 10; ++i)
            if (field(q, QStringLiteral("Acc_TZ%1").arg(i)).trimmed() == tzName) return i + 1;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.GetTZNo>") + ExceptionText(e));
    }
    return 0;
}

QString TSlotLookups::GetCardFZone(const QString &cardNo, const QString &readerTag)
{
    // The answer for each early return below: "01" only with KamuNETFZOn set and LocalFZOn clear,
    // otherwise "02".
    QString zone = KamuNETFZOn && !LocalFZOn ? QStringLiteral("01") : QStringLiteral("02");
    try {
        const QString cards = FirstLastNames ? QStringLiteral("IntCards") : QStringLiteral("cards");
        TQuery q(db_.Database1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select * from ") + cards + QStringLiteral(" where card_number=:c"),
                        {{QStringLiteral("c"), cardNo}}, true))
            return zone;
        // Copied out before q runs the next statement, which replaces the card's row with the
        // floor-access row.
        const QString access = field(q, QStringLiteral("floor_access")).trimmed();
        const bool found = db_.RunSQL(q, QStringLiteral("select * from facclvl where facc_tag=:f and reader_tag=:r"),
                                      {{QStringLiteral("f"), access}, {QStringLiteral("r"), readerTag}}, true);
        if (LocalFZOn || KamuNETFZOn) {
            QString flrZone;
            if (found) flrZone = field(q, QStringLiteral("Flr_zone")).trimmed();
            else DText(20, QStringLiteral("No F.Acc entry for card/dev: ") + cardNo + QLatin1Char(',') + readerTag);
            // A card without a floor-access row has no zone to look for: an empty column
            // must not pass for it.
            if (flrZone.isEmpty()) return zone;
            // LocalFZOn wins when both switches are set. Here rdr_fzon is read as one row per zone
            // with the number in FZ_No, and the default stays when no row fits.
            if (LocalFZOn) {
                if (db_.RunSQL(q, QStringLiteral("select * from rdr_fzon where Ctrl_tag=:r and FZ_Tag=:z"),
                               {{QStringLiteral("r"), readerTag}, {QStringLiteral("z"), flrZone}}, true))
                    zone = field(q, QStringLiteral("FZ_No")).trimmed();
                return zone;
            }
            DText(30, QStringLiteral("Facc=") + access + QStringLiteral("  fzon=") + flrZone + QStringLiteral("  dev=") + readerTag);
            if (db_.RunSQL(q, QStringLiteral("select * from rdr_fzon where reader_tag=:r"), {{QStringLiteral("r"), readerTag}}, true)) {
                // In this layout the reader has one row and the column's index is the zone number,
                // counted from 1. Two digits are written, so a match in Flr_FZ5 gives "05".
                for (int i = 1; i <= 64; ++i)
                    if (field(q, QStringLiteral("Flr_FZ%1").arg(i)).trimmed() == flrZone) {
                        zone = Format(QStringLiteral("%2.2d"), i);
                        break;
                    }
            }
            return zone;
        }
        // With both switches off no further statement has run, so q still stands on the
        // floor-access row. A blank FzNo replaces the default with an empty text.
        if (found) zone = field(q, QStringLiteral("FzNo")).trimmed();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.GetCardFZone>") + ExceptionText(e));
    }
    return zone;
}

QString TSlotLookups::CardLiftZone(const QString &cardNo, const QString &readerTag)
{
    const QString zone = GetCardFZone(cardNo, readerTag).trimmed();
    // An empty zone comes from a blank number column; "02" may be the default of GetCardFZone or a
    // number it read.
    if (zone.isEmpty() || zone == QLatin1String("02")) return {};
    try {
        const QString cards = FirstLastNames ? QStringLiteral("IntCards") : QStringLiteral("cards");
        TQuery q(db_.Database1.DatabaseName);
        // The number alone does not show that the level names "No Acc", so the name is read as
        // well. Without a row the zone found above stands.
        if (db_.RunSQL(q, QStringLiteral("select f.flr_zone from facclvl f, ") + cards +
                              QStringLiteral(" c where c.card_number=:c and f.facc_tag=c.floor_access and f.reader_tag=:r"),
                       {{QStringLiteral("c"), cardNo}, {QStringLiteral("r"), readerTag}}, true)) {
            const QString named = q.Fields(0).AsString().trimmed();
            // The English word is compared too, so a row stored in English still counts when a
            // translation is loaded.
            if (named == NoAccWord() || named == QLatin1String("No Acc")) return {};
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.CardLiftZone>") + ExceptionText(e));
    }
    return zone;
}

// Follows a chain on one query object: the card's cp_access, that level's acc_Tz at the reader,
// then the reader's column holding the same name. Each value is copied before the next statement
// replaces the row. A break in the chain gives 0, a match in the first column 1.
int TSlotLookups::GetSecondCardTZNo(const QString &cardNo, const QString &readerTag)
{
    try {
        TQuery q(db_.Database1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select * from CardExt where cp_card=:c"), {{QStringLiteral("c"), cardNo}}, true)) return 0;
        const QString access = field(q, QStringLiteral("cp_access")).trimmed();
        DText(0, QStringLiteral("2nd Card Access = ") + access);
        if (!db_.RunSQL(q, QStringLiteral("select * from Acclvl where acc_tag=:a and reader_tag=:r"),
                        {{QStringLiteral("a"), access}, {QStringLiteral("r"), readerTag}}, true))
            return 0;
        const QString tz = field(q, QStringLiteral("acc_Tz")).trimmed();
        if (!db_.RunSQL(q, QStringLiteral("select * from RdrMain where tag_name=:r"), {{QStringLiteral("r"), readerTag}}, true)) return 0;
        for (int i = 0; i < 10; ++i)
            if (field(q, QStringLiteral("acc_Tz%1").arg(i)).trimmed() == tz) return i + 1;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.GetSecondCardTZNo>") + ExceptionText(e));
    }
    return 0;
}
