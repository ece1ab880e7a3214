/*
 * Splits the fixed-width transaction texts into fields, checks and dates them, and builds the
 * operator and point texts the station makes itself. A poll record goes through Parse, then
 * GoodTrans for the field ranges and TransRecordDate for the calendar; BadTransFormat joins these
 * steps into one verdict. The functions keep no state, and those that need the current date take
 * it as an argument.
 */
#include "comm/trans/TransRecord.h"

#include "comm/trans/TransCodes.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "platform/Compat.h"

#include <exception>

bool TTransRecord::Parse(const QString &text, TTransRecord &out)
{
    // The exact length keeps every position below in range. "31122359001234A" gives day 31, month
    // 12, time 23:59, card "001234" and code "A".
    if (text.size() != Length) return false;
    out.Day = text.mid(0, 2);
    out.Month = text.mid(2, 2);
    out.Hour = text.mid(4, 2);
    out.Minute = text.mid(6, 2);
    out.Card = text.mid(8, 6);
    out.Code = text.at(14);
    return true;
}

bool IsAllDigits(const QString &text)
{
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

bool GoodTrans(const QString &date, const QString &time)
{
    bool result = true;
    try {
        struct Field {
            QString text;
            int low, high;
        };
        // Copy counts from 1, so position 4 is the first character after the separator; the
        // separator itself is not checked.
        const Field fields[] = {
            {Copy(date, 1, 2), 1, 31},
            {Copy(date, 4, 2), 1, 12},
            {Copy(time, 1, 2), 0, 23},
            {Copy(time, 4, 2), 0, 59},
        };
        for (const Field &f : fields) {
            // An empty text passes this test, which is why the next one is needed.
            if (!IsAllDigits(f.text)) return false;
            // A missing field is no number at all: a short text must not pass as a good one.
            if (f.text.isEmpty()) {
                DText(999, QStringLiteral("<SR.GoodTrans>'' is not a valid integer value"));
                return false;
            }
            const int n = f.text.toInt();
            if (n < f.low || n > f.high) result = false;
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.GoodTrans>") + QString::fromLocal8Bit(e.what()));
    }
    return result;
}

int TransRecordYear(const QString &monthText, const QDate &today)
{
    // The record carries no year: month "12" handled in January 2025 gives 2024, while "12"
    // handled in December 2025 gives 2025.
    return (monthText == QLatin1String("12") && today.month() == 1) ? today.year() - 1 : today.year();
}

QDate TransRecordDate(const QString &dayText, const QString &monthText, const QDate &today)
{
    bool okDay = false, okMonth = false;
    const int day = dayText.toInt(&okDay);
    const int month = monthText.toInt(&okMonth);
    if (!okDay || !okMonth) return {};
    return QDate(TransRecordYear(monthText, today), month, day); // invalid for 31/02 and the like
}

QDateTime TransRecordDateTime(const TTransRecord &rec, const QDate &today)
{
    const QDate d = TransRecordDate(rec.Day, rec.Month, today);
    bool okH = false, okM = false;
    const int h = rec.Hour.toInt(&okH), m = rec.Minute.toInt(&okM);
    const QTime t(h, m, 0);
    // The ok flags matter because a failed toInt gives 0: unreadable hours and minutes would
    // otherwise pass as a valid midnight.
    if (!d.isValid() || !okH || !okM || !t.isValid()) return {};
    return QDateTime(d, t);
}

bool BadTransFormat(const QString &record, const QDate &today)
{
    TTransRecord r;
    if (!TTransRecord::Parse(record, r)) return false;
    // Both tests are needed: 31/02 passes the ranges of GoodTrans and only fails as a date, and
    // whether 29/02 is good depends on the year taken from today.
    return !GoodTrans(r.DateText(), r.TimeText()) || !TransRecordDate(r.Day, r.Month, today).isValid();
}

void RefuseBadTransFormat(const QString &record, const std::function<void(const QString &)> &showStatus)
{
    if (showStatus) showStatus(InIntern(551, QStringLiteral("BAD Trans Format")));
    TryErrLog(QStringLiteral("Bad Trans Format=") + record);
}

bool IsDeviceEventText(const QString &text)
{
    return text == QLatin1Char(TransCode::DeviceDown) || text == QLatin1Char(TransCode::DeviceUp);
}

bool ParseOperatorEvent(const QString &text, QString &userId, QChar &code)
{
    // The size is tested first, so that at(25) is in range. The ID is returned with its padding.
    if (text.size() != 26 || !IsCodeIn(text.at(25), TransCodeSet::OperatorEvent)) return false;
    userId = text.left(25);
    code = text.at(25);
    return true;
}

QString MakeOperatorEvent(const QString &userId, QChar code)
{
    // A longer ID is not cut: the text is then not 26 characters and no event is stored.
    return Format(QStringLiteral("%-25s"), userId) + code;
}

bool ParsePointEvent(const QString &text, QString &tag, QChar &code)
{
    // Any code is accepted here, and the tag keeps its trailing blanks; the saver trims the tag
    // and tests the code itself.
    if (text.size() != 13) return false;
    tag = text.left(12);
    code = text.at(12);
    return true;
}

// "DOOR1" is padded with 7 blanks and takes the code as its 13th character. A tag longer than 12
// makes a text that ParsePointEvent refuses.
QString MakePointEvent(const QString &tag, QChar code) { return Format(QStringLiteral("%-12s"), tag) + code; }
