/*
 * Shows the readers in a grid and lets the settings of the current one be changed, while data_
 * holds the rows and does the reading, sorting and saving. A row change made here goes through
 * SelectRow, which moves data_ first, then the grid, and then has DataChange refill the panel and
 * apply the limits of the controller type. With local tables a change by the user starts an edit,
 * which UpdateButtonClick saves and CloseButtonClick cancels; in sql_ mode there is no edit state
 * and Update stays enabled. OpenRdrDBForm hides parts of the main screen and closeEvent brings
 * them back. Commands, Engine and Line are filled in by the opener after construction, so the
 * constructor cannot use them.
 */
#include "readers/forms/RdrDBForm.h"

#include "access/ZoneWindows.h"
#include "comm/poll/CommEngine.h"
#include "core/CmsgLayout.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/ReportWindows.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "readers/CarParkWindow.h"
#include "platform/MessageBox.h"
#include "platform/forms/EscapeKey.h"
#include "platform/forms/ModalDialog.h"
#include "readers/ReaderWindows.h"
#include "readers/forms/RdrTransDlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

namespace {
// Colours of the settings file are stored blue-green-red.
QColor FromBGR(quint32 v) { return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)); }
} // namespace

TRdrDBForm::TRdrDBForm(StationDb &db, QWidget *parent) : QWidget(parent), db_(db), sql_(DBType == QLatin1String("S"))
{
    // Qt deletes the window once a close is accepted, so a pointer to it must not be used after
    // that unless it is guarded, for example by QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    try {
        // Created in the body because members are initialised in the order of their declaration:
        // data_ is declared before sql_, so in the initialiser list it would be built from an sql_
        // not yet set.
        data_ = std::make_unique<TRdrDB>(db, sql_);
        setWindowTitle(QStringLiteral("Reader DB"));
        resize(780, 560);
        CaptionPanel = new QLabel(InIntern(22, QStringLiteral("Reader DB")), this);
        CaptionPanel->setGeometry(0, 0, 780, 24);
        SettingsPanel = new QWidget(this);
        SettingsPanel->setGeometry(0, 24, 780, 195);

        // Captions and fields are direct children of SettingsPanel, so their coordinates count
        // from the panel's corner, they hide with it, and the loop that shifts the fields can find
        // them.
        auto label = [this](const QString &text, int x, int y, int w = 150) {
            auto *l = new QLabel(text, SettingsPanel);
            l->setGeometry(x, y, w, 20);
            return l;
        };
        auto edit = [this](int x, int y, int w = 120) {
            auto *e = new QLineEdit(SettingsPanel);
            e->setGeometry(x, y, w, 20);
            return e;
        };
        label(InIntern(60, QStringLiteral("Reader Name")), 8, 4);
        label(InIntern(226, QStringLiteral("Logical Point #")), 8, 26);
        label(InIntern(227, QStringLiteral("Controller Type")), 8, 48);
        label(InIntern(165, QStringLiteral("Description")), 8, 70);
        label(InIntern(304, QStringLiteral("Location Code")), 8, 92);
        TagLabel = label({}, 160, 4);
        LogicalPointLabel = label({}, 160, 26);
        TypeLabel = label({}, 160, 48);
        DescriptionLabel = label({}, 160, 70, 240);
        LocationLabel = label({}, 160, 92);
        PinOffsetLabel = label(InIntern(298, QStringLiteral("Pin Offset")), 330, 4);
        AutoLRLabel = label(InIntern(299, QStringLiteral("Auto Lock Release TZ")), 330, 26);
        AutoPinLabel = label(InIntern(300, QStringLiteral("Auto Pin Disabled TZ")), 330, 48);
        AntiPBDelayLabel = label(InIntern(301, QStringLiteral("Anti-PassBack Delay")), 330, 70);
        ResetTimeLabel = label(InIntern(302, QStringLiteral("Anti-Passback Reset Time")), 330, 92);
        LockReleaseLabel = label(InIntern(303, QStringLiteral("Lock Release Time")), 330, 114);
        SecondsLabel = label(InIntern(306, QStringLiteral("Seconds")), 540, 114, 60);
        RetryLabel = label(QStringLiteral("Keypad Lock Retry"), 330, 136);
        TimesLabel = label(QStringLiteral("Times"), 540, 136, 60);
        PinOffsetEdit = edit(480, 4, 50);
        AutoLRCombo = new QComboBox(SettingsPanel);
        AutoLRCombo->setGeometry(480, 26, 120, 20);
        AutoPinCombo = new QComboBox(SettingsPanel);
        AutoPinCombo->setGeometry(480, 48, 120, 20);
        LRDetailsButton = new QPushButton(InIntern(62, QStringLiteral("Details")), SettingsPanel);
        LRDetailsButton->setGeometry(604, 26, 60, 20);
        PinDetailsButton = new QPushButton(InIntern(62, QStringLiteral("Details")), SettingsPanel);
        PinDetailsButton->setGeometry(604, 48, 60, 20);
        AntiPBDelayEdit = edit(480, 70, 50);
        ResetTimeEdit = edit(480, 92, 50);
        // In a Qt input mask 9 is a required digit and 0 an optional one; the underscore after the
        // semicolon is the blank shown for an unfilled place. The colon is a fixed part of the
        // text, so text() returns it even when no digit was typed.
        ResetTimeEdit->setInputMask(QStringLiteral("90:00;_"));
        LockReleaseEdit = edit(480, 114, 50);
        // Both digits are optional here, so one digit or none can be entered.
        LockReleaseEdit->setInputMask(QStringLiteral("00;_"));
        RetryEdit = edit(480, 136, 50);
        // This text stays in the field whenever the retry count is not in use, since DataChange
        // overwrites it only under the condition that also makes the field visible.
        RetryEdit->setText(QStringLiteral("03"));
        // DataChange and UpdateButtonClick test the same condition before they load or save the
        // retry count; the three must change together.
        const bool retry = !sql_ && IniCfg.Options.KeylockRetry;
        for (QWidget *w : std::initializer_list<QWidget *>{RetryLabel, RetryEdit, TimesLabel}) w->setVisible(retry);

        // The fields right of the middle column of captions move right by as much as its
        // longest caption needs, so that no caption runs under its field.
        int captionWidth = 146;
        for (QLabel *l : {PinOffsetLabel, AutoLRLabel, AutoPinLabel, AntiPBDelayLabel, ResetTimeLabel, LockReleaseLabel, RetryLabel})
            captionWidth = qMax(captionWidth, l->sizeHint().width());
        // Captions start at 330 and fields at 480, so the basic width of 146 leaves a gap of 4. A
        // longest caption of 176 gives a shift of 30: the caption then ends at 506, the fields
        // start at 510, and the gap is kept.
        const int shift = captionWidth - 146;
        for (QLabel *l : {PinOffsetLabel, AutoLRLabel, AutoPinLabel, AntiPBDelayLabel, ResetTimeLabel, LockReleaseLabel, RetryLabel})
            l->resize(captionWidth, l->height());
        // Must run before the column of buttons is created, because buttonX already contains the
        // shift and those buttons would otherwise move twice. Only direct children are moved; the
        // inner widgets of a combo box travel with the box.
        for (QWidget *w : SettingsPanel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (w->x() >= 480) w->move(w->x() + shift, w->y());
        const int buttonX = 670 + shift;
        auto button = [this, buttonX](const QString &text, int y) {
            auto *b = new QPushButton(text, SettingsPanel);
            b->setGeometry(buttonX, y, 104, 22);
            return b;
        };
        PinButton = button(InIntern(254, QStringLiteral("Pin Code E&ntry")), 4);
        LogButton = button(InIntern(295, QStringLiteral("&Logged Transaction")), 30);
        AlarmButton = button(InIntern(296, QStringLiteral("Define Alar&m Transaction")), 56);
        FloorZoneButton = button(InIntern(27, QStringLiteral("&Floor Zones")), 82);
        TimeZoneButton = button(InIntern(25, QStringLiteral("Time &Zones")), 108);
        TimerButton = button(InIntern(24, QStringLiteral("&Timers")), 134);
        CarParkButton = button(InIntern(297, QStringLiteral("Car Par&k")), 160);
        // The column of buttons is as wide as its longest caption, and the window with it.
        int buttonWidth = 104;
        for (QPushButton *b : {PinButton, LogButton, AlarmButton, FloorZoneButton, TimeZoneButton, TimerButton, CarParkButton})
            buttonWidth = qMax(buttonWidth, b->sizeHint().width());
        for (QPushButton *b : {PinButton, LogButton, AlarmButton, FloorZoneButton, TimeZoneButton, TimerButton, CarParkButton})
            b->setGeometry(buttonX, b->y(), buttonWidth, 22);
        // The 6 is the right margin. Without a shift and with buttons of 104 the sum is 670 + 104
        // + 6 = 780, the basic width; a shift of 30 and buttons of 130 give 700 + 130 + 6 = 836.
        const int formWidth = qMax(780, buttonX + buttonWidth + 6);

        Grid = new QTableWidget(this);
        Grid->setGeometry(0, 219, formWidth, 179);
        Grid->setColumnCount(7);
        CaptionPanel->setFixedWidth(formWidth);
        // The panel has to grow with the form, since a child widget is clipped at its parent's
        // edge and the moved buttons would be cut off.
        SettingsPanel->setFixedWidth(formWidth);
        resize(formWidth, height());
        Grid->setHorizontalHeaderLabels(ReaderGridTitles(IntlMode));
        if (sql_) Grid->setColumnWidth(4, 120);
        Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        Grid->setSelectionMode(QAbstractItemView::SingleSelection);
        Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);

        auto bottom = [this](const QString &text, int x) {
            auto *b = new QPushButton(text, this);
            b->setGeometry(x, 410, 90, 25);
            return b;
        };
        PriorButton = bottom(QStringLiteral("<"), 8);
        NextButton = bottom(QStringLiteral(">"), 104);
        ReportButton = bottom(InIntern(5, QStringLiteral("Rep&ort")), 400);
        UpdateButton = bottom(InIntern(132, QStringLiteral("U&pdate")), 496);
        CloseButton = bottom(InIntern(41, QStringLiteral("Clos&e")), 592);
        ProgressForm = new TProgressStatusForm(this);
        ProgressForm->hide();

        // The download of changed zones may wait for its turn on the line after this window
        // closed: its progress goes to the window only while it is there.
        data_->Hooks.ShowProgress = [p = QPointer<TProgressStatusForm>(ProgressForm)](const QString &caption, const QString &text) {
            // The pointer becomes null by itself when the progress form is deleted with this
            // window. The hooks capture only that pointer and not the window, so a late call does
            // nothing.
            if (!p) return;
            p->setWindowTitle(caption);
            p->StatusPanel->setText(text);
            p->show();
        };
        data_->Hooks.SetProgress = [p = QPointer<TProgressStatusForm>(ProgressForm)](int percent) {
            if (p) p->ProgressBar->setValue(percent);
        };
        data_->Hooks.HideProgress = [p = QPointer<TProgressStatusForm>(ProgressForm)] {
            if (p) p->hide();
        };

        // Qt reports row -1 when no cell is current; SelectRow ignores it.
        connect(Grid, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) { SelectRow(row); });
        connect(Grid, &QTableWidget::cellDoubleClicked, this, [this] { GridDblClick(); });
        connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this, &TRdrDBForm::TitleClick);
        connect(LRDetailsButton, &QPushButton::clicked, this, [this] { DetailsClick(true); });
        connect(PinDetailsButton, &QPushButton::clicked, this, [this] { DetailsClick(false); });
        connect(PinButton, &QPushButton::clicked, this, &TRdrDBForm::PinButtonClick);
        connect(LogButton, &QPushButton::clicked, this, &TRdrDBForm::LogButtonClick);
        connect(AlarmButton, &QPushButton::clicked, this, &TRdrDBForm::AlarmButtonClick);
        connect(FloorZoneButton, &QPushButton::clicked, this, &TRdrDBForm::FloorZoneButtonClick);
        connect(TimeZoneButton, &QPushButton::clicked, this, &TRdrDBForm::TimeZoneButtonClick);
        connect(TimerButton, &QPushButton::clicked, this, &TRdrDBForm::TimerButtonClick);
        connect(CarParkButton, &QPushButton::clicked, this, &TRdrDBForm::CarParkButtonClick);
        connect(ReportButton, &QPushButton::clicked, this, &TRdrDBForm::ReportButtonClick);
        connect(UpdateButton, &QPushButton::clicked, this, &TRdrDBForm::UpdateButtonClick);
        connect(CloseButton, &QPushButton::clicked, this, &TRdrDBForm::CloseButtonClick);
        // Escape does what the Close button does, wherever the focus is in the window: cancels an
        // edit, else closes it.
        EscapeClicks(this, CloseButton);
        connect(PriorButton, &QPushButton::clicked, this, [this] { SelectRow(qMax(0, data_->CurrentRow() - 1)); });
        // Both buttons stop at the ends: with 5 rows and row 4 current, Next gives min(4, 5) = 4.
        // With no rows Next gives -1 and Prior 0, and SelectRow turns both down.
        connect(NextButton, &QPushButton::clicked, this, [this] { SelectRow(qMin(data_->RowCount() - 1, data_->CurrentRow() + 1)); });

        // With local tables the panel edits the row in place: any change starts an edit.
        for (QLineEdit *e : {PinOffsetEdit, AntiPBDelayEdit, ResetTimeEdit, LockReleaseEdit, RetryEdit})
            connect(e, &QLineEdit::textEdited, this, [this] { SetEditing(true); });
        // activated, like textEdited above, is sent only for a user's action. DataChange can
        // therefore fill the fields from the program without starting an edit.
        for (QComboBox *c : {AutoLRCombo, AutoPinCombo})
            connect(c, &QComboBox::activated, this, [this] { SetEditing(true); });

        if (!data_->Open()) CMessageDlg(QStringLiteral("Readers could not be read."), CmsgOkOnly);
        // The lists must be filled before the first SelectRow, because setCurrentText on a combo
        // box that is not editable can only pick an entry already in the list.
        for (QComboBox *c : {AutoLRCombo, AutoPinCombo}) c->addItems(data_->TimeZoneTags());
        fillGrid();
        SelectRow(0);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RdrDB.FCr> ") + ExceptionText(e));
    }
}

TRdrDBForm::~TRdrDBForm() = default;

// An alarmed row is red with local tables only. The test uses the raw state in column 5, not the
// text CellText makes of it, and a row without exactly seven texts gets the ordinary colour.
QColor TRdrDBForm::CellBackground(int row) const
{
    const QStringList texts = data_->GridRow(row);
    if (!sql_ && texts.size() == 7 && ReaderRowAlarmed(texts[5])) return Qt::red;
    // The lowest byte is red: a stored 0xFF8040 becomes red 0x40, green 0x80 and blue 0xFF.
    return FromBGR(IniCfg.Cards.GridBackColorValue);
}

// Turns the stored texts into what the grid shows: the address in column 4 and the state in column
// 5 are reformatted, the others pass unchanged. A column outside the row's texts gives an empty
// string.
QString TRdrDBForm::CellText(int row, int column) const
{
    const QStringList texts = data_->GridRow(row);
    if (column < 0 || column >= texts.size()) return {};
    if (column == 5) return ReaderStateText(texts[5], IntlMode && data_->RowCount() > 0);
    if (column == 4) return AddressGridText(texts[4]);
    return texts[column];
}

// Rebuilds every cell from data_ but does not restore the current row or the panel; each caller
// follows it with SelectRow.
void TRdrDBForm::fillGrid()
{
    try {
        // Changing the number of rows can move the grid's current cell. Without the block that
        // would call SelectRow in the middle of the rebuild and change the current row of data_.
        const QSignalBlocker block(Grid);
        Grid->setRowCount(data_->RowCount());
        const QColor font = FromBGR(IniCfg.Cards.GridFontColorValue);
        for (int r = 0; r < data_->RowCount(); ++r) {
            const QColor back = CellBackground(r);
            for (int c = 0; c < 7; ++c) {
                auto *item = new QTableWidgetItem(CellText(r, c));
                item->setBackground(back);
                item->setForeground(font);
                // The table takes ownership of the item and deletes the one it replaces, so
                // repeated fills do not pile up items.
                Grid->setItem(r, c, item);
            }
        }
        // Every column as wide as its title and its widest entry, so none is cut.
        Grid->resizeColumnsToContents();
        // Fitting to the contents overrides the width set in the constructor, so the minimum for
        // the address column is applied again after each fill.
        if (sql_ && Grid->columnWidth(4) < 120) Grid->setColumnWidth(4, 120);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<DBG.ColumnCell> ") + ExceptionText(e));
    }
}

// Makes a row current in data_, the grid and the panel. A row out of range changes nothing, which
// also covers an empty list. Choosing the row that is already current still reloads the panel and
// so ends a pending edit.
void TRdrDBForm::SelectRow(int row)
{
    if (row < 0 || row >= data_->RowCount()) return;
    data_->SetCurrentRow(row);
    {
        // setCurrentCell would otherwise send currentCellChanged and enter this method a second
        // time. The current column is -1 until a cell has been chosen, hence the lower limit of 0.
        const QSignalBlocker block(Grid);
        Grid->setCurrentCell(row, qMax(0, Grid->currentColumn()));
    }
    DataChange();
}

// In sql_ mode a request to edit is ignored: editing_ stays false, Update and Report stay enabled
// and the close button keeps its caption. With local tables Update is enabled only during an edit,
// and Report only outside one.
void TRdrDBForm::SetEditing(bool on)
{
    editing_ = on && !sql_;
    UpdateButton->setEnabled(sql_ || editing_);
    ReportButton->setEnabled(!editing_);
    CloseButton->setText(editing_ ? InIntern(14, QStringLiteral("Canc&el")) : InIntern(41, QStringLiteral("Clos&e")));
}

void TRdrDBForm::DataChange()
{
    try {
        // Ends any edit before the fields are overwritten with the stored row. This is what makes
        // the method serve as the cancel in CloseButtonClick as well.
        SetEditing(false);
        const TRdrPanel p = data_->Panel();
        TagLabel->setText(p.Tag);
        LogicalPointLabel->setText(p.LogicalPoint);
        TypeLabel->setText(p.ControllerType);
        DescriptionLabel->setText(p.Description);
        LocationLabel->setText(p.Location);
        PinOffsetEdit->setText(p.PinOffset);
        AutoLRCombo->setCurrentText(p.AutoLRTZ);
        AutoPinCombo->setCurrentText(p.AutoPinTZ);
        AntiPBDelayEdit->setText(p.AntiPBDelay);
        ResetTimeEdit->setText(p.AntiPBResetTime);
        LockReleaseEdit->setText(p.LockRelease);
        if (!sql_ && IniCfg.Options.KeylockRetry) RetryEdit->setText(p.Retry);
        // What the controller type does not support is disabled but still filled in, so
        // UpdateButtonClick passes on the values these fields show. The lock release fields are
        // hidden instead of disabled.
        const TReaderCapability c = ReaderCapabilities(p.ControllerType, sql_);
        PinButton->setEnabled(c.PinCodeEntry);
        for (QWidget *w : std::initializer_list<QWidget *>{PinOffsetLabel, PinOffsetEdit}) w->setEnabled(c.PinOffset);
        for (QWidget *w : std::initializer_list<QWidget *>{AutoPinLabel, AutoPinCombo, PinDetailsButton}) w->setEnabled(c.AutoPinTZ);
        for (QWidget *w : std::initializer_list<QWidget *>{AutoLRLabel, AutoLRCombo, LRDetailsButton}) w->setEnabled(c.AutoLRTZ);
        for (QWidget *w : std::initializer_list<QWidget *>{AntiPBDelayLabel, AntiPBDelayEdit}) w->setEnabled(c.AntiPBDelay);
        for (QWidget *w : std::initializer_list<QWidget *>{ResetTimeLabel, ResetTimeEdit}) w->setEnabled(c.AntiPBResetTime);
        CarParkButton->setEnabled(c.CarPark);
        FloorZoneButton->setEnabled(c.FloorZones);
        for (QWidget *w : std::initializer_list<QWidget *>{LockReleaseLabel, LockReleaseEdit, SecondsLabel})
            w->setVisible(c.LockReleaseShown);
        if (sql_) CaptionPanel->setText(data_->Caption());
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RdrDB.DataChg> ") + ExceptionText(e));
    }
}

// Hides or shows the settings panel and gives its space to the grid. The grid's lower edge stays
// at 398 either way, 24 + 374 or 219 + 179, clear of the bottom buttons at 410.
void TRdrDBForm::GridDblClick()
{
    SettingsPanel->setVisible(!SettingsPanel->isVisible());
    if (SettingsPanel->isVisible()) Grid->setGeometry(Grid->x(), 219, Grid->width(), 179);
    else Grid->setGeometry(Grid->x(), 24, Grid->width(), 374);
}

// The clicked column is used as an index into ReaderGridFields, so that list must keep the order
// of the grid's columns. The current row is asked from data_ after the sort, as its number may
// have changed.
void TRdrDBForm::TitleClick(int column)
{
    if (column < 0 || column >= ReaderGridFields().size()) return;
    data_->SortBy(ReaderGridFields()[column]);
    fillGrid();
    SelectRow(qMax(0, data_->CurrentRow()));
}

void TRdrDBForm::UpdateButtonClick()
{
    // Starts from the stored panel so that what cannot be edited here, such as the tag, goes to
    // Update unchanged.
    TRdrPanel edits = data_->Panel();
    edits.PinOffset = PinOffsetEdit->text();
    edits.AutoLRTZ = AutoLRCombo->currentText();
    edits.AutoPinTZ = AutoPinCombo->currentText();
    edits.AntiPBDelay = AntiPBDelayEdit->text();
    edits.AntiPBResetTime = ResetTimeEdit->text();
    edits.LockRelease = LockReleaseEdit->text().trimmed();
    edits.Retry = RetryEdit->text();
    // Kept so that the reader can be found again by tag after the save; a row number would point
    // to another reader if the order changed.
    const QString tag = edits.Tag;
    // The command layer itself, not this window: the job runs in its turn, maybe after it closed.
    data_->Commands = Commands;
    // Both are handed over at each update and not in the constructor, because the opener sets them
    // only once the window exists.
    data_->Line = Line;
    // Only RetryNotNumber returns early and keeps the typed values. The other results go on to
    // refill the grid and reload the panel, which ends the edit and shows the row as data_ holds
    // it.
    switch (data_->Update(edits, !sql_ && IniCfg.Options.KeylockRetry)) {
    case TRdrUpdate::RetryNotNumber:
        // The edit stays pending so the count can be corrected.
        RetryEdit->setFocus();
        return;
    case TRdrUpdate::Failed:
        MsgBox::Inform(QStringLiteral("Reader DB"), data_->LastError, MsgBox::Error);
        break;
    case TRdrUpdate::Refused: // the slot compiler has said why
    case TRdrUpdate::Saved: break;
    }
    fillGrid();
    data_->Locate(tag);
    SelectRow(data_->CurrentRow());
}

// Looks the chosen zone up first and opens its details only if it exists; otherwise a message
// names the zone. When no zone window service is registered, a zone that was found opens nothing.
void TRdrDBForm::DetailsClick(bool lockRelease)
{
    const QString zone = (lockRelease ? AutoLRCombo : AutoPinCombo)->currentText().trimmed();
    if (data_->FindTimeZone(zone)) {
        if (IZoneWindows *windows = Service<IZoneWindows>()) windows->OpenZoneDetail(zone);
        return;
    }
    if (IntlMode) CMessageDlg(GetIText(691) + QStringLiteral(" : ") + zone, CmsgOkOnly);
    else MsgBox::Inform(QStringLiteral("Reader DB"), QStringLiteral("Time Zone ") + zone + QStringLiteral(" Not Found in DB!"), MsgBox::Error);
}

// One dialog serves both the log and the alarm button, told apart by mode. ShowModal must return
// before Saved is read, and the rows must be refreshed before the grid and panel are drawn from
// them.
void TRdrDBForm::maskDialog(int mode)
{
    const QString tag = data_->CurrentTag();
    TRdrTransDlg dlg(db_, this);
    dlg.ReaderTag = tag;
    dlg.ShowValue(mode);
    ShowModal(dlg);
    if (dlg.Saved) {
        data_->Refresh();
        fillGrid();
        SelectRow(data_->CurrentRow());
    }
}

void TRdrDBForm::LogButtonClick() { maskDialog(MaskLog); }
void TRdrDBForm::AlarmButtonClick() { maskDialog(MaskAlarm); }

void TRdrDBForm::PinButtonClick()
{
    if (IReaderWindows *windows = Service<IReaderWindows>()) windows->OpenPinCodes(data_->CurrentTag());
    // The call above returns nothing that tells whether a setting changed, so the rows are read
    // again every time.
    data_->Refresh();
    fillGrid();
    SelectRow(data_->CurrentRow());
}

// This and the timer, floor zone and car park buttons only pass on the current tag; they do not
// reload the rows afterwards.
void TRdrDBForm::TimeZoneButtonClick()
{
    if (IReaderWindows *windows = Service<IReaderWindows>()) windows->OpenZoneSlots(data_->CurrentTag());
}
void TRdrDBForm::TimerButtonClick()
{
    if (IReaderWindows *windows = Service<IReaderWindows>()) windows->OpenTimerSlots(data_->CurrentTag());
}
void TRdrDBForm::FloorZoneButtonClick()
{
    if (IReaderWindows *windows = Service<IReaderWindows>()) windows->OpenFloorZones(data_->CurrentTag());
}
void TRdrDBForm::CarParkButtonClick()
{
    if (ICarParkWindow *carPark = Service<ICarParkWindow>()) carPark->OpenCarParkForm(data_->CurrentTag());
}
void TRdrDBForm::ReportButtonClick()
{
    // The statement is passed in the net edition only; otherwise the report gets a null string.
    if (IReportWindows *reports = Service<IReportWindows>()) reports->OpenReaderReportType(NetEdition ? data_->OrderStatement() : QString());
}

// During an edit the first press restores the stored values and the next one closes the window.
// Escape follows the same path, as it clicks this button.
void TRdrDBForm::CloseButtonClick()
{
    if (editing_) {
        // Cancel: the panel shows the stored row again.
        DataChange();
        return;
    }
    if (!sql_ && Engine) Engine->SetAbortFlag(false);
    close();
}

void TRdrDBForm::closeEvent(QCloseEvent *event)
{
    // The main screen is restored here because closing by other means than the button also arrives
    // here. The flag keeps a second close event from restoring it again.
    if (!closed_) {
        closed_ = true;
        if (sql_ && TransOnlineSnapped()) ShowTransOnline(true);
        // Every edition gets its bar and its line back, whichever way the window closed.
        ShowMainPanel(true);
        if (Engine) Engine->SetAbortFlag(false);
        RefreshMainScreen();
    }
    QWidget::closeEvent(event);
}

// The returned window deletes itself on close, so the caller should set Commands, Engine and Line
// straight away and not keep a bare pointer. While Engine is unset, closing leaves out the abort
// flag.
TRdrDBForm *OpenRdrDBForm(StationDb &db, QWidget *parent)
{
    if (TransOnlineSnapped()) ShowTransOnline(false);
    auto *form = new TRdrDBForm(db, parent);
    ShowMainPanel(false);
    form->show();
    return form;
}
