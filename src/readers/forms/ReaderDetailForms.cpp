/*
 * Holds the dialogs that show a reader's time zones, timers and floor zones, plus a list for
 * finding a time zone. The two reader zone windows load their slots when built, and a click on an
 * entry creates a detail window, calls its Locate to fill the labels and then shows it through
 * ShowDetail, or modally when that is unset. The detail windows must be given a zone through
 * Locate before they show anything useful. Whether the tables are local or on an SQL server
 * changes how a missing zone is reported and whether typing moves the search list.
 */
#include "readers/forms/ReaderDetailForms.h"

#include "core/CmsgLayout.h"
#include "platform/forms/DataControls.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "platform/forms/WholeTexts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Every DBType other than "S" counts as local tables.
bool localTables() { return DBType != QLatin1String("S"); }

// Index 0 is Sunday with text 215 and 6 is Saturday with text 221; 7 gives Holiday, which has its
// own text number 36. Callers pass 0 to 7; a negative index is not caught.
QString dayName(int i)
{
    static const char *const names[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    return i < 7 ? InIntern(215 + i, QLatin1String(names[i])) : InIntern(36, QStringLiteral("Holiday"));
}

// The text number counts only in IntlMode and the English title only outside it, so a caller
// passes both. For a reader R1 the English form reads "Reader Timers -[R1]", while the other puts
// " [R1]" after the looked-up text.
QString caption(int textNo, const QString &english, const QString &tag)
{
    return IntlMode ? GetIText(textNo) + QStringLiteral(" [") + tag + QLatin1Char(']') : english + QStringLiteral(" -[") + tag + QLatin1Char(']');
}

} // namespace

// ====================================================================== time-zone details

TTzDetailForm::TTzDetailForm(StationDb &db, QWidget *parent) : QDialog(parent), db_(db)
{
    setWindowTitle(InIntern(25, QStringLiteral("Time Zone Details")));
    NameLabel = new QLabel(this);
    OKButton = new QPushButton(InIntern(54, QStringLiteral("OK")), this);
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(InIntern(164, QStringLiteral("Time Zone Name")), this), 0, 0);
    grid->addWidget(NameLabel, 0, 1, 1, 2);
    grid->addWidget(new QLabel(InIntern(387, QStringLiteral("Day")), this), 1, 0);
    grid->addWidget(new QLabel(InIntern(388, QStringLiteral("Timer Tag")), this), 1, 1);
    grid->addWidget(new QLabel(InIntern(389, QStringLiteral("Timer Detail")), this), 1, 2);
    // Rows 0 and 1 hold the name and the headings, so day i goes to row i + 2 and the OK button to
    // row 10, below the holiday.
    for (int i = 0; i < 8; ++i) {
        TimerLabels[i] = new QLabel(this);
        DetailLabels[i] = new QLabel(this);
        EditButtons[i] = new QPushButton(QStringLiteral("Edit"), this);
        // The setting only shows the button; a click still does nothing until the opener has set
        // EditTimer.
        EditButtons[i]->setVisible(IniCfg.Controllers.DirectALRTimer);
        grid->addWidget(new QLabel(dayName(i), this), i + 2, 0);
        grid->addWidget(TimerLabels[i], i + 2, 1);
        grid->addWidget(DetailLabels[i], i + 2, 2);
        grid->addWidget(EditButtons[i], i + 2, 3);
        connect(EditButtons[i], &QPushButton::clicked, this, [this, i] { EditButtonClick(i); });
    }
    grid->addWidget(OKButton, 10, 2);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Fills the window from the database and can be called again to refresh it. The zone is remembered
// even when it is not found, but the name label is then left blank.
bool TTzDetailForm::Locate(const QString &zone)
{
    zone_ = zone.trimmed();
    QList<TZoneDay> days;
    const bool found = TimeZoneDays(db_, zone_, days);
    NameLabel->setText(found ? zone_ : QString());
    // The loop reads eight entries without checking the size, so TimeZoneDays has to fill all
    // eight even when it reports the zone as not found.
    for (int i = 0; i < 8; ++i) {
        TimerLabels[i]->setText(days[i].Timer);
        DetailLabels[i]->setText(days[i].Periods);
    }
    return found;
}

void TTzDetailForm::EditButtonClick(int day)
{
    if (day < 0 || day > 7 || !EditTimer) return;
    // EditTimer gets the tag on view for that day. Only when it reports a save is Changed set, and
    // nothing here clears it again, so one saved timer among several visits is enough.
    if (EditTimer(TimerLabels[day]->text())) {
        Changed = true;
        // Reading the zone again brings the new periods into the labels; other days that use the
        // same timer are refreshed too.
        Locate(zone_);
    }
}

// ====================================================================== reader's zones

TRdrTzForm::TRdrTzForm(StationDb &db, const QString &reader, QWidget *parent) : QDialog(parent), db_(db)
{
    setWindowTitle(caption(25, QStringLiteral("Reader Time Zones"), reader));
    zones_ = ReaderZoneSlots(db, reader);
    // The buttons show the reader's record: slot i is its field Acc_TZi.
    QVariantMap record;
    // Fields count from 0 while the labels count from 1, so the zone beside "1." is field 0. Slots
    // beyond the end of the list get no field in the record.
    for (int i = 0; i < zones_.size(); ++i) record.insert(QStringLiteral("acc_tz") + QString::number(i), zones_[i]);
    ReaderRecord.SetRecord(record);
    auto *grid = new QGridLayout(this);
    for (int i = 0; i < 10; ++i) {
        grid->addWidget(new QLabel(QString::number(i + 1) + QLatin1Char('.'), this), i, 0);
        auto *button = new TDBBitBtn(this);
        button->SetDataField(QStringLiteral("Acc_TZ") + QString::number(i));
        button->SetDataSource(&ReaderRecord);
        ZoneButtons[i] = button;
        grid->addWidget(ZoneButtons[i], i, 1);
        connect(ZoneButtons[i], &QPushButton::clicked, this, [this, i] { ZoneButtonClick(i); });
    }
    CloseButton = new QPushButton(InIntern(41, QStringLiteral("Close")), this);
    grid->addWidget(CloseButton, 10, 1);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Creates a detail window for the slot's zone and fills it before deciding whether to show it. The
// return value tells whether the window was shown, not whether the zone exists: on SQL tables a
// missing zone still gives true.
bool TRdrTzForm::ZoneButtonClick(int slot)
{
    // There are ten buttons whatever the number of slots read, so a button past the end of the
    // list is ignored here.
    if (slot < 0 || slot >= zones_.size()) return false;
    const QString zone = zones_[slot];
    TTzDetailForm detail(db_, this);
    const bool found = detail.Locate(zone);
    // Local tables look the zone up before the window opens; the SQL query opens it anyway.
    if (!found && localTables()) {
        if (IntlMode) CMessageDlg(GetIText(691) + QStringLiteral(" : ") + zone, CmsgOkOnly);
        else MsgBox::Inform(EditionName, QStringLiteral("Time Zone ") + zone + QStringLiteral(" not found !"), MsgBox::Error);
        return false;
    }
    // ShowDetail lets the opener set up the window, for instance give it an EditTimer, before it
    // appears.
    if (ShowDetail) ShowDetail(detail);
    else ShowModal(detail);
    return true;
}

// ====================================================================== reader's timers

TRdrTmrForm::TRdrTmrForm(StationDb &db, const QString &reader, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(caption(24, QStringLiteral("Reader Timers"), reader));
    // Everything is read while the window is built, so it keeps no database reference and does not
    // follow later changes.
    const QStringList timers = ReaderTimerSlots(db, reader);
    auto *grid = new QGridLayout(this);
    for (int i = 0; i < 24; ++i) {
        // A reader with fewer than 24 slots still gets all panels; the rest show just their
        // number.
        const QString tag = i < timers.size() ? timers[i] : QString();
        TimerPanels[i] = new QLabel(QString::number(i + 1) + QStringLiteral(". ") + tag, this);
        TimerPanels[i]->setFrameShape(QFrame::Panel);
        // The periods are looked up only for a filled slot, and appear as the panel's tool tip.
        TimerPanels[i]->setToolTip(tag.isEmpty() ? QString() : TimerPeriods(db, tag));
        // Panels run down two columns of twelve: index 13, labelled "14.", goes to row 1 of column
        // 1.
        grid->addWidget(TimerPanels[i], i % 12, i / 12);
    }
    CloseButton = new QPushButton(InIntern(41, QStringLiteral("Close")), this);
    grid->addWidget(CloseButton, 12, 1);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
}

// ====================================================================== time-zone search

TLocateTzForm::TLocateTzForm(StationDb &db, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(InIntern(214, QStringLiteral("Locate Time Zone")));
    // Grid row r shows rows_[r], and both the search and the row choice rely on that match.
    // Sorting the grid alone would make them pick the wrong tag.
    rows_ = AllTimeZones(db);
    Grid = new QTableWidget(int(rows_.size()), 9, this);
    // The grid is titled by its columns' names, or in the operator's language throughout.
    static const char *const columns[8] = {"Sunday_Timer", "Monday_Timer", "Tuesday_Timer", "Wednesday_Timer",
                                           "Thursday_Timer", "Friday_Timer", "Saturday_Timer", "Holiday_Timer"};
    QStringList heads{IntlMode ? GetIText(164) : QStringLiteral("Tag_Name")};
    for (int i = 0; i < 8; ++i) heads << (IntlMode ? dayName(i) : QLatin1String(columns[i]));
    Grid->setHorizontalHeaderLabels(heads);
    WidenColumnsToTitles(Grid);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int r = 0; r < rows_.size(); ++r) {
        Grid->setItem(r, 0, new QTableWidgetItem(rows_[r].Tag));
        // Column 0 holds the tag, so timer c goes to column c + 1; the heading row leaves space
        // for eight timers.
        for (int c = 0; c < rows_[r].Timers.size(); ++c) Grid->setItem(r, c + 1, new QTableWidgetItem(rows_[r].Timers[c]));
    }
    SearchEdit = new QLineEdit(this);
    OKButton = new QPushButton(InIntern(54, QStringLiteral("OK")), this);
    CancelButton = new QPushButton(InIntern(14, QStringLiteral("Cancel")), this);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(InIntern(134, QStringLiteral("Search for")), this));
    bottom->addWidget(SearchEdit);
    bottom->addWidget(OKButton);
    bottom->addWidget(CancelButton);
    auto *top = new QVBoxLayout(this);
    top->addWidget(Grid);
    top->addLayout(bottom);
    // textEdited reports only the user's typing. RowChosen sets the text from code, so copying a
    // tag into the edit does not start a new search.
    connect(SearchEdit, &QLineEdit::textEdited, this, &TLocateTzForm::SearchChanged);
    connect(Grid, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (!moving_) RowChosen(row);
    });
    // A double-click on the row that is already current changes no cell, so currentCellChanged
    // stays silent. This second connection lets the user still take the tag of a row the search
    // moved to.
    connect(Grid, &QTableWidget::cellDoubleClicked, this, [this](int row) { RowChosen(row); });
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Moves the grid to the row nearest the typed text; with SQL tables, or when no row is found, the
// grid stays where it is.
void TLocateTzForm::SearchChanged(const QString &text)
{
    if (!localTables()) return;
    const int row = NearestZoneRow(rows_, text);
    if (row < 0) return;
    // Moving the current cell fires currentCellChanged at once. Without the flag, RowChosen would
    // replace the half-typed text with the full tag of the row after each key.
    moving_ = true;
    Grid->setCurrentCell(row, 0);
    moving_ = false;
}

void TLocateTzForm::RowChosen(int row)
{
    if (row >= 0 && row < rows_.size()) SearchEdit->setText(rows_[row].Tag);
}

// ====================================================================== floor zones

TFzDetailForm::TFzDetailForm(StationDb &db, QWidget *parent) : QDialog(parent), db_(db)
{
    setWindowTitle(InIntern(579, QStringLiteral("Floor Zone Details")));
    NameLabel = new QLabel(this);
    OKButton = new QPushButton(InIntern(54, QStringLiteral("OK")), this);
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(InIntern(164, QStringLiteral("Floor Zone Name")), this), 0, 0);
    grid->addWidget(NameLabel, 0, 1, 1, 2);
    grid->addWidget(new QLabel(InIntern(174, QStringLiteral("Set #")), this), 1, 0);
    grid->addWidget(new QLabel(InIntern(175, QStringLiteral("From Floor #")), this), 1, 1);
    grid->addWidget(new QLabel(InIntern(176, QStringLiteral("To Floor #")), this), 1, 2);
    for (int i = 0; i < 4; ++i) {
        FromLabels[i] = new QLabel(this);
        ToLabels[i] = new QLabel(this);
        // The set names come from texts 177 to 180, with the plain numbers 1 to 4 as the English
        // captions.
        grid->addWidget(new QLabel(InIntern(177 + i, QString::number(i + 1)), this), i + 2, 0);
        grid->addWidget(FromLabels[i], i + 2, 1);
        grid->addWidget(ToLabels[i], i + 2, 2);
    }
    grid->addWidget(OKButton, 6, 2);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Works like the time-zone Locate: the labels are refilled on each call and the name is blank when
// the zone is not found.
bool TFzDetailForm::Locate(const QString &zone)
{
    QList<QPair<QString, QString>> ranges;
    const bool found = FloorZoneRanges(db_, zone.trimmed(), ranges);
    NameLabel->setText(found ? zone.trimmed() : QString());
    // Four ranges are read without a size check, so FloorZoneRanges must supply four entries even
    // for an unknown zone.
    for (int i = 0; i < 4; ++i) {
        FromLabels[i]->setText(ranges[i].first);
        ToLabels[i]->setText(ranges[i].second);
    }
    return found;
}

TRdrFzForm::TRdrFzForm(StationDb &db, const QString &reader, QWidget *parent) : QDialog(parent), db_(db)
{
    setWindowTitle(InIntern(27, QStringLiteral("Floor Zones")));
    // The grid rows follow the order of zones_, which lets a double-clicked row serve directly as
    // the index into it.
    zones_ = ReaderFloorZones(db, reader);
    Grid = new QTableWidget(int(zones_.size()), 2, this);
    Grid->setHorizontalHeaderLabels({QStringLiteral("Flr_Zone"), QStringLiteral("FzNo")});
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int r = 0; r < zones_.size(); ++r) {
        Grid->setItem(r, 0, new QTableWidgetItem(zones_[r].first));
        Grid->setItem(r, 1, new QTableWidgetItem(zones_[r].second));
    }
    CloseButton = new QPushButton(InIntern(41, QStringLiteral("&Close")), this);
    auto *top = new QVBoxLayout(this);
    top->addWidget(Grid);
    top->addWidget(CloseButton);
    connect(Grid, &QTableWidget::cellDoubleClicked, this, [this](int row) { GridDblClick(row); });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TRdrFzForm::GridDblClick(int row)
{
    // This runs from a Qt signal, and Qt does not support exceptions passing through its signal
    // delivery, so they are caught and logged here.
    try {
        if (row < 0 || row >= zones_.size()) return;
        const QString zone = zones_[row].first;
        TFzDetailForm detail(db_, this);
        // Locate stands first in the condition so that it runs and fills the labels for SQL tables
        // too, where no message follows.
        if (!detail.Locate(zone) && localTables()) {
            // The window still opens after the message.
            if (IntlMode) CMessageDlg(GetIText(211) + QStringLiteral(" : ") + zone, CmsgOkOnly);
            else MsgBox::Inform(EditionName, QStringLiteral("Floor Zone ") + zone + QStringLiteral(" not found !"), MsgBox::Error);
        }
        if (ShowDetail) ShowDetail(detail);
        else ShowModal(detail);
    } catch (const std::exception &e) {
        DText(10, QStringLiteral("<FZD.Dbl>") + ExceptionText(e));
    }
}
