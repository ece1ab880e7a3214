/*
 * Edits holiday sets, each with a tag, a description, departments and dates, all stored through
 * Sets. current_ is an index into sets_ and drives the rest: ShowSet fills the set boxes, then the
 * date grid and both department lists. Two modes run side by side, setMode_ for the set boxes and
 * dateMode_ for the date boxes, so either half can be edited while the other browses. sets_ and
 * dates_ are local lists looked up by row, so they are read again after a change is stored.
 */
#include "access/forms/HolidaySetDlg.h"

#include "access/forms/HolidayCalendar.h"
#include "core/AdminMessages.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/ReportWindows.h"
#include "core/SettingNames.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/MessageBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Dates are day first here, whatever HolidayDateFormat() gives in the other holiday dialog. The
// input mask of DateEdit and the Format calls that fill it follow the same order and have to
// change together with it.
const QString kDayFirst = QStringLiteral("dd/mm/yyyy");
}

THolidaySetDlg::THolidaySetDlg(StationDb &db, QWidget *parent) : TFormBase(parent), Sets(db)
{
    setWindowTitle(QStringLiteral("Holiday Sets Setup"));
    SetTagEdit = new QLineEdit(this);
    SetTagEdit->setMaxLength(12);
    SetDescEdit = new QLineEdit(this);
    SetAddButton = new QPushButton(QStringLiteral("Add"), this);
    SetDelButton = new QPushButton(QStringLiteral("Del"), this);
    SetEditButton = new QPushButton(this);
    SetCloseButton = new QPushButton(this);
    PriorButton = new QPushButton(QStringLiteral("<"), this);
    NextButton = new QPushButton(QStringLiteral(">"), this);
    ReportButton = new QPushButton(InIntern(5, QStringLiteral("Re&port")), this);
    SetDeptList = new QListWidget(this);
    FreeDeptList = new QListWidget(this);
    AssignButton = new QPushButton(QStringLiteral("<<"), this);
    ReleaseButton = new QPushButton(QStringLiteral(">>"), this);
    DateGrid = new QTableWidget(0, 2, this);
    DateGrid->setHorizontalHeaderLabels({InIntern(68, QStringLiteral("Date")), InIntern(165, QStringLiteral("Description"))});
    DateGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DateGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    DateEdit = new QLineEdit(this);
    // Matches kDayFirst: two digits, two digits, four digits, with underscores for blanks and the
    // slashes fixed.
    DateEdit->setInputMask(QStringLiteral("00/00/0000;_"));
    DescEdit = new QLineEdit(this);
    DescEdit->setMaxLength(40);
    DateAddButton = new QPushButton(InIntern(63, QStringLiteral("&Add")), this);
    DateDelButton = new QPushButton(InIntern(58, QStringLiteral("&Del")), this);
    DateEditButton = new QPushButton(this);
    DateCancelButton = new QPushButton(InIntern(14, QStringLiteral("Cancel")), this);
    NoteLabel = new QLabel(InIntern(186, QStringLiteral("NOTE: All holidays will be downloaded. ")), this);
    NoteLabel->setVisible(HolidayAnyYear());
    Cal = new THolidayCalendar(this);

    auto *setBox = new QGridLayout;
    setBox->addWidget(new QLabel(QStringLiteral("Holiday Set Tag:"), this), 0, 0);
    setBox->addWidget(SetTagEdit, 0, 1);
    setBox->addWidget(new QLabel(QStringLiteral("Description:"), this), 1, 0);
    setBox->addWidget(SetDescEdit, 1, 1);
    auto *setButtons = new QHBoxLayout;
    for (QPushButton *b : {SetAddButton, SetDelButton, SetEditButton, SetCloseButton, PriorButton, NextButton, ReportButton})
        setButtons->addWidget(b);
    auto *depts = new QHBoxLayout;
    auto *move = new QVBoxLayout;
    move->addWidget(AssignButton);
    move->addWidget(ReleaseButton);
    depts->addWidget(SetDeptList);
    depts->addLayout(move);
    depts->addWidget(FreeDeptList);
    auto *dateBox = new QGridLayout;
    dateBox->addWidget(new QLabel(InIntern(68, QStringLiteral("Date")), this), 0, 0);
    dateBox->addWidget(DateEdit, 0, 1);
    dateBox->addWidget(new QLabel(InIntern(165, QStringLiteral("Description")), this), 1, 0);
    dateBox->addWidget(DescEdit, 1, 1);
    auto *dateButtons = new QHBoxLayout;
    for (QPushButton *b : {DateAddButton, DateDelButton, DateEditButton, DateCancelButton}) dateButtons->addWidget(b);
    auto *lower = new QHBoxLayout;
    auto *lowerLeft = new QVBoxLayout;
    lowerLeft->addWidget(DateGrid);
    lowerLeft->addLayout(dateBox);
    lowerLeft->addLayout(dateButtons);
    lowerLeft->addWidget(NoteLabel);
    lower->addLayout(lowerLeft);
    lower->addWidget(Cal);
    auto *top = new QVBoxLayout(this);
    top->addLayout(setBox);
    top->addLayout(setButtons);
    top->addWidget(new QLabel(QStringLiteral("Apply to departments:"), this));
    top->addLayout(depts);
    top->addLayout(lower);

    connect(SetAddButton, &QPushButton::clicked, this, &THolidaySetDlg::SetAddButtonClick);
    connect(SetDelButton, &QPushButton::clicked, this, &THolidaySetDlg::SetDelButtonClick);
    connect(SetEditButton, &QPushButton::clicked, this, &THolidaySetDlg::SetEditButtonClick);
    connect(SetCloseButton, &QPushButton::clicked, this, &THolidaySetDlg::SetCloseButtonClick);
    // At either end this asks for an index outside the list, which ShowSet brings back into range.
    connect(PriorButton, &QPushButton::clicked, this, [this] { ShowSet(current_ - 1); });
    connect(NextButton, &QPushButton::clicked, this, [this] { ShowSet(current_ + 1); });
    connect(ReportButton, &QPushButton::clicked, this, &THolidaySetDlg::ReportButtonClick);
    connect(AssignButton, &QPushButton::clicked, this, &THolidaySetDlg::AssignButtonClick);
    connect(ReleaseButton, &QPushButton::clicked, this, &THolidaySetDlg::ReleaseButtonClick);
    connect(DateAddButton, &QPushButton::clicked, this, &THolidaySetDlg::DateAddButtonClick);
    connect(DateDelButton, &QPushButton::clicked, this, &THolidaySetDlg::DateDelButtonClick);
    connect(DateEditButton, &QPushButton::clicked, this, &THolidaySetDlg::DateEditButtonClick);
    connect(DateCancelButton, &QPushButton::clicked, this, &THolidaySetDlg::DateCancelButtonClick);
    // A row change while a date is being added or edited must not replace the typed text.
    connect(DateGrid, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (dateMode_ == Browse) showDate(row);
    });
    Cal->DayDoubleClicked = [this](const QDate &d) { CalendarDoubleClick(d); };
    // Both calls are needed: each sets the captions and read-only state of its own half of the
    // dialog.
    setSetMode(Browse);
    setDateMode(Browse);
}

// An empty tag stands for "no set", and the methods below test for it before they act on a set.
QString THolidaySetDlg::CurrentSet() const { return current_ >= 0 && current_ < sets_.size() ? sets_[current_].Tag : QString(); }

void THolidaySetDlg::FormShow()
{
    // Both modes are reset on each showing, as the dialog may have been closed in the middle of an
    // edit.
    setSetMode(Browse);
    setDateMode(Browse);
    const QDate today = Now().date();
    Cal->SetDate(today);
    DateEdit->setText(HolidayDateText(today, kDayFirst));
    sets_ = Sets.Sets();
    // Done before ShowSet, so that the department lists are read after the purge.
    Sets.PurgeDepartments();
    ShowSet(0);
}

// Accepts an index outside the list and clamps it: with three sets, 3 becomes 2 and -1 becomes 0.
// current_ is -1 only while there are no sets, and the boxes are then cleared.
void THolidaySetDlg::ShowSet(int index)
{
    if (!sets_.isEmpty()) current_ = qBound(0, index, int(sets_.size()) - 1);
    else current_ = -1;
    SetTagEdit->setText(current_ >= 0 ? sets_[current_].Tag : QString());
    SetDescEdit->setText(current_ >= 0 ? sets_[current_].Description : QString());
    showDates();
    showDepartments();
}

void THolidaySetDlg::showDates()
{
    // With no set at all the list is not narrowed: every stored date shows.
    dates_ = Sets.Dates(CurrentSet());
    // Resizing the grid can move the current cell, and the handler would then show a row before
    // its cells are filled.
    DateGrid->blockSignals(true);
    DateGrid->setRowCount(int(dates_.size()));
    for (int r = 0; r < dates_.size(); ++r) {
        DateGrid->setItem(r, 0, new QTableWidgetItem(HolidayDateText(dates_[r].Date, kDayFirst)));
        DateGrid->setItem(r, 1, new QTableWidgetItem(dates_[r].Description));
    }
    DateGrid->blockSignals(false);
    // The calendar has no date to follow here and stays on the one it shows.
    if (dates_.isEmpty()) {
        DateEdit->clear();
        DescEdit->clear();
        return;
    }
    DateGrid->setCurrentCell(0, 0);
    // Called directly because setCurrentCell is silent when the first cell was already current, as
    // when stepping from one set to the next.
    showDate(0);
}

void THolidaySetDlg::showDate(int row)
{
    // Covers -1, which the grid gives when no cell is current.
    if (row < 0 || row >= dates_.size()) return;
    DateEdit->setText(HolidayDateText(dates_[row].Date, kDayFirst));
    DescEdit->setText(dates_[row].Description);
    Cal->SetDate(dates_[row].Date);
}

// Both lists are read again together, since a department that is assigned or released moves from
// one to the other. With no set the free departments are still listed, while the set's own list
// stays empty.
void THolidaySetDlg::showDepartments()
{
    FreeDeptList->clear();
    FreeDeptList->addItems(Sets.FreeDepartments());
    SetDeptList->clear();
    if (current_ >= 0) SetDeptList->addItems(Sets.SetDepartments(CurrentSet()));
    if (SetDeptList->count() > 0) SetDeptList->setCurrentRow(0);
}

// Moving to another set, deleting, and assigning departments are all off during an edit, so
// current_ keeps naming the set being edited. The tag can be typed only for a new set, because
// SaveSet receives no old tag that would tell which set was renamed. The date half is left alone,
// as it has its own mode.
void THolidaySetDlg::setSetMode(TMode mode)
{
    setMode_ = mode;
    const bool browsing = mode == Browse;
    for (QPushButton *b : {PriorButton, NextButton, SetAddButton, SetDelButton, ReportButton, AssignButton, ReleaseButton})
        b->setEnabled(browsing);
    SetTagEdit->setReadOnly(mode != Adding);
    SetDescEdit->setReadOnly(browsing);
    SetEditButton->setText(browsing ? QStringLiteral("Edit") : QStringLiteral("Save"));
    SetCloseButton->setText(browsing ? QStringLiteral("Close") : QStringLiteral("Cancel"));
}

// DateCancelButton is left enabled throughout; its handler returns at once in Browse.
void THolidaySetDlg::setDateMode(TMode mode)
{
    dateMode_ = mode;
    const bool browsing = mode == Browse;
    DateDelButton->setEnabled(browsing);
    DateAddButton->setEnabled(browsing);
    DateEdit->setReadOnly(mode != Adding);
    DescEdit->setReadOnly(browsing);
    DateEditButton->setText(browsing ? InIntern(187, QStringLiteral("&Edit")) : QStringLiteral("Save"));
}

void THolidaySetDlg::SetAddButtonClick()
{
    // current_ is not changed, so Cancel can bring back the set that was shown before. Its dates
    // and departments stay on screen meanwhile.
    setSetMode(Adding);
    SetTagEdit->clear();
    SetDescEdit->clear();
    SetTagEdit->setFocus();
}

// One button with two tasks: in Browse it opens the current set for editing, otherwise it saves
// what was typed, for a new set and an edited one alike.
void THolidaySetDlg::SetEditButtonClick()
{
    if (setMode_ == Browse) {
        if (current_ < 0) return;
        setSetMode(Editing);
        SetDescEdit->setFocus();
        return;
    }
    // A tag of blanks alone is refused here, before anything is stored, and the mode stays as it
    // is.
    if (SetTagEdit->text().trimmed().isEmpty()) {
        SetTagEdit->setFocus();
        return;
    }
    if (!Sets.SaveSet(SetTagEdit->text(), SetDescEdit->text())) {
        // A text refused as more than one line (said why) stays for correcting.
        const bool tagRefused = !IsOneLineText(SetTagEdit->text());
        // When both texts are refused, the tag gets the focus first.
        if (tagRefused || !IsOneLineText(SetDescEdit->text())) {
            (tagRefused ? SetTagEdit : SetDescEdit)->setFocus();
            return;
        }
    }
    setSetMode(Browse);
    sets_ = Sets.Sets();
    // The reread list may have a different order or length, so the view starts again at the first
    // set.
    ShowSet(0);
}

void THolidaySetDlg::SetCloseButtonClick()
{
    if (setMode_ != Browse) {
        setSetMode(Browse);
        // Fills the boxes again from sets_, which the abandoned text never reached. This also
        // returns the date grid to its first row.
        ShowSet(current_);
        return;
    }
    close();
}

void THolidaySetDlg::SetDelButtonClick()
{
    // The tag is taken before the question, so the set named in it is the one deleted.
    const QString tag = CurrentSet();
    if (tag.isEmpty()) return;
    if (!MsgBox::AskYesNo(EditionName, QStringLiteral("Delete holiday set : ") + tag + QStringLiteral(" ?"), MsgBox::NoByDefault))
        return;
    Sets.DeleteSet(tag);
    sets_ = Sets.Sets();
    ShowSet(0);
}

void THolidaySetDlg::AssignButtonClick()
{
    if (FreeDeptList->count() == 0 || CurrentSet().isEmpty()) return;
    // With no line selected the first one is taken. showDepartments refills the free list without
    // selecting a line, so repeated clicks assign departments from the top down. The count test
    // above ensures that item(0) exists.
    const int row = FreeDeptList->currentRow() >= 0 ? FreeDeptList->currentRow() : 0;
    Sets.Assign(CurrentSet(), FreeDeptList->item(row)->text());
    showDepartments();
}

void THolidaySetDlg::ReleaseButtonClick()
{
    // This list is filled only when a set is current, so a line in it also means there is a set to
    // release from.
    if (SetDeptList->count() == 0) return;
    const int row = SetDeptList->currentRow() >= 0 ? SetDeptList->currentRow() : 0;
    Sets.Release(CurrentSet(), SetDeptList->item(row)->text());
    showDepartments();
}

bool THolidaySetDlg::startAdding(const QDate &day)
{
    // The limit counts the dates of one set. With no set, dates_ holds every stored date, so its
    // size says nothing about a single set and is not tested.
    if (dates_.size() >= MaxHolidays && !CurrentSet().isEmpty()) {
        TellOperator(QStringLiteral("Maximum 20 Holidays only !"), 683, QStringLiteral(" !"));
        return false;
    }
    setDateMode(Adding);
    // Padding with zeros fills each place of the input mask: 5 March 2024 gives 05/03/2024.
    DateEdit->setText(Format(QStringLiteral("%2.2d/%2.2d/%4.4d"), day.day(), day.month(), day.year()));
    DescEdit->clear();
    return true;
}

void THolidaySetDlg::DateAddButtonClick()
{
    if (startAdding(Cal->Date())) DateEdit->setFocus();
}

// While adding, only the date is replaced and the description is kept. While editing the
// double-click is ignored, since the date identifies the row being edited.
void THolidaySetDlg::CalendarDoubleClick(const QDate &day)
{
    if (dateMode_ == Adding) {
        DateEdit->setText(Format(QStringLiteral("%2.2d/%2.2d/%4.4d"), day.day(), day.month(), day.year()));
        DescEdit->setFocus();
    } else if (dateMode_ == Browse && startAdding(day)) {
        DescEdit->setFocus();
    }
}

// In Browse this opens the selected date for editing. Otherwise it saves: an edit changes only the
// description of the row's date, while a new date goes through AddDate, whose result decides
// whether the dialog leaves Adding.
void THolidaySetDlg::DateEditButtonClick()
{
    if (dateMode_ == Browse) {
        if (DateGrid->currentRow() < 0) return;
        setDateMode(Editing);
        DescEdit->setFocus();
        return;
    }
    const QString set = CurrentSet();
    if (dateMode_ == Editing) {
        const int row = DateGrid->currentRow();
        // The order of the tests matters: the row is checked before dates_ is read with it, and
        // the text is examined only after EditDate has failed.
        if (row >= 0 && row < dates_.size() && !Sets.EditDate(set, dates_[row].Date, DescEdit->text()) && !IsOneLineText(DescEdit->text())) {
            DescEdit->setFocus();
            return;
        }
    } else {
        QString error;
        // Each result other than Saved returns with dateMode_ still Adding, so the typed date and
        // description stay for correcting.
        switch (Sets.AddDate(set, DateEdit->text(), DescEdit->text(), error)) {
        case THolidaySave::Full:
            TellOperator(QStringLiteral("Maximum 20 Holidays only !"), 683, QStringLiteral(" !"));
            return;
        case THolidaySave::InvalidDate:
            MsgBox::Inform(EditionName, error, MsgBox::Error);
            return;
        case THolidaySave::AlreadyDefined:
            MsgBox::Inform(EditionName, error);
            return;
        case THolidaySave::NotOneLine:
            DescEdit->setFocus();
            return;
        case THolidaySave::Failed:
            return;
        case THolidaySave::Saved:
            break;
        }
    }
    setDateMode(Browse);
    // Reads the dates again and selects the first row, not the one just saved.
    showDates();
}

void THolidaySetDlg::DateCancelButtonClick()
{
    if (dateMode_ == Browse) return;
    setDateMode(Browse);
    // dates_ still holds the stored values, as an unsaved edit lives only in the boxes.
    showDate(DateGrid->currentRow());
}

void THolidaySetDlg::DateDelButtonClick()
{
    const int row = DateGrid->currentRow();
    if (dateMode_ != Browse || row < 0 || row >= dates_.size()) return;
    if (!AskOperator(QStringLiteral("Delete ") + dates_[row].Description + QStringLiteral(" ?"), GetIText(496), MsgBox::Question))
        return;
    // The question shows the description, but the entry is found by its set and date.
    Sets.DeleteDate(CurrentSet(), dates_[row].Date);
    showDates();
}

void THolidaySetDlg::ReportButtonClick()
{
    // The true asks for the listing of holiday sets; nothing happens when no report service is
    // registered.
    if (IReportWindows *reports = Service<IReportWindows>()) reports->OpenHolidayListing(true);
}
