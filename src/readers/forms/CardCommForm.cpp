/*
 * Builds the dialog that installs, deletes and verifies cards on a reader, and runs each operation
 * as a job of the line. A button handler takes the controls' choices at the moment of the press
 * and passes them with the work to onLine, which locks the controls until the job's turn comes and
 * then calls Comm. The opener sets Tag, Line and the hooks before the first show, because FormShow
 * reads them once. Since a job can outlast the visible window, waiting_, working_ and
 * deleteAfterWork_ together decide whether it is withdrawn and when the form may be destroyed.
 */
#include "readers/forms/CardCommForm.h"

#include "comm/commands/CommandGlobals.h"
#include "comm/poll/LineJobs.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Query.h"
#include "readers/ReaderCommand.h"
#include "readers/forms/ReaderTargetBox.h"
#include "platform/forms/LongListBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>

#include <utility>

namespace {
// The values are tab indexes and must match the order of the addTab calls in the constructor,
// because TabSet1Change compares the current index with them.
enum Page { InstallPageNo = 0, DeletePageNo = 1, VerifyPageNo = 2 };

// Editable, so a card number can be typed that is not in the list. The readers of the box
// therefore take currentText and not the selected index.
QComboBox *CardBox(QWidget *parent, int x, int y)
{
    auto *box = new QComboBox(parent);
    box->setEditable(true);
    box->setGeometry(x, y, 130, 22);
    return box;
}

// The one-card group of the Install and Delete pages: the card box, the page's button and
// "Detail..".
void OneCardGroup(QWidget *page, const QString &title, const QString &buttonText, QComboBox *&card, QPushButton *&button,
                  QPushButton *&detail)
{
    // The group owns the widgets made here and goes with the page; the pointers handed back
    // through the reference parameters are for access, not for deleting.
    auto *group = new QGroupBox(title, page);
    group->setGeometry(140, 4, 390, 90);
    (new QLabel(InIntern(103, QStringLiteral("Card #")), group))->setGeometry(8, 24, 50, 20);
    card = CardBox(group, 60, 22);
    button = new QPushButton(buttonText, group);
    button->setGeometry(60, 54, 130, 26);
    detail = new QPushButton(InIntern(62, QStringLiteral("Detail..")), group);
    detail->setGeometry(200, 22, 80, 24);
}
} // namespace

TCardCommForm::TCardCommForm(StationDb &db, QWidget *parent)
    : TFormBase(parent), Comm(db), db_(db), savedPollDelay_(IniCfg.Options.PollDelaySec)
{
    setObjectName(QStringLiteral("TCardCommForm"));
    try {
        // Set again after each install, so that every run starts from the same value.
        Comm.InstallAllFlag = true;
        setWindowTitle(InIntern(107, QStringLiteral("Card Holder Control")));
        setFixedSize(560, 330);
        Target = new TReaderTargetBox(db, QStringLiteral("Unknown"), true, this);
        Target->setGeometry(8, 8, 276, 110);
        ReaderLabel = Target->ReaderLabel;
        // Lies exactly over the Selective button inside Target, so the two must not be visible
        // together. FormShow swaps them on a server station with RemoveNoAcc set. As a child of
        // Target it is also locked and unlocked with it by enableControls.
        RemNoAccButton = new QPushButton(QStringLiteral("Remove NoAcc Cards"), Target);
        RemNoAccButton->setGeometry(Target->SelectiveButton->geometry());
        RemNoAccButton->hide();

        PageControl = new QTabWidget(this);
        PageControl->setGeometry(8, 124, 544, 160);
        // Created without a parent because addTab hands the page to the tab widget, which then
        // owns it.
        InstallPage = new QWidget;
        DeletePage = new QWidget;
        VerifyPage = new QWidget;
        PageControl->addTab(InstallPage, InIntern(111, QStringLiteral("Install")));
        PageControl->addTab(DeletePage, InIntern(58, QStringLiteral("Delete")));
        PageControl->addTab(VerifyPage, InIntern(112, QStringLiteral("Verify & Rectify")));

        ReloadAllButton = new QPushButton(InIntern(113, QStringLiteral("&Install All")), InstallPage);
        ReloadAllButton->setGeometry(8, 8, 110, 26);
        InstallCardBox = new QCheckBox(InIntern(114, QStringLiteral("Install Card")), InstallPage);
        InstallCardBox->setGeometry(8, 44, 120, 20);
        InstallCardBox->setChecked(true);
        UpdatePinBox = new QCheckBox(InIntern(115, QStringLiteral("Update Pin")), InstallPage);
        UpdatePinBox->setGeometry(8, 68, 120, 20);
        UpdatePinBox->setChecked(true);
        OneCardGroup(InstallPage, InIntern(116, QStringLiteral("Install One Card")),
                     InIntern(117, QStringLiteral("Install This Card")), InstallCardCombo, InstallOneCardButton, DetailButton1);

        DeleteAllButton = new QPushButton(InIntern(119, QStringLiteral("Delete All")), DeletePage);
        DeleteAllButton->setGeometry(8, 8, 110, 26);
        ExpiredBox = new QCheckBox(QStringLiteral("Expired Cards Only"), DeletePage);
        ExpiredBox->setGeometry(8, 44, 130, 20);
        OneCardGroup(DeletePage, InIntern(118, QStringLiteral("Delete One Card Only")),
                     InIntern(125, QStringLiteral("Delete This Card")), DeleteCardCombo, DeleteOneCardButton, DetailButton2);

        static const char *const explain[] = {
            "Upload the card list of the reader and compare it",
            "card by card with the card holder database.",
            "The result shows the cards that differ:",
            "wrong time zone, unknown cards, cards not in the reader.",
            "Errors can be corrected from the result view.",
        };
        // The five lines use the text numbers 120 to 124. Number 125 is already the "Delete This
        // Card" button, so a sixth line could not simply continue the row. The last label starts
        // at 4 + 4 * 18 = 76.
        for (int i = 0; i < 5; ++i)
            (new QLabel(InIntern(120 + i, QString::fromLatin1(explain[i])), VerifyPage))->setGeometry(8, 4 + i * 18, 420, 18);
        StartButton = new QPushButton(InIntern(98, QStringLiteral("Start")), VerifyPage);
        StartButton->setGeometry(440, 90, 80, 26);

        SecondCardBox = new QCheckBox(QStringLiteral("Include Second Card"), this);
        SecondCardBox->setGeometry(300, 20, 160, 20);
        SecondCardBox->setVisible(SecondCardOn);
        CloseButton = new QPushButton(InIntern(14, QStringLiteral("&Close")), this);
        CloseButton->setGeometry(460, 292, 90, 28);

        // Capturing this is sound because Comm is a member and its hook cannot outlive the form.
        // It gives the work the same lock that onLine uses.
        Comm.Hooks.EnableDialog = [this](bool on) { enableControls(on); };
        // Connected after the pages are added: adding the first tab already changes the current
        // index, and TabSet1Change needs SecondCardBox and ExpiredBox, which would not exist yet.
        connect(PageControl, &QTabWidget::currentChanged, this, &TCardCommForm::TabSet1Change);
        connect(Target, &TReaderTargetBox::TargetChanged, this, [this] {
            if (remNoAccOffered_) Target->SelectiveButton->hide();
        });
        connect(ReloadAllButton, &QPushButton::clicked, this, &TCardCommForm::ReloadAllButtonClick);
        connect(InstallOneCardButton, &QPushButton::clicked, this, &TCardCommForm::InstallOneCardButtonClick);
        connect(DeleteAllButton, &QPushButton::clicked, this, &TCardCommForm::DeleteAllButtonClick);
        connect(DeleteOneCardButton, &QPushButton::clicked, this, &TCardCommForm::DeleteOneCardButtonClick);
        connect(RemNoAccButton, &QPushButton::clicked, this, &TCardCommForm::RemNoAccButtonClick);
        connect(StartButton, &QPushButton::clicked, this, &TCardCommForm::StartUploadButtonClick);
        connect(CloseButton, &QPushButton::clicked, this, &TCardCommForm::CancelButtonClick);
        connect(DetailButton1, &QPushButton::clicked, this, [this] { DetailClick(InstallCardCombo); });
        connect(DetailButton2, &QPushButton::clicked, this, [this] { DetailClick(DeleteCardCombo); });
        // Each change of text, typed or chosen, runs the lookup for both boxes on local tables, so
        // filling the lists in FormShow triggers it too.
        connect(InstallCardCombo, &QComboBox::currentTextChanged, this, &TCardCommForm::RefreshDetailButtons);
        connect(DeleteCardCombo, &QComboBox::currentTextChanged, this, &TCardCommForm::RefreshDetailButtons);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CComm.FCr>") + ExceptionText(e));
    }
}

bool TCardCommForm::serverStation() const { return SqlDatabaseKind() && StationRole == QLatin1String("S"); }

void TCardCommForm::FormShow()
{
    // Shown again after the reader selection: the operator's choices stay.
    if (shownOnce_) return;
    shownOnce_ = true;
    try {
        // Tag must have its final value by now, since later shows return above.
        Target->ApplyMode(Tag);
        PageControl->setCurrentIndex(InstallPageNo);
        // The cards the operator may see, read once the opener has set the department hook.
        const QStringList cards = Comm.CardNumbers();
        InstallCardCombo->clear();
        DeleteCardCombo->clear();
        SizeForLongList(InstallCardCombo, cards);
        SizeForLongList(DeleteCardCombo, cards);
        InstallCardCombo->addItems(cards);
        DeleteCardCombo->addItems(cards);
        if (InstallCardCombo->count() > 0) InstallCardCombo->setCurrentIndex(0);
        if (DeleteCardCombo->count() > 0) DeleteCardCombo->setCurrentIndex(0);
        if (serverStation()) {
            if (IniCfg.Server.RemoveNoAcc) {
                // Remembered besides the hide, because TabSet1Change and the TargetChanged handler
                // would otherwise bring the Selective button back over its replacement.
                remNoAccOffered_ = true;
                Target->SelectiveButton->hide();
                RemNoAccButton->show();
            }
            if (CardDirectMode) {
                TQuery q(db_.Database1.DatabaseName);
                // When the query yields no card with a PIN other than 0000, there is nothing to
                // update, so the box starts unticked. The operator can still tick it.
                if (!db_.RunSQL(q, QStringLiteral("select * from cards where pin<>'0000'"), true)) UpdatePinBox->setChecked(false);
                Target->AllBox->setChecked(false);
                Target->SelectiveBox->setChecked(false);
                Target->AllBox->hide();
                Target->SelectiveBox->hide();
            }
        }
        // Called by hand because setCurrentIndex sends no signal when the Install page is already
        // the current one. It also has to follow the block above, whose remNoAccOffered_ it reads.
        TabSet1Change(PageControl->currentIndex());
        RefreshDetailButtons();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CComm.FSh>") + ExceptionText(e));
    }
}

// Hides and does not show, so it has to run after the calls that make the options visible. With
// Tag 1 the reader is fixed and the options have no use.
void TCardCommForm::applyReaderOptions()
{
    // A server station giving cards directly keeps the reader options out of reach.
    const bool hidden = Tag == 1 || (serverStation() && (IniCfg.Server.CardDirect || CardDirectMode));
    if (hidden) {
        Target->AllBox->hide();
        Target->SelectiveBox->hide();
        Target->SelectiveButton->hide();
    }
}

void TCardCommForm::TabSet1Change(int page)
{
    const bool verify = page == VerifyPageNo;
    if (Tag != 1) {
        // Verify works on a single reader, so the ticks for several are cleared. Nothing in this
        // method sets them again when the operator goes back to another page.
        if (verify) {
            Target->AllBox->setChecked(false);
            Target->SelectiveBox->setChecked(false);
        }
        Target->AllBox->setEnabled(!verify);
        Target->SelectiveBox->setEnabled(!verify);
        Target->SelectiveButton->setEnabled(!verify);
        Target->ApplyMode(Tag);
        // After ApplyMode on purpose: the visibility set here is the one that counts, until
        // applyReaderOptions takes the options away.
        Target->AllBox->setVisible(!verify);
        Target->SelectiveBox->setVisible(!verify);
        Target->SelectiveButton->setVisible(!verify && !remNoAccOffered_);
    }
    applyReaderOptions();
    SecondCardBox->setVisible(SecondCardOn && !verify);
    ExpiredBox->setVisible(NetEdition && page == DeletePageNo);
}

// Builds the value that the jobs carry. cardBox may be null and gives an empty card; typed blanks
// around the number are removed.
TCardCommChoice TCardCommForm::Choice(QComboBox *cardBox) const
{
    TCardCommChoice c;
    const TTargetChoice t = Target->Choice();
    c.Reader = t.Tag;
    // A tick on a hidden box does not count. isVisibleTo looks at the box relative to Target, so
    // the answer stays right while the dialog itself is not on screen, where isVisible would be
    // false.
    c.AllReaders = t.AllReaders && Target->AllBox->isVisibleTo(Target);
    c.SelectedOnly = t.SelectedOnly && Target->SelectiveBox->isVisibleTo(Target);
    c.InstallCard = InstallCardBox->isChecked();
    c.UpdatePin = UpdatePinBox->isChecked();
    c.IncludeSecond = SecondCardBox->isChecked();
    c.ExpiredOnly = ExpiredBox->isChecked() && NetEdition;
    c.Card = cardBox ? cardBox->currentText().trimmed() : QString();
    return c;
}

void TCardCommForm::enableControls(bool on)
{
    Target->setEnabled(on);
    PageControl->setEnabled(on);
    CloseButton->setEnabled(on);
}

// op usually holds a plain this, so it may run only after the job has found the window alive
// through self. Without a line op runs directly, and neither waiting_ nor working_ is touched.
void TCardCommForm::onLine(const QString &what, std::function<void()> op)
{
    if (!Line) {
        op();
        return;
    }
    // While the operation waits its turn its choices stand still and the dialog stays open.
    ++waiting_;
    enableControls(false);
    // Becomes null when the form is destroyed, so a job whose turn comes later notices it and
    // withdraws instead of using a dead window.
    const QPointer<TCardCommForm> self(this);
    // Long work on a stack of its own: each of its sends' waits gives the thread back to the
    // event loop, so a window shown over this one meanwhile does not hold it.
    Line->Submit(TLineJobs::LongWork(what, [self, what, op = std::move(op)] {
        if (!self || !self->isVisible()) {
            DText(10, QStringLiteral("<CrdCom> ") + what + QStringLiteral(" withdrawn: its window was closed before its turn"));
            if (self) --self->waiting_;
            return false;
        }
        // Unlocked before op runs, not after it: "Stop Removing" sits inside Target and must be
        // clickable during the run. Should another job still be waiting, the count is above zero
        // and the controls stay locked.
        if (--self->waiting_ == 0) self->enableControls(true);
        // The window may be closed while the operation waits for its controller: it stays
        // until the operation has ended.
        self->working_ = true;
        op();
        self->working_ = false;
        // deleteLater and not delete, because op and this job are still on the stack; the form
        // goes once the event loop gets to it. DeleteWhenIdle only sets the flag during the work,
        // which keeps self valid up to here.
        if (self->deleteAfterWork_) self->deleteLater();
        return true;
    }));
}

// Done in the destructor's body because Comm and the child widgets still exist at this point; they
// are destroyed after it.
TCardCommForm::~TCardCommForm()
{
    // An operation still going on (the window taken down with its owner) ends where it
    // stands before the parts it uses go.
    if (working_ && Line) Line->EndWorkOnItsOwnStack();
}

// Needs a form made with new. The caller must not touch it afterwards, as it may already be gone.
// Jobs still waiting do not hold it back: they find self null and withdraw.
void TCardCommForm::DeleteWhenIdle()
{
    if (!working_) {
        delete this;
        return;
    }
    DText(10, QStringLiteral("<CrdCom> the window was closed; its operation goes on to its end"));
    deleteAfterWork_ = true;
}

// The choice is captured when the lambda is made, so a card picked later does not change a job in
// the queue. Only HandedToServer closes the dialog; any other end leaves it open with the result
// in LastEnd.
void TCardCommForm::install(bool all)
{
    QPushButton *pressed = all ? ReloadAllButton : InstallOneCardButton;
    onLine(all ? QStringLiteral("install all cards") : QStringLiteral("install one card"),
           [this, pressed, all, choice = Choice(InstallCardCombo)] {
               pressed->setEnabled(false);
               LastEnd = Comm.Install(choice, all);
               Comm.InstallAllFlag = true;
               pressed->setEnabled(true);
               if (LastEnd == TCardComm::TEnd::HandedToServer) accept();
           });
}

void TCardCommForm::ReloadAllButtonClick() { install(true); }
void TCardCommForm::InstallOneCardButtonClick() { install(false); }

// Unlike the one-card delete, this leaves the dialog open whatever LastEnd says.
void TCardCommForm::DeleteAllButtonClick()
{
    onLine(QStringLiteral("delete all cards"), [this, choice = Choice(DeleteCardCombo)] {
        DeleteAllButton->setEnabled(false);
        LastEnd = Comm.DeleteAll(choice);
        DeleteAllButton->setEnabled(true);
    });
}

void TCardCommForm::DeleteOneCardButtonClick()
{
    onLine(QStringLiteral("delete one card"), [this, choice = Choice(DeleteCardCombo)] {
        DeleteOneCardButton->setEnabled(false);
        LastEnd = Comm.DeleteOneCard(choice);
        DeleteOneCardButton->setEnabled(true);
        if (LastEnd == TCardComm::TEnd::HandedToServer) accept();
    });
}

// One button with two meanings. The first press queues the run; a press while removing_ is set
// asks that run to stop. This second press must not go through onLine, where it would wait behind
// the very job it is meant to end.
void TCardCommForm::RemNoAccButtonClick()
{
    if (removing_) {
        // The run stops after the card being removed.
        Comm.RemoveStop = true;
        RemNoAccButton->setText(QStringLiteral("Remove NoAcc Cards"));
        return;
    }
    onLine(QStringLiteral("remove cards without access"), [this, tag = Target->Choice().Tag] {
        // Set when the job starts, not at the press, so it stands for a run in progress. Close is
        // locked for that time and released at the end, whether the run was stopped or finished by
        // itself.
        removing_ = true;
        RemNoAccButton->setText(QStringLiteral("Stop Removing"));
        CloseButton->setEnabled(false);
        DeleteOneCardButton->setEnabled(false);
        Comm.RemoveNoAccCards(tag);
        CloseButton->setEnabled(true);
        DeleteOneCardButton->setEnabled(true);
        RemNoAccButton->setText(QStringLiteral("Remove NoAcc Cards"));
        removing_ = false;
    });
}

void TCardCommForm::StartUploadButtonClick()
{
    // Takes just the reader's tag: the ticks for several readers play no part here, and
    // TabSet1Change has cleared them for the Verify page.
    onLine(QStringLiteral("upload and verify"), [this, tag = Target->Choice().Tag] { Comm.Verify(tag); });
}

void TCardCommForm::CancelButtonClick()
{
    // Puts back the delay read in the constructor, so a change made while the dialog was open does
    // not outlast it.
    IniCfg.Options.PollDelaySec = savedPollDelay_;
    accept();
}

void TCardCommForm::RefreshDetailButtons()
{
    // On an SQL database the buttons are left as they are, enabled. On local tables a button is
    // enabled when its card is found in cards; an empty box is settled without a query.
    if (SqlDatabaseKind()) return;
    for (auto [box, button] : {std::pair{InstallCardCombo, DetailButton1}, std::pair{DeleteCardCombo, DetailButton2}}) {
        TQuery q(db_.Database1.DatabaseName);
        const QString card = box->currentText().trimmed();
        button->setEnabled(!card.isEmpty() && db_.RunSQL(q, QStringLiteral("select card_number from cards where card_number=:c"),
                                                         {{"c", card}}, true));
    }
}

// The text goes to the hook unchecked apart from trimming; with no hook set the click leaves just
// a log line.
void TCardCommForm::DetailClick(QComboBox *box)
{
    const QString card = box->currentText().trimmed();
    if (!Comm.Hooks.OpenCardDetail) {
        DText(10, QStringLiteral("<CardComm> no card detail view for ") + card);
        return;
    }
    Comm.Hooks.OpenCardDetail(card);
}
