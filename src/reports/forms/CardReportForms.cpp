/*
 * Selects card holders, shows them in a grid and previews their printed listing. The selection
 * dialog reads the rows under a progress window and hands them to the viewer, which prints them
 * through PreviewCardHolderListing; PreviewCardHolderStatement goes from a statement to the
 * preview without a grid. All long work shares the global SelectionCancelled: each run clears it
 * before its progress window shows, the window only ever sets it, and the work has to ask for it.
 * The station's events are let in between progress reports, which is why the selection dialog
 * turns controls off while it reads.
 */
#include "reports/forms/CardReportForms.h"

#include "cards/forms/CardDetailForms.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/LongWork.h"
#include "core/PacedRead.h"
#include "core/forms/LongWorkDialog.h"
#include "platform/Database.h"
#include "platform/MessageBox.h"
#include "platform/Query.h"
#include "platform/forms/ModalDialog.h"
#include "platform/forms/ReportPreview.h"
#include "platform/forms/LongListBox.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QAbstractTableModel>
#include <QSqlQuery>
#include <QStringListModel>
#include <QTableView>
#include <QVBoxLayout>

#include <optional>

namespace {
// The card holder report's rows, read-only, one column per shown field.
class THolderRowsModel : public QAbstractTableModel {
public:
    // The headings fix the number of columns, while data() picks the field by position, so their
    // order must match its cases: heading 0 stands over Staff, heading 6 over User2.
    THolderRowsModel(const QList<TCardHolderRow> &rows, QStringList headings, QObject *parent)
        : QAbstractTableModel(parent), rows_(rows), headings_(std::move(headings))
    {
    }
    // Cells of a table have no children, so a valid parent has to report 0 rows; the same goes for
    // the columns.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(headings_.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Other roles such as font, colour or alignment get an empty value, which leaves the view
        // to its defaults.
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_.size()) return {};
        const TCardHolderRow &h = rows_[index.row()];
        switch (index.column()) {
        case 0: return h.Staff;
        case 1: return h.Card;
        case 2: return h.Name;
        case 3: return h.Pin;
        case 4: return h.Access;
        case 5: return h.User1;
        case 6: return h.User2;
        default: return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // value() gives an empty string for a section past the end instead of failing. Row headers
        // go to the base class, which numbers them from 1.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return headings_.value(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    // Being const, the list is read through the const operator[], which never detaches it into a
    // copy of its own.
    const QList<TCardHolderRow> rows_; // shares the window's list
    QStringList headings_;
};
} // namespace

TStatusProgressForm::TStatusProgressForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TStatusProgressForm"));
    setWindowTitle(QStringLiteral("Access Report Selection"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    auto *v = new QVBoxLayout(this);
    StatusPanel = new QLabel(QStringLiteral("Selection in Progress"), this);
    ProgressCountPanel = new QLabel(QStringLiteral("Processing :"), this);
    SelectedCountPanel = new QLabel(QStringLiteral("Selected :"), this);
    BitBtn1 = new QPushButton(InIntern(14, QStringLiteral("Cancel")), this);
    // The casts give the braced list one element type; labels and button would otherwise be
    // different pointer types and the loop would not compile.
    for (QWidget *w : {static_cast<QWidget *>(StatusPanel), static_cast<QWidget *>(ProgressCountPanel),
                       static_cast<QWidget *>(SelectedCountPanel), static_cast<QWidget *>(BitBtn1)})
        v->addWidget(w);
    // Only the flag is set here. The window stays up until the work next looks at the flag and
    // ends.
    connect(BitBtn1, &QPushButton::clicked, this, [] { SelectionCancelled = true; });
}

void TStatusProgressForm::closeEvent(QCloseEvent *event)
{
    // The close box cancels like the Cancel button; closing the window alone would leave the
    // work running with nothing on screen to stop it.
    SelectionCancelled = true;
    event->ignore();
}

// QDialog sends Escape here. The base class is not called, as it would hide the window while the
// work still runs.
void TStatusProgressForm::reject() { SelectionCancelled = true; }

TRangeSelectForm::TRangeSelectForm(QWidget *parent) : TFormBase<QDialog>(parent)
{
    setObjectName(QStringLiteral("TRangeSelectForm"));
    setWindowTitle(InIntern(285, QStringLiteral("Range Select")));
    auto *v = new QVBoxLayout(this);
    GroupBox1 = new QGroupBox(this);
    auto *g = new QGridLayout(GroupBox1);
    Box1 = new QComboBox(GroupBox1);
    Box2 = new QComboBox(GroupBox1);
    // With DBType "S" a bound can only be picked from the list; otherwise it may also be typed,
    // including a value that is not in the list.
    Box1->setEditable(DBType != QLatin1String("S"));
    Box2->setEditable(DBType != QLatin1String("S"));
    g->addWidget(Box1, 0, 0);
    g->addWidget(new QLabel(InIntern(78, QStringLiteral("to")), GroupBox1), 1, 0);
    g->addWidget(Box2, 2, 0);
    v->addWidget(GroupBox1);
    auto *buttons = new QHBoxLayout;
    OKButton = new QPushButton(InIntern(54, QStringLiteral("OK")), this);
    CancelButton = new QPushButton(InIntern(14, QStringLiteral("Cancel")), this);
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    v->addLayout(buttons);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

TCardRepSelForm::TCardRepSelForm(StationDb &db, QWidget *parent) : TFormBase<QDialog>(parent), db_(db)
{
    setObjectName(QStringLiteral("TCardRepSelForm"));
    setWindowTitle(InIntern(5, QStringLiteral("Card Report")));
    auto *g = new QGridLayout(this);
    PrintByComboBox = new QComboBox(this);
    // Each entry carries its choice number as item data. The selection and the range picker go by
    // that number, not by the entry's position or text.
    for (const auto &[choice, text] : CardPrintByChoices()) PrintByComboBox->addItem(text, choice);
    StartEdit = new QLineEdit(this);
    EndEdit = new QLineEdit(this);
    RangeButton = new QPushButton(InIntern(142, QStringLiteral("Select Range..")), this);
    ExpiredCheck = new QCheckBox(InIntern(786, QStringLiteral("Expired Cards Only")), this);
    ViewButton = new QPushButton(InIntern(87, QStringLiteral("&View/Print")), this);
    CancelButton = new QPushButton(InIntern(14, QStringLiteral("Cancel")), this);
    g->addWidget(new QLabel(InIntern(141, QStringLiteral("Print By:")), this), 0, 0);
    g->addWidget(PrintByComboBox, 0, 1, 1, 2);
    g->addWidget(StartEdit, 1, 0);
    g->addWidget(new QLabel(InIntern(78, QStringLiteral("to")), this), 1, 1);
    g->addWidget(EndEdit, 1, 2);
    g->addWidget(RangeButton, 2, 0);
    g->addWidget(ExpiredCheck, 2, 1, 1, 2);
    g->addWidget(ViewButton, 3, 1);
    g->addWidget(CancelButton, 3, 2);
    connect(RangeButton, &QPushButton::clicked, this, [this] { RangeButtonClick(); });
    connect(ViewButton, &QPushButton::clicked, this, [this] { ViewButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TCardRepSelForm::AddUserChoices(const QString &user1, const QString &user2)
{
    // The choices are built again with the two labels, but only those from 5 up are added, as the
    // constructor has already listed the lower ones. Each call appends, so a second call would
    // list the user fields twice.
    for (const auto &[choice, text] : CardPrintByChoices(user1, user2))
        if (choice >= 5) PrintByComboBox->addItem(text, choice);
}

// Fixes the report to one reader: the first print-by entry is chosen and the same tag is put in
// both ends of the range, so the range covers that tag alone.
void TCardRepSelForm::SetPrintByReader(const QString &tag)
{
    PrintByComboBox->setCurrentIndex(0);
    StartEdit->setText(tag);
    EndEdit->setText(tag);
    // Read-only is separate from enabled, so the fields still refuse typing after
    // enableControls(true) has enabled them again.
    StartEdit->setReadOnly(true);
    EndEdit->setReadOnly(true);
    PrintByComboBox->setEnabled(false);
    RangeButton->setEnabled(false);
    // Keeps enableControls from turning the print-by list and the range button back on after a
    // run.
    ReaderLocked = true;
}

// Takes the controls as they stand; the two bounds are neither trimmed nor checked against each
// other here.
TCardSelection TCardRepSelForm::CurrentSelection() const
{
    TCardSelection s;
    s.PrintBy = PrintByComboBox->currentData().toInt();
    s.PrintByText = PrintByComboBox->currentText();
    s.Start = StartEdit->text();
    s.End = EndEdit->text();
    s.ExpiredOnly = ExpiredCheck->isChecked();
    return s;
}

// Fills both boxes of the picker with the values of the field that belongs to the chosen print-by,
// then copies the picked bounds back. False covers a choice without a row, a cancelled picker and
// an error alike, and in each of these the two fields keep their text.
bool TCardRepSelForm::RangeButtonClick()
{
    try {
        const TCardPrintByRow *row = CardPrintByRow(PrintByComboBox->currentData().toInt());
        if (!row) return false;
        TRangeSelectForm picker(this);
        picker.GroupBox1->setTitle(PrintByComboBox->currentText());
        QString field = QLatin1String(row->PickField);
        QString table = QLatin1String(row->PickTable);
        // With first and last names kept apart, the card values come from IntCards, which is asked
        // for FirstName in place of name. "select name from cards order by name" so becomes
        // "select FirstName from IntCards order by FirstName"; another field keeps its name and
        // only the table changes.
        if (table == QLatin1String("cards") && FirstLastNames && DBType != QLatin1String("S")) {
            table = QStringLiteral("IntCards");
            if (field == QLatin1String("name")) field = QStringLiteral("FirstName");
        }
        TQuery q(db_.Database1.DatabaseName);
        // Field and table names cannot be bound as parameters, so they are put into the text; both
        // come from the print-by row and not from what was typed. %1 stands twice, so the list is
        // sorted by the field it shows.
        q.SetSQL(QStringLiteral("select %1 from %2 order by %1").arg(field, table));
        QStringList keys;
        // Taken as the rows come, none kept twice.
        q.ReadEach([&keys](const QSqlQuery &row, qint64) {
            // The value goes through TField so that its own text conversion is used; trimming
            // drops any padding around it.
            TField key;
            key.Value = row.value(0);
            keys << key.AsString().trimmed();
            return true;
        });
        // Each box takes the list whole (its own, since a typed value may be added to it),
        // measured once for both.
        SizeForLongList(picker.Box1, keys);
        picker.Box2->setSizeAdjustPolicy(picker.Box1->sizeAdjustPolicy());
        picker.Box2->setMinimumContentsLength(picker.Box1->minimumContentsLength());
        // Each model belongs to its box and goes away with the picker.
        picker.Box1->setModel(new QStringListModel(keys, picker.Box1));
        picker.Box2->setModel(new QStringListModel(keys, picker.Box2));
        // The present bounds are set after the models, since a box given a model can change its
        // current entry. An editable box takes any text; one that is not editable only moves to an
        // entry that matches.
        picker.Box1->setCurrentText(StartEdit->text());
        picker.Box2->setCurrentText(EndEdit->text());
        if (ShowModal(picker) != QDialog::Accepted) return false;
        StartEdit->setText(picker.Box1->currentText());
        EndEdit->setText(picker.Box2->currentText());
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CdRepSel.Range>") + ExceptionText(e));
        return false;
    }
}

void TCardRepSelForm::enableControls(bool on)
{
    for (QWidget *w : {static_cast<QWidget *>(StartEdit), static_cast<QWidget *>(EndEdit), static_cast<QWidget *>(ViewButton),
                       static_cast<QWidget *>(CancelButton)})
        w->setEnabled(on);
    // For a report locked to one reader these two stay off in both directions.
    if (!ReaderLocked) {
        PrintByComboBox->setEnabled(on);
        RangeButton->setEnabled(on);
    }
}

// Reads the selection under a progress window, then shows the rows in the viewer. A cancelled read
// leaves the dialog open for another try; otherwise it closes at the end.
void TCardRepSelForm::ViewButtonClick()
{
    enableControls(false);
    try {
        const TCardSelection s = CurrentSelection();
        QList<TCardHolderRow> rows;
        {
            // The window lives in this inner block, so it is gone before the viewer opens, and
            // also when the read throws.
            TStatusProgressForm progress(this);
            // A flag left set by an earlier cancelled run would stop this one at once, so it is
            // cleared before the window can take a click.
            SelectionCancelled = false;
            progress.show();
            TCardSelectionProgress p;
            p.Status = [&progress](const QString &t) { progress.StatusPanel->setText(t); };
            // A few times a second the counts are shown and the station's events run (its
            // clock, polling, the progress window's Cancel); the dialog's controls are off.
            p.Counts = [&progress](int read, int taken) {
                progress.ProgressCountPanel->setText(QStringLiteral("Processing : %1").arg(read));
                progress.SelectedCountPanel->setText(QStringLiteral("Selected : %1").arg(taken));
                TLongWorkDialog::LetStationRun();
            };
            p.Stopped = [] { return SelectionCancelled; };
            rows = SelectCardHolders(db_, s, p);
        }
        // The rows read up to the cancel are dropped and not shown as a partial report.
        if (SelectionCancelled) {
            enableControls(true);
            return;
        }
        hide();
        // The viewer's parent is this dialog's parent, as the dialog itself is hidden by now.
        TViewCardRepForm viewer(db_, rows, CardReportTitle(s), s.ExpiredOnly, parentWidget());
        ShowModal(viewer);
    } catch (const std::exception &e) {
        err_log(QStringLiteral("<CdRepSel.ViewButtonClick>") + ExceptionText(e));
    }
    // Reached when the viewer has closed and also after a logged error, so the dialog ends as
    // accepted either way.
    enableControls(true);
    accept();
}

TViewCardRepForm::TViewCardRepForm(StationDb &db, QList<TCardHolderRow> rows, const QString &title, bool expiredOnly, QWidget *parent)
    : TFormBase<QDialog>(parent), db_(db), rows_(std::move(rows)), expiredOnly_(expiredOnly)
{
    setObjectName(QStringLiteral("TViewCardRepForm"));
    setWindowTitle(InIntern(395, QStringLiteral("View Card Holder Report")));
    resize(800, 500);
    auto *v = new QVBoxLayout(this);
    Edit1 = new QLineEdit(title, this);
    // Edit1 only holds the title out of sight; the label added to the layout below is what the
    // user reads.
    Edit1->setVisible(false);
    DBGrid1 = new QTableView(this);
    // The grid shows the selected rows as they are kept, rather than a copy of every cell.
    DBGrid1->setModel(new THolderRowsModel(rows_,
                                           {InIntern(102, QStringLiteral("Staff Number")), InIntern(103, QStringLiteral("Card Number")),
                                            InIntern(75, QStringLiteral("Name")), InIntern(129, QStringLiteral("Pin")),
                                            InIntern(396, QStringLiteral("Acclvl")), InIntern(72, QStringLiteral("User1")),
                                            InIntern(73, QStringLiteral("User2"))},
                                           DBGrid1));
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setStyleSheet(QStringLiteral("QTableView { background: navy; color: lime; }"));
    RecordCountPanel = new QLabel(InIntern(411, QStringLiteral("Total Record")) + QStringLiteral(" : ") + QString::number(rows_.size()), this);
    BitBtn2 = new QPushButton(InIntern(5, QStringLiteral("&Print")), this);
    CloseButton = new QPushButton(InIntern(41, QStringLiteral("Clos&e")), this);
    v->addWidget(new QLabel(title, this));
    v->addWidget(DBGrid1, 1);
    auto *row = new QHBoxLayout;
    row->addWidget(RecordCountPanel, 1);
    row->addWidget(BitBtn2);
    row->addWidget(CloseButton);
    v->addLayout(row);
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(DBGrid1, &QTableView::doubleClicked, this, [this](const QModelIndex &at) { DBGrid1DblClick(at.row()); });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
}

// The view's row is used directly as an index into rows_. That holds while no sorting or filtering
// model sits between the grid and the list.
void TViewCardRepForm::DBGrid1DblClick(int row)
{
    if (DBType == QLatin1String("S") || row < 0 || row >= rows_.size()) return;
    try {
        TQuery q(db_.Database1.DatabaseName);
        // The rows are a snapshot from the selection, so the card is looked up again before its
        // window opens; the table follows FirstLastNames as in the range picker.
        q.SetSQL(QStringLiteral("select card_number from %1 where card_number = :c").arg(FirstLastNames ? QStringLiteral("IntCards") : QStringLiteral("cards")));
        q.SetParam(QStringLiteral("c"), rows_[row].Card);
        q.Open();
        if (q.IsEmpty()) return;
        TCardDetailForm f(db_, this);
        // The number has to be in place before the window is shown, as it tells the window which
        // card is meant.
        f.CardNumber = rows_[row].Card;
        ShowModal(f);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ViewC.DblClick>") + ExceptionText(e));
    }
}

// Previews the rows held by the viewer, without a new selection, and closes the viewer afterwards,
// even when the preview ended in a logged error.
void TViewCardRepForm::BitBtn2Click()
{
    try {
        PreviewCardHolderListing(db_, rows_, expiredOnly_, this);
        RecordCountPanel->clear();
    } catch (const std::exception &e) {
        err_log(QStringLiteral("<Viewcd.Print.BitBtn2Click>") + ExceptionText(e));
    }
    accept();
}

// The read runs inside this call, so the callbacks may refer to the local progress window. An
// exception from the read passes on to the caller, and the window is destroyed on the way out.
void RunWithStatusProgress(QWidget *parent, const QString &title, const std::function<void(TLongWork &)> &read, const QString &status)
{
    TStatusProgressForm progress(parent);
    progress.setWindowTitle(title);
    if (!status.isEmpty()) progress.StatusPanel->setText(status);
    SelectionCancelled = false;
    progress.show();
    TLongWork work;
    // The second number is ignored, so the panel counts up without showing a share of the whole.
    // The text is set before the station's events run, which gives the window its chance to
    // repaint.
    work.Progress = [&progress](qint64 done, qint64) {
        progress.ProgressCountPanel->setText(QStringLiteral("Processing : %1").arg(done));
        TLongWorkDialog::LetStationRun();
    };
    work.Cancelled = [] { return SelectionCancelled; };
    read(work);
}

void PreviewCardHolderListing(StationDb &db, const QList<TCardHolderRow> &rows, bool expiredOnly, QWidget *parent)
{
    if (rows.isEmpty()) {
        // An empty listing prints no page.
        MsgBox::Inform(QString(), QStringLiteral("No Data !"));
        return;
    }
    // The options come from the settings except for the company name, which is read from the
    // database and must be filled in before the listing is built.
    TCardListingOptions o = TCardListingOptions::FromSettings(expiredOnly);
    o.CompanyName = db.GetCompanyName();
    const TBandReport report = CardHolderListing(db, rows, o);
    ShowReportPreview(report, parent);
}

// Works in two steps, a count under the progress window and then a listing that gets its rows from
// the statement. Cancel, a failed count and a count of 0 each end it before any report is built.
void PreviewCardHolderStatement(StationDb &db, const TBoundStatement &holders, const QString &title, QWidget *parent)
{
    // No value means the count failed, with the reason in why; 0 is a good count that found
    // nobody.
    std::optional<qint64> count;
    bool cancelled = false;
    QString why;
    RunWithStatusProgress(parent, title, [&](TLongWork &work) {
        count = CountAside(db.Database1.Handle(), holders, &work, &why);
        // Copied out here because the work object exists only while RunWithStatusProgress runs.
        cancelled = work.IsCancelled();
    });
    // Asked before the count is looked at, so that a cancelled count without a value is not thrown
    // as a database error.
    if (cancelled) return;
    if (!count) throw EDatabaseError(why);
    if (*count == 0) {
        // An empty listing prints no page.
        MsgBox::Inform(QString(), QStringLiteral("No Data !"));
        return;
    }
    // The statement alone decides which holders are listed, so the expired-only option stays off.
    TCardListingOptions o = TCardListingOptions::FromSettings(false);
    o.CompanyName = db.GetCompanyName();
    // The count goes along with the statement, so the number of rows is known before they are
    // read.
    const TBandReport report = CardHolderListingOf(db, CardHolderRowsAside(db, holders, *count), o);
    ShowReportPreview(report, parent);
}
