#pragma once
// The card holder editor of a station on local tables, without its window: the holder
// table edited in place, Add, Update (checks, then the save steps), Delete, Send, the
// temporary card, the always-active mark and closing; and the companions that show and
// pick the values of the current holder: location and photo, pick lists, user fields,
// the list order, preferences, search and the grid's row colours.

#include "cards/CardHolder.h"
#include "cards/CardHolderDialogs.h"
#include "cards/CardPrefs.h"
#include "platform/Table.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class StationDb;
class TOneCardSender;
class TUserCommands;

struct TParadoxHolderHooks {
    // A failed check puts the focus on its field.
    std::function<void(THolderField)> Focus;
    // The table's state or the buttons changed: the window refreshes captions and buttons.
    std::function<void()> StateChanged;
};

// What the location panel shows for the current holder.
struct THolderArea {
    QString Area, Transaction, PhotoFile;
    bool AlwaysActive = false;
    QString SecondCard, SecondLevel;
};

// Which user fields the panel shows.
struct TUserFieldView {
    bool Department = false, Position = false, User3 = false, User4 = false;
    QString User3Caption, User4Caption;
};

enum class THolderRowColour { Normal, Expired, NoAccess };
enum class TSearchKind { Card = 0, Staff = 1, Name = 2, User3 = 3 };

class TParadoxCardHolders {
public:
    TParadoxCardHolders(StationDb &db, TUserCommands &commands, TOneCardSender &sender);

    TParadoxHolderHooks Hooks;
    TTable CardTable, Card2Table, SearchCardTable;
    QString CardTableName = QStringLiteral("Cards");
    bool HolderSaved = false, HolderDeleted = false, AddingHolder = false;
    bool AlwaysActiveMark = false, MarkTouched = false;
    bool ButtonsOff = false;   // a send runs
    QString StaffBeforeEdit;
    // The texts of the holder being saved, as the save checks read them.
    QStringList HolderTexts;
    // The short date format of the panel: "yyyy/MM/dd" with year-first dates, else "dd/MM/yyyy".
    QString DateFormat;
    TCardPrefs Prefs;
    QStringList DoorLevels, FloorLevels, Departments, Positions, User3List;
    // The panel fields the table does not hold as they are shown.
    QString StartText, ExpiryText, SecondCard, SecondLevel;

    bool FormCreate();
    void FormShow();
    bool Browsing() const { return CardTable.DataState() == TDataSetState::Browse; }
    // "Clos&e" while browsing, "Canc&el" while editing.
    QString CloseCaption() const;

    // The panel of the current row: the date texts and the second card.
    void RecordToPanel();
    // An edit of a panel field: the row goes into edit and takes the value; fields the
    // controllers hold mark the holder for sending.
    void FieldEdited(const QString &field, const QVariant &value);
    void DateEdited(bool start, const QString &text);
    void SecondCardEdited(const QString &card, const QString &level);
    // An empty card number takes the staff number.
    void CardEntered();

    void AddButtonClick();
    bool UpdateButtonClick();
    bool DeleteButtonClick();
    // The question of DeleteButtonClick alone, asked before the line is taken, and the rest
    // for the record shown once agreed, a job on the line. When a controller did not take the
    // removal (Refused), the holder stays: AskDeleteAnyway is asked with the line free, and
    // its answer is DeleteAnyway (the database alone, for the record still shown) or
    // KeepRefused (the card sent again as stored), each a job on the line of its own.
    bool AskDelete();
    THolderDelete DeleteAsked();
    bool AskDeleteAnyway() const;
    bool DeleteAnyway();
    void KeepRefused();
    bool SendButtonClick();
    // The temporary card: the dialog alone, asked before the line is taken, and the sends of
    // its answer, a job on the line; TempButtonClick is both.
    bool TempButtonClick();
    std::optional<TTempCardOutcome> AskTempCard();
    bool GiveTempCard(const TTempCardOutcome &answer);
    void ToggleAlwaysActive();
    // Cancels an edit (false) or answers true when the window may close.
    bool CloseButtonClick();
    void FormClose();

    bool RemoveOneCard(const QString &card);
    bool DeleteSendOneCard(bool install, QChar removalKind = QLatin1Char('*'));

    // Companions.
    THolderArea UpdateArea();
    // A text that is not in its list (user1, user2 or user3): asks to add it; true when
    // the text is now in the list (or empty).
    bool ConfirmListEntry(const QString &table, const QString &text);
    TUserFieldView ShowUserFields() const;
    // Orders the list by the stored sort order, or by a clicked grid title.
    void ApplySortOrder();
    void TitleClick(const QString &fieldName);
    // After the preferences dialog: re-index, clear what a changed caption asks for,
    // re-read the user fields and AutoDownload.
    void PreferencesSaved(const TCardPrefs &before);
    // Positions the list on the holder searched for; false when none was found.
    bool Search(TSearchKind kind, const QString &text);
    THolderRowColour RowColour(const QVariant &expiry, const QString &doorLevel) const;

private:
    bool updateChecks(THolderVerdict &verdict);
    void refuse(const THolderVerdict &v);
    void reopen(const QString &indexName);
    QString current(const QString &field) const;
    void stateChanged();
    bool query(const QString &sql, const QVariantMap &params, QString *value = nullptr);

    StationDb &db_;
    TUserCommands &cmds_;
    TOneCardSender &sender_;
    // The holder whose removal a controller did not take, until the operator's answer.
    struct TRefusedDelete {
        QString Staff, Card, SecondCard;
    };
    TRefusedDelete refused_;
    // The record shown leaves the database (its row, then audit, photo and links).
    bool removeShown(const QString &staff, const QString &card);
};

// A shown date ("dd/mm/yyyy" or "yyyy/mm/dd") as "dd/mm/yyyy"; a blank mask and a text
// that is no date come back as they are.
QString PanelDateAsDmy(const QString &text, const QString &format);
