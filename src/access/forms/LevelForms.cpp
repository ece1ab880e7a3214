/*
 * Runs the editors for door and floor access levels on one shared base, with a level service doing
 * the storage. list_ and current_ say which level is shown; MoveTo() is the common path that
 * redraws the name, the rows and the enabled buttons from them. With local tables a row is edited
 * first and then saved or cancelled, while the server database stores an added row at once.
 * Closing asks whether to send the changes, then queues the sends as a job on the line, and the
 * window ends when that job has run.
 */
#include "access/forms/LevelForms.h"

#include "access/ZoneWindows.h"
#include "access/forms/LevelDialogs.h"
#include "comm/forms/WindowLineJob.h"
#include "core/AdminMessages.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/ReportWindows.h"
#include "core/StationDb.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "platform/forms/WholeTexts.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include "core/StationRole.h"

namespace {
using station_role::serverKind;
} // namespace

// The form owns the service through service_, and levels_ refers to the same object. The header
// declares service_ before levels_, and that order must stay, since levels_ is bound from it.
TLevelForm::TLevelForm(StationDb &db, std::unique_ptr<TLevelService> levels, QWidget *parent)
    : QDialog(parent), db_(db), service_(std::move(levels)), levels_(*service_)
{
    NameEdit = new QLineEdit(this);
    NameEdit->setReadOnly(true);
    FindButton = new QPushButton(InIntern(56, QStringLiteral("Find..")), this);
    PriorButton = new QPushButton(QStringLiteral("<"), this);
    NextButton = new QPushButton(QStringLiteral(">"), this);
    NewButton = new QPushButton(InIntern(57, QStringLiteral("&New")), this);
    DeleteButton = new QPushButton(InIntern(58, QStringLiteral("&Delete")), this);
    ReportButton = new QPushButton(InIntern(5, QStringLiteral("Re&port")), this);
    CloseButton = new QPushButton(InIntern(41, QStringLiteral("&Close")), this);
    Grid = new QTableWidget(0, 2, this);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ReaderGroup = new QGroupBox(InIntern(59, QStringLiteral("This Reader Accessibility")), this);
    ReaderCombo = new QComboBox(ReaderGroup);
    ZoneCombo = new QComboBox(ReaderGroup);
    RdrDetailButton = new QPushButton(InIntern(62, QStringLiteral("Detail..")), ReaderGroup);
    TzDetailButton = new QPushButton(InIntern(62, QStringLiteral("Detail..")), ReaderGroup);
    AddButton = new QPushButton(InIntern(63, QStringLiteral("&Add")), ReaderGroup);
    RemoveButton = new QPushButton(InIntern(64, QStringLiteral("&Remove")), ReaderGroup);
    SaveButton = new QPushButton(InIntern(65, QStringLiteral("&Save")), ReaderGroup);
    CancelButton = new QPushButton(InIntern(14, QStringLiteral("&Cancel")), ReaderGroup);

    auto *top = new QHBoxLayout;
    top->addWidget(NameEdit, 1);
    for (QPushButton *b : {FindButton, PriorButton, NextButton}) top->addWidget(b);
    auto *g = new QVBoxLayout(ReaderGroup);
    auto *r1 = new QHBoxLayout;
    r1->addWidget(ReaderCombo, 1);
    r1->addWidget(RdrDetailButton);
    auto *r2 = new QHBoxLayout;
    r2->addWidget(ZoneCombo, 1);
    r2->addWidget(TzDetailButton);
    auto *r3 = new QHBoxLayout;
    for (QPushButton *b : {AddButton, RemoveButton, SaveButton, CancelButton}) r3->addWidget(b);
    g->addLayout(r1);
    g->addLayout(r2);
    g->addLayout(r3);
    auto *bottom = new QHBoxLayout;
    for (QPushButton *b : {NewButton, DeleteButton, ReportButton, CloseButton}) bottom->addWidget(b);
    auto *v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addWidget(Grid, 1);
    v->addWidget(ReaderGroup);
    v->addLayout(bottom);

    const bool sql = levels_.SqlDatabase();
    // The server database writes Add at once: nothing to save or cancel.
    SaveButton->setVisible(!sql);
    CancelButton->setVisible(!sql);
    // The two lists are filled here and not again, so they show the readers and zones known when
    // the form was built.
    ReaderCombo->addItems(levels_.Readers());
    ZoneCombo->addItems(levels_.Zones());

    connect(FindButton, &QPushButton::clicked, this, &TLevelForm::SpeedButton1Click);
    connect(PriorButton, &QPushButton::clicked, this, [this] {
        if (current_ > 0) MoveTo(list_[current_ - 1]);
    });
    connect(NextButton, &QPushButton::clicked, this, [this] {
        // With three levels and current_ at 2, 3 < 3 is false and the button does nothing. The
        // same check covers an empty list, where current_ is -1.
        if (current_ + 1 < list_.size()) MoveTo(list_[current_ + 1]);
    });
    connect(NewButton, &QPushButton::clicked, this, &TLevelForm::NewButtonClick);
    connect(DeleteButton, &QPushButton::clicked, this, &TLevelForm::DeleteButtonClick);
    connect(ReportButton, &QPushButton::clicked, this, [this] { ReportButtonClick(); });
    connect(CloseButton, &QPushButton::clicked, this, &TLevelForm::CloseButtonClick);
    connect(AddButton, &QPushButton::clicked, this, &TLevelForm::DetailNewButtonClick);
    connect(RemoveButton, &QPushButton::clicked, this, &TLevelForm::DetailDeleteButtonClick);
    connect(SaveButton, &QPushButton::clicked, this, &TLevelForm::DetailSaveButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TLevelForm::DetailCancelButtonClick);
    connect(RdrDetailButton, &QPushButton::clicked, this, &TLevelForm::RdrDetailButtonClick);
    connect(TzDetailButton, &QPushButton::clicked, this, [this] { TzDetailButtonClick(); });
    connect(Grid, &QTableWidget::currentCellChanged, this, [this](int row) {
        // An emptied selection reports row -1, which has no items to read. During an edit the
        // combos hold the operator's choices, which a move in the grid must not overwrite.
        if (row < 0 || detailEditing_) return;
        ReaderCombo->setCurrentText(Grid->item(row, 0)->text());
        ZoneCombo->setCurrentText(Grid->item(row, 1)->text());
    });
    // Local tables: choosing in a list edits the current detail row.
    for (QComboBox *c : {ReaderCombo, ZoneCombo})
        connect(c, &QComboBox::activated, this, [this] {
            // The activated signal comes from the operator's choice only, not from
            // setCurrentText(), so moving through the grid does not start an edit.
            if (levels_.SqlDatabase() || detailEditing_ || Grid->currentRow() < 0) return;
            // The pair is read from the grid before editing starts, because the combo already
            // shows the new choice. Save needs the old values to find the row being changed.
            oldReader_ = Grid->item(Grid->currentRow(), 0)->text();
            oldZone_ = Grid->item(Grid->currentRow(), 1)->text();
            setDetailEditing(true);
        });
    // The derived class is not built yet at this point, so nothing on this path may call the pure
    // virtual methods.
    reload();
}

TLevelForm::~TLevelForm() = default;

QString TLevelForm::CurrentLevel() const { return current_ >= 0 && current_ < list_.size() ? list_[current_] : QString(); }

// The name is kept before the list is replaced, since an index may point elsewhere afterwards. If
// C was shown and the new list is A, B, current_ is 0, MoveTo() does not find C, and A is shown.
void TLevelForm::reload()
{
    const QString keep = CurrentLevel();
    list_ = levels_.Levels();
    current_ = list_.isEmpty() ? -1 : 0;
    MoveTo(keep);
}

// The name must match exactly, case included. An unknown name leaves current_ as it is but still
// redraws, and reload() relies on that. list_ must be up to date before the call.
void TLevelForm::MoveTo(const QString &level)
{
    const qsizetype i = list_.indexOf(level);
    if (i >= 0) current_ = int(i);
    NameEdit->setText(CurrentLevel());
    fillRows();
    ProtectAcc();
}

void TLevelForm::fillRows()
{
    const QList<TLevelRow> rows = levels_.Rows(CurrentLevel());
    // Growing or shrinking the grid can change the current cell while new rows still have no
    // items. The blocker keeps the row handler in the constructor from reading those null items.
    const QSignalBlocker block(Grid);
    Grid->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        Grid->setItem(r, 0, new QTableWidgetItem(rows[r].Reader));
        Grid->setItem(r, 1, new QTableWidgetItem(rows[r].Zone));
    }
}

void TLevelForm::ProtectAcc()
{
    DText(10, QStringLiteral("protect acc"));
    // The leading :: reaches the free function, which the method of the same name would hide. An
    // empty name, as with no levels at all, is protected like a built-in one.
    const bool builtIn = ::ProtectAcc(CurrentLevel()) || CurrentLevel().isEmpty();
    for (QWidget *w : std::initializer_list<QWidget *>{DeleteButton, AddButton, RemoveButton, ReaderCombo, ZoneCombo})
        w->setEnabled(!builtIn && !detailEditing_);
    // These two lines must follow the loop above, which turns the combos off during an edit. They
    // have to stay usable then, or the operator could not pick the reader and zone to save.
    ReaderCombo->setEnabled(!builtIn);
    ZoneCombo->setEnabled(!builtIn);
    SaveButton->setEnabled(!builtIn && detailEditing_);
    CancelButton->setEnabled(!builtIn && detailEditing_);
    for (QWidget *w : std::initializer_list<QWidget *>{NewButton, CloseButton, ReportButton, FindButton, PriorButton, NextButton})
        w->setEnabled(!detailEditing_);
}

// Every change of the edit state goes through here, so that the buttons follow the flag.
void TLevelForm::setDetailEditing(bool on)
{
    detailEditing_ = on;
    DText(10, QStringLiteral("detail state change"));
    ProtectAcc();
}

void TLevelForm::NewButtonClick()
{
    TNewAccForm dlg(levels_, this);
    dlg.NameEdit->setText(levels_.NewAccName());
    ShowModal(dlg);
    if (dlg.Stored != 1) return;
    // The name is trimmed before it is looked up, and the list is read again first, because
    // MoveTo() finds only names in list_.
    const QString name = dlg.NameEdit->text().trimmed();
    list_ = levels_.Levels();
    MoveTo(name);
}

void TLevelForm::DeleteButtonClick()
{
    if (!deleteLevel(CurrentLevel())) return;
    const int at = current_;
    list_ = levels_.Levels();
    // Keeps the position, so the following level moves up into view. After deleting the last of
    // five, at is 4 and four remain, so qMin(4, 3) shows the new last one. An empty list gives -1.
    current_ = list_.isEmpty() ? -1 : qMin(at, int(list_.size()) - 1);
    MoveTo(CurrentLevel());
}

void TLevelForm::DetailNewButtonClick()
{
    if (!levels_.SqlDatabase()) {
        // The new detail row waits for Save.
        oldReader_.clear();
        oldZone_.clear();
        DText(10, QStringLiteral("details new"));
        setDetailEditing(true);
        return;
    }
    if (ReaderCombo->count() == 0) return;
    if (add(CurrentLevel(), ReaderCombo->currentText(), ZoneCombo->currentText())) fillRows();
}

void TLevelForm::DetailSaveButtonClick()
{
    if (!detailEditing_) return;
    // When saving is refused the edit stays open with the choices as they are, for correcting or
    // cancelling.
    if (!save(CurrentLevel(), ReaderCombo->currentText(), ZoneCombo->currentText(), oldReader_, oldZone_)) return;
    setDetailEditing(false);
    fillRows();
}

void TLevelForm::DetailCancelButtonClick()
{
    // The grid was not touched during the edit, so there are no rows to restore.
    setDetailEditing(false);
    DText(10, QStringLiteral("detail cancel"));
}

void TLevelForm::DetailDeleteButtonClick()
{
    const int row = Grid->currentRow();
    if (row < 0) return;
    // The pair comes from the grid row and not from the combos, which may show something else.
    if (remove(CurrentLevel(), Grid->item(row, 0)->text(), Grid->item(row, 1)->text())) fillRows();
}

void TLevelForm::CloseButtonClick()
{
    // Close, Escape and the window frame all lead here, so a second request during a close must
    // end at once.
    if (closing_) return;
    closing_ = true;
    if (detailEditing_) setDetailEditing(false);
    CloseButton->setEnabled(false);
    bool send = false;
    // An exception while asking counts as a "no": it is logged, send stays false, and the close
    // goes on.
    try {
        send = levels_.AskToSend();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<LevelClose>") + ExceptionText(e));
    }
    // Access taken away goes to the readers whatever the answer; the answer decides only
    // about what grants access.
    if (!send && !levels_.HasRevocations()) {
        endClose();
        return;
    }
    // The sends take the line: they wait for their turn, the window with them.
    sendsGiven_ = true;
    // sendsGiven_ must be true before this call. With no Line set the job runs at once, inside
    // Run(), and would otherwise take itself for withdrawn.
    work_.Run(Line, windowTitle() + QStringLiteral(" sends"), [this, send] {
        if (!sendsGiven_) {
            DText(10, QStringLiteral("Line: the window closed before its turn, ") + windowTitle() + QStringLiteral(" sends withdrawn"));
            return;
        }
        // Cleared before the sending starts: from here on closeEvent() can no longer withdraw the
        // job and ignores the request instead.
        sendsGiven_ = false;
        if (send) levels_.SendChanges();
        else levels_.SendRevocations();
        endClose();
    });
}

void TLevelForm::endClose()
{
    CloseButton->setEnabled(true);
    // accept() is used because reject() is overridden to start a close, and would return at once
    // while closing_ is set.
    accept();
    // The same window may be shown again; its next close must send again too.
    closing_ = false;
}

void TLevelForm::closeEvent(QCloseEvent *event)
{
    // Closing by the window frame sends like Close does and ends the modal run itself:
    // the dialog's own close goes through reject(), which a close under way ignores. A
    // second click while the changes are being sent waits for that close to finish; while
    // they still wait for the line, closing withdraws them.
    if (closing_ && sendsGiven_) {
        // The queued job is not removed; it finds this flag cleared when its turn comes and only
        // writes a log line.
        sendsGiven_ = false;
        // What takes access away still goes, in its turn on the line, without the window.
        if (levels_.HasRevocations())
            RunWindowJob(Line, windowTitle() + QStringLiteral(" removals"), [job = levels_.TakeRevocations()] {
                job();
                return true;
            });
        CloseButton->setEnabled(true);
        closing_ = false;
        // Calls the base class directly. closing_ is already false, so going through reject()
        // would begin a whole new close and ask again.
        QDialog::done(QDialog::Rejected);
        event->accept();
        return;
    }
    if (closing_) {
        event->ignore();
        return;
    }
    CloseButtonClick();
    event->accept();
}

void TLevelForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // FirstLevel is not cleared, so each show returns to it. A name not in the list leaves the
    // position alone.
    if (!FirstLevel.isEmpty()) MoveTo(FirstLevel);
}

void TLevelForm::SpeedButton1Click()
{
    TFindAccForm dlg(list_, CurrentLevel(), this);
    // The lambda holds dlg by reference, which works because dlg itself keeps the function and
    // both end together. An empty answer leaves the list as it was.
    dlg.Duplicate = [this, &dlg](const QString &source) {
        const QString made = duplicate(source);
        if (!made.isEmpty()) {
            list_ = levels_.Levels();
            dlg.SetTags(list_, made);
        }
        return made;
    };
    ShowModal(dlg);
    // The row current at the end decides, without a look at how the dialog was closed.
    if (!dlg.Chosen().isEmpty()) MoveTo(dlg.Chosen());
}

void TLevelForm::RdrDetailButtonClick()
{
    const QString reader = ReaderCombo->currentText();
    TRdrDetailForm dlg(this);
    // The dialog is shown only after its labels were filled; otherwise the operator is told which
    // reader is missing.
    if (dlg.Load(db_, reader)) {
        ShowModal(dlg);
        return;
    }
    TellOperator(QStringLiteral("Reader ") + reader + QStringLiteral(" not found!!"), 673, QStringLiteral(" : ") + reader, MsgBox::Error);
}

// The base is built first, so service_ already holds the object. acc_ is a typed pointer to it for
// calls the base interface lacks, and does not own it.
TAcclvlForm::TAcclvlForm(StationDb &db, QWidget *parent)
    : TLevelForm(db, std::make_unique<TAccessLevels>(db, serverKind()), parent), acc_(static_cast<TAccessLevels *>(service_.get()))
{
    // Named as its menu item is, beside the floor levels' "Floor Accessibility".
    setWindowTitle(InIntern(26, QStringLiteral("Door Accessibility")));
    Grid->setHorizontalHeaderLabels({InIntern(60, QStringLiteral("Reader")), InIntern(61, QStringLiteral("Acc Time Zone"))});
    WidenColumnsToTitles(Grid);
}

void TAcclvlForm::TzDetailButtonClick()
{
    const QString zone = ZoneCombo->currentText();
    TQuery q(db_.Database1.DatabaseName);
    // The zone is looked up first, so that a name no longer in the table gives a message instead
    // of a detail window.
    if (db_.RunSQL(q, QStringLiteral("select * from tzones where tag_name=:z"), {{QStringLiteral("z"), zone}}, true)) {
        if (IZoneWindows *windows = Service<IZoneWindows>()) windows->OpenZoneDetail(zone);
        return;
    }
    TellOperator(QStringLiteral("Time Zone ") + zone + QStringLiteral(" not found !"), 691, QStringLiteral(" : ") + zone, MsgBox::Error);
}

void TAcclvlForm::ReportButtonClick()
{
    // The last argument is a full select on the server database but a bare table name with local
    // tables.
    if (IReportWindows *reports = Service<IReportWindows>()) reports->OpenReportSelection(InIntern(706, QStringLiteral("Door Accessibility Report")), 6, QStringLiteral("Tag_Name"),
                                     acc_->SqlDatabase() ? QStringLiteral("select * from accmain order by tag_name") : QStringLiteral("accmain"));
}

// Called from the Find list while that is still open, and moves this form to the copy behind it.
// The answer is empty when the dialog was cancelled, the name was blank or the service refused,
// and the Find list then stays unchanged.
QString TAcclvlForm::duplicate(const QString &source)
{
    TDupAccForm dlg(source, DupAccName(list_), this);
    ShowModal(dlg);
    const QString name = dlg.Result();
    if (name.isEmpty() || !acc_->Duplicate(source, name)) return {};
    list_ = acc_->Levels();
    MoveTo(name);
    return name;
}

// This class does not override duplicate(), so the base answers an empty name and the Find list's
// Duplicate makes no floor level.
TFaccForm::TFaccForm(StationDb &db, QWidget *parent)
    : TLevelForm(db, std::make_unique<TFloorLevels>(db, serverKind()), parent), facc_(static_cast<TFloorLevels *>(service_.get()))
{
    setWindowTitle(InIntern(28, QStringLiteral("Floor Accessibility")));
    ReaderGroup->setTitle(InIntern(890, QStringLiteral("This Reader Accessibility")));
    Grid->setHorizontalHeaderLabels({InIntern(891, QStringLiteral("Reader")), InIntern(27, QStringLiteral("Floor Zone"))});
    WidenColumnsToTitles(Grid);
}

void TFaccForm::TzDetailButtonClick()
{
    const QString zone = ZoneCombo->currentText();
    QString fzNo;
    // The call serves as a test that the zone exists; the number it fills in is not used. Any
    // result but Found leads to the message.
    if (facc_->ZoneNumber(zone, fzNo) == TLookup::Found) {
        if (IZoneWindows *windows = Service<IZoneWindows>()) windows->OpenFloorZoneDetail(zone);
        return;
    }
    TellOperator(QStringLiteral("Floor Zone ") + zone + QStringLiteral(" not found!!"), 691, QStringLiteral(" : ") + zone, MsgBox::Error);
}

void TFaccForm::ReportButtonClick()
{
    if (IReportWindows *reports = Service<IReportWindows>()) reports->OpenReportSelection(InIntern(438, QStringLiteral("Floor Accessibility Report")), 8, QStringLiteral("Tag_Name"),
                                     facc_->SqlDatabase() ? QStringLiteral("select * from faccmain order by tag_name") : QStringLiteral("faccmain"));
}
