/*
 * Lets the operator choose which access transactions to report on and then view, preview and count
 * them. TAccRepSelForm turns its boxes into a TAccessCriteria in ReadCriteria, and ViewButtonClick
 * takes one of two paths from there. A server database is queried directly, while a local one
 * first has its day tables merged and the work table trview filled under a progress window. Both
 * paths end in showViewer, which opens the rows before it hands them to TViewAccRepForm, whose
 * grid reads them through TAccessRowsModel. Operator limits and a preset reader are applied by
 * ShowAccessReportSelection between construction and display.
 */
#include "reports/forms/AccessReportForms.h"

#include "cards/forms/CardDetailForms.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/LongWork.h"
#include "core/forms/LongWorkDialog.h"
#include "core/ReportWindows.h"
#include "core/TypedServices.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "platform/forms/ReportPreview.h"
#include "readers/forms/RdrTransDlg.h"
#include "reports/forms/COSDialog.h"
#include "reports/forms/CardReportForms.h"
#include "platform/forms/LongListBox.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QVBoxLayout>

// The viewer's grid over the report rows, read a page at a time as the grid asks.
class TAccessRowsModel : public QAbstractTableModel {
public:
    // The rows are held by reference, not owned: the form that creates the model keeps them in its
    // rows_ and must hold them for as long as the grid can ask for cells.
    TAccessRowsModel(TAccessRows &rows, bool server, QObject *parent) : QAbstractTableModel(parent), rows_(rows), server_(server) {}
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : rows_.Count(); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 9; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Reading a row can throw, and an exception must not travel back through Qt's painting
        // code, so a failed read is logged and the cell comes out empty.
        try {
            if (!index.isValid()) return {};
            if (role == Qt::DisplayRole) return AccessViewCellText(rows_.Row(index.row()), index.column(), server_);
            // Alarm rows stand out in red; the others keep the grid's own text colour, which
            // is readable on its background.
            if (role == Qt::ForegroundRole && server_) {
                // Only red is passed on. For another colour, or for a local table, the empty
                // QVariant at the end makes the view use the colours of its style sheet.
                const QColor c = AccessViewRowColour(rows_.Row(index.row()), server_);
                if (c == QColor(Qt::red)) return c;
            }
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<ViewTR.DBG2Draw>") + ExceptionText(e));
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (role != Qt::DisplayRole) return {};
        if (o == Qt::Vertical) return section + 1;
        return AccessViewTitles().value(section);
    }

private:
    TAccessRows &rows_;
    bool server_;
};

namespace accessforms {

// The range arrays run in step: index i gives the caption, its text number and the boxes Low[i]
// and High[i]. The server and local captions share one text number per index, so a change of order
// must be made in all of them and in fillLookups.
const char *const RangeCaptions[AccessRangeCount] = {"Controller", "Staff Number", "Card Number", "Staff Name", "Department", "Job Title"};
const char *const LocalRangeCaptions[AccessRangeCount] = {"Reader", "Employee #", "Card #", "Name", "User1", "User2"};
const int RangeTexts[AccessRangeCount] = {84, 71, 70, 75, 72, 73};
// The position in this list is the sort code itself: it is stored as the item's data and reaches
// ReportSortOrder through the criteria, so moving an entry changes what a chosen key means.
const char *const SortItems[6] = {"Reader", "Date/Time", "Employee #", "Card #", "Name", "Transaction Code"};
const int SortTexts[6] = {84, 321, 71, 70, 75, 74};

// Returns one column of a query as trimmed texts in query order, with duplicates kept. A statement
// that fails gives an empty list, so the range boxes then simply offer nothing.
QStringList lookupValues(StationDb &db, const QString &sql, const QString &field)
{
    QStringList out;
    TQuery q(db.Database1.DatabaseName);
    if (!db.RunSQL(q, sql, true)) return out;
    for (q.First(); !q.Eof(); q.Next()) out << q.FieldByName(field).AsString().trimmed();
    return out;
}

// Gives an invalid QTime for text that is no time of day, such as "24:00". ReadCriteria relies on
// that to refuse the input.
QTime parseTime(const QString &text) { return QTime::fromString(text.trimmed(), QStringLiteral("HH:mm")); }

} // namespace accessforms

// ---- the viewer ----

TViewAccRepForm::TViewAccRepForm(StationDb &db, std::unique_ptr<TAccessRows> rows, bool server, QWidget *parent)
    : TFormBase<QDialog>(parent), db_(db), rows_(std::move(rows)), server_(server)
{
    setObjectName(QStringLiteral("ViewAccRepForm"));
    setWindowTitle(InIntern(393, QStringLiteral("View Access Report")));
    auto *v = new QVBoxLayout(this);
    DBGrid1 = new QTableView(this);
    // The model reads *rows_, so it can be made only after the constructor has moved the rows into
    // the member.
    model_ = new TAccessRowsModel(*rows_, server_, this);
    DBGrid1->setModel(model_);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // An empty colour setting falls back to navy for the background or lime for the text, each on
    // its own.
    DBGrid1->setStyleSheet(QStringLiteral("QTableView { background: %1; color: %2; }")
                               .arg(IniCfg.Cards.GridBackColor.isEmpty() ? QStringLiteral("navy") : IniCfg.Cards.GridBackColor,
                                    IniCfg.Cards.GridFontColor.isEmpty() ? QStringLiteral("lime") : IniCfg.Cards.GridFontColor));
    v->addWidget(DBGrid1);
    auto *bar = new QHBoxLayout;
    CloseButton = new QPushButton(InIntern(41, QStringLiteral("&Close")), this);
    PreviewButton = new QPushButton(InIntern(394, QStringLiteral("P&review")), this);
    CountsButton = new QPushButton(QStringLiteral("Co&unts"), this);
    // The total is taken once, here, so the rows must already be open when the viewer is built;
    // showViewer sees to that.
    RecordCountPanel = new QLabel(InIntern(411, QStringLiteral("Total Record")) + QStringLiteral(" : ") + QString::number(rows_->Count()), this);
    CountsButton->setVisible(IniCfg.AccessReport.TrafficCount);
    if (IniCfg.AccessReport.TrafficCount) bar->addWidget(CountsButton);
    bar->addWidget(PreviewButton);
    bar->addWidget(CloseButton);
    bar->addStretch(1);
    bar->addWidget(RecordCountPanel);
    v->addLayout(bar);
    resize(900, 520);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(PreviewButton, &QPushButton::clicked, this, [this] { PreviewButtonClick(); });
    connect(CountsButton, &QPushButton::clicked, this, [this] { CountsButtonClick(); });
    connect(DBGrid1, &QTableView::doubleClicked, this, [this](const QModelIndex &i) { DBGrid1DblClick(i.row()); });
}

TViewAccRepForm::~TViewAccRepForm() = default;

// Opens the card holder of the row that was double-clicked. Nothing happens unless StdEdition is
// set, the row has a card number, its transaction code is one of those accepted below and the card
// is found.
void TViewAccRepForm::DBGrid1DblClick(int row)
{
    if (!StdEdition) return;
    try {
        const TAccessViewRow r = rows_->Row(row);
        // The two database kinds name the column differently: card_no on the server, "card no" in
        // the local work table.
        const QString card = r.Value(server_ ? QStringLiteral("card_no") : QStringLiteral("card no")).trimmed();
        const QString serverCode = r.Value(QStringLiteral("trans_code")).trimmed();
        // Server rows carry the code in trans_code, of which the first character counts. Local
        // rows are looked up by their transaction text instead, and a null code ends the call on
        // the next line.
        const QChar code = server_ ? (serverCode.isEmpty() ? QChar() : serverCode.at(0)) : TTransTextCodes().CodeOf(r.Value(QStringLiteral("trans text")));
        if (card.isEmpty() || code.isNull() || !QStringLiteral("01236789K").contains(code)) return;
        // The card is looked up before a window is made, so an unknown card opens no empty form.
        if (!LoadCardDetail(db_, card, server_ ? QLatin1Char('S') : QLatin1Char('P')).Found) return;
        std::unique_ptr<TCardDetailView> f;
        if (server_) f = std::make_unique<TSQL_CardDetailForm>(db_, this);
        else f = std::make_unique<TCardDetailForm>(db_, this);
        f->CardNumber = card;
        ShowModal(*f);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<DCVTr>") + ExceptionText(e));
    }
}

// Shows the rows as a printable listing. An empty selection gets a message instead of a blank
// report, and a failure is only logged, leaving the viewer open.
void TViewAccRepForm::PreviewButtonClick()
{
    try {
        TAccessListingOptions o;
        o.Server = server_;
        o.Remark = Remark;
        o.Restricted = IniCfg.Naro.Header;
        o.CompanyName = db_.GetCompanyName();
        if (rows_->Count() == 0) {
            MsgBox::Inform(QString(), QStringLiteral("No Data !"));
            return;
        }
        ShowReportPreview(AccessTransactionListing(*rows_, o), this);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ViewTR.Preview>") + ExceptionText(e));
    }
}

// Counts the traffic of the viewed rows and previews the result. True means that the listing was
// shown; no rows, a cancel, a failed write and an exception all give false.
bool TViewAccRepForm::CountsButtonClick()
{
    try {
        // Starting at -1 makes a run that never assigns its result count as a failure rather than
        // as zero records written.
        if (rows_->Count() == 0) return false;
        // The count runs under a progress window while the station goes on; its Cancel
        // leaves the former counts and shows no report.
        int written = -1;
        RunWithStatusProgress(
            this, QStringLiteral("Traffic Flow"),
            [&](TLongWork &work) { written = CountTraffic(db_, NetEdition, CountWindow, rows_->Statement(), server_, &work); },
            QStringLiteral("Counting the transactions ..."));
        // Cancelling is tested before the check for negative results, so a person who cancelled
        // does not also get the error message.
        if (written == TrafficCancelled) return false;
        if (written < 0) {
            MsgBox::Inform(QString(), QStringLiteral("The counts could not be written."), MsgBox::Error);
            return false;
        }
        // These texts only describe the period in the heading; the count itself worked from
        // CountWindow. showViewer sets both from the same criteria, and they must stay in
        // agreement.
        const QString remark = QStringLiteral("From ") + CountFromDate + QLatin1Char(' ') + CountFromTime + QStringLiteral("  to  ") + CountToDate
                               + QLatin1Char(' ') + CountToTime;
        // ReadTraffic reads the counts back through the database, so it has to follow a successful
        // CountTraffic.
        ShowReportPreview(TrafficFlowListing(ReadTraffic(db_), remark), this);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Rep.TrafFlow>") + ExceptionText(e));
        return false;
    }
}

// ---- the selection ----

TAccRepSelForm::TAccRepSelForm(StationDb &db, QWidget *parent)
    : TFormBase<QDialog>(parent), db_(db), server_(db.Kind() == DbKind::Server), tables_(std::make_unique<TAccessReportTables>(db, Date()))
{
    using namespace accessforms;
    setObjectName(QStringLiteral("AccRepSelForm"));
    setWindowTitle(InIntern(20, QStringLiteral("Access Report")));
    // The title bar loses its close button. The form's own Close button also closes an open
    // history table before it accepts.
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
    auto *g = new QGridLayout(this);
    const QString today = ShowShortDate(Date());
    FromDate = new QLineEdit(today, this);
    ToDate = new QLineEdit(today, this);
    Time1 = new QLineEdit(QStringLiteral("00:00"), this);
    Time2 = new QLineEdit(QStringLiteral("23:59"), this);
    // The mask has to follow the date order in use: with YmdDates the four-digit year comes first,
    // otherwise last. Both date fields share it.
    FromDate->setInputMask(YmdDates ? QStringLiteral("0000/00/00;_") : QStringLiteral("00/00/0000;_"));
    ToDate->setInputMask(FromDate->inputMask());
    Time1->setInputMask(QStringLiteral("99:99;_"));
    Time2->setInputMask(QStringLiteral("99:99;_"));
    DateCheck = new QCheckBox(InIntern(79, QStringLiteral("Ignore Date and Time")), this);
    // Ignoring the dates is possible only with local tables; ReadCriteria applies the same
    // condition, so a server report is always bounded by dates.
    DateCheck->setVisible(!server_);
    g->addWidget(new QLabel(QStringLiteral("  Date/Time   (dd/mm/yyyy  hh:mm)  "), this), 0, 0, 1, 2);
    g->addWidget(FromDate, 1, 0);
    g->addWidget(Time1, 1, 1);
    g->addWidget(new QLabel(InIntern(78, QStringLiteral("To")), this), 1, 2);
    g->addWidget(ToDate, 1, 3);
    g->addWidget(Time2, 1, 4);
    g->addWidget(DateCheck, 2, 0, 1, 3);
    // Builds one row per range. On the server a range is opted into by its tick and its ends are
    // picked from the lists. Locally every range is ticked and locked on, its boxes accept typed
    // text and a Clear button is shown.
    for (int i = 0; i < AccessRangeCount; ++i) {
        const QString caption = InIntern(RangeTexts[i], QLatin1String(server_ ? RangeCaptions[i] : LocalRangeCaptions[i]));
        RangeChecks[size_t(i)] = new QCheckBox(caption, this);
        RangeChecks[size_t(i)]->setChecked(!server_);
        RangeChecks[size_t(i)]->setEnabled(server_);
        Low[size_t(i)] = new QComboBox(this);
        High[size_t(i)] = new QComboBox(this);
        for (QComboBox *b : {Low[size_t(i)], High[size_t(i)]}) b->setEditable(!server_);
        Low[size_t(i)]->setEnabled(!server_);
        High[size_t(i)]->setEnabled(!server_);
        auto *clear = new QPushButton(InIntern(85, QStringLiteral("Clear")), this);
        // SetReaderRange finds the reader's button by this name, as "Clear0", so the name and the
        // index of the reader range must be changed together.
        clear->setObjectName(QStringLiteral("Clear%1").arg(i));
        clear->setVisible(!server_);
        g->addWidget(RangeChecks[size_t(i)], 3 + i, 0);
        g->addWidget(Low[size_t(i)], 3 + i, 1);
        g->addWidget(new QLabel(InIntern(78, QStringLiteral("To")), this), 3 + i, 2);
        g->addWidget(High[size_t(i)], 3 + i, 3);
        g->addWidget(clear, 3 + i, 4);
        // After this both boxes have an empty current text, so ReadCriteria passes on empty bounds
        // for the range.
        connect(clear, &QPushButton::clicked, this, [this, i] {
            Low[size_t(i)]->setCurrentIndex(-1);
            Low[size_t(i)]->setEditText(QString());
            High[size_t(i)]->setCurrentIndex(-1);
            High[size_t(i)]->setEditText(QString());
        });
        // On the server the tick decides whether the two boxes can be used. LimitToOperator
        // depends on this handler: its setChecked(true) is what enables the boxes of a limited
        // range that was not ticked.
        connect(RangeChecks[size_t(i)], &QCheckBox::toggled, this, [this, i](bool on) {
            if (!server_) return;
            Low[size_t(i)]->setEnabled(on);
            High[size_t(i)]->setEnabled(on);
        });
    }
    g->addWidget(new QLabel(InIntern(80, QStringLiteral("Sort Order")), this), 9, 0);
    const int keyTexts[3] = {81, 82, 83};
    const char *keyDefaults[3] = {"1st Key", "2nd Key", "3rd Key"};
    for (int k = 0; k < 3; ++k) {
        SortKeys[size_t(k)] = new QComboBox(this);
        // The list index goes in as item data, so ReadCriteria gets the same key number whatever
        // language the visible text is in.
        for (int s = 0; s < 6; ++s) SortKeys[size_t(k)]->addItem(InIntern(SortTexts[s], QLatin1String(SortItems[s])), s);
        SortKeys[size_t(k)]->setToolTip(InIntern(keyTexts[k], QLatin1String(keyDefaults[k])));
        g->addWidget(SortKeys[size_t(k)], 10, k);
    }
    // The form starts with Reader, then Date/Time; the third key repeats Reader. The same item may
    // be chosen in more than one key.
    SortKeys[0]->setCurrentIndex(0);
    SortKeys[1]->setCurrentIndex(1);
    SortKeys[2]->setCurrentIndex(0);
    HistoryLabel = new QLabel(tables_->TodayTableName, this);
    HistoryLabel->setVisible(!server_);
    TransButton = new QPushButton(InIntern(86, QStringLiteral("&Select Transaction")), this);
    ViewButton = new QPushButton(InIntern(87, QStringLiteral("&View/&Print")), this);
    ExportButton = new QPushButton(InIntern(88, QStringLiteral("&Export")), this);
    HisButton = new QPushButton(InIntern(89, QStringLiteral("&Open History File")), this);
    HisButton->setVisible(!server_);
    CloseBtn = new QPushButton(InIntern(41, QStringLiteral("&Close")), this);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {TransButton, ViewButton, ExportButton, HisButton, CloseBtn}) buttons->addWidget(b);
    buttons->addWidget(HistoryLabel);
    g->addLayout(buttons, 11, 0, 1, 5);
    connect(TransButton, &QPushButton::clicked, this, [this] { TransButtonClick(); });
    connect(ViewButton, &QPushButton::clicked, this, [this] { ViewButtonClick(); });
    // The export starts on the report's own dates.
    connect(ExportButton, &QPushButton::clicked, this,
            [this] {
                // The export window is reached through a service. When none is registered the
                // button does nothing.
                if (IReportWindows *reports = Service<IReportWindows>())
                    reports->OpenExportTransactions(ParseShortDate(FromDate->text()), ParseShortDate(ToDate->text()));
            });
    connect(HisButton, &QPushButton::clicked, this, [this] { HisButtonClick(); });
    connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
    // Ticking the box switches the four fields off but keeps their texts, so clearing the tick
    // brings the former period back.
    connect(DateCheck, &QCheckBox::toggled, this, [this](bool on) {
        for (QLineEdit *e : {FromDate, ToDate, Time1, Time2}) e->setEnabled(!on);
    });
    // This must come after the loop that creates the range boxes, since it fills them.
    fillLookups();
}

TAccRepSelForm::~TAccRepSelForm() = default;

// Loads the choices of every range from the database and puts the same list into its low and high
// box.
void TAccRepSelForm::fillLookups()
{
    using accessforms::lookupValues;
    const QString cards = FirstLastNames && !server_ ? QStringLiteral("IntCards") : QStringLiteral("cards");
    // With second cards on the server, the card numbers of both tables are offered. SQL's union
    // removes duplicates, so a number found in both appears once.
    const QString cardSql = SecondCardOn && server_
                                ? QStringLiteral("select card_number from cards union select cp_card as card_number from cardext order by card_number")
                                : QStringLiteral("select card_number from ") + cards + QStringLiteral(" order by card_number");
    // The entries stand in the order of the range captions, because list i fills the boxes of
    // range i.
    const QStringList lists[AccessRangeCount] = {
        lookupValues(db_, QStringLiteral("select tag_name from rdrmain order by tag_name"), QStringLiteral("tag_name")),
        lookupValues(db_, QStringLiteral("select staff_number from ") + cards + QStringLiteral(" order by staff_number"), QStringLiteral("staff_number")),
        lookupValues(db_, cardSql, QStringLiteral("card_number")),
        lookupValues(db_, QStringLiteral("select name from ") + cards + QStringLiteral(" order by name"), QStringLiteral("name")),
        lookupValues(db_, QStringLiteral("select tag_name from user1 order by tag_name"), QStringLiteral("tag_name")),
        lookupValues(db_, QStringLiteral("select tag_name from user2 order by tag_name"), QStringLiteral("tag_name"))};
    for (int i = 0; i < AccessRangeCount; ++i) {
        for (QComboBox *b : {Low[size_t(i)], High[size_t(i)]}) {
            // A range box may list every card holder.
            SizeForLongList(b, lists[i]);
            b->addItems(lists[i]);
            // Qt selects the first item when an empty box is filled. Without this reset each range
            // would start out bounded by the first entry of its list.
            b->setCurrentIndex(-1);
        }
    }
}

// Fixes the report to one reader. The tag is kept for the criteria, and the reader's tick, boxes
// and Clear button are hidden so that no other range can be entered there.
void TAccRepSelForm::SetReaderRange(const QString &tag)
{
    readerPreset_ = tag;
    const int r = int(TAccessRangeKind::Reader);
    for (QWidget *w : {static_cast<QWidget *>(Low[r]), static_cast<QWidget *>(High[r]), static_cast<QWidget *>(RangeChecks[r])}) w->setVisible(false);
    if (QPushButton *clear = findChild<QPushButton *>(QStringLiteral("Clear0"))) clear->setVisible(false);
    RangeChecks[r]->setText(tag);
}

// Narrows the department and reader ranges to the names the operator may see. It needs the boxes
// filled already, because the names offered are picked from their present items.
void TAccRepSelForm::LimitToOperator(const QString &departments, const QString &controllers)
{
    const auto limit = [this](int kind, const QString &list, std::optional<QStringList> &kept) {
        // "_ALL_" leaves the optional unset, meaning no limit. That differs from a list without
        // names, which sets an empty list and leaves nothing to choose.
        if (list == QLatin1String("_ALL_")) return;
        const QStringList names = RightsListNames(list);
        kept = names;
        // The matching items are collected before the boxes are cleared below, and they keep the
        // sorted order of the lookup.
        QStringList offered;
        for (int i = 0; i < Low[size_t(kind)]->count(); ++i)
            if (names.contains(Low[size_t(kind)]->itemText(i))) offered << Low[size_t(kind)]->itemText(i);
        // The tick is set first, which enables the boxes on the server, and then locked so that
        // the operator cannot drop the limit.
        RangeChecks[size_t(kind)]->setChecked(true);
        RangeChecks[size_t(kind)]->setEnabled(false);
        for (QComboBox *b : {Low[size_t(kind)], High[size_t(kind)]}) {
            b->clear();
            b->addItems(offered);
        }
        // The range starts at its widest. If the box held A, B and C and the rights name A and C,
        // low gets index 0 (A) and high index 1 (C). B lies between them, which is why the names
        // also go into the criteria as a list. With nothing offered both indexes are -1.
        Low[size_t(kind)]->setCurrentIndex(offered.isEmpty() ? -1 : 0);
        High[size_t(kind)]->setCurrentIndex(int(offered.size()) - 1);
    };
    limit(int(TAccessRangeKind::User1), departments, departments_);
    limit(int(TAccessRangeKind::Reader), controllers, controllers_);
}

// Edits the choice of transaction codes. An accepted text is cut to 50 characters and put into the
// loaded settings, where ReadCriteria picks it up at the next View; cancelling changes nothing.
void TAccRepSelForm::TransButtonClick()
{
    TRdrTransDlg dlg(db_, this);
    dlg.setWindowTitle(InIntern(356, QStringLiteral("Select Transaction for Report")));
    dlg.Trans->setText(IniCfg.AccessReport.TransSelect);
    dlg.ShowValue(MaskReport);
    if (ShowModal(dlg) == QDialog::Accepted) IniCfg.AccessReport.TransSelect = dlg.Trans->text().left(50);
}

// Fills the criteria from the form. False means that the person has already been told what is
// wrong, so the caller just returns.
bool TAccRepSelForm::ReadCriteria(TAccessCriteria &c)
{
    c.IgnoreDateTime = !server_ && DateCheck->isChecked();
    c.From = ParseShortDate(FromDate->text());
    c.To = ParseShortDate(ToDate->text());
    c.Time1 = accessforms::parseTime(Time1->text());
    c.Time2 = accessforms::parseTime(Time2->text());
    // When the dates are ignored they are not checked, so From, To and the times may be invalid in
    // the result. Later code must look at IgnoreDateTime before using them.
    if (!c.IgnoreDateTime) {
        if (!c.From.isValid() || !c.To.isValid() || !c.Time1.isValid() || !c.Time2.isValid()) {
            // Names the first bad field in the order from date, to date, from time, to time, so
            // one message covers one mistake at a time.
            const QString bad = !c.From.isValid() ? FromDate->text() : !c.To.isValid() ? ToDate->text() : !c.Time1.isValid() ? Time1->text() : Time2->text();
            MsgBox::Inform(QString(), InIntern(850, QStringLiteral("'") + bad + QStringLiteral("' is not a valid date")), MsgBox::Error);
            return false;
        }
        const QString order = AccessReportDateError(c.From, c.To);
        if (!order.isEmpty()) {
            MsgBox::Inform(QString(), order, MsgBox::Error);
            ToDate->setFocus();
            return false;
        }
    }
    c.TransSelect = IniCfg.AccessReport.TransSelect;
    c.ReaderPreset = readerPreset_;
    c.Departments = departments_;
    c.Controllers = controllers_;
    for (int i = 0; i < AccessRangeCount; ++i) {
        // Local ranges always count as ticked. There an unused range is recognised by its empty
        // bounds, not by its tick.
        c.Ranges[size_t(i)].Ticked = !server_ || RangeChecks[size_t(i)]->isChecked();
        c.Ranges[size_t(i)].Low = Low[size_t(i)]->currentText();
        c.Ranges[size_t(i)].High = High[size_t(i)]->currentText();
    }
    for (int k = 0; k < 3; ++k) c.SortKeys[size_t(k)] = SortKeys[size_t(k)]->currentData().toInt();
    return true;
}

void TAccRepSelForm::enableControls(bool on)
{
    // The controls are given back the state they had: a range box that does nothing here, or
    // one locked to the operator's rights, stays off after a View.
    if (!on) {
        // Only widgets that are enabled now are switched off and remembered. A second call with
        // false therefore adds none already off, and the history label is left out so that its
        // text stays in normal colours.
        for (QWidget *w : findChildren<QWidget *>())
            if (w != HistoryLabel && !w->testAttribute(Qt::WA_Disabled)) {
                disabledForRun_ << w;
                w->setEnabled(false);
            }
        return;
    }
    // The list holds QPointers, so a widget deleted during the run is skipped. Once the list is
    // cleared, another call with true does nothing, which lets the error path call it freely.
    for (const QPointer<QWidget> &w : std::as_const(disabledForRun_))
        if (w) w->setEnabled(true);
    disabledForRun_.clear();
}

// Opens the rows and shows them in the viewer, handing over their ownership. The call returns when
// the viewer is closed, and the rows go with it.
void TAccRepSelForm::showViewer(std::unique_ptr<TAccessRows> rows, const TAccessCriteria &c)
{
    QString error;
    // A failed opening becomes an exception, so that ViewButtonClick reports it together with its
    // step number.
    if (!rows->Open(&error)) throw std::runtime_error(error.toStdString());
    TViewAccRepForm viewer(db_, std::move(rows), server_, this);
    viewer.CountWindow = {c.From, c.To, c.Time1, c.Time2};
    viewer.CountFromDate = server_ ? FromDate->text() : c.From.toString(QStringLiteral("dd/MM/yyyy"));
    viewer.CountFromTime = c.Time1.toString(QStringLiteral("HH:mm"));
    viewer.CountToDate = server_ ? ToDate->text() : c.To.toString(QStringLiteral("dd/MM/yyyy"));
    viewer.CountToTime = c.Time2.toString(QStringLiteral("HH:mm"));
    // The remark for the printed listing is left empty when the dates were ignored, since the
    // report then has no period to name.
    if (!c.IgnoreDateTime)
        viewer.Remark = InIntern(91, QStringLiteral("From")) + QLatin1Char(' ') + FromDate->text() + QLatin1Char(' ') + InIntern(78, QStringLiteral("To"))
                        + QLatin1Char(' ') + ToDate->text();
    // The selection form is out of sight while the viewer is up. A ShowViewer function, when set,
    // takes the place of the modal display.
    HiddenWhile(*this, [&] {
        if (ShowViewer) ShowViewer(viewer);
        else ShowModal(viewer);
    });
}

// Runs the report. The step number is raised along the way only to tell, in the error message and
// the log, how far the run had come when an exception was thrown.
void TAccRepSelForm::ViewButtonClick()
{
    int step = 0;
    try {
        TAccessCriteria c;
        if (!ReadCriteria(c)) return;
        step = 1;
        // The server needs no work table: the criteria become a statement with bound values that
        // the viewer reads directly, so no progress window or locking of controls is needed.
        if (server_) {
            step = 3;
            const TBoundStatement s = AccessReportStatement(c, DeptFilterOn);
            DText(30, QStringLiteral("QView:") + s.Sql);
            showViewer(std::make_unique<TAccessRows>(db_, s, QStringLiteral("seqno")), c);
            return;
        }
        // Station events run during the fill, so the controls are off to keep a second View from
        // starting inside this one. It comes before the progress window is made, so that window's
        // Cancel is not switched off as well.
        enableControls(false);
        step = 2;
        TStatusProgressForm progressForm(this);
        // The flag is shared and outlives a run. Without this reset an earlier cancel would stop
        // the new run at once.
        SelectionCancelled = false;
        progressForm.StatusPanel->setText(IntlMode ? InIntern(279, QStringLiteral("Preparing Report File")) + QStringLiteral(" ...")
                                                   : QStringLiteral("Preparing Report File .."));
        progressForm.show();
        TLongWorkDialog::LetStationRun();
        TAccessFillProgress p;
        p.Status = [&progressForm](const QString &t) { progressForm.StatusPanel->setText(t); };
        // A few times a second, between the merge's day tables and the fill's slices: the
        // counts are shown and the station's events run (its clock, polling, the window's
        // Cancel).
        p.Counts = [&progressForm](int processed, int selected) {
            progressForm.ProgressCountPanel->setText(QStringLiteral("Processing : ") + QString::number(processed));
            progressForm.SelectedCountPanel->setText(QStringLiteral("Selected : ") + QString::number(selected));
            TLongWorkDialog::LetStationRun();
        };
        p.Stopped = [] { return SelectionCancelled; };
        // With the dates ignored there is no range of days to merge, so the table already in use
        // is read as it stands.
        if (!c.IgnoreDateTime) tables_->MergeFilesIfNeeded(c.From, c.To, p);
        step = 4;
        // Rows are added only after DeleteTransReport has returned true, and neither call is made
        // once the merge was cancelled.
        if (!SelectionCancelled && tables_->DeleteTransReport(p)) tables_->AddTransReport(c, p);
        step = 5;
        progressForm.hide();
        // A merge of days leaves the merged table open, a View of today after one has closed
        // it; today's table is named as the station's day now has it (the window may have
        // been opened the day before).
        showTableState();
        step = 6;
        // After a cancel no viewer is shown; the run goes straight on to giving the controls back.
        if (!SelectionCancelled) {
            step = 7;
            // No where clause is needed, as the criteria were already applied when the table was
            // filled. Only the sort order is appended, after a space, when there is one.
            TBoundStatement s{QStringLiteral("select * from trview"), {}};
            const QString order = ReportSortOrder(c.SortKeys, false, IniCfg.AccessReport.ExtendedTRView);
            if (!order.isEmpty()) s.Sql += QLatin1Char(' ') + order;
            DText(30, QStringLiteral("ARep.S=") + s.Sql);
            step = 8;
            showViewer(std::make_unique<TAccessRows>(db_, s, QStringLiteral("rowid")), c);
        }
        step = 9;
        enableControls(true);
        step = 10;
    } catch (const std::exception &e) {
        // The progress window is already gone here, as it was local to the try block. The
        // controls, the table's name and the form itself are brought back before the message,
        // because the exception may have come at a point where they were off or hidden.
        enableControls(true);
        if (!server_) showTableState();
        show();
        const QString m = ExceptionText(e);
        MsgBox::Inform(QString(), InIntern(611, QStringLiteral("Access Report Exception")) + QStringLiteral(" : ") + QString::number(step) + QLatin1Char('\n') + m,
                       MsgBox::Error);
        err_log(QStringLiteral("Access Report Exception : ") + QString::number(step) + m);
    }
}

// Works as a switch: with a history table open it closes it, otherwise it asks for a file and
// opens that. It applies to local tables only.
void TAccRepSelForm::HisButtonClick()
{
    if (server_) return;
    if (tables_->HistoryOpen) {
        tables_->CloseHistory();
        showTableState();
        return;
    }
    // The dialog is offered this year's files: in 2031, for example, the pattern is "tr31*.db". A
    // blank name from the dialog means that nothing was chosen.
    const QString proposed = QStringLiteral("tr") + Date().toString(QStringLiteral("yy")) + QStringLiteral("*.db");
    TCOSDialog dlg(DataFolder(), proposed, this);
    ShowModal(dlg);
    const QString chosen = dlg.FileName;
    if (chosen.trimmed().isEmpty()) return;
    // Ticking this switches the date and time fields off, and it has to happen before
    // enableControls(false). That call remembers only enabled widgets, so the fields rightly stay
    // off when the others come back.
    DateCheck->setChecked(true);
    const QString indexing = QStringLiteral("Indexing...");
    HistoryLabel->setText(indexing);
    // A history file is read in slices: the progress window shows the count a few times a
    // second, the station's events run between them and its Cancel stops the reading. This
    // window's controls are off meanwhile.
    enableControls(false);
    {
        // The guard gives the controls back at the end of this block even if opening the file
        // throws.
        const auto controlsBack = qScopeGuard([this] { enableControls(true); });
        RunWithStatusProgress(
            this, windowTitle(), [&](TLongWork &work) { tables_->OpenHistory(chosen, &work); }, indexing);
    }
    // Replaces the "Indexing..." text with the state actually reached: the history table if it is
    // open, today's table if it is not.
    showTableState();
}

// Sets the title, the button text and the label from HistoryOpen alone, so it can be called after
// any step that may have opened or closed a table.
void TAccRepSelForm::showTableState()
{
    if (tables_->HistoryOpen) {
        setWindowTitle(InIntern(582, QStringLiteral("Access Report : History File")));
        HisButton->setText(InIntern(90, QStringLiteral("&Close History File")));
        HistoryLabel->setText(tables_->HistoryTable);
    } else {
        setWindowTitle(InIntern(20, QStringLiteral("Access Report")));
        HisButton->setText(InIntern(89, QStringLiteral("&Open History File")));
        HistoryLabel->setText(tables_->TodayTableName);
    }
}

void TAccRepSelForm::CloseButtonClick()
{
    if (tables_->HistoryOpen) tables_->CloseHistory();
    accept();
}

// Shows the selection form and returns when it is closed. The operator's lists are asked for only
// when DeptFilterOn is set and a function was given; otherwise the form is unlimited.
void ShowAccessReportSelection(StationDb &db, QWidget *parent, const TOperatorListsFn &operatorLists, const QString &readerTag)
{
    TAccRepSelForm f(db, parent);
    if (DeptFilterOn && operatorLists) {
        QString departments, controllers;
        operatorLists(departments, controllers);
        f.LimitToOperator(departments, controllers);
    }
    // The preset comes after the limits, so it hides the reader boxes in their final state, and
    // both the reader tag and the operator's controllers reach the criteria.
    if (!readerTag.isEmpty()) f.SetReaderRange(readerTag);
    ShowModal(f);
}
