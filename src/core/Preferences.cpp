/*
 * Reads and writes the station's preferences, which live partly in ini settings and partly in the
 * database. The free functions turn daylight saving rules and times into text and back, and Save
 * uses them to check the typed values before storing them. The reader methods build statements on
 * rdrmain from a column name, which has to pass isFlag or isMask first. Methods that write
 * settings clear WriteError at their start and pass results through kept, so NotSavedText tells of
 * the latest call.
 */
#include "core/Preferences.h"

#include "core/EditionIni.h"

#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Paths.h"
#include "platform/Query.h"

#include <QDate>
#include <QFile>
#include <exception>

namespace {
// A text that ends too early gives a shorter or empty piece here, and an empty one fails. toInt
// also takes a sign, so "-5" passes as a number and callers need their own range checks.
bool digitsAt(const QString &text, int index, int count, int &value)
{
    bool ok = false;
    value = text.mid(index, count).toInt(&ok);
    return ok;
}

// One "1" per code, 30 in all, the same width FirstMaskSelective looks at.
const QString AllCodes = QString(30, QLatin1Char('1'));
}

// Both rules are reset first and filled in only after both halves have passed, so a failure leaves
// two default rules and not one half of a pair.
bool ParseDaylightSaving(const QString &text, TDstRule &start, TDstRule &end)
{
    start = TDstRule{};
    end = TDstRule{};
    if (text.size() < 16) return false;
    TDstRule r[2];
    for (int i = 0; i < 2; ++i) {
        // Each rule takes 8 characters, the second starting at 8. "03210200" reads as month 3,
        // week 2, weekday 1, 02:00.
        const int b = i * 8;
        if (!digitsAt(text, b, 2, r[i].Month) || !digitsAt(text, b + 2, 1, r[i].Week) || !digitsAt(text, b + 3, 1, r[i].Weekday) ||
            !digitsAt(text, b + 4, 2, r[i].Hour) || !digitsAt(text, b + 6, 2, r[i].Minute))
            return false;
        if (r[i].Month < 1 || r[i].Month > 12 || r[i].Week < 1 || r[i].Week > 5 || r[i].Weekday < 1 || r[i].Weekday > 7)
            return false;
    }
    start = r[0];
    end = r[1];
    return true;
}

// Writes the layout ParseDaylightSaving reads. Month, hour and minute are padded to two digits,
// while week and weekday must be single digits, or the second rule would no longer start at
// character 8.
QString DaylightSavingText(const TDstRule &start, const TDstRule &end)
{
    QString s;
    for (const TDstRule &r : {start, end})
        s += QStringLiteral("%1%2%3%4%5")
                 .arg(r.Month, 2, 10, QLatin1Char('0'))
                 .arg(r.Week)
                 .arg(r.Weekday)
                 .arg(r.Hour, 2, 10, QLatin1Char('0'))
                 .arg(r.Minute, 2, 10, QLatin1Char('0'));
    return s;
}

// Wants two digits on both sides of the colon: "02:30" gives 2 and 30, while "2:30" has four
// characters and is refused. After a refusal hour and minute may hold part of the text.
bool ParseRuleTime(const QString &text, int &hour, int &minute)
{
    hour = minute = 0;
    const QString t = text.trimmed();
    if (t == QLatin1String("00:00")) return true;
    if (t.size() != 5 || t.at(2) != QLatin1Char(':')) return false;
    if (!digitsAt(t, 0, 2, hour) || !digitsAt(t, 3, 2, minute)) return false;
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

// The ranges alone do not settle it: YMWeek must also accept the rule for the given year. The date
// it finds is not used.
bool DstRuleValid(int year, const TDstRule &rule)
{
    if (rule.Month < 1 || rule.Month > 12 || rule.Week < 1 || rule.Week > 5 || rule.Weekday < 1 || rule.Weekday > 7) return false;
    QDate d;
    return YMWeek(year, rule.Month, rule.Week, rule.Weekday, d);
}

TPreferences::TPreferences(StationDb &db) : db_(db) {}

bool TPreferences::server() const { return DBType != QLatin1String("P"); }

bool TPreferences::exec(const QString &sql, const QVariantMap &params)
{
    TQuery q(db_.Query1.DatabaseName);
    return db_.RunSQL(q, sql, params, false);
}

namespace {
// Only the reader columns the dialog edits are ever named in a statement.
bool isFlag(const QString &c) { return c == QLatin1String("active") || c == QLatin1String("sbar_selected") || c == QLatin1String("photo_selected"); }
bool isMask(const QString &c) { return c == QLatin1String("sbar_trans") || c == QLatin1String("photo_trans"); }
}

// A column name cannot be bound as a value and is joined into the statement, so the name check
// must stay ahead of it. The flag is written as "Y" on the server and as a boolean in local
// tables.
bool TPreferences::SelectAllReaders(const QString &flagColumn)
{
    if (!isFlag(flagColumn)) return false;
    return exec(QStringLiteral("update rdrmain set ") + flagColumn + QStringLiteral("=:v"),
                {{QStringLiteral("v"), server() ? QVariant(QStringLiteral("Y")) : QVariant(true)}});
}

bool TPreferences::SelectAllCodes(const QString &maskColumn)
{
    if (!isMask(maskColumn)) return false;
    return exec(QStringLiteral("update rdrmain set ") + maskColumn + QStringLiteral("=:v"), {{QStringLiteral("v"), AllCodes}});
}

// Stops at the first reader whose flag is off. False therefore also covers an unknown column and a
// query that did not succeed.
bool TPreferences::SomeReaderUnselected(const QString &flagColumn)
{
    if (!isFlag(flagColumn)) return false;
    TQuery q(db_.Query1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select ") + flagColumn + QStringLiteral(" from rdrmain"), true)) return false;
    for (q.First(); !q.Eof(); q.Next())
        if (!q.Fields(0).AsBoolean()) return true;
    return false;
}

bool TPreferences::FirstMaskSelective(const QString &maskColumn)
{
    if (!isMask(maskColumn)) return false;
    TQuery q(db_.Query1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select ") + maskColumn + QStringLiteral(" from rdrmain order by tag_name"), true)) return false;
    // Looks at the first reader by tag name alone. One "0" among its first 30 characters makes the
    // mask selective; an empty mask does not.
    return q.Fields(0).AsString().left(30).contains(QLatin1Char('0'));
}

QString TPreferences::CopyMaskToAll(const QString &maskColumn, const QString &readerTag)
{
    if (!isMask(maskColumn)) return {};
    TQuery q(db_.Query1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select ") + maskColumn + QStringLiteral(" from rdrmain where tag_name=:t"),
                    {{QStringLiteral("t"), readerTag}}, true))
        return {};
    const QString mask = q.Fields(0).AsString();
    q.Close();
    exec(QStringLiteral("update rdrmain set ") + maskColumn + QStringLiteral("=:v"), {{QStringLiteral("v"), mask}});
    return mask;
}

int TPreferences::RemoveObsoleteAccess()
{
    // The null test in the inner select matters: in SQL, "not in" against a list holding a null is
    // true for no row, so one card without an access level would hide all obsolete tags.
    const QString condition = QStringLiteral(" where tag_name<>'Acc All' and tag_name<>'No Acc' and tag_name not in "
                                             "(select distinct(access_level) from cards where access_level is not null)");
    try {
        TQuery q(db_.Query1.DatabaseName);
        // RunSQL answering false with the query still active is taken as nothing to remove (0); an
        // inactive query means failure (-1).
        if (!db_.RunSQL(q, QStringLiteral("select * from accmain") + condition, true)) return q.Active() ? 0 : -1;
        QStringList tags;
        for (q.First(); !q.Eof(); q.Next()) tags << q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed();
        q.Close();
        // The Acclvl rows go before their accmain rows. If a delete fails midway, the tags are
        // still in accmain and a later run finds them again.
        for (const QString &tag : tags) {
            if (!exec(QStringLiteral("delete from Acclvl where Acc_tag=:t"), {{QStringLiteral("t"), tag}})) return -1;
            DText(999, QStringLiteral("Obsolete Accessibility: ") + tag + QStringLiteral(" Removed."));
        }
        if (!exec(QStringLiteral("delete from accmain") + condition)) return -1;
        return int(tags.size());
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RemAcc>") + ExceptionText(e));
        return -1;
    }
}

// error is a reference, so the text SaveSetting writes while the arguments are being evaluated is
// there when the body runs. A success leaves an earlier failure's text in place.
bool TPreferences::kept(bool ok, const QString &error)
{
    if (!ok) WriteError = error;
    return ok;
}

QString TPreferences::NotSavedText() const { return QStringLiteral("Settings Not Saved: ") + WriteError; }

TPreferences::SaveResult TPreferences::Save(int year, bool hasDst, const TDstRule &start, const QString &startTime,
                                            const TDstRule &end, const QString &endTime, bool deptAccess,
                                            const QString &pollDelay)
{
    WriteError.clear();
    try {
        bool written = true;
        if (hasDst) {
            // Works on copies, since the hours and minutes come from the typed times and replace
            // those in the rules passed in. Nothing is stored until both rules and both times have
            // passed.
            TDstRule s = start, e = end;
            if (!DstRuleValid(year, s) || !DstRuleValid(year, e)) return SaveResult::InvalidDaylightSaving;
            if (!ParseRuleTime(startTime, s.Hour, s.Minute)) return SaveResult::BadStartTime;
            if (!ParseRuleTime(endTime, e.Hour, e.Minute)) return SaveResult::BadEndTime;
            IniCfg.Options.DaylightSaving = DaylightSavingText(s, e);
            QString error;
            // kept comes before "&& written" so that the setting is saved even when an earlier
            // write has failed.
            written = kept(SaveSetting(IniCfg.Options.DaylightSaving, &error), error) && written;
        }
        if (NetEdition) {
            if (!db_.SetDbIni(DbIniKey::DeptFilter, deptAccess ? QStringLiteral("1") : QStringLiteral("0"))) {
                // An error already noted for the daylight saving setting is kept, not replaced.
                if (WriteError.isEmpty()) WriteError = QStringLiteral("the settings table refused [Options] AccessRights");
                written = false;
            }
        } else if (pollDelay.trimmed().isEmpty()) {
            return SaveResult::EmptyPollDelay;
        }
        bool ok = false;
        const int delay = pollDelay.trimmed().toInt(&ok);
        // Text that is not a number, or a negative one, leaves the stored delay as it was and does
        // not change the result; " 5 " is stored as 5.
        if (ok && delay >= 0) {
            IniCfg.Options.PollDelaySec = delay;
            QString error;
            written = kept(SaveSetting(IniCfg.Options.PollDelaySec, &error), error) && written;
        }
        if (!written) return SaveResult::NotWritten;
    } catch (const std::exception &e) {
        err_log(QStringLiteral("Prefer:") + ExceptionText(e));
        WriteError = ExceptionText(e);
        return SaveResult::NotWritten;
    }
    return SaveResult::Saved;
}

bool TPreferences::ChooseLanguage(int index)
{
    WriteError.clear();
    bool written = true;
    static const char *files[] = {"", "chi_gb.txt", "chi_b5.txt", "malay.txt"};
    static const char *attendance[] = {"Native", "Chinese Simplified", "Chinese Traditional", "Malay"};
    // An index outside the four languages changes nothing and counts as success.
    if (index < 0 || index > 3) return true;
    QString file, error;
    if (index == 0) {
        AltLangText = true;
        written = kept(StoreSetting(LangIDs.LanguageID, 0, &error), error);
    } else {
        AltLangText = false;
        // Index 2 gives "chi_b5.txt", or "qv_chi_b5.txt" in the net edition.
        file = (NetEdition ? QStringLiteral("qv_") : QString()) + QLatin1String(files[index]);
        IniCfg.Options.LanguageFile = file;
        // The chain stops at the first write that fails, so the error told belongs to that
        // setting.
        written = kept(SaveSetting(IniCfg.Options.LanguageFile, &error) && StoreSetting(LangIDs.LanguageID, index, &error) &&
                                    StoreSetting(IntlMode, true, &error),
                                error);
        IntlMode = true;
    }
    // The running station takes the new language even when a write failed; the answer still tells
    // of the failure.
    LangIDs.LanguageID = index;
    if (StdEdition) WritetoVandrelIni(QLatin1Char('S'), QStringLiteral("Language"), QStringLiteral("SelectedLanguage"), QLatin1String(attendance[index]));
    if (NetEdition) {
        // The server program's own settings follow when it sits in the program folder.
        try {
            // What goes wrong with the server program's settings is logged and does not alter the
            // answer, which covers the station's own settings.
            const QString path = FindFileNoCase(ExeDir + QStringLiteral("Server/") + NetEditionIniName());
            QString why;
            if (QFile::exists(path) &&
                !(StoreSettingIn(path, IniCfg.Options.LanguageFile, file, &why) && StoreSettingIn(path, LangIDs.LanguageID, index, &why) &&
                  StoreSettingIn(path, IntlMode, true, &why)))
                DText(999, QStringLiteral("<Prefer.SvrWriteIni>") + why);
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<Prefer.SvrWriteIni>") + ExceptionText(e));
        }
    }
    return written;
}

bool TPreferences::SetYmdDates(bool on)
{
    WriteError.clear();
    // The format text and YmdDates change together; switching off stores an empty format.
    IniCfg.Options.AltDateFormat = on ? QStringLiteral("YYYYMMDD") : QString();
    YmdDates = on;
    QString error;
    return kept(SaveSetting(IniCfg.Options.AltDateFormat, &error), error);
}

bool TPreferences::SetWebServer(bool on)
{
    WriteError.clear();
    IniCfg.WebServer.WebEnabled = on;
    QString error;
    return kept(SaveSetting(IniCfg.WebServer.WebEnabled, &error), error);
}

bool TPreferences::SetScanRdr(int index)
{
    WriteError.clear();
    QString error;
    // A negative index, such as -1, is stored as 0.
    return kept(SetIniKey(IniKey::ScanReader, QString::number(qMax(0, index)), &error), error);
}
