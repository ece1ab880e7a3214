/*
 * Edits the reader table one row at a time through a set of fields under a grid. FormShow
 * reconciles the table with SyncQJDev and then loads it; reload fills rows_ and the grid in the
 * same order, and EditClick depends on that when it uses the current grid row as an index into
 * rows_. The flag editing_ decides what the two buttons do, so one press copies a row into the
 * fields and the next gathers the fields and saves them. A successful save ends the edit and loads
 * the table again.
 */
#include "devices/enrol/forms/EnrolConfigForm.h"

#include "platform/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

TEnrolConfigForm::TEnrolConfigForm(StationDb &db, QWidget *parent) : TFormBase<QDialog>(parent), db_(db)
{
    setWindowTitle(QStringLiteral("QJ804 FingerPrint Reader Configuration"));
    setObjectName(QStringLiteral("TQJ804ConfigForm"));
    auto *grid = new QGridLayout(this);
    Grid = new QTableWidget(0, 8, this);
    Grid->setHorizontalHeaderLabels({QStringLiteral("Controller"), QStringLiteral("IN Reader"), QStringLiteral("IN Unit No"),
                                     QStringLiteral("IN as Master"), QStringLiteral("Out Reader"), QStringLiteral("OUT Unit No"),
                                     QStringLiteral("In IPAddress"), QStringLiteral("Out IPAddress")});
    // Cells cannot be changed in place, so the grid keeps showing what rows_ holds and edits go
    // through the fields below.
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    TagEdit = new QLineEdit(this);
    // Read-only because the text goes back into the saved row as its Tag: an edit must stay with
    // the controller it was started on.
    TagEdit->setReadOnly(true);
    InRdrBox = new QCheckBox(QStringLiteral("IN Reader"), this);
    InMasterBox = new QCheckBox(QStringLiteral("IN as Master"), this);
    OutRdrBox = new QCheckBox(QStringLiteral("Out Reader"), this);
    InUnitBox = new QComboBox(this);
    OutUnitBox = new QComboBox(this);
    InUnitBox->addItems(QJDevUnitNumbers());
    OutUnitBox->addItems(QJDevUnitNumbers());
    InIPEdit = new QLineEdit(this);
    OutIPEdit = new QLineEdit(this);
    EditBtn = new QPushButton(QStringLiteral("Edit"), this);
    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    grid->addWidget(Grid, 0, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Controller"), this), 1, 0);
    grid->addWidget(TagEdit, 1, 1);
    grid->addWidget(InRdrBox, 2, 0);
    grid->addWidget(InUnitBox, 2, 1);
    grid->addWidget(InMasterBox, 2, 2);
    grid->addWidget(OutRdrBox, 3, 0);
    grid->addWidget(OutUnitBox, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("In IPAddress"), this), 4, 0);
    grid->addWidget(InIPEdit, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("Out IPAddress"), this), 5, 0);
    grid->addWidget(OutIPEdit, 5, 1);
    grid->addWidget(EditBtn, 6, 2);
    grid->addWidget(CloseBtn, 6, 3);
    connect(EditBtn, &QPushButton::clicked, this, &TEnrolConfigForm::EditClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TEnrolConfigForm::CloseClick);
    // EditClick saves when an edit is under way, so the guard keeps a double-click from acting as
    // "Save".
    connect(Grid, &QTableWidget::cellDoubleClicked, this, [this] {
        if (!editing_) EditClick();
    });
    // Comes last because it touches both buttons, the grid and the fields, which must exist by
    // then.
    setEditing(false);
}

void TEnrolConfigForm::FormShow()
{
    // A failed sync is reported but does not stop the window: the rows are still loaded as they
    // stand.
    if (!SyncQJDev(db_)) MsgBox::Inform(windowTitle(), QStringLiteral("The reader list could not be brought in step."), MsgBox::Error);
    reload();
}

void TEnrolConfigForm::reload()
{
    rows_ = LoadQJDev(db_);
    Grid->setRowCount(int(rows_.size()));
    for (int r = 0; r < rows_.size(); ++r) {
        const TQJDevRow &d = rows_[r];
        // The order must match the header labels set in the constructor, which is why both IP
        // addresses come last and not beside their readers.
        const QStringList cells{d.Tag, d.InRdr, d.InUnitNo, d.InAsMaster, d.OutRdr, d.OutUnitNo, d.InIPAddr, d.OutIPAddr};
        // The table owns its items and deletes the one a new item replaces, so repeated loads do
        // not pile them up.
        for (int c = 0; c < cells.size(); ++c) Grid->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    // Gives "Edit" a row to work on at the first showing; a row that is already current is left
    // alone.
    if (!rows_.isEmpty() && Grid->currentRow() < 0) Grid->selectRow(0);
}

void TEnrolConfigForm::setEditing(bool on)
{
    editing_ = on;
    EditBtn->setText(on ? QStringLiteral("Save") : QStringLiteral("Edit"));
    CloseBtn->setText(on ? QStringLiteral("Cancel") : QStringLiteral("Close"));
    Grid->setEnabled(!on);
    // The list type is spelled out because the widgets are of different classes and a plain braced
    // list would have no common type to deduce.
    for (QWidget *w : std::initializer_list<QWidget *>{InRdrBox, InMasterBox, OutRdrBox, InUnitBox, OutUnitBox, InIPEdit, OutIPEdit})
        w->setEnabled(on);
    if (!on) {
        TagEdit->clear();
        InIPEdit->clear();
        OutIPEdit->clear();
        InRdrBox->setChecked(false);
        InMasterBox->setChecked(false);
        OutRdrBox->setChecked(false);
    }
}

void TEnrolConfigForm::EditClick()
{
    if (!editing_) {
        const int r = Grid->currentRow();
        // The current row is -1 when nothing is selected, for example with an empty table, and
        // "Edit" then does nothing.
        if (r < 0 || r >= rows_.size()) return;
        const TQJDevRow &d = rows_[r];
        setEditing(true);
        TagEdit->setText(d.Tag);
        // Only an exact "Y" ticks a box; an empty value or anything else shows as unticked, and a
        // save then writes "N".
        InRdrBox->setChecked(d.InRdr == QLatin1String("Y"));
        InMasterBox->setChecked(d.InAsMaster == QLatin1String("Y"));
        OutRdrBox->setChecked(d.OutRdr == QLatin1String("Y"));
        InUnitBox->setCurrentText(d.InUnitNo.isEmpty() ? QStringLiteral("01") : d.InUnitNo);
        OutUnitBox->setCurrentText(d.OutUnitNo.isEmpty() ? QStringLiteral("01") : d.OutUnitNo);
        InIPEdit->setText(d.InIPAddr);
        OutIPEdit->setText(d.OutIPAddr);
        return;
    }
    // The fields must be gathered before setEditing(false), which clears the edits and unticks the
    // boxes.
    TQJDevRow row;
    row.Tag = TagEdit->text();
    row.InRdr = InRdrBox->isChecked() ? QStringLiteral("Y") : QStringLiteral("N");
    row.InAsMaster = InMasterBox->isChecked() ? QStringLiteral("Y") : QStringLiteral("N");
    row.OutRdr = OutRdrBox->isChecked() ? QStringLiteral("Y") : QStringLiteral("N");
    row.InUnitNo = InUnitBox->currentText();
    row.OutUnitNo = OutUnitBox->currentText();
    row.InIPAddr = InIPEdit->text();
    row.OutIPAddr = OutIPEdit->text();
    // On failure the window stays in edit mode with the input intact, so the user can try again or
    // cancel.
    if (!SaveQJDevRow(db_, row)) {
        MsgBox::Inform(windowTitle(), QStringLiteral("The row of ") + row.Tag + QStringLiteral(" was not saved."), MsgBox::Error);
        return;
    }
    // Remembered before the reload so the same row can be selected again; the range check below
    // covers a table that came back shorter.
    const int current = Grid->currentRow();
    setEditing(false);
    reload();
    if (current >= 0 && current < Grid->rowCount()) Grid->selectRow(current);
}

void TEnrolConfigForm::CloseClick()
{
    // Cancelling only resets the fields. Neither rows_ nor the grid was changed during the edit,
    // so no reload is needed, and the window stays open.
    if (editing_) {
        setEditing(false);
        return;
    }
    close();
}
