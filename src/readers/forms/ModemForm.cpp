/*
 * Shows one modem at a time with the readers attached to it, and lets the operator step through,
 * add, change and delete modems. The table is held as a copy in rows_, read when the window is
 * shown and again after a save or a deletion; current_ is the index into it, or -1 when there are
 * no modems. GoTo chooses the row and showRow fills the controls from it. setEditing switches
 * between browsing and editing: GoTo refuses to move during an edit, which ends with a successful
 * Update or with the Close button acting as Cancel.
 */
#include "readers/forms/ModemForm.h"

#include "access/AccessWindows.h"
#include "core/AdminMessages.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/ReportWindows.h"
#include "core/StationDb.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "platform/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

// Only builds and connects the controls. No modem is read here, so current_ stays -1 until
// FormShow loads the rows.
TModemForm::TModemForm(StationDb &db, TDeviceScanList *scanList, QWidget *parent)
    : TFormBase(parent), Setup(db, scanList), db_(db)
{
    setWindowTitle(InIntern(238, QStringLiteral("Modem Setup")));
    TagEdit = new QLineEdit(this);
    TagEdit->setMaxLength(12);
    TelEdit = new QLineEdit(this);
    TelEdit->setMaxLength(20);
    DescEdit = new QLineEdit(this);
    DescEdit->setMaxLength(40);
    AutoCheck = new QCheckBox(InIntern(242, QStringLiteral("  Auto Dial")), this);
    IntervalSpin = new QSpinBox(this);
    // A spin box clamps values set by code as well as typed ones, so a stored interval outside 0
    // to 9999 is shown as the nearest limit.
    IntervalSpin->setRange(0, 9999);
    OnlineTimeSpin = new QSpinBox(this);
    OnlineTimeSpin->setRange(0, 9999);
    // It has no text because the spin box and the "Minutes" label beside it serve as its caption.
    // The two radio buttons share a parent, so Qt makes them exclusive.
    MinutesRadio = new QRadioButton(this);
    UntilRadio = new QRadioButton(InIntern(245, QStringLiteral("   Until No Trans.")), this);
    FirstButton = new QPushButton(QStringLiteral("|<"), this);
    PriorButton = new QPushButton(QStringLiteral("<"), this);
    NextButton = new QPushButton(QStringLiteral(">"), this);
    LastButton = new QPushButton(QStringLiteral(">|"), this);
    ReaderGrid = new QListWidget(this);
    ReaderBox = new QComboBox(this);
    DetailButton = new QPushButton(InIntern(62, QStringLiteral("Detail..")), this);
    AddReaderButton = new QPushButton(QStringLiteral("<<"), this);
    RemoveReaderButton = new QPushButton(QStringLiteral(">>"), this);
    AddButton = new QPushButton(InIntern(63, QStringLiteral("&Add")), this);
    DeleteButton = new QPushButton(InIntern(58, QStringLiteral("&Delete")), this);
    UpdateButton = new QPushButton(InIntern(132, QStringLiteral("&Update")), this);
    ReportButton = new QPushButton(InIntern(5, QStringLiteral("Re&port")), this);
    // The caption is left to setEditing, which changes it between Close and Cancel.
    CloseButton = new QPushButton(this);
    BrowseButton = new QPushButton(InIntern(181, QStringLiteral("&Browse ...")), this);

    auto *modem = new QGridLayout;
    modem->addWidget(new QLabel(InIntern(164, QStringLiteral("Tag Name :")), this), 0, 0);
    modem->addWidget(TagEdit, 0, 1);
    modem->addWidget(BrowseButton, 0, 2);
    modem->addWidget(new QLabel(InIntern(239, QStringLiteral("Tel. No :")), this), 1, 0);
    modem->addWidget(TelEdit, 1, 1);
    modem->addWidget(new QLabel(InIntern(165, QStringLiteral("Description :")), this), 2, 0);
    modem->addWidget(DescEdit, 2, 1, 1, 2);
    auto *autoRow = new QHBoxLayout;
    autoRow->addWidget(AutoCheck);
    autoRow->addWidget(new QLabel(InIntern(240, QStringLiteral("Every")), this));
    autoRow->addWidget(IntervalSpin);
    autoRow->addWidget(new QLabel(InIntern(241, QStringLiteral("Minutes")), this));
    modem->addLayout(autoRow, 3, 0, 1, 3);
    auto *stay = new QHBoxLayout;
    stay->addWidget(new QLabel(InIntern(244, QStringLiteral(" Stay On-line ")), this));
    stay->addWidget(MinutesRadio);
    stay->addWidget(OnlineTimeSpin);
    stay->addWidget(new QLabel(InIntern(241, QStringLiteral("Minutes")), this));
    stay->addWidget(UntilRadio);
    modem->addLayout(stay, 4, 0, 1, 3);
    auto *nav = new QHBoxLayout;
    for (QPushButton *b : {FirstButton, PriorButton, NextButton, LastButton}) nav->addWidget(b);
    modem->addLayout(nav, 5, 0, 1, 3);
    auto *readers = new QGridLayout;
    readers->addWidget(new QLabel(InIntern(243, QStringLiteral("Reader List")), this), 0, 0);
    readers->addWidget(ReaderGrid, 1, 0, 3, 1);
    readers->addWidget(AddReaderButton, 1, 1);
    readers->addWidget(RemoveReaderButton, 2, 1);
    readers->addWidget(new QLabel(InIntern(60, QStringLiteral("Reader Name")), this), 0, 2);
    readers->addWidget(ReaderBox, 1, 2);
    readers->addWidget(DetailButton, 2, 2);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {AddButton, DeleteButton, UpdateButton, ReportButton, CloseButton}) buttons->addWidget(b);
    auto *top = new QVBoxLayout(this);
    top->addLayout(modem);
    top->addLayout(readers);
    top->addLayout(buttons);

    connect(FirstButton, &QPushButton::clicked, this, [this] { GoTo(0); });
    connect(PriorButton, &QPushButton::clicked, this, [this] { GoTo(current_ - 1); });
    // Stepping past either end is harmless because GoTo clamps the index.
    connect(NextButton, &QPushButton::clicked, this, [this] { GoTo(current_ + 1); });
    connect(LastButton, &QPushButton::clicked, this, [this] { GoTo(int(rows_.size()) - 1); });
    connect(AddButton, &QPushButton::clicked, this, &TModemForm::AddButtonClick);
    connect(UpdateButton, &QPushButton::clicked, this, &TModemForm::UpdateButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &TModemForm::CloseButtonClick);
    connect(DeleteButton, &QPushButton::clicked, this, &TModemForm::DeleteButtonClick);
    connect(AddReaderButton, &QPushButton::clicked, this, &TModemForm::AddReaderButtonClick);
    connect(RemoveReaderButton, &QPushButton::clicked, this, &TModemForm::RemoveReaderButtonClick);
    connect(DetailButton, &QPushButton::clicked, this, &TModemForm::DetailButtonClick);
    connect(ReportButton, &QPushButton::clicked, this, &TModemForm::ReportButtonClick);
    connect(BrowseButton, &QPushButton::clicked, this, &TModemForm::BrowseButtonClick);
    // Choosing the other stay-on-line way puts the modem row into editing.
    for (QRadioButton *r : {MinutesRadio, UntilRadio})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            // toggled also fires when showRow or AddButtonClick sets the buttons, and filling_
            // keeps that from starting an edit. The editing_ test protects an add in progress:
            // another setEditing(true) would clear adding_, and the new modem would be handed to
            // Save as an existing one.
            if (on && !filling_ && !editing_) setEditing(true);
        });
    for (QLineEdit *e : {TelEdit, DescEdit})
        connect(e, &QLineEdit::textEdited, this, [this] {
            // textEdited reports only the user's typing, not setText, so filling_ need not be
            // tested here.
            if (!editing_) setEditing(true);
        });
    // Gives the buttons their browsing state and the Close button its first caption.
    setEditing(false);
}

// Loads the reader choices and the modems, then shows the modem the opener named in ModemTag.
void TModemForm::FormShow()
{
    ReaderBox->clear();
    ReaderBox->addItems(Setup.AllReaders());
    rows_ = Setup.Modems();
    // The first modem is shown when ModemTag is empty or matches no row. The loop runs to the end,
    // so of several matches the last would win.
    int index = 0;
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].Tag.compare(ModemTag.trimmed(), Qt::CaseInsensitive) == 0) index = i;
    GoTo(index);
}

// Moves to a row and shows it. With 5 modems, index 5 becomes 4 and -1 becomes 0. The call does
// nothing during an edit, so code that ends an edit must call setEditing(false) first.
void TModemForm::GoTo(int index)
{
    if (editing_) return;
    // The empty list is handled apart because its upper bound would be -1, below the lower bound
    // that qBound is given.
    current_ = rows_.isEmpty() ? -1 : qBound(0, index, int(rows_.size()) - 1);
    showRow();
}

// Fills the controls from rows_[current_], or from a default TModemRow when there is no modem. An
// OnlineStay of "T" selects the minutes button; any other value, empty included, selects "Until No
// Trans.".
void TModemForm::showRow()
{
    // Setting the radio buttons fires toggled; without this flag merely showing a modem could
    // start an edit.
    filling_ = true;
    const TModemRow r = current_ >= 0 ? rows_[current_] : TModemRow{};
    TagEdit->setText(r.Tag);
    TelEdit->setText(r.TelNo);
    DescEdit->setText(r.Desc);
    AutoCheck->setChecked(r.Auto);
    IntervalSpin->setValue(r.AutoInterval);
    OnlineTimeSpin->setValue(r.OnlineTime);
    (r.OnlineStay == QLatin1String("T") ? MinutesRadio : UntilRadio)->setChecked(true);
    filling_ = false;
    // Keeps the public tag in step with the display, so the opener can read the last modem shown.
    // It becomes empty when no modem is left.
    ModemTag = r.Tag;
    showReaders();
}

// Re-reads the readers of the current modem. During an add the list stays empty, since current_
// still points to the modem shown before.
void TModemForm::showReaders()
{
    ReaderGrid->clear();
    if (current_ >= 0 && !adding_) ReaderGrid->addItems(Setup.Readers(rows_[current_].Tag));
    // Selects the first reader so that ">>" has a row to work on at once.
    if (ReaderGrid->count() > 0) ReaderGrid->setCurrentRow(0);
}

// Sets the flags and the button states but leaves the field contents alone; callers fill or
// restore those themselves.
void TModemForm::setEditing(bool on, bool adding)
{
    editing_ = on;
    // adding_ can be set only together with editing_, so setEditing(false) ends an add as well.
    adding_ = on && adding;
    UpdateButton->setEnabled(on);
    // Everything that would leave the row or open another window on it is locked until the edit is
    // saved or cancelled.
    for (QPushButton *b : {AddButton, DeleteButton, ReportButton, BrowseButton, FirstButton, PriorButton, NextButton, LastButton})
        b->setEnabled(!on);
    // The tag can be typed only for a new modem. It is what the readers are looked up by, so an
    // existing modem keeps it.
    TagEdit->setReadOnly(!adding_);
    CloseButton->setText(on ? InIntern(14, QStringLiteral("&Cancel")) : InIntern(41, QStringLiteral("&Close")));
}

// Starts a new modem with cleared fields. current_ is not changed, so Cancel brings back the modem
// that was shown before.
void TModemForm::AddButtonClick()
{
    setEditing(true, true);
    filling_ = true;
    // A default row supplies the starting values for the check box and both spin boxes.
    const TModemRow fresh;
    TagEdit->clear();
    TelEdit->clear();
    DescEdit->clear();
    AutoCheck->setChecked(fresh.Auto);
    IntervalSpin->setValue(fresh.AutoInterval);
    OnlineTimeSpin->setValue(fresh.OnlineTime);
    MinutesRadio->setChecked(true);
    filling_ = false;
    ReaderGrid->clear();
    TagEdit->setFocus();
}

// Collects the controls into a row and saves it as new or existing according to adding_. When Save
// refuses or fails, the method returns with the edit still open, so the operator's input is kept
// for another try.
void TModemForm::UpdateButtonClick()
{
    TModemRow r;
    // The tag is saved without outer blanks and in upper case; the search after the reload
    // compares with this same form.
    r.Tag = TagEdit->text().trimmed().toUpper();
    r.TelNo = TelEdit->text();
    r.Desc = DescEdit->text();
    r.Auto = AutoCheck->isChecked();
    r.AutoInterval = IntervalSpin->value();
    r.OnlineTime = OnlineTimeSpin->value();
    r.OnlineStay = MinutesRadio->isChecked() ? QStringLiteral("T") : QStringLiteral("N");
    // LeaseLine has no control in this window, so it is carried over from the loaded row. Without
    // this line an update would hand Save the default instead.
    if (current_ >= 0 && !adding_) r.LeaseLine = rows_[current_].LeaseLine;
    switch (Setup.Save(r, adding_)) {
    case TModemSave::BlankTag:
        TellOperator(QStringLiteral("Blank Tag Name Not Allowed"), 572, QStringLiteral(" !"));
        TagEdit->setFocus();
        return;
    case TModemSave::BlankPhone:
        TellOperator(QStringLiteral("Blank Phone Number Not Allowed"), 573, QStringLiteral(" !"));
        TelEdit->setFocus();
        return;
    case TModemSave::Failed:
        MsgBox::Inform(EditionName, QStringLiteral("Modem ") + r.Tag + QStringLiteral(" could not be saved."), MsgBox::Error);
        return;
    case TModemSave::Saved:
        break;
    }
    // Must come before GoTo, which ignores calls during an edit.
    setEditing(false);
    rows_ = Setup.Modems();
    // Reloading may have changed the positions, so the saved modem is found again by its tag; the
    // first row is shown if it is not there.
    int index = 0;
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].Tag == r.Tag) index = i;
    GoTo(index);
}

// Cancels an edit when one is open, else closes the window, so closing from an edit takes two
// clicks.
void TModemForm::CloseButtonClick()
{
    if (editing_) {
        // Clearing adding_ before showRow matters after a cancelled add: showReaders would
        // otherwise leave the reader list empty.
        setEditing(false);
        showRow();
        return;
    }
    // The auto-dial list is reloaded once on closing, not after each change. The callback is
    // optional.
    if (ReloadAutoDialList) ReloadAutoDialList();
    accept();
}

// Deletes the current modem after a confirmation and shows its neighbour.
void TModemForm::DeleteButtonClick()
{
    if (current_ < 0) return;
    const QString tag = rows_[current_].Tag;
    if (!AskOperator(QStringLiteral("Delete ") + tag + QStringLiteral(" Are You Sure ?"), GetIText(623) + QStringLiteral(" ?"))) return;
    ReaderGrid->setEnabled(false);
    Setup.DeleteModem(tag);
    ReaderGrid->setEnabled(true);
    rows_ = Setup.Modems();
    // current_ still holds the old index, which now belongs to the following modem. Deleting index
    // 2 of 3 leaves two rows, and GoTo(2) clamps to 1; deleting the only modem gives -1 and blank
    // fields.
    GoTo(current_);
}

// Attaches the reader chosen in ReaderBox to the current modem, written at once without Update. It
// is refused during an edit, when a new modem may not have been saved yet.
void TModemForm::AddReaderButtonClick()
{
    if (current_ < 0 || editing_) return;
    Setup.AddReader(rows_[current_].Tag, ReaderBox->currentText().trimmed());
    showReaders();
}

void TModemForm::RemoveReaderButtonClick()
{
    if (current_ < 0 || ReaderGrid->count() == 0) return;
    // Falls back to the first reader when the list has no current row; the count was tested above,
    // so that item exists.
    const int row = ReaderGrid->currentRow() >= 0 ? ReaderGrid->currentRow() : 0;
    Setup.RemoveReader(rows_[current_].Tag, ReaderGrid->item(row)->text());
    showReaders();
}

// Shows the reader chosen in ReaderBox, not the one selected in the modem's list. The reader is
// looked up first, so a missing one gives a message instead of a window.
void TModemForm::DetailButtonClick()
{
    const QString tag = ReaderBox->currentText().trimmed();
    TQuery q(db_.Database1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select tag_name from rdrmain where tag_name=:t"), {{QStringLiteral("t"), tag}}, true)) {
        MsgBox::Inform(EditionName, QStringLiteral("Reader ") + tag + QStringLiteral(" Not Found."), MsgBox::Error);
        return;
    }
    // The read-only reader detail window belongs to the access levels.
    if (IAccessWindows *windows = Service<IAccessWindows>()) windows->ShowReaderDetail(tag);
}

void TModemForm::ReportButtonClick()
{
    // Does nothing when no report service is registered.
    if (IReportWindows *reports = Service<IReportWindows>()) reports->OpenModemReport();
}

void TModemForm::BrowseButtonClick()
{
    // The finder's choice is shown; nothing moves when none was chosen or it is gone.
    IAccessWindows *windows = Service<IAccessWindows>();
    if (!windows) return;
    const QString chosen = windows->ChooseModem();
    if (chosen.isEmpty()) return;
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].Tag.compare(chosen, Qt::CaseInsensitive) == 0) return GoTo(i);
}
