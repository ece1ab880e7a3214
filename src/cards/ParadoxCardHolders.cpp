/*
 * Runs the card holder editor on the local tables: showing a record, editing, saving, deleting,
 * sending, searching and sorting. FormCreate has to open the tables first; after that CardTable's
 * state steers what a button does. Dates, second card and always-active mark live in members
 * outside the row, so RecordToPanel has to run after a move to another record. A save checks and
 * posts the row, then brings the side tables, caches and controllers into line with it. Holder
 * sends go through the shared TOneCardSender, filled from the current row and the panel.
 */
#include "cards/ParadoxCardHolders.h"

#include "access/AccessWindows.h"
#include "access/CardCache.h"
#include "cards/BatchCards.h"
#include "cards/CardHolderDialogs.h"
#include "cards/DeviceFamilyLinks.h"
#include "cards/OneCardSender.h"
#include "cards/Photos.h"
#include "cards/SqlCardHolders.h"
#include "comm/commands/CardProgress.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/WireProtocol.h"
#include "core/AttendanceUpkeep.h"
#include "core/AuditTrail.h"
#include "core/CmsgLayout.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/ReservedWords.h"
#include "core/SettingNames.h"
#include "core/StationDb.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "platform/GuardedPath.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

#include <QFile>
#include <exception>
#include <utility>
#include "platform/QueryFields.h"

namespace {

// What the panel shows for no date. It has ten characters, like a filled date, and is used as it
// is whichever DateFormat is set.
const QString kBlankDate = QStringLiteral("  /  /    ");

using query_fields::text;

QString fail(const std::exception &e) { return QString::fromStdString(e.what()); }

// A failed operator action is logged with its tag and shown, so the operator never takes a
// step that did nothing for done.
void failed(const QString &tag, const std::exception &e)
{
    // Logged before the box is shown, so the trace is there while the box still waits for the
    // operator.
    DText(999, tag + fail(e));
    MsgBox::Inform(QString(), fail(e), MsgBox::Error);
}

// The local tables store an empty date as day zero.
QDate dayZero() { return QDate(1899, 12, 30); }

// Names the columns whose change makes a save send the card when downloads are automatic. The list
// is in lower case because the asked name is lowered before the look-up.
bool controllerField(const QString &field)
{
    static const QStringList held{QStringLiteral("card_number"), QStringLiteral("pin"), QStringLiteral("starting_date"),
                                  QStringLiteral("expiry_date"), QStringLiteral("access_level"), QStringLiteral("floor_access")};
    return held.contains(field.toLower());
}

// With the English texts, staff 1001 and card 2002 give "Staff=1001 Card=2002".
QString staffCardTarget(const QString &staff, const QString &card)
{
    return InIntern(71, QStringLiteral("Staff")) + QLatin1Char('=') + staff + QLatin1Char(' ') + InIntern(70, QStringLiteral("Card")) +
           QLatin1Char('=') + card;
}

} // namespace

// The save checks are given their dates day first: "2031/12/05" read with "yyyy/MM/dd" becomes
// "05/12/2031". A text that does not parse, the blank mask among them, comes back as it was, for
// the checks to judge.
QString PanelDateAsDmy(const QString &text, const QString &format)
{
    const QDate d = QDate::fromString(text.trimmed(), format);
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : text;
}

TParadoxCardHolders::TParadoxCardHolders(StationDb &db, TUserCommands &commands, TOneCardSender &sender)
    : db_(db), cmds_(commands), sender_(sender)
{
    for (TTable *t : {&CardTable, &Card2Table, &SearchCardTable}) t->DatabaseName = db_.Database1.DatabaseName;
    // Going into Edit notes the staff number as it is stored. By the time of the save the field
    // may hold a new one, and the checks need the old one to tell the holder from others. An
    // insert leaves the note alone.
    CardTable.OnStateChange = [this](TDataSetState s) {
        if (s == TDataSetState::Edit && !CardTable.Eof()) {
            StaffBeforeEdit = current(QStringLiteral("staff_number"));
            DText(0, QStringLiteral("stf=") + StaffBeforeEdit);
        }
        stateChanged();
    };
}

void TParadoxCardHolders::stateChanged()
{
    if (Hooks.StateChanged) Hooks.StateChanged();
}

// Gives the trimmed text of a field of the current row, and an empty text instead of an exception
// when the table is closed, has no current row or cannot give the field. Eof counts only while
// browsing: during an insert the row being typed is the current one, even in an empty table.
// Callers therefore cannot tell an empty field from a failed read.
QString TParadoxCardHolders::current(const QString &field) const
{
    try {
        if (CardTable.DataState() == TDataSetState::Inactive) return {};
        if (CardTable.DataState() == TDataSetState::Browse && CardTable.Eof()) return {};
        return CardTable.FieldByName(field).AsString().trimmed();
    } catch (const std::exception &) {
        return {};
    }
}

// True when the statement gave a row. The value is taken from its first column and only then; on
// false the caller's text keeps what it had.
bool TParadoxCardHolders::query(const QString &sql, const QVariantMap &params, QString *value)
{
    TQuery q(db_.Database1.DatabaseName);
    if (!db_.RunSQL(q, sql, params, true)) return false;
    if (value) *value = q.Fields(0).AsString().trimmed();
    return true;
}

// One button does both jobs, and its caption follows the same test that CloseButtonClick makes.
QString TParadoxCardHolders::CloseCaption() const
{
    return Browsing() ? InIntern(41, QStringLiteral("Clos&e")) : InIntern(14, QStringLiteral("Canc&el"));
}

// The steps depend on each other: the table name and the preferences have to be known before the
// index is set and the tables open, and the lists have to be read before the defaults are taken
// from them. A failure on the way is shown and answered with false.
bool TParadoxCardHolders::FormCreate()
{
    try {
        AddingHolder = false;
        StaffBeforeEdit.clear();
        DateFormat = YmdDates ? QStringLiteral("yyyy/MM/dd") : QStringLiteral("dd/MM/yyyy");
        // With separate first and last names the holders are in IntCards; the three tables and the
        // statements built with CardTableName follow this name.
        if (FirstLastNames) CardTableName = QStringLiteral("IntCards");
        for (TTable *t : {&CardTable, &Card2Table, &SearchCardTable}) t->TableName = CardTableName;
        LoadCardPrefs(db_, Prefs);
        AutoDownload = Prefs.AutoDownload;
        CardTable.SetIndexName(GetSortIndexName(Prefs.SortOrder, Prefs));
        CardTable.Open();
        Card2Table.SetIndexName(QStringLiteral("Card_Key"));
        Card2Table.Open();
        SearchCardTable.Open();
        DoorLevels = BatchTagList(db_, QStringLiteral("accmain"));
        FloorLevels = BatchTagList(db_, QStringLiteral("faccmain"));
        Departments = BatchTagList(db_, QStringLiteral("user1"));
        Positions = BatchTagList(db_, QStringLiteral("user2"));
        User3List = BatchTagList(db_, QStringLiteral("user3"));
        const TUserFieldView view = ShowUserFields();
        const QDate today = Now().date();
        // value(0) gives an empty text for an empty list, where first() would be undefined.
        NewHolderDefaults.DoorLevel = DoorLevels.value(0);
        NewHolderDefaults.FloorLevel = FloorLevels.value(0);
        NewHolderDefaults.Department = view.Department ? Departments.value(0) : QString();
        NewHolderDefaults.Position = view.Position ? Positions.value(0) : QString();
        NewHolderDefaults.Start = today.toString(QStringLiteral("ddMMyyyy"));
        // The last day of the year that lies 15000 days ahead: from 1 January 2024 that is 25
        // January 2065, so the default is "31122065".
        NewHolderDefaults.Expiry = QStringLiteral("3112") + QString::number(today.addDays(15000).year());
        RecordToPanel();
        return true;
    } catch (const std::exception &e) {
        failed(QStringLiteral("<Card.FCr>"), e);
        return false;
    }
}

// Both flags count from this showing: HolderSaved tells CloseButtonClick whether the card list
// needs rebuilding, ControllerDataChanged tells the save whether to send.
void TParadoxCardHolders::FormShow()
{
    HolderSaved = false;
    ControllerDataChanged = false;
}

// Fills the members that do not live in the row from the current record. It does not move the
// table, and a date that cannot be read leaves both dates blank with only a log line.
void TParadoxCardHolders::RecordToPanel()
{
    const auto shown = [this](const QString &field) {
        if (CardTable.DataState() == TDataSetState::Inactive || (Browsing() && CardTable.Eof())) return kBlankDate;
        const QDateTime d = CardTable.FieldByName(field).AsDateTime();
        // Day zero is how the tables store no date, so it is shown as blank and not as 30/12/1899.
        return d.isValid() && d.date() != dayZero() ? d.date().toString(DateFormat) : kBlankDate;
    };
    try {
        StartText = shown(QStringLiteral("starting_date"));
        ExpiryText = shown(QStringLiteral("expiry_date"));
    } catch (const std::exception &e) {
        StartText = ExpiryText = kBlankDate;
        DText(999, QStringLiteral("<Card.Rec>") + fail(e));
    }
    // MarkTouched protects a mark the operator has toggled but not saved from being overwritten by
    // the stored one. When the mark is protected and second cards are off, the queries of
    // UpdateArea are not needed at all.
    if (!MarkTouched || SecondCardOn) {
        const THolderArea a = UpdateArea();
        if (!MarkTouched) AlwaysActiveMark = a.AlwaysActive;
        SecondCard = a.SecondCard;
        SecondLevel = a.SecondLevel;
    }
}

// The first edit while browsing opens the row; later ones, and those of an insert, write straight
// into it. Without a current row the edit is dropped.
void TParadoxCardHolders::FieldEdited(const QString &field, const QVariant &value)
{
    try {
        // A photo name is only taken when it names a file inside the photo folder.
        if (field.compare(QLatin1String("spare1"), Qt::CaseInsensitive) == 0 && !value.toString().trimmed().isEmpty() &&
            !PhotoNameAccepted(value.toString().trimmed()))
            return;
        if (Browsing()) {
            if (CardTable.Eof()) return;
            CardTable.Edit();
        }
        CardTable.SetFieldValue(field, value);
        // Raised after the write, so a value the table refuses by throwing does not count as a
        // change.
        if (controllerField(field)) ControllerDataChanged = true;
    } catch (const std::exception &e) {
        failed(QStringLiteral("<Card.Edt>"), e);
    }
}

// The text is kept as typed and does not go into the row; the save writes the date that the checks
// have made of it.
void TParadoxCardHolders::DateEdited(bool start, const QString &text)
{
    (start ? StartText : ExpiryText) = text;
    ControllerDataChanged = true;
    // Opened although no field is written: UpdateButtonClick leaves a table that is browsing
    // unsaved, and the new date would be lost.
    if (Browsing() && !CardTable.Eof()) CardTable.Edit();
}

// Neither text goes into the holder's row. The row is opened so that there is something to save,
// and the save then writes both to CardExt.
void TParadoxCardHolders::SecondCardEdited(const QString &card, const QString &level)
{
    SecondCard = card;
    SecondLevel = level;
    ControllerDataChanged = true;
    if (Browsing() && !CardTable.Eof()) CardTable.Edit();
}

// Offers the staff number as card number where none is given; a number already there is kept.
// Going through FieldEdited opens the row and marks the change for the controllers.
void TParadoxCardHolders::CardEntered()
{
    if (!current(QStringLiteral("card_number")).isEmpty()) return;
    const QString staff = current(QStringLiteral("staff_number"));
    if (!staff.isEmpty()) FieldEdited(QStringLiteral("card_number"), staff);
}

// Opens an empty row and fills it with NewHolderDefaults. Each save renews those, so a holder
// added after another starts with the level, department, position and dates of the one saved last.
// Nothing is stored until UpdateButtonClick.
void TParadoxCardHolders::AddButtonClick()
{
    try {
        AddingHolder = true;
        WriteToAuditTrail(db_, InIntern(820, QStringLiteral("DB.Card: Add")), QString());
        DText(10, QStringLiteral("Add.Insert"));
        CardTable.Append();
        CardTable.SetFieldValue(QStringLiteral("pin"), QStringLiteral("0000"));
        CardTable.SetFieldValue(QStringLiteral("access_level"), text(NewHolderDefaults.DoorLevel));
        CardTable.SetFieldValue(QStringLiteral("floor_access"), text(NewHolderDefaults.FloorLevel));
        CardTable.SetFieldValue(QStringLiteral("user1"), text(NewHolderDefaults.Department));
        CardTable.SetFieldValue(QStringLiteral("user2"), text(NewHolderDefaults.Position));
        // The defaults are kept without separators: "31122065" shows as "31/12/2065", or
        // "2065/12/31" with year-first dates. An empty start date shows as the blank mask.
        const auto shown = [this](const QString &ddmmyyyy) {
            const QDate d = QDate::fromString(ddmmyyyy, QStringLiteral("ddMMyyyy"));
            return d.isValid() ? d.toString(DateFormat) : kBlankDate;
        };
        StartText = shown(NewHolderDefaults.Start);
        ExpiryText = shown(NewHolderDefaults.Expiry);
        // The panel still holds the second card of the record shown before; left there, it would
        // be saved for the new holder.
        SecondCard.clear();
        SecondLevel.clear();
        if (Hooks.Focus) Hooks.Focus(THolderField::Staff);
    } catch (const std::exception &e) {
        failed(QStringLiteral("<Card.Add>"), e);
    }
}

void TParadoxCardHolders::refuse(const THolderVerdict &v)
{
    MsgBox::Inform(QString(), v.Message, v.Icon);
    if (Hooks.Focus && v.Focus != THolderField::None) Hooks.Focus(v.Focus);
}

// Runs the look-up of the staff number in IntCards, then the shared checks, then the look-up of
// the card number in IntCards. On true v carries the card number and dates in the form to be
// stored, which the save uses in place of the typed ones. On false it carries the message and the
// field to go back to.
bool TParadoxCardHolders::updateChecks(THolderVerdict &v)
{
    const bool inserting = CardTable.DataState() == TDataSetState::Insert;
    const QString staff = current(QStringLiteral("staff_number"));
    const QString card = current(QStringLiteral("card_number"));
    const bool intCards = CardTableName == QLatin1String("IntCards");
    // The shared checks read the cards table; in first/last-name mode the holders are in
    // IntCards, so its two look-ups are made here on that table.
    if (intCards && inserting &&
        query(QStringLiteral("select staff_number from IntCards where rtrim(staff_number)=:s"), {{QStringLiteral("s"), staff}})) {
        v = {};
        v.Rule = 4;
        v.Message = InIntern(71, QStringLiteral("Staff number")) + QLatin1Char(' ') + staff + QLatin1Char(' ') +
                    InIntern(845, QStringLiteral("already in use")) + QLatin1Char('.');
        v.Focus = THolderField::Staff;
        return false;
    }
    THolderEntry e;
    // Filled by UpdateButtonClick just before this call; the checks see only the texts gathered
    // there.
    e.Texts = HolderTexts;
    e.Adding = inserting;
    e.StaffNumber = staff;
    e.OldStaffNumber = StaffBeforeEdit;
    e.GridStaffNumber = staff;
    e.CardNumber = card;
    e.Pin = CardTable.FieldByName(QStringLiteral("pin")).AsString();
    e.SecondCard = SecondCard;
    e.StartText = PanelDateAsDmy(StartText, DateFormat);
    e.ExpiryText = PanelDateAsDmy(ExpiryText, DateFormat);
    e.AlwaysActiveMark = AlwaysActiveMark;
    v = CheckHolderSave(db_, e, false);
    if (!v.Ok) return false;
    QString owner;
    // The holder's own row has to be left out or it would clash with itself. Until the post that
    // row still carries the old staff number, hence StaffBeforeEdit for an existing holder.
    if (intCards && query(QStringLiteral("select name from IntCards where card_number=:c and staff_number<>:s"),
                          {{QStringLiteral("c"), card}, {QStringLiteral("s"), inserting ? staff : StaffBeforeEdit}}, &owner)) {
        v = {};
        v.Rule = 11;
        v.Message = IntlMode ? card + QLatin1Char(' ') + GetIText(628) + QLatin1Char(' ') + owner
                             : QStringLiteral("Card Number ") + card + QStringLiteral(" already assigned to ") + owner;
        v.Focus = THolderField::Card;
        return false;
    }
    return true;
}

// Everything up to Post() only prepares: texts are trimmed, the checks run, and stored values are
// read that the post will overwrite. The audit entry, CardExt, cdactive, the caches, the defaults
// and the controllers follow after it. An exception in that second half gives false although the
// row is stored by then, and HolderSaved stays true.
bool TParadoxCardHolders::UpdateButtonClick()
{
    try {
        // With second cards on, a save is accepted from browsing as well, so the row is opened
        // here to get past the next line.
        if (SecondCardOn && Browsing() && !CardTable.Eof()) CardTable.Edit();
        if (Browsing()) return false;
        // Blanks around a staff number are never part of it, on either kind.
        const QString typedStaff = CardTable.FieldByName(QStringLiteral("staff_number")).AsString();
        if (typedStaff != typedStaff.trimmed()) CardTable.SetFieldValue(QStringLiteral("staff_number"), typedStaff.trimmed());
        // Nor around a name or another text, on any face; each is one line.
        HolderTexts.clear();
        const QStringList columns = CardTable.FieldNames();
        for (const QString &column : {QStringLiteral("name"), QStringLiteral("FirstName"), QStringLiteral("LastName"), QStringLiteral("user1"),
                                      QStringLiteral("user2"), QStringLiteral("user3"), QStringLiteral("user4")}) {
            // Which of these columns exist depends on the holder table, so those it does not have
            // are passed over.
            if (!columns.contains(column, Qt::CaseInsensitive)) continue;
            const TField f = CardTable.FieldByName(column);
            if (f.IsNull()) continue;
            const QString typed = f.AsString();
            if (typed != typed.trimmed()) CardTable.SetFieldValue(column, typed.trimmed());
            // Collected trimmed, as the text will be stored, for the checks in updateChecks.
            HolderTexts << typed.trimmed();
        }
        THolderVerdict v;
        if (!updateChecks(v)) {
            refuse(v);
            return false;
        }
        // Taken now because the post puts the table back to browsing, and the later steps still
        // need to know whether the holder is new.
        const bool inserting = CardTable.DataState() == TDataSetState::Insert;
        const QString staff = current(QStringLiteral("staff_number"));
        const QString card = v.Card;
        // 11. A changed card number of an existing holder: the old card comes off the readers.
        QString oldCard;
        // Has to be read before the post, while the table still gives the old number. Stored 1001
        // and typed 2002 make oldCard 1001; an unchanged number or a new holder leaves it empty,
        // and nothing is removed later.
        if (!inserting) {
            QString stored;
            if (query(QStringLiteral("select card_number from ") + CardTableName + QStringLiteral(" where staff_number=:s"),
                      {{QStringLiteral("s"), staff}}, &stored) &&
                stored != card)
                oldCard = stored;
        }
        // 12. A holder whose expiry lies today or later is on the controllers again.
        const QDate expiry = QDate::fromString(v.Expiry, QStringLiteral("yyyyMMdd"));
        // The "S" marks a holder whose card the upkeep has taken off. With the expiry moved to
        // today or later the mark goes, and with it the star before the name: "*Name" becomes
        // "Name". ControllerDataChanged is raised even if the operator changed nothing else, so an
        // automatic download puts the card back.
        if (Now().date() <= expiry && current(QStringLiteral("spare2")).startsWith(QLatin1Char('S'))) {
            CardTable.SetFieldValue(QStringLiteral("spare2"), QStringLiteral("  "));
            QString name = CardTable.FieldByName(QStringLiteral("name")).AsString();
            if (name.startsWith(QLatin1Char('*'))) CardTable.SetFieldValue(QStringLiteral("name"), name.mid(1));
            ControllerDataChanged = true;
        }
        // What decides the stored holder's access, read before the row changes.
        QString storedAccess;
        // The four columns are joined with a bar after each, such as "L1|F1|", so that a value
        // moving from one column to its neighbour still shows as a difference. The same reading is
        // made again after the post.
        if (!inserting) {
            TQuery a(db_.Database1.DatabaseName);
            if (db_.RunSQL(a, QStringLiteral("select access_level, floor_access, starting_date, expiry_date from ") + CardTableName +
                                  QStringLiteral(" where staff_number=:s"),
                           {{QStringLiteral("s"), staff}}, true))
                for (int i = 0; i < 4; ++i) storedAccess += a.Fields(i).AsString().trimmed() + QLatin1Char('|');
        }
        // 13.
        const QString indexName = CardTable.IndexName();
        // The level as stored before the post, kept to recognise a holder who had "No Acc" until
        // now.
        QString storedLevel;
        if (CardInactiveDays > 0)
            query(QStringLiteral("select access_level from ") + CardTableName + QStringLiteral(" where staff_number=:s"),
                  {{QStringLiteral("s"), staff}}, &storedLevel);
        // 14.
        if (FirstLastNames)
            CardTable.SetFieldValue(QStringLiteral("name"), current(QStringLiteral("FirstName")) + QLatin1Char(' ') +
                                                                current(QStringLiteral("LastName")));
        // 15.
        CardTable.SetFieldValue(QStringLiteral("card_number"), card);
        // A missing start date is stored as day zero, which RecordToPanel and RowColour take as no
        // date.
        CardTable.SetFieldValue(QStringLiteral("starting_date"),
                                v.Start.isEmpty() ? dayZero() : QDate::fromString(v.Start, QStringLiteral("yyyyMMdd")));
        CardTable.SetFieldValue(QStringLiteral("expiry_date"), expiry);
        const QString newLevel = current(QStringLiteral("access_level"));
        CardTable.Post(); // a refused post throws and leaves the row in edit
        // Set after the post only, so a refused row leaves the editor still adding and with
        // nothing to rebuild at closing.
        HolderSaved = true;
        AddingHolder = false;
        // 16.
        WriteToAuditTrail(db_, InIntern(822, QStringLiteral("DB.Card: Update")), staffCardTarget(staff, card));
        TQuery q(db_.Database1.DatabaseName);
        // 17.
        if (SecondCardOn) {
            // One map serves three statements: the select finds out whether the holder has a row
            // in CardExt, and the update or the insert follows from that.
            const QVariantMap p{{QStringLiteral("s"), staff}, {QStringLiteral("c"), SecondCard}, {QStringLiteral("l"), SecondLevel}};
            if (query(QStringLiteral("select * from CardExt where staff_number=:s"), p))
                db_.RunSQL(q, QStringLiteral("update CardExt set Cp_Card=:c, Cp_access=:l where staff_number=:s"), p, false);
            else
                db_.RunSQL(q, QStringLiteral("insert into CardExt(staff_number,cp_card,cp_access) values(:s,:c,:l)"), p, false);
        }
        // 18.
        if (CardInactiveDays > 0) {
            const QString today = Now().date().toString(QStringLiteral("yyyyMMdd"));
            // A new holder's row is inserted with status 'A' first; the update below then runs for
            // new and existing holders alike and sets 'E' when the mark is on. An existing
            // holder's last_active_date moves to today only when the level goes from "No Acc" to
            // another one; otherwise it keeps its date.
            QVariantMap p{{QStringLiteral("s"), staff}, {QStringLiteral("c"), card}, {QStringLiteral("d"), today},
                          {QStringLiteral("st"), AlwaysActiveMark ? QStringLiteral("E") : QStringLiteral("A")}};
            QString extra;
            if (inserting)
                db_.RunSQL(q, QStringLiteral("insert into CDActive(staff_number,card_number,last_active_date,status) values(:s,:c,:d,'A')"),
                           p, false);
            else if (storedLevel == QLatin1String("No Acc") && newLevel != QLatin1String("No Acc"))
                extra = QStringLiteral(", last_active_date=:d");
            db_.RunSQL(q, QStringLiteral("update cdactive set status=:st, card_number=:c") + extra + QStringLiteral(" where staff_number=:s"),
                       p, false);
            // The mark is stored now, so RecordToPanel may read it from the table again.
            MarkTouched = false;
        }
        // 19.
        if (IAttendanceUpkeep *upkeep = TimeClockOn() ? Service<IAttendanceUpkeep>() : nullptr) upkeep->WriteFlagFile();
        // The conditional initialiser gives null unless both settings hold, so the service is only
        // looked up when it is wanted, and a missing service just skips the step. Only this card
        // is passed, while CloseButtonClick asks for "_ALL_".
        if (ICardCache *cache = IniCfg.CommSetting.LANCommand && StdEdition ? Service<ICardCache>() : nullptr) cache->BuildCardList(card);
        // 20.
        NewHolderDefaults.Start = v.Start.isEmpty() ? QString()
                                                    : QDate::fromString(v.Start, QStringLiteral("yyyyMMdd")).toString(QStringLiteral("ddMMyyyy"));
        // These become the starting values of the next holder that AddButtonClick opens.
        NewHolderDefaults.Expiry = expiry.toString(QStringLiteral("ddMMyyyy"));
        NewHolderDefaults.DoorLevel = newLevel;
        NewHolderDefaults.FloorLevel = current(QStringLiteral("floor_access"));
        NewHolderDefaults.Department = current(QStringLiteral("user1"));
        NewHolderDefaults.Position = current(QStringLiteral("user2"));
        // 21.
        if (IDeskReader *desk = IniCfg.Cards.UX787Reader ? DupListDeskReader() : nullptr; desk && desk->LastCardIsDup()) {
            desk->SetPanel(QStringLiteral("Updating MIFARE Duplicate List ..."));
            // The reader says "updated" once the list is stored, which on the controllers'
            // port happens in the line's turns after this save.
            desk->GetDupList();
            desk->SetPanel(QString());
        }
        // 22.
        if (AutoDownload && ControllerDataChanged) {
            // The send reads the current row, which holds the posted values by now. The new card
            // is dealt with before the old one is taken off.
            DeleteSendOneCard(true);
            if (!oldCard.isEmpty()) RemoveOneCard(oldCard);
        } else if (!inserting) {
            // Access taken away never waits for the operator's send: the card leaves the
            // controllers now, and the send installs it again.
            QString nowAccess;
            TQuery a(db_.Database1.DatabaseName);
            if (db_.RunSQL(a, QStringLiteral("select access_level, floor_access, starting_date, expiry_date from ") + CardTableName +
                                  QStringLiteral(" where staff_number=:s"),
                           {{QStringLiteral("s"), staff}}, true))
                for (int i = 0; i < 4; ++i) nowAccess += a.Fields(i).AsString().trimmed() + QLatin1Char('|');
            // A difference in one of the four columns is enough, whether access grew or shrank:
            // "L1|F1|" against "L2|F1|" takes the card off until the operator sends it. Saving the
            // same values again sends nothing.
            if (nowAccess != storedAccess) DeleteSendOneCard(false);
            if (!oldCard.isEmpty()) RemoveOneCard(oldCard);
        }
        ControllerDataChanged = false;
        // 23.
        if (CardTable.IndexName() != indexName) reopen(indexName);
        // Brings the table back to the saved holder, whose place may have changed with the new
        // values or with the reopening.
        CardTable.Locate(QStringLiteral("staff_number"), staff);
        RecordToPanel();
        if (IAccessWindows *access = IniCfg.Notifications.Enable ? Service<IAccessWindows>() : nullptr) access->RetrieveNotice();
        stateChanged();
        return true;
    } catch (const std::exception &e) {
        // After a refused post the row is still in edit, so the operator can correct it and save
        // again.
        failed(QStringLiteral("<Card.Upd>"), e);
        stateChanged();
        return false;
    }
}

// Only puts the question and changes nothing. DeleteAsked does the work and tests for a current
// row again, since time passes while the box is open.
bool TParadoxCardHolders::AskDelete()
{
    try {
        if (!Browsing() || CardTable.Eof()) return false;
        return IntlMode ? CMessageDlg(GetIText(623) + QStringLiteral(" ?"), CmsgOkCancel) == 1
                        : MsgBox::Ask(QString(), QStringLiteral("Delete this record?"), MsgBox::AccelYesNoButtons(), MsgBox::YesByDefault,
                                      MsgBox::Warning);
    } catch (const std::exception &e) {
        failed(QStringLiteral("<Card.Del>"), e);
        return false;
    }
}

bool TParadoxCardHolders::DeleteButtonClick() { return DeleteHolderAskingInPlace(*this); }

// Takes the card off the controllers first and deletes the row only when that went well. Refused
// means that the holder is still there and a decision is due; Kept means that nothing was deleted
// and no question is open.
THolderDelete TParadoxCardHolders::DeleteAsked()
{
    // Forgets an earlier refusal, so that a late answer to it cannot touch another holder.
    refused_ = {};
    try {
        if (!Browsing() || CardTable.Eof()) return THolderDelete::Kept;
        const QString staff = current(QStringLiteral("staff_number"));
        const QString card = current(QStringLiteral("card_number"));
        // A deleted holder's card leaves every controller, whether or not saves download by
        // themselves: the door must not keep opening for it.
        ButtonsOff = true;
        // Lets the form take in ButtonsOff before the commands run. The flag is lowered again
        // after the send and in the catch; otherwise the buttons would stay off after an
        // exception.
        stateChanged();
        const bool removed = DeleteSendOneCard(false, QLatin1Char('D'));
        ButtonsOff = false;
        stateChanged();
        if (!removed) {
            // The holder stays until the operator decides.
            refused_ = {staff, card, SecondCardOn ? SecondCard.trimmed() : QString()};
            // refused_ now waits for the operator's decision; DeleteAnyway and KeepRefused both
            // empty it.
            return THolderDelete::Refused;
        }
        return removeShown(staff, card) ? THolderDelete::Deleted : THolderDelete::Kept;
    } catch (const std::exception &e) {
        // The holder stays: the operator is told why.
        failed(QStringLiteral("<Card.Del>"), e);
        ButtonsOff = false;
        stateChanged();
        return THolderDelete::Kept;
    }
}

// Changes nothing itself: DeleteAnyway carries out a yes, KeepRefused a no.
bool TParadoxCardHolders::AskDeleteAnyway() const
{
    return IntlMode ? CMessageDlg(GetIText(624) + QStringLiteral(", ") + GetIText(625) + QStringLiteral(" ?"), CmsgOkCancel) == 1
                    : MsgBox::Ask(QString(), QStringLiteral("Failed to delete from reader(s), delete this card anyway ?"),
                                  MsgBox::AccelYesNoButtons(), MsgBox::YesByDefault, MsgBox::Warning);
}

bool TParadoxCardHolders::DeleteAnyway()
{
    // Taking the refusal out and emptying it in one step makes the answer good for one use: a
    // second call finds no staff number and returns false.
    const TRefusedDelete r = std::exchange(refused_, {});
    if (r.Staff.isEmpty()) return false;
    try {
        // Only the holder the question was about: the record shown may have moved meanwhile.
        if (!Browsing() || CardTable.Eof() || current(QStringLiteral("staff_number")) != r.Staff ||
            current(QStringLiteral("card_number")) != r.Card) {
            DText(10, QStringLiteral("Card.Del: the holder asked about is no longer shown, kept: ") + r.Staff);
            return false;
        }
        return removeShown(r.Staff, r.Card);
    } catch (const std::exception &e) {
        failed(QStringLiteral("<Card.Del>"), e);
        stateChanged();
        return false;
    }
}

// Does nothing when no refusal is waiting. An empty second card may be passed along, as the sender
// skips blank ones.
void TParadoxCardHolders::KeepRefused()
{
    const TRefusedDelete r = std::exchange(refused_, {});
    // Whatever a controller did take off goes back on.
    if (!r.Staff.isEmpty()) sender_.ResendAsStored({r.Card, r.SecondCard});
}

// Deletes the record shown, with no question and no command to the controllers; both belong to the
// callers. Exceptions go through to them as well, so a refused delete ends there as a holder who
// is kept.
bool TParadoxCardHolders::removeShown(const QString &staff, const QString &card)
{
    if (IDeskReader *desk = DupListDeskReader()) {
        DText(10, QStringLiteral("To delete from Dup List..."));
        desk->DeleteDupCard(card);
    }
    // Read while the row still exists; after the delete, current() would answer for the record
    // that takes its place.
    const QString photo = current(QStringLiteral("spare1"));
    // The row goes first (a refused delete throws): only a removed holder is audited
    // and loses its photo file.
    CardTable.Delete();
    WriteToAuditTrail(db_, InIntern(821, QStringLiteral("DB.Card: Del")), staffCardTarget(staff, card));
    RemoveHolderPhoto(photo);
    // || binds tighter than ?: here, so either of the two links is enough to have the holder
    // deleted there.
    if (IAttendanceUpkeep *upkeep = IniCfg.Options.ZarvTime_Link || IniCfg.Options.Vandrel_Link ? Service<IAttendanceUpkeep>() : nullptr)
        upkeep->DeleteHolder(staff);
    if (IAttendanceUpkeep *upkeep = TimeClockOn() ? Service<IAttendanceUpkeep>() : nullptr) upkeep->WriteFlagFile();
    if (IAccessWindows *access = IniCfg.Notifications.Enable ? Service<IAccessWindows>() : nullptr) access->RetrieveNotice();
    // Makes CloseButtonClick rebuild the card list even when no holder was saved.
    HolderDeleted = true;
    // The table stands on another record now, or on none, and the panel has to follow.
    RecordToPanel();
    stateChanged();
    return true;
}

// Gathers the holder from the current row and the panel and leaves the rest to the sender. The
// card number is whatever the row holds at this moment, which GiveTempCard relies on. The stored
// number is the same one here.
bool TParadoxCardHolders::DeleteSendOneCard(bool install, QChar removalKind)
{
    TOneCardHolder h;
    h.CardNumber = current(QStringLiteral("card_number"));
    h.StoredCard = h.CardNumber;
    h.AccessLevel = current(QStringLiteral("access_level"));
    try {
        // The expiry is read only while browsing. In an open row, or when the field cannot be
        // read, it goes as an empty text, which the holder struct takes as no expiry.
        h.ExpiryDate = Browsing() && !CardTable.Eof() ? StoredYmd(CardTable.FieldByName(QStringLiteral("expiry_date")).Value) : QString();
    } catch (const std::exception &) {
        h.ExpiryDate.clear();
    }
    h.Spare2 = current(QStringLiteral("spare2"));
    h.Pin = current(QStringLiteral("pin"));
    // Taken from the panel and not from CardExt, so RecordToPanel has to have run for this record.
    h.SecondCard = SecondCardOn ? SecondCard.trimmed() : QString();
    return sender_.DeleteSendOneCard(TOneCardCopy::ParadoxEditor, install, removalKind, h);
}

// Sends what is stored, so it refuses while a row is open: an edit has to be saved or cancelled
// first. The buttons are off for the length of the send.
bool TParadoxCardHolders::SendButtonClick()
{
    if (!Browsing() || CardTable.Eof()) return false;
    ButtonsOff = true;
    stateChanged();
    const bool ok = DeleteSendOneCard(true);
    ButtonsOff = false;
    stateChanged();
    return ok;
}

// Takes off a card number that no holder row carries any longer, such as the old one after a
// change. The holder send reads its card from the current row and would hit the new number, so the
// command is built here: one card, all readers.
bool TParadoxCardHolders::RemoveOneCard(const QString &card)
{
    bool ok = false;
    try {
        cmds_.Cards().Progress.ClearDisplay();
        TReaderTarget target;
        target.AllReaders = true;
        target.SelectedOnly = false;
        target.ForceSend = 1;
        TSendCommandArgs args;
        args.FromCard = card;
        args.ToCard = card;
        args.AllCards = false;
        args.ReaderTable = QStringLiteral("rdrmain");
        ok = cmds_.Send_Command(1, target, args);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Crd.RemOne>") + fail(e));
        ok = false;
    }
    DText(0, QStringLiteral("Old.Card.Remove ") + card + QStringLiteral(" : ") + (ok ? QStringLiteral("Y") : QStringLiteral("N")));
    return ok;
}

// Gives nothing when temporary cards are switched off, no record is shown, the dialog service is
// missing, or the dialog ends without "I" or "R" or without a card. Nothing is changed here;
// GiveTempCard acts on the answer.
std::optional<TTempCardOutcome> TParadoxCardHolders::AskTempCard()
{
    try {
        if (!IniCfg.AccessReport.TemporaryCard || !Browsing() || CardTable.Eof()) return std::nullopt;
        // The temporary card dialog answers its ending ("I" issue, "R" return) and the card.
        ICardHolderDialogs *dialogs = Service<ICardHolderDialogs>();
        if (!dialogs) return std::nullopt;
        // The dialog gets at most 12 characters of the staff number and 6 of the card number: card
        // 12345678 is passed as 123456.
        const TTempCardOutcome answer =
            dialogs->TempCardDialog(current(QStringLiteral("staff_number")).left(12), current(QStringLiteral("card_number")).left(6),
                                    current(QStringLiteral("user1")), current(QStringLiteral("name")));
        if ((answer.Ending != QLatin1Char('I') && answer.Ending != QLatin1Char('R')) || answer.Card.isEmpty()) return std::nullopt;
        return answer;
    } catch (const std::exception &e) {
        failed(QStringLiteral("<Card.Tmp>"), e);
        return std::nullopt;
    }
}

bool TParadoxCardHolders::TempButtonClick()
{
    const std::optional<TTempCardOutcome> answer = AskTempCard();
    return answer && GiveTempCard(*answer);
}

// The holder send takes its card from the current row, so the temporary number is posted there for
// the length of the send and the holder's own is put back after it. With own card 1001, temporary
// card 9005 and "I", the row holds 9005, an install of 9005 is sent, and the row holds 1001 again.
bool TParadoxCardHolders::GiveTempCard(const TTempCardOutcome &answer)
{
    try {
        if (!Browsing() || CardTable.Eof()) return false;
        // Kept before the row changes; it is the only copy of the number to put back.
        const QString own = current(QStringLiteral("card_number"));
        const QChar ending = answer.Ending;
        const QString temp = answer.Card;
        // Tested here again because the answer is an argument and need not come straight from
        // AskTempCard.
        if ((ending != QLatin1Char('I') && ending != QLatin1Char('R')) || temp.isEmpty()) return false;
        CardTable.Edit();
        CardTable.SetFieldValue(QStringLiteral("card_number"), temp);
        CardTable.Post();
        ButtonsOff = true;
        stateChanged();
        // The result is not looked at: the holder's own number goes back into the row either way.
        DeleteSendOneCard(ending == QLatin1Char('I'));
        CardTable.Edit();
        CardTable.SetFieldValue(QStringLiteral("card_number"), own);
        CardTable.Post();
        ButtonsOff = false;
        stateChanged();
        return true;
    } catch (const std::exception &e) {
        failed(QStringLiteral("<Card.Tmp>"), e);
        ButtonsOff = false;
        stateChanged();
        return false;
    }
}

// Does nothing unless an inactivity limit is set. The mark has no column in the holder's row: the
// save writes it to cdactive as "E" or "A". Until then MarkTouched keeps the stored mark from
// replacing it, and the row is opened so that there is something to save.
void TParadoxCardHolders::ToggleAlwaysActive()
{
    if (CardInactiveDays <= 0) return;
    AlwaysActiveMark = !AlwaysActiveMark;
    MarkTouched = true;
    try {
        if (Browsing() && !CardTable.Eof()) CardTable.Edit();
    } catch (const std::exception &e) {
        failed(QStringLiteral("<Card.Act>"), e);
    }
    stateChanged();
}

// With a row open it cancels and returns false, so the editor stays; while browsing it does the
// work of closing and returns true. Unsaved edits are therefore dropped by a first click, and only
// a second one closes.
bool TParadoxCardHolders::CloseButtonClick()
{
    try {
        MarkTouched = false;
        AddingHolder = false;
        if (!Browsing()) {
            // The number has to be read before Cancel() drops the row that holds it.
            if (IDeskReader *desk = DupListDeskReader()) desk->DeleteDupCard(current(QStringLiteral("card_number")));
            CardTable.Cancel();
            if (!Browsing()) CardTable.Cancel();
            RecordToPanel();
            return false;
        }
        cmds_.Cards().Progress.Show(false);
        // The whole list is rebuilt once at closing, not after each change, and only if a holder
        // was saved or deleted and one of the two settings uses the list.
        if ((HolderSaved || HolderDeleted) && (IniCfg.CommSetting.LANCommand || SpeedTransOn)) {
            DText(0, QStringLiteral("rebuild card"));
            if (ICardCache *cache = Service<ICardCache>()) cache->BuildCardList(QStringLiteral("_ALL_"));
        }
        cmds_.Engine.SetAbortFlag(false);
        // This link comes first: with both links on, the program of the other one is not started.
        if (IniCfg.Options.ZarvTime_Link) {
            if (IAttendanceUpkeep *upkeep = HolderSaved ? Service<IAttendanceUpkeep>() : nullptr) upkeep->UpdateSulcrin(false, QString());
        } else if (IniCfg.Options.Vandrel_Link) {
            // An empty path from the join, an unset RunThis and a failed start share the one error
            // box below, and the editor closes all the same.
            const QString program = GuardedJoin(AttendanceFolder(), QStringLiteral("czw2tms.exe"));
            if (program.isEmpty() || !db_.RunThis || !db_.RunThis(program, QStringLiteral("260417")))
                MsgBox::Inform(QString(), InIntern(611, QStringLiteral("Error Running")) + QStringLiteral(" : Czw2tms."), MsgBox::Error);
        }
        return true;
    } catch (const std::exception &e) {
        failed(QStringLiteral("<Card.Clo>"), e);
        return false;
    }
}

void TParadoxCardHolders::FormClose()
{
    try {
        CardTable.Close();
        Card2Table.Close();
        SearchCardTable.Close();
        // The desk reader takes the controllers' port for each of its reads only: nothing of
        // the line is held while the editor is open, so nothing is given back here.
        if (IDeskReader *desk = IniCfg.Cards.UX787Reader ? Service<IDeskReader>() : nullptr) desk->Close();
    } catch (const std::exception &e) {
        // Logged without a box, unlike the operator's actions: closing goes on.
        DText(999, QStringLiteral("<Card.FCl>") + fail(e));
    }
}

// Collects what the panel shows beside the row itself. Each look-up stands alone, and one that
// finds nothing leaves its part at the default, so the area reads "Not Defined." for an unknown
// location. Members are not changed; RecordToPanel takes over the parts it wants.
THolderArea TParadoxCardHolders::UpdateArea()
{
    THolderArea a;
    a.Area = InIntern(877, QStringLiteral("Not Defined."));
    if (CardTable.DataState() == TDataSetState::Inactive || (Browsing() && CardTable.Eof())) return a;
    const QString staff = current(QStringLiteral("staff_number"));
    // The exact code "0" selects the location's InArea below; another code, or none, selects
    // OutArea.
    const QString code = current(QStringLiteral("last_transaction"));
    TQuery q(db_.Database1.DatabaseName);
    if (db_.RunSQL(q, QStringLiteral("select InArea, OutArea from rdrmain where Location=:l"),
                   {{QStringLiteral("l"), current(QStringLiteral("last location"))}}, true))
        a.Area = q.FieldByName(code == QLatin1String("0") ? QStringLiteral("InArea") : QStringLiteral("OutArea")).AsString().trimmed();
    // The column has an underscore in the server's table and a blank in the local one, where the
    // name therefore needs quotes.
    const QString codeColumn = db_.Kind() == DbKind::Server ? QStringLiteral("trans_code") : QStringLiteral("\"trans code\"");
    if (!code.isEmpty() &&
        db_.RunSQL(q, QStringLiteral("select description from trcode where ") + codeColumn + QStringLiteral("=:c"), {{QStringLiteral("c"), code}}, true))
        a.Transaction = q.FieldByName(QStringLiteral("description")).AsString().trimmed();
    const QString photo = current(QStringLiteral("spare1"));
    const QString photoFile = HolderPhotoPath(photo);
    // The path is passed on only when the file is there, so an empty PhotoFile means that there is
    // no picture to show.
    if (!photoFile.isEmpty() && QFile::exists(photoFile)) a.PhotoFile = photoFile;
    if (CardInactiveDays > 0)
        a.AlwaysActive = db_.RunSQL(q, QStringLiteral("select status from cdactive where staff_number=:s and status='E'"),
                                    {{QStringLiteral("s"), staff}}, true);
    if (SecondCardOn && db_.RunSQL(q, QStringLiteral("select * from cardext where staff_number=:s"), {{QStringLiteral("s"), staff}}, true)) {
        a.SecondCard = q.FieldByName(QStringLiteral("cp_card")).AsString().trimmed();
        a.SecondLevel = q.FieldByName(QStringLiteral("cp_access")).AsString().trimmed();
    }
    return a;
}

// True when the text may stay in the field: it is empty, already listed, or has just been added
// with the operator's consent. A no, or a failed insert, gives false.
bool TParadoxCardHolders::ConfirmListEntry(const QString &table, const QString &text)
{
    // The table name is joined into the statement's text, so only these three names get through,
    // in lower case; the entry itself goes as a parameter.
    const QString t = table.toLower();
    if (t != QLatin1String("user1") && t != QLatin1String("user2") && t != QLatin1String("user3")) return false;
    if (text.isEmpty() || BatchTagList(db_, t).contains(text)) return true;
    if (!AskAddToList(text)) return false;
    TQuery q(db_.Database1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("insert into ") + t + QStringLiteral(" (tag_name) values (:t)"), {{QStringLiteral("t"), text}}, false))
        return false;
    (t == QLatin1String("user1") ? Departments : t == QLatin1String("user2") ? Positions : User3List) = BatchTagList(db_, t);
    return true;
}

// A caption in the preferences also works as the switch: a field with an empty caption is not
// shown.
TUserFieldView TParadoxCardHolders::ShowUserFields() const
{
    TUserFieldView v;
    v.Department = !Prefs.User1.isEmpty();
    v.Position = !Prefs.User2.isEmpty();
    v.User3 = !Prefs.User3.isEmpty();
    v.User4 = !Prefs.User4.isEmpty();
    v.User3Caption = Prefs.User3;
    v.User4Caption = Prefs.User4;
    return v;
}

// The index is changed while the table is closed, and the staff number read beforehand leads back
// to the same holder. The panel is not refreshed and exceptions pass through; both are left to the
// callers.
void TParadoxCardHolders::reopen(const QString &indexName)
{
    const QString staff = current(QStringLiteral("staff_number"));
    CardTable.Close();
    CardTable.SetIndexName(indexName);
    CardTable.Open();
    if (!staff.isEmpty()) CardTable.Locate(QStringLiteral("staff_number"), staff);
}

void TParadoxCardHolders::ApplySortOrder()
{
    try {
        reopen(GetSortIndexName(Prefs.SortOrder, Prefs));
        RecordToPanel();
    } catch (const std::exception &e) {
        failed(QStringLiteral("<Card.Sort>"), e);
    }
}

void TParadoxCardHolders::TitleClick(const QString &fieldName)
{
    // Sorting closes and reopens the table, so it is refused while a row is open.
    if (!Browsing()) return;
    try {
        reopen(TitleClickIndexName(fieldName));
        RecordToPanel();
    } catch (const std::exception &e) {
        failed(QStringLiteral("<Card.Sort>"), e);
    }
}

// Takes the preferences from before the dialog, because only a comparison with them shows which
// captions have changed. The new ones are loaded first, and the new order applies before any
// column is cleared.
void TParadoxCardHolders::PreferencesSaved(const TCardPrefs &before)
{
    try {
        LoadCardPrefs(db_, Prefs);
        const TCaptionClearing clearing = CaptionsChanged(before, Prefs);
        ApplySortOrder();
        if (clearing.User3 || clearing.User4) {
            ShowStatusMessage(QStringLiteral("Updating Card Holder Data, please wait.."));
            ClearChangedUserFields(db_, CardTableName, clearing);
            // The columns were cleared by statements that went past the open table, so its rows
            // have to be read again.
            CardTable.Refresh();
            RestoreStatusMessage();
        }
        if (clearing.User3) User3List = BatchTagList(db_, QStringLiteral("user3"));
        AutoDownload = Prefs.AutoDownload;
        RecordToPanel();
    } catch (const std::exception &e) {
        failed(QStringLiteral("<Card.Pref>"), e);
    }
}

// How a number is looked up depends on the current order: by its own index, through the holder's
// other number, or by an exact match when the order is neither staff nor card. Names and the third
// user field are searched row by row.
bool TParadoxCardHolders::Search(TSearchKind kind, const QString &text)
{
    try {
        const QString index = CardTable.IndexName();
        // No index name means the order by staff number, and "Card_Key" the one by card number;
        // FindNearest works on whichever of them is set.
        const bool staffOrder = index.isEmpty();
        const bool cardOrder = index.compare(QLatin1String("Card_Key"), Qt::CaseInsensitive) == 0;
        const auto notFound = [&] {
            MsgBox::Inform(QString(), IntlMode ? GetIText(211) + QStringLiteral(" : ") + text : text + QStringLiteral(" Not Found."));
            return false;
        };
        switch (kind) {
        case TSearchKind::Card:
        case TSearchKind::Staff: {
            const QString field = kind == TSearchKind::Card ? QStringLiteral("card_number") : QStringLiteral("staff_number");
            // Blanks around a number are never part of it.
            const QString key = text.trimmed();
            if ((kind == TSearchKind::Card && cardOrder) || (kind == TSearchKind::Staff && staffOrder)) {
                // Goes to the number or, if it does not exist, to the nearest one, so this path
                // gives no message for a missing number.
                CardTable.FindNearest(key);
            } else if (staffOrder || cardOrder) {
                // The other key of the holder, looked up first.
                if (!SearchCardTable.Locate(field, key)) return notFound();
                // The separate table is searched so that a miss leaves the grid where it was. In
                // staff order a search for card 2002 finds its holder there, say staff 1001, and
                // the grid then goes to 1001 by its own index.
                CardTable.FindNearest(SearchCardTable.FieldByName(staffOrder ? QStringLiteral("staff_number") : QStringLiteral("card_number"))
                                          .AsString()
                                          .trimmed());
            } else if (!CardTable.Locate(field, key)) {
                // Any other order has no key to come near to: an exact match or nothing.
                return notFound();
            }
            RecordToPanel();
            return true;
        }
        case TSearchKind::Name:
        case TSearchKind::User3: {
            const QString field = kind == TSearchKind::User3 ? QStringLiteral("user3")
                                  : FirstLastNames           ? QStringLiteral("FirstName")
                                                             : QStringLiteral("name");
            // Names match whatever their case, the third user field only exactly. The whole text
            // is compared, not its beginning, and the first match from the top wins.
            const Qt::CaseSensitivity cs = kind == TSearchKind::Name ? Qt::CaseInsensitive : Qt::CaseSensitive;
            for (CardTable.First(); !CardTable.Eof(); CardTable.Next())
                if (CardTable.FieldByName(field).AsString().trimmed().compare(text, cs) == 0) {
                    RecordToPanel();
                    return true;
                }
            // After a search without a match the grid rests on the last record, and the panel is
            // brought to it before the message comes.
            CardTable.Last();
            RecordToPanel();
            return notFound();
        }
        }
        return false;
    } catch (const std::exception &e) {
        failed(QStringLiteral("<CDB.Search>"), e);
        return false;
    }
}

// An expired holder is shown as expired even with no access, since that test comes first. A date
// without a time counts from midnight, so an expiry of 5 December colours the row from the start
// of that day. Day zero means no expiry.
THolderRowColour TParadoxCardHolders::RowColour(const QVariant &expiry, const QString &doorLevel) const
{
    // The bare value is wrapped in a nameless field to get the same date conversion that
    // RecordToPanel uses.
    const QDateTime at = TField{QString(), expiry}.AsDateTime();
    if (at.isValid() && at.date() != dayZero() && Now() >= at) return THolderRowColour::Expired;
    // The level is compared with the word in use, which is the translated one when reserved words
    // are translated.
    const QString noAcc = ReservedWordsTranslated() ? RSNoAcc : QStringLiteral("No Acc");
    if (doorLevel.trimmed() == noAcc)
        return THolderRowColour::NoAccess;
    return THolderRowColour::Normal;
}
