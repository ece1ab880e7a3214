/*
 * Changes the console's language in three places: the loaded texts, the captions of the controls
 * and the reserved words stored as names in the database. SwitchLanguage runs these in that order.
 * UpdateReservedWords collects the old and new words, replaces them table by table inside one
 * transaction, and only then updates the RS globals. LangIDs.PrevLID records which language the
 * data is in, and it moves on only when the conversion did not fail.
 */
#include "console/LanguageSwitch.h"

#include "core/DbTransaction.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/ReservedWords.h"
#include "core/StationDb.h"
#include "platform/IniFile.h"
#include "platform/Query.h"
#include "platform/QueryFields.h"

#include <QMetaProperty>
#include <QObject>
#include <array>
#include <stdexcept>

namespace language_switch {

// Each entry pairs an object name with a text number; the empty name stands for the window itself.
// The optional third value is the wording used instead when English captions are asked for.
const TCaptionEntry kAlwaysCaptions[] = {
    {"", 1},
    {"SystemButton", 2},
    {"DatabaseButton", 3},
    {"mHelpButton", 4},
    {"reportbutton", 5},
    {"logoutbutton", 6},
    {"UtilButton", 7},
    {"LastMsg", 8},
    {"TransMonitorButton", 9},
    {"ScanMsg", 10},
    {"Setup1", 168},
    {"View1", 631},
    {"Controllers1", 740},
    {"Database3", 3},
    {"Report1", 5},
    {"Utilities1", 7},
    {"Help1", 4},
    {"NI_ACK_button", 18, "Off Alarm"},
    {"NI_Control_button", 740},
    {"NI_Access_button", 26, "Access"},
    {"NI_TZone_button", 25, "T.Zone"},
    {"NI_Timer_button", 24},
    {"NI_report_button", 5},
    {"NI_Card_button", 23, "Cards"},
    {"NI_sensor_button", 32, "Sensor"},
    {"NI_Output_button", 33, "Output"},
    {"NI_photo_button", 30, "Photo"},
    {"NI_TMS_button", 741},
    {"NI_Help_button", 4},
    {"NI_exit_button", 35},
    {"Timers1", 24},
    {"TimeZones1", 25},
    {"DoorAccessibility1", 26},
    {"FloorZones1", 27},
    {"FloorAccessibility1", 28},
    {"Holiday1", 36},
    {"SystemUsers1", 39},
    {"PrinterSetup1", 38},
    {"CommunicationSetup1", 37},
    {"Preferences1", 40},
    {"Exit1", 35},
    {"Ctrl_Controller", 84},
    {"ctrl_sensor", 42},
    {"ctrl_output", 43},
    {"ctrl_modem", 238},
    {"Cardholders1", 23},
    {"Controllers2", 84},
    {"Sensors1", 42},
    {"Outputs1", 43},
    {"MainPanel1", 743},
    {"StatusPanel1", 744},
    {"TransactionPanel1", 745},
    {"FloorPlanPanel1", 746},
    {"ShowLatestPhoto1", 30},
    {"AutoMapSwitch1", 973},
    {"Chart1", 970},
    {"Expo1", 972},
    {"DailyAnalysis1", 971},
    {"Backup1", 44},
    {"Restore1", 45},
    {"ImportCards1", 756},
    {"CarParkCounters1", 757},
    {"ExportTransactions1", 46},
    {"ChangePassword1", 47},
    {"Reindex1", 48},
    {"SystemInformation1", 49},
    {"Contents1", 50},
    {"About1", 52},
    {"OVRA1", 742},
    {"Logout1", 6},
    {"AuditTrail1", 747},
    {"AreaTrace1", 16},
    {"Locate1", 15},
    {"WebServer1", 751},
    {"WebAgent1", 874},
    {"UploadTemplates1", 774},
    {"SystemSetup1", 775},
    {"ShowDeviceTag1", 776},
    {"ModemTester1", 810},
    {"TreeViewPanel1", 900},
    {"StaffMovement1", 901},
    {"PreviousFloorPlan1", 902},
    {"NextFloorPlan1", 903},
    {"ExpandAll1", 789},
    {"CollapseAll1", 790},
    {"AcknowledgeAlarm1", 18},
};

const TCaptionEntry kNetCaptions[] = {{"Label2", 898}, {"Label3", 899}, {"Button1", 17}, {"Button2", 74}, {"Button4", 41}, {"TMS1", 741}};

// Sets the caption property a part has: its text, a menu's title, or a window's title.
void setPartCaption(QObject *o, const QString &text, bool window)
{
    // The window is handled first because its caption is in windowTitle, which the lookup below
    // does not try.
    if (window) {
        o->setProperty("windowTitle", text);
        return;
    }
    // The property is looked up first because setProperty with an undeclared name would only add a
    // dynamic property and show nothing. An object with neither property is left as it is.
    const QMetaObject *m = o->metaObject();
    if (m->indexOfProperty("text") >= 0) o->setProperty("text", text);
    else if (m->indexOfProperty("title") >= 0) o->setProperty("title", text);
}

// The seven English words whose translations the conversion moves through the data.
enum TRsWordNo { rwAccAll, rwNoAcc, rwFreeAcc, rwNoEntry, rwFree, rwAll, rwGroundFloor, rwWordCount };
// The order must match TRsWordNo, and so must the pointer lists in ReadReservedWords and
// UpdateReservedWords, which are indexed alike. The texts are also the R_Text keys looked up in
// RSWords, so changing one here loses its translation.
const char *const kEnglish[rwWordCount] = {"Acc All", "No Acc", "Free Acc", "No Entry", "Free", "All", "Ground Floor"};
using TRsWords = std::array<QString, rwWordCount>;

// Carries a failed statement out of the nested calls and past the commit, to the handler in
// UpdateReservedWords that logs it and returns Failed.
class TRsConversionFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One table's column: each word of from that the column holds becomes the word of to.
struct TRsReplacer {
    StationDb &db;
    // All statements share this query, and the word arrays are only referenced, so the caller's
    // objects must outlive the replacer.
    TQuery &q;
    const TRsWords &from, &to;
    int stage = 0;
    void run(const QString &sql, const QVariantMap &params)
    {
        if (!db.RunSQL(q, sql, params, false)) throw TRsConversionFailed("statement failed: " + sql.toStdString());
    }
    void column(const QString &table, const QString &col, std::initializer_list<TRsWordNo> words)
    {
        // The words run one after another over the whole column, so a new word must not equal an
        // old word later in the list: the later update would rename those rows again.
        for (TRsWordNo w : words) {
            // A word missing on either side converts nothing: an empty old word would
            // rename every blank cell, an empty new word would blank the names.
            if (from[w].trimmed().isEmpty() || to[w].trimmed().isEmpty() || from[w] == to[w]) continue;
            // Table and column names are joined into the text because only values can be bound.
            // The whole cell has to match, so converting "All" does not touch a cell holding "Acc
            // All".
            run(QStringLiteral("update ") + table + QStringLiteral(" set ") + col + QStringLiteral("=:n where ") + col + QStringLiteral("=:o"),
                {{QStringLiteral("n"), to[w]}, {QStringLiteral("o"), from[w]}});
        }
    }
    void range(const QString &table, const QString &prefix, int first, int last, std::initializer_list<TRsWordNo> words)
    {
        // Both ends are included: "timer" with 0 and 23 covers the 24 columns timer0 to timer23.
        for (int i = first; i <= last; ++i) column(table, prefix + QString::number(i), words);
    }
};

// The day columns of tzones, set together for the built-in zones and converted one by one for the
// others.
const char *const kDayTimers[] = {"Sunday_Timer", "Monday_Timer", "Tuesday_Timer", "Wednesday_Timer",
                                  "Thursday_Timer", "Friday_Timer", "Saturday_Timer", "Holiday_Timer"};

void convertReservedWords(TRsReplacer &r, int &stage)
{
    // The stage numbers change no data; they appear as "E=" in the log, so that a failure can be
    // traced to its group of tables.
    stage = 2;
    // These are the same tests as in column, written out because this statement sets two columns.
    // The description is overwritten with the new name as well.
    if (!r.from[rwGroundFloor].trimmed().isEmpty() && !r.to[rwGroundFloor].trimmed().isEmpty() && r.from[rwGroundFloor] != r.to[rwGroundFloor])
        r.run(QStringLiteral("update flrplan set tag_name=:n, description=:n where tag_name=:o"),
              {{QStringLiteral("n"), r.to[rwGroundFloor]}, {QStringLiteral("o"), r.from[rwGroundFloor]}});
    r.column(QStringLiteral("flrdet"), QStringLiteral("tag_name"), {rwGroundFloor});
    // These tables refer to a floor plan by its name, so they have to follow the rename or the
    // reference breaks.
    for (const char *t : {"rdrmain", "input", "output"}) r.column(QLatin1String(t), QStringLiteral("floor_plan"), {rwGroundFloor});
    stage = 3;
    // The same words are replaced in the main table and in the level table, so names that matched
    // before still match afterwards.
    r.column(QStringLiteral("accmain"), QStringLiteral("tag_name"), {rwAccAll, rwNoAcc});
    r.column(QStringLiteral("acclvl"), QStringLiteral("acc_tag"), {rwNoAcc, rwAccAll});
    r.column(QStringLiteral("acclvl"), QStringLiteral("acc_tz"), {rwFreeAcc, rwNoAcc});
    stage = 4;
    r.column(QStringLiteral("faccmain"), QStringLiteral("tag_name"), {rwAccAll, rwNoAcc});
    r.column(QStringLiteral("facclvl"), QStringLiteral("facc_tag"), {rwAccAll, rwNoAcc});
    r.column(QStringLiteral("facclvl"), QStringLiteral("flr_zone"), {rwFreeAcc, rwNoAcc});
    r.column(QStringLiteral("flrzone"), QStringLiteral("tag_name"), {rwFreeAcc, rwNoAcc});
    // Card rows keep the names of the access levels, so they change in the same transaction as the
    // level tables.
    r.column(QStringLiteral("cards"), QStringLiteral("access_level"), {rwAccAll, rwNoAcc});
    r.column(QStringLiteral("cards"), QStringLiteral("floor_access"), {rwAccAll, rwNoAcc});
    r.column(QStringLiteral("timers"), QStringLiteral("tag_name"), {rwFree, rwNoEntry});
    stage = 5;
    // The two built-in time zones: their names, and every day on the new "Free" or "No Entry".
    const struct {
        TRsWordNo zone, timer;
    } builtIn[] = {{rwFreeAcc, rwFree}, {rwNoAcc, rwNoEntry}};
    for (const auto &b : builtIn) {
        // Equal old and new zone names are not skipped here, unlike in column, because the days
        // must still be set. The old timer word is not needed, as the days are overwritten
        // whatever they held.
        if (r.from[b.zone].trimmed().isEmpty() || r.to[b.zone].trimmed().isEmpty() || r.to[b.timer].trimmed().isEmpty()) continue;
        QStringList days;
        for (const char *d : kDayTimers) days << QLatin1String(d) + QStringLiteral("=:t");
        // One bound timer word serves all eight day columns, and the old zone name picks the row.
        r.run(QStringLiteral("update tzones set tag_name=:n, ") + days.join(QLatin1Char(',')) + QStringLiteral(" where tag_name=:o"),
              {{QStringLiteral("n"), r.to[b.zone]}, {QStringLiteral("t"), r.to[b.timer]}, {QStringLiteral("o"), r.from[b.zone]}});
    }
    // In the remaining zones a day changes only if it holds an old word; days on other timers
    // stay.
    for (const char *d : kDayTimers) r.column(QStringLiteral("tzones"), QLatin1String(d), {rwFree, rwNoEntry});
    r.column(QStringLiteral("rdrmain"), QStringLiteral("auto_LR_TZ"), {rwFreeAcc, rwNoAcc});
    r.column(QStringLiteral("rdrmain"), QStringLiteral("auto_PIN_TZ"), {rwFreeAcc, rwNoAcc});
    stage = 6;
    r.range(QStringLiteral("rdrmain"), QStringLiteral("timer"), 0, 23, {rwFree, rwNoEntry});
    r.range(QStringLiteral("rdrmain"), QStringLiteral("acc_tz"), 0, 9, {rwFreeAcc, rwNoAcc});
    r.range(QStringLiteral("rdrmain"), QStringLiteral("pin_entrytz"), 0, 9, {rwFreeAcc, rwNoAcc});
    stage = 7;
    r.column(QStringLiteral("input"), QStringLiteral("arming_tz"), {rwFreeAcc, rwNoAcc});
    r.column(QStringLiteral("output"), QStringLiteral("auto_activation_tz"), {rwFreeAcc, rwNoAcc});
    r.column(QStringLiteral("priority"), QStringLiteral("tag_name"), {rwAll});
    r.column(QStringLiteral("sysopr"), QStringLiteral("priority_lvl"), {rwAll});
    // Stage 8 covers what follows in the caller, from the floor plan file names onwards. "E=8" in
    // the log therefore means that the word updates themselves went through.
    stage = 8;
}

bool wordTableThere(StationDb &db)
{
    TQuery q(db.Query1.DatabaseName);
    // Only the success of the statement matters: it shows that the table can be read. The count is
    // not used, so an empty table also passes.
    return db.RunSQL(q, QStringLiteral("select count(*) from RSWords"), true);
}

} // namespace language_switch

using namespace language_switch;

QList<TCaptionEntry> MainCaptionTable(bool netEdition)
{
    QList<TCaptionEntry> table;
    if (netEdition)
        for (const TCaptionEntry &e : kNetCaptions) table << e;
    for (const TCaptionEntry &e : kAlwaysCaptions) table << e;
    return table;
}

void ApplyCaptionTable(QObject *root, const QList<TCaptionEntry> &table, bool englishCaptions)
{
    ApplyCaptionTable(root, table, englishCaptions, [](int id) { return GetIText(id); });
}

void ApplyCaptionTable(QObject *root, const QList<TCaptionEntry> &table, bool englishCaptions, const std::function<QString(int)> &text)
{
    if (!root) return;
    for (const TCaptionEntry &e : table) {
        // With English captions on, an entry for text 18 shows "Off Alarm"; entries without their
        // own English wording still use the numbered text.
        QString caption = englishCaptions && e.English ? QLatin1String(e.English) : text(e.TextNo);
        // A missing text keeps the caption the control already has instead of blanking it.
        if (caption.isEmpty()) continue;
        const QString name = QLatin1String(e.Control);
        if (name.isEmpty()) {
            setPartCaption(root, caption, true);
            continue;
        }
        if (name == QLatin1String("Label2") || name == QLatin1String("Label3")) caption += QLatin1Char(':');
        // The search goes through all levels below the root and changes every object of that name,
        // not just the first.
        for (QObject *o : root->findChildren<QObject *>(name)) setPartCaption(o, caption, false);
    }
}

QString ReservedWordIn(StationDb &db, int lid, const QString &english)
{
    TQuery q(db.Query1.DatabaseName);
    // A failed query, a missing row and a blank translation all come back as an empty text, which
    // callers treat as no translation.
    if (!db.RunSQL(q, QStringLiteral("select C_Text from RSWords where L_id=:l and R_Text=:w"),
                   {{QStringLiteral("l"), QString::number(lid)}, {QStringLiteral("w"), english}}, true))
        return {};
    return query_fields::trimmedField(q, QStringLiteral("C_Text"));
}

void ReadReservedWords(StationDb &db, int lid)
{
    // Ground Floor is left out here; only UpdateReservedWords changes its global. A word without a
    // translation leaves its global unchanged.
    QString *targets[] = {&RSAccAll, &RSNoAcc, &RSFreeAcc, &RSNoEntry, &RSFree, &RSAll};
    for (int w = 0; w < 6; ++w) {
        const QString word = ReservedWordIn(db, lid, QLatin1String(kEnglish[w]));
        if (!word.isEmpty()) *targets[w] = word;
    }
}

TWordConversion UpdateReservedWords(StationDb &db, int newLID, int prevLID, bool forceConvert, const std::function<void()> &reloadMap)
{
    int stage = 0;
    try {
        // Only the language numbers 0 and 1 are converted. Skipped is not a failure:
        // SwitchLanguage then still records the new language as the previous one.
        if (newLID < 0 || newLID > 1 || prevLID < 0 || prevLID > 1 || NetEdition) return TWordConversion::Skipped;
        if (!wordTableThere(db)) {
            DText(0, ExeDir + QStringLiteral("RDWords.DB not found."));
            return TWordConversion::Skipped;
        }
        QString oldAccAll = QStringLiteral("Acc All");
        // Language 0 uses the English word directly; language 1 needs its translation from
        // RSWords.
        if (prevLID == 1) oldAccAll = ReservedWordIn(db, 1, oldAccAll);
        DText(10, QStringLiteral("Convert: [") + oldAccAll + QStringLiteral("]  LID=") + QString::number(newLID) + QStringLiteral("  PrevID=") +
                      QString::number(prevLID));
        TQuery q(db.Query1.DatabaseName);
        // If accmain has no row with the old word, the data is not in the previous language and
        // there is nothing to convert. Forcing passes over this test.
        if (!forceConvert && !db.RunSQL(q, QStringLiteral("select tag_name from accmain where tag_name=:t"), {{QStringLiteral("t"), oldAccAll}}, true))
            return TWordConversion::Skipped;

        stage = 1;
        QString *current[rwWordCount] = {&RSAccAll, &RSNoAcc, &RSFreeAcc, &RSNoEntry, &RSFree, &RSAll, &RSGroundFloor};
        TRsWords to, from;
        for (int w = 0; w < rwWordCount; ++w) {
            const QString english = QLatin1String(kEnglish[w]);
            const QString next = ReservedWordIn(db, newLID, english);
            // A missing new word falls back to the one in use, but a missing old word stays empty,
            // which makes the replacer skip it.
            to[w] = next.isEmpty() ? *current[w] : next;
            from[w] = ReservedWordIn(db, prevLID, english);
        }
        // Acc All and No Acc must both have a new name, or the whole conversion is dropped before
        // any table is touched.
        if (to[rwAccAll].trimmed().isEmpty() || to[rwNoAcc].trimmed().isEmpty()) {
            DText(999, QStringLiteral("LangChange ") + QString::number(prevLID) + QStringLiteral(" >> ") + QString::number(newLID) +
                           QStringLiteral(" : Blank Tag - no update."));
            return TWordConversion::Skipped;
        }
        {
            // Every table changes, or none does.
            TDbTransaction tx(db);
            TRsReplacer r{db, q, from, to};
            convertReservedWords(r, stage);
            // The standard floor plan picture follows the language, while plans with other file
            // names are not touched. With two different ids from 0 and 1, exactly one of these two
            // updates runs.
            if (newLID == 1)
                r.run(QStringLiteral("update flrplan set filename='flrplan_gb.jpg' where filename='flrplan.jpg'"), {});
            if (prevLID == 1)
                r.run(QStringLiteral("update flrplan set filename='flrplan.jpg' where filename='flrplan_gb.jpg'"), {});
            if (!tx.TryCommit(QStringLiteral("<Mgr.UpdRWord>"))) return TWordConversion::Failed;
        }
        // The globals change only after the commit, so a failed conversion leaves memory and
        // database on the same old words.
        for (int w = 0; w < rwWordCount; ++w) *current[w] = to[w];
        // An ini file that cannot be written is logged there but does not turn the conversion into
        // a failure, since the database is already committed.
        if (newLID == 1) SetAttendanceLanguage(true);
        if (prevLID == 1) SetAttendanceLanguage(false);
        // The map is reloaded last so that it sees the new words in both the tables and the
        // globals.
        if (reloadMap) reloadMap();
        return TWordConversion::Converted;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Mgr.UpdRWord>") + ExceptionText(e) + QStringLiteral(" E=") + QString::number(stage));
        return TWordConversion::Failed;
    }
}

bool SetAttendanceLanguage(bool on)
{
    IniFile ini(ExeDir + QStringLiteral("peskarp.ini"));
    bool ok = ini.WriteBool(QStringLiteral("Options"), QStringLiteral("International"), on);
    // The write stands before "&& ok" so that it is tried even when the first one failed.
    // Switching off leaves the file name entry as it was.
    if (on) ok = ini.WriteString(QStringLiteral("Options"), QStringLiteral("InternationalFileName"), QStringLiteral("pzp_gb.txt")) && ok;
    if (!ok) DText(999, QStringLiteral("<SetAttLang> peskarp.ini not written"));
    return ok;
}

bool SwitchLanguage(StationDb &db, int reload, const TLanguageSwitchHooks &hooks)
{
    try {
        if (!IntlMode) return true;
        // This is the only case that returns false. It also clears IntlMode, so later calls return
        // at once until something sets it again.
        if (!LoadInternText(IniCfg.Options.LanguageFile)) {
            err_log(QStringLiteral("Failed to localized : ") + IniCfg.Options.LanguageFile);
            IntlMode = false;
            return false;
        }
        // Captions come after the texts are loaded, because the default ApplyCaptionTable reads
        // them through GetIText.
        if (hooks.ApplyCaptions) hooks.ApplyCaptions();
        if (LangIDs.LanguageID != LangIDs.PrevLID) {
            // With reload 0 an empty function is passed, and the conversion then leaves the map as
            // it is.
            const TWordConversion done = UpdateReservedWords(db, LangIDs.LanguageID, LangIDs.PrevLID, IniCfg.Options.ForceLangConvert,
                                                             reload ? hooks.ReloadMap : std::function<void()>{});
            // A conversion that failed is tried again at the next switch.
            if (done == TWordConversion::Failed) return true;
            // Reached after Converted and after Skipped. From here on the ids are equal, so the
            // next call does not convert the same data again.
            LangIDs.PrevLID = LangIDs.LanguageID;
            SaveSetting(LangIDs.LanguageID);
            SaveSetting(LangIDs.PrevLID);
        } else if (StdEdition && wordTableThere(db)) {
            // The language has not changed, so the tables stay as they are and only the globals
            // are filled from RSWords.
            ReadReservedWords(db, LangIDs.LanguageID);
        }
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SwitchLang>") + ExceptionText(e));
        // An error after the texts were loaded is logged and still returns true, so true does not
        // prove that the words were converted.
        return true;
    }
}
