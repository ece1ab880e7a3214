/*
 * Runs the SQL card holder editor without its window: lists holders, edits one in a panel, stores
 * or deletes it and passes the change to the controllers. FormCreate builds the list statement
 * with its parameters, OpenList runs it and picks the current row, and RefreshRecordtoEdits copies
 * that row into the panel. Saving checks the panel, writes in one transaction and talks to devices
 * after the commit. Sends read both panel and current row, so a changed table must be reloaded
 * before a send that needs its new values.
 */
#include "cards/SqlCardHolders.h"

#include "access/CardCache.h"
#include "cards/BatchCards.h"
#include "cards/CardHolderDialogs.h"
#include "cards/DeviceFamilyLinks.h"
#include "cards/OneCardSender.h"
#include "cards/Photos.h"
#include "cards/SqlCardCompanions.h"
#include "comm/commands/CommandGlobals.h"
#include "comm/commands/CardProgress.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/WireProtocol.h"
#include "core/AttendanceUpkeep.h"
#include "core/AuditTrail.h"
#include "core/Conversions.h"
#include "core/DbTransaction.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/Schema.h"
#include "core/SettingNames.h"
#include "core/StationDb.h"
#include "core/MapWindow.h"
#include "core/PictureBlobStore.h"
#include "core/StationServices.h"
#include "core/StatusWindow.h"
#include "core/TypedServices.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/SqlDialect.h"

#include <exception>
#include <functional>
#include <utility>

namespace {

// The column names that may be joined into an "order by". A column name cannot be bound as a
// parameter, so a sort text is matched against this list first.
const char *const kCardColumns[] = {"staff_number", "card_number", "name", "access_level", "floor_access", "user1",
                                    "user2", "user3", "user4", "starting_date", "expiry_date", "last_location",
                                    "last_transaction", "spare1", "spare2", "area", "pin"};

bool isCardColumn(const QString &name)
{
    for (const char *c : kCardColumns)
        if (name.compare(QLatin1String(c), Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString todayYmd() { return Now().date().toString(QStringLiteral("yyyyMMdd")); }

// "yyyymmdd" as the panel shows it.
QString panelDate(const QString &ymd)
{
    // A blank or impossible date such as "20240230" becomes an empty text instead of a wrong date.
    const QDate d = QDate::fromString(ymd, QStringLiteral("yyyyMMdd"));
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}
// "ddmmyyyy" as the panel shows it.
QString panelDateOfDmy(const QString &dmy)
{
    const QDate d = QDate::fromString(dmy, QStringLiteral("ddMMyyyy"));
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

} // namespace

TSqlCardHolders::TSqlCardHolders(StationDb &db, TUserCommands &commands, TOneCardSender &sender)
    : db_(db), cmds_(commands), sender_(sender), rows_(db)
{
}

// Runs one writing statement and turns an exception into false, with its text in error and in the
// log. On success error is left untouched. Callers choose whether to show the text or, inside the
// save transaction, to throw it on.
bool TSqlCardHolders::statement(const QString &sql, const QVariantMap &params, QString &error)
{
    try {
        TQuery q(db_.Database1.DatabaseName);
        q.SetSQL(sql);
        q.SetParams(params);
        q.ExecSQL();
        return true;
    } catch (const std::exception &e) {
        error = ExceptionText(e);
        DText(999, QStringLiteral("<Q.Card.Upd>") + error);
        return false;
    }
}

void TSqlCardHolders::fail(const QString &text) { MsgBox::Inform(QString(), text, MsgBox::Error); }

// Refills the pick lists. DeptListSQL and deptParams_ must be set before the call, since the
// department list goes through the operator's filter.
void TSqlCardHolders::loadLists()
{
    // Gives the trimmed tag_name of each row, or an empty list when RunSQL answers false.
    const auto tags = [&](const QString &sql, const QVariantMap &params = {}) {
        QStringList out;
        TQuery q(db_.Database1.DatabaseName);
        if (db_.RunSQL(q, sql, params, true))
            for (q.First(); !q.Eof(); q.Next()) out << q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed();
        return out;
    };
    DoorLevels = tags(QStringLiteral("select tag_name from accmain order by tag_name"));
    FloorLevels = tags(QStringLiteral("select tag_name from faccmain order by tag_name"));
    Departments = tags(DeptListSQL, deptParams_);
    Positions = tags(QStringLiteral("select tag_name from user2 order by tag_name"));
    User3List = tags(QStringLiteral("select * from user3"));
    // The user3 statement has no order of its own, so the list is sorted here.
    User3List.sort();
}

// Prepares the editor: captions, the list statement, the pick lists, the first row and the
// defaults for a new holder. The statement grows in a fixed order, first the select, then the
// department filter, then the sort, because SQL takes "where" before "order by". An exception is
// logged and gives false.
bool TSqlCardHolders::FormCreate()
{
    try {
        AddingHolder = MarkTouched = false;
        Editing = false;
        ControllerDataChanged = false;
        listParams_.clear();
        deptParams_.clear();
        DeptListSQL = QStringLiteral("select tag_name from user1 order by tag_name");
        DeptButtonEnabled = true;
        GridTitles = QStringList{QStringLiteral("Staff #"), QStringLiteral("Card #"), QStringLiteral("Name"),
                                 QStringLiteral("Access Level"), QStringLiteral("Floor Access"), QStringLiteral("Department"),
                                 QStringLiteral("Position"), QStringLiteral("Start"), QStringLiteral("Expiry")};
        if (IntlMode) {
            GridTitles.clear();
            // The ids stand in grid column order, because the code below addresses titles by
            // position: 0 for the staff number, 5 for the department, 6 for the position.
            for (int id : {71, 70, 75, 26, 28, 72, 73, 136, 137}) GridTitles << GetIText(id);
            StaffCaption = GetIText(71);
            DeptCaption = GetIText(72);
            PosCaption = GetIText(73);
        }
        TQuery q(db_.Database1.DatabaseName);
        if (CardUserFieldsOn == 4) {
            DText(999, QStringLiteral("Updating User Fields ..."));
            // The list used with extension fields joins cards to CardsExt, and a holder without an
            // extension row would drop out of it. The missing rows are therefore added before the
            // list is opened.
            if (db_.RunSQL(q, QStringLiteral("select staff_number from cards where staff_number not in (select staff_number from cardsext)"), true)) {
                // A second query object does the inserts, because q is still walking the holders.
                TQuery ins(db_.Database1.DatabaseName);
                for (q.First(); !q.Eof(); q.Next())
                    db_.RunSQL(ins, QStringLiteral("insert into CardsExt(staff_number) values(:s)"),
                               {{QStringLiteral("s"), q.FieldByName(QStringLiteral("staff_number")).AsString().trimmed()}}, false);
            }
            DText(999, QStringLiteral("User fields updated."));
        }
        if (db_.RunSQL(q, QStringLiteral("select * from zw_ini where i_group='Cards' and i_entry='FieldLabel'"), true)) {
            // "Badge,Team" renames the staff and department captions and leaves the position
            // caption alone. An empty first label keeps the existing staff caption.
            const QStringList labels = q.FieldByName(QStringLiteral("i_value")).AsString().trimmed().split(QLatin1Char(','));
            if (labels.size() > 0 && !labels[0].isEmpty()) StaffCaption = GridTitles[0] = labels[0];
            if (labels.size() > 1) DeptCaption = GridTitles[5] = labels[1];
            if (labels.size() > 2) PosCaption = GridTitles[6] = labels[2];
        }
        const bool prefRow = db_.RunSQL(q, QStringLiteral("select * from cardpref"), true);
        QString sortOrder;
        if (prefRow) {
            // Local tables name these two columns with a blank.
            const auto pref = [&](const char *server, const char *local) {
                return q.FieldByName(q.HasField(QLatin1String(server)) ? QLatin1String(server) : QLatin1String(local));
            };
            AutoDownload = pref("auto_download", "Auto Download").AsBoolean();
            sortOrder = pref("sort_order", "Sort Order").AsString().trimmed();
            User3Caption = q.FieldByName(QStringLiteral("user3")).AsString().trimmed();
            User4Caption = q.FieldByName(QStringLiteral("user4")).AsString().trimmed();
            if (CardUserFieldsOn == 4) {
                // Columns are listed by name because staff_number stands in both tables. The join
                // brings its own "where", which the department filter below has to notice.
                ListSQL = QStringLiteral("select c.staff_number,card_number,name,access_level,floor_access,user1,user2,user3,user4,"
                                         "starting_date,expiry_date,last_location,last_transaction,spare1,spare2,pin,area,UF1,UF2,UF3,UF4 "
                                         "from cards c,CardsExt x where c.staff_number=x.staff_number");
                GridTitles << QStringLiteral("UF1") << QStringLiteral("UF2") << QStringLiteral("UF3") << QStringLiteral("UF4");
            } else {
                ListSQL = QStringLiteral("select * from cards ");
            }
        } else {
            ListSQL = QStringLiteral("select * from cards ");
        }
        // An operator limited to some departments sees only their holders, preferences or not.
        const QString depts = Hooks.DeptList ? Hooks.DeptList() : QStringLiteral("_ALL_");
        // "_ALL_" means no limit, and it is also assumed when no hook supplies the departments.
        if (DeptFilterOn && depts != QLatin1String("_ALL_")) {
            DeptButtonEnabled = false;
            // Each department becomes a bound parameter: two of them give "user1 in (:d0,:d1)"
            // with d0 and d1 in listParams_. OpenList passes these parameters each time it runs
            // the statement.
            const QStringList values = QuotedListValues(depts);
            QStringList marks;
            listParams_.clear();
            for (int i = 0; i < values.size(); ++i) {
                marks << QStringLiteral(":d%1").arg(i);
                listParams_.insert(QStringLiteral("d%1").arg(i), values[i]);
            }
            // "in ()" is not valid SQL, so an empty list becomes one parameter holding an empty
            // text. The filter then stays in force instead of falling away.
            if (marks.isEmpty()) {
                marks << QStringLiteral(":d0");
                listParams_.insert(QStringLiteral("d0"), QString());
            }
            // The department pick list uses the same markers, so it offers only the departments
            // whose holders the operator may see.
            deptParams_ = listParams_;
            DeptListSQL = QStringLiteral("select tag_name from user1 where tag_name in (") + marks.join(QLatin1Char(',')) +
                          QStringLiteral(")  order by tag_name ");
            // The joined statement already has a "where" and gets " and "; the plain one gets "
            // where ".
            ListSQL += (ListSQL.contains(QLatin1String(" where ")) ? QStringLiteral(" and ") : QStringLiteral(" where ")) +
                       QStringLiteral("user1 in (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
        }
        // Without a preference row the list is sorted by staff number. With a row whose sort order
        // is blank, no order is added.
        if (!prefRow) {
            ListSQL += QStringLiteral(" order by staff_number");
        } else if (!sortOrder.isEmpty()) {
            // The preference may hold a caption instead of a column: "Department" becomes user1,
            // "Position" becomes user2, and the operator's own captions become user3 and user4.
            QString column = sortOrder;
            const QString upper = sortOrder.toUpper();
            if (upper == QLatin1String("DEPARTMENT")) column = QStringLiteral("user1");
            else if (upper == QLatin1String("POSITION")) column = QStringLiteral("user2");
            else if (!User3Caption.isEmpty() && upper == User3Caption.toUpper()) column = QStringLiteral("user3");
            else if (!User4Caption.isEmpty() && upper == User4Caption.toUpper()) column = QStringLiteral("user4");
            // The preference names a column; anything else would become part of the statement.
            if (isCardColumn(column)) ListSQL += QStringLiteral(" order by ") + column;
            else DText(999, QStringLiteral("<Card.FCr>unknown sort order ") + sortOrder);
        }
        // The pick lists are loaded before the defaults below, which take the first entry of each,
        // and the list is opened before the panel is filled from its current row.
        loadLists();
        OpenList();
        const QDate today = Now().date();
        NewHolderDefaults.Start = today.toString(QStringLiteral("ddMMyyyy"));
        // The default expiry is 31 December of the year that lies 15000 days ahead, about 41
        // years. From 1 January 2024 that day falls in 2065, which gives "31122065".
        NewHolderDefaults.Expiry = QStringLiteral("3112") + QString::number(today.addDays(15000).year());
        // value(0) gives an empty text when a pick list has no entries.
        NewHolderDefaults.DoorLevel = DoorLevels.value(0);
        NewHolderDefaults.FloorLevel = FloorLevels.value(0);
        NewHolderDefaults.Department = Departments.value(0);
        NewHolderDefaults.Position = Positions.value(0);
        // The staff number can be edited for a stored holder only when amending is switched on.
        // AddButtonClick lifts this for a new holder.
        StaffReadOnly = !AmendStaffNumberOn;
        RefreshRecordtoEdits();
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Card.FCr>") + ExceptionText(e));
        return false;
    }
}

// Runs the list statement again and stays on the same holder, or goes to locateStaff when it is
// given. The panel is not touched; callers follow with RefreshRecordtoEdits when it should show
// the row.
bool TSqlCardHolders::OpenList(const QString &locateStaff)
{
    // The staff number is read before the list is reopened, because row_ may point at another
    // holder afterwards.
    const QString keep = locateStaff.isEmpty() ? CurrentStaff() : locateStaff;
    // The joined list names the staff number of the card table.
    const QString key = ListSQL.contains(QLatin1String("c.staff_number"), Qt::CaseInsensitive) ? QStringLiteral("c.staff_number")
                                                                                               : QStringLiteral("staff_number");
    if (!rows_.Open(ListSQL, listParams_, key)) return false;
    // A holder who is no longer in the list gives -1, which becomes row 0. With an empty list row_
    // is 0 as well, and Cell then answers empty texts.
    row_ = keep.isEmpty() ? 0 : qMax(0, locateRow(QStringLiteral("staff_number"), keep, false));
    return true;
}

// A row outside the list is ignored. Otherwise the panel is refilled, which drops unsaved edits in
// it.
void TSqlCardHolders::GoTo(int row)
{
    if (row < 0 || row >= RowCount()) return;
    row_ = row;
    RefreshRecordtoEdits();
}

QString TSqlCardHolders::Cell(int row, const QString &field) const
{
    // A row that cannot be reached and a field the list does not have both give an empty text, so
    // callers need no check for an empty list or for missing extension fields.
    if (!rows_.Reach(row) || !rows_.HasField(field)) return {};
    TField f;
    f.Value = rows_.Value(row, field);
    if (field.endsWith(QLatin1String("_date"), Qt::CaseInsensitive)) return StoredYmd(f.Value);
    // spare2 is kept untrimmed because its characters count by position: trimming " 1" to "1"
    // would move the anti-passback mark out of its place.
    return field == QLatin1String("spare2") ? f.AsString() : f.AsString().trimmed();
}

QStringList TSqlCardHolders::GridFields() const
{
    QStringList fields{QStringLiteral("staff_number"), QStringLiteral("card_number"),  QStringLiteral("name"),
                       QStringLiteral("access_level"), QStringLiteral("floor_access"), QStringLiteral("user1"),
                       QStringLiteral("user2"),        QStringLiteral("starting_date"), QStringLiteral("expiry_date")};
    // The extension columns are offered only when the open list really has them, since without a
    // preference row FormCreate uses the plain statement.
    if (CardUserFieldsOn == 4 && rows_.HasField(QStringLiteral("UF1")))
        fields << QStringLiteral("UF1") << QStringLiteral("UF2") << QStringLiteral("UF3") << QStringLiteral("UF4");
    return fields;
}

QString TSqlCardHolders::CurrentStaff() const { return Cell(row_, QStringLiteral("staff_number")); }

// Builds a fresh panel from the current row and replaces the old one, so edits not yet saved are
// lost. It also drops a pending photo change and ends in browsing state through
// RefreshButtons(false), which makes it the way out of AllButtonsOff too.
void TSqlCardHolders::RefreshRecordtoEdits()
{
    THolderPanel p;
    p.Staff = current(QStringLiteral("staff_number"));
    p.Card = current(QStringLiteral("card_number"));
    p.Pin = current(QStringLiteral("pin"));
    p.Name = current(QStringLiteral("name"));
    p.Start = panelDate(current(QStringLiteral("starting_date")));
    p.Expiry = panelDate(current(QStringLiteral("expiry_date")));
    p.DoorLevel = current(QStringLiteral("access_level"));
    p.FloorLevel = current(QStringLiteral("floor_access"));
    p.Department = current(QStringLiteral("user1"));
    p.Position = current(QStringLiteral("user2"));
    p.User3 = current(QStringLiteral("user3"));
    p.User4 = current(QStringLiteral("user4"));
    p.Photo = current(QStringLiteral("spare1"));
    p.Spare2 = current(QStringLiteral("spare2"));
    // The second character of spare2 is the mark: " 1" sets it, while a text shorter than two
    // characters leaves it off.
    p.AntiPassback = p.Spare2.mid(1, 1) == QLatin1String("1");
    for (int i = 0; i < 4; ++i) p.UF[i] = current(QStringLiteral("UF%1").arg(i + 1));
    TQuery q(db_.Database1.DatabaseName);
    if (SecondCardOn && !p.Staff.isEmpty() &&
        db_.RunSQL(q, QStringLiteral("select * from CardExt where staff_number=:s"), {{QStringLiteral("s"), p.Staff}}, true)) {
        p.SecondCard = q.FieldByName(QStringLiteral("cp_card")).AsString().trimmed();
        p.SecondLevel = q.FieldByName(QStringLiteral("cp_access")).AsString().trimmed();
    }
    // With the feature off or no holder selected, the mark keeps its earlier value.
    if (CardInactiveDays >= 1 && !p.Staff.isEmpty())
        AlwaysActiveMark = db_.RunSQL(q, QStringLiteral("select status from CDActive where staff_number=:s and status='E'"),
                                      {{QStringLiteral("s"), p.Staff}}, true);
    PhotoFileName = p.Photo;
    PhotoChanged = false;
    Panel = p;
    RefreshButtons(false);
}

// Sets the editing state and lifts AllButtonsOff. The hook is called last, so a window that asks
// Buttons() from it sees the new state. Returning to browsing also enables the report button again
// after a failed report.
void TSqlCardHolders::RefreshButtons(bool editing)
{
    Editing = editing;
    ButtonsOff = false;
    if (!editing) ReportFailed = false;
    if (Hooks.ButtonsChanged) Hooks.ButtonsChanged();
}

// Blocks the actions during a send without changing Editing. It lasts until RefreshButtons runs,
// directly or through RefreshRecordtoEdits, so each path that calls this has to end in one of
// them.
void TSqlCardHolders::AllButtonsOff()
{
    ButtonsOff = true;
    if (Hooks.ButtonsChanged) Hooks.ButtonsChanged();
}

// Works the button states out from Editing, ButtonsOff and ReportFailed instead of storing them.
// Update needs an edit in progress and the other actions need browsing. Close stays enabled
// throughout and changes its caption to Cancel during an edit.
TSqlEditorButtons TSqlCardHolders::Buttons() const
{
    TSqlEditorButtons b;
    const bool browse = !Editing && !ButtonsOff;
    b.Update = Editing && !ButtonsOff;
    b.Add = b.Del = b.Send = b.Batch = b.Search = b.Pref = b.Temp = browse;
    b.Report = browse && !ReportFailed;
    b.Grid = !ButtonsOff;
    b.Close = true;
    b.CloseCaption = Editing ? (IntlMode ? GetIText(14) : QStringLiteral("Canc&el")) : (IntlMode ? GetIText(41) : QStringLiteral("Clos&e"));
    return b;
}

bool TSqlCardHolders::PrintButtonClick()
{
    // The flag is raised before the report runs, so its button is off in the meantime. Afterwards
    // it stays raised only when the report failed.
    ReportFailed = true;
    if (Hooks.ButtonsChanged) Hooks.ButtonsChanged();
    const bool ok = RunCardReport(db_, Hooks.ReportViews, CardUserFieldsOn == 4);
    ReportFailed = !ok;
    if (Hooks.ButtonsChanged) Hooks.ButtonsChanged();
    return ok;
}

// Applies saved preferences to the open list. Indexes 0 to 4 take the sort text as a column name
// when it is one, 5 means user1 and 6 means user2. Other choices are compared with the two
// captions, and what matches nothing sorts by staff number.
void TSqlCardHolders::PreferencesSaved(bool autoDownload, int sortIndex, const QString &sortText, const QString &caption1,
                                       const QString &caption2)
{
    try {
        AutoDownload = autoDownload;
        QString column = QStringLiteral("staff_number");
        const QString text = sortText.trimmed();
        if (sortIndex >= 0 && sortIndex < 5 && isCardColumn(text)) column = text;
        else if (sortIndex == 5) column = QStringLiteral("user1");
        else if (sortIndex == 6) column = QStringLiteral("user2");
        else if (!caption1.trimmed().isEmpty() && text.compare(caption1.trimmed(), Qt::CaseInsensitive) == 0) column = QStringLiteral("user3");
        else if (!caption2.trimmed().isEmpty() && text.compare(caption2.trimmed(), Qt::CaseInsensitive) == 0) column = QStringLiteral("user4");
        // The new order keeps the operator's department filter.
        TitleClick(column);
        ShowUserFields();
        RefreshRecordtoEdits();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Card.Pref> : ") + ExceptionText(e));
    }
}

QString TSqlCardHolders::ColumnLayoutFile() const { return ExeDir + QStringLiteral("CardCol.Cfg"); }

// False covers both a layout that did not need saving and a write that failed.
bool TSqlCardHolders::SaveColumnLayout(const QVector<TGridColumn> &columns)
{
    if (CardUserFieldsOn != 4 || !ColumnsMoved) return false;
    return SaveGridColumns(ColumnLayoutFile(), columns);
}

QVector<TGridColumn> TSqlCardHolders::LoadColumnLayout() const
{
    if (CardUserFieldsOn != 4) return {};
    // The grid's present fields are passed as the known ones, so a stored layout naming any other
    // column is refused whole and gives an empty list.
    return LoadGridColumns(ColumnLayoutFile(), GridFields());
}

// Turns the panel into an entry form for a new holder, prefilled with the defaults. Nothing is
// written to the card table until Update. row_ stays on the old holder, so a cancel can show that
// holder again.
void TSqlCardHolders::AddButtonClick()
{
    AddingHolder = true;
    RefreshButtons(true);
    WriteToAuditTrail(db_, QStringLiteral("DB.Card: Add"), QString());
    Panel.AntiPassback = false;
    Panel.Start = panelDateOfDmy(NewHolderDefaults.Start);
    Panel.Expiry = panelDateOfDmy(NewHolderDefaults.Expiry);
    Panel.DoorLevel = NewHolderDefaults.DoorLevel;
    Panel.FloorLevel = NewHolderDefaults.FloorLevel;
    Panel.Department = NewHolderDefaults.Department;
    Panel.Position = NewHolderDefaults.Position;
    Panel.Photo.clear();
    PhotoFileName.clear();
    Panel.Staff.clear();
    Panel.Card.clear();
    Panel.Name.clear();
    Panel.Pin = QStringLiteral("0000");
    Panel.Spare2.clear();
    // A new holder needs a staff number even where amending one is switched off.
    StaffReadOnly = false;
    if (CardUserFieldsOn == 4)
        for (QString &u : Panel.UF) u.clear();
    if (SecondCardOn) Panel.SecondCard.clear();
}

// Walks the list from the top until a cell matches or no further row can be reached, and gives -1
// when nothing matched. Whole values compare exactly, while a name part ignores letter case. It is
// the slow way that locateRow falls back on.
int TSqlCardHolders::findRow(const QString &field, const QString &value, bool namePart) const
{
    if (!rows_.HasField(field)) return -1;
    for (int row = 0; rows_.Reach(row); ++row) {
        TField f;
        f.Value = rows_.Value(row, field);
        const QString cell = f.AsString().trimmed();
        if (namePart ? cell.startsWith(value, Qt::CaseInsensitive) : cell == value) return row;
    }
    return -1;
}

namespace {
// The forms of a character in either letter case (the character itself first).
QList<QChar> caseForms(QChar ch)
{
    // For 'a' the forms are 'a' and 'A'. A digit gives only itself, because repeated forms are
    // left out and no search range is built twice.
    QList<QChar> forms{ch};
    for (const QChar f : {ch.toLower(), ch.toUpper(), ch.toTitleCase(), ch.toCaseFolded()})
        if (!forms.contains(f)) forms << f;
    return forms;
}
// The text just after every text beginning with `prefix` in code point order, or empty when
// there is none to name.
QString pastPrefix(const QString &prefix)
{
    QString next = prefix;
    // "Ann" gives "Ano": a text from "Ann" up to but not including "Ano" begins with "Ann". The
    // prefix must not be empty, which the caller ensures by building no ranges when k is 0.
    const ushort last = next.back().unicode();
    if (last == 0xFFFF) return {};
    // The code units after 0xD7FF are surrogates, which are no characters by themselves, so the
    // step goes straight to 0xE000.
    next.back() = QChar(ushort(last == 0xD7FF ? 0xE000 : last + 1));
    return next;
}
} // namespace

// Finds a holder's row by letting the database do the search where it can. It builds a condition
// with bound values, hands it to rows_.Locate and scans the list itself when that answers -2. Any
// other negative result means that no row was found.
int TSqlCardHolders::locateRow(const QString &field, const QString &value, bool namePart) const
{
    QString condition;
    QVariantMap params;
    std::function<bool(const QVariant &)> accept;
    if (!namePart) {
        // The field name becomes part of the statement and only the value is bound, so callers
        // must pass fixed column names, as OpenList and Search do.
        condition = QStringLiteral("h.") + field + QStringLiteral(" = :locatewant");
        params.insert(QStringLiteral("locatewant"), value);
    } else {
        // A name part in any letter case: the names beginning with a case form of its first
        // few letters, read through the name's index as ranges, then the part itself.
        int k = 0;
        while (k < qMin(3, int(value.size())) && !value[k].isSurrogate()) ++k;
        // Starting from one empty prefix, each letter multiplies the set by its case forms: "an"
        // gives an, aN, An and AN. Stopping at three letters keeps this to eight for plain
        // letters. k also stops before a surrogate, because half a pair cannot serve as a bound.
        QStringList prefixes{QString()};
        for (int i = 0; i < k; ++i) {
            QStringList longer;
            for (const QString &p : prefixes)
                for (const QChar f : caseForms(value[i])) longer << p + f;
            prefixes = longer;
        }
        const bool server = db_.Kind() == DbKind::Server;
        QStringList ranges;
        // With k at 0 the set still holds the empty prefix, so the test on k keeps it from
        // becoming a range.
        for (int i = 0; k > 0 && i < prefixes.size(); ++i) {
            const QString lo = QStringLiteral("locatelo%1").arg(i), hi = QStringLiteral("locatehi%1").arg(i);
            params.insert(lo, prefixes[i]);
            const QString past = pastPrefix(prefixes[i]);
            // The server compares byte for byte, as its index of the name orders.
            const QString column = server ? HolderNameInByteOrder(QStringLiteral("h.") + field) : QStringLiteral("h.") + field;
            QString range = column + QStringLiteral(" >= :") + lo;
            // A prefix without a nameable successor gets only a lower bound. The range is then
            // wider than needed, and the accept test below sorts out the extra names.
            if (!past.isEmpty()) {
                params.insert(hi, past);
                range += QStringLiteral(" and ") + column + QStringLiteral(" < :") + hi;
            }
            ranges << QLatin1Char('(') + range + QLatin1Char(')');
        }
        // Without ranges each row is a candidate and accept alone decides.
        condition = ranges.isEmpty() ? QStringLiteral("1 = 1") : ranges.join(QStringLiteral(" or "));
        // The ranges cover at most three letters, so a search for "Annabel" also reads "Anna".
        // This test compares the full text typed.
        accept = [value](const QVariant &v) { return v.toString().trimmed().startsWith(value, Qt::CaseInsensitive); };
    }
    const int row = rows_.Locate(condition, params, field, accept);
    return row == -2 ? findRow(field, value, namePart) : row;
}

// Moves to the holder found and refills the panel. Kind 'C' looks for a card, 'D' for a second
// card, 'S' for a staff number and 'N' for the start of a name. An unknown kind, no match or an
// exception gives false and leaves the current row alone.
bool TSqlCardHolders::Search(QChar kind, const QString &text)
{
    try {
        const QString wanted = text.trimmed();
        int row = -1;
        if (kind == QLatin1Char('C') || kind == QLatin1Char('D')) {
            QString card = wanted;
            // A second card number finds the holder it belongs to, unless second cards may
            // repeat first cards.
            if (kind == QLatin1Char('D') || (SecondCardOn && !SCAllowDupOn)) {
                const QString owner = SecondCardHolderCard(db_, wanted);
                // When no holder owns the number as a second card, 'C' goes on to search it as a
                // first card, while 'D' ends here.
                if (!owner.isEmpty()) card = owner;
                else if (kind == QLatin1Char('D')) return false;
            }
            row = locateRow(QStringLiteral("card_number"), card, false);
        } else if (kind == QLatin1Char('S')) {
            row = locateRow(QStringLiteral("staff_number"), wanted, false);
        } else if (kind == QLatin1Char('N')) {
            row = locateRow(QStringLiteral("name"), wanted, true);
        }
        if (row < 0) return false;
        GoTo(row);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Card.Search> : ") + ExceptionText(e));
        return false;
    }
}

// Sorts the list by a column and reopens it on the same holder. The change lives in ListSQL, so
// later reopenings keep the order. An unknown column gives false and changes nothing.
bool TSqlCardHolders::TitleClick(const QString &field)
{
    const bool extension = CardUserFieldsOn == 4 && QStringList({QStringLiteral("UF1"), QStringLiteral("UF2"), QStringLiteral("UF3"),
                                                                 QStringLiteral("UF4")}).contains(field.toUpper());
    // Only a column of the grid may become part of the statement.
    if (!isCardColumn(field) && !extension) return false;
    // The joined list has staff_number in both tables, and the database could not tell which one
    // an unqualified name means.
    const QString column = CardUserFieldsOn == 4 && field.compare(QLatin1String("staff_number"), Qt::CaseInsensitive) == 0
                               ? QStringLiteral("c.staff_number")
                               : field;
    // The new order keeps the list's filter (an operator's departments).
    const int at = ListSQL.indexOf(QLatin1String(" order by "), 0, Qt::CaseInsensitive);
    // The old order is cut off first; appending alone would leave two "order by" clauses in the
    // statement.
    ListSQL = (at < 0 ? ListSQL : ListSQL.left(at)) + QStringLiteral(" order by ") + column;
    return OpenList();
}

// Reads the captions of the additional fields again. With extension fields on they come from the
// shared settings, otherwise user3 and user4 come from the preference table and are blank when it
// has no row.
void TSqlCardHolders::ShowUserFields()
{
    try {
        if (CardUserFieldsOn == 4) {
            // The extension fields take their captions, and their grid columns their titles,
            // from the shared settings; an empty caption hides the field.
            while (GridTitles.size() < 13) GridTitles << QString();
            // The four titles follow the nine fixed ones, so they stand at 9 to 12. The loop above
            // first fills the list up to 13 entries, because FormCreate adds these titles only
            // when a preference row exists.
            for (int n = 0; n < 4; ++n) {
                UFCaption[n] = db_.DbIniText(UserFieldKey(n)).trimmed();
                GridTitles[9 + n] = UFCaption[n];
            }
            return;
        }
        TQuery q(db_.Database1.DatabaseName);
        User3Caption.clear();
        User4Caption.clear();
        if (db_.RunSQL(q, QStringLiteral("select * from cardpref"), true)) {
            User3Caption = q.FieldByName(QStringLiteral("user3")).AsString().trimmed();
            User4Caption = q.FieldByName(QStringLiteral("user4")).AsString().trimmed();
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ShowUFields> : ") + ExceptionText(e));
    }
}

// Offers to add a typed text to its pick list. True means that it was added; a text already in the
// table, a refusal by the operator and a failed insert all give false.
bool TSqlCardHolders::ListValueLeft(const QString &table, const QString &value)
{
    const QString list = table.toLower();
    const QString text = value.trimmed();
    // The table name becomes part of the statements below, so only these three names are let
    // through.
    if ((list != QLatin1String("user1") && list != QLatin1String("user2") && list != QLatin1String("user3")) || text.isEmpty())
        return false;
    TQuery q(db_.Database1.DatabaseName);
    if (db_.RunSQL(q, QStringLiteral("select * from ") + list + QStringLiteral(" where tag_name=:t"), {{QStringLiteral("t"), text}}, true))
        return false;
    // A new department or position is added only when the operator says so; a user3 text
    // joins its list without asking.
    if (list != QLatin1String("user3") && !AskAddToList(text)) return false;
    QString error;
    if (!statement(QStringLiteral("insert into ") + list + QStringLiteral(" (tag_name) values (:t)"), {{QStringLiteral("t"), text}}, error)) {
        fail(error);
        return false;
    }
    // The list in memory gets the new text in its sorted place, which saves reading the table
    // again.
    QStringList &entries = list == QLatin1String("user1") ? Departments : list == QLatin1String("user2") ? Positions : User3List;
    entries << text;
    entries.sort();
    return true;
}

// Puts the chosen file name in the panel and starts an edit, so the choice is stored by Update and
// can still be cancelled. A cancelled dialog or a refused name leaves the panel as it was.
bool TSqlCardHolders::PickPhoto()
{
    PhotoChanged = false;
    ICardHolderDialogs *dialogs = Service<ICardHolderDialogs>();
    const QString name = dialogs ? dialogs->PickPicture(HolderPhotoPath(PhotoFileName)).trimmed() : QString();
    if (name.isEmpty() || !PhotoNameAccepted(name)) return false;
    // Update stores the name in spare1.
    PhotoFileName = name;
    Panel.Photo = name;
    RefreshButtons(true);
    PhotoChanged = true;
    return true;
}

// Takes a picture under the card number, so card "123456" gives "123456.jpg". The number and the
// name are checked before the camera dialog opens. Like a picked photo, the name waits in the
// panel for Update.
bool TSqlCardHolders::CameraPhoto()
{
    PhotoChanged = false;
    const QString card = Panel.Card.trimmed();
    // The picture is named by the card number.
    if (card.isEmpty() || !PhotoNameAccepted(card + QStringLiteral(".jpg"))) return false;
    ICardHolderDialogs *dialogs = Service<ICardHolderDialogs>();
    if (!dialogs || !dialogs->SnapShot(card)) return false;
    PhotoFileName = card + QStringLiteral(".jpg");
    Panel.Photo = PhotoFileName;
    RefreshButtons(true);
    PhotoChanged = true;
    return true;
}

// Asks whether to remove the photo and goes on to choosing another when the answer is no. It is
// refused during an edit, because the refresh after a removal would discard what the operator has
// typed.
bool TSqlCardHolders::Image1DblClick()
{
    const QString staff = CurrentStaff();
    if (staff.isEmpty() || Editing) return false;
    if (!MsgBox::Ask(QString(), QStringLiteral("Remove Photo ?"), MsgBox::AccelYesNoButtons())) return PickPhoto();
    // The removal is stored at once, without Update.
    QString error;
    if (!statement(QStringLiteral("update cards set spare1='' where staff_number=:s"), {{QStringLiteral("s"), staff}}, error)) {
        fail(error);
        return false;
    }
    // The list is reopened because its rows still hold the old photo name.
    OpenList(staff);
    RefreshRecordtoEdits();
    return true;
}

// Asks for a temporary card but changes nothing itself. An empty result means that the option is
// off, an edit is running, the list is empty or the dialog gave no usable answer.
std::optional<TTempCardOutcome> TSqlCardHolders::AskTempCard()
{
    if (!IniCfg.AccessReport.TemporaryCard || Editing || RowCount() == 0) return std::nullopt;
    // The temporary card dialog answers its ending ("I" issue, "R" return) and the card.
    ICardHolderDialogs *dialogs = Service<ICardHolderDialogs>();
    if (!dialogs) return std::nullopt;
    // The dialog gets at most 12 characters of the staff number and 6 of the card number.
    const TTempCardOutcome answer = dialogs->TempCardDialog(CurrentStaff().left(12), current(QStringLiteral("card_number")).left(6),
                                                            current(QStringLiteral("user1")), current(QStringLiteral("name")));
    if ((answer.Ending != QLatin1Char('I') && answer.Ending != QLatin1Char('R')) || answer.Card.trimmed().isEmpty()) return std::nullopt;
    return answer;
}

bool TSqlCardHolders::TempButtonClick()
{
    const std::optional<TTempCardOutcome> answer = AskTempCard();
    return answer && GiveTempCard(*answer);
}

// Lends the temporary number to the holder for the length of one send. With own card 1001 and
// temporary card 2002, the table holds 2002 while the controllers are served and 1001 again
// afterwards. The result tells whether the own number was put back, not whether the send worked.
bool TSqlCardHolders::GiveTempCard(const TTempCardOutcome &answer)
{
    if (Editing || RowCount() == 0) return false;
    const QString staff = CurrentStaff();
    const QString own = current(QStringLiteral("card_number"));
    const QChar ending = answer.Ending;
    const QString temp = answer.Card.trimmed();
    // The answer is checked again here because this method can be called without AskTempCard.
    if ((ending != QLatin1Char('I') && ending != QLatin1Char('R')) || temp.isEmpty()) return false;
    const QString swap = QStringLiteral("update cards set card_number=:n where card_number=:o");
    QString error;
    if (!statement(swap, {{QStringLiteral("n"), temp}, {QStringLiteral("o"), own}}, error)) {
        fail(error);
        return false;
    }
    // DeleteSendOneCard takes the card from the panel and the current row, so both must show the
    // temporary number before the send.
    OpenList(staff);
    RefreshRecordtoEdits();
    AllButtonsOff();
    try {
        // 'I' installs the temporary card and 'R' removes it. An exception is caught right here,
        // because the step that restores the own number has to run after it.
        DeleteSendOneCard(ending == QLatin1Char('I'), QLatin1Char('*'));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Card.Tmp> : ") + ExceptionText(e));
    }
    // The holder always gets the own card back, whatever the send did.
    const bool back = statement(swap, {{QStringLiteral("n"), own}, {QStringLiteral("o"), temp}}, error);
    // A failed restore is shown to the operator, since the table then still holds the temporary
    // number.
    if (!back) fail(error);
    OpenList(staff);
    RefreshRecordtoEdits();
    return back;
}

// Takes one card off the controllers and tells whether that succeeded. In the direct way the card
// passed in is removed from all readers; with the queue or the mini server the holder in the panel
// and current row decides instead.
bool TSqlCardHolders::RemoveOneCard(const QString &card)
{
    bool ok = false;
    try {
        // The queue or the mini server removes the stored card of the holder shown.
        if (CmdQueueMode || MiniSvrOn) return DeleteSendOneCard(false, QLatin1Char('*'));
        TReaderTarget target;
        target.AllReaders = true;
        target.SelectedOnly = false;
        target.ForceSend = 1;
        TSendCommandArgs args;
        // The command works on a range, and equal ends limit it to this one card.
        args.FromCard = card;
        args.ToCard = card;
        args.ReaderTable = QStringLiteral("rdrmain");
        ClientPollBeforeCardCommand(cmds_);
        ClientBatchHold = true;
        cmds_.Cards().Progress.ClearDisplay();
        ok = cmds_.Send_Command(1, target, args);
        DText(0, QStringLiteral("Remove ") + card + QStringLiteral(" : ") + (ok ? QStringLiteral("Y") : QStringLiteral("N")));
        if (cmds_.Hooks.StationLinkSend) cmds_.Hooks.StationLinkSend(SP_Encrypt(StationLinkControl("00SY")));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Q.Crd.RemOne> : ") + ExceptionText(e));
        ok = false;
    }
    // Cleared after the try block so that an exception in the send cannot leave the hold set. The
    // queue branch returns before the hold is ever raised.
    ClientBatchHold = false;
    return ok;
}

// Saves the panel in four stages: check the entry, work out what changed against the stored
// holder, write all tables in one transaction, then update controllers, defaults and list. The
// comparisons use the current row, which keeps the stored values until OpenList runs near the end,
// so that call must stay behind them. False leaves the editor in its edit when the check or the
// database refuses.
bool TSqlCardHolders::UpdateButtonClick()
{
    try {
        // Empty for a new holder. For a stored one this is the key under which the row can still
        // be found when the staff number has been amended.
        const QString oldStaff = AddingHolder ? QString() : CurrentStaff();
        // Blanks around a staff number are never part of it, on either kind; nor are they
        // part of a name or another text, on any face.
        Panel.Staff = Panel.Staff.trimmed();
        for (QString *text : {&Panel.Name, &Panel.Department, &Panel.Position, &Panel.User3, &Panel.User4, &Panel.UF[0], &Panel.UF[1],
                              &Panel.UF[2], &Panel.UF[3]})
            *text = text->trimmed();
        THolderEntry e;
        e.Texts = {Panel.Name, Panel.Department, Panel.Position, Panel.User3, Panel.User4, Panel.UF[0], Panel.UF[1], Panel.UF[2], Panel.UF[3]};
        e.Adding = AddingHolder;
        e.StaffNumber = Panel.Staff;
        e.OldStaffNumber = oldStaff;
        e.GridStaffNumber = CurrentStaff();
        e.CardNumber = Panel.Card;
        e.Pin = Panel.Pin;
        e.Position = Panel.Position;
        e.SecondCard = SecondCardOn ? Panel.SecondCard : QString();
        e.StartText = Panel.Start;
        e.ExpiryText = Panel.Expiry;
        e.AlwaysActiveMark = AlwaysActiveMark;
        // The check hands back the card number and the dates in the form to store. From here on
        // v.Card, v.Start and v.Expiry are used, not the texts typed in the panel.
        const THolderVerdict v = CheckHolderSave(db_, e, true);
        if (!v.Ok) {
            MsgBox::Inform(QString(), v.Message, v.Icon);
            if (Hooks.Focus) Hooks.Focus(v.Focus);
            return false;
        }
        Panel.Card = v.Card;
        const QString staff = Panel.Staff, card = v.Card, start = v.Start, expiry = v.Expiry;
        const QString secondCard = Panel.SecondCard.trimmed(), secondLevel = Panel.SecondLevel;

        QString name = Panel.Name;
        QString spare2 = AddingHolder ? QString() : current(QStringLiteral("spare2"));
        // The stored holder's levels or dates change: what the controllers hold may no longer be allowed.
        bool accessChanged = false;
        if (AddingHolder) {
            ControllerDataChanged = true;
        } else {
            QString status;
            // A change of the validity dates can give the name and spare2 new contents, so this
            // runs before the parameters of the statements are filled.
            if (ValidDateModified(current(QStringLiteral("starting_date")), current(QStringLiteral("expiry_date")), start, expiry,
                                  todayYmd(), status)) {
                name = NameForValidity(name, status);
                spare2 = QStringLiteral(" ");
                ControllerDataChanged = true;
                accessChanged = true;
            }
            // Two flags are kept apart: accessChanged means that rights may have been taken away,
            // ControllerDataChanged that the controllers hold old data. A new card number or PIN
            // sets only the second.
            if (Panel.DoorLevel != current(QStringLiteral("access_level")) || Panel.FloorLevel != current(QStringLiteral("floor_access")))
                accessChanged = true;
            if (card != current(QStringLiteral("card_number")) || Panel.Pin != current(QStringLiteral("pin")) ||
                Panel.DoorLevel != current(QStringLiteral("access_level")) ||
                Panel.FloorLevel != current(QStringLiteral("floor_access")))
                ControllerDataChanged = true;
        }
        QString storedLevel;
        TQuery q(db_.Database1.DatabaseName);
        // Read before the update, because the transaction below needs to know whether the holder
        // is leaving "No Acc".
        if (CardInactiveDays >= 1 && !AddingHolder &&
            db_.RunSQL(q, QStringLiteral("select access_level from cards where staff_number=:s"), {{QStringLiteral("s"), oldStaff}}, true))
            storedLevel = q.FieldByName(QStringLiteral("access_level")).AsString().trimmed();
        const QString detail = staff + QLatin1Char(',') + card + QLatin1Char(',') + Panel.DoorLevel + QLatin1Char(',') + start +
                               QLatin1Char(',') + expiry + QLatin1Char(',') + name;
        // One parameter set serves both the insert and the update. "sp" is added once spare2 is
        // final, and "old" only when the staff number changes.
        QVariantMap p{{QStringLiteral("s"), staff},
                      {QStringLiteral("c"), card},
                      {QStringLiteral("p"), Panel.Pin},
                      {QStringLiteral("n"), name},
                      {QStringLiteral("b"), start},
                      {QStringLiteral("e"), expiry},
                      {QStringLiteral("al"), Panel.DoorLevel},
                      {QStringLiteral("fa"), Panel.FloorLevel},
                      {QStringLiteral("u1"), Panel.Department},
                      {QStringLiteral("u2"), Panel.Position},
                      {QStringLiteral("u3"), Panel.User3},
                      {QStringLiteral("u4"), Panel.User4},
                      {QStringLiteral("ph"), PhotoFileName}};
        const QVariantMap uf{{QStringLiteral("s"), staff},
                             {QStringLiteral("f1"), Panel.UF[0]},
                             {QStringLiteral("f2"), Panel.UF[1]},
                             {QStringLiteral("f3"), Panel.UF[2]},
                             {QStringLiteral("f4"), Panel.UF[3]}};
        const QString insertUF = QStringLiteral("insert into CardsExt(staff_number,UF1,UF2,UF3,UF4) values(:s,:f1,:f2,:f3,:f4)");
        QString error;
        const bool adding = AddingHolder;
        // What the controllers hold of the stored holder is read before the change and
        // taken off them only after the change is committed: a refused change sends nothing.
        const QString storedCard = adding ? QString() : current(QStringLiteral("card_number"));
        QString oldSecond;
        bool levelChanges = false;
        if (!adding) {
            // oldSecond ends up holding a number only when that card has to be taken off. With
            // 2002 stored and 3003 in the panel it keeps 2002; with 2002 in both it is cleared.
            if (SecondCardOn && !secondCard.isEmpty() &&
                db_.RunSQL(q, QStringLiteral("select cp_card from CardExt where staff_number=:s"), {{QStringLiteral("s"), staff}}, true)) {
                oldSecond = q.FieldByName(QStringLiteral("cp_card")).AsString().trimmed();
                if (oldSecond != secondCard) ControllerDataChanged = true;
                else oldSecond.clear();
            }
            if (IniCfg.Cards.CardBasedBits) spare2 = EditedSpare2(spare2, Panel.AntiPassback);
            // Asks the table itself whether the stored door level differs from the panel's, and
            // only when the option is on.
            levelChanges = IniCfg.Cards.SendRelatedCtrl &&
                           db_.RunSQL(q, QStringLiteral("select * from Cards where access_level<>:l and staff_number=:s"),
                                      {{QStringLiteral("l"), Panel.DoorLevel}, {QStringLiteral("s"), oldStaff}}, true);
        } else {
            spare2 = NewHolderSpare2(IniCfg.Cards.CardBasedBits, Panel.AntiPassback);
        }
        p.insert(QStringLiteral("sp"), spare2);
        // Counted before the insert; the map status panel gets this number after a new holder is
        // saved.
        const int before = RowCount();
        {
            // The holder and its side rows change together or not at all.
            TDbTransaction tx(db_);
            // A failed statement is turned into an exception, which leaves the block before
            // Commit. The EDatabaseError handler at the end then shows the text and keeps the edit
            // open.
            const auto step = [&](const QString &sql, const QVariantMap &params) {
                if (!statement(sql, params, error)) throw EDatabaseError(error);
            };
            if (adding) {
                step(QStringLiteral("insert into cards(staff_number,card_number,pin,name,starting_date,expiry_date,access_level,"
                                    "floor_access,user1,user2,user3,user4,spare1,spare2) values(:s,:c,:p,:n,:b,:e,:al,:fa,:u1,:u2,"
                                    ":u3,:u4,:ph,:sp)"),
                     p);
                if (CardUserFieldsOn == 4) step(insertUF, uf);
            } else {
                const QString columns = QStringLiteral("card_number=:c, pin=:p, name=:n, starting_date=:b, expiry_date=:e, access_level=:al, "
                                                       "floor_access=:fa, user1=:u1, user2=:u2, user3=:u3, user4=:u4, spare1=:ph, spare2=:sp");
                // An amended staff number needs two values, the new one to set and the old one to
                // find the row. Otherwise the same number serves both purposes.
                if (AmendStaffNumberOn && staff != oldStaff) {
                    DText(999, QStringLiteral("Replace ") + oldStaff + QStringLiteral(" with ") + staff);
                    p.insert(QStringLiteral("old"), oldStaff);
                    step(QStringLiteral("update cards set staff_number=:s, ") + columns + QStringLiteral(" where staff_number=:old"), p);
                } else {
                    step(QStringLiteral("update cards set ") + columns + QStringLiteral(" where staff_number=:s"), p);
                }
                if (CardUserFieldsOn == 4) {
                    // A stored holder may have no extension row yet, and an update would then
                    // change nothing without an error. The select decides between update and
                    // insert.
                    if (db_.RunSQL(q, QStringLiteral("select * from cardsext where staff_number=:s"), {{QStringLiteral("s"), staff}}, true))
                        step(QStringLiteral("Update CardsExt set UF1=:f1, UF2=:f2, UF3=:f3, UF4=:f4 where staff_number=:s"), uf);
                    else
                        step(insertUF, uf);
                }
            }
            // The row is written even when the second card is blank, so a removed number is
            // overwritten. SecondCardHolderCard therefore must not search for a blank one.
            if (SecondCardOn) {
                const QVariantMap sp{{QStringLiteral("s"), staff}, {QStringLiteral("c"), secondCard}, {QStringLiteral("l"), secondLevel}};
                if (db_.RunSQL(q, QStringLiteral("select * from CardExt where staff_number=:s"), {{QStringLiteral("s"), staff}}, true))
                    step(QStringLiteral("update CardExt set Cp_Card=:c, Cp_access=:l where staff_number=:s"), sp);
                else
                    step(QStringLiteral("insert into CardExt(staff_number,cp_card,cp_access) values(:s,:c,:l)"), sp);
            }
            // A new holder is inserted with status 'A' and then goes through the update as well,
            // which sets 'E' when the always-active mark is on. A stored holder moving from "No
            // Acc" to another level gets today as the last active date, so the earlier idle days
            // no longer count.
            if (CardInactiveDays >= 1) {
                QVariantMap ap{{QStringLiteral("s"), staff}, {QStringLiteral("c"), card}, {QStringLiteral("d"), todayYmd()},
                               {QStringLiteral("st"), AlwaysActiveMark ? QStringLiteral("E") : QStringLiteral("A")}};
                QString extra;
                if (adding)
                    step(QStringLiteral("insert into CDActive(staff_number,card_number,last_active_date,status) values(:s,:c,:d,'A')"), ap);
                else if (storedLevel == QLatin1String("No Acc") && Panel.DoorLevel != QLatin1String("No Acc"))
                    extra = QStringLiteral(", last_active_date=:d");
                step(QStringLiteral("update cdactive set status=:st, card_number=:c") + extra + QStringLiteral(" where staff_number=:s"), ap);
            }
            tx.Commit();
        }
        // Committed: the rest follows from a change that is stored.
        HolderSaved = true;
        if (CardInactiveDays >= 1) MarkTouched = false;
        // The picture is loaded only after the commit, so a refused save leaves the stored picture
        // alone. It is filed under the new staff number.
        if (MapsInDB() && PhotoChanged) {
            if (IPictureBlobs *blobs = Service<IPictureBlobs>()) blobs->LoadBlobFromFile(QStringLiteral("C"), staff, PhotoFileName);
            PhotoChanged = false;
        }
        if (adding) {
            if (NetEdition && Hooks.MapStatusPanel) Hooks.MapStatusPanel(QStringLiteral("Card: ") + QString::number(before));
            StaffReadOnly = !AmendStaffNumberOn;
            WriteToAuditTrail(db_, QStringLiteral("DB.Card: New"), detail);
            AddingHolder = false;
        } else {
            // The list still shows the stored holder: the removals serve what the readers hold.
            if (card != storedCard) RemoveOneCard(storedCard);
            // The old second card goes through the same removal as a first card, with
            // SendingSecondCard raised just for that call.
            if (!oldSecond.isEmpty()) {
                SendingSecondCard = true;
                RemoveOneCard(oldSecond);
                SendingSecondCard = false;
            }
            // Access taken away never waits for the operator's send: without the automatic
            // download the card leaves the controllers now, and the send installs it again.
            if (levelChanges || (accessChanged && !(AutoDownload && ControllerDataChanged))) DeleteSendOneCard(false, QLatin1Char('*'));
            WriteToAuditTrail(db_, QStringLiteral("DB.Card: Update"), detail);
        }
        if (IAttendanceUpkeep *upkeep = TimeClockOn() ? Service<IAttendanceUpkeep>() : nullptr) upkeep->WriteFlagFile();
        // The next Add starts from the values just saved. The dates are turned round, "20240531"
        // to "31052024", because AddButtonClick reads them as day, month, year.
        NewHolderDefaults.Start = QDate::fromString(start, QStringLiteral("yyyyMMdd")).toString(QStringLiteral("ddMMyyyy"));
        NewHolderDefaults.Expiry = QDate::fromString(expiry, QStringLiteral("yyyyMMdd")).toString(QStringLiteral("ddMMyyyy"));
        NewHolderDefaults.DoorLevel = Panel.DoorLevel;
        NewHolderDefaults.FloorLevel = Panel.FloorLevel;
        NewHolderDefaults.Department = Panel.Department;
        NewHolderDefaults.Position = Panel.Position;
        if (IDeskReader *desk = IniCfg.Cards.UX787Reader ? DupListDeskReader() : nullptr; desk && desk->LastCardIsDup()) {
            desk->SetPanel(QStringLiteral("Updating MIFARE Duplicate List ..."));
            desk->GetDupList();
        }
        Editing = false;
        // Reopened under the staff number just saved, which finds the holder even after an
        // amendment. The panel then shows what the table really holds.
        OpenList(staff);
        RefreshRecordtoEdits();
        // The automatic send comes after the reload because it takes level, expiry and spare2 from
        // the current row. The flag is cleared behind it, so the next save starts without old
        // changes.
        if (AutoDownload && ControllerDataChanged) SendButtonClick();
        ControllerDataChanged = false;
        RefreshRecordtoEdits();
        return true;
    } catch (const EDatabaseError &e) {
        // Nothing was stored (the failed statement is logged): the edit stays for the
        // operator to correct or cancel.
        fail(ExceptionText(e));
        return false;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Q.Card.Upd>") + ExceptionText(e));
        return false;
    }
}

// Collects one holder for the sender from two places: card number, PIN and second card from the
// panel, but the stored card, level, expiry and spare2 from the current row. Callers that have
// changed the table must reopen the list first. install chooses between putting the card on and
// taking it off.
bool TSqlCardHolders::DeleteSendOneCard(bool install, QChar removalKind)
{
    TOneCardHolder h;
    h.CardNumber = Panel.Card;
    h.StoredCard = current(QStringLiteral("card_number"));
    h.AccessLevel = current(QStringLiteral("access_level"));
    h.ExpiryDate = current(QStringLiteral("expiry_date"));
    h.Spare2 = current(QStringLiteral("spare2"));
    h.Pin = Panel.Pin;
    h.SecondCard = SecondCardOn ? Panel.SecondCard : QString();
    return sender_.DeleteSendOneCard(TOneCardCopy::SqlEditor, install, removalKind, h);
}

// Only asks; nothing is changed here. With no current holder it answers false without a question.
bool TSqlCardHolders::AskDelete()
{
    const QString staff = CurrentStaff();
    if (staff.isEmpty()) return false;
    const QString question = IntlMode ? GetIText(623) + QStringLiteral(" [") + staff + QStringLiteral("] ?")
                                      : QStringLiteral("Delete this record [") + staff + QStringLiteral("] ?");
    return MsgBox::Ask(QString(), question, MsgBox::AccelYesNoButtons(), MsgBox::YesByDefault, MsgBox::Warning);
}

bool TSqlCardHolders::DeleteButtonClick() { return DeleteHolderAskingInPlace(*this); }

// Tries the deletion once the operator has agreed. Deleted means that the holder is gone from the
// database, and Refused that the readers did not confirm and a decision is needed. Kept covers an
// empty list, a failed database removal and the queue, where the holder goes later.
THolderDelete TSqlCardHolders::DeleteAsked()
{
    // An earlier refusal is forgotten first, so DeleteAnyway cannot act on a holder from a
    // previous attempt.
    refused_ = {};
    const QString staff = CurrentStaff(), card = current(QStringLiteral("card_number"));
    if (staff.isEmpty()) return THolderDelete::Kept;
    // A deleted holder's card leaves every controller, whether or not saves download by
    // themselves: the door must not keep opening for it.
    if (CmdQueueMode) {
        // The server deletes the holder's card first; its report removes the holder.
        DeleteSendOneCard(false, QLatin1Char('D'));
        return THolderDelete::Kept;
    }
    AllButtonsOff();
    if (!DeleteSendOneCard(false, QLatin1Char('*'))) {
        // The holder stays until the operator decides.
        refused_ = {staff, card, Panel.Card, SecondCardOn ? Panel.SecondCard : QString()};
        // The buttons come back while the decision is open. The numbers were saved in refused_
        // because the current row may change before the answer.
        RefreshButtons(false);
        return THolderDelete::Refused;
    }
    return removeFromDatabase(staff, card) ? THolderDelete::Deleted : THolderDelete::Kept;
}

bool TSqlCardHolders::AskDeleteAnyway() const
{
    const QString anyway = IntlMode ? GetIText(624) + QStringLiteral(", ") + GetIText(625) + QStringLiteral(" ?")
                                    : QStringLiteral("Failed to delete from reader(s), delete this card anyway ?");
    return MsgBox::Ask(QString(), anyway, MsgBox::AccelYesNoButtons(), MsgBox::YesByDefault, MsgBox::Warning);
}

// Removes the refused holder from the database although readers may still hold the card. The
// exchange empties refused_ while reading it, so a second call finds no staff number and gives
// false.
bool TSqlCardHolders::DeleteAnyway()
{
    const TRefusedDelete r = std::exchange(refused_, {});
    return !r.Staff.isEmpty() && removeFromDatabase(r.Staff, r.Card);
}

// The other answer to a refusal: the holder stays, and the card and second card remembered from
// the panel are sent again. Without a pending refusal it does nothing.
void TSqlCardHolders::KeepRefused()
{
    const TRefusedDelete r = std::exchange(refused_, {});
    if (r.Staff.isEmpty()) return;
    // Whatever a controller did take off goes back on.
    sender_.ResendAsStored({r.PanelCard, r.SecondCard});
    RefreshButtons(false);
}

bool TSqlCardHolders::removeFromDatabase(const QString &staff, const QString &card)
{
    // The card leaves the desk reader's duplicate list before the database removal, and only when
    // such a reader is there.
    if (IDeskReader *desk = DupListDeskReader()) {
        DText(10, QStringLiteral("To delete from Dup List: ") + card);
        desk->DeleteDupCard(card);
    }
    return DB_DelThisCard(staff, card);
}

// Removes one holder through the store and reports whether that worked. A refusal by the store is
// shown to the operator, while an exception is only logged.
bool TSqlCardHolders::DB_DelThisCard(const QString &staff, const QString &card)
{
    bool removed = false;
    try {
        TQuery q(db_.Database1.DatabaseName);
        // The photo name has to be read before the removal, since it stands in the row that is
        // about to go.
        QString photo;
        // The photo of the holder being removed, not of the one the panel shows.
        if (db_.RunSQL(q, QStringLiteral("select spare1 from cards where staff_number=:s"), {{QStringLiteral("s"), staff}}, true))
            photo = q.FieldByName(QStringLiteral("spare1")).AsString().trimmed();
        TCardHolderStore store(db_);
        removed = store.DB_DelThisCard(staff, card, photo);
        if (!removed) fail(store.LastError);
        // During an edit the list and panel are left alone, because a refresh would overwrite what
        // the operator is typing.
        if (!Editing) {
            OpenList();
            RefreshRecordtoEdits();
        }
        if (removed) MapRefreshNeeded = true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Q_C.D1C>") + ExceptionText(e));
    }
    return removed;
}

// Sends the holder shown to the controllers with the buttons blocked, then returns to browsing
// whatever the result. UpdateButtonClick uses it for the automatic download.
bool TSqlCardHolders::SendButtonClick()
{
    AllButtonsOff();
    const bool sent = DeleteSendOneCard(true, QLatin1Char('*'));
    RefreshButtons(false);
    return sent;
}

// Serves as Close and as Cancel. During an edit it restores the stored holder and answers false,
// so the window stays open; when browsing it answers true.
bool TSqlCardHolders::CloseButtonClick()
{
    try {
        MarkTouched = AddingHolder = false;
        cmds_.Cards().Progress.Show(false);
        StaffReadOnly = !AmendStaffNumberOn;
        if (IStatusWindow *status = MiniSvrOn || CmdQueueMode ? Service<IStatusWindow>() : nullptr) status->Hide();
        if (Editing) {
            // This must come before the refresh, which replaces Panel.Card with the stored number
            // and would lose the one to withdraw.
            if (IDeskReader *desk = DupListDeskReader()) {
                DText(10, QStringLiteral("Cancel from Dup List: ") + Panel.Card);
                desk->DeleteDupCard(Panel.Card);
            }
            RefreshRecordtoEdits();
            Editing = false;
            ControllerDataChanged = false;
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Card.Clo>") + ExceptionText(e));
        return false;
    }
}

// The last work before the window goes: pass saved holders on to linked systems and caches, then
// refresh the map. Services that are not present are skipped, and an exception is logged so that
// it cannot stop the closing.
void TSqlCardHolders::TidyUpBeforeClose()
{
    try {
        MarkTouched = AddingHolder = false;
        cmds_.Cards().Progress.Show(false);
        cmds_.Engine.SetAbortFlag(false);
        DText(20, QStringLiteral("DChg=") + BoolToTrueFalse(HolderSaved) + QStringLiteral(" SLLink=") +
                      BoolToTrueFalse(IniCfg.Options.Sulcrin_Link));
        // HolderSaved is set by a committed save, so closing after mere browsing skips this work.
        // Of the links only one branch runs: the first two options share a call and come before
        // the third.
        if (HolderSaved) {
            MapRefreshNeeded = true;
            IAttendanceUpkeep *upkeep = Service<IAttendanceUpkeep>();
            if (upkeep && (IniCfg.Options.Sulcrin_Link || IniCfg.Options.PZPSQL_Link)) upkeep->UpdateSulcrin(IniCfg.Options.PZPSQL_Link, QString());
            else if (upkeep && IniCfg.Options.Zolun_Link) upkeep->UpdateZolun();
            if (ICardCache *cache = IniCfg.CommSetting.LANCommand ? Service<ICardCache>() : nullptr) cache->BuildCardList(QStringLiteral("_ALL_"));
        }
        if (TransOnlineSnapped()) ShowTransOnline(true);
        // The flag can also have been raised by a deletion, which does not set HolderSaved, so it
        // is tested outside the block above.
        if (MapRefreshNeeded)
            if (IMapWindow *map = Service<IMapWindow>()) map->RefreshCards();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<TidyClose>") + ExceptionText(e));
    }
}

// Removes a holder without an editor: no panel, no question and no message box, only the result. A
// blank staff number is refused before the database is touched.
bool HolderRemovalDone(StationDb &db, const QString &staff, const QString &card)
{
    try {
        if (staff.trimmed().isEmpty()) return false;
        TQuery q(db.Database1.DatabaseName);
        QString photo;
        if (db.RunSQL(q, QStringLiteral("select spare1 from cards where staff_number=:s"), {{QStringLiteral("s"), staff.trimmed()}}, true))
            photo = q.FieldByName(QStringLiteral("spare1")).AsString().trimmed();
        TCardHolderStore store(db);
        const bool removed = store.DB_DelThisCard(staff.trimmed(), card.trimmed(), photo);
        // Listeners are told even when the store refused, but not after an exception, which skips
        // this line.
        if (HolderListChanged) HolderListChanged();
        return removed;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Q_C.D1C>") + ExceptionText(e));
        return false;
    }
}
