/*
 * Reads access data from the station database and keeps the shared PinEntryList in step with it.
 * LoadPINEntry replaces the list in one go, and UpdatePINEntryArray then edits single codes
 * without a query; both bring codes to the same six-digit form, so plain text comparison finds
 * them. The other two functions do not touch the list: one counts card holders, the other builds a
 * table when it is absent. Standard exceptions end in the log and do not reach the caller.
 */
#include "comm/trans/PinEntryCache.h"

#include "comm/trans/TransLookup.h"
#include "core/Conversions.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Compat.h"

namespace {
// Throws when the text is no number, so callers catch around it. Short numbers gain leading zeros,
// longer ones are not cut: 1234567 stays seven digits.
QString sixDigits(const QString &pin) { return Format(QStringLiteral("%6.6d"), StrToIntChecked(pin.trimmed())); }
bool cleared(const QString &pin) { return pin.trimmed().isEmpty() || pin.trimmed() == QLatin1String("000000"); }
} // namespace

bool LoadPINEntry(StationDb &db)
{
    try {
        TQuery q(db.Database1.DatabaseName);
        // When RunSQL answers false, the query's open state decides the result, and PinEntryList
        // is left alone either way.
        if (!db.RunSQL(q, QStringLiteral("select * from RdrMain"), true)) return q.Active();
        QStringList list;
        for (q.First(); !q.Eof() && list.size() < PinEntryCapacity; q.Next()) {
            for (int i = 0; i < 10 && list.size() < PinEntryCapacity; ++i) {
                const QString col = QStringLiteral("Pin_entry") + QString::number(i);
                const QString v = q.HasField(col) ? q.FieldByName(col).AsString() : QString();
                if (cleared(v)) continue;
                try {
                    list << sixDigits(v);
                } catch (const std::exception &e) {
                    // One bad entry must not hide the codes of every reader after it.
                    DText(999, QStringLiteral("<LoadPINEntry>") + ExceptionText(e));
                }
            }
        }
        // Assigned only after the last row, so an exception while reading leaves the earlier codes
        // in use.
        PinEntryList = list;
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<LoadPINEntry>") + ExceptionText(e));
        return false;
    }
}

void UpdatePINEntryArray(const QString &oldPin, const QString &newPin)
{
    try {
        qsizetype at = -1;
        if (!cleared(oldPin)) {
            try {
                at = PinEntryList.indexOf(sixDigits(oldPin));
            } catch (const std::exception &) {
                at = -1; // an old code that is no number was never in the list
            }
        }
        if (cleared(newPin)) {
            // One entry goes, not every equal one: when two readers share 001234, clearing it on
            // one keeps it known for the other.
            if (at >= 0) PinEntryList.removeAt(at);
            return;
        }
        const QString code = sixDigits(newPin);
        if (at >= 0) PinEntryList[at] = code;
        else if (PinEntryList.size() < PinEntryCapacity) PinEntryList << code;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpdatePINEntryArray>") + ExceptionText(e));
    }
}

bool CheckCardPIN(StationDb &db)
{
    try {
        TQuery q(db.Database1.DatabaseName);
        if (!db.RunSQL(q, QStringLiteral("select count(*) from Cards where PIN<>'0000'"), true)) return false;
        return q.Fields(0).AsString().trimmed() == QLatin1String("0");
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CheckCardPIN>") + ExceptionText(e));
        return false;
    }
}

void CheckLiftController(StationDb &db, bool sqlDatabase)
{
    if (sqlDatabase) return;
    try {
        for (const QString &t : db.Database1.Handle().tables())
            if (t.compare(QLatin1String("faccrdr"), Qt::CaseInsensitive) == 0) return;
        TQuery q(db.Database1.DatabaseName);
        // The table has to exist before the insert, so a failed create ends here.
        if (!db.RunSQL(q, QStringLiteral("create table faccrdr (Tag_name varchar(12) not null)"), false)) return;
        // "0L" as written: a lower-case "0l" in a type is not a lift controller.
        db.RunSQL(q, QStringLiteral("insert into faccrdr (Tag_name) select Tag_Name from rdrmain where instr(Controller_Type, '0L') > 0"),
                  false);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CheckLiftController>") + ExceptionText(e));
    }
}
