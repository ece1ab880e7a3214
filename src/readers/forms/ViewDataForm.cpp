/*
 * Shows the cards uploaded from one reader beside the database's own data and offers to correct
 * the differences. The rows, the correction and the transfer of unknown cards belong to view_; the
 * form picks the mode and paints the result. ExceptionRadioClick is the one place that fills the
 * grid, and it runs at each show, at a click on either radio button and after a double-click on a
 * row. SetReader must come before the show, since the first fill reads the rows for that reader.
 * Corrections run as a job on the line's queue, so they can start after the click has returned.
 */
#include "readers/forms/ViewDataForm.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/MessageBox.h"
#include "platform/Query.h"
#include "platform/forms/ModalDialog.h"

#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

// services is moved into view_, so later code has to reach it through view_.Services(). Whether
// the tables are local is settled once here, from the kind of database.
TViewDataForm::TViewDataForm(StationDb &db, TVerifyServices services, QWidget *parent)
    : TFormBase(parent), db_(db), view_(db, std::move(services)), localTables_(db.Kind() != DbKind::Server)
{
    setObjectName(QStringLiteral("ViewDataForm"));
    UploadedRadio = new QRadioButton(QStringLiteral("Uploaded Card DB"), this);
    ExceptionRadio = new QRadioButton(QStringLiteral("Exceptional Records"), this);
    UploadedRadio->setChecked(true);
    TotalLabel = new QLabel(QStringLiteral("Total Records Received :"), this);
    TotalValue = new QLabel(QStringLiteral("0"), this);
    DBGrid1 = new QTableWidget(0, 5, this);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setStyleSheet(QStringLiteral("QTableWidget { background-color: navy; }"));
    CorrectButton = new QPushButton(QStringLiteral("Correct &Errors"), this);
    CloseButton = new QPushButton(QStringLiteral("&Close"), this);
    BitBtn1 = new QPushButton(QStringLiteral("Transfer Unknown Cards to Database"), this);
    auto *modes = new QHBoxLayout;
    modes->addWidget(UploadedRadio);
    modes->addWidget(ExceptionRadio);
    modes->addStretch();
    modes->addWidget(TotalLabel);
    modes->addWidget(TotalValue);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addStretch();
    buttons->addWidget(CorrectButton);
    buttons->addWidget(CloseButton);
    auto *top = new QVBoxLayout(this);
    top->addLayout(modes);
    top->addWidget(DBGrid1, 1);
    top->addLayout(buttons);
    resize(620, 420);
    // Both buttons share one handler, which asks which of them is checked. With clicked a change
    // of mode fills the grid once; toggled would fire for both buttons.
    connect(UploadedRadio, &QRadioButton::clicked, this, &TViewDataForm::ExceptionRadioClick);
    connect(ExceptionRadio, &QRadioButton::clicked, this, &TViewDataForm::ExceptionRadioClick);
    // The lambda drops the row and column of the signal; the handler asks the grid for its current
    // row.
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this] { DBGrid1DblClick(); });
    connect(CorrectButton, &QPushButton::clicked, this, &TViewDataForm::CorrectButtonClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TViewDataForm::BitBtn1Click);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::close);
    Create();
}

// Sets the texts that depend on language and card format. The English headings stand unless
// IntlMode is on, and the widgets must already exist when this runs.
void TViewDataForm::FormCreate()
{
    QStringList heads{QStringLiteral("Card No"), QStringLiteral("Name"), QStringLiteral("Time Zone In Controller"),
                      QStringLiteral("Time Zone in Zarv.Win"), QStringLiteral("Remark")};
    if (IntlMode) {
        setWindowTitle(GetIText(397));
        UploadedRadio->setText(GetIText(398));
        ExceptionRadio->setText(GetIText(399));
        TotalLabel->setText(GetIText(400));
        CorrectButton->setText(GetIText(401));
        CloseButton->setText(GetIText(41));
        BitBtn1->setText(GetIText(814));
        // In column order, so a column added or moved must change here, in heads and in the cells
        // of ExceptionRadioClick alike.
        const int ids[] = {103, 75, 815, 816, 805};
        for (int i = 0; i < 5; ++i) heads[i] = GetIText(ids[i]);
    }
    DBGrid1->setHorizontalHeaderLabels(heads);
    // Ten-digit card numbers need the wider first column.
    DBGrid1->setColumnWidth(0, TenDigitCard ? 90 : 60);
    BitBtn1->setVisible(true);
}

// Replaces the title set by FormCreate. The total shown is the count passed in, not the number of
// rows in the grid, so it stays the same when the mode changes.
void TViewDataForm::SetReader(const QString &reader, int recordCount)
{
    view_.Reader = reader;
    view_.RecordCount = recordCount;
    setWindowTitle(QStringLiteral("Upload & Verify Card DB at ") + reader);
    TotalValue->setText(QString::number(recordCount));
}

void TViewDataForm::showEvent(QShowEvent *event)
{
    TFormBase::showEvent(event);
    ExceptionRadioClick();
}

// Reads the rows again from view_ and rebuilds every cell. The mode has to be set before Rows() is
// called, because it decides which rows come back.
void TViewDataForm::ExceptionRadioClick()
{
    const bool exceptional = ExceptionRadio->isChecked();
    view_.Mode = exceptional ? TVerifyViewMode::Exceptional : TVerifyViewMode::Uploaded;
    const QList<VerifyRow> rows = view_.Rows();
    const QColor text(Qt::white);
    QFont bold = DBGrid1->font();
    bold.setBold(true);
    // The rows must exist before setItem, which ignores cells outside the table.
    DBGrid1->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const VerifyRow &v = rows.at(r);
        const QString cells[] = {v.Cardno, v.Name, v.TzInRdr, v.TzInKamuWin, VerifyRemark(v.Error)};
        for (int c = 0; c < 5; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            // White is passed as the plain text colour to suit the navy background set in the
            // constructor.
            item->setForeground(VerifyColour(v.Error, text));
            item->setFont(bold);
            item->setData(Qt::UserRole, v.Error);
            // The table takes ownership of the item and deletes the one it replaces, so repeated
            // fills do not pile up items.
            DBGrid1->setItem(r, c, item);
        }
    }
    // On local tables the database's own slot is shown only among the exceptions.
    DBGrid1->setColumnHidden(3, localTables_ && !exceptional);
}

// Opens the card of the current row, on local tables only. A card that is not in the database
// gives a message in place of the detail window.
void TViewDataForm::DBGrid1DblClick()
{
    if (!localTables_) return;
    const int row = DBGrid1->currentRow();
    // The current row is -1 when no cell has been chosen, for example in an empty grid.
    if (row < 0 || !DBGrid1->item(row, 0)) return;
    // Copied as text, because the fill at the end destroys the grid's items.
    const QString card = DBGrid1->item(row, 0)->text();
    TQuery q(db_.Database1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select card_number from cards where card_number=:c"), {{"c", card}}, true))
        MsgBox::Inform(EditionName, QStringLiteral("Not Found in Card DB!!"), MsgBox::Error);
    else if (view_.Services().ShowCardDetail)
        view_.Services().ShowCardDetail(card);
    // Fills the grid again so that a change made in the detail window shows at once.
    ExceptionRadioClick();
}

void TViewDataForm::EnabledControls(bool on)
{
    // The casts give the list a single element type; with mixed button types the compiler could
    // not deduce one.
    for (QWidget *w : {static_cast<QWidget *>(CorrectButton), static_cast<QWidget *>(CloseButton),
                       static_cast<QWidget *>(UploadedRadio), static_cast<QWidget *>(ExceptionRadio)})
        w->setEnabled(on);
}

void TViewDataForm::CorrectButtonClick()
{
    // The controls stay off while the correction goes on, and a close asked meanwhile waits
    // for its end.
    work_.Run(view_.Services().Line, QStringLiteral("correct the verified cards"), [this] {
        // The job may have waited behind others on the line. If the window was closed in that
        // time, the correction is dropped and logged, and no card is changed.
        if (!isVisible()) {
            DText(10, QStringLiteral("<VerifyR> correction withdrawn: its window was closed before its turn"));
            return;
        }
        EnabledControls(false);
        view_.CorrectErrors();
        EnabledControls(true);
    });
}


void TViewDataForm::BitBtn1Click() { view_.TransferUnknownCards(); }

// Opens the window for one reader's upload and returns when it is closed. Without a database it
// only logs, and exceptions are logged here and not passed to the caller.
void OpenVerifyView(const QString &readerTag, int recordCount)
{
    try {
        TVerifyServices &s = VerifyServices();
        if (!s.Db) {
            DText(10, QStringLiteral("<OpenVerifyView> no database: ") + readerTag + QStringLiteral(" not shown"));
            return;
        }
        // The constructor takes its services by value, so the form gets a copy and the shared
        // VerifyServices() object stays whole for the next opening.
        TViewDataForm form(*s.Db, s);
        form.SetReader(readerTag, recordCount);
        ShowModal(form);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<OpenVerifyView>") + ExceptionText(e));
    }
}
