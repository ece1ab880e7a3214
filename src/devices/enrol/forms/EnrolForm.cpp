/*
 * Drives the fingerprint units by hand and shows the template and special-card lists they keep. On
 * a station that is not a client, a click passes a send step and an end test to onUnits, which
 * runs them as a line job inside one LinkPeriod and then refreshes the lists; on a client station
 * the download buttons call the units directly. The state lives in the driver's Units, shared by
 * the buttons, the timers and the end tests, so flags that an end test reads are set in the send
 * step. FormShow must run before use, and FormClose acts once per showing.
 */
#include "devices/enrol/forms/EnrolForm.h"

#include "comm/forms/WindowLineJob.h"
#include "core/Globals.h"
#include "core/PollingHold.h"
#include "core/StationRole.h"
#include "devices/enrol/EnrolFrames.h"
#include "devices/enrol/EnrolInstall.h"
#include "platform/MessageBox.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>

namespace EnrolFormText {
// A special card as the lists hold it: a number that fits the six hex digits of a unit
// frame, written with at least six digits. False for anything else.
bool specialCard(const QString &text, QString &card)
{
    // The card is written only on success. "123" becomes "000123"; the upper limit 0xFFFFFF is
    // 16777215, so a valid card can have eight digits, since six is only the least width.
    bool ok = false;
    const qulonglong v = text.trimmed().toULongLong(&ok);
    if (!ok || v < 1 || v > 0xFFFFFF) return false;
    card = QStringLiteral("%1").arg(v, 6, 10, QLatin1Char('0'));
    return true;
}
} // namespace EnrolFormText

TEnrolForm::TEnrolForm(TEnrolDriver &driver, QWidget *parent) : TFormBase<QDialog>(parent), driver_(driver)
{
    setWindowTitle(QStringLiteral("Download Templates from QJ804"));
    setObjectName(QStringLiteral("TQJ804Form"));
    auto *grid = new QGridLayout(this);
    MasterLabel = new QLabel(this);
    UserIdEdit = new QLineEdit(driver_.UserId, this);
    UserIdEdit->setObjectName(QStringLiteral("UserIdEdit"));
    DownOneBtn = new QPushButton(QStringLiteral("Download from QJ804"), this);
    DownAllBtn = new QPushButton(QStringLiteral("Download All from QJ804"), this);
    DownSpecialBtn = new QPushButton(QStringLiteral("Download All Special Cards from QJ804"), this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    ClearBtn = new QPushButton(QStringLiteral("Clear"), this);
    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    TempList_LB = new QListWidget(this);
    SCardList_LB = new QListWidget(this);
    TempTotal_Pnl = new QLabel(this);
    SCardTotal_Pnl = new QLabel(this);
    grid->addWidget(new QLabel(QStringLiteral("Download from:"), this), 0, 0);
    grid->addWidget(MasterLabel, 0, 1);
    grid->addWidget(UserIdEdit, 1, 0);
    grid->addWidget(DownOneBtn, 1, 1);
    grid->addWidget(DownAllBtn, 2, 1);
    grid->addWidget(DownSpecialBtn, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Messages"), this), 4, 0);
    grid->addWidget(Memo1, 5, 0, 1, 2);
    grid->addWidget(ClearBtn, 6, 0);
    grid->addWidget(TempList_LB, 0, 2, 6, 1);
    grid->addWidget(TempTotal_Pnl, 6, 2);
    grid->addWidget(SCardList_LB, 0, 3, 6, 1);
    grid->addWidget(SCardTotal_Pnl, 6, 3);
    grid->addWidget(CloseBtn, 7, 3);
    // Replays the lines the units already hold, so a window built later still shows the earlier
    // messages.
    for (const QString &l : driver_.Units.Memo) Memo1->appendPlainText(l);
    connect(&driver_, &TEnrolDriver::MemoLine, Memo1, [this](const QString &l) { Memo1->appendPlainText(l); });
    // The networked edition writes its messages to the server memo, not to this window's:
    // the lists follow every message either way.
    connect(&driver_, &TEnrolDriver::Changed, this, &TEnrolForm::RefreshLists);
    // Both copies are cleared: with only the view emptied, the next window built would bring the
    // old lines back from the units' Memo.
    connect(ClearBtn, &QPushButton::clicked, this, [this] {
        Memo1->clear();
        driver_.Units.Memo.clear();
    });
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::close);
    // Closing is put off twice, by the queued connection and by the zero timer, so the window does
    // not close inside the call that asked for it.
    connect(&driver_, &TEnrolDriver::CloseRequested, this, [this] { QTimer::singleShot(0, this, &QDialog::close); }, Qt::QueuedConnection);
    connect(DownOneBtn, &QPushButton::clicked, this, &TEnrolForm::DownloadOneClick);
    connect(DownAllBtn, &QPushButton::clicked, this, &TEnrolForm::DownloadAllClick);
    connect(DownSpecialBtn, &QPushButton::clicked, this, &TEnrolForm::DownloadSpecialClick);
    connect(TempList_LB, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *i) { UserIdEdit->setText(i->text()); });

    MaintPanel = new QGroupBox(this);
    MaintPanel->setObjectName(QStringLiteral("MaintPanel"));
    auto *mg = new QGridLayout(MaintPanel);
    ComboBox1 = new QComboBox(MaintPanel);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // Item n sits at index n - 1, "01" at 0 and "99" at 98; FormShow relies on this when it
    // selects the unit. The box is filled before its change signal is connected, so adding the
    // first item does not overwrite Units.Unit.
    for (int n = 1; n <= 99; ++n) ComboBox1->addItem(QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')));
    ModeFP_RB = new QRadioButton(QStringLiteral("FP Module"), MaintPanel);
    ModeQJ_RB = new QRadioButton(QStringLiteral("QJ804"), MaintPanel);
    ModeCtrl_RB = new QRadioButton(QStringLiteral("Controller"), MaintPanel);
    // The button ids are the mode letters themselves, so the id that idClicked delivers converts
    // straight back to the letter UpdateScreen expects.
    modeGroup_ = new QButtonGroup(this);
    modeGroup_->addButton(ModeFP_RB, 'F');
    modeGroup_->addButton(ModeQJ_RB, 'I');
    modeGroup_->addButton(ModeCtrl_RB, 'C');
    const auto button = [this](const char *caption) { return new QPushButton(QLatin1String(caption), MaintPanel); };
    FPDownBtn = button("Download");
    FPRemoveBtn = button("Remove");
    FPDownAllBtn = button("Download All");
    FPRemoveAllBtn = button("Remove All");
    QJResetBtn = button("Reset QJ804");
    QJ11Btn = button("Set 1:1 Mode");
    QJ1NBtn = button("Set 1:N Mode");
    QJUploadAllBtn = button("Upload All ");
    QJRemoveAllBtn = button("Remove All");
    SCAddBtn = button("Add");
    SCRemoveBtn = button("Remove");
    SCDownAllBtn = button("Download All");
    SpecialCardEdit = new QLineEdit(MaintPanel);
    SpecialCardEdit->setObjectName(QStringLiteral("SpecialCardEdit"));
    mg->addWidget(ComboBox1, 0, 0);
    mg->addWidget(ModeFP_RB, 0, 1);
    mg->addWidget(ModeQJ_RB, 0, 2);
    mg->addWidget(ModeCtrl_RB, 0, 3);
    mg->addWidget(FPDownBtn, 1, 0);
    mg->addWidget(FPRemoveBtn, 1, 1);
    mg->addWidget(FPDownAllBtn, 1, 2);
    mg->addWidget(FPRemoveAllBtn, 1, 3);
    mg->addWidget(QJResetBtn, 2, 0);
    mg->addWidget(QJ11Btn, 2, 1);
    mg->addWidget(QJ1NBtn, 2, 2);
    mg->addWidget(QJUploadAllBtn, 2, 3);
    mg->addWidget(QJRemoveAllBtn, 2, 4);
    mg->addWidget(SpecialCardEdit, 3, 0);
    mg->addWidget(SCAddBtn, 3, 1);
    mg->addWidget(SCRemoveBtn, 3, 2);
    mg->addWidget(SCDownAllBtn, 3, 3);
    grid->addWidget(MaintPanel, 8, 0, 1, 4);
    // Starts hidden; FormShow sets only whether the panel is enabled, not whether it is visible.
    MaintPanel->setVisible(false);

    connect(SCardList_LB, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *i) { SpecialCardEdit->setText(i->text()); });
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] {
        driver_.Units.Unit = QStringLiteral("%1").arg(ComboBox1->currentText().toInt(), 2, 10, QLatin1Char('0'));
    });
    // The mode chosen opens its commands; each command puts the unit into it for its own link
    // period.
    connect(modeGroup_, &QButtonGroup::idClicked, this, [this](int letter) { UpdateScreen(QChar(letter)); });
    connect(FPDownBtn, &QPushButton::clicked, this, &TEnrolForm::ModuleDownloadClick);
    connect(FPRemoveBtn, &QPushButton::clicked, this, &TEnrolForm::ModuleRemoveClick);
    connect(FPDownAllBtn, &QPushButton::clicked, this, [this] {
        TEnrolUnits &u = driver_.Units;
        // The batch counts as finished when UploadIndex is back at Idle (9999), not at the first
        // reply, and it gets the longer-running BatchSteps bound.
        onUnits(QStringLiteral("upload of every template"), QLatin1Char('F'), [&u] { return u.FP_Command(EnrolCmd::DAP, QString()); },
                [&u] { return u.UploadIndex == TEnrolUnits::Idle; }, BatchSteps);
    });
    connect(FPRemoveAllBtn, &QPushButton::clicked, this, &TEnrolForm::ModuleRemoveAllClick);
    const std::pair<QPushButton *, char> unitCommands[] = {
        {QJResetBtn, 'R'}, {QJ11Btn, 'M'}, {QJ1NBtn, 'N'}, {QJUploadAllBtn, 'U'}, {QJRemoveAllBtn, 'A'}};
    // The letter is copied into each handler under a new name, because the table is local to the
    // constructor and is gone by the time a button is clicked.
    for (const auto &[b, letter] : unitCommands)
        connect(b, &QPushButton::clicked, this, [this, l = letter] {
            TEnrolUnits &u = driver_.Units;
            onUnits(QStringLiteral("unit command ") + QLatin1Char(l), QLatin1Char('I'), [&u, l] { return u.QJ804_Send(u.Unit, QLatin1Char(l)); },
                    [&u] { return u.Parser.ReplyFlag; }, ReplySteps);
        });
    connect(SCAddBtn, &QPushButton::clicked, this, [this] { SpecialCardClick(QLatin1Char('+')); });
    connect(SCRemoveBtn, &QPushButton::clicked, this, [this] { SpecialCardClick(QLatin1Char('-')); });
    connect(SCDownAllBtn, &QPushButton::clicked, this, &TEnrolForm::SpecialBatchClick);
}

TEnrolForm::~TEnrolForm() = default;

// Wraps one operation as a job: work_ decides when it runs, and LinkPeriod then calls send, polls
// ended and gives up after bound steps of 50 ms. Since send and ended run after the click handler
// may have returned, callers must capture local values such as an id by copy. Capturing u by
// reference is fine, as it refers to the driver's Units and not to a local object. The result of
// LinkPeriod is not used here; messages reach the user through the units.
void TEnrolForm::onUnits(const QString &what, QChar mode, std::function<bool()> send, std::function<bool()> ended, int bound)
{
    work_.Run(Line, what, [this, mode, send = std::move(send), ended = std::move(ended), bound] {
        {
            // The inner block ends the hold before a question is arranged, so it does not last
            // while the operator thinks.
            const TPollingHold hold;
            // Cleared first, so the test after the period sees only a question raised by this
            // period and not one left from an earlier one.
            driver_.Units.SpecialAwaitsAnswer = false;
            driver_.Units.LinkPeriod(mode, send, ended, bound);
            RefreshLists();
        }
        // A question the period raised is asked once the job has given the line back, while
        // the window is there to show its answer.
        if (driver_.Units.SpecialAwaitsAnswer) TLineJobs::AfterJob([self = QPointer<TEnrolForm>(this)] {
            // The window may be gone when this runs; the guarded pointer is then null and the
            // question is not asked. The lists are redrawn only when the answer replaced the
            // special cards.
            if (self && self->driver_.Units.SettleReceivedSpecial()) self->RefreshLists();
        });
    });
}

// Disables everything first and then opens the set for the mode, so 'C' leaves all of these
// controls disabled. UserIdEdit belongs to the module set and can be typed in only under 'F'.
void TEnrolForm::UpdateScreen(QChar mode)
{
    const QList<QWidget *> module{FPDownBtn, FPRemoveBtn, FPDownAllBtn, FPRemoveAllBtn, UserIdEdit};
    const QList<QWidget *> unit{QJResetBtn, QJ11Btn, QJ1NBtn, QJUploadAllBtn, QJRemoveAllBtn, SCAddBtn, SCRemoveBtn, SCDownAllBtn, SpecialCardEdit};
    for (QWidget *w : module + unit) w->setEnabled(false);
    if (mode == QLatin1Char('F'))
        for (QWidget *w : module) w->setEnabled(true);
    else if (mode == QLatin1Char('I'))
        for (QWidget *w : unit) w->setEnabled(true);
}

// The user ID box as the units want it ("%6.6d"), written back; a refused one keeps the focus.
bool TEnrolForm::takeUserId(QString &id)
{
    // The box is checked before any job is made, so a refused ID does not take the line.
    if (!driver_.Units.CheckUserId(UserIdEdit->text(), id)) {
        UserIdEdit->setFocus();
        return false;
    }
    UserIdEdit->setText(id);
    return true;
}

void TEnrolForm::ModuleDownloadClick()
{
    QString id;
    if (!takeUserId(id)) return;
    // The first finger's store file; a missing one is reported by the units and not sent.
    TEnrolUnits &u = driver_.Units;
    // The finger is set in the send step and not at the click, because the job may wait its turn
    // and an operation before it could change Finger.
    onUnits(QStringLiteral("upload of template ") + id, QLatin1Char('F'),
            [&u, id] {
                u.Finger = 0;
                return u.FP_Command(EnrolCmd::DTP, id);
            },
            [&u] { return u.Parser.ReplyFlag; }, ReplySteps);
}

void TEnrolForm::ModuleRemoveClick()
{
    QString id;
    if (!takeUserId(id)) return;
    TEnrolUnits &u = driver_.Units;
    // The ID is copied into the send step, so editing the box while the job waits does not change
    // which template is removed.
    onUnits(QStringLiteral("removal of template ") + id, QLatin1Char('F'), [&u, id] { return u.FP_Command(EnrolCmd::RTP, id); },
            [&u] { return u.Parser.ReplyFlag; }, ReplySteps);
}

void TEnrolForm::ModuleRemoveAllClick()
{
    // Only an explicit Yes wipes the unit's store; a closed box keeps it.
    if (!MsgBox::AskYesNo(windowTitle(), QStringLiteral("Remove ALL templates, are you sure ?"), MsgBox::NoByDefault)) return;
    TEnrolUnits &u = driver_.Units;
    // The question has been answered before the job is made, so an open box does not keep the line
    // from the engine. The command acts on the whole store and therefore passes an empty ID.
    onUnits(QStringLiteral("removal of every template"), QLatin1Char('F'), [&u] { return u.FP_Command(EnrolCmd::RAP, QString()); },
            [&u] { return u.Parser.ReplyFlag; }, ReplySteps);
}

void TEnrolForm::SpecialCardClick(QChar letter)
{
    QString card;
    if (!EnrolFormText::specialCard(SpecialCardEdit->text(), card)) {
        // The hook is optional, and calling an empty std::function would throw.
        if (driver_.Units.Hooks.Inform) driver_.Units.Hooks.Inform(QStringLiteral("Invalid Special Card."));
        SpecialCardEdit->setFocus();
        return;
    }
    // Shows the padded form that is sent, so "42" turns into "000042" in the box.
    SpecialCardEdit->setText(card);
    TEnrolUnits &u = driver_.Units;
    onUnits(QStringLiteral("special card ") + card, QLatin1Char('I'), [&u, letter, card] { return u.QJ804_Send(u.Unit, letter, card); },
            [&u] { return u.Parser.ReplyFlag; }, ReplySteps);
}

void TEnrolForm::SpecialBatchClick()
{
    // Timer4 sends the list's cards one by one, each after the unit confirmed the last.
    TEnrolUnits &u = driver_.Units;
    // Nothing is sent by the step itself: it starts the batch at the first card and returns true.
    // Arming the timer here and not at the click means its first card waits until the unit is in
    // mode 'I'. The end test watches SpecialBatch, which has to be set before it is first polled
    // or the period would end at once.
    onUnits(QStringLiteral("special cards"), QLatin1Char('I'),
            [&u] {
                u.SpecialIndex = 0;
                u.SpecialBatch = true;
                u.Timer4On = true;
                return true;
            },
            [&u] { return !u.SpecialBatch; }, BatchSteps);
}

// Rebuilds both lists from the units' state, which is simple enough to call after every message
// but drops any selection in them. The totals count the same lists, so they agree with the rows
// shown.
void TEnrolForm::RefreshLists()
{
    const TEnrolUnits &u = driver_.Units;
    MasterLabel->setText(u.MasterTag);
    TempList_LB->clear();
    TempList_LB->addItems(u.TemplateList);
    TempTotal_Pnl->setText(QString::number(u.TemplateList.size()));
    SCardList_LB->clear();
    SCardList_LB->addItems(u.SpecialList);
    SCardTotal_Pnl->setText(QString::number(u.SpecialList.size()));
}

void TEnrolForm::FormShow()
{
    // Lets FormClose run again for this showing; without it a window shown a second time would
    // skip its closing work.
    closed_ = false;
    // The master unit and the lists; the line stays the engine's until an operation.
    driver_.Units.FormShow();
    // Checking a radio button from code does not emit idClicked, so UpdateScreen has to be called
    // by hand to match it.
    ModeFP_RB->setChecked(true);
    UpdateScreen(QLatin1Char('F'));
    const int unit = driver_.Units.Unit.toInt();
    // Text that is not a number converts to 0 and fails this test, which leaves the box as it was.
    if (unit >= 1 && unit <= 99) {
        // The box follows Units.Unit here; blocking its signal keeps the selection from writing
        // the unit number back.
        const QSignalBlocker quiet(ComboBox1);
        ComboBox1->setCurrentIndex(unit - 1);
    }
    // A client station never holds the units' line, so it has nothing to drive by hand.
    MaintPanel->setEnabled(!station_role::clientStation());
    RefreshLists();
}

void TEnrolForm::FormClose()
{
    // Both LoopEnded and closeEvent lead here, and the units' closing work must not be done twice
    // for one showing.
    if (closed_) return;
    closed_ = true;
    // Kept in the driver, from which the constructor fills the box again when a new window is
    // built.
    driver_.UserId = UserIdEdit->text();
    driver_.Units.FormClose(station_role::serverStation(), station_role::clientStation());
}

// Closes the units only when no operation is running or waiting, since a job still in progress
// uses the same Units that FormClose would shut down.
void TEnrolForm::LoopEnded()
{
    work_.EndNow();
    // Nothing can be given to a window whose loop has ended: an operation still waiting its
    // turn is withdrawn as the window goes, and the questions wait for nothing of the line.
    if (!work_.Busy() && work_.Waiting() == 0) FormClose();
}

void TEnrolForm::closeEvent(QCloseEvent *event)
{
    // Runs before the base class handles the event, while the user ID box can still be read.
    FormClose();
    TFormBase<QDialog>::closeEvent(event);
}

void TEnrolForm::DownloadOneClick()
{
    // Stores the text as typed, before it is checked, so even a refused entry is remembered.
    driver_.UserId = UserIdEdit->text();
    TEnrolUnits &u = driver_.Units;
    // A client station returns from this branch without reaching onUnits, so no link period starts
    // here. Once the job is queued the box is padded in place, "42" becoming "000042".
    if (station_role::clientStation()) {
        // The server runs it: queued, nothing on this station's line.
        if (!u.DownloadOne(UserIdEdit->text())) UserIdEdit->setFocus();
        else UserIdEdit->setText(QStringLiteral("%1").arg(UserIdEdit->text().trimmed().toInt(), 6, 10, QLatin1Char('0')));
        RefreshLists();
        return;
    }
    QString id;
    if (!u.CheckUserId(UserIdEdit->text(), id)) {
        UserIdEdit->setFocus();
        return;
    }
    UserIdEdit->setText(id);
    onUnits(QStringLiteral("download of template ") + id, QLatin1Char('F'),
            [&u, id] {
                // ListDone is true at rest, so it must be lowered before the download starts;
                // otherwise the end test would pass at its first look and the line would go back
                // before the template arrived.
                u.ListDone = false;
                return u.DownloadOne(id);
            },
            [&u] { return u.ListDone; }, ReplySteps);
}

void TEnrolForm::DownloadAllClick()
{
    TEnrolUnits &u = driver_.Units;
    if (station_role::clientStation()) {
        // On a client station this call makes a job for the server, so there is no end to wait for
        // and only the lists are redrawn.
        u.DownloadAll();
        RefreshLists();
        return;
    }
    onUnits(QStringLiteral("download of every template"), QLatin1Char('F'),
            [&u] {
                // Lowered in the send step for the same reason as in DownloadOneClick; here it
                // marks the end of the whole batch, which is why the bound is BatchSteps and not
                // ReplySteps.
                u.ListDone = false;
                return u.DownloadAll();
            },
            // Every user listed has had each of its fingers read.
            [&u] { return u.ListDone; }, BatchSteps);
}

// Uses mode 'I', unlike the template downloads, which use 'F'. The end test is true from the start
// and the bound is 0 because DownloadSpecial does its own waiting inside the send step. If it
// leaves SpecialAwaitsAnswer set, onUnits arranges the question for after the job.
void TEnrolForm::DownloadSpecialClick()
{
    TEnrolUnits &u = driver_.Units;
    if (station_role::clientStation()) {
        u.DownloadSpecial();
        RefreshLists();
        return;
    }
    // The unit's list comes within the operation's own wait; whether it replaces the list held
    // is asked after the job, with the line back with the engine.
    onUnits(QStringLiteral("download of the special cards"), QLatin1Char('I'), [&u] { return u.DownloadSpecial(); }, [] { return true; }, 0);
}
