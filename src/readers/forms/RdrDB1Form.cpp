/*
 * Shows the settings of one reader and writes the operator's changes back. data_ keeps the current
 * reader, and DataChange copies its panel into the widgets and enables those that the controller
 * type supports. Typing changes only the widgets until UpdateButtonClick gathers them and passes
 * them to data_. Locating a reader, updating, cancelling and returning from the PIN dialog all end
 * in DataChange, which drops unsaved input. With DBType "S" there is no editing state and Update
 * stays enabled. The other reader windows are opened through services with the current tag.
 */
#include "readers/forms/RdrDB1Form.h"

#include "access/ZoneWindows.h"
#include "core/AdminMessages.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "readers/CarParkWindow.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "readers/ReaderWindows.h"
#include "readers/forms/PinCodeDlg.h"
#include "readers/forms/RdrTransDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Builds the window, opens the reader data and shows the reader that data_ then stands on. DBType
// is read once here, so a later change of it does not reach this window.
TRdrDB1Form::TRdrDB1Form(StationDb &db, QWidget *parent)
    : QDialog(parent), db_(db), data_(std::make_unique<TRdrSetting>(db, DBType == QLatin1String("S"))), sql_(DBType == QLatin1String("S"))
{
    setWindowTitle(InIntern(307, QStringLiteral("Reader Setting")));
    auto *grid = new QGridLayout;
    auto label = [&](int no, const char *text, int row, int col) {
        auto *l = new QLabel(InIntern(no, QLatin1String(text)), this);
        grid->addWidget(l, row, col);
        return l;
    };
    auto value = [&](int row, int col) {
        auto *l = new QLabel(this);
        grid->addWidget(l, row, col);
        return l;
    };
    auto edit = [&](int row, int col) {
        auto *e = new QLineEdit(this);
        grid->addWidget(e, row, col);
        return e;
    };
    // These five captions look the same for every controller type, so their pointers are not kept.
    // Those from Pin Offset on are members because DataChange greys or hides them.
    label(60, "Reader Name", 0, 0);
    label(226, "Logical Point #", 1, 0);
    label(227, "Controller Type", 2, 0);
    label(165, "Description", 3, 0);
    label(304, "Location Code", 4, 0);
    TagLabel = value(0, 1);
    LogicalPointLabel = value(1, 1);
    TypeLabel = value(2, 1);
    DescriptionLabel = value(3, 1);
    LocationLabel = value(4, 1);
    PinOffsetLabel = label(298, "Pin Offset", 0, 2);
    AutoLRLabel = label(299, "Auto Lock Release TZ", 1, 2);
    AutoPinLabel = label(300, "Auto Pin Disabled TZ", 2, 2);
    AntiPBDelayLabel = label(301, "Anti-PassBack Delay", 3, 2);
    ResetTimeLabel = label(302, "Anti-Passback Reset Time", 4, 2);
    LockReleaseLabel = label(303, "Lock Release Time", 5, 2);
    SecondsLabel = label(306, "seconds", 5, 4);
    PinOffsetEdit = edit(0, 3);
    AutoLRCombo = new QComboBox(this);
    AutoPinCombo = new QComboBox(this);
    grid->addWidget(AutoLRCombo, 1, 3);
    grid->addWidget(AutoPinCombo, 2, 3);
    LRDetailsButton = new QPushButton(InIntern(62, QStringLiteral("Details")), this);
    PinDetailsButton = new QPushButton(InIntern(62, QStringLiteral("Details")), this);
    grid->addWidget(LRDetailsButton, 1, 4);
    grid->addWidget(PinDetailsButton, 2, 4);
    AntiPBDelayEdit = edit(3, 3);
    ResetTimeEdit = edit(4, 3);
    // In a Qt mask 9 is a required digit and 0 an optional one, with the underscore as the blank.
    // Only the first digit is required, and the colon stays in the text that Update reads.
    ResetTimeEdit->setInputMask(QStringLiteral("90:00;_"));
    LockReleaseEdit = edit(5, 3);
    LockReleaseEdit->setInputMask(QStringLiteral("00;_"));
    auto button = [&](int no, const char *text, int row) {
        auto *b = new QPushButton(InIntern(no, QLatin1String(text)), this);
        grid->addWidget(b, row, 5);
        return b;
    };
    PinButton = button(254, "&Pin Code Entry", 0);
    LogButton = button(295, "&Logged Transaction", 1);
    AlarmButton = button(296, "&Define Alarm Transaction", 2);
    FloorZoneButton = button(27, "&Floor Zones", 3);
    TimeZoneButton = button(25, "Time &Zones", 4);
    TimerButton = button(24, "&Timers", 5);
    // K, as C is the window's Close.
    CarParkButton = button(297, "Car Par&k", 6);
    UpdateButton = new QPushButton(InIntern(132, QStringLiteral("&Update")), this);
    CloseButton = new QPushButton(InIntern(41, QStringLiteral("&Close")), this);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(UpdateButton);
    bottom->addWidget(CloseButton);
    auto *v = new QVBoxLayout(this);
    v->addLayout(grid);
    v->addLayout(bottom);

    connect(UpdateButton, &QPushButton::clicked, this, &TRdrDB1Form::UpdateButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &TRdrDB1Form::CloseButtonClick);
    connect(LRDetailsButton, &QPushButton::clicked, this, [this] { DetailsClick(true); });
    connect(PinDetailsButton, &QPushButton::clicked, this, [this] { DetailsClick(false); });
    connect(PinButton, &QPushButton::clicked, this, &TRdrDB1Form::PinButtonClick);
    // The log and alarm buttons share this dialog and differ only in the mode. The tag is read at
    // the click, so it belongs to the reader shown at that moment.
    auto mask = [this](int mode) {
        TRdrTransDlg dlg(db_, this);
        dlg.ReaderTag = data_->Data().CurrentTag();
        dlg.ShowValue(mode);
        ShowModal(dlg);
    };
    connect(LogButton, &QPushButton::clicked, this, [mask] { mask(MaskLog); });
    connect(AlarmButton, &QPushButton::clicked, this, [mask] { mask(MaskAlarm); });
    // This button and the three below do nothing when no window service is registered.
    connect(TimeZoneButton, &QPushButton::clicked, this, [this] {
        if (IReaderWindows *windows = Service<IReaderWindows>()) windows->OpenZoneSlots(data_->Data().CurrentTag());
    });
    connect(TimerButton, &QPushButton::clicked, this, [this] {
        if (IReaderWindows *windows = Service<IReaderWindows>()) windows->OpenTimerSlots(data_->Data().CurrentTag());
    });
    connect(FloorZoneButton, &QPushButton::clicked, this,
            [this] {
                if (IReaderWindows *windows = Service<IReaderWindows>()) windows->OpenFloorZones(data_->Data().CurrentTag());
            });
    connect(CarParkButton, &QPushButton::clicked, this, [this] {
        if (ICarParkWindow *carPark = Service<ICarParkWindow>()) carPark->OpenCarParkForm(data_->Data().CurrentTag());
    });
    // textEdited comes from typing and not from setText, so filling the fields in DataChange does
    // not start an edit. activated gives the two combos the same behaviour.
    for (QLineEdit *e : {PinOffsetEdit, AntiPBDelayEdit, ResetTimeEdit, LockReleaseEdit})
        connect(e, &QLineEdit::textEdited, this, [this] { SetEditing(true); });
    for (QComboBox *c : {AutoLRCombo, AutoPinCombo})
        connect(c, &QComboBox::activated, this, [this] { SetEditing(true); });

    // A failed open is logged and the window still comes up, showing whatever panel data_ gives.
    if (!data_->Open()) DText(999, QStringLiteral("<RdrDB1.FCr> readers could not be read"));
    // Has to come after Open, which makes the zones readable, and before DataChange, because
    // setCurrentText on a combo that is not editable can select only an item already in the list.
    for (QComboBox *c : {AutoLRCombo, AutoPinCombo}) c->addItems(data_->Data().TimeZoneTags());
    DataChange();
}

TRdrDB1Form::~TRdrDB1Form() = default;

// Refreshes the widgets even when the tag is not found, so they keep matching the row data_ stands
// on. Unsaved input is lost either way.
bool TRdrDB1Form::Locate(const QString &tag)
{
    const bool found = data_->Locate(tag);
    DataChange();
    return found;
}

// Keeps the two buttons in step with the editing state. Without sql_, typing enables Update and
// turns Close into Cancel. With sql_, editing_ stays false, so Update is enabled throughout and
// Close keeps its meaning.
void TRdrDB1Form::SetEditing(bool on)
{
    editing_ = on && !sql_;
    UpdateButton->setEnabled(sql_ || editing_);
    CloseButton->setText(editing_ ? InIntern(14, QStringLiteral("&Cancel")) : InIntern(41, QStringLiteral("&Close")));
}

// Reloads every field from the current panel and then adapts the window to the controller type.
void TRdrDB1Form::DataChange()
{
    SetEditing(false);
    const TRdrPanel p = data_->Data().Panel();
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
    // The car-park answer of the previous call goes in and the new one is kept for the next. This
    // is state carried from one shown reader to the next, so the call is not a function of the
    // controller type alone.
    const TReaderCapability c = ReaderSettingCapabilities(p.ControllerType, sql_, carPark_);
    carPark_ = c.CarPark;
    PinButton->setEnabled(c.PinCodeEntry);
    // A label, its field and its Details button are switched together, so that a setting the
    // controller lacks is greyed as a whole.
    for (QWidget *w : std::initializer_list<QWidget *>{PinOffsetLabel, PinOffsetEdit}) w->setEnabled(c.PinOffset);
    for (QWidget *w : std::initializer_list<QWidget *>{AutoPinLabel, AutoPinCombo, PinDetailsButton}) w->setEnabled(c.AutoPinTZ);
    for (QWidget *w : std::initializer_list<QWidget *>{AutoLRLabel, AutoLRCombo, LRDetailsButton}) w->setEnabled(c.AutoLRTZ);
    for (QWidget *w : std::initializer_list<QWidget *>{AntiPBDelayLabel, AntiPBDelayEdit}) w->setEnabled(c.AntiPBDelay);
    for (QWidget *w : std::initializer_list<QWidget *>{ResetTimeLabel, ResetTimeEdit}) w->setEnabled(c.AntiPBResetTime);
    CarParkButton->setEnabled(c.CarPark);
    FloorZoneButton->setEnabled(c.FloorZones);
    // The lock release row is hidden where it does not apply, while the other settings stay
    // visible but disabled.
    for (QWidget *w : std::initializer_list<QWidget *>{LockReleaseLabel, LockReleaseEdit, SecondsLabel}) w->setVisible(c.LockReleaseShown);
}

// Starts from the current panel and overwrites only the six editable fields, so the tag and the
// other read-only values go to Update unchanged.
void TRdrDB1Form::UpdateButtonClick()
{
    TRdrPanel edits = data_->Data().Panel();
    edits.PinOffset = PinOffsetEdit->text();
    edits.AutoLRTZ = AutoLRCombo->currentText();
    edits.AutoPinTZ = AutoPinCombo->currentText();
    edits.AntiPBDelay = AntiPBDelayEdit->text();
    edits.AntiPBResetTime = ResetTimeEdit->text();
    edits.LockRelease = LockReleaseEdit->text().trimmed();
    // Remembered so that the same reader can be located again after the update.
    const QString tag = edits.Tag;
    // The operator gets a message only if the update fails and leaves an error text.
    if (!data_->Update(edits) && !data_->LastError.isEmpty()) MsgBox::Inform(EditionName, data_->LastError, MsgBox::Error);
    data_->Locate(tag);
    // Runs after a failed update too, so the fields then show the panel of data_ again and not the
    // typed values.
    DataChange();
}

// While editing the button reads Cancel: the first click reloads the stored values and ends the
// edit, and the window stays open. A click outside an edit closes it.
void TRdrDB1Form::CloseButtonClick()
{
    if (editing_) {
        DataChange();
        return;
    }
    accept();
}

// Serves both Details buttons; lockRelease selects the combo whose zone is looked up.
void TRdrDB1Form::DetailsClick(bool lockRelease)
{
    const QString zone = (lockRelease ? AutoLRCombo : AutoPinCombo)->currentText().trimmed();
    // The zone is checked first, so that a blank or unknown name leads to the message below and
    // not to a zone window.
    if (data_->Data().FindTimeZone(zone)) {
        if (IZoneWindows *windows = Service<IZoneWindows>()) windows->OpenZoneDetail(zone);
        return;
    }
    TellOperator(QStringLiteral("Time Zone ") + zone + QStringLiteral(" Not Found in DB!"), 691, QStringLiteral(" : ") + zone, MsgBox::Error);
}

// The PIN dialog works on its own, so the data is read again when it returns.
void TRdrDB1Form::PinButtonClick()
{
    const QString tag = data_->Data().CurrentTag();
    TPinCodeDlg dlg(db_, tag, this);
    ShowModal(dlg);
    // The tag was saved before the dialog because the position may not survive a refresh; Locate
    // puts data_ back on the same reader before the fields are filled.
    data_->Data().Refresh();
    data_->Locate(tag);
    DataChange();
}
