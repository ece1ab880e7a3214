#include "cards/forms/SQLCardHolderDlg.h"

#include "cards/DeviceFamilyLinks.h"
#include "cards/SqlCardCompanions.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Clock.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QItemSelectionModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {
void fillCombo(QComboBox *box, const QStringList &items)
{
    const QString keep = box->currentText();
    box->clear();
    box->addItems(items);
    box->setCurrentText(keep);
}
} // namespace

TSQL_CardHolderDlg::TSQL_CardHolderDlg(StationDb &db, TUserCommands &commands, TOneCardSender &sender,
                                       const TSqlCardHolderHooks &hooks, QWidget *parent)
    : QWidget(parent, Qt::Window), db_(db), holders_(db, commands, sender)
{
    holders_.Hooks = hooks;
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
    Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 4);
    Grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    top->addWidget(Grid, 1);
    auto *panel = new QGridLayout;
    top->addLayout(panel);
    // Fields the controllers hold mark the holder for sending; the others only enable Update.
    const auto edit = [&](const QString &caption, int row, int col, bool controllerData, QLabel **label = nullptr) {
        auto *l = new QLabel(caption, this);
        auto *e = new QLineEdit(this);
        panel->addWidget(l, row, col * 2);
        panel->addWidget(e, row, col * 2 + 1);
        if (label) *label = l;
        connect(e, &QLineEdit::textEdited, this, [this, controllerData] { changed(controllerData); });
        return e;
    };
    const auto combo = [&](const QString &caption, int row, int col, bool controllerData) {
        panel->addWidget(new QLabel(caption, this), row, col * 2);
        auto *c = new QComboBox(this);
        c->setEditable(false);
        panel->addWidget(c, row, col * 2 + 1);
        connect(c, &QComboBox::activated, this, [this, controllerData] { changed(controllerData); });
        return c;
    };
    StaffEdit = edit(QStringLiteral("Staff #"), 0, 0, true, &StaffLabel);
    CardEdit = edit(QStringLiteral("Card #"), 0, 1, true);
    PinEdit = edit(QStringLiteral("Pin #"), 0, 2, true);
    NameEdit = edit(QStringLiteral("Name"), 1, 0, false);
    StartEdit = edit(QStringLiteral("Start"), 1, 1, true);
    ExpiryEdit = edit(QStringLiteral("Expiry"), 1, 2, true);
    DoorLevelCombo = combo(QStringLiteral("Access Level"), 2, 0, true);
    FloorLevelCombo = combo(QStringLiteral("Floor Access"), 2, 1, true);
    DeptCombo = combo(QStringLiteral("De&partment"), 3, 0, false);
    PosCombo = combo(QStringLiteral("P&osition"), 3, 1, false);
    User3Combo = combo(QStringLiteral("User 3"), 4, 0, false);
    User4Edit = edit(QStringLiteral("User 4"), 4, 1, false);
    SecondCardEdit = edit(QStringLiteral("2nd Card #"), 5, 0, true);
    SecondLevelCombo = combo(QStringLiteral("Time Zone for 2nd Card"), 5, 1, true);
    AntiPBCheck = new QCheckBox(QStringLiteral("Anti-passback"), this);
    AlwaysActiveCheck = new QCheckBox(QStringLiteral("Always Active"), this);
    AreaLabel = new QLabel(this);
    TransLabel = new QLabel(this);
    panel->addWidget(new QLabel(InIntern(128, QStringLiteral("Area")), this), 7, 0);
    panel->addWidget(AreaLabel, 7, 1);
    panel->addWidget(new QLabel(InIntern(74, QStringLiteral("Transaction")), this), 7, 2);
    panel->addWidget(TransLabel, 7, 3);
    panel->addWidget(AntiPBCheck, 6, 0, 1, 2);
    panel->addWidget(AlwaysActiveCheck, 6, 2, 1, 2);
    connect(AntiPBCheck, &QCheckBox::clicked, this, [this] { changed(false); });
    connect(AlwaysActiveCheck, &QCheckBox::clicked, this, [this] {
        holders_.AlwaysActiveMark = AlwaysActiveCheck->isChecked();
        holders_.MarkTouched = true;
        changed(false);
    });
    auto *buttons = new QHBoxLayout;
    top->addLayout(buttons);
    AddButton = new QPushButton(QStringLiteral("&Add"), this);
    UpdateButton = new QPushButton(QStringLiteral("&Update"), this);
    DelButton = new QPushButton(QStringLiteral("&Del"), this);
    SendButton = new QPushButton(QStringLiteral("Se&nd"), this);
    CloseButton = new QPushButton(QStringLiteral("Clos&e"), this);
    TempButton = new QPushButton(QStringLiteral("&Temp"), this);
    PhotoButton = new QPushButton(QStringLiteral("P&hoto"), this);
    CamButton = new QPushButton(QStringLiteral("Ca&mera"), this);
    TempButton->setVisible(IniCfg.AccessReport.TemporaryCard);
    CamButton->setVisible(NetEdition);
    for (QPushButton *b : {AddButton, UpdateButton, DelButton, SendButton, TempButton, PhotoButton, CamButton, CloseButton})
        buttons->addWidget(b);
    connect(TempButton, &QPushButton::clicked, this, [this] {
        holders_.TempButtonClick();
        RefreshView();
    });
    connect(PhotoButton, &QPushButton::clicked, this, [this] {
        if (holders_.PickPhoto()) refreshButtons();
    });
    connect(CamButton, &QPushButton::clicked, this, [this] {
        if (holders_.CameraPhoto()) refreshButtons();
    });
    connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (holders_.Editing || holders_.ButtonsOff) return;
        if (holders_.TitleClick(GridModel->Field(column))) {
            holders_.RefreshRecordtoEdits();
            RefreshView();
        }
    });
    connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    connect(UpdateButton, &QPushButton::clicked, this, [this] { UpdateButtonClick(); });
    connect(DelButton, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
    connect(SendButton, &QPushButton::clicked, this, [this] { SendButtonClick(); });
    connect(CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
    connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
        if (showing_ || holders_.Editing || !current.isValid()) return;
        holders_.GoTo(current.row());
        showPanel();
    });
    holders_.Hooks.Focus = [this](THolderField f) { focusField(f); };
    HolderListChanged = [this] {
        if (!holders_.Editing) {
            holders_.OpenList();
            holders_.RefreshRecordtoEdits();
        }
        RefreshView();
    };
    FormCreate();
}

TSQL_CardHolderDlg::~TSQL_CardHolderDlg() { HolderListChanged = nullptr; }

void TSQL_CardHolderDlg::FormCreate()
{
    try {
        PinEdit->setEchoMode(PinHidden ? QLineEdit::Password : QLineEdit::Normal);
        if (IntlMode) {
            setWindowTitle(GetIText(23));
            TitlePanel->setText(GetIText(23));
            AddButton->setText(GetIText(63));
            DelButton->setText(GetIText(58));
            UpdateButton->setText(GetIText(132));
            SendButton->setText(GetIText(133));
        }
        holders_.FormCreate();
        StaffLabel->setText(holders_.StaffCaption);
        DeptCombo->setEnabled(holders_.DeptButtonEnabled);
        const bool second = SecondCardOn;
        SecondCardEdit->setVisible(second);
        SecondLevelCombo->setVisible(second);
        CardEdit->setMaxLength(TenDigitCard ? 10 : 6);
        AntiPBCheck->setVisible(IniCfg.Cards.CardBasedBits);
        AlwaysActiveCheck->setVisible(CardInactiveDays >= 1);
        RefreshView();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Card.FCr>") + ExceptionText(e));
    }
}

void TSQL_CardHolderDlg::refreshGrid()
{
    showing_ = true;
    GridModel->Reset();
    selectCurrentRow();
    showing_ = false;
}

void TSQL_CardHolderDlg::selectCurrentRow()
{
    const bool was = showing_;
    showing_ = true;
    if (holders_.RowCount() > 0) {
        // A holder found further down was read by the look-up; the grid shows those rows too.
        GridModel->Sync();
        const QModelIndex at = GridModel->index(holders_.CurrentRow(), 0);
        Grid->setCurrentIndex(at);
        Grid->scrollTo(at);
    }
    showing_ = was;
}

void TSQL_CardHolderDlg::showPanel()
{
    showing_ = true;
    const THolderPanel &p = holders_.Panel;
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
    AntiPBCheck->setChecked(p.AntiPassback);
    AlwaysActiveCheck->setChecked(holders_.AlwaysActiveMark);
    StaffEdit->setReadOnly(holders_.StaffReadOnly);
    const TSqlAreaPanel area = SqlUpdateArea(db_, {p.Staff, holders_.Cell(holders_.CurrentRow(), db_.Kind() == DbKind::Server ? QStringLiteral("last_location") : QStringLiteral("last location")),
                                                   holders_.Cell(holders_.CurrentRow(), QStringLiteral("last_transaction")), p.Photo,
                                                   holders_.MarkTouched});
    if (area.AreaSet) {
        AreaLabel->setText(area.Area);
        TransLabel->setText(area.Transaction);
    }
    showing_ = false;
}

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
    p.AntiPassback = AntiPBCheck->isChecked();
    holders_.AlwaysActiveMark = AlwaysActiveCheck->isChecked();
}

void TSQL_CardHolderDlg::refreshButtons()
{
    const bool editing = holders_.Editing, off = holders_.ButtonsOff;
    UpdateButton->setEnabled(editing && !off);
    for (QPushButton *b : {AddButton, DelButton, SendButton, TempButton}) b->setEnabled(!editing && !off);
    CloseButton->setText(editing ? (IntlMode ? GetIText(14) : QStringLiteral("&Cancel"))
                                 : (IntlMode ? GetIText(41) : QStringLiteral("Clos&e")));
}

void TSQL_CardHolderDlg::RefreshView()
{
    refreshGrid();
    showPanel();
    refreshButtons();
}

void TSQL_CardHolderDlg::changed(bool controllerData)
{
    if (showing_) return;
    if (controllerData) ControllerDataChanged = true;
    holders_.Editing = true;
    refreshButtons();
}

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
    case THolderField::None: break;
    }
    if (w) w->setFocus();
}

void TSQL_CardHolderDlg::AddButtonClick()
{
    holders_.AddButtonClick();
    showPanel();
    refreshButtons();
    StaffEdit->setFocus();
}

void TSQL_CardHolderDlg::UpdateButtonClick()
{
    takePanel();
    const bool saved = holders_.UpdateButtonClick();
    if (saved) RefreshView();
    else CardEdit->setText(holders_.Panel.Card);
    refreshButtons();
}

void TSQL_CardHolderDlg::DeleteButtonClick()
{
    holders_.DeleteButtonClick();
    RefreshView();
}

void TSQL_CardHolderDlg::SendButtonClick()
{
    takePanel();
    refreshButtons();
    holders_.SendButtonClick();
    refreshButtons();
}

void TSQL_CardHolderDlg::CloseButtonClick()
{
    if (holders_.CloseButtonClick()) {
        close();
        return;
    }
    showPanel();
    refreshButtons();
}

void TSQL_CardHolderDlg::closeEvent(QCloseEvent *event)
{
    if (!closed_) {
        closed_ = true;
        try {
            holders_.TidyUpBeforeClose();
            ScanningOn = SavedScanningOn;
            if (IniCfg.Cards.UX787Reader) UX787_Close();
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<Card.FCl>") + ExceptionText(e));
        }
    }
    event->accept();
}
