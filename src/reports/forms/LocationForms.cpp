/*
 * Shows where card holders are and have been: a transaction monitor, the area trace with its
 * duration report, a listing of the staff by area, and a locator that can point at a holder on a
 * floor plan. The monitor and the area trace keep their rows in a list and redraw the grid from
 * it, so a grid row is also an index into that list and the two have to change together. The area
 * listing and the locator query the database again at each change of choice. Holder details open
 * modally through showHolder.
 */
#include "reports/forms/LocationForms.h"

#include "platform/forms/EscapeKey.h"
#include "reports/forms/ReadOnlyGrid.h"
#include "platform/forms/DataControls.h"

#include "cards/forms/CardDetailForms.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/LongWork.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/forms/ModalDialog.h"
#include "platform/QueryFields.h"
#include "platform/forms/ReportPreview.h"
#include "reports/forms/CardReportForms.h"
#include "reports/listings/ConfigListings.h"
#include "reports/listings/PointListings.h"
#include "platform/forms/LongListBox.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStringListModel>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>

namespace locationforms {

QString text(int no, const char *english) { return InIntern(no, QString::fromLatin1(english)); }

// Puts a new item into the cell; the grid owns it and deletes the one it replaces, so a redraw
// needs no cleaning up. An invalid colour, which is the default, leaves the grid's own colour in
// place.
void setCell(QTableWidget *g, int row, int column, const QString &value, const QColor &fore = {}, const QColor &back = {})
{
    auto *item = new QTableWidgetItem(value);
    if (fore.isValid()) item->setForeground(fore);
    if (back.isValid()) item->setBackground(back);
    g->setItem(row, column, item);
}

void showHolder(StationDb &db, const QString &card, QWidget *parent)
{
    std::unique_ptr<TCardDetailView> form;
    if (DBType == QLatin1String("S")) form = std::make_unique<TSQL_CardDetailForm>(db, parent);
    else form = std::make_unique<TCardDetailForm>(db, parent);
    // The constructors do not take the card, so it has to be set between making the form and
    // showing it.
    form->CardNumber = card;
    ShowModal(*form);
}

} // namespace locationforms

// ---------------------------------------------------------------- transaction monitor

TTransMonitorForm::TTransMonitorForm(StationDb &db, QWidget *parent) : TFormBase<QWidget>(parent, Qt::Window), db_(db)
{
    using namespace locationforms;
    setObjectName(QStringLiteral("TransMonitorForm"));
    setWindowTitle(IntlMode ? GetIText(274) : QStringLiteral("Transaction Monitor"));
    const auto t = [](int no, const char *english) { return IntlMode ? GetIText(no) : QString::fromLatin1(english); };
    // The seven captions stand in the order of the cells array in Refresh, which fills the columns
    // by position; a column added here has to be added there too, along with its loop limit.
    Grid = ReadOnlyGrid(this, {t(392, "Device Name"), t(68, "Date"), t(69, "Time"), t(189, "Location"), t(70, "Card#"), t(75, "Name"),
                               t(74, "Transaction")});
    Button1 = new QPushButton(t(41, "&Close"), this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Grid, 1);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    resize(640, 360);
    connect(Button1, &QPushButton::clicked, this, &QWidget::close);
    EscapeClicks(this, Button1);
    CloseKeysClose(this);
    connect(Grid, &QTableWidget::cellDoubleClicked, this, [this](int row) { RowDoubleClicked(row); });
}

void TTransMonitorForm::FormCreate()
{
    Refresh();
    Shown = true;
    // The constructor made the window 640 wide. On a primary screen wider than that, say 1024, it
    // grows to 740 and keeps its height; on one of exactly 640 it stays as it is.
    if (const QScreen *s = QGuiApplication::primaryScreen(); s && s->geometry().width() > 640) resize(740, height());
}

void TTransMonitorForm::Refresh()
{
    using namespace locationforms;
    // Rows is replaced as a whole and the grid redrawn from it at once, because RowDoubleClicked
    // uses the grid row as an index into Rows.
    Rows = transmonitor::ReadRows(db_);
    Grid->setRowCount(int(Rows.size()));
    for (int r = 0; r < Rows.size(); ++r) {
        const TMonitorRow &m = Rows[r];
        const QColor fore = transmonitor::RowColour(m.Type);
        const QString cells[] = {m.Device, transmonitor::DateText(m.Date), transmonitor::TimeText(m.Time), m.Location, m.Card, m.Name,
                                 transmonitor::TransactionText(m.Code)};
        for (int c = 0; c < 7; ++c) setCell(Grid, r, c, cells[c], fore);
    }
    if (!Rows.isEmpty()) {
        // The last row becomes the current one, so the view stands at the end of the list after
        // each refresh and a row the user had picked is not kept. With 12 rows this is row 11; an
        // empty list has no cell to make current.
        Grid->setCurrentCell(int(Rows.size()) - 1, 0);
        Grid->scrollToBottom();
    }
}

// Returns true only when the detail window was opened. The transaction code has to be one that
// shows a holder, and the card must still lead to a holder in the database.
bool TTransMonitorForm::RowDoubleClicked(int row)
{
    if (row < 0 || row >= Rows.size()) return false;
    const TMonitorRow &m = Rows[row];
    if (!transmonitor::CodeShowsHolder(m.Code) || transmonitor::HolderOfCard(db_, m.Card).isEmpty()) return false;
    // m points into Rows, which a Refresh during the modal window would replace, so m must not be
    // used after this call.
    locationforms::showHolder(db_, m.Card, this);
    return true;
}

void TTransMonitorForm::closeEvent(QCloseEvent *event)
{
    // Shown is set at the end of FormCreate's first fill and cleared here, so it tells whether the
    // monitor is open.
    Shown = false;
    QWidget::closeEvent(event);
}

// ---------------------------------------------------------------- duration report filter

TFilterForm::TFilterForm(StationDb &db, QWidget *parent) : TFormBase<QDialog>(parent)
{
    using namespace locationforms;
    setObjectName(QStringLiteral("FilterForm"));
    setWindowTitle(text(921, "Duration Report"));
    auto *group = new QGroupBox(text(922, "[ Filters ]"), this);
    auto *grid = new QGridLayout(group);
    grid->addWidget(new QLabel(text(91, "From"), group), 0, 1);
    grid->addWidget(new QLabel(text(78, "To"), group), 0, 2);
    const auto combo = [group] {
        auto *c = new QComboBox(group);
        c->setEditable(false);
        return c;
    };
    MaskEdit1 = new QLineEdit(group);
    MaskEdit2 = new QLineEdit(group);
    // In this mask a 0 stands for a digit that may be left out, so the mask alone does not ensure
    // a full date. An untouched field reads as "//", and OkClick turns it down.
    for (QLineEdit *e : {MaskEdit1, MaskEdit2}) e->setInputMask(QStringLiteral("00/00/0000;_"));
    DBLK_F1 = combo(), DBLK_T1 = combo(), DBLK_Stf1 = combo(), DBLK_Stf2 = combo(), DBLK_Dpt1 = combo(), DBLK_Dpt2 = combo();
    // The table's order is the order on the window: the captions From and To take grid row 0, and
    // these four take rows 1 to 4.
    const struct {
        int no;
        const char *caption;
        QWidget *from, *to;
    } rows[] = {{68, "Date :", MaskEdit1, MaskEdit2},
                {128, "Area :", DBLK_F1, DBLK_T1},
                {71, "Staff Number:", DBLK_Stf1, DBLK_Stf2},
                {72, "Department:", DBLK_Dpt1, DBLK_Dpt2}};
    int r = 1;
    for (const auto &row : rows) {
        grid->addWidget(new QLabel(text(row.no, row.caption), group), r, 0);
        grid->addWidget(row.from, r, 1);
        grid->addWidget(row.to, r, 2);
        ++r;
    }
    Button2 = new QPushButton(text(54, "OK"), this);
    Button1 = new QPushButton(text(14, "Cancel"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button2);
    buttons->addWidget(Button1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    connect(Button2, &QPushButton::clicked, this, &TFilterForm::OkClick);
    connect(Button1, &QPushButton::clicked, this, &TFilterForm::CancelClick);

    // Only the networked edition offers its look-ups, preset to the whole range, and today.
    if (NetEdition) {
        // The two ends of a range offer the same values: one list behind both boxes, measured
        // once, so that thousands of staff numbers are not copied into item after item twice.
        const auto fill = [this](QComboBox *from, QComboBox *to, const QStringList &values) {
            SizeForLongList(from, values);
            to->setSizeAdjustPolicy(from->sizeAdjustPolicy());
            to->setMinimumContentsLength(from->minimumContentsLength());
            // The form owns the list, not one of the boxes, because a box deletes a model of its
            // own when it is given another, and the second box would still be using it.
            auto *list = new QStringListModel(values, this);
            from->setModel(list);
            to->setModel(list);
            from->setCurrentIndex(values.isEmpty() ? -1 : 0);
            // The lower end starts at the first value and the upper end at the last: three values
            // give indexes 0 and 2. With no values the size less one is -1, which selects nothing,
            // the same as for the lower end.
            to->setCurrentIndex(int(values.size()) - 1);
        };
        fill(DBLK_F1, DBLK_T1, durationreport::AreaChoices(db));
        fill(DBLK_Stf1, DBLK_Stf2, durationreport::StaffChoices(db));
        fill(DBLK_Dpt1, DBLK_Dpt2, durationreport::DepartmentChoices(db));
        // The format has to agree with the input mask and with the one OkClick parses.
        const QString today = Date().toString(QStringLiteral("dd/MM/yyyy"));
        MaskEdit1->setText(today);
        MaskEdit2->setText(today);
    }
}

void TFilterForm::OkClick()
{
    QDate dates[2];
    QLineEdit *edits[2] = {MaskEdit1, MaskEdit2};
    // Both dates are checked before anything goes into Result, and the first bad one stops with
    // the dialog still open. The mask lets 31/02/2024 through, but it is no calendar date and is
    // refused here.
    for (int i = 0; i < 2; ++i) {
        dates[i] = QDate::fromString(edits[i]->text(), QStringLiteral("dd/MM/yyyy"));
        if (!dates[i].isValid()) {
            MsgBox::Inform(EditionName, QLatin1Char('\'') + edits[i]->text() + QStringLiteral("' is not a valid date"), MsgBox::Error);
            return;
        }
    }
    // The day-first text is turned round to year, month, day: 05/03/2024 becomes 20240305, a form
    // whose text order is also its date order.
    Result.DateFrom = dates[0].toString(QStringLiteral("yyyyMMdd"));
    Result.DateTo = dates[1].toString(QStringLiteral("yyyyMMdd"));
    Result.AreaFrom = DBLK_F1->currentText();
    Result.AreaTo = DBLK_T1->currentText();
    Result.StaffFrom = DBLK_Stf1->currentText();
    Result.StaffTo = DBLK_Stf2->currentText();
    Result.DeptFrom = DBLK_Dpt1->currentText();
    Result.DeptTo = DBLK_Dpt2->currentText();
    Result.Accepted = true;
    accept();
}

void TFilterForm::CancelClick()
{
    // DurationReportClick decides by this flag and not by the dialog's result code, so OkClick and
    // CancelClick each set it before they end the dialog.
    Result.Accepted = false;
    reject();
}

// ---------------------------------------------------------------- area trace

TAreaTraceForm::TAreaTraceForm(StationDb &db, QWidget *parent) : TFormBase<QWidget>(parent, Qt::Window), Model(db), db_(db)
{
    using namespace locationforms;
    setObjectName(QStringLiteral("AreaTraceForm"));
    setWindowTitle(text(16, "Area Trace"));
    // Row 0 of the grid itself serves as the heading, which is why the real headers are hidden.
    // The areas start at row 1, so area index 0 stands in row 1.
    StringGrid1 = new QTableWidget(1, 3, this);
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The chosen area is marked by the background ShowModel paints, not by the grid's own
    // selection.
    StringGrid1->setSelectionMode(QAbstractItemView::NoSelection);
    StringGrid1->verticalHeader()->setDefaultSectionSize(24);
    const int widths[] = {43, 236, 234};
    for (int c = 0; c < 3; ++c) StringGrid1->setColumnWidth(c, widths[c]);
    DBGrid1 = ReadOnlyGrid(this, {text(68, "Date"), text(69, "Time"), text(70, "Card Number"), text(75, "Name"), text(71, "Staff Number"),
                                  text(72, "Department"), text(918, "Duration")});
    ComboBox1 = new QComboBox(this);
    // The position in this list is cast to TAreaSearchBy, so the items have to stay in the order
    // of that enumeration.
    ComboBox1->addItems({QStringLiteral("Name"), QStringLiteral("Card_Number"), QStringLiteral("Staff_Number")});
    DBLookupComboBox1 = new QComboBox(this);
    DBLookupComboBox1->setEditable(true);
    // Pressing Enter in the box starts a search; without this policy it would also add the typed
    // text to the list.
    DBLookupComboBox1->setInsertPolicy(QComboBox::NoInsert);
    Total_Panel = new QLabel(QStringLiteral("0"), this);
    Total_Panel->setObjectName(QStringLiteral("Total_Panel"));
    AutoRefresh = new QCheckBox(QStringLiteral("Auto-Refresh (10s)"), this);
    // The hidden box is used as a switch: the handlers below turn it off and on, and its signal
    // passes the state to the model. This first tick comes before the connection is made, so it
    // does not reach the model.
    AutoRefresh->setChecked(true);
    AutoRefresh->hide();
    Button7 = new QPushButton(text(134, "Search"), this);
    Button9 = new QPushButton(text(921, "Duration Report"), this);
    Button8 = new QPushButton(text(64, "Remove"), this);
    Button4 = new QPushButton(text(887, "Print"), this);
    Button5 = new QPushButton(text(920, "Print All"), this);
    Button6 = new QPushButton(text(41, "Close"), this);

    auto *search = new QHBoxLayout;
    search->addWidget(new QLabel(text(362, "Search By:"), this));
    search->addWidget(ComboBox1);
    search->addWidget(new QLabel(text(919, "Search String"), this));
    search->addWidget(DBLookupComboBox1, 1);
    search->addWidget(Button7);
    auto *total = new QHBoxLayout;
    total->addStretch();
    total->addWidget(new QLabel(text(759, "TOTAL:"), this));
    total->addWidget(Total_Panel);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {Button9, Button8, Button4, Button5}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(Button6);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(StringGrid1, 1);
    layout->addLayout(total);
    layout->addLayout(search);
    layout->addWidget(DBGrid1, 2);
    layout->addLayout(buttons);
    resize(760, 620);

    // Printing goes through this function object, and PrintClick and DurationReportClick check
    // that it is set before they call it, so it can be replaced or emptied.
    Preview = [this](const TBandReport &r) { ShowReportPreview(r, this); };
    connect(StringGrid1, &QTableWidget::cellClicked, this, [this](int row) {
        // A click on the heading row is ignored. SelectRow takes the grid's numbering, where 1 is
        // the first area.
        if (row >= 1) {
            Model.SelectRow(row);
            ShowModel();
        }
    });
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this](int row) {
        if (row >= 0 && row < Model.People.size()) showHolder(db_, Model.People[row].Card, this);
    });
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { SearchByChange(); });
    // The line edit exists only because the box was made editable above; the connection has to
    // come after that.
    connect(DBLookupComboBox1->lineEdit(), &QLineEdit::returnPressed, this, &TAreaTraceForm::SearchClick);
    connect(Button7, &QPushButton::clicked, this, &TAreaTraceForm::SearchClick);
    connect(Button9, &QPushButton::clicked, this, &TAreaTraceForm::DurationReportClick);
    connect(Button8, &QPushButton::clicked, this, &TAreaTraceForm::RemoveClick);
    connect(Button4, &QPushButton::clicked, this, [this] { PrintClick(false); });
    connect(Button5, &QPushButton::clicked, this, [this] { PrintClick(true); });
    // Closing with this button only hides the window, so its model and timer go on.
    connect(Button6, &QPushButton::clicked, this, &QWidget::hide);
    connect(AutoRefresh, &QCheckBox::toggled, this, [this](bool on) { Model.AutoRefresh = on; });
    // The refresh follows the station clock, visible or not; the timer only asks whether
    // ten seconds have passed.
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] {
        // The timer is stopped while the model works, so a slow refresh cannot be started again
        // from within, and the next second counts from the end of the work.
        Timer1->stop();
        if (Model.Tick()) ShowModel();
        Timer1->start();
    });
    RefreshATList();
    SearchByChange();
    Timer1->start();
}

void TAreaTraceForm::RefreshATList()
{
    Model.Refresh();
    ShowModel();
}

void TAreaTraceForm::ShowModel()
{
    using namespace locationforms;
    StringGrid1->setRowCount(int(Model.Areas.size()) + 1);
    const QStringList head{text(916, "No."), text(128, "Area"), text(917, "Head Count")};
    for (int c = 0; c < 3; ++c) setCell(StringGrid1, 0, c, head[c], {}, QColor(192, 192, 192));
    for (int r = 0; r < Model.Areas.size(); ++r) {
        // SelectedRow counts from 1 like the grid: with SelectedRow 2 the entry at index 1 is
        // painted green.
        const QColor back = r + 1 == Model.SelectedRow ? QColor(128, 255, 128) : QColor(Qt::white);
        setCell(StringGrid1, r + 1, 0, QString::number(r + 1), {}, back);
        setCell(StringGrid1, r + 1, 1, Model.Areas[r].Tag, {}, back);
        setCell(StringGrid1, r + 1, 2, QString::number(Model.Areas[r].Count), {}, back);
    }
    Total_Panel->setText(QString::number(Model.Total));
    // With no areas the heading row and the total are all that is redrawn; the window title and
    // the people grid keep what they had.
    if (Model.Areas.isEmpty()) return;
    setWindowTitle(Model.Caption());
    // The time is taken once, so the durations of all the people are measured to the same moment.
    const QDateTime now = Now();
    DBGrid1->setRowCount(int(Model.People.size()));
    for (int r = 0; r < Model.People.size(); ++r) {
        const TAreaPerson &p = Model.People[r];
        // An eight-character date such as 20240305 is cut into 05/03/2024; a text of any other
        // length is shown as stored.
        const QString date = p.Date.size() == 8 ? p.Date.mid(6, 2) + QLatin1Char('/') + p.Date.mid(4, 2) + QLatin1Char('/') + p.Date.left(4) : p.Date;
        // A time of four or more characters shows its hours and minutes: 143015 becomes 14:30. A
        // shorter one is left as it is.
        const QString time = p.Time.size() > 3 ? p.Time.left(2) + QLatin1Char(':') + p.Time.mid(2, 2) : p.Time;
        const QString cells[] = {date, time, p.Card, p.Name, p.Staff, p.Department, TAreaTraceModel::Duration(p, now)};
        for (int c = 0; c < 7; ++c) setCell(DBGrid1, r, c, cells[c]);
    }
    // The model names the person to stand on, for instance after a search; a negative row leaves
    // the current cell alone.
    if (Model.PersonRow >= 0) DBGrid1->setCurrentCell(Model.PersonRow, 0);
}

void TAreaTraceForm::SearchByChange()
{
    // Clearing the box and adding items both change its edit text, so what the user typed is saved
    // first and put back at the end.
    const QString typed = DBLookupComboBox1->currentText();
    DBLookupComboBox1->clear();
    // The index is -1 when nothing is selected; qMax turns that into the first search order
    // instead of an invalid value. SearchClick does the same.
    const QStringList values = Model.SearchValues(TAreaSearchBy(qMax(0, ComboBox1->currentIndex())));
    SizeForLongList(DBLookupComboBox1, values);
    DBLookupComboBox1->addItems(values);
    DBLookupComboBox1->setEditText(typed);
}

void TAreaTraceForm::SearchClick()
{
    if (!Model.Search(TAreaSearchBy(qMax(0, ComboBox1->currentIndex())), DBLookupComboBox1->currentText().trimmed())) {
        MsgBox::Inform(EditionName, QStringLiteral("Not Found !"));
        return;
    }
    // Search reports only whether it found someone and leaves the match in the model, so the grids
    // have to be redrawn to show it.
    ShowModel();
}

void TAreaTraceForm::RemoveClick()
{
    const int row = DBGrid1->currentRow();
    if (Model.People.isEmpty() || row < 0 || row >= Model.People.size()) return;
    // A copy, not a reference: the timer runs on while the question is open, and a refresh may
    // replace the model's people before the answer comes.
    const TAreaPerson p = Model.People[row];
    if (!MsgBox::AskYesNo(EditionName, QStringLiteral("Remove ") + p.Name + QStringLiteral(" from the area ?"), MsgBox::NoByDefault)) return;
    AutoRefresh->setChecked(false);
    Model.Remove(p);
    ShowModel();
    // The search values are loaded again, since the removed person may have been among them.
    SearchByChange();
    AutoRefresh->setChecked(true);
}

void TAreaTraceForm::PrintClick(bool all)
{
    // The refresh is off while the listing is made and previewed, so that the people do not change
    // underneath it.
    AutoRefresh->setChecked(false);
    try {
        if (Preview) Preview(Model.Listing(all));
    } catch (const std::exception &e) {
        // A print that fails leaves the window as it was.
        DText(10, QStringLiteral("<ATPrint> ") + ExceptionText(e));
    }
    // Stands after the try block so that the refresh is switched on again when printing failed as
    // well.
    AutoRefresh->setChecked(true);
}

void TAreaTraceForm::DurationReportClick()
{
    TFilterForm f(db_, this);
    ShowModal(f);
    if (!f.Result.Accepted) return;
    // The stays are counted at the long work's pace in a progress window whose Cancel ends
    // the count without a report, the station's events running meanwhile; the preview then
    // reads them aside, its first page shown as soon as its rows have come. The button stays
    // off so that the count is not started again from within. The area's own refresh waits
    // meanwhile.
    std::optional<qint64> stays;
    bool cancelled = false;
    Button9->setEnabled(false);
    const bool refreshing = AutoRefresh->isChecked();
    AutoRefresh->setChecked(false);
    RunWithStatusProgress(this, locationforms::text(921, "Duration Report"), [&](TLongWork &work) {
        stays = CountDurationRows(db_, f.Result, &work);
        cancelled = work.IsCancelled();
    });
    // Puts back the state saved before the count, so a refresh that was off is not switched on
    // here.
    AutoRefresh->setChecked(refreshing);
    Button9->setEnabled(true);
    // Cancel is tested before the count; otherwise a cancelled report could be answered with the
    // message that there is no data.
    if (cancelled) return;
    if (stays.value_or(0) <= 0) {
        MsgBox::Inform(EditionName, QStringLiteral("No Data !"));
        return;
    }
    // The check above lets only a count over zero through, so the optional certainly holds a value
    // here.
    const std::shared_ptr<TReportData> rows = DurationRows(db_, f.Result, *stays);
    if (Preview) Preview(DurationListing(rows));
}

// ---------------------------------------------------------------- area listing

TmapLststForm::TmapLststForm(StationDb &db, QWidget *parent) : TFormBase<QDialog>(parent), db_(db)
{
    using namespace locationforms;
    setObjectName(QStringLiteral("mapLststForm"));
    setWindowTitle(text(16, "Area Trace"));
    auto *group = new QGroupBox(text(128, " Area "), this);
    AreaBox = new QComboBox(group);
    AllArea = new QCheckBox(text(198, "All Area"), group);
    auto *g = new QHBoxLayout(group);
    g->addWidget(AreaBox, 1);
    g->addWidget(AllArea);
    // The captions follow the order in which AreaChange writes its fields: user1, name,
    // staff_number, area.
    Grid = ReadOnlyGrid(this, {text(75, "Department"), text(128, "Name"), text(102, "Staff Number"), text(128, "Area")});
    Grid->setColumnWidth(1, 161);
    CountPanel = new QLabel(QStringLiteral("0"), this);
    CountPanel->setStyleSheet(IniCfg.Options.UseSkin ? QStringLiteral("background: black; color: black;")
                                                     : QStringLiteral("background: black; color: lime;"));
    PrintButton = new QPushButton(text(5, "&Print"), this);
    CloseButton = new QPushButton(text(41, "&Close"), this);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(text(411, "Total Staff :"), this));
    bottom->addWidget(CountPanel);
    bottom->addStretch();
    bottom->addWidget(PrintButton);
    bottom->addWidget(CloseButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(Grid, 1);
    layout->addLayout(bottom);
    // The box is filled before its signal is connected, so filling it runs no query; the
    // AreaChange at the end of the constructor makes the first one.
    AreaBox->addItems(durationreport::AreaChoices(db));
    connect(AreaBox, &QComboBox::currentIndexChanged, this, [this] { AreaChange(); });
    connect(AllArea, &QCheckBox::toggled, this, [this] {
        resize(614, height());
        AreaChange();
    });
    connect(PrintButton, &QPushButton::clicked, this, &TmapLststForm::PrintClick);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    AreaChange();
}

// Gives the grid and the print their query from the same choice, so both cover the same cards.
// With all areas ticked forPrint makes no difference and nothing is bound. Otherwise the area goes
// in as the parameter :a, so a quote in its name does not break the statement.
TBoundStatement TmapLststForm::statement(bool forPrint) const
{
    if (AllArea->isChecked()) return {QStringLiteral("select * from cards where area <>'' order by user1,area,name"), {}};
    const QVariantMap p{{QStringLiteral("a"), AreaBox->currentText()}};
    return {forPrint ? QStringLiteral("select * from cards where area =:a order by user1,name")
                     : QStringLiteral("select user1,area,name,staff_number from cards where area=:a order by user1, area, name"),
            p};
}

void TmapLststForm::AreaChange()
{
    using namespace locationforms;
    try {
        TQuery q(db_.Database1.DatabaseName);
        const TBoundStatement s = statement(false);
        q.SetSQL(s.Sql);
        q.SetParams(s.Params);
        q.Open();
        // The rows are made before the loop fills them by index. This comes after Open, so when
        // the query fails the grid and the count still show the earlier choice.
        Grid->setRowCount(q.RecordCount());
        int r = 0;
        for (q.First(); !q.Eof(); q.Next(), ++r) {
            int c = 0;
            for (const char *f : {"user1", "name", "staff_number", "area"})
                setCell(Grid, r, c++, query_fields::trimmedField(q, QLatin1String(f)));
        }
        CountPanel->setText(QString::number(q.RecordCount()));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MapLstSt> ") + ExceptionText(e));
    }
}

void TmapLststForm::PrintClick()
{
    try {
        TOutputListingOptions o;
        // The output listing's layout is borrowed for the staff: its first four columns get new
        // headings and fields, the last three are emptied, and the title is replaced. Each element
        // is looked up by name and passed over if the layout does not have it.
        TBandReport r = OutputListing(ListingRows(db_, statement(true)), o);
        const struct {
            const char *name, *caption, *field;
        } cols[] = {{"F1", "Department", "user1"}, {"F2", "Name", "name"}, {"F3", "Staff Number", "staff_number"}, {"F4", "Area", "area"}};
        for (const auto &c : cols) {
            if (TReportElement *h = r.Find(QLatin1String(c.name))) h->Text = QLatin1String(c.caption);
            if (TReportElement *f = r.Find(QLatin1String(c.name) + QStringLiteral("Field"))) f->Field = QLatin1String(c.field);
        }
        for (const char *hidden : {"F5", "F6", "F7"}) {
            // The heading of an unused column is blanked by its text, while the field below it is
            // hidden.
            if (TReportElement *h = r.Find(QLatin1String(hidden))) h->Text.clear();
            if (TReportElement *f = r.Find(QLatin1String(hidden) + QStringLiteral("Field"))) f->Visible = false;
        }
        if (TReportElement *title = r.Find(QStringLiteral("RepTitle"))) {
            const QString base = IntlMode ? GetIText(16) : QStringLiteral("Area Trace");
            // For an area called Lobby the title is "Area Trace: Lobby", and "Area Trace: ALL"
            // with all areas ticked. In international mode the translated title takes the place of
            // the English words and stands alone for all areas.
            title->Text = AllArea->isChecked() ? (IntlMode ? base : QStringLiteral("Area Trace: ALL"))
                                               : (IntlMode ? base + QStringLiteral(" : ") : QStringLiteral("Area Trace: ")) + AreaBox->currentText();
        }
        ShowReportPreview(r, this);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MapLstSt> ") + ExceptionText(e));
    }
}

// ---------------------------------------------------------------- locate card holder

TLocateCardHolderForm::TLocateCardHolderForm(StationDb &db, TLocateMapHooks hooks, QWidget *parent)
    : TClosingDialog(parent), db_(db), hooks_(std::move(hooks))
{
    using namespace locationforms;
    setObjectName(QStringLiteral("LocateCardHolderForm"));
    setWindowTitle(text(21, "Locate Card Holder"));
    auto *by = new QGroupBox(text(210, " By "), this);
    auto *byLayout = new QHBoxLayout(by);
    // By tells the buttons apart by position, so staff, card and name have to stay in this order.
    const QString items[] = {text(71, "Staff #"), text(103, "Card #"), text(75, "Name")};
    for (int i = 0; i < 3; ++i) {
        ByButton[i] = new QRadioButton(items[i], by);
        byLayout->addWidget(ByButton[i]);
        connect(ByButton[i], &QRadioButton::toggled, this, [this](bool on) {
            // Picking another button sends the signal twice, once for the one going off and once
            // for the one going on; only the second loads the list.
            if (on) SearchByChange();
        });
    }
    DBLookupCombo1 = new QComboBox(this);
    DBLookupCombo1->setEditable(true);
    DBLookupCombo1->setInsertPolicy(QComboBox::NoInsert);
    Edit4 = new QLineEdit(this);
    Edit4->setReadOnly(true);
    auto *info = new QGroupBox(text(127, " Newest Location Information "), this);
    DBLabel3D1 = new TDBLabel3D(info);
    DBLabel3D1->setText(text(211, "Not Found."));
    DBLabel3D2 = new TDBLabel3D(info);
    auto *infoLayout = new QGridLayout(info);
    infoLayout->addWidget(new QLabel(text(128, "Area"), info), 0, 0);
    infoLayout->addWidget(DBLabel3D1, 0, 1);
    infoLayout->addWidget(new QLabel(text(74, "Transaction"), info), 1, 0);
    infoLayout->addWidget(DBLabel3D2, 1, 1);
    auto *plan = new QGroupBox(text(213, " Floor Plan "), this);
    Edit1 = new QLineEdit(plan);
    Edit2 = new QLineEdit(plan);
    Edit3 = new QLineEdit(plan);
    auto *planLayout = new QHBoxLayout(plan);
    planLayout->addWidget(Edit1, 1);
    planLayout->addWidget(new QLabel(QStringLiteral("X:"), plan));
    planLayout->addWidget(Edit2);
    planLayout->addWidget(new QLabel(QStringLiteral("Y:"), plan));
    planLayout->addWidget(Edit3);
    for (QLineEdit *e : {Edit1, Edit2, Edit3}) e->setReadOnly(true);
    DBImage1 = new QLabel(this);
    DBImage1->setFixedSize(120, 150);
    DBImage1->setScaledContents(true);
    BitBtn3 = new QPushButton(text(212, "Card &Holder Detail"), this);
    Button1 = new QPushButton(text(41, "&Close"), this);
    auto *top = new QHBoxLayout;
    top->addWidget(DBLookupCombo1, 1);
    top->addWidget(Edit4, 1);
    auto *left = new QVBoxLayout;
    left->addWidget(by);
    left->addLayout(top);
    left->addWidget(info);
    left->addWidget(plan);
    auto *body = new QHBoxLayout;
    body->addLayout(left, 1);
    body->addWidget(DBImage1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn3);
    buttons->addWidget(Button1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addLayout(buttons);
    {
        // Ticking the first button would start a search at once. With its signals blocked the list
        // is not loaded until FormShow.
        const QSignalBlocker block(ByButton[0]);
        ByButton[0]->setChecked(true);
    }
    connect(DBLookupCombo1, &QComboBox::currentTextChanged, this, [this] { LookupChange(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] {
        // Holder is what the last LookupChange found; without a holder the button does nothing.
        if (Holder.Found) showHolder(db_, Holder.Card, this);
    });
    connect(Button1, &QPushButton::clicked, this, &TLocateCardHolderForm::CloseClick);
}

TLocateBy TLocateCardHolderForm::By() const
{
    if (ByButton[1]->isChecked()) return TLocateBy::Card;
    if (ByButton[2]->isChecked()) return TLocateBy::Name;
    // Staff number is also the answer when no button is ticked.
    return TLocateBy::Staff;
}

void TLocateCardHolderForm::FormShow()
{
    // closing_ is still set from an earlier close, and LookupChange would stop at it, so a window
    // shown again has to clear it first.
    preparing_ = closing_ = false;
    SearchByChange();
}

void TLocateCardHolderForm::SearchByChange()
{
    try {
        // While the list is replaced, passing texts must not be looked up: the blocker stops the
        // box's signals and preparing_ stops LookupChange itself. The blocker ends with the try
        // block.
        preparing_ = true;
        const QSignalBlocker block(DBLookupCombo1);
        const QStringList choices = locateholder::Choices(db_, By());
        SizeForLongList(DBLookupCombo1, choices);
        // The list taken whole (the box lets its former list go) rather than item by item.
        DBLookupCombo1->setModel(new QStringListModel(choices, DBLookupCombo1));
        DBLookupCombo1->setCurrentIndex(choices.isEmpty() ? -1 : 0);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<LocCard>") + ExceptionText(e));
    }
    // Reset outside the try, so that a failed load does not leave the look-up switched off. As the
    // signals were blocked, LookupChange is then called by hand.
    preparing_ = false;
    // The first holder of the new order is shown at once.
    LookupChange();
    DBLookupCombo1->setFocus();
}

void TLocateCardHolderForm::hideLocated()
{
    // A non-empty LocatedDevice means a finger is showing on the map. Clearing it afterwards keeps
    // the hook from being called twice for the same finger.
    if (LocatedDevice.isEmpty()) return;
    if (hooks_.HideFinger) hooks_.HideFinger();
    LocatedDevice.clear();
}

void TLocateCardHolderForm::LookupChange()
{
    if (preparing_) return;
    // The former holder's finger goes before anything else, even when the window is closing; the
    // test after it then keeps a closing window from looking up and pointing at someone new.
    hideLocated();
    if (closing_) return;
    // Cleared before the search, so that a text without a holder does not leave the former
    // holder's plan and position standing.
    for (QLineEdit *e : {Edit1, Edit2, Edit3, Edit4}) e->clear();
    Holder = locateholder::Find(db_, By(), DBLookupCombo1->currentText(), HolderPhotoFolder());
    DBLabel3D1->setText(Holder.AreaText);
    DBLabel3D2->setText(Holder.TransText);
    DBLabel3D2->setVisible(Holder.TransShown);
    // The two location labels are already set from Holder by now, so a failed search still shows
    // the texts that Find supplied; only the photo is left to clear.
    if (!Holder.Found) {
        DBImage1->clear();
        return;
    }
    Edit4->setText(Holder.Other);
    // A missing path and a file that cannot be read both give a null pixmap, and either way the
    // former holder's photo is removed.
    const QPixmap photo = Holder.PhotoPath.isEmpty() ? QPixmap() : QPixmap(Holder.PhotoPath);
    if (photo.isNull()) DBImage1->clear();
    else DBImage1->setPixmap(photo);
    Edit1->setText(Holder.Plan);
    Edit2->setText(Holder.X);
    Edit3->setText(Holder.Y);
    if (!Holder.LocatedTag.isEmpty()) {
        // Remembered even when no ShowFinger hook is set; hideLocated goes by this tag to know
        // that there is something to take back.
        LocatedDevice = Holder.LocatedTag;
        if (hooks_.ShowFinger) hooks_.ShowFinger(LocatedDevice);
    }
}

void TLocateCardHolderForm::CloseClick()
{
    // Set before the finger is hidden, so that a change of text arriving during the close cannot
    // put a new one on the map.
    closing_ = true;
    hideLocated();
    accept();
}

void TLocateCardHolderForm::closeEvent(QCloseEvent *event)
{
    // Closing from the title bar comes here without CloseClick, so the same steps are needed. If
    // CloseClick ran before, LocatedDevice is empty and hideLocated does nothing.
    closing_ = true;
    hideLocated();
    QDialog::closeEvent(event);
}
