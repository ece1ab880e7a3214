/*
 * Shows one card holder's door passages as a painted week, with a separate detail list and a modal
 * picker for choosing the holder. The analysis form owns the state: a card, a week start and the
 * passages read for that week, from which both the picture and the week's list are filled. The
 * detail window keeps its own copy of card and week start so that it can query the database by
 * itself, so both must be handed over before it is asked to read. The picker answers with a card
 * number, and an empty one means that nothing was chosen.
 */
#include "reports/forms/MovementForms.h"
#include "reports/forms/ReadOnlyGrid.h"

#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "platform/Clock.h"
#include "platform/forms/ModalDialog.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCloseEvent>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <utility>

namespace movementforms {
// Takes the numbered entry from GetIText in IntlMode, otherwise the English literal. The literal
// is read as Latin-1, so a UTF-8 character in it would come out garbled.
QString text(int no, const char *english) { return IntlMode ? GetIText(no) : QString::fromLatin1(english); }

} // namespace movementforms

// Cuts at the first colon and keeps all that follows, including the space: "Staff Movement
// Analysis : Lee (17)" gives " Lee (17)". A caption without a colon, as when no holder was found,
// comes back whole.
QString DetailCaptionOf(const QString &caption)
{
    const qsizetype colon = caption.indexOf(QLatin1Char(':'));
    return colon < 0 ? caption : caption.mid(colon + 1);
}

// ---------------------------------------------------------------- detail list

TBADetailForm::TBADetailForm(StationDb &db, QWidget *parent) : TFormBase<QWidget>(parent, Qt::Window), db_(db)
{
    using namespace movementforms;
    setObjectName(QStringLiteral("BADetailForm"));
    setWindowTitle(text(62, "Staff Movement Details"));
    DBGrid1 = ReadOnlyGrid(this, {text(84, "Door"), text(68, "Date"), text(69, "Time"), text(74, "In/Out")});
    Button6 = new QPushButton(text(912, "Show All"), this);
    Button2 = new QPushButton(text(913, "Hide"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button6);
    buttons->addStretch();
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(buttons);
    resize(420, 400);
    connect(Button6, &QPushButton::clicked, this, [this] { UpdateDetailPanel(0); });
    connect(Button2, &QPushButton::clicked, this, &QWidget::close);
}

// Day 0 stands for the whole week and 1 to 7 for a single day; other values are dropped before the
// database is touched. The read uses this window's StaffCard and WeekStart, so the analysis form
// must have set them first.
void TBADetailForm::UpdateDetailPanel(int day)
{
    if (day < 0 || day > 7) return;
    ShowDetail(day, movement::ReadDetail(db_, StaffCard, WeekStart.date(), day));
}

// Fills the grid from rows the caller already has, which lets the analysis form pass on its week
// without a second query. The day only decides whether the Show All button appears, since the rows
// are not filtered here. The range check is repeated because callers also come here directly.
void TBADetailForm::ShowDetail(int day, QList<TPassage> rows)
{
    if (day < 0 || day > 7) return;
    Rows = std::move(rows);
    Button6->setVisible(day != 0);
    // The rows must exist before setItem is called on them. A shorter list also drops the surplus
    // rows of the previous one here.
    DBGrid1->setRowCount(int(Rows.size()));
    for (int r = 0; r < Rows.size(); ++r) {
        const TPassage &p = Rows[r];
        const QColor back = movement::DetailRowColour(p.Code);
        // The order must match the headings given to the grid in the constructor: door, date,
        // time, in/out.
        const QString cells[] = {movement::DetailCell(QStringLiteral("device_name"), p.Door), movement::DetailCell(QStringLiteral("date"), p.Date),
                                 movement::DetailCell(QStringLiteral("time"), p.Time), movement::DetailCell(QStringLiteral("trans_code"), p.Code)};
        for (int c = 0; c < 4; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            item->setBackground(back);
            item->setForeground(Qt::white);
            // The grid takes ownership of the item and deletes the one it replaces, so refilling
            // leaves nothing behind.
            DBGrid1->setItem(r, c, item);
        }
    }
}

void TBADetailForm::mousePressEvent(QMouseEvent *event)
{
    // The panel around the grid tells where the window stands.
    setWindowTitle(QStringLiteral("x=") + QString::number(x()) + QStringLiteral(", y=") + QString::number(y()));
    QWidget::mousePressEvent(event);
}

// ---------------------------------------------------------------- staff picker

namespace {
// The staff picker's rows: name, staff number and card number, read-only.
class TStaffPickModel : public QAbstractTableModel {
public:
    TStaffPickModel(const QList<TStaffPick> &rows, QStringList headings, QObject *parent)
        : QAbstractTableModel(parent), rows_(rows), headings_(std::move(headings))
    {
    }
    // A table has no child rows, so a valid parent gets 0, as Qt expects of flat models.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(headings_.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_.size()) return {};
        const TStaffPick &p = rows_[index.row()];
        return index.column() == 0 ? p.Name : index.column() == 1 ? p.Staff : index.column() == 2 ? p.Card : QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return headings_.value(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    // The list is const and fixed at construction, so the model has no changes to announce to its
    // view.
    const QList<TStaffPick> rows_; // shares the picker's list
    QStringList headings_;
};
} // namespace

// The departments callback is used only during construction and may be empty. It is asked only
// when DeptFilterOn is set; otherwise an empty string goes to the read.
TSMStaffListForm::TSMStaffListForm(StationDb &db, const std::function<QString()> &departments, QWidget *parent) : TFormBase<QDialog>(parent)
{
    using namespace movementforms;
    setObjectName(QStringLiteral("SMStaffListForm"));
    setWindowTitle(text(909, "List of Staff"));
    Grid = new QTableView(this);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->verticalHeader()->hide();
    auto *group = new QGroupBox(text(362, "[ Search By ]"), this);
    auto *g = new QHBoxLayout(group);
    const QString items[] = {text(75, "Name"), text(71, "Staff Number"), text(70, "Card Number")};
    for (int i = 0; i < 3; ++i) {
        ByButton[i] = new QRadioButton(items[i], group);
        g->addWidget(ByButton[i]);
    }
    // The buttons exclude one another because they share a parent. The first is the default, in
    // line with the fallback to 0 in SearchClick.
    ByButton[0]->setChecked(true);
    Edit1 = new QLineEdit(group);
    Button3 = new QPushButton(text(134, "Search"), group);
    g->addWidget(Edit1, 1);
    g->addWidget(Button3);
    Button1 = new QPushButton(text(54, "OK"), this);
    Button2 = new QPushButton(text(14, "Cancel"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Grid, 1);
    layout->addWidget(group);
    layout->addLayout(buttons);
    resize(520, 420);
    connect(Button3, &QPushButton::clicked, this, &TSMStaffListForm::SearchClick);
    connect(Edit1, &QLineEdit::returnPressed, this, &TSMStaffListForm::SearchClick);
    connect(Button1, &QPushButton::clicked, this, &TSMStaffListForm::OkClick);
    connect(Grid, &QTableView::doubleClicked, this, [this] { OkClick(); });
    connect(Button2, &QPushButton::clicked, this, &TSMStaffListForm::CancelClick);

    // The picker lists the SQL database's holders only, shown as they were read rather than
    // copied cell by cell.
    if (DBType == QLatin1String("S")) Rows = movement::ReadStaffList(db, DeptFilterOn && departments ? departments() : QString());
    // The model takes Rows as it stands now, so the list has to be read before this line. Grid row
    // n is Rows[n], which SearchClick and OkClick both rely on; sorting the view would break that.
    // The view does not own its model, hence Grid as the parent.
    Grid->setModel(new TStaffPickModel(Rows, {text(75, "Name"), text(71, "Staff Number"), text(70, "Card Number")}, Grid));
    // Selecting the first row lets OK return a holder straight away. It has to follow setModel,
    // which gives the view a fresh selection.
    if (!Rows.isEmpty()) Grid->setCurrentIndex(Grid->model()->index(0, 0));
}

void TSMStaffListForm::SearchClick()
{
    // The number follows the order of the radio buttons: 0 name, 1 staff number, 2 card number.
    const int by = ByButton[1]->isChecked() ? 1 : ByButton[2]->isChecked() ? 2 : 0;
    const int row = movement::FindStaff(Rows, by, Edit1->text());
    // A negative row means no match, and the current selection then stays.
    if (row >= 0) Grid->setCurrentIndex(Grid->model()->index(row, 0));
}

void TSMStaffListForm::OkClick()
{
    // Without a current row this is -1, as with an empty list. The dialog still accepts, but
    // PickedCard stays empty and the caller treats that as no choice.
    const int row = Grid->currentIndex().row();
    if (row >= 0 && row < Rows.size()) {
        PickedCard = Rows[row].Card;
        PickedName = Rows[row].Name;
    }
    accept();
}

void TSMStaffListForm::CancelClick()
{
    // The caller looks at the card and not at the dialog's result, so an empty card is what marks
    // a cancel.
    PickedCard.clear();
    reject();
}

// ---------------------------------------------------------------- analysis

TBAnaForm::TBAnaForm(StationDb &db, TBADetailForm *detail, std::function<QString()> departments, QWidget *parent)
    : TFormBase<QDialog>(parent), db_(db), detail_(detail), departments_(std::move(departments))
{
    using namespace movementforms;
    setObjectName(QStringLiteral("BAnaForm"));
    Face = QApplication::palette().color(QPalette::Button);
    WeekStart = Now();
    setWindowTitle(text(901, "Staff Movement Analysis"));
    const TStaffPick first = movement::FirstHolder(db);
    // With no holder in the database the title keeps its plain form, without a colon.
    if (!first.Card.isEmpty()) {
        StaffCard = first.Card;
        setWindowTitle(QStringLiteral("Staff Movement Analysis : ") + first.Name + QStringLiteral(" (") + first.Card + QLatin1Char(')'));
    }
    Image1 = new QLabel;
    Image1->setFixedSize(movement::WeekWidth, movement::WeekHeight);
    // The label has no mouse handling of its own here; its releases and double-clicks reach
    // eventFilter through this.
    Image1->installEventFilter(this);
    ScrollBox1 = new QScrollArea(this);
    // The scroll area takes ownership of the label, which is why it was created without a parent.
    ScrollBox1->setWidget(Image1);
    DateTimePicker1 = new QDateEdit(this);
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker1->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    Button7 = new QPushButton(text(909, "Staff"), this);
    Button3 = new QPushButton(text(910, "Prev Week"), this);
    Button2 = new QPushButton(text(911, "Next Week"), this);
    Button5 = new QPushButton(text(62, "Details"), this);
    Button4 = new QPushButton(text(41, "Close"), this);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(text(908, "Jump To:"), this));
    bottom->addWidget(DateTimePicker1);
    for (QPushButton *b : {Button7, Button3, Button2, Button5}) bottom->addWidget(b);
    bottom->addStretch();
    bottom->addWidget(Button4);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ScrollBox1, 1);
    layout->addLayout(bottom);
    resize(990, 700);
    // Held as a replaceable function, so StaffClick does not depend on the dialog itself. The
    // modal result is ignored because the empty card already tells of a cancel.
    PickStaff = [this] {
        TSMStaffListForm f(db_, departments_, this);
        ShowModal(f);
        return TStaffPick{f.PickedName, QString(), f.PickedCard};
    };
    connect(Button2, &QPushButton::clicked, this, &TBAnaForm::NextWeekClick);
    connect(Button3, &QPushButton::clicked, this, &TBAnaForm::PrevWeekClick);
    connect(Button7, &QPushButton::clicked, this, &TBAnaForm::StaffClick);
    connect(Button5, &QPushButton::clicked, this, &TBAnaForm::DetailsClick);
    connect(Button4, &QPushButton::clicked, this, &QDialog::accept);
    connect(DateTimePicker1, &QDateEdit::dateChanged, this, &TBAnaForm::DatePicked);
}

void TBAnaForm::FormShow()
{
    if (detail_) detail_->setWindowTitle(DetailCaptionOf(windowTitle()));
    {
        // Without the blocker, setting today's date would run DatePicked and cause an extra read
        // and redraw just before the one below.
        const QSignalBlocker block(DateTimePicker1);
        DateTimePicker1->setDate(Date());
    }
    NextWeekClick();
}

void TBAnaForm::Redraw()
{
    // One read of the week gives each day's chart and the week's detail list.
    WeekRows = movement::ReadDetail(db_, StaffCard, WeekStart.date(), 0);
    // The callback filters WeekRows for each day asked, so the rows must be read before painting
    // starts.
    Week = PaintWeek(WeekStart, Now(), [this](const QDate &d) { return movement::DayOfWeek(WeekRows, d); }, Face);
    // The picture goes to the label whole, without a copy; the week keeps where its days are.
    Image1->setPixmap(QPixmap::fromImage(std::move(Week.Image)));
}

// Gives the detail window what its own queries need. Call it before UpdateDetailPanel, or the list
// would be read for the previous holder or week.
void TBAnaForm::handToDetail()
{
    if (!detail_) return;
    detail_->StaffCard = StaffCard;
    detail_->WeekStart = WeekStart;
}

// Redraw comes before ShowDetail because it is what fills WeekRows for the new week. The list is
// filled even while the detail window is hidden.
void TBAnaForm::NextWeekClick()
{
    WeekStart = NextWeekStart(WeekStart, Now());
    Redraw();
    handToDetail();
    if (detail_) detail_->ShowDetail(0, WeekRows);
}

void TBAnaForm::PrevWeekClick()
{
    // Goes back exactly seven days with no lower limit, for example from 15 March to 8 March.
    WeekStart = WeekStart.addDays(-7);
    Redraw();
    handToDetail();
    if (detail_) detail_->ShowDetail(0, WeekRows);
}

void TBAnaForm::DatePicked(const QDate &date)
{
    // The picked date itself becomes the start, at midnight; it is not moved to a fixed weekday
    // here.
    WeekStart = QDateTime(date, QTime(0, 0));
    Redraw();
}

void TBAnaForm::StaffClick()
{
    const TStaffPick pick = PickStaff ? PickStaff() : TStaffPick{};
    // A cancelled or empty pick leaves holder, title and picture as they were.
    if (pick.Card.isEmpty()) return;
    StaffCard = pick.Card;
    // The colon matters: DetailCaptionOf uses it to cut the name and card out for the detail
    // window's title.
    setWindowTitle(movementforms::text(901, "Staff Movement Analysis") + QStringLiteral(" : ") + pick.Name + QStringLiteral(" (") + pick.Card +
                   QLatin1Char(')'));
    if (detail_) detail_->setWindowTitle(DetailCaptionOf(windowTitle()));
    NextWeekClick();
}

void TBAnaForm::DetailsClick()
{
    handToDetail();
    if (!detail_) return;
    detail_->UpdateDetailPanel(0);
    detail_->show();
    detail_->raise();
}

// Only the height of the click is used to find the day. A click outside the days, where DayAt
// gives no positive number, still opens the window but leaves its rows unchanged.
void TBAnaForm::ImageDoubleClick()
{
    if (!detail_) return;
    handToDetail();
    const int day = DayAt(Week, Released.y());
    if (day > 0) detail_->UpdateDetailPanel(day);
    detail_->show();
    detail_->raise();
}

bool TBAnaForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Image1) {
        // Qt sends press, release, double-click, release, so Released already holds the first
        // click's position when the double-click arrives. The events are not swallowed but passed
        // on to the base class.
        if (event->type() == QEvent::MouseButtonRelease) Released = static_cast<QMouseEvent *>(event)->position().toPoint();
        else if (event->type() == QEvent::MouseButtonDblClick) ImageDoubleClick();
    }
    return TFormBase<QDialog>::eventFilter(watched, event);
}

void TBAnaForm::closeEvent(QCloseEvent *event)
{
    if (detail_) detail_->hide();
    TFormBase<QDialog>::closeEvent(event);
}

// The Close button ends here too, since accept() calls done() without a close event.
void TBAnaForm::done(int result)
{
    // The detail list belongs to the analysis on screen: it goes away with it.
    if (detail_) detail_->hide();
    TFormBase<QDialog>::done(result);
}
