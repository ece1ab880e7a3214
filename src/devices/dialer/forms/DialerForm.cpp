/*
 * Puts a window around TDialer: it owns the two timers the dialer's waits depend on, shows its
 * texts through hooks and fills in modem, number and readers from the database. It is used in two
 * ways. The comm engine keeps one non-modal form, which takes the port when shown and is hidden
 * and reused between calls. The operator gets a fresh modal form whose dial and hang-up run as
 * jobs on the controllers' line. Such a job shares ownership of the dialer, so it can outlast the
 * window.
 */
#include "devices/dialer/forms/DialerForm.h"
#include "platform/forms/ModalDialog.h"

#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/BusPorts.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/PollState.h"
#include "core/PollingHold.h"
#include "core/StationSleep.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/MapWindow.h"
#include "core/TypedServices.h"
#include "host/PlugContext.h"
#include "platform/MessageBox.h"
#include "platform/QueryFields.h"
#include "readers/forms/ModemForm.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace dialer_form {
// The engine's one form. The pointer turns null when the parent deletes the window, and the next
// request then builds a new one.
QPointer<TDialerForm> &engineDialer()
{
    static QPointer<TDialerForm> f;
    return f;
}

TDialerSettings settingsWithMessage()
{
    QString error;
    TDialerSettings s = LoadDialerIni(ExeDir + QStringLiteral("ZWdialer.ini"), &error);
    // Only a bad 2400Code is reported to the user; the dialer is then built with the code as
    // written.
    if (!error.isEmpty()) MsgBox::Inform(QString(), error, MsgBox::Error);
    return s;
}
} // namespace dialer_form

// Dialer refers to the object dialer_ owns, so dialer_ must be initialised first. A non-empty
// targetModem makes this an automatic dialer.
TDialerForm::TDialerForm(StationDb &db, TCommStation &comm, const QString &targetModem, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      dialer_(std::make_shared<TDialer>(dialer_form::settingsWithMessage())), Dialer(*dialer_), db_(db), comm_(comm)
{
    setObjectName(QStringLiteral("TDialerForm"));
    Dialer.TargetModem = targetModem;
    const QString caption = IntlMode ? GetIText(163) : QStringLiteral("Dialing Remote Controller");
    setWindowTitle(caption + QStringLiteral(": COM") + QString::number(Dialer.Settings().CommPort));
    auto *lay = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    ModemBox = new QComboBox(this);
    TelEdit = new QLineEdit(this);
    TelEdit->setReadOnly(true);
    DescEdit = new QLineEdit(this);
    DescEdit->setReadOnly(true);
    form->addRow(QStringLiteral("Modem:"), ModemBox);
    form->addRow(QStringLiteral("Tel No:"), TelEdit);
    form->addRow(QStringLiteral("Description:"), DescEdit);
    lay->addLayout(form);
    ReaderList = new QListWidget(this);
    lay->addWidget(ReaderList);
    StatusLine = new QLabel(this);
    StatusField = new QLabel(this);
    lay->addWidget(StatusLine);
    lay->addWidget(StatusField);
    auto *row = new QHBoxLayout;
    DialButton = new QPushButton(IntlMode ? GetIText(164) : QStringLiteral("&Dial"), this);
    HangUpButton = new QPushButton(IntlMode ? GetIText(165) : QStringLiteral("&Hang up"), this);
    SetupButton = new QPushButton(IntlMode ? GetIText(166) : QStringLiteral("&Setup"), this);
    CloseButton = new QPushButton(IntlMode ? GetIText(41) : QStringLiteral("&Close"), this);
    for (QPushButton *b : {DialButton, HangUpButton, SetupButton, CloseButton}) row->addWidget(b);
    lay->addLayout(row);
    Timer1 = new QTimer(this);
    // Started and stopped by the dialer through SetTimer1Enabled. A tick with nothing received
    // returns at once.
    Timer1->setInterval(1);
    Timer2 = new QTimer(this);
    Timer2->setInterval(1000);
    // Runs for the form's whole life rather than from the start of a wait, so the first tick of a
    // countdown may come at any moment within its first second.
    Timer2->start();
    connect(Timer1, &QTimer::timeout, this, [this] { Dialer.Timer1Timer(); });
    connect(Timer2, &QTimer::timeout, this, [this] { Dialer.Timer2Timer(); });

    Dialer.Wire = &comm_.CommDrv1();
    Dialer.Engine = &comm_.Engine();
    Dialer.Db = &db_;
    TDialerHooks &h = Dialer.Hooks;
    // Waits for the modem's bytes or up to 50 ms; a time-limited processEvents would spin.
    h.ProcessMessages = [] { WaitForEvents(50); };
    h.ProgramEnding = [] { return QCoreApplication::closingDown(); };
    h.StatusLine = [this](const QString &s) { StatusLine->setText(s); };
    h.StatusField = [this](const QString &s) { StatusField->setText(s); };
    h.EnableButtons = [this](bool dial, bool hangUp) {
        DialButton->setEnabled(dial);
        HangUpButton->setEnabled(hangUp);
    };
    h.ModemPanel = [](const QString &text) {
        if (IMapWindow *map = Service<IMapWindow>()) map->SetModemPanel(text);
    };
    h.CloseForm = [this] {
        // Tells reject that the dialog has already been ended, so it is not closed a second time.
        // A non-modal form is hidden for reuse.
        ended_ = true;
        if (isModal()) done(QDialog::Accepted);
        else hide();
    };
    h.HideForm = [this] { hide(); };
    h.SetTimer1Enabled = [this](bool on) {
        if (on) Timer1->start();
        else Timer1->stop();
    };
    // The number is copied at the click, because the job may run later, when the edit field shows
    // another modem or is gone.
    connect(DialButton, &QPushButton::clicked, this,
            [this] { exchange(QStringLiteral("modem dial"), [number = TelEdit->text()](TDialer &d) { d.Dial(number); }); });
    connect(HangUpButton, &QPushButton::clicked, this, [this] { exchange(QStringLiteral("modem hang-up"), [](TDialer &d) { d.HangUp(); }); });
    connect(CloseButton, &QPushButton::clicked, this, [this] {
        Dialer.CloseButtonClick();
        CloseButton->setText(Dialer.CloseCaption);
    });
    connect(SetupButton, &QPushButton::clicked, this, [this] {
        TryErrLog(QStringLiteral("<Dialer Setup launched>"));
        TModemForm f(db_, &comm_.CommDrv1().ScanList(), this);
        // The tag is passed in and read back after the setup window closes: reloading the box
        // returns it to the first modem, so the selection has to be restored.
        f.ModemTag = CurrentTag();
        ShowModal(f);
        loadModems();
        SelectModem(f.ModemTag);
    });
    connect(ModemBox, &QComboBox::currentIndexChanged, this, [this] { showModem(); });
    loadModems();
    resize(360, 211);
}

void TDialerForm::loadModems()
{
    // Filling the box changes its current index and would run showModem before the list is
    // complete. Signals stay blocked, and one direct call at the end does the work, also when the
    // query fails and the box is empty.
    const QSignalBlocker block(ModemBox);
    ModemBox->clear();
    TQuery q(db_.Database1.DatabaseName);
    if (db_.RunSQL(q, QStringLiteral("select * from MODMAIN order by Tag_name"), true))
        for (q.First(); !q.Eof(); q.Next())
            ModemBox->addItem(query_fields::trimmedField(q, QStringLiteral("Tag_name")),
                              QStringList{query_fields::trimmedField(q, QStringLiteral("Tel_no")), query_fields::trimmedField(q, QStringLiteral("Desc"))});
    showModem();
}

void TDialerForm::showModem()
{
    // The item's data is a list by position, number first and description second. With no modem
    // selected both values come back empty and the fields are cleared.
    const QStringList v = ModemBox->currentData().toStringList();
    TelEdit->setText(v.value(0));
    DescEdit->setText(v.value(1));
    ReaderList->clear();
    Dialer.ChosenModem = CurrentTag();
    ReaderList->addItems(Dialer.ModemReaders(Dialer.ChosenModem));
}

QString TDialerForm::CurrentTag() const { return ModemBox->currentText(); }

void TDialerForm::SelectModem(const QString &tag)
{
    const int i = ModemBox->findText(tag);
    // A tag not in the list leaves the selection alone. A changed index runs showModem, which
    // fills in the number that is dialled.
    if (i >= 0) ModemBox->setCurrentIndex(i);
}

TDialerForm::~TDialerForm()
{
    // A dial or hang-up still running holds the dialer: it ends at its next step without the
    // window, and one that left no connection up gives the port back to the bus on its way out.
    TDialerHooks &h = Dialer.Hooks;
    // The hooks cleared here capture the window. ProcessMessages, ProgramEnding and ModemPanel do
    // not, and stay because a running exchange still needs them to reach its end.
    h.StatusLine = nullptr;
    h.StatusField = nullptr;
    h.EnableButtons = nullptr;
    h.CloseForm = nullptr;
    h.HideForm = nullptr;
    h.SetTimer1Enabled = nullptr;
    Dialer.Abandon();
}

void TDialerForm::exchange(const QString &what, std::function<void(TDialer &)> step)
{
    if (!Dialer.PortForExchangeOnly) {
        step(Dialer);
        return;
    }
    // The dial or hang-up is a job on the controllers' line: it waits for the command in
    // hand, holds polling while the port is on the modem, and gives it back as it was. A
    // connection made keeps the port on the modem, whose readers are then polled. The job
    // holds the dialer, not the window: a window closed before its turn leaves it nothing to
    // do, one closed while it runs cuts it short.
    QPointer<TDialerForm> self(this);
    // Taken as a plain pointer because the job cannot go through the window, which may be gone by
    // then. The station must outlive its queued jobs.
    TCommStation *comm = &comm_;
    RunWindowJob(&comm_.LineJobs(), what, [self, comm, dialer = dialer_, step = std::move(step)] {
        if (!self) return false;
        TPollingHold polling;
        // Raised so that the engine's device exchanges stop while the port is on the modem, and
        // lowered again once the step returns, connected or not.
        comm->Engine().SetAbortFlag(true);
        step(*dialer);
        comm->Engine().SetAbortFlag(false);
        return true;
    });
}

void TDialerForm::showEvent(QShowEvent *event)
{
    try {
        if (!Dialer.TargetModem.isEmpty()) {
            SelectModem(Dialer.TargetModem);
            SetupButton->setEnabled(false);
        }
        // The engine's form takes the port on being shown. The operator's leaves it on the bus
        // until an exchange starts.
        if (!Dialer.PortForExchangeOnly) Dialer.TakePort();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Dialer.FSh>") + ExceptionText(e));
    }
    QDialog::showEvent(event);
}

void TDialerForm::reject()
{
    // Esc works as the Close button: a running step is cancelled first.
    Dialer.CloseButtonClick();
    CloseButton->setText(Dialer.CloseCaption);
    // The base class closes the window only if nothing else has: CloseForm sets ended_, an
    // automatic form has just been hidden, and a connected one stays open.
    if (!ended_ && Dialer.TargetModem.isEmpty() && !ModemConnected) QDialog::reject();
}

void InstallDialer(StationDb &db, TCommStation &comm, QWidget *parent)
{
    using namespace dialer_form;
    TMainTimerHooks &h = comm.TimerWork().Hooks;
    // Holds references to the database and station, so both must live as long as these hooks. An
    // existing form is given the new tag, since it may have been built for another modem.
    const auto dialer = [&db, &comm, parent](const QString &tag) {
        if (!engineDialer()) engineDialer() = new TDialerForm(db, comm, tag, parent);
        engineDialer()->Dialer.TargetModem = tag;
        return engineDialer().data();
    };
    h.DialerVisible = [] { return engineDialer() && engineDialer()->isVisible(); };
    h.Dial = [dialer](const QString &tag, const QString &caption) {
        TDialerForm *f = dialer(tag);
        f->setWindowTitle(caption);
        // Comes before the number is read: showing a hidden form runs showEvent, which takes the
        // port and selects the target modem, filling TelEdit. Dial then returns only when the
        // exchange has ended.
        f->show();
        f->Dialer.Dial(f->TelEdit->text());
    };
    h.HangUp = [dialer](const QString &tag, const QString &caption) {
        TDialerForm *f = dialer(tag);
        f->setWindowTitle(caption);
        f->show();
        f->Dialer.HangUp();
    };
}

void OpenOperatorDialer(StationDb &db, TCommStation &comm, QWidget *parent)
{
    // On the heap: the window goes with its parent should that close first.
    QPointer<TDialerForm> f = new TDialerForm(db, comm, QString(), parent);
    // Must be set before the window shows, or showEvent would take the port away from polling at
    // once.
    f->Dialer.PortForExchangeOnly = true;
    ShowModal(*f);
    // If the parent has already deleted the window, the pointer is null and this does nothing.
    delete f.data();
}
