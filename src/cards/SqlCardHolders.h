#pragma once
// The card holder editor of a station on the SQL database, without its window: the holder
// list and its statement, the panel of the current holder, and the Add, Update, Delete
// and Send flows with their statements (every value bound), the removal of a holder, and
// the server's report that a removal job is done.

#include "cards/CardHolder.h"
#include "cards/CardHolderDialogs.h"
#include "cards/CardReportFilter.h"
#include "cards/HolderRows.h"
#include "cards/SqlCardCompanions.h"
#include "core/DeptAccess.h"
#include "platform/Query.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class StationDb;
class TOneCardSender;
class TUserCommands;

// The panel of one holder as the editor shows it; dates "dd/mm/yyyy".
struct THolderPanel {
    QString Staff, Card, Pin, Name, Start, Expiry;
    QString DoorLevel, FloorLevel, Department, Position, User3, User4;
    QString Photo, Spare2;
    QString SecondCard, SecondLevel;
    QString UF[4];
    bool AntiPassback = false;
};

// What the next new holder is given ("ddmmyyyy" dates).
struct TNewHolderDefaults {
    QString DoorLevel, FloorLevel, Department, Position, Start, Expiry;
};
// Shared by every editor of the run.
inline TNewHolderDefaults NewHolderDefaults;
inline bool ControllerDataChanged = false; // a field the controllers hold changed
inline bool AutoDownload = false;          // every save and delete reaches the controllers

// A window that shows the holder list refreshes when the list changed underneath it.
inline std::function<void()> HolderListChanged;

struct TSqlCardHolderHooks {
    // The operator's departments ("_ALL_", or a quoted comma list).
    std::function<QString()> DeptList;
    // A failed check puts the focus on its field.
    std::function<void(THolderField)> Focus;
    // Panel 2 of the map window's status bar.
    std::function<void(const QString &)> MapStatusPanel;
    // The buttons' state changed (a send starts or ends, editing starts or ends).
    std::function<void()> ButtonsChanged;
    // Hands the workbook "To Excel" wrote to the desktop's spreadsheet program.
    std::function<void(const QString &path)> OpenSpreadsheet;
    // The listing windows of the Report button; unset, the button shows nothing.
    TCardReportViews ReportViews;
};

// Which of the editor's controls are enabled, and the caption of the last button.
struct TSqlEditorButtons {
    bool Update = false, Add = false, Del = false, Send = false, Batch = false, Search = false, Pref = false, Report = false,
         Temp = false, Grid = false, Close = true;
    QString CloseCaption;
};

class TSqlCardHolders {
public:
    TSqlCardHolders(StationDb &db, TUserCommands &commands, TOneCardSender &sender);

    TSqlCardHolderHooks Hooks;
    THolderPanel Panel;
    bool AddingHolder = false, AlwaysActiveMark = false, MarkTouched = false, HolderSaved = false;
    bool MapRefreshNeeded = false, PhotoChanged = false, ColumnsMoved = false;
    QString PhotoFileName;
    bool Editing = false;      // the edit state: Update enabled, the others disabled
    bool ButtonsOff = false;   // a send runs
    bool ReportFailed = false; // the last report failed; Report stays off until the next reset
    bool StaffReadOnly = true;
    bool DeptButtonEnabled = true;
    QString StaffCaption = QStringLiteral("Staff #"), DeptCaption = QStringLiteral("De&partment"),
            PosCaption = QStringLiteral("P&osition"), User3Caption = QStringLiteral("User 3"),
            User4Caption = QStringLiteral("User 4");
    QStringList GridTitles;
    QString ListSQL = QStringLiteral("select * from cards order by staff_number");
    QString DeptListSQL = QStringLiteral("select tag_name from user1 order by tag_name");
    QStringList DoorLevels, FloorLevels, Departments, Positions, User3List;

    // Creation: the side rows, captions, preferences, list statement, lists and defaults.
    bool FormCreate();
    bool OpenList(const QString &locateStaff = {});
    // The level, department, position and user3 lists read again (after their editors).
    void ReloadLists() { loadLists(); }
    // The rows of the list (counted when it opened); rows are read in batches as asked for.
    int RowCount() const { return rows_.Total(); }
    int FetchedRows() const { return rows_.Extent(); }
    bool CanFetchMore() const { return rows_.CanFetchMore(); }
    int FetchMore() { return rows_.FetchMore(); }
    int CurrentRow() const { return row_; }
    void GoTo(int row);
    QString Cell(int row, const QString &field) const;
    QString CurrentStaff() const;
    // The fields of the grid's columns: nine, and UF1 to UF4 with the extension fields.
    QStringList GridFields() const;
    void RefreshRecordtoEdits();
    // The edit state (true: only Update and Cancel) or the browse state (false: everything
    // but Update); the grid stays enabled in both.
    void RefreshButtons(bool editing);
    // Everything but Close off while a send runs; the send's caller restores the browse state.
    void AllButtonsOff();
    TSqlEditorButtons Buttons() const;
    // The Report button: the listing of the range dialog. A failed statement leaves the
    // button disabled until the buttons are next reset.
    bool PrintButtonClick();
    // The preferences were saved: automatic download, and the list ordered by the chosen
    // entry (0-4 a column, 5 department, 6 position, or user3/user4 when the text is one of
    // the two captions, else the staff number), keeping the operator's department filter.
    void PreferencesSaved(bool autoDownload, int sortIndex, const QString &sortText, const QString &caption1,
                          const QString &caption2);

    void AddButtonClick();
    // False when a check refused the holder or the database did not take it (the edit
    // state stays) or when nothing was saved.
    bool UpdateButtonClick();
    bool DeleteButtonClick();
    // The question of DeleteButtonClick alone, asked before the line is taken, and the rest
    // for the holder shown once agreed, a job on the line. When a controller did not take the
    // removal (Refused), the holder stays: AskDeleteAnyway is asked with the line free, and
    // its answer is DeleteAnyway (the database alone) or KeepRefused (the card sent again as
    // stored), each a job on the line of its own.
    bool AskDelete();
    THolderDelete DeleteAsked();
    bool AskDeleteAnyway() const;
    bool DeleteAnyway();
    void KeepRefused();
    bool SendButtonClick();
    // While editing, cancels the edit (false: the editor stays); otherwise true: close.
    bool CloseButtonClick();
    void TidyUpBeforeClose();
    bool DB_DelThisCard(const QString &staff, const QString &card);
    bool DeleteSendOneCard(bool install, QChar removalKind);
    // Takes a replaced card number off every reader (forced), then asks the server to scan
    // again; with the command queue or the mini server the one-card routine removes the
    // stored card of the holder shown instead.
    bool RemoveOneCard(const QString &card);
    // Lends the holder a temporary card through the temporary card dialog: the card is
    // installed ("I") or removed ("R") under the temporary number, then the holder gets
    // the own number back. False when nothing was sent or the own number could not be put
    // back (reported). AskTempCard is the dialog alone (nothing when the answer sends
    // nothing), asked before the line is taken; GiveTempCard the sends of its answer for the
    // holder shown, a job on the line.
    bool TempButtonClick();
    std::optional<TTempCardOutcome> AskTempCard();
    bool GiveTempCard(const TTempCardOutcome &answer);
    // The photo: picked through the picture picker, taken by the camera (named by the card
    // number), or removed at once after "Remove Photo ?" (No opens the picker instead).
    // True when the photo changed.
    bool PickPhoto();
    // Leaving the department ("user1"), position ("user2") or user3 choice with a text not in
    // its list: the first two ask before adding it, user3 adds it at once. True when added.
    bool ListValueLeft(const QString &table, const QString &value);
    // The user field captions: the four extension fields from the shared settings
    // (UserField1..4) with CardUserFieldsOn, else User3 and User4 from the preferences. An
    // empty caption hides its field.
    void ShowUserFields();
    QString UFCaption[4];
    bool CameraPhoto();
    bool Image1DblClick();
    // Goes to a holder by card number ('C', a second card finds its holder unless second
    // cards may repeat first cards), staff number ('S'), the start of the name ('N') or
    // second card ('D'). False leaves the list where it was.
    bool Search(QChar kind, const QString &text);
    // The list ordered by a grid column, keeping its filter; false for an unknown column.
    bool TitleClick(const QString &field);
    // The grid's column layout: read at creation, written at closing after a column was
    // moved, both only with the extension fields.
    QString ColumnLayoutFile() const;
    bool SaveColumnLayout(const QVector<TGridColumn> &columns);
    QVector<TGridColumn> LoadColumnLayout() const;
    // The holder list's parameters (the operator's departments).
    const QVariantMap &ListParams() const { return listParams_; }

private:
    bool statement(const QString &sql, const QVariantMap &params, QString &error);
    void fail(const QString &text);
    void loadLists();
    int findRow(const QString &field, const QString &value, bool namePart) const;
    // The row of the first holder whose field is the value (or, for a name part, begins with
    // it in any letter case), found through the table's indexes; -1 when there is none.
    int locateRow(const QString &field, const QString &value, bool namePart) const;
    QString current(const QString &field) const { return Cell(row_, field); }

    StationDb &db_;
    TUserCommands &cmds_;
    TOneCardSender &sender_;
    // The holder whose removal a controller did not take, until the operator's answer.
    struct TRefusedDelete {
        QString Staff, Card, PanelCard, SecondCard;
    };
    TRefusedDelete refused_;
    bool removeFromDatabase(const QString &staff, const QString &card);
    mutable THolderRows rows_;
    int row_ = 0;
    QVariantMap listParams_, deptParams_;
};

// The server reports a "$5" job done: the holder is removed whether or not an editor is
// open; an open editor only refreshes. True when the holder's row was removed.
bool HolderRemovalDone(StationDb &db, const QString &staff, const QString &card);

