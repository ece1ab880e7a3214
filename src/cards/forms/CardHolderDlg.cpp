/*
 * Builds the window's widgets in code and keeps them in step with holders_, which holds the table
 * and its edit state. User input goes down through calls such as FieldEdited, DateEdited and
 * SecondCardEdited; the way back is RefreshView, which redraws grid, panel and buttons from the
 * table. The table's current record is the shared state: choosing a grid row moves it, and the
 * panel then shows that record. The flags showing_ and fillingGrid_ mark redraws made by the code,
 * so that their signals are not taken for user input. Saves, deletes, sends and temporary cards go
 * through onLine, and closeEvent lets such a job end before it shuts the form down.
 */
#include "cards/forms/CardHolderDlg.h"

#include "access/AccessWindows.h"
#include "cards/CardHolderDialogs.h"
#include "cards/DeviceFamilyLinks.h"
#include "cards/SqlCardHolders.h"
#include "cards/forms/BatchDlgs.h"
#include "cards/forms/CardPrefDlg.h"
#include "cards/forms/HolderDeleteOnLine.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/forms/WindowLineJob.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/ReportWindows.h"
#include "cards/CardHolderDialogs.h"
#include "core/TypedServices.h"
#include "platform/forms/DataControls.h"
#include <QPointer>
#include "core/StationServices.h"
#include "platform/forms/ModalDialog.h"
#include "platform/forms/EscapeKey.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <optional>

namespace {
// Gives the grid heading for a table field. A text number above 0 goes through InIntern with the
// English default, so staff_number becomes InIntern(71, "Staff Number"); number 0 skips that call,
// so FirstName is headed "First Name" as it stands.
QString fieldTitle(const QString &field)
{
    static const QMap<QString, std::pair<int, const char *>> titles{
        {QStringLiteral("staff_number"), {71, "Staff Number"}},  {QStringLiteral("card_number"), {70, "Card Number"}},
        {QStringLiteral("name"), {75, "Name"}},                  {QStringLiteral("access_level"), {26, "Door Accessibility"}},
        {QStringLiteral("floor_access"), {28, "Floor Accessibility"}}, {QStringLiteral("user1"), {72, "Department"}},
        {QStringLiteral("user2"), {73, "Position"}},             {QStringLiteral("starting_date"), {136, "Starting Date"}},
        {QStringLiteral("expiry_date"), {137, "Expiry Date"}},   {QStringLiteral("FirstName"), {0, "First Name"}},
        {QStringLiteral("LastName"), {0, "Last Name"}}};
    const auto t = titles.value(field, {0, ""});
    // A field missing from the map gets the empty default, and its own field name then serves as
    // the heading.
    if (!t.second[0]) return field;
    return t.first ? InIntern(t.first, QLatin1String(t.second)) : QLatin1String(t.second);
}
} // namespace

TCardHolderDlg::TCardHolderDlg(StationDb &db, TUserCommands &commands, TOneCardSender &sender, QWidget *parent)
    : TFormBase(parent, Qt::Window), holders_(db, commands, sender), db_(db), commands_(commands)
{
    setObjectName(QStringLiteral("CardHolderDlg"));
    // Closing only hides the window. The object stays until its owner deletes it, so closeEvent
    // must do the closing work itself and not leave it to the destructor.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(InIntern(23, QStringLiteral("Card Holders")));
    auto *top = new QVBoxLayout(this);
    TitlePanel = new QLabel(windowTitle(), this);
    top->addWidget(TitlePanel);
    RecordPanel = new QWidget(this);
    auto *panel = new QGridLayout(RecordPanel);
    top->addWidget(RecordPanel);
    // The two date fields are mask edits of the record, as the window's description has them.
    const auto edit = [&](const QString &caption, const QString &field, int row, int col, bool dateField = false) {
        auto *label = new QLabel(caption, RecordPanel);
        // Each logical column takes two grid columns, caption then editor: col 1 gives grid
        // columns 2 and 3.
        panel->addWidget(label, row, col * 2);
        QLineEdit *e = dateField ? new TDBMaskEdit(RecordPanel) : new QLineEdit(RecordPanel);
        // The buddy link is more than a keyboard shortcut: FormCreate follows it to find the
        // caption of a field it hides.
        label->setBuddy(e);
        panel->addWidget(e, row, col * 2 + 1);
        // An empty field name means that the caller connects the editor itself, as the two date
        // fields do through DateEdited.
        if (!field.isEmpty())
            connect(e, &QLineEdit::textEdited, this, [this, field](const QString &t) {
                if (!showing_) holders_.FieldEdited(field, t);
            });
        return e;
    };
    StaffEdit = edit(InIntern(71, QStringLiteral("Staff #")), QStringLiteral("staff_number"), 0, 0);
    CardEdit = edit(InIntern(70, QStringLiteral("Card #")), QStringLiteral("card_number"), 0, 1);
    PinEdit = edit(InIntern(129, QStringLiteral("PIN")), QStringLiteral("pin"), 0, 2);
    // The single name and the first/last name pair are all built here on the same row; FormCreate
    // later shows one form or the other according to FirstLastNames.
    NameEdit = edit(InIntern(75, QStringLiteral("Name")), QStringLiteral("name"), 1, 0);
    FirstNameEdit = edit(QStringLiteral("First Name"), QStringLiteral("FirstName"), 1, 1);
    LastNameEdit = edit(QStringLiteral("Last Name"), QStringLiteral("LastName"), 1, 2);
    // One caption serves both dates, so the expiry editor beside it has an empty one. YmdDates
    // chooses the caption's text number as well as the input mask, and the two must agree on the
    // order of the date parts.
    StartEdit = edit(InIntern(YmdDates ? 849 : 97, QStringLiteral("Starting / Expiry Date")), QString(), 2, 0, true);
    ExpiryEdit = edit(QString(), QString(), 2, 1, true);
    for (QLineEdit *e : {StartEdit, ExpiryEdit}) e->setInputMask(HolderDateMask(YmdDates));
    connect(StartEdit, &QLineEdit::textEdited, this, [this](const QString &t) { holders_.DateEdited(true, t); });
    connect(ExpiryEdit, &QLineEdit::textEdited, this, [this](const QString &t) { holders_.DateEdited(false, t); });
    connect(CardEdit, &QLineEdit::editingFinished, this, [this] {
        // Only an emptied card box is handled here. CardEntered may change the record, so the
        // panel is drawn again, and selecting the text lets the next typed digits replace what is
        // shown.
        if (CardEdit->text().isEmpty()) {
            holders_.CardEntered();
            showPanel();
            CardEdit->selectAll();
        }
    });
    // Makes a button and list pair in one grid position. The button goes back through the pointer
    // argument because the list is already the return value.
    const auto combo = [&](QPushButton **button, const QString &caption, const QString &field, int row, int col, bool editable) {
        *button = new QPushButton(caption, RecordPanel);
        panel->addWidget(*button, row, col * 2);
        auto *c = new QComboBox(RecordPanel);
        c->setEditable(editable);
        panel->addWidget(c, row, col * 2 + 1);
        connect(c, &QComboBox::textActivated, this, [this, field](const QString &t) {
            if (!showing_) holders_.FieldEdited(field, t);
        });
        // An editable list has two ways to change, choosing and typing, and both must reach
        // FieldEdited. A list that is not editable has no line edit, so lineEdit() would be null
        // there.
        if (editable)
            connect(c->lineEdit(), &QLineEdit::textEdited, this, [this, field](const QString &t) {
                if (!showing_) holders_.FieldEdited(field, t);
            });
        return c;
    };
    DoorLevelCombo = combo(&DoorButton, InIntern(26, QStringLiteral("Door Accessibility")), QStringLiteral("access_level"), 3, 0, false);
    FloorLevelCombo = combo(&FloorButton, InIntern(28, QStringLiteral("Floor Accessibility")), QStringLiteral("floor_access"), 3, 1, false);
    DeptCombo = combo(&DeptButton, InIntern(72, QStringLiteral("Department")), QStringLiteral("user1"), 4, 0, true);
    PosCombo = combo(&PosButton, InIntern(73, QStringLiteral("Position")), QStringLiteral("user2"), 4, 1, true);
    QPushButton *user3Button = nullptr;
    User3Combo = combo(&user3Button, QString(), QStringLiteral("user3"), 5, 0, true);
    // The combo helper makes a button for every list, but user3 has nothing to open. Its button is
    // left flat and disabled, and User3Label is placed in the same cell to carry the caption.
    user3Button->setFlat(true);
    user3Button->setEnabled(false);
    User3Label = new QLabel(RecordPanel);
    User4Label = new QLabel(RecordPanel);
    // The caption is empty because it comes from the settings: showPanel writes it into
    // User4Label, which lies in the same cell.
    User4Edit = edit(QString(), QStringLiteral("user4"), 5, 1);
    panel->addWidget(User3Label, 5, 0);
    panel->addWidget(User4Label, 5, 2);
    // These two controls are built without the helpers because they are not separate fields of the
    // record. A change in either one passes both values to SecondCardEdited, so number and level
    // stay together.
    SecondCardEdit = new QLineEdit(RecordPanel);
    SecondCardEdit->setMaxLength(6);
    SecondLevelCombo = new QComboBox(RecordPanel);
    auto *secondCardCaption = new QLabel(QStringLiteral("2nd Card #"), RecordPanel);
    secondCardCaption->setBuddy(SecondCardEdit);
    panel->addWidget(secondCardCaption, 6, 0);
    panel->addWidget(SecondCardEdit, 6, 1);
    auto *secondLevelCaption = new QLabel(QStringLiteral("Time Zone for 2nd Card"), RecordPanel);
    secondLevelCaption->setBuddy(SecondLevelCombo);
    panel->addWidget(secondLevelCaption, 6, 2);
    panel->addWidget(SecondLevelCombo, 6, 3);
    const auto secondChanged = [this] {
        if (!showing_) holders_.SecondCardEdited(SecondCardEdit->text(), SecondLevelCombo->currentText());
    };
    connect(SecondCardEdit, &QLineEdit::textEdited, this, secondChanged);
    connect(SecondLevelCombo, &QComboBox::activated, this, secondChanged);
    ActY_BitB = new QPushButton(QStringLiteral("Always Active"), RecordPanel);
    ActN_BitB = new QPushButton(QStringLiteral("Always Active"), RecordPanel);
    // Both buttons share one cell and one action. showPanel shows at most one of them, chosen by
    // AlwaysActiveMark, so a click looks like the button changing its state.
    panel->addWidget(ActY_BitB, 7, 0);
    panel->addWidget(ActN_BitB, 7, 0);
    for (QPushButton *b : {ActY_BitB, ActN_BitB})
        connect(b, &QPushButton::clicked, this, [this] {
            holders_.ToggleAlwaysActive();
            showPanel();
        });
    PhotoButton = new QPushButton(InIntern(130, QStringLiteral("Photo")), RecordPanel);
    PhotoLabel = new QLabel(RecordPanel);
    PhotoLabel->setFixedSize(96, 120);
    AreaLabel = new QLabel(RecordPanel);
    TransLabel = new QLabel(RecordPanel);
    panel->addWidget(PhotoButton, 0, 6);
    panel->addWidget(PhotoLabel, 1, 6, 4, 1);
    panel->addWidget(new QLabel(InIntern(128, QStringLiteral("Area")), RecordPanel), 7, 2);
    panel->addWidget(AreaLabel, 7, 3);
    panel->addWidget(new QLabel(InIntern(74, QStringLiteral("Transaction")), RecordPanel), 7, 4);
    panel->addWidget(TransLabel, 7, 5);
    connect(PhotoButton, &QPushButton::clicked, this, [this] { DBImage1Click(); });
    // Typing has already stored the text through FieldEdited; leaving the box adds the question
    // whether a new entry belongs in the list.
    connect(DeptCombo->lineEdit(), &QLineEdit::editingFinished, this, [this] { listExit(DeptCombo, QStringLiteral("user1")); });
    connect(PosCombo->lineEdit(), &QLineEdit::editingFinished, this, [this] { listExit(PosCombo, QStringLiteral("user2")); });
    connect(User3Combo->lineEdit(), &QLineEdit::editingFinished, this, [this] { listExit(User3Combo, QStringLiteral("user3")); });
    // The list editors and the access level windows of their own subsystems, by name.
    connect(DeptButton, &QPushButton::clicked, this, [this] {
        if (ICardHolderDialogs *dialogs = Service<ICardHolderDialogs>()) dialogs->OpenListEditor(QStringLiteral("User1"), QString());
        // The list is read again once the editor call returns, so that entries changed there can
        // be chosen here. showPanel then refills the boxes and puts the record's own value back.
        holders_.Departments = BatchTagList(db_, QStringLiteral("user1"));
        showPanel();
    });
    connect(PosButton, &QPushButton::clicked, this, [this] {
        if (ICardHolderDialogs *dialogs = Service<ICardHolderDialogs>())
            dialogs->OpenListEditor(QStringLiteral("User2"), InIntern(73, QStringLiteral("Position List")));
        holders_.Positions = BatchTagList(db_, QStringLiteral("user2"));
        showPanel();
    });
    connect(DoorButton, &QPushButton::clicked, this, [this] {
        // The level shown in the list is handed over, so the level window can open on it.
        if (IAccessWindows *windows = Service<IAccessWindows>()) windows->OpenDoorLevels(DoorLevelCombo->currentText());
        holders_.DoorLevels = BatchTagList(db_, QStringLiteral("accmain"));
        showPanel();
    });
    connect(FloorButton, &QPushButton::clicked, this, [] {
        if (IAccessWindows *windows = Service<IAccessWindows>()) windows->OpenFloorLevels({});
    });

    DBGrid1 = new QTableWidget(this);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    top->addWidget(DBGrid1, 1);
    // Whatever moves the grid's current row (a click, the arrow keys, a search, the desk
    // reader's look-up) makes that holder the record the panel shows and the buttons act on.
    connect(DBGrid1, &QTableWidget::currentCellChanged, this, [this](int row) {
        // Three cases must not move the table: a refill of the grid, a grid with no current row
        // (row is -1), and a record being edited, which a move would take away from under the
        // typed text.
        if (fillingGrid_ || row < 0 || !holders_.Browsing()) return;
        // Grid rows count from 0 and records from 1, so row 4 is record 5. When the table already
        // stands there, nothing is loaded again.
        if (holders_.CardTable.RecNo() == row + 1) return;
        holders_.CardTable.SetRecNo(row + 1);
        holders_.RecordToPanel();
        showPanel();
    });
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { DBGrid1TitleClick(c); });
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this] { DBGrid1DblClick(); });

    auto *buttons = new QHBoxLayout;
    top->addLayout(buttons);
    const auto button = [&](int id, const char *caption) {
        auto *b = new QPushButton(InIntern(id, QLatin1String(caption)), this);
        buttons->addWidget(b);
        return b;
    };
    TempButton = button(135, "Temp");
    AddButton = button(63, "Add");
    DelButton = button(58, "De&l");
    UpdateButton = button(132, "Upda&te");
    SendButton = button(133, "Se&nd");
    BatchButton = button(131, "&Batch");
    SearchButton = button(134, "Search");
    PrefButton = button(40, "Pref.");
    ReportButton = button(5, "Rep&ort");
    CloseButton = button(41, "Clos&e");
    connect(TempButton, &QPushButton::clicked, this, [this] { TempButtonClick(); });
    connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    connect(DelButton, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
    connect(UpdateButton, &QPushButton::clicked, this, [this] { UpdateButtonClick(); });
    connect(SendButton, &QPushButton::clicked, this, [this] { SendButtonClick(); });
    connect(BatchButton, &QPushButton::clicked, this, [this] { BatchButtonClick(); });
    connect(SearchButton, &QPushButton::clicked, this, [this] { SearchButtonClick(); });
    connect(PrefButton, &QPushButton::clicked, this, [this] { PreferenceButtonClick(); });
    connect(ReportButton, &QPushButton::clicked, this, [this] { PrintButtonClick(); });
    connect(CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
    // Escape does what the Close button does, wherever the focus is in the window: cancels an
    // edit, else closes it.
    EscapeClicks(this, CloseButton);

    // The editor reaches the window only through these hooks: it can ask for the focus on a field
    // and report a change of state. They are in place before Create, so that start-up can already
    // use them.
    holders_.Hooks.Focus = [this](THolderField f) { focusField(f); };
    holders_.Hooks.StateChanged = [this] { refreshButtons(); };
    Create();
}

TCardHolderDlg::~TCardHolderDlg()
{
    // The order matters. The running job ends first, because it uses the editor; then the hooks
    // and the table's state handler are cleared, so that nothing calls back into a window half
    // taken down.
    work_.EndNow();
    holders_.Hooks = TParadoxHolderHooks{};
    holders_.CardTable.OnStateChange = nullptr;
}

// Names the grid's columns in order. refreshGrid uses the list for headings and cells, and
// DBGrid1TitleClick turns a clicked column back into a field with it, so all of them must take the
// order from here.
QStringList TCardHolderDlg::gridFields() const
{
    QStringList f{QStringLiteral("staff_number"), QStringLiteral("card_number")};
    if (FirstLastNames)
        f << QStringLiteral("FirstName") << QStringLiteral("LastName");
    else
        f << QStringLiteral("name");
    f << QStringLiteral("access_level") << QStringLiteral("floor_access") << QStringLiteral("user1") << QStringLiteral("user2")
      << QStringLiteral("starting_date") << QStringLiteral("expiry_date");
    // The grid holds ten columns at most. With the single name there are nine so far and user3
    // fits as the tenth; with first and last name there are already ten and it is left out.
    if (holders_.ShowUserFields().User3 && f.size() < 10) f << QStringLiteral("user3");
    return f;
}

void TCardHolderDlg::FormCreate()
{
    // If the editor's own start fails, the window is left as built: no field is hidden or shown
    // and the list is not filled.
    if (!holders_.FormCreate()) return;
    for (QLineEdit *e : {FirstNameEdit, LastNameEdit}) e->setVisible(FirstLastNames);
    // A caption goes with its field.
    for (QLabel *l : RecordPanel->findChildren<QLabel *>()) {
        // The second card's captions are treated like the name captions, so no label is left
        // standing beside a hidden editor.
        if (l->buddy() == FirstNameEdit || l->buddy() == LastNameEdit) l->setVisible(FirstLastNames);
        if (l->buddy() == SecondCardEdit || l->buddy() == SecondLevelCombo) l->setVisible(SecondCardOn);
    }
    NameEdit->setVisible(!FirstLastNames);
    SecondCardEdit->setVisible(SecondCardOn);
    SecondLevelCombo->setVisible(SecondCardOn);
    TempButton->setVisible(IniCfg.AccessReport.TemporaryCard);
    RefreshView();
}

void TCardHolderDlg::FormShow()
{
    holders_.FormShow();
    // Once for the window's life, however often it is shown: its close gives the bar back once.
    if (!mainPanelHidden_) {
        mainPanelHidden_ = true;
        ShowMainPanel(false);
    }
    // The desk reader is opened only when the setting asks for it and the service is present;
    // otherwise desk is null and the step is passed over.
    if (IDeskReader *desk = IniCfg.Cards.UX787Reader ? Service<IDeskReader>() : nullptr) desk->Open();
    RefreshView();
}

void TCardHolderDlg::RefreshView()
{
    // The grid comes first because filling it walks the whole table. It puts the table back on its
    // record at the end, and only then can the panel read the right values.
    refreshGrid();
    showPanel();
    refreshButtons();
}

void TCardHolderDlg::refreshGrid()
{
    const QStringList fields = gridFields();
    // Clearing and filling the grid can change its current cell. The flag keeps the row handler
    // from moving the table meanwhile, and the rollback object resets it on every way out, the
    // early return included.
    const QScopedValueRollback filling(fillingGrid_, true);
    DBGrid1->clear();
    DBGrid1->setColumnCount(int(fields.size()));
    QStringList titles;
    for (const QString &f : fields)
        titles << (f == QLatin1String("user3") ? holders_.ShowUserFields().User3Caption : fieldTitle(f));
    DBGrid1->setHorizontalHeaderLabels(titles);
    TTable &t = holders_.CardTable;
    // With the table closed only the headings are set, since there are no records to walk.
    if (!t.Active()) {
        DBGrid1->resizeColumnsToContents();
        return;
    }
    // The walk below uses the same table as the panel and the buttons, so its position is kept
    // here and restored after the loop.
    const int at = t.RecNo();
    DBGrid1->setRowCount(t.RecordCount());
    int row = 0;
    for (t.First(); !t.Eof(); t.Next(), ++row) {
        const THolderRowColour colour =
            holders_.RowColour(t.FieldByName(QStringLiteral("expiry_date")).Value, t.FieldByName(QStringLiteral("access_level")).AsString());
        // The state of the holder colours the text of the whole row: red for expired, yellow for
        // no access, else the grid's own font colour. The background is the same for each row.
        const QColor text = colour == THolderRowColour::Expired ? Qt::red : colour == THolderRowColour::NoAccess ? Qt::yellow : CardGridFont;
        for (int c = 0; c < fields.size(); ++c) {
            const TField f = t.FieldByName(fields[c]);
            QString shown = f.AsString().trimmed();
            if (fields[c].endsWith(QLatin1String("_date"))) {
                const QDateTime d = f.AsDateTime();
                // The day 30 December 1899 counts as no date, just like an invalid one, and shows
                // as a blank cell.
                shown = d.isValid() && d.date() != QDate(1899, 12, 30) ? d.date().toString(holders_.DateFormat) : QString();
            }
            auto *item = new QTableWidgetItem(shown);
            item->setForeground(text);
            item->setBackground(CardGridBack);
            DBGrid1->setItem(row, c, item);
        }
    }
    t.SetRecNo(at);
    // Record numbers start at 1 and rows at 0, so record 5 selects row 4. fillingGrid_ is still
    // set here, so the selection does not load the record again.
    if (holders_.Browsing() && !t.Eof()) DBGrid1->selectRow(at - 1);
    // Every column as wide as its title and its widest entry; the grid scrolls sideways.
    DBGrid1->resizeColumnsToContents();
}

// Copies the current record and the editor's own values into the controls. It only reads the
// record; input travels the other way through the signal handlers, which showing_ holds back until
// the end.
void TCardHolderDlg::showPanel()
{
    showing_ = true;
    TParadoxCardHolders &h = holders_;
    const auto value = [&h](const QString &field) {
        try {
            // The end-of-table test counts only while browsing. During an edit or an add, the
            // values must come from the record being typed, wherever the table stands.
            if (h.CardTable.DataState() == TDataSetState::Inactive || (h.Browsing() && h.CardTable.Eof())) return QString();
            return h.CardTable.FieldByName(field).AsString().trimmed();
        } catch (const std::exception &) {
            return QString();
        }
    };
    StaffEdit->setText(value(QStringLiteral("staff_number")));
    CardEdit->setText(value(QStringLiteral("card_number")));
    PinEdit->setText(value(QStringLiteral("pin")));
    NameEdit->setText(value(QStringLiteral("name")));
    if (FirstLastNames) {
        FirstNameEdit->setText(value(QStringLiteral("FirstName")));
        LastNameEdit->setText(value(QStringLiteral("LastName")));
    }
    // The dates come from the editor's texts and not from the table, because a half-typed date
    // cannot be held in a date field.
    StartEdit->setText(h.StartText);
    ExpiryEdit->setText(h.ExpiryText);
    const auto fill = [](QComboBox *box, const QStringList &items, const QString &current) {
        box->clear();
        box->addItems(items);
        // In an editable box this shows the record's value even when the list does not hold it.
        box->setCurrentText(current);
    };
    fill(DoorLevelCombo, h.DoorLevels, value(QStringLiteral("access_level")));
    fill(FloorLevelCombo, h.FloorLevels, value(QStringLiteral("floor_access")));
    fill(DeptCombo, h.Departments, value(QStringLiteral("user1")));
    fill(PosCombo, h.Positions, value(QStringLiteral("user2")));
    fill(User3Combo, h.User3List, value(QStringLiteral("user3")));
    User4Edit->setText(value(QStringLiteral("user4")));
    fill(SecondLevelCombo, h.DoorLevels, h.SecondLevel);
    SecondCardEdit->setText(h.SecondCard);
    const TUserFieldView view = h.ShowUserFields();
    DeptCombo->setVisible(view.Department);
    DeptButton->setVisible(view.Department);
    PosCombo->setVisible(view.Position);
    PosButton->setVisible(view.Position);
    User3Label->setText(view.User3Caption);
    User3Label->setVisible(view.User3);
    User3Combo->setVisible(view.User3);
    User4Label->setText(view.User4Caption);
    User4Label->setVisible(view.User4);
    User4Edit->setVisible(view.User4);
    // With CardInactiveDays at 0 the mark has no use here, and both buttons stay hidden.
    const bool activity = CardInactiveDays > 0;
    ActY_BitB->setVisible(activity && h.AlwaysActiveMark);
    ActN_BitB->setVisible(activity && !h.AlwaysActiveMark);
    const THolderArea area = h.UpdateArea();
    AreaLabel->setText(area.Area);
    TransLabel->setText(area.Transaction);
    // The picture keeps its proportions within 96 by 120: one of 300 by 400 is scaled by 0.30 to
    // 90 by 120. Without a file name an empty pixmap clears the picture of the holder shown
    // before.
    PhotoLabel->setPixmap(area.PhotoFile.isEmpty() ? QPixmap() : QPixmap(area.PhotoFile).scaled(PhotoLabel->size(), Qt::KeepAspectRatio));
    showing_ = false;
}

// Update is the opposite of the others: it works only during an edit, while they and the grid need
// browsing. ButtonsOff overrides both states and also disables Close.
void TCardHolderDlg::refreshButtons()
{
    const bool browsing = holders_.Browsing();
    const bool off = holders_.ButtonsOff;
    for (QPushButton *b : {AddButton, DelButton, BatchButton, ReportButton, SearchButton, SendButton, PrefButton, TempButton})
        b->setEnabled(browsing && !off);
    DBGrid1->setEnabled(browsing && !off);
    UpdateButton->setEnabled(!browsing && !off);
    CloseButton->setEnabled(!off);
    CloseButton->setText(holders_.CloseCaption());
}

void TCardHolderDlg::focusField(THolderField field)
{
    QWidget *w = nullptr;
    switch (field) {
    case THolderField::Staff: w = StaffEdit; break;
    case THolderField::Card: w = CardEdit; break;
    case THolderField::Pin: w = PinEdit; break;
    case THolderField::StartDate: w = StartEdit; break;
    case THolderField::ExpiryDate: w = ExpiryEdit; break;
    case THolderField::SecondCard: w = SecondCardEdit; break;
    // The name field on screen depends on the name mode; a hidden editor could not take the focus.
    case THolderField::Name: w = FirstLastNames ? FirstNameEdit : NameEdit; break;
    default: break;
    }
    // A field without an editor in the switch leaves w null, and the focus stays where it is.
    if (w) w->setFocus();
}

void TCardHolderDlg::listExit(QComboBox *box, const QString &table)
{
    // While browsing there is no typed entry to confirm, and during a redraw the text comes from
    // the code.
    if (showing_ || holders_.Browsing()) return;
    if (holders_.ConfirmListEntry(table, box->currentText())) {
        // Clearing the box also loses its text, so the typed entry is kept and set again after the
        // list is refilled. FieldEdited already has it, and showing_ stops the refill from being
        // reported as another edit.
        const QString keep = box->currentText();
        showing_ = true;
        box->clear();
        box->addItems(table == QLatin1String("user1") ? holders_.Departments
                      : table == QLatin1String("user2") ? holders_.Positions
                                                        : holders_.User3List);
        box->setCurrentText(keep);
        showing_ = false;
    }
}

void TCardHolderDlg::AddButtonClick()
{
    holders_.AddButtonClick();
    showPanel();
    refreshButtons();
    StaffEdit->setFocus();
}

void TCardHolderDlg::UpdateButtonClick()
{
    onLine(QStringLiteral("card holder save"), [this] {
        // After a save the whole view is drawn again. If it was refused, only the buttons are
        // updated, so what the operator typed stays on screen for correction.
        if (holders_.UpdateButtonClick()) RefreshView();
        else refreshButtons();
    });
}

void TCardHolderDlg::DeleteButtonClick()
{
    // onLine and RefreshView are handed over as callbacks, so the delete flow can place its own
    // work on the line and redraw the window when needed.
    DeleteHolderOnLine(
        this, holders_, [this](const QString &what, std::function<void()> op) { onLine(what, std::move(op)); }, [this] { RefreshView(); });
}

void TCardHolderDlg::SendButtonClick()
{
    onLine(QStringLiteral("card send"), [this] { holders_.SendButtonClick(); });
}

void TCardHolderDlg::TempButtonClick()
{
    // The operator answers the temporary card dialog with the line free; its sends are the
    // job on the line.
    const std::optional<TTempCardOutcome> answer = holders_.AskTempCard();
    if (!answer) return;
    // The answer is copied into the job, because the job may run after this method has returned
    // and its local variables are gone.
    onLine(QStringLiteral("temporary card"), [this, lent = *answer] {
        if (holders_.GiveTempCard(lent)) RefreshView();
    });
}
void TCardHolderDlg::onLine(const QString &what, std::function<void()> op)
{
    work_.Run(Line, what, std::move(op));
}


void TCardHolderDlg::CloseButtonClick()
{
    // True means that the window may go, and close() leads on to closeEvent. Otherwise the press
    // ended an edit, and the stored values are drawn again.
    if (holders_.CloseButtonClick()) {
        close();
        return;
    }
    RefreshView();
}

void TCardHolderDlg::PreferenceButtonClick()
{
    // The copy must be taken before the dialog opens, since PreferencesSaved needs the old
    // settings to compare with the new ones.
    const TCardPrefs before = holders_.Prefs;
    TCardPrefDlg dlg(db_, this);
    ShowModal(dlg);
    if (dlg.SettingChanged()) holders_.PreferencesSaved(before);
    RefreshView();
}

void TCardHolderDlg::SearchButtonClick()
{
    TSearchCardForm dlg(db_, this);
    const TUserFieldView view = holders_.ShowUserFields();
    // The caption must be set before the dialog is shown, because the dialog reads it in its
    // showEvent.
    if (view.User3) dlg.SetUser3Caption(view.User3Caption);
    if (ShowModal(dlg) != QDialog::Accepted) return;
    // The number of the chosen kind picks the text and is also converted to TSearchKind, so array,
    // radio buttons and enum must keep one order: 0 card, 1 staff, 2 name. On local tables the
    // name is found in SearchName because the dialog's OK copies it there.
    const QString texts[] = {dlg.SearchCard->text(), dlg.SearchStaff->text(), dlg.SearchName->text(), dlg.SearchUDF1->text()};
    holders_.Search(TSearchKind(dlg.Kind()), texts[dlg.Kind()].trimmed());
    RefreshView();
}

void TCardHolderDlg::BatchButtonClick()
{
    TBatchSelForm dlg(db_, this);
    // Lets the batch dialog have this window's table read again while it is still open.
    dlg.RefreshEditor = [this] { holders_.CardTable.Refresh(); };
    ShowModal(dlg);
    RefreshView();
}

void TCardHolderDlg::PrintButtonClick()
{
    // The card report selection of the report windows.
    IReportWindows *reports = Service<IReportWindows>();
    if (!reports) return;
    const TCardPrefs &p = holders_.Prefs;
    // When inactive cards are tracked, the report opens on the "No Acc" level for both arguments;
    // otherwise it opens on the two user field captions from the preferences.
    if (CardInactiveDays > 0) reports->OpenCardReportOnLevels(QStringLiteral("No Acc"), QStringLiteral("No Acc"));
    else reports->OpenCardReportByUserFields(p.User1, p.User2);
}

void TCardHolderDlg::DBImage1Click()
{
    // The picture picker answers the chosen file name, or nothing.
    ICardHolderDialogs *dialogs = Service<ICardHolderDialogs>();
    if (!dialogs) return;
    // At the end of the table there is no record to read the present picture from, so the picker
    // starts with an empty name.
    const QString picked =
        dialogs->PickPicture(holders_.CardTable.Eof() ? QString() : holders_.CardTable.FieldByName(QStringLiteral("spare1")).AsString());
    if (picked.isEmpty()) return;
    // The file name is stored as an ordinary field edit, so it is saved or cancelled together with
    // the rest of the record.
    holders_.FieldEdited(QStringLiteral("spare1"), picked);
    showPanel();
}

void TCardHolderDlg::DBGrid1TitleClick(int column)
{
    // A column number outside the list gives an empty field name instead of an access beyond its
    // end.
    holders_.TitleClick(gridFields().value(column));
    RefreshView();
}

void TCardHolderDlg::DBGrid1DblClick()
{
    // A double click hides the record panel to give the list its room, and the next one brings it
    // back.
    RecordPanel->setVisible(!RecordPanel->isVisible());
}

void TCardHolderDlg::closeEvent(QCloseEvent *event)
{
    // A send still going on uses the editor's state: the window closes once it has ended.
    if (work_.PutOffClose(event)) return;
    // A window can be closed more than once, but its closing work runs a single time. An edit
    // still open is cancelled first, so FormClose meets a table without a pending record.
    if (!closed_) {
        closed_ = true;
        if (!holders_.Browsing()) holders_.CardTable.Cancel();
        holders_.FormClose();
        if (mainPanelHidden_) ShowMainPanel(true);
    }
    event->accept();
}
