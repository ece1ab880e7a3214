/*
 * Lets an operator browse, add, edit and delete the holidays held in List. mode_ decides what the
 * shared buttons do: EditButton starts an edit or saves, CloseButton cancels or closes. Data goes
 * from List to the grid through fillGrid and from one row to the edit boxes and the calendar
 * through ShowRow; save writes to List and then refills the grid. Grid row numbers serve as
 * indexes into List.Rows(), so the grid has to be refilled after each change to the list.
 */
#include "access/forms/HolidayDateDlg.h"

#include "access/forms/HolidayCalendar.h"
#include "core/AdminMessages.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/ReportWindows.h"
#include "core/SettingNames.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

THolidayDateDlg::THolidayDateDlg(StationDb &db, QWidget *parent) : TClosingDialog(parent), List(db)
{
    setWindowTitle(InIntern(36, QStringLiteral("Holiday Dates")));
    Grid = new QTableWidget(0, 2, this);
    Grid->setHorizontalHeaderLabels({InIntern(68, QStringLiteral("Date")), InIntern(165, QStringLiteral("Description"))});
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    DateEdit = new QLineEdit(this);
    // Only the part of the mask before the first semicolon is kept; the ending added here makes
    // blanks show as underscores.
    DateEdit->setInputMask(HolidayDateMask().section(QLatin1Char(';'), 0, 0) + QStringLiteral(";_"));
    DateEdit->setToolTip(YmdDates ? InIntern(848, QStringLiteral("(yyyy/mm/dd)")) : InIntern(185, QStringLiteral("(dd/mm/yyyy)")));
    DescEdit = new QLineEdit(this);
    DescEdit->setMaxLength(40);
    AddButton = new QPushButton(InIntern(63, QStringLiteral("&Add")), this);
    DelButton = new QPushButton(InIntern(58, QStringLiteral("&Del")), this);
    ReportButton = new QPushButton(InIntern(5, QStringLiteral("Re&port")), this);
    EditButton = new QPushButton(this);
    CloseButton = new QPushButton(this);
    NoteLabel = new QLabel(InIntern(186, QStringLiteral("NOTE: All holidays will be downloaded. ")), this);
    NoteLabel->setVisible(HolidayAnyYear());
    Cal = new THolidayCalendar(this);

    auto *boxes = new QGridLayout;
    boxes->addWidget(new QLabel(InIntern(68, QStringLiteral("Date")), this), 0, 0);
    boxes->addWidget(DateEdit, 0, 1);
    boxes->addWidget(new QLabel(InIntern(165, QStringLiteral("Description")), this), 1, 0);
    boxes->addWidget(DescEdit, 1, 1);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {AddButton, DelButton, ReportButton, EditButton, CloseButton}) buttons->addWidget(b);
    auto *left = new QVBoxLayout;
    left->addWidget(Grid);
    left->addLayout(boxes);
    left->addLayout(buttons);
    left->addWidget(NoteLabel);
    auto *top = new QHBoxLayout(this);
    top->addLayout(left);
    top->addWidget(Cal);

    connect(AddButton, &QPushButton::clicked, this, &THolidayDateDlg::AddButtonClick);
    connect(DelButton, &QPushButton::clicked, this, &THolidayDateDlg::DelButtonClick);
    connect(ReportButton, &QPushButton::clicked, this, &THolidayDateDlg::ReportButtonClick);
    connect(EditButton, &QPushButton::clicked, this, &THolidayDateDlg::EditButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &THolidayDateDlg::CloseButtonClick);
    // Outside Browse the boxes hold typed text, which ShowRow would overwrite.
    connect(Grid, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (mode_ == Browse) ShowRow(row);
    });
    Cal->DayDoubleClicked = [this](const QDate &d) { CalendarDoubleClick(d); };
    // Also gives EditButton and CloseButton their captions, as both are created without one.
    setMode(Browse);
}

// Decides three things: which row is selected after a save or delete, whether closing with an open
// edit asks first, and whether closing updates the attendance list.
bool THolidayDateDlg::server() const { return DBType == QLatin1String("S"); }

void THolidayDateDlg::FormShow()
{
    const QDate today = Now().date();
    // Today's date stays in the box and on the calendar when the list turns out to be empty.
    DateEdit->setText(HolidayDateText(today, HolidayDateFormat()));
    Cal->SetDate(today);
    List.Load();
    fillGrid();
    if (!List.Rows().isEmpty()) Grid->setCurrentCell(0, 0);
}

void THolidayDateDlg::fillGrid()
{
    const QList<THoliday> &rows = List.Rows();
    // Changing the row count can move the current cell, which would run ShowRow on a half-filled
    // grid. As the signals are held back, callers select a row themselves afterwards.
    Grid->blockSignals(true);
    Grid->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        Grid->setItem(r, 0, new QTableWidgetItem(HolidayDateText(rows[r].Date, HolidayDateFormat())));
        Grid->setItem(r, 1, new QTableWidgetItem(rows[r].Description));
    }
    Grid->blockSignals(false);
}

void THolidayDateDlg::ShowRow(int row)
{
    // The grid reports row -1 when no cell is current; the boxes then keep their text.
    if (row < 0 || row >= List.Rows().size()) return;
    const THoliday &h = List.Rows()[row];
    DateEdit->setText(HolidayDateText(h.Date, HolidayDateFormat()));
    DescEdit->setText(h.Description);
    Cal->SetDate(h.Date);
}

void THolidayDateDlg::setMode(TMode mode)
{
    mode_ = mode;
    const bool browsing = mode == Browse;
    AddButton->setEnabled(browsing);
    DelButton->setEnabled(browsing);
    ReportButton->setEnabled(browsing);
    // The date is the key by which List.Edit and List.Delete find a holiday, so it can be typed
    // only for a new one.
    DateEdit->setReadOnly(mode != Adding);
    DescEdit->setReadOnly(browsing);
    EditButton->setText(browsing ? InIntern(187, QStringLiteral("&Edit")) : InIntern(65, QStringLiteral("&Save")));
    CloseButton->setText(browsing ? InIntern(41, QStringLiteral("Clos&e")) : InIntern(14, QStringLiteral("Canc&el")));
}

bool THolidayDateDlg::startAdding(const QDate &day)
{
    // Checked before the mode changes, so a refusal leaves the dialog browsing with its boxes
    // untouched.
    if (List.Full()) {
        TellOperator(QStringLiteral("Maximum 20 Holidays only !"), 683, QStringLiteral(" !"));
        return false;
    }
    setMode(Adding);
    DateEdit->setText(HolidayDateText(day, HolidayDateFormat()));
    DescEdit->clear();
    return true;
}

void THolidayDateDlg::AddButtonClick()
{
    if (startAdding(Cal->Date())) DateEdit->setFocus();
}

// While adding, a double-click replaces the date and keeps the description typed so far. In Browse
// it starts a new holiday on that day. While editing it does nothing, because the date is fixed
// then.
void THolidayDateDlg::CalendarDoubleClick(const QDate &day)
{
    if (mode_ == Adding) {
        DateEdit->setText(HolidayDateText(day, HolidayDateFormat()));
        DescEdit->setFocus();
        return;
    }
    if (mode_ == Browse && startAdding(day)) DescEdit->setFocus();
}

// Returns true only when the holiday is stored and the dialog is back in Browse. On false the mode
// and the typed text stay as they are, and closeEvent uses that result to keep the dialog open.
bool THolidayDateDlg::save()
{
    const QString desc = DescEdit->text();
    if (mode_ == Editing) {
        const int row = Grid->currentRow();
        if (row < 0 || row >= List.Rows().size()) return false;
        const QDate date = List.Rows()[row].Date;
        if (!List.Edit(date, desc)) {
            if (!IsOneLineText(desc)) DescEdit->setFocus();
            return false;
        }
        setMode(Browse);
        fillGrid();
        // The explicit ShowRow is needed because setCurrentCell gives no signal when the cell is
        // already current, as when row 3 is edited and selected again.
        Grid->setCurrentCell(server() ? 0 : int(row), 0);
        ShowRow(Grid->currentRow());
        return true;
    }
    QString error;
    const QString typed = DateEdit->text();
    switch (List.Add(typed, desc, error)) {
    case THolidaySave::Full:
        TellOperator(QStringLiteral("Maximum 20 Holidays only !"), 683, QStringLiteral(" !"));
        return false;
    case THolidaySave::InvalidDate:
        MsgBox::Inform(EditionName, error, MsgBox::Error);
        return false;
    case THolidaySave::AlreadyDefined:
        MsgBox::Inform(EditionName, error);
        return false;
    case THolidaySave::NotOneLine:
        DescEdit->setFocus();
        return false;
    case THolidaySave::Failed:
        return false;
    case THolidaySave::Saved:
        break;
    }
    // List.Add does not hand back the date it read, so the same text is parsed again to find the
    // new row below.
    QDate saved;
    QString ignored;
    ParseHolidayDate(typed, HolidayDateFormat(), saved, ignored);
    setMode(Browse);
    fillGrid();
    // The SQL list is reopened on its first row; the local table stays on the new row.
    int row = 0;
    // With the new date third in the list, row becomes 2; without a match it stays 0.
    if (!server())
        for (int r = 0; r < List.Rows().size(); ++r)
            if (List.Rows()[r].Date == saved) row = r;
    if (!List.Rows().isEmpty()) {
        Grid->setCurrentCell(row, 0);
        ShowRow(row);
    }
    return true;
}

void THolidayDateDlg::EditButtonClick()
{
    if (mode_ == Browse) {
        if (Grid->currentRow() < 0) return;
        setMode(Editing);
        DescEdit->setFocus();
        return;
    }
    save();
}

void THolidayDateDlg::DelButtonClick()
{
    const int row = Grid->currentRow();
    if (mode_ != Browse || row < 0 || row >= List.Rows().size()) return;
    if (!AskOperator(QStringLiteral("Delete Record?"), GetIText(496), MsgBox::Question)) return;
    List.Delete(List.Rows()[row].Date);
    fillGrid();
    if (!List.Rows().isEmpty()) {
        // Locally the selection stays near the deleted row: deleting row 4 of five leaves four
        // rows, and min(4, 3) selects row 3, while deleting row 1 selects the holiday that moved
        // up into it.
        Grid->setCurrentCell(server() ? 0 : qMin(row, int(List.Rows().size()) - 1), 0);
        ShowRow(Grid->currentRow());
    }
}

void THolidayDateDlg::CloseButtonClick()
{
    if (mode_ != Browse) {
        setMode(Browse);
        // Replaces the abandoned text with the stored values of the selected row.
        ShowRow(Grid->currentRow());
        return;
    }
    close();
}

void THolidayDateDlg::closeEvent(QCloseEvent *event)
{
    if (!server() && mode_ != Browse) {
        const QString question = IntlMode ? GetIText(682) + QStringLiteral(" ?") : QStringLiteral("Holiday dates has been changed, save ?");
        // save() runs only after the operator agrees. A declined question or a refused save both
        // cancel the close.
        if (!MsgBox::Ask(EditionName, question, MsgBox::OkCancelButtons(), MsgBox::YesByDefault, MsgBox::Warning) || !save()) {
            event->ignore();
            return;
        }
    }
    // The attendance program's list follows the station's once the dialog closes.
    if (!server() && List.Changed) {
        List.UpdateTMSHoliday();
        // Cleared so that closing again without a new change does not repeat the update.
        List.Changed = false;
    }
    QDialog::closeEvent(event);
}

void THolidayDateDlg::ReportButtonClick()
{
    // Without a registered report service the click does nothing. The false asks for the listing
    // of this dialog; the holiday sets dialog passes true.
    if (IReportWindows *reports = Service<IReportWindows>()) reports->OpenHolidayListing(false);
}
