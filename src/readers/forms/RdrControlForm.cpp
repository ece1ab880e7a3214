/*
 * Sends reader commands from three small dialogs: door settings with an anti-passback reset,
 * erasing a reader's stored data, and a pulse that opens the door. Each one applies Tag to its
 * TReaderTargetBox when shown, then passes the chosen target to a job on Line. The opener
 * therefore sets Tag before showing the dialog, and Commands and Line before a send. The settings
 * dialog also loads the shown reader's values into its radio groups and saves them at every close.
 * It and the pulse dialog close after a send, while the erase dialog stays open and runs its work
 * through work_.
 */
#include "readers/forms/RdrControlForm.h"

#include "comm/poll/LineJobs.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "readers/forms/ReaderTargetBox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Lays the buttons out in two columns and uses the caption index as the id: index 3 gets x = 8 +
// 110 = 118 and y = 20 + 22 = 42.
QButtonGroup *radioGroup(QGroupBox *box, const QStringList &captions)
{
    auto *group = new QButtonGroup(box);
    for (int i = 0; i < captions.size(); ++i) {
        auto *b = new QRadioButton(captions[i], box);
        b->setGeometry(8 + (i % 2) * 110, 20 + (i / 2) * 22, 104, 20);
        group->addButton(b, i);
    }
    // Both kinds of group start on Off, which is button 1 in an On/Off pair and button 0 in the
    // four anti-passback modes.
    group->button(captions.size() == 2 ? 1 : 0)->setChecked(true);
    return group;
}

// On comes first and so has id 0; ShowSettings and Settings rely on that order.
QStringList onOff() { return {InIntern(288, QStringLiteral("On")), InIntern(289, QStringLiteral("Off"))}; }

} // namespace

// Builds the widgets without reading any reader. Tag still has its default here, so the target
// mode and the settings wait for FormShow.
TRdrControlForm::TRdrControlForm(StationDb &db, QWidget *parent) : TFormBase(parent), db_(db), ctl_(db)
{
    setWindowTitle(InIntern(286, QStringLiteral("Send Reader Control Signal")));
    setFixedSize(560, 330);
    Target = new TReaderTargetBox(db, QStringLiteral("READER1"), true, this);
    Target->setGeometry(8, 8, 276, 110);
    auto box = [this](int text, const char *caption, int x, int y) {
        auto *g = new QGroupBox(InIntern(text, QLatin1String(caption)), this);
        g->setGeometry(x, y, 250, 70);
        return g;
    };
    LockReleaseGroup = box(287, "Permanent Lock Release", 296, 8);
    InhibitGroup = box(290, "Inhibit Access", 296, 84);
    PinModeGroup = box(291, "Pin Mode", 296, 160);
    AntiPBGroup = box(292, "Anti-Passback", 8, 126);
    LockRelease = radioGroup(LockReleaseGroup, onOff());
    Inhibit = radioGroup(InhibitGroup, onOff());
    PinMode = radioGroup(PinModeGroup, onOff());
    // The ids 0 to 3 of these captions are the AntiPB values themselves, so reordering them would
    // change what is sent and saved.
    AntiPB = radioGroup(AntiPBGroup, {InIntern(289, QStringLiteral("Off")), InIntern(84, QStringLiteral("Reader")),
                                      InIntern(293, QStringLiteral("Timer")), InIntern(793, QStringLiteral("4-Readers"))});
    ResetButton = new QPushButton(InIntern(294, QStringLiteral("Reset Anti-Passback")), this);
    ResetButton->setGeometry(8, 290, 160, 26);
    SendButton = new QPushButton(InIntern(133, QStringLiteral("Se&nd")), this);
    SendButton->setGeometry(296, 290, 90, 26);
    CloseButton = new QPushButton(InIntern(14, QStringLiteral("&Close")), this);
    CloseButton->setGeometry(400, 290, 90, 26);
    connect(SendButton, &QPushButton::clicked, this, &TRdrControlForm::SendButtonClick);
    connect(ResetButton, &QPushButton::clicked, this, &TRdrControlForm::ResetButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    // With any other Tag a new target leaves the radio buttons as the operator set them.
    connect(Target, &TReaderTargetBox::TargetChanged, this, [this] {
        if (Tag == 2) ShowSettings();
    });
}

// The mode is applied first, because ShowSettings loads the reader that the target box then names.
void TRdrControlForm::FormShow()
{
    Target->ApplyMode(Tag);
    ShowSettings();
}

// Fills the groups from the reader's stored settings, replacing whatever was chosen before. AntiPB
// is used directly as a button id, so it has to lie within 0 to 3.
void TRdrControlForm::ShowSettings()
{
    const TDoorSettings s = ctl_.Load(Target->Reader());
    LockRelease->button(s.LockRelease ? 0 : 1)->setChecked(true);
    Inhibit->button(s.Inhibit ? 0 : 1)->setChecked(true);
    PinMode->button(s.PinMode ? 0 : 1)->setChecked(true);
    AntiPB->button(s.AntiPB)->setChecked(true);
}

// The reverse of ShowSettings. With no button checked the id is -1, which gives false for the
// three switches and 0, Off, for anti-passback.
TDoorSettings TRdrControlForm::Settings() const
{
    TDoorSettings s;
    s.LockRelease = LockRelease->checkedId() == 0;
    s.Inhibit = Inhibit->checkedId() == 0;
    s.PinMode = PinMode->checkedId() == 0;
    s.AntiPB = qMax(0, AntiPB->checkedId());
    return s;
}

void TRdrControlForm::enableControls(bool on)
{
    for (QWidget *w : std::initializer_list<QWidget *>{Target, LockReleaseGroup, InhibitGroup, PinModeGroup, AntiPBGroup, ResetButton,
                                                        SendButton, CloseButton})
        w->setEnabled(on);
}

// Queues the chosen settings for the chosen target and closes.
void TRdrControlForm::SendButtonClick()
{
    ctl_.Commands = Commands;
    enableControls(false);
    // The settings, the target and ctl_ are captured by value, so the job does not touch the
    // dialog. Commands has to be put into ctl_ before this copy is made.
    RunWindowJob(Line, QStringLiteral("control signal"), [ctl = ctl_, s = Settings(), choice = Target->Choice()]() mutable {
        return ctl.Send(s, choice);
    });
    enableControls(true);
    // accept() ends in done(), so a send also stores the settings.
    accept();
}

// Works like SendButtonClick, but the copied control object also needs the CurrentDeviceVersion
// callback, and ResetAntiPB is handed KeepLine to use during its run.
void TRdrControlForm::ResetButtonClick()
{
    ctl_.Commands = Commands;
    ctl_.CurrentDeviceVersion = CurrentDeviceVersion;
    enableControls(false);
    RunWindowJob(Line, QStringLiteral("reset anti-passback"), [ctl = ctl_, s = Settings(), choice = Target->Choice()]() mutable {
        return ctl.ResetAntiPB(s, choice, &TLineJobs::KeepLine);
    });
    enableControls(true);
    accept();
}

// Reached from accept() and reject() alike, so Close saves just as Send does.
void TRdrControlForm::done(int result)
{
    // Every close stores the choices, so a reset ends with the chosen mode in the rows.
    try {
        ctl_.Save(Settings(), Target->Choice());
    } catch (const std::exception &e) {
        // The error is only logged, so that a failed save cannot keep the dialog open.
        DText(999, QStringLiteral("<RdrCtrl.Close> ") + ExceptionText(e));
    }
    QDialog::done(result);
}

// The target mode is not applied here, as Tag can still be changed by the opener until the dialog
// is shown.
TRdrEraseForm::TRdrEraseForm(StationDb &db, QWidget *parent) : QDialog(parent), db_(db)
{
    setWindowTitle(InIntern(309, QStringLiteral("Erase Reader DB")));
    setFixedSize(420, 220);
    EraseGroup = new QGroupBox(InIntern(310, QStringLiteral("Erase")), this);
    EraseGroup->setGeometry(8, 8, 120, 80);
    TransactionsBox = new QCheckBox(InIntern(311, QStringLiteral("Transactions Stored")), EraseGroup);
    TransactionsBox->setGeometry(8, 20, 110, 20);
    TransactionsBox->setChecked(true);
    CardHolderBox = new QCheckBox(QStringLiteral("Card Holder DB"), EraseGroup);
    CardHolderBox->setGeometry(8, 44, 110, 20);
    CardHolderBox->hide();
    Target = new TReaderTargetBox(db, QStringLiteral("READER1"), false, this);
    Target->setGeometry(136, 8, 276, 110);
    SendButton = new QPushButton(InIntern(133, QStringLiteral("Se&nd")), this);
    SendButton->setGeometry(136, 180, 90, 26);
    CloseButton = new QPushButton(InIntern(14, QStringLiteral("&Close")), this);
    CloseButton->setGeometry(240, 180, 90, 26);
    connect(SendButton, &QPushButton::clicked, this, &TRdrEraseForm::SendButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Runs at each show, so a Tag changed between two shows takes effect.
void TRdrEraseForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    Target->ApplyMode(Tag);
}

void TRdrEraseForm::enableControls(bool on)
{
    for (QWidget *w : std::initializer_list<QWidget *>{Target, EraseGroup, SendButton, CloseButton}) w->setEnabled(on);
}

// Unlike the other two dialogs, this job uses the dialog itself to switch its controls. The dialog
// must therefore outlive the erase, which is why done() goes through work_.PutOffDone and why
// nothing here calls accept().
void TRdrEraseForm::SendButtonClick()
{
    // The choices made when Send was clicked are the ones erased; the controls stay off while
    // the erase goes on.
    work_.Run(Line, QStringLiteral("erase reader"),
              [this, commands = Commands, transactions = TransactionsBox->isChecked(), choice = Target->Choice()] {
                  enableControls(false);
                  EraseReaderDB(db_, commands, transactions, choice);
                  enableControls(true);
              });
}

// There are no reader settings to load or save in this dialog; the target is all the operator
// chooses.
TRdrPopenForm::TRdrPopenForm(StationDb &db, QWidget *parent) : QDialog(parent), db_(db)
{
    setWindowTitle(InIntern(312, QStringLiteral("Pulse Door Open")));
    setFixedSize(300, 180);
    Target = new TReaderTargetBox(db, QStringLiteral("Unknown"), true, this);
    Target->setGeometry(8, 8, 276, 110);
    SendButton = new QPushButton(InIntern(133, QStringLiteral("Se&nd")), this);
    SendButton->setGeometry(8, 140, 90, 26);
    CloseButton = new QPushButton(InIntern(14, QStringLiteral("&Close")), this);
    CloseButton->setGeometry(112, 140, 90, 26);
    connect(SendButton, &QPushButton::clicked, this, &TRdrPopenForm::SendButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Tag is read at show time, as in the erase dialog.
void TRdrPopenForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    Target->ApplyMode(Tag);
}

void TRdrPopenForm::SendButtonClick()
{
    for (QWidget *w : std::initializer_list<QWidget *>{Target, SendButton, CloseButton}) w->setEnabled(false);
    // Only db_ is captured by reference, so the station database must outlive the job. The dialog
    // itself is not captured and may be gone by the time the job runs.
    RunWindowJob(Line, QStringLiteral("pulse open"), [&db = db_, commands = Commands, choice = Target->Choice()] {
        return PulseDoorOpen(db, commands, choice);
    });
    for (QWidget *w : std::initializer_list<QWidget *>{Target, SendButton, CloseButton}) w->setEnabled(true);
    accept();
}
