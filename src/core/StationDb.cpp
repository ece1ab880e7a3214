/*
 * Opens and closes the station's two databases, runs statements on them and keeps the settings
 * held in the zw_ini table. Database1 serves the station's own tables and Database2 the attendance
 * program's, and the query members are bound to them by database name. Apart from the probe in
 * CreateIfNotThere, statements pass through RunSQL, which turns a failure into false and a log
 * line instead of an exception. The query members are shared, so a result lasts only until the
 * next call that uses the same query. LoadDBIni copies settings into global variables, while
 * DbIniText reads the table at each call.
 */
#include "core/StationDb.h"

#include "core/Conversions.h"
#include "core/DBIniSettings.h"
#include "core/DBLoginFile.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/TextScramblers.h"
#include "core/TranCodes.h"
#include "platform/Compat.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <variant>

namespace {
const QString kLocalTables = QStringLiteral("KamuWinTable");
const QString kServerTables = QStringLiteral("ZQW1");
}

QString CredentialsHint(const QString &alias, const QString &loginFile)
{
    return QStringLiteral("Give the station its database user and password as User= and Password= lines in ") + alias +
           QStringLiteral(".dbc beside the program, or in the login file ") + loginFile + QStringLiteral(".");
}

StationDb::StationDb()
{
    bindQueries(kLocalTables);
    bindTmsQueries(QStringLiteral("ZW_PZP"));
    createQuery_.DatabaseName = kLocalTables;
}

StationDb::~StationDb()
{
    Database1.Close();
    Database2.Close();
}

void StationDb::bindQueries(const QString &name)
{
    // createQuery_ is in the list so that CreateTableIfNone works in the same database as the
    // other station queries. PZPQuery and PZPQuery2 are left out because bindTmsQueries points
    // them to the attendance database.
    for (TQuery *q : {&Query1, &Query2, &Query3, &CondQuery, &ExpiryQuery, &FloordetailQuery, &createQuery_})
        q->DatabaseName = name;
}

void StationDb::bindTmsQueries(const QString &name)
{
    PZPQuery.DatabaseName = name;
    PZPQuery2.DatabaseName = name;
}

bool StationDb::RunSQL(TQuery &query, const QString &statement, bool open)
{
    return RunSQL(query, statement, {}, open);
}

bool StationDb::RunSQL(TQuery &query, const QString &statement, const QVariantMap &params, bool open)
{
    // With open, the answer is whether the statement brought any row, so false can mean no rows as
    // well as a failure. Without open, true means that it ran, even when it changed no row. Values
    // belong in params, under the names the statement marks with a colon, and not in the
    // statement's text.
    bool result = false;
    try {
        query.Close();
        query.ClearSQL();
        query.SetSQL(statement);
        query.SetParams(params);
        if (open) {
            query.Open();
            result = query.RecordCount() > 0;
        } else {
            query.ExecSQL();
            result = true;
        }
    } catch (const std::exception &e) {
        // Grows for failures only, which sets them apart from a select that found nothing; both
        // answer false.
        ++failedStatements_;
        const QString m = ExceptionText(e);
        // The statement is not run again once the table is made: this call still answers false,
        // and only a later one can find the table. The work goes through createQuery_, so it needs
        // nothing from the query that failed.
        if (m.contains(QLatin1String("Invalid object name 'VisitorCards'"))) {
            CreateTableIfNone(QStringLiteral("VisitorCards"));
        } else {
            const QString upper = statement.toUpper();
            // Operator statements carry passwords: their text stays out of the log. Any other
            // statement is logged with the values of its secret columns hidden, and then the
            // engine's message loses the row values it may quote.
            bool masked = false;
            const QString logged = StatementForLog(statement, params, &masked);
            if (upper.contains(QLatin1String("SYSOPR")) || upper.contains(QLatin1String("SYS_OPR")) || upper.contains(QLatin1String("INTSYSOP")))
                DText(999, QStringLiteral("<RunSQL> :") + WithoutRowDetail(m));
            else
                DText(999, QStringLiteral("<RunSQL> :") + (masked ? WithoutRowDetail(m) : m) + QStringLiteral(" [") + logged + QStringLiteral("]"));
        }
        result = false;
    }
    return result;
}

void StationDb::ConnectLocal()
{
    Database1.Close();
    Database1.AliasName.clear();
    Database1.Params = QStringList{QStringLiteral("PATH=") + DataFolder()};
    // Read before the settings file is loaded whole: the data file is made with its access.
    const QString group = ReloadSetting(IniCfg.System.CompanionGroup);
    if (!group.isEmpty()) Database1.Params << QStringLiteral("GROUP=") + group;
    Database1.Open();
    for (const QString &note : Database1.AccessNotes) DText(999, QStringLiteral("<DB.Access> ") + note);
    bindQueries(kLocalTables);
}

void StationDb::setLogin(TDatabase &db, const QString &loginFile)
{
    // A damaged login file counts as a missing one: no user name is given.
    QString user = QStringLiteral("NULL"), password = QStringLiteral("NULL");
    const QString path = FindFileNoCase(loginFile);
    ReadDBLogin(user, password, path);
    WarnIfReadableByOthers(path);
    // AliasName must be set before this method is called, because the .dbc file is looked up by
    // it. The file draws a warning only when it holds the word "password", in upper or lower case.
    if (!db.AliasName.isEmpty()) {
        QFile dbc(FindFileNoCase(ExeDir + db.AliasName + QStringLiteral(".dbc")));
        if (dbc.open(QIODevice::ReadOnly) && dbc.readAll().toLower().contains("password")) WarnIfReadableByOthers(dbc.fileName());
    }
    db.Params.clear();
    // The text NULL means "not given". A user without a password yields "User Name=x" and a bare
    // "Password=", while without a user Params stays empty and the connection gets no login from
    // here.
    if (user != QLatin1String("NULL")) {
        db.Params << QStringLiteral("User Name=") + user;
        db.Params << (password == QLatin1String("NULL") ? QStringLiteral("Password=") : QStringLiteral("Password=") + password);
    }
}

bool StationDb::SQLDB_Connect(bool showErrors)
{
    // The queries are bound before the connection is tried, so after a failed attempt they already
    // carry the server's name and no longer the local one.
    bindQueries(kServerTables);
    Database1.Close();
    Database1.DatabaseName = kServerTables;
    Database1.LoginPrompt = false;
    QString loginFile;
    // The edition decides both the alias and the login file. In the net edition, a token launch
    // with the settings name "Site2" reads Site2.tab in the program folder; without a token or a
    // name it is ZarvPro.tab.
    if (NetEdition) {
        Database1.AliasName = DBAliasName;
        loginFile = (TokenLaunch && !LaunchIniName.isEmpty()) ? ExeDir + LaunchIniName + QStringLiteral(".tab")
                                                               : ExeDir + QStringLiteral("ZarvPro.tab");
    } else {
        Database1.AliasName = QStringLiteral("ZarvWin");
        loginFile = ExeDir + (StdEdition ? QStringLiteral("ZarvWin.tab") : QStringLiteral("ZarvPro.tab"));
    }
    try {
        setLogin(Database1, loginFile);
        Database1.Open();
        DText(999, QStringLiteral("DB Open - OK"));
        return true;
    } catch (const std::exception &e) {
        const QString m = ExceptionText(e);
        // The login tool the message names is not part of this installation: say where
        // the station reads its credentials from.
        const bool unknownUser = m.contains(QLatin1String("Unknown user"));
        const QString hint = CredentialsHint(Database1.AliasName, QFileInfo(loginFile).fileName());
        DText(999, QStringLiteral("DB:") + m + (unknownUser ? QStringLiteral(" - ") + hint : QString()));
        // A silent attempt answers true although it failed, so a caller passing false must ask
        // Database1.Connected() for the outcome, as ConnectServerDatabase does.
        if (!showErrors) return true;
        if (unknownUser) {
            MsgBox::Inform(EditionName, QStringLiteral("SQL User ID or password is incorrect, please redefine.") + QLatin1Char('\n') + hint,
                           MsgBox::Error);
            if (RunThis) RunThis(ExeDir + QStringLiteral("qv_sqlid.exe"), QString());
        } else {
            MsgBox::Inform(EditionName, m, MsgBox::Error);
        }
        return false;
    }
}

bool StationDb::TMSSQL_Connect(bool showErrors)
{
    try {
        // Any DBType but "S" takes the attendance program's local folder and returns here; the
        // links, the aliases and the login files below concern the server kind only.
        if (DBType != QLatin1String("S")) {
            Database2.Close();
            Database2.AliasName.clear();
            Database2.DatabaseName = QStringLiteral("ZW_PZP");
            Database2.Params = QStringList{QStringLiteral("PATH=") + ExeDir + QStringLiteral("tms/database")};
            // Without the attendance program's folder there is nothing to connect to; its
            // users report the missing connection when they need it.
            if (QDir(ExeDir + QStringLiteral("tms/database")).exists()) Database2.Open();
            bindTmsQueries(QStringLiteral("ZW_PZP"));
            return true;
        }
        // With no link switched on there is nothing to connect to, which counts as success;
        // Database2 is left as it was.
        if (!(Sulcrin_Link || PZPSQL_Link || Zolun_Link)) return true;
        Database2.Close();
        Database2.DatabaseName = QStringLiteral("ZTM1");
        Database2.LoginPrompt = false;
        // When several links are on, the order decides: PZPSQL_Link comes before Zolun_Link, and
        // ZarvTimeSQL is reached only when Sulcrin_Link alone is on.
        Database2.AliasName = PZPSQL_Link ? QStringLiteral("Peskarp") : Zolun_Link ? QStringLiteral("Zolun") : QStringLiteral("ZarvTimeSQL");
        const QString timeTab = FindFileNoCase(ExeDir + QStringLiteral("ZarvTime.tab"));
        // ZarvTime.tab wins when it is there; otherwise the attendance connection shares the login
        // in ZarvPro.tab.
        const QString loginFile = QFile::exists(timeTab) ? timeTab : ExeDir + QStringLiteral("ZarvPro.tab");
        const QString peskarp = FindFileNoCase(ExeDir + QStringLiteral("peskarp.tab"));
        // An existing peskarp.tab is never overwritten. The outcome of the copy is not asked, and
        // the login below does not read this file.
        if (!QFile::exists(peskarp)) QFile::copy(FindFileNoCase(ExeDir + QStringLiteral("zarvpro.tab")), ExeDir + QStringLiteral("peskarp.tab"));
        bool goOn = true;
        try {
            setLogin(Database2, loginFile);
            Database2.Open();
            DText(999, QStringLiteral("TMS.SQL DB Open - OK"));
        } catch (const std::exception &e) {
            const QString m = ExceptionText(e);
            DText(999, QStringLiteral("TMS.SQL DB:") + m);
            // Only a failure that was shown to the operator answers false. A silent one is logged
            // and answers true, so the result does not prove that Database2 is open.
            if (showErrors) {
                MsgBox::Inform(EditionName, QStringLiteral("TMS.SQL DB:") + m + QStringLiteral(" [") + Database2.AliasName + QStringLiteral("]"), MsgBox::Error);
                goOn = false;
            }
        }
        // Done after a failed attempt as well, so the two attendance queries name this database
        // whenever it is opened later.
        bindTmsQueries(QStringLiteral("ZTM1"));
        return goOn;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<TMSSQL>") + ExceptionText(e));
        return true;
    }
}

void StationDb::TempOffAllDB()
{
    try {
        ClosingFlag = true;
        // Saved before it is cleared, because TempOnAllDB puts back this value and does not simply
        // switch scanning on: a station that was not scanning stays that way.
        savedScanningOn_ = ScanningOn;
        ScanningOn = false;
        if (DBType != QLatin1String("S")) {
            // The forms' tables are closed before the connection they read from. On the server
            // kind nothing is closed, and only the two flags change.
            if (CloseFormTables) CloseFormTables();
            Database1.Close();
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<TempOffAllDB>") + ExceptionText(e));
    }
}

void StationDb::TempOnAllDB()
{
    try {
        if (DBType != QLatin1String("S")) {
            // The reverse order of TempOffAllDB: the connection first, then the form tables that
            // need it. A connection that is already open is kept.
            if (!Database1.Connected()) Database1.Open();
            if (ReopenFormTables) ReopenFormTables();
        }
    } catch (const std::exception &e) {
        // The station stays closed, with scanning off, until the pair runs again.
        DText(999, QStringLiteral("<TempOnAllDB>") + ExceptionText(e));
        return;
    }
    // Reached only when everything above went through, so scanning cannot resume on a closed
    // database.
    ClosingFlag = false;
    ScanningOn = savedScanningOn_;
}

void StationDb::CreateIfNotThere(const QString &name)
{
    // The name must be one of the three upper-case words exactly; for any other text the method
    // returns without touching the database.
    QString probe, create;
    if (name == QLatin1String("DEPTCTRL")) {
        probe = QStringLiteral("select tag_name from DeptCtrl");
        create = QStringLiteral("Create Table DeptCtrl ( Tag_Name Char(12), Ctrl_Tag Char(12), Spare1 Char(20) )");
    } else if (name == QLatin1String("DEPTNACC")) {
        probe = QStringLiteral("select tag_name from DeptNAcc");
        create = QStringLiteral("Create Table DeptNAcc ( Tag_Name Char(12), Dept Char(25), Spare1 Char(20) )");
    } else if (name == QLatin1String("IMGF8")) {
        probe = QStringLiteral("select * from ImgF8");
        create = QStringLiteral("Create Table ImgF8 ( Card_Number Char(6), File_Size Char(8), File_Name Char(24), Status Char(1), "
                                "Spare1 Char(20), Spare2\tChar(40)");
        // Adds the columns D1 to D17 of 250 characters each, which gives a row room for 4250
        // characters beside its descriptive fields.
        for (int i = 1; i <= 17; ++i) create += QStringLiteral(", D%1 Char(250)").arg(i);
        create += QStringLiteral(" )");
    } else {
        return;
    }
    try {
        try {
            // The probe goes to the query directly and not through RunSQL, so a missing table, the
            // expected case here, is neither logged nor counted as a failed statement. ClearParams
            // drops what an earlier use of Query1 may have left.
            Query1.Close();
            Query1.SetSQL(probe);
            Query1.ClearParams();
            Query1.Open();
            return;
        } catch (const EDatabaseError &) {
            // The probe failing means the table is missing.
        }
        RunSQL(Query1, create, false);
        DText(999, QStringLiteral("Table ") + name + QStringLiteral(" Created."));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CTable>") + ExceptionText(e));
    }
}

void StationDb::CreateTableIfNone(const QString &name)
{
    try {
        const QString statement = name == QLatin1String("VisitorCards")
            ? QStringLiteral("select * into VisitorCards from cards where card_number='$XXX$'")
            : QString();
        if (RunSQL(createQuery_, statement, false)) DText(999, name + QStringLiteral(" added."));
        else DText(999, QStringLiteral("Error adding ") + name);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CrTbl>") + ExceptionText(e));
    }
}

QString StationDb::GetCompanyName()
{
    // No row, a failed statement and a field that cannot be read all end in a null text, so the
    // caller cannot tell them apart.
    try {
        if (RunSQL(Query1, QStringLiteral("select company_name from profile"), true))
            return Query1.FieldByName(QStringLiteral("Company_name")).AsString();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetCompanyName>") + ExceptionText(e));
    }
    return {};
}

void StationDb::QJ804_ReworkTRCODE(bool enabled)
{
    if (!enabled) return;
    // The code column is spelt with a blank in the local tables and with "_" on the server.
    const QString col = Kind() == DbKind::Server ? QStringLiteral("trans_code") : QStringLiteral("\"trans code\"");
    // The row for 'm' serves as the mark that the change was made. When it already reads
    // 'Unidentified FP', both updates are skipped, so a later edit of the 'n' row is kept. When
    // the row reads otherwise, or the select fails, both updates are tried.
    if (RunSQL(Query1, QStringLiteral("select * from trcode where description='Unidentified FP' and trcode.") + col + QStringLiteral("='m'"), true))
        return;
    RunSQL(Query1, QStringLiteral("update trcode set description='Unidentified FP' where trcode.") + col + QStringLiteral("='m'"), false);
    RunSQL(Query1, QStringLiteral("update trcode set description='Unverified FP' where trcode.") + col + QStringLiteral("='n'"), false);
}

void StationDb::GetTranCodeFromTable()
{
    try {
        // Cleared before the read, so a failed or empty select leaves an empty cache and not the
        // codes of an earlier load.
        TranCodes.count = 0;
        if (!RunSQL(Query1, QStringLiteral("select * from trcode"), true)) return;
        // Here the name goes to FieldByName and stands without quotes; the quotes in
        // QJ804_ReworkTRCODE belong to the SQL text, where a name with a blank needs them.
        const QString col = Kind() == DbKind::Server ? QStringLiteral("trans_code") : QStringLiteral("trans code");
        Query1.First();
        // The cache has room for 60 codes; further rows are not loaded.
        while (!Query1.Eof() && TranCodes.count < TranCodeArrayType::MaxEntries) {
            // The slot is taken before the code is looked at, so a row with a blank code still
            // uses one. The codes "A", "" and "C" give a count of 3, with a default entry in the
            // middle. Of a longer code only the first character is kept.
            ++TranCodes.count;
            TranCodeRec &rec = TranCodes.entries[TranCodes.count - 1];
            rec = TranCodeRec{};
            const QString code = Query1.FieldByName(col).AsString().trimmed();
            if (!code.isEmpty()) {
                rec.code = code.at(0);
                rec.description = Query1.FieldByName(QStringLiteral("description")).AsString();
            }
            Query1.Next();
        }
        Query1.Close();
    } catch (const std::exception &e) {
        // Writing the log may itself throw; the inner catch keeps that from reaching the caller,
        // who is left with the codes loaded so far.
        try {
            err_log(QStringLiteral("<GetTrCode..> :") + ExceptionText(e));
        } catch (const std::exception &) {
        }
    }
}

void StationDb::CheckIfIDExists()
{
    try {
        // One row of any operator is enough to leave the table alone. A select that fails also
        // answers false, and then the insert is tried all the same.
        if (RunSQL(Query1, QStringLiteral("select * from sysopr"), true)) return;
        QVariantMap p;
        p[QStringLiteral("id")] = QString::fromLatin1(DefaultOperatorID);
        // The stored form differs by kind: on the server the password goes through EncID first, in
        // the local table it is written as it is. The :id value fills both UserID and Name.
        p[QStringLiteral("pw")] = Kind() == DbKind::Server ? EncID(QString::fromLatin1(DefaultOperatorPassword))
                                                           : QString::fromLatin1(DefaultOperatorPassword);
        RunSQL(Query1, QStringLiteral("insert into sysopr (UserID, Name, Password, FileName, Priority_Lvl, Photo) "
                                      "values (:id, :id, :pw, '', 'All', '')"),
               p, false);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CheckID>:") + ExceptionText(e));
    }
}

bool StationDb::AutoExecPreindex()
{
    if (Kind() != DbKind::Local) return true;
    // Scanning pauses while the indexes are rebuilt and then returns to its former value. RunSQL
    // catches what the statement throws, so the restoring line is reached after a failure too. The
    // server kind has answered true by then, without doing anything.
    const bool saved = ScanningOn;
    ScanningOn = false;
    const bool ok = RunSQL(Query1, QStringLiteral("REINDEX"), false);
    ScanningOn = saved;
    return ok;
}

namespace station_db_ini {
// How a row's text is taken: as it is, as a switch ("1..." or "Y..."), as a switch that is on
// for exactly "1", or as a number (a text that is no number ends the load).
enum class Take { Text, Flag, One, Number };
// One setting of zw_ini: group and entry find its row, and def is the answer when there is none.
// LoadDBIni picks the conversion by the type of the pointer in fills, so the pointer must suit
// take: bool for Flag and One, int for Number, QString for Text. An empty fills marks a setting
// that LoadDBIni passes over and that is read on demand through DbIniText or DbIniFlag.
struct DbIniRow {
    DbIniKey id;
    const char *group;
    const char *entry;
    const char *def;
    Take take;
    std::variant<std::monostate, bool *, int *, QString *> fills;
};
// In the order of DbIniKey; the load reads the rows that fill a variable, in this order.
constexpr DbIniRow dbIniRows[] = {
    {DbIniKey::CardUserFields, "Cards", "CardUserFields", "0", Take::Number, &CardUserFieldsOn},
    {DbIniKey::HolidaySet, "Options", "HolidaySet", "0", Take::Flag, &HolidaySetOn},
    {DbIniKey::SecondCard, "Cards", "SecondCard", "0", Take::Flag, &SecondCardOn},
    {DbIniKey::DeptFilter, "Options", "AccessRights", "0", Take::Flag, &DeptFilterOn},
    {DbIniKey::AmendStaffNumber, "Cards", "AmendStaffNumber", "0", Take::Flag, &AmendStaffNumberOn},
    {DbIniKey::ServerAutoLogin, "Server", "AutoLogin", "0", Take::Flag, &ServerAutoLoginOn},
    {DbIniKey::HidePin, "Cards", "HidePIN", "0", Take::Flag, &PinHidden},
    {DbIniKey::VisitorList, "Cards", "VisitorList", "0", Take::Flag, &VisitorListOn},
    {DbIniKey::MagicCard, "Cards", "MagicCard", "0", Take::Flag, &MagicCardOn},
    {DbIniKey::OV8KSMasterReader, "OV8KS", "MasterReader", "0", Take::Flag, &OV8KSMasterReaderOn},
    {DbIniKey::OV8KSAllowDelMTemplate, "OV8KS", "AllowDelMTemplate", "0", Take::Flag, &OV8KSAllowDelMTemplateOn},
    {DbIniKey::ZKFPMasterReader, "ZKFP", "MasterReader", "0", Take::Flag, &ZKFPMasterReaderOn},
    {DbIniKey::ZKFPAllowDelMTemplate, "ZKFP", "AllowDelMTemplate", "0", Take::Flag, &ZKFPAllowDelMTemplateOn},
    {DbIniKey::SCAllowDup, "Cards", "SCAllowDup", "0", Take::Flag, &SCAllowDupOn},
    {DbIniKey::Company, "OEM", "Company", "", Take::Text, &OEMCompany},
    {DbIniKey::CompanyURL, "OEM", "CompanyURL", "", Take::Text, &OEMCompanyURL},
    {DbIniKey::UMZEnable, "UMZ", "Enable", "0", Take::One, &UMZEnableOn},
    {DbIniKey::MiniServerEnable, "MiniServer", "Enable", "0", Take::One, &MiniSvrOn},
    {DbIniKey::KedaComID, "KedaCom", "ID", "admin", Take::Text, &KedaComID},
    {DbIniKey::KedaComPW, "KedaCom", "PW", "vaspo374", Take::Text, &KedaComPW},
    {DbIniKey::CompanyURLLabel, "OEM", "CompanyURLLabel", "", Take::Text, &OEMCompanyURLLabel},
    {DbIniKey::KamuNETFZ, "LiftAccess", "KamuNETFZ", "0", Take::Flag, &KamuNETFZOn},
    {DbIniKey::LocalFloorZone, "Options", "LocalFloorZone", "0", Take::Flag, &LocalFZOn},
    {DbIniKey::SMSPassCode, "SMS", "PassCode", "", Take::Text, &SMSPassCode},
    {DbIniKey::SMSGateway, "SMS", "Gateway", "", Take::Text, &SMSGateway},
    {DbIniKey::EMailURL1, "EMail", "URL1", "", Take::Text, &EMailURL1},
    {DbIniKey::CardImportInterval, "Cards", "CardImportInterval", "0", Take::Number, &CardImportInterval},
    {DbIniKey::PasswordRule, "Password", "Rule1", "", Take::Text, &PWRule},
    {DbIniKey::PasswordRuleDesc, "Password", "Desc1", "", Take::Text, &PWRuleDesc},
    {DbIniKey::ServerAddress, "Server", "IPAddress", "127.0.0.1", Take::Text, {}},
    {DbIniKey::AutoLoginUser, "Server", "AutoLoginUser", "", Take::Text, {}},
    {DbIniKey::StationLinkKey, "Server", "LinkKey", "", Take::Text, {}},
    {DbIniKey::MiniServerKey, "MiniServer", "Key", "", Take::Text, {}},
    {DbIniKey::ApiID, "ZEZUR", "ID", "ZEZUR", Take::Text, {}},
    {DbIniKey::ApiPassword, "ZEZUR", "PW", "", Take::Text, {}},
    {DbIniKey::UserField1, "Cards", "UserField1", "", Take::Text, {}},
    {DbIniKey::UserField2, "Cards", "UserField2", "", Take::Text, {}},
    {DbIniKey::UserField3, "Cards", "UserField3", "", Take::Text, {}},
    {DbIniKey::UserField4, "Cards", "UserField4", "", Take::Text, {}},
};

// Row i must carry the key whose value is i, and the rows must end with UserField4. Swapping two
// rows, leaving one out or adding a key after UserField4 without moving this end mark needs care,
// for dbIniRow relies on the result.
constexpr bool dbIniInOrder()
{
    int i = 0;
    for (const DbIniRow &r : dbIniRows)
        if (int(r.id) != i++) return false;
    return i == int(DbIniKey::UserField4) + 1;
}

// Evaluated at compile time, so a row out of place stops the build and does not hand out another
// setting's value at run time.
static_assert(dbIniInOrder(), "every setting of zw_ini has its row, in the order of DbIniKey");

// Plain indexing without a search, correct only because of the order asserted above.
const DbIniRow &dbIniRow(DbIniKey id) { return dbIniRows[int(id)]; }

// A One row takes the exact text "1", so "10" or "Y" leaves it off; other rows follow the wider
// rule of IsYesText.
bool takeFlag(const DbIniRow &r, const QString &text) { return r.take == Take::One ? text == QLatin1String("1") : IsYesText(text); }
} // namespace station_db_ini

void StationDb::DBIni_Read(const QString &user, const QString &group, const QString &entry, const QString &def, QString &value)
{
    QVariantMap p{{QStringLiteral("u"), user}, {QStringLiteral("g"), group}, {QStringLiteral("e"), entry}};
    // def is used when no row matches and when the statement or the field read fails. A row that
    // is there but holds an empty text gives that empty text, not def.
    if (RunSQL(Query3, QStringLiteral("select * from zw_ini where i_user=:u and i_group=:g and i_entry=:e"), p, true)) {
        try {
            value = Query3.FieldByName(QStringLiteral("i_value")).AsString();
            return;
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<DBIni_Read>") + ExceptionText(e));
        }
    }
    value = def;
}

QString StationDb::DBIni_Read(const QString &user, const QString &group, const QString &entry, const QString &def)
{
    QString v;
    DBIni_Read(user, group, entry, def, v);
    return v;
}

bool StationDb::DBIni_Write(const QString &user, const QString &group, const QString &entry, const QString &value)
{
    QVariantMap p{{QStringLiteral("u"), user}, {QStringLiteral("g"), group}, {QStringLiteral("e"), entry}};
    // A failed select looks like a missing row and leads to the insert. Look-up and write are two
    // separate statements on Query3, so a result still open on that query is lost.
    const bool exists = RunSQL(Query3, QStringLiteral("select * from zw_ini where i_user=:u and i_group=:g and i_entry=:e"), p, true);
    p[QStringLiteral("v")] = value;
    if (exists)
        return RunSQL(Query3, QStringLiteral("update zw_ini set i_value=:v where i_user=:u and i_group=:g and i_entry=:e"), p, false);
    // The insert names no columns, so the table must have exactly four, in the order user, group,
    // entry, value.
    return RunSQL(Query3, QStringLiteral("insert into zw_ini values(:u,:g,:e,:v)"), p, false);
}

QString StationDb::DbIniText(DbIniKey key)
{
    const station_db_ini::DbIniRow &r = station_db_ini::dbIniRow(key);
    // The user "-" is the one that these keyed settings are stored under; SetDbIni writes with the
    // same mark, so the two must stay alike.
    return DBIni_Read(QStringLiteral("-"), QLatin1String(r.group), QLatin1String(r.entry), QLatin1String(r.def));
}

bool StationDb::DbIniFlag(DbIniKey key) { return station_db_ini::takeFlag(station_db_ini::dbIniRow(key), DbIniText(key)); }

bool StationDb::SetDbIni(DbIniKey key, const QString &value)
{
    // Writes the table only. A variable that LoadDBIni filled from this key keeps its old value
    // until the next load, while DbIniText sees the new one at once.
    const station_db_ini::DbIniRow &r = station_db_ini::dbIniRow(key);
    return DBIni_Write(QStringLiteral("-"), QLatin1String(r.group), QLatin1String(r.entry), value);
}

void StationDb::LoadDBIni(const QStringList &masterF8List, const QStringList &master8KSList)
{
    using namespace station_db_ini;
    // An exception ends the whole load: variables of the rows already read have their new values,
    // later ones keep what they had, and the messages and master lists below are passed over. As
    // CardUserFields is the first row, a text there that is no number leaves every other variable
    // untouched.
    try {
        for (const DbIniRow &r : dbIniRows) {
            if (std::holds_alternative<std::monostate>(r.fills)) continue;
            const QString text = DbIniText(r.id);
            // The pointer type selects the branch. The last line may dereference get_if without a
            // test, because the empty kind was skipped above and only QString is left.
            if (bool *const *on = std::get_if<bool *>(&r.fills)) **on = takeFlag(r, text);
            else if (int *const *n = std::get_if<int *>(&r.fills)) **n = StrToIntChecked(text);
            else **std::get_if<QString *>(&r.fills) = text;
            // What follows from a row as soon as it is read.
            if (r.id == DbIniKey::CompanyURLLabel) CompanyURLMenuCaption = OEMCompanyURLLabel.left(20);
            // Gives the address exactly one closing slash to build on; an empty one stays empty
            // and so remains recognisable as not set.
            if (r.id == DbIniKey::EMailURL1 && !EMailURL1.isEmpty() && !EMailURL1.endsWith(QLatin1Char('/'))) EMailURL1 += QLatin1Char('/');
            // Raises intervals too short to 5: a stored 3 becomes 5, while 0 and values from 5 up
            // stay as they are.
            if (r.id == DbIniKey::CardImportInterval && CardImportInterval >= 1 && CardImportInterval <= 4) CardImportInterval = 5;
        }

        if (MiniSvrOn) {
            DText(10, QStringLiteral("MiniServer is enabled."));
            // The hook is optional and runs after all rows are loaded, so it finds every variable
            // of the table filled.
            if (MiniServerEnabled) MiniServerEnabled();
        }
        if (KamuNETFZOn) DText(10, QStringLiteral("Floor Access based on KNET Scheme."));
        if (LocalFZOn) DText(10, QStringLiteral("Floor Access - Local F.Zone used"));
        if (OV8KSMasterReaderOn) DText(10, QStringLiteral("OV8KS works on Master Reader Mode !"));
        if (ZKFPMasterReaderOn) DText(10, QStringLiteral("F8/F18 works on Master Reader Mode !"));
        // The lists can switch master reader mode on but never off: an empty list leaves the
        // table's setting in force. This comes after the messages, which therefore report only
        // what the table says.
        if (!masterF8List.isEmpty()) ZKFPMasterReaderOn = true;
        if (!master8KSList.isEmpty()) OV8KSMasterReaderOn = true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<LoadDBIni>") + ExceptionText(e));
    }
}
