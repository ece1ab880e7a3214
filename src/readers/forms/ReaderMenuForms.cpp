/*
 * Both windows are launchers: an action button hides the window, runs one reader dialog, report or
 * command, and then closes the window, so one opening serves one action. TReaderCommandForm gives
 * its dialogs Tag 2 and leaves the choice of reader to them, while TRdrOprForm gives Tag 1 and the
 * tag held in TagLabel, its one record of the reader. The opener fills Hooks after construction
 * and before the window is shown, since both the show and close handlers and the button handlers
 * read it. Commands and Line are copied into a dialog at the moment of the click.
 */
#include "readers/forms/ReaderMenuForms.h"

#include "comm/poll/LineJobs.h"
#include "comm/poll/CommEngine.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/ReportWindows.h"
#include "core/StationServices.h"
#include "core/AdminMessages.h"
#include "core/TypedServices.h"
#include "readers/CarParkWindow.h"
#include "platform/forms/ModalDialog.h"
#include "readers/forms/RdrControlForm.h"
#include "readers/forms/RdrSendParaForm.h"
#include "readers/forms/ReaderTargetBox.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

namespace {

// The button becomes a child of parent, which deletes it, so the forms keep plain pointers to
// their buttons. The caption is read as Latin-1, so it must hold no multi-byte characters.
QPushButton *button(QWidget *parent, int text, const char *caption, int x, int y)
{
    auto *b = new QPushButton(InIntern(text, QLatin1String(caption)), parent);
    b->setGeometry(x, y, 150, 26);
    return b;
}

// The car park controller's button in place of "Pulse &Open": its letter is K, as on the
// Controllers table's button, since C is the window's Close.
QString carParkCaption() { return InIntern(297, QStringLiteral("Car Par&k")); }

// Works for any form that has members named Commands and Line, with no common base class.
// CurrentDeviceVersion is not copied here; ControlButtonClick sets it for the one form it opens.
template <class Form> void wire(Form &form, const TReaderDialogHooks &h)
{
    form.Commands = h.Commands;
    form.Line = h.Line;
}

} // namespace

TReaderCommandForm::TReaderCommandForm(StationDb &db, QWidget *parent) : QDialog(parent), db_(db)
{
    setWindowTitle(InIntern(19, QStringLiteral("Reader's Command")));
    setFixedSize(180, 230);
    PulseButton = button(this, 312, "Pulse &Open", 15, 8);
    ControlButton = button(this, 286, "Send Con&trol Signal", 15, 44);
    ParamButton = button(this, 315, "Send &Parameters", 15, 80);
    CardDBButton = button(this, 314, "C&ard DB Control", 15, 116);
    EraseButton = button(this, 316, "Erase &DB", 15, 152);
    CloseButton = button(this, 41, "&Close", 15, 192);
    connect(PulseButton, &QPushButton::clicked, this, &TReaderCommandForm::PulseButtonClick);
    connect(ControlButton, &QPushButton::clicked, this, &TReaderCommandForm::ControlButtonClick);
    connect(ParamButton, &QPushButton::clicked, this, &TReaderCommandForm::ParamButtonClick);
    connect(CardDBButton, &QPushButton::clicked, this, &TReaderCommandForm::CardDBButtonClick);
    connect(EraseButton, &QPushButton::clicked, this, &TReaderCommandForm::EraseButtonClick);
    // Close goes through reject and so reaches done, which brings the main window's panels back.
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
}

TReaderCommandForm::~TReaderCommandForm() = default;

// Hides the main window's panels at the first show only. Qt can send further show events to the
// same window, and shown_ keeps those from calling the hook again.
void TReaderCommandForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (shown_) return;
    shown_ = true;
    if (Hooks.ShowCommPanels) Hooks.ShowCommPanels(false);
}

// QDialog's accept, reject and window-frame close all arrive here, so the panels hidden by
// showEvent return however the dialog ends.
void TReaderCommandForm::done(int result)
{
    if (Hooks.ShowCommPanels) Hooks.ShowCommPanels(true);
    QDialog::done(result);
}

// The dialog is a local object of the calling handler, so it has to be finished before this
// returns. The final reject runs done although the window is already hidden, and that is what
// restores the panels.
void TReaderCommandForm::runDialog(QDialog &dialog)
{
    hide();
    ShowModal(dialog);
    reject();
}

void TReaderCommandForm::PulseButtonClick()
{
    TRdrPopenForm f(db_, this);
    f.Tag = 2;
    wire(f, Hooks);
    runDialog(f);
}

void TReaderCommandForm::ControlButtonClick()
{
    TRdrControlForm f(db_, this);
    f.Tag = 2;
    wire(f, Hooks);
    f.CurrentDeviceVersion = Hooks.CurrentDeviceVersion;
    runDialog(f);
}

void TReaderCommandForm::ParamButtonClick()
{
    TRdrSendParaForm f(db_, this);
    f.Tag = 2;
    wire(f, Hooks);
    runDialog(f);
}

// The card form is opened by a function and not as a dialog object, so runDialog cannot serve here
// and its order of hide, open, reject is repeated by hand.
void TReaderCommandForm::CardDBButtonClick()
{
    hide();
    OpenCardCommForm(QString(), 2);
    reject();
}

void TReaderCommandForm::EraseButtonClick()
{
    TRdrEraseForm f(db_, this);
    f.Tag = 2;
    wire(f, Hooks);
    runDialog(f);
}

TRdrOprForm::TRdrOprForm(StationDb &db, QWidget *parent) : TClosingDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), db_(db)
{
    // The window is created with new and closing it is what deletes it. A pointer to it must not
    // be used once it has closed, and the button handlers call close as their last step on the
    // window.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(InIntern(19, QStringLiteral("Reader Operation")));
    setFixedSize(360, 300);
    // The captions land at y 8, 32 and 56, the same rows as the three value labels below. A change
    // of the step of 24 must be made in both places.
    int y = 8;
    for (const auto &[text, caption] : {std::pair{60, "Reader Name"}, std::pair{165, "Description"}, std::pair{189, "Location"}}) {
        auto *l = new QLabel(InIntern(text, QLatin1String(caption)), this);
        l->setGeometry(8, y, 100, 20);
        y += 24;
    }
    TagLabel = new QLabel(this);
    TagLabel->setGeometry(112, 8, 240, 20);
    DescriptionLabel = new QLabel(this);
    DescriptionLabel->setGeometry(112, 32, 240, 20);
    LocationLabel = new QLabel(this);
    LocationLabel->setGeometry(112, 56, 240, 20);
    SettingButton = button(this, 17, "&Setting", 8, 90);
    PulseButton = button(this, 312, "Pulse &Open", 8, 122);
    ControlButton = button(this, 286, "Send Con&trol Signal", 8, 154);
    CardReportButton = button(this, 313, "Card &Holder Report", 8, 186);
    CardDBButton = button(this, 314, "C&ard DB Control", 8, 218);
    ParamButton = button(this, 315, "Send &Parameters", 180, 90);
    EraseButton = button(this, 316, "Erase &DB", 180, 122);
    TransReportButton = button(this, 317, "Transaction &Report", 180, 154);
    CloseButton = button(this, 41, "&Close", 180, 260);
    connect(SettingButton, &QPushButton::clicked, this, &TRdrOprForm::SettingButtonClick);
    connect(PulseButton, &QPushButton::clicked, this, &TRdrOprForm::PulseButtonClick);
    connect(ControlButton, &QPushButton::clicked, this, &TRdrOprForm::ControlButtonClick);
    connect(CardReportButton, &QPushButton::clicked, this, &TRdrOprForm::CardReportButtonClick);
    connect(CardDBButton, &QPushButton::clicked, this, &TRdrOprForm::CardDBButtonClick);
    connect(ParamButton, &QPushButton::clicked, this, &TRdrOprForm::ParamButtonClick);
    connect(EraseButton, &QPushButton::clicked, this, &TRdrOprForm::EraseButtonClick);
    connect(TransReportButton, &QPushButton::clicked, this, &TRdrOprForm::TransReportButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::close);
}

// The label has to be set first, because FormShow takes the tag from it.
void TRdrOprForm::SetReader(const QString &tag)
{
    TagLabel->setText(tag);
    FormShow();
}

// Looks up the reader named in TagLabel and fits the window to it. A reader that is not found
// leaves the Setting button disabled.
void TRdrOprForm::FormShow()
{
    const TReaderOpInfo info = ReadReaderOpInfo(db_, TagLabel->text());
    DescriptionLabel->setText(info.Description);
    LocationLabel->setText(info.Location);
    // This caption is also state: PulseButtonClick compares it with carParkCaption() to decide
    // which action to run.
    PulseButton->setText(info.CarPark() ? carParkCaption() : InIntern(312, QStringLiteral("Pulse &Open")));
    SettingButton->setEnabled(info.Found);
    // The call that SetReader makes from OpenRdrOprForm comes before show(), so a missing reader
    // raises no message at that point.
    if (!info.Found && isVisible()) TellOperator(QStringLiteral("Cannot find reader in DB"), 673, QString(), MsgBox::Warning);
}

// A close event can reach the window more than once. closed_ makes sure the engine's abort flag is
// cleared only for the first, so a later event cannot undo a flag set since then.
void TRdrOprForm::closeEvent(QCloseEvent *event)
{
    if (!closed_) {
        closed_ = true;
        if (Hooks.Engine) Hooks.Engine->SetAbortFlag(false);
    }
    QDialog::closeEvent(event);
}

// close() only schedules the deletion of this window. The caller's dialog, a local child of it, is
// therefore destroyed first, when the handler returns.
void TRdrOprForm::runDialog(QDialog &dialog)
{
    hide();
    ShowModal(dialog);
    close();
}

void TRdrOprForm::SettingButtonClick()
{
    hide();
    OpenReaderSetting(TagLabel->text());
    close();
}

void TRdrOprForm::PulseButtonClick()
{
    const QString tag = TagLabel->text();
    hide();
    // The test holds only while FormShow sets the button from the same carParkCaption(). For a car
    // park controller the texts match and its window opens; for another reader a pulse job is
    // queued.
    if (PulseButton->text() == carParkCaption()) {
        if (ICarParkWindow *carPark = Service<ICarParkWindow>()) carPark->OpenCarParkForm(tag);
    } else {
        // The job may run after this window is gone, so tag and the command pointer are captured
        // by value. The database is captured as a reference to the StationDb itself, not to the
        // member, and must outlive the job.
        RunWindowJob(Hooks.Line, QStringLiteral("pulse open ") + tag,
                     [&db = db_, commands = Hooks.Commands, tag] { return PulseOneReader(db, commands, tag); });
    }
    close();
}

void TRdrOprForm::ControlButtonClick()
{
    TRdrControlForm f(db_, this);
    f.Tag = 1;
    // The reader goes into the target box before the dialog is shown; with Tag 1 the operator is
    // not meant to choose another.
    f.Target->SetReader(TagLabel->text());
    wire(f, Hooks);
    f.CurrentDeviceVersion = Hooks.CurrentDeviceVersion;
    runDialog(f);
}

void TRdrOprForm::ParamButtonClick()
{
    TRdrSendParaForm f(db_, this);
    f.Tag = 1;
    f.Target->SetReader(TagLabel->text());
    wire(f, Hooks);
    runDialog(f);
}

void TRdrOprForm::EraseButtonClick()
{
    TRdrEraseForm f(db_, this);
    f.Tag = 1;
    f.Target->SetReader(TagLabel->text());
    wire(f, Hooks);
    runDialog(f);
}

void TRdrOprForm::CardDBButtonClick()
{
    hide();
    OpenCardCommForm(TagLabel->text(), 1);
    close();
}

// When no report window service is registered, nothing opens and this window still closes.
void TRdrOprForm::TransReportButtonClick()
{
    hide();
    if (IReportWindows *reports = Service<IReportWindows>()) reports->OpenAccessReportSelection(TagLabel->text());
    close();
}

// Database type "S" has its own report function; the other types go through the report window
// service, if one is registered.
void TRdrOprForm::CardReportButtonClick()
{
    hide();
    if (DBType == QLatin1String("S")) CardHolderReportSql(TagLabel->text());
    else if (IReportWindows *reports = Service<IReportWindows>()) reports->OpenCardReportSelection(TagLabel->text());
    close();
}

// Hooks are set before SetReader and show so that the window is complete when it appears. The form
// deletes itself on close, so the caller must not delete it or keep the pointer beyond that.
TRdrOprForm *OpenRdrOprForm(StationDb &db, const QString &tag, const TReaderDialogHooks &hooks, QWidget *parent)
{
    auto *form = new TRdrOprForm(db, parent);
    form->Hooks = hooks;
    form->SetReader(tag);
    form->show();
    return form;
}
