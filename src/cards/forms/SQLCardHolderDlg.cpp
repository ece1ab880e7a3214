/*
 * Shows the card holder list as a grid with a panel of edit fields for the current holder, and
 * turns clicks and typing into calls on holders_, which keeps the list, the current row, the panel
 * record and the editing state. showPanel copies holders_.Panel into the widgets and takePanel
 * copies them back, so takePanel must run before a step that reads typed values. While showing_ is
 * set the widgets are being filled by code, and the change handlers stay quiet. Saves, sends and
 * deletes go through onLine as jobs of work_, while spreadsheet runs use a worker with its own
 * connection and a local event loop. closeEvent holds the window open until both kinds of work
 * have ended.
 */
#include "cards/forms/SQLCardHolderDlg.h"

#include "access/AccessWindows.h"
#include "cards/DeviceFamilyLinks.h"
#include "cards/Photos.h"
#include "cards/SqlCardCompanions.h"
#include "cards/forms/BatchDlgs.h"
#include "cards/forms/CardCompanionForms.h"
#include "cards/forms/CardPrefDlg.h"
#include "cards/forms/HolderDeleteOnLine.h"
#include "cards/forms/VCardForm.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/forms/WindowLineJob.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/TypedServices.h"
#include "platform/forms/DataControls.h"
#include <QPointer>
#include "core/StationDb.h"
#include "core/StationServices.h"
#include "platform/forms/ModalDialog.h"
#include "platform/GuardedPath.h"
#include "platform/MessageBox.h"
#include "platform/forms/EscapeKey.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QTableView>
#include <QVBoxLayout>

#include <optional>

namespace {
// Refills a box without losing its text, since clear() would drop it. An editable box gets the
// text back even when the new items lack it; a list-only box can go back only to a text that is
// among them.
void fillCombo(QComboBox *box, const QStringList &items)
{
    const QString keep = box->currentText();
    box->clear();
    box->addItems(items);
    box->setCurrentText(keep);
}
} // namespace

// Builds the widgets, then wires them to holders_. The caller's hooks are copied in first, and
// Focus and ButtonsChanged are replaced near the end, so the window's own handlers win over the
// caller's. Create comes last, when the widgets and hooks it may reach exist.
TSQL_CardHolderDlg::TSQL_CardHolderDlg(StationDb &db, TUserCommands &commands, TOneCardSender &sender,
                                       const TSqlCardHolderHooks &hooks, QWidget *parent)
    : TFormBase(parent, Qt::Window), db_(db), holders_(db, commands, sender), excel_(db), commands_(commands)
{
    holders_.Hooks = hooks;
    excel_.OpenInSpreadsheet = hooks.OpenSpreadsheet;
    setObjectName(QStringLiteral("SQL_CardHolderDlg"));
    setWindowTitle(QStringLiteral("Card Holders"));
    auto *top = new QVBoxLayout(this);
    TitlePanel = new QLabel(QStringLiteral("Card Holder DB"), this);
    top->addWidget(TitlePanel);
    // The view asks the model for rows as it scrolls; no item is made per row.
    GridModel = new THolderGridModel(holders_, this);
    Grid = new QTableView(this);
    Grid->setModel(GridModel);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One fixed height for the rows spares the header from measuring their contents, which would
    // make the view ask the model for far more than it shows.
    Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 4);
    Grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Grid->horizontalHeader()->setSectionsMovable(true);
    top->addWidget(Grid, 1);
    RecordPanel = new QWidget(this);
    auto *panel = new QGridLayout(RecordPanel);
    panel->setContentsMargins(0, 0, 0, 0);
    top->addWidget(RecordPanel);
    // Fields the controllers hold mark the holder for sending; the others only enable Update.
    // The two date fields are mask edits of the record, as the window's description has them.
    const auto edit = [&](const QString &caption, int row, int col, bool controllerData, QLabel **label = nullptr, bool dateField = false) {
        auto *l = new QLabel(caption, this);
        QLineEdit *e = dateField ? new TDBMaskEdit(this) : new QLineEdit(this);
        l->setBuddy(e);
        // Each field takes two layout columns, caption then editor: col 2 uses columns 4 and 5,
        // which leaves column 6 for the photo.
        panel->addWidget(l, row, col * 2);
        panel->addWidget(e, row, col * 2 + 1);
        if (label) *label = l;
        // textEdited comes from typing and not from setText, so filling the panel does not count
        // as an edit. controllerData is captured by value because the helper's arguments are gone
        // when the signal arrives.
        connect(e, &QLineEdit::textEdited, this, [this, controllerData] { changed(controllerData); });
        return e;
    };
    const auto combo = [&](QWidget *caption, int row, int col, bool controllerData) {
        panel->addWidget(caption, row, col * 2);
        auto *c = new QComboBox(this);
        // Only a label can have a buddy; a caption that is a button is just placed beside its box.
        // FormCreate later uses the buddy to find the caption of a field it hides.
        if (auto *l = qobject_cast<QLabel *>(caption)) l->setBuddy(c);
        c->setEditable(false);
        panel->addWidget(c, row, col * 2 + 1);
        // activated is sent for a choice by the operator, not when code sets the current text.
        connect(c, &QComboBox::activated, this, [this, controllerData] { changed(controllerData); });
        return c;
    };
    // Department, position and user field 3 take free text; a text not in its list is added
    // when the field is left.
    const auto label = [this](const QString &caption) { return new QLabel(caption, this); };
    const auto freeText = [&](QWidget *caption, int row, int col, const QString &table) {
        QComboBox *c = combo(caption, row, col, false);
        c->setEditable(true);
        // Without this the box would add a typed text to itself on Enter, and listLeft would then
        // find it in the list and never pass it to holders_.
        c->setInsertPolicy(QComboBox::NoInsert);
        // The line edit exists only once the box is editable, so these connections must come after
        // setEditable. The activated signal wired by combo still covers a pick from the list.
        connect(c->lineEdit(), &QLineEdit::textEdited, this, [this] { changed(false); });
        connect(c->lineEdit(), &QLineEdit::editingFinished, this, [this, c, table] { listLeft(c, table); });
        return c;
    };
    StaffEdit = edit(QStringLiteral("Staff #"), 0, 0, true, &StaffLabel);
    CardEdit = edit(QStringLiteral("Card #"), 0, 1, true);
    PinEdit = edit(QStringLiteral("Pin #"), 0, 2, true);
    NameEdit = edit(QStringLiteral("Name"), 1, 0, false);
    StartEdit = edit(QStringLiteral("Start"), 1, 1, true, nullptr, true);
    ExpiryEdit = edit(QStringLiteral("Expiry"), 1, 2, true, nullptr, true);
    for (QLineEdit *e : {StartEdit, ExpiryEdit}) e->setInputMask(HolderDateMask(false));
    // The level and list captions are buttons that open their editors.
    DoorButton = new QPushButton(InIntern(26, QStringLiteral("Access Level")), this);
    FloorButton = new QPushButton(InIntern(28, QStringLiteral("Floor Access")), this);
    DeptButton = new QPushButton(InIntern(72, QStringLiteral("De&partment")), this);
    PosButton = new QPushButton(InIntern(73, QStringLiteral("Pos&ition")), this);
    User3Label = label(QStringLiteral("User 3"));
    DoorLevelCombo = combo(DoorButton, 2, 0, true);
    FloorLevelCombo = combo(FloorButton, 2, 1, true);
    DeptCombo = freeText(DeptButton, 3, 0, QStringLiteral("user1"));
    PosCombo = freeText(PosButton, 3, 1, QStringLiteral("user2"));
    User3Combo = freeText(User3Label, 4, 0, QStringLiteral("user3"));
    User4Edit = edit(QStringLiteral("User 4"), 4, 1, false, &User4Label);
    SecondCardEdit = edit(QStringLiteral("2nd Card #"), 5, 0, true);
    SecondLevelCombo = combo(label(QStringLiteral("Time Zone for 2nd Card")), 5, 1, true);
    // Two fields to a row from row 8 on: n = 3 lands in row 9, second pair of columns. Captions
    // stay empty until showUserFields sets them.
    for (int n = 0; n < 4; ++n) UFEdit[n] = edit(QString(), 8 + n / 2, n % 2, false, &UFLabel[n]);
    CardEdit->installEventFilter(this);
    connect(DeptButton, &QPushButton::clicked, this, [this] {
        TDeptForm form(db_, QStringLiteral("User1"), this);
        ShowModal(form);
        reloadLists();
    });
    connect(PosButton, &QPushButton::clicked, this, [this] {
        TDeptForm form(db_, QStringLiteral("User2"), this);
        ShowModal(form);
        reloadLists();
    });
    // The level editors belong to the access rights side.
    connect(DoorButton, &QPushButton::clicked, this, [this] {
        // The access windows are an optional service; without it the click only reloads the lists.
        if (IAccessWindows *windows = Service<IAccessWindows>()) windows->OpenDoorLevels(DoorLevelCombo->currentText());
        reloadLists();
    });
    connect(FloorButton, &QPushButton::clicked, this, [this] {
        if (IAccessWindows *windows = Service<IAccessWindows>()) windows->OpenFloorLevels(FloorLevelCombo->currentText());
        reloadLists();
    });
    AntiPBCheck = new QCheckBox(QStringLiteral("Anti-passback"), this);
    AlwaysActiveCheck = new QCheckBox(QStringLiteral("Always Active"), this);
    AreaLabel = new QLabel(this);
    TransLabel = new QLabel(this);
    Image1 = new QLabel(this);
    Image1->setFixedSize(100, 120);
    Image1->setScaledContents(true);
    // A label has no double-click signal, so eventFilter watches for the event.
    Image1->installEventFilter(this);
    panel->addWidget(Image1, 0, 6, 6, 1);
    panel->addWidget(new QLabel(InIntern(128, QStringLiteral("Area")), this), 7, 0);
    panel->addWidget(AreaLabel, 7, 1);
    panel->addWidget(new QLabel(InIntern(74, QStringLiteral("Transaction")), this), 7, 2);
    panel->addWidget(TransLabel, 7, 3);
    panel->addWidget(AntiPBCheck, 6, 0, 1, 2);
    panel->addWidget(AlwaysActiveCheck, 6, 2, 1, 2);
    connect(AntiPBCheck, &QCheckBox::clicked, this, [this] { changed(false); });
    connect(AlwaysActiveCheck, &QCheckBox::clicked, this, [this] {
        // The mark is kept in holders_ and not in the panel record. MarkTouched tells showPanel's
        // area look-up that the operator set it by hand; setChecked sends no clicked signal, so
        // filling the panel does not touch it.
        holders_.AlwaysActiveMark = AlwaysActiveCheck->isChecked();
        holders_.MarkTouched = true;
        changed(false);
    });
    auto *buttons = new QHBoxLayout;
    auto *extra = new QHBoxLayout;
    top->addLayout(extra);
    top->addLayout(buttons);
    // Makes a button wired to a member function. A text number of 0 takes the caption as written,
    // without asking InIntern.
    const auto button = [&](QHBoxLayout *row, int text, const char *caption, void (TSQL_CardHolderDlg::*click)()) {
        auto *b = new QPushButton(text > 0 ? InIntern(text, QLatin1String(caption)) : QString::fromLatin1(caption), this);
        row->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, click] { (this->*click)(); });
        return b;
    };
    AddButton = button(buttons, 63, "Add", &TSQL_CardHolderDlg::AddButtonClick);
    DelButton = button(buttons, 58, "De&l", &TSQL_CardHolderDlg::DeleteButtonClick);
    UpdateButton = button(buttons, 132, "Upda&te", &TSQL_CardHolderDlg::UpdateButtonClick);
    SendButton = button(buttons, 133, "Se&nd", &TSQL_CardHolderDlg::SendButtonClick);
    BatchButton = button(buttons, 131, "&Batch", &TSQL_CardHolderDlg::BatchButtonClick);
    SearchButton = button(buttons, 134, "Search", &TSQL_CardHolderDlg::SearchButtonClick);
    PrefButton = button(buttons, 40, "Pref.", &TSQL_CardHolderDlg::PreferenceButtonClick);
    ReportButton = button(buttons, 5, "Rep&ort", &TSQL_CardHolderDlg::PrintButtonClick);
    TempButton = new QPushButton(InIntern(135, QStringLiteral("Temp")), this);
    buttons->addWidget(TempButton);
    CloseButton = button(buttons, 41, "Clos&e", &TSQL_CardHolderDlg::CloseButtonClick);
    // Escape does what the Close button does, wherever the focus is in the window: cancels an
    // edit, else closes it.
    EscapeClicks(this, CloseButton);
    PhotoButton = new QPushButton(InIntern(130, QStringLiteral("Photo")), this);
    CamButton = new QPushButton(QStringLiteral("Ca&mera"), this);
    extra->addWidget(PhotoButton);
    extra->addWidget(CamButton);
    VCardButton = button(extra, 0, "Visitor Cards", &TSQL_CardHolderDlg::VCard_BtnClick);
    ToExcelButton = button(extra, 0, "To Excel", &TSQL_CardHolderDlg::ToExcelBtnClick);
    FromExcelButton = button(extra, 0, "From Excel", &TSQL_CardHolderDlg::FromExcelBtnClick);
    extra->addStretch(1);
    connect(TempButton, &QPushButton::clicked, this, [this] {
        // The operator answers the temporary card dialog with the line free; its sends are
        // the job on the line.
        const std::optional<TTempCardOutcome> answer = holders_.AskTempCard();
        if (!answer) return;
        // The outcome is copied into the job, since the job may wait for its turn and run after
        // this handler has returned.
        onLine(QStringLiteral("temporary card"), [this, lent = *answer] {
            holders_.GiveTempCard(lent);
            RefreshView();
        });
    });
    connect(PhotoButton, &QPushButton::clicked, this, [this] {
        if (holders_.PickPhoto()) showPicture(HolderPhotoPath(holders_.PhotoFileName));
    });
    connect(CamButton, &QPushButton::clicked, this, [this] {
        // The typed fields go into the panel record first, so CameraPhoto works with what is on
        // the screen.
        takePanel();
        if (holders_.CameraPhoto()) showPicture(GuardedJoin(HolderPhotoFolder(), holders_.PhotoFileName));
    });
    connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // Sorting moves the current row and refreshes the panel, which would overwrite typed
        // values, so a title click does nothing during an edit.
        if (holders_.Editing || holders_.ButtonsOff) return;
        if (holders_.TitleClick(GridModel->Field(column))) {
            holders_.RefreshRecordtoEdits();
            RefreshView();
        }
    });
    // A double click gives the whole window to the grid, or brings the record panel back.
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this] { RecordPanel->setVisible(RecordPanel->isHidden()); });
    connect(Grid->horizontalHeader(), &QHeaderView::sectionMoved, this, [this] { holders_.ColumnsMoved = true; });
    connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
        // Rows selected by code while showing_ is set must not move holders_, and during an edit
        // the record must stay on the holder being edited.
        if (showing_ || holders_.Editing || !current.isValid()) return;
        holders_.GoTo(current.row());
        showPanel();
    });
    holders_.Hooks.Focus = [this](THolderField f) { focusField(f); };
    holders_.Hooks.ButtonsChanged = [this] { refreshButtons(); };
    // Lets other code announce that the list has changed. During an edit the list is not reopened,
    // so the edited record keeps its place.
    HolderListChanged = [this] {
        if (!holders_.Editing) {
            holders_.OpenList();
            holders_.RefreshRecordtoEdits();
        }
        RefreshView();
    };
    Create();
}

// Work on the line is ended first because its jobs use holders_ and the widgets. The callbacks are
// then cleared, since they capture this and must not be called while the members are being taken
// down.
TSQL_CardHolderDlg::~TSQL_CardHolderDlg()
{
    work_.EndNow();
    HolderListChanged = nullptr;
    holders_.Hooks.ButtonsChanged = nullptr;
    holders_.Hooks.Focus = nullptr;
}

// Opens the desk reader when the setting is on and the service is there; closeEvent closes it
// under the same test.
void TSQL_CardHolderDlg::FormShow()
{
    if (IDeskReader *desk = IniCfg.Cards.UX787Reader ? Service<IDeskReader>() : nullptr) desk->Open();
}

// Prepares holders_ first, because the captions and enabled states read below are its results,
// then shows or hides fields by the settings. An exception is logged and skips the remaining
// steps, but the window still opens.
void TSQL_CardHolderDlg::FormCreate()
{
    try {
        // Password mode hides only the display; text() still gives takePanel the real number.
        PinEdit->setEchoMode(PinHidden ? QLineEdit::Password : QLineEdit::Normal);
        if (IntlMode) {
            setWindowTitle(GetIText(23));
            TitlePanel->setText(GetIText(23));
        }
        holders_.FormCreate();
        StaffLabel->setText(holders_.StaffCaption);
        DeptButton->setText(holders_.DeptCaption);
        PosButton->setText(holders_.PosCaption);
        DeptButton->setEnabled(holders_.DeptButtonEnabled);
        DeptCombo->setEnabled(holders_.DeptButtonEnabled);
        showUserFields();
        const bool second = SecondCardOn;
        SecondCardEdit->setVisible(second);
        SecondLevelCombo->setVisible(second);
        // A caption goes with its field.
        for (QLabel *l : findChildren<QLabel *>())
            if (l->buddy() == SecondCardEdit || l->buddy() == SecondLevelCombo) l->setVisible(second);
        CardEdit->setMaxLength(TenDigitCard ? 10 : 6);
        AntiPBCheck->setVisible(IniCfg.Cards.CardBasedBits);
        AlwaysActiveCheck->setVisible(CardInactiveDays >= 1);
        TempButton->setVisible(IniCfg.AccessReport.TemporaryCard);
        CamButton->setVisible(NetEdition);
        // The spreadsheet pair belongs to the networked edition's [Cards] Excel.
        ToExcelButton->setVisible(IniCfg.Cards.Excel && NetEdition);
        FromExcelButton->setVisible(IniCfg.Cards.Excel && NetEdition);
        VCardButton->setVisible(VisitorListOn);
        RefreshView();
        // Comes after RefreshView so that the order and widths are applied to the columns of the
        // freshly reset model.
        applyColumnLayout();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Card.FCr>") + ExceptionText(e));
    }
}

// Takes the user field captions from holders_ and hides the fields without one. Mode 4 shows the
// four extension fields; in the other modes those are hidden and user fields 3 and 4 follow their
// own captions. It runs again after a preference change, as the captions may differ then.
void TSQL_CardHolderDlg::showUserFields()
{
    holders_.ShowUserFields();
    const bool extension = CardUserFieldsOn == 4;
    // An empty caption hides its field.
    for (int n = 0; n < 4; ++n) {
        UFLabel[n]->setText(holders_.UFCaption[n]);
        UFLabel[n]->setVisible(extension && !holders_.UFCaption[n].isEmpty());
        // isVisibleTo gives the state the label will have once the window is shown; isVisible
        // would be false here while the window is still being created.
        UFEdit[n]->setVisible(UFLabel[n]->isVisibleTo(this));
    }
    if (!extension) {
        User3Label->setText(holders_.User3Caption);
        User4Label->setText(holders_.User4Caption);
        User3Label->setVisible(!holders_.User3Caption.isEmpty());
        User3Combo->setVisible(!holders_.User3Caption.isEmpty());
        User4Label->setVisible(!holders_.User4Caption.isEmpty());
        User4Edit->setVisible(!holders_.User4Caption.isEmpty());
    }
    GridModel->TitlesChanged();
}

// Called after a list or level editor closes, since its entries may have changed. showPanel then
// refills the boxes and sets the fields from the panel record again.
void TSQL_CardHolderDlg::reloadLists()
{
    holders_.ReloadLists();
    showPanel();
}

// Puts the saved column order, widths, titles and visibility on the grid. Columns are matched by
// field name regardless of case, and a saved field the model does not have is skipped. With no
// saved layout the grid stays as it is.
void TSQL_CardHolderDlg::applyColumnLayout()
{
    const QVector<TGridColumn> columns = holders_.LoadColumnLayout();
    if (columns.isEmpty()) return;
    QHeaderView *header = Grid->horizontalHeader();
    // Keeps these moves from reaching the sectionMoved handler, which would record them as the
    // operator's own.
    const QSignalBlocker block(header);
    for (int visual = 0; visual < columns.size(); ++visual) {
        const TGridColumn &c = columns[visual];
        int logical = -1;
        for (int i = 0; i < GridModel->columnCount(); ++i)
            if (GridModel->Field(i).compare(c.Field, Qt::CaseInsensitive) == 0) logical = i;
        if (logical < 0) continue;
        // moveSection wants visual positions, not logical ones. Working from left to right leaves
        // the placed columns settled: with A, B, C and a saved order C, A, B, moving C from 2 to 0
        // gives C, A, B and the next two moves change nothing.
        header->moveSection(header->visualIndex(logical), visual);
        // A hidden section measures 0, so a 0 means no known width and must not be applied.
        if (c.Width > 0) header->resizeSection(logical, c.Width);
        header->setSectionHidden(logical, !c.Visible);
        if (!c.Title.isEmpty() && logical < holders_.GridTitles.size()) holders_.GridTitles[logical] = c.Title;
    }
    GridModel->TitlesChanged();
}

// Reads the layout in visual order, so a column's place in the result is its place on the screen,
// which is how applyColumnLayout reads it back.
QVector<TGridColumn> TSQL_CardHolderDlg::GridColumns() const
{
    QVector<TGridColumn> columns;
    const QHeaderView *header = Grid->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        // value() gives an empty title when there is none for this column, where indexing would go
        // out of range.
        columns.append({GridModel->Field(logical), holders_.GridTitles.value(logical), header->sectionSize(logical),
                        !header->isSectionHidden(logical)});
    }
    return columns;
}

// Resetting the model and selecting a row both change the current index; showing_ keeps that from
// being taken for the operator moving to another holder.
void TSQL_CardHolderDlg::refreshGrid()
{
    showing_ = true;
    GridModel->Reset();
    selectCurrentRow();
    showing_ = false;
}

void TSQL_CardHolderDlg::selectCurrentRow()
{
    // The earlier value is restored instead of false, because refreshGrid calls this with showing_
    // already set and still relies on it.
    const bool was = showing_;
    showing_ = true;
    if (holders_.RowCount() > 0) {
        // A holder found further down was read by the look-up; the grid shows those rows too.
        GridModel->Sync();
        // Made after Sync, since an index for a row the model does not yet report would be
        // invalid.
        const QModelIndex at = GridModel->index(holders_.CurrentRow(), 0);
        Grid->setCurrentIndex(at);
        Grid->scrollTo(at);
    }
    showing_ = was;
}

// A missing or unreadable file leaves the pixmap null, which clears the photo of the holder shown
// before.
void TSQL_CardHolderDlg::showPicture(const QString &file)
{
    QPixmap picture;
    if (!file.isEmpty() && QFile::exists(file)) picture.load(file);
    Image1->setPixmap(picture);
}

// Fills the widgets from the panel record and the lists of holders_, replacing whatever was typed.
// It also looks up the holder's area, last transaction and photo.
void TSQL_CardHolderDlg::showPanel()
{
    showing_ = true;
    const THolderPanel &p = holders_.Panel;
    // Lists come before values: a list-only box can select a text only when the text is already
    // among its items.
    fillCombo(DoorLevelCombo, holders_.DoorLevels);
    fillCombo(FloorLevelCombo, holders_.FloorLevels);
    fillCombo(DeptCombo, holders_.Departments);
    fillCombo(PosCombo, holders_.Positions);
    fillCombo(User3Combo, holders_.User3List);
    fillCombo(SecondLevelCombo, holders_.DoorLevels);
    StaffEdit->setText(p.Staff);
    CardEdit->setText(p.Card);
    PinEdit->setText(p.Pin);
    NameEdit->setText(p.Name);
    StartEdit->setText(p.Start);
    ExpiryEdit->setText(p.Expiry);
    DoorLevelCombo->setCurrentText(p.DoorLevel);
    FloorLevelCombo->setCurrentText(p.FloorLevel);
    DeptCombo->setCurrentText(p.Department);
    PosCombo->setCurrentText(p.Position);
    User3Combo->setCurrentText(p.User3);
    User4Edit->setText(p.User4);
    SecondCardEdit->setText(p.SecondCard);
    SecondLevelCombo->setCurrentText(p.SecondLevel);
    for (int n = 0; n < 4; ++n) UFEdit[n]->setText(p.UF[n]);
    AntiPBCheck->setChecked(p.AntiPassback);
    AlwaysActiveCheck->setChecked(holders_.AlwaysActiveMark);
    StaffEdit->setReadOnly(holders_.StaffReadOnly);
    const int rows = holders_.RowCount();
    // An empty list leaves the title as it was.
    if (rows > 0) TitlePanel->setText(InIntern(23, QStringLiteral("Card Holder DB")) + QStringLiteral(" (") + QString::number(rows) + QLatin1Char(')'));
    const int row = holders_.CurrentRow();
    // The location column is named with an underscore on the server database and with a space
    // otherwise, so the name is chosen by the kind of database.
    const TSqlAreaPanel area = SqlUpdateArea(
        db_, {p.Staff, holders_.Cell(row, db_.Kind() == DbKind::Server ? QStringLiteral("last_location") : QStringLiteral("last location")),
              holders_.Cell(row, QStringLiteral("last_transaction")), p.Photo, holders_.MarkTouched});
    // When the look-up sets no area, both labels keep their earlier text.
    if (area.AreaSet) {
        AreaLabel->setText(area.Area);
        TransLabel->setText(area.Transaction);
    }
    showPicture(rows > 0 ? area.PhotoFile : QString());
    showing_ = false;
}

// The reverse of showPanel. It is called at the click, before a job is queued, so the job works
// with the values the operator saw then.
void TSQL_CardHolderDlg::takePanel()
{
    THolderPanel &p = holders_.Panel;
    p.Staff = StaffEdit->text();
    p.Card = CardEdit->text();
    p.Pin = PinEdit->text();
    p.Name = NameEdit->text();
    p.Start = StartEdit->text();
    p.Expiry = ExpiryEdit->text();
    p.DoorLevel = DoorLevelCombo->currentText();
    p.FloorLevel = FloorLevelCombo->currentText();
    p.Department = DeptCombo->currentText();
    p.Position = PosCombo->currentText();
    p.User3 = User3Combo->currentText();
    p.User4 = User4Edit->text();
    p.SecondCard = SecondCardEdit->text();
    p.SecondLevel = SecondLevelCombo->currentText();
    for (int n = 0; n < 4; ++n) p.UF[n] = UFEdit[n]->text();
    p.AntiPassback = AntiPBCheck->isChecked();
    holders_.AlwaysActiveMark = AlwaysActiveCheck->isChecked();
}

// holders_ alone decides what is enabled; this only copies its answer to the widgets. It is also
// the ButtonsChanged hook, so a state change inside holders_ shows at once.
void TSQL_CardHolderDlg::refreshButtons()
{
    const TSqlEditorButtons b = holders_.Buttons();
    UpdateButton->setEnabled(b.Update);
    AddButton->setEnabled(b.Add);
    DelButton->setEnabled(b.Del);
    SendButton->setEnabled(b.Send);
    BatchButton->setEnabled(b.Batch);
    SearchButton->setEnabled(b.Search);
    PrefButton->setEnabled(b.Pref);
    ReportButton->setEnabled(b.Report);
    TempButton->setEnabled(b.Temp);
    Grid->setEnabled(b.Grid);
    CloseButton->setEnabled(b.Close);
    CloseButton->setText(b.CloseCaption);
}

// Redraws everything from holders_. Typed values not yet taken by takePanel are lost, so during an
// edit it fits only after a save or when the edit is given up.
void TSQL_CardHolderDlg::RefreshView()
{
    refreshGrid();
    showPanel();
    refreshButtons();
}

// Notes an edit by the operator. The controller mark is set on each such change, even late in an
// edit, while the switch of the buttons is asked for only until Editing is on.
void TSQL_CardHolderDlg::changed(bool controllerData)
{
    if (showing_) return;
    if (controllerData) ControllerDataChanged = true;
    if (!holders_.Editing) holders_.RefreshButtons(true);
}

// Offers a new free text to its list when the field is left. Nothing happens while code fills the
// box, once the window has closed, for a blank text, or for one already listed; "Sales " is
// trimmed and matches "Sales". If holders_ accepts the text, the box is refilled.
void TSQL_CardHolderDlg::listLeft(QComboBox *box, const QString &table)
{
    if (showing_ || closed_ || box->currentText().trimmed().isEmpty() || box->findText(box->currentText().trimmed()) >= 0) return;
    const QString text = box->currentText().trimmed();
    if (holders_.ListValueLeft(table, text)) {
        showing_ = true;
        fillCombo(box, table == QLatin1String("user1") ? holders_.Departments
                       : table == QLatin1String("user2") ? holders_.Positions
                                                         : holders_.User3List);
        // fillCombo put back the text as typed; this replaces it with the trimmed form that was
        // passed to the list.
        box->setCurrentText(text);
        showing_ = false;
    }
}

// Lets holders_ point the operator to a field without knowing the widgets. None leaves the focus
// where it is.
void TSQL_CardHolderDlg::focusField(THolderField field)
{
    QWidget *w = nullptr;
    switch (field) {
    case THolderField::Staff: w = StaffEdit; break;
    case THolderField::Card: w = CardEdit; break;
    case THolderField::Pin: w = PinEdit; break;
    case THolderField::Position: w = PosCombo; break;
    case THolderField::SecondCard: w = SecondCardEdit; break;
    case THolderField::StartDate: w = StartEdit; break;
    case THolderField::ExpiryDate: w = ExpiryEdit; break;
    case THolderField::Name: w = NameEdit; break;
    case THolderField::None: break;
    }
    if (w) w->setFocus();
}

void TSQL_CardHolderDlg::AddButtonClick()
{
    holders_.AddButtonClick();
    showPanel();
    refreshButtons();
    // Entry starts at the staff number, because an empty card field copies it when entered.
    StaffEdit->setFocus();
}

void TSQL_CardHolderDlg::UpdateButtonClick()
{
    takePanel();
    onLine(QStringLiteral("card holder save"), [this] {
        // A save redraws the whole view. After a refusal only the card number is taken back from
        // the panel record, so the other fields keep what was typed and can be corrected.
        const bool saved = holders_.UpdateButtonClick();
        if (saved) RefreshView();
        else CardEdit->setText(holders_.Panel.Card);
        refreshButtons();
    });
}

// The delete may still be waiting for the line when this returns, so nothing here may rely on its
// result; the view is refreshed inside the jobs.
void TSQL_CardHolderDlg::DeleteButtonClick()
{
    DeleteHolderOnLine(
        this, holders_, [this](const QString &what, std::function<void()> op) { onLine(what, std::move(op)); }, [this] { RefreshView(); });
}

void TSQL_CardHolderDlg::SendButtonClick()
{
    takePanel();
    onLine(QStringLiteral("card send"), [this] {
        // The panel is not redrawn after a send, only the buttons.
        holders_.SendButtonClick();
        refreshButtons();
    });
}
// The one way to the line for this window. Work passed here is known to work_, so closeEvent can
// wait for it and the destructor can end it.
void TSQL_CardHolderDlg::onLine(const QString &what, std::function<void()> op)
{
    work_.Run(Line, what, std::move(op));
}


// True from holders_ means the window may close, though closeEvent can still put that off.
// Otherwise it stays open, and the panel is drawn again from the record.
void TSQL_CardHolderDlg::CloseButtonClick()
{
    if (holders_.CloseButtonClick()) {
        close();
        return;
    }
    showPanel();
    refreshButtons();
}

void TSQL_CardHolderDlg::SearchButtonClick()
{
    TSearchCardForm dlg(db_, this);
    if (ShowModal(dlg) != QDialog::Accepted) return;
    // Card number, staff number, name, and the second card when second cards may repeat.
    static const char kinds[] = {'C', 'S', 'N', 'D'};
    // In the same order as kinds, so one index serves both: kind 1 searches 'S' with the staff
    // text.
    const QString texts[] = {dlg.SearchCard->text(), dlg.SearchStaff->text(), dlg.SearchName->text(), dlg.SearchCard2->text()};
    const int kind = dlg.Kind();
    // The range is tested before kind is used as an index, and kind 3 is dropped unless repeated
    // second cards are allowed.
    if (kind < 0 || kind > 3 || (kind == 3 && !SCAllowDupOn)) return;
    if (holders_.Search(QLatin1Char(kinds[kind]), texts[kind])) {
        // The list itself is unchanged, so moving the selection is enough and the model need not
        // be reset. A search without a hit leaves the view alone.
        selectCurrentRow();
        showPanel();
        refreshButtons();
    }
}

void TSQL_CardHolderDlg::PreferenceButtonClick()
{
    TCardPrefDlg dlg(db_, this);
    ShowModal(dlg);
    // The controls read below belong to the SQL form and start as null pointers, so the form must
    // be tested first.
    if (!dlg.SettingChanged() || !dlg.SqlForm()) return;
    holders_.PreferencesSaved(dlg.CheckBox1->isChecked(), dlg.ComboBox1->currentIndex(), dlg.ComboBox1->currentText(),
                              dlg.Edit1->text(), dlg.Edit2->text());
    showUserFields();
    RefreshView();
}

void TSQL_CardHolderDlg::BatchButtonClick()
{
    TBatchSelForm dlg(db_, this);
    // Lets the dialog bring this window up to date while it is still open.
    dlg.RefreshEditor = [this] {
        holders_.OpenList();
        holders_.RefreshRecordtoEdits();
        RefreshView();
    };
    ShowModal(dlg);
    if (dlg.CardsChanged) holders_.MapRefreshNeeded = true;
}

void TSQL_CardHolderDlg::PrintButtonClick() { holders_.PrintButtonClick(); }

// Runs one export or import and returns its outcome only when the worker has finished. The locals
// are shared with the worker by reference, so this function must not return earlier, not even
// after Cancel.
TSheetOutcome TSQL_CardHolderDlg::runSheetJob(const QString &caption,
                                              const std::function<TSheetOutcome(const QString &, TSheetRun &)> &job)
{
    // The sheet work runs on a worker with its own connection; this window keeps drawing
    // and shows the progress. A second click, or closing the editor, waits for it.
    sheetBusy_ = true;
    ToExcelButton->setEnabled(false);
    FromExcelButton->setEnabled(false);
    TSheetRun run;
    TSheetOutcome outcome;
    QString failure;
    bool finished = false;
    // A range of 0 to 0 shows a busy bar until the worker reports a total.
    QProgressDialog progress(caption, QStringLiteral("Cancel"), 0, 0, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // Otherwise the dialog would hide itself on reaching the maximum, although the worker may
    // still be finishing.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // Cancel only raises a flag for the job to read; the loop below goes on until the job has
    // ended.
    connect(&progress, &QProgressDialog::canceled, this, [&run] { run.cancel = true; });
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(100);
    connect(&tick, &QTimer::timeout, this, [&] {
        const int total = run.total.load();
        if (total > 0 && progress.maximum() != total) progress.setMaximum(total);
        // Held at the total, as the two counters are read separately: done 205 of 200 shows as
        // 200.
        if (total > 0) progress.setValue(std::min(run.done.load(), total));
    });
    RunOnOwnConnection(
        db_, this, [&outcome, &run, &job](const QString &connection) { outcome = job(connection, run); },
        [&](const QString &why) {
            failure = why;
            finished = true;
            loop.quit();
        });
    tick.start();
    progress.show();
    // If the end was already reported, quit() came before exec() and had no effect, so entering
    // the loop would wait forever.
    if (!finished) loop.exec();
    tick.stop();
    progress.close();
    // A message from the job itself is more exact and is kept; the general failure text is used
    // only when there is none.
    if (!failure.isEmpty() && outcome.message.isEmpty()) {
        outcome.message = failure;
        outcome.failed = true;
    }
    ToExcelButton->setEnabled(true);
    FromExcelButton->setEnabled(true);
    sheetBusy_ = false;
    return outcome;
}

void TSQL_CardHolderDlg::ToExcelBtnClick()
{
    if (sheetBusy_) return;
    const TSheetOutcome outcome = runSheetJob(QStringLiteral("To Excel"), [this](const QString &connection, TSheetRun &run) {
        return excel_.ExportOn(connection, run);
    });
    QString message;
    // FinishExport runs first and fills the message. A successful export is reported too when it
    // has something to say.
    if (!excel_.FinishExport(outcome, message) || !message.isEmpty()) MsgBox::Inform(QString(), message, MsgBox::Warning);
}

void TSQL_CardHolderDlg::FromExcelBtnClick()
{
    // The busy test comes first, so no confirmation is asked while another sheet run is going on.
    if (sheetBusy_ || !excel_.ConfirmImport()) return;
    const TSheetOutcome outcome = runSheetJob(QStringLiteral("From Excel"), [this](const QString &connection, TSheetRun &run) {
        return excel_.ImportOn(connection, run);
    });
    MsgBox::Inform(QString(), excel_.FinishImport(outcome));
    // The list is read again whatever the outcome, and RefreshView comes last because it draws
    // from what the two calls leave in holders_.
    holders_.OpenList();
    holders_.RefreshRecordtoEdits();
    RefreshView();
}

void TSQL_CardHolderDlg::VCard_BtnClick()
{
    // The dialog titles itself with the number of visitor cards and presets the first one.
    TVCardForm dlg(db_, this);
    ShowModal(dlg);
    // Without a change to visitor cards the list need not be read again, and the current row
    // stays.
    if (!dlg.VisitorChanged()) return;
    holders_.OpenList();
    holders_.RefreshRecordtoEdits();
    RefreshView();
}

void TSQL_CardHolderDlg::Image1DblClick()
{
    if (holders_.Image1DblClick()) {
        // During an edit only the picture is replaced, as a full refresh would discard the typed
        // fields.
        if (holders_.Editing) showPicture(HolderPhotoPath(holders_.PhotoFileName)); // a picture was picked instead
        else RefreshView();
    }
}

bool TSQL_CardHolderDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Image1 && event->type() == QEvent::MouseButtonDblClick) {
        Image1DblClick();
        return true;
    }
    // Entering an empty card number offers the staff number.
    if (watched == CardEdit && event->type() == QEvent::FocusIn && CardEdit->text().isEmpty() && !CardEdit->isReadOnly()) {
        // setText does not send textEdited, so the offered number does not start an edit by
        // itself. It is selected so that typing replaces it.
        CardEdit->setText(StaffEdit->text());
        CardEdit->selectAll();
    }
    // The focus event is passed on, since the field still needs it; only the photo's double click
    // is consumed.
    return QWidget::eventFilter(watched, event);
}

void TSQL_CardHolderDlg::closeEvent(QCloseEvent *event)
{
    // A sheet run or a send still going on works on the editor's state; it ends (or is
    // cancelled) first, and a send's end closes the window.
    if (work_.PutOffClose(event)) return;
    // Unlike work on the line, a sheet run does not close the window when it ends; the operator
    // has to close it again.
    if (sheetBusy_) {
        event->ignore();
        return;
    }
    if (!closed_) {
        // Set before the work, so a second close event does not repeat it even after an exception,
        // and listLeft adds nothing while the window goes down.
        closed_ = true;
        try {
            holders_.SaveColumnLayout(GridColumns());
            holders_.TidyUpBeforeClose();
            if (IDeskReader *desk = IniCfg.Cards.UX787Reader ? Service<IDeskReader>() : nullptr) desk->Close();
        } catch (const std::exception &e) {
            // A failure here is logged and the window closes all the same.
            DText(999, QStringLiteral("<Card.FCl>") + ExceptionText(e));
        }
    }
    event->accept();
}
