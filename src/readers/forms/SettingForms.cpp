/*
 * Three small windows that collect values and leave the rules about them to the settings functions
 * they call. They differ in when a value takes effect: the communication window applies its values
 * on Update, the map window changes IniCfg at each step of the spin box and saves on Close, and
 * the camera window only queues a send. The two windows that save report a failed write with a
 * warning and then close all the same.
 */
#include "readers/forms/SettingForms.h"

#include "comm/poll/LineJobs.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/MapWindow.h"
#include "core/TypedServices.h"
#include "platform/MessageBox.h"
#include "readers/StationSettings.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

// ====================================================================== communication

TCommSettingForm::TCommSettingForm(QWidget *parent) : TFormBase(parent)
{
    setWindowTitle(InIntern(154, QStringLiteral("Communication Setting")));
    PortBox = new QComboBox(this);
    BaudBox = new QComboBox(this);
    TypeBox = new QComboBox(this);
    UpdateButton = new QPushButton(InIntern(132, QStringLiteral("&Update")), this);
    CancelButton = new QPushButton(InIntern(41, QStringLiteral("&Cancel")), this);
    auto *form = new QFormLayout;
    form->addRow(InIntern(155, QStringLiteral("Comm Port:")), PortBox);
    form->addRow(InIntern(156, QStringLiteral("Baud Rate:")), BaudBox);
    form->addRow(InIntern(157, QStringLiteral("Interface Type:")), TypeBox);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(UpdateButton);
    buttons->addWidget(CancelButton);
    auto *top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addLayout(buttons);
    connect(UpdateButton, &QPushButton::clicked, this, &TCommSettingForm::UpdateButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Fills the lists afresh from the current settings, so edits left from an earlier showing are
// dropped. Each list is cleared first, or its entries would double at a second show.
void TCommSettingForm::FormShow()
{
    PortBox->clear();
    // PCCommList is set by the opener. Unset, it leaves the port list empty, and the current port
    // still appears as text.
    if (PCCommList) PortBox->addItems(PCCommList());
    BaudBox->clear();
    BaudBox->addItems(CommBaudRates());
    TypeBox->clear();
    TypeBox->addItems(CommInterfaceTypes());
    // The boxes must be editable before setCurrentText: a fixed list accepts only entries it
    // already holds, so a port that is absent from the PC's list would not be shown. With
    // CommPortNo 3 the text is "COM3".
    PortBox->setEditable(true);
    BaudBox->setEditable(true);
    TypeBox->setEditable(true);
    PortBox->setCurrentText(QStringLiteral("COM") + QString::number(CommPortNo));
    BaudBox->setCurrentText(QString::number(CommBaudRate));
    TypeBox->setCurrentText(CommInterfaceType);
}

// Passes the three texts on just as they stand in the boxes, whether picked or typed.
// ApplyCommSetting returns the text for the map's modem panel and names in notWritten what could
// not be saved.
void TCommSettingForm::UpdateButtonClick()
{
    QString notWritten;
    const QString panel = ApplyCommSetting(PortBox->currentText(), BaudBox->currentText(), TypeBox->currentText(), &notWritten);
    // The panel is updated only outside the net edition, and only when a map window is registered.
    if (!NetEdition)
        if (IMapWindow *map = Service<IMapWindow>()) map->SetModemPanel(panel);
    // The warning does not stop the accept below, so the window closes and does not offer a second
    // try.
    if (!notWritten.isEmpty())
        MsgBox::Inform(windowTitle(), SettingsNotSavedText(notWritten), MsgBox::Warning);
    accept();
}

// ====================================================================== map panel

TMapSettingForm::TMapSettingForm(QWidget *parent) : TFormBase(parent)
{
    setWindowTitle(InIntern(235, QStringLiteral("Map Panel Setting")));
    WidthEdit = new QLineEdit(this);
    HeightEdit = new QLineEdit(this);
    WidthEdit->setReadOnly(true);
    HeightEdit->setReadOnly(true);
    PauseSpin = new QSpinBox(this);
    PauseSpin->setRange(1, 1800);
    PauseSpin->setToolTip(QStringLiteral("0-Never Resume"));
    CloseButton = new QPushButton(InIntern(41, QStringLiteral("&Close")), this);
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(InIntern(237, QStringLiteral(" Map Dimension ")), this), 0, 0, 1, 2);
    grid->addWidget(new QLabel(InIntern(207, QStringLiteral("Width")), this), 1, 0);
    grid->addWidget(WidthEdit, 1, 1);
    grid->addWidget(new QLabel(InIntern(208, QStringLiteral("Height")), this), 2, 0);
    grid->addWidget(HeightEdit, 2, 1);
    grid->addWidget(new QLabel(InIntern(236, QStringLiteral("Floor Plan Pause Interval")), this), 3, 0);
    grid->addWidget(PauseSpin, 3, 1);
    grid->addWidget(CloseButton, 4, 1);
    connect(PauseSpin, &QSpinBox::valueChanged, this, &TMapSettingForm::PauseChange);
    connect(CloseButton, &QPushButton::clicked, this, &TMapSettingForm::CloseButtonClick);
}

// Signals are blocked because setValue would otherwise run PauseChange, and merely showing the
// window would write to IniCfg.
void TMapSettingForm::FormShow()
{
    QSignalBlocker block(PauseSpin);
    PauseSpin->setValue(IniCfg.MapSetting.MaxMapPause);
}

// Runs at each change of the spin box, typed or stepped. The value may be replaced by
// CorrectMapPause, and the box is then set to match, so what is shown and what is stored agree.
void TMapSettingForm::PauseChange(int value)
{
    const int corrected = CorrectMapPause(value);
    if (corrected != value) {
        // Without the block, setValue would call this method again from within itself.
        QSignalBlocker block(PauseSpin);
        PauseSpin->setValue(corrected);
    }
    // Takes effect in memory at once; CloseButtonClick is the place where it is saved.
    IniCfg.MapSetting.MaxMapPause = corrected;
}

// Saves what PauseChange left in IniCfg and does not read the spin box again.
void TMapSettingForm::CloseButtonClick()
{
    QString notWritten;
    if (!SaveMapPause(IniCfg.MapSetting.MaxMapPause, &notWritten))
        MsgBox::Inform(windowTitle(), SettingsNotSavedText(notWritten), MsgBox::Warning);
    accept();
}

// ====================================================================== camera

TCamConfigForm::TCamConfigForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Camera Configuration"));
    ControllerEdit = new QLineEdit(this);
    ControllerEdit->setReadOnly(true);
    // A default-made TCameraConfig supplies the starting texts, so the defaults are kept in that
    // type and not repeated here.
    const TCameraConfig defaults;
    FramesBeforeEdit = new QLineEdit(defaults.FramesBefore, this);
    IntervalBeforeEdit = new QLineEdit(defaults.IntervalBefore, this);
    FramesAfterEdit = new QLineEdit(defaults.FramesAfter, this);
    IntervalAfterEdit = new QLineEdit(defaults.IntervalAfter, this);
    SaveButton = new QPushButton(QStringLiteral("Save"), this);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    SendButton = new QPushButton(QStringLiteral("Send"), this);
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Controller:"), this), 0, 0);
    grid->addWidget(ControllerEdit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Number of frames to be captured before alarm:"), this), 1, 0);
    grid->addWidget(FramesBeforeEdit, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("In the interval of "), this), 2, 0);
    grid->addWidget(IntervalBeforeEdit, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("seconds"), this), 2, 2);
    grid->addWidget(new QLabel(QStringLiteral("Number of frames to be captured after alarm:"), this), 3, 0);
    grid->addWidget(FramesAfterEdit, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("In the interval of "), this), 4, 0);
    grid->addWidget(IntervalAfterEdit, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("seconds"), this), 4, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(SaveButton);
    buttons->addWidget(CancelButton);
    buttons->addWidget(SendButton);
    grid->addLayout(buttons, 5, 0, 1, 3);
    // Nothing is stored: the values go to the controller only.
    connect(SaveButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(SendButton, &QPushButton::clicked, this, &TCamConfigForm::SendButtonClick);
}

// Takes the four fields as text, without converting them to numbers, and closes the window without
// waiting to learn how the send went.
void TCamConfigForm::SendButtonClick()
{
    TCameraConfig c;
    c.FramesBefore = FramesBeforeEdit->text();
    c.IntervalBefore = IntervalBeforeEdit->text();
    c.FramesAfter = FramesAfterEdit->text();
    c.IntervalAfter = IntervalAfterEdit->text();
    // Trimmed once here, so the job's name and the command use the same controller tag.
    const QString controller = ControllerEdit->text().trimmed();
    // The window is accepted straight after this and may be gone when the job's turn comes.
    // Everything the job needs is therefore captured by value, and none of it refers to the form.
    // The command layer is copied only as a pointer and must still exist when the job runs.
    RunWindowJob(Line, QStringLiteral("camera settings ") + controller,
                 [controller, c, commands = Commands] { return SendCameraConfig(controller, c, commands); });
    accept();
}
