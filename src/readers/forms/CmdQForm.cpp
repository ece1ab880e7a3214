/*
 * Shows the command queue in a grid and lets the operator withdraw one job or clear the completed
 * ones. Refresh copies the queue into rows_ and fills the grid in the same order, so a grid row
 * number is also an index into rows_; the selection and withdraw handlers rely on that and check
 * the range first. Withdraw is a function set from outside, and it has to be in place before the
 * window is shown, as showEvent decides by it whether the button appears.
 */
#include "readers/forms/CmdQForm.h"

#include "readers/CmdList.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TCmdQForm::TCmdQForm(StationDb &db, QWidget *parent) : QDialog(parent), db_(db)
{
    setWindowTitle(QStringLiteral("Command Queue"));
    Grid = new QTableWidget(0, 4, this);
    Grid->setHorizontalHeaderLabels({QStringLiteral("Device"), QStringLiteral("Command"), QStringLiteral("Description"),
                                     QStringLiteral("Status")});
    const int widths[] = {100, 150, 100, 80};
    // Together 430 pixels, which fits the window width of 470 set below.
    for (int i = 0; i < 4; ++i) Grid->setColumnWidth(i, widths[i]);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One job is withdrawn at a time.
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    ClearButton = new QPushButton(QStringLiteral("Clear Completed Jobs"), this);
    CloseButton = new QPushButton(QStringLiteral("&Close"), this);
    RefreshButton = new QPushButton(QStringLiteral("Refresh"), this);
    RefreshButton->setVisible(false);
    WithdrawButton = new QPushButton(QStringLiteral("&Withdraw"), this);
    WithdrawButton->setEnabled(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ClearButton);
    buttons->addWidget(WithdrawButton);
    buttons->addStretch();
    buttons->addWidget(RefreshButton);
    buttons->addWidget(CloseButton);
    auto *top = new QVBoxLayout(this);
    top->addWidget(Grid);
    top->addLayout(buttons);
    resize(470, 320);
    connect(ClearButton, &QPushButton::clicked, this, &TCmdQForm::ClearButtonClick);
    connect(RefreshButton, &QPushButton::clicked, this, &TCmdQForm::Refresh);
    connect(WithdrawButton, &QPushButton::clicked, this, &TCmdQForm::WithdrawButtonClick);
    connect(Grid, &QTableWidget::itemSelectionChanged, this, &TCmdQForm::selectionChanged);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::close);
}

void TCmdQForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    WithdrawButton->setVisible(bool(Withdraw));
    Refresh();
    // The list has the keyboard: a row is chosen with the arrow keys.
    Grid->setFocus();
}

// Runs on each selection change and at the end of Refresh. A current row can remain without being
// selected, hence the extra question to the selection model.
void TCmdQForm::selectionChanged()
{
    const int row = Grid->currentRow();
    WithdrawButton->setEnabled(Withdraw && row >= 0 && row < rows_.size() && Grid->selectionModel()->hasSelection() &&
                               rows_.at(row).Withdrawable());
}

// Checks the same conditions again instead of relying on the button's state. A refusal reads the
// list anew, since the row shown may be out of date.
void TCmdQForm::WithdrawButtonClick()
{
    const int row = Grid->currentRow();
    if (!Withdraw || row < 0 || row >= rows_.size() || !rows_.at(row).Withdrawable()) return;
    WithdrawButton->setEnabled(false);
    // The row says what the server answers once it has.
    if (Withdraw(rows_.at(row).Number)) Grid->setItem(row, 3, new QTableWidgetItem(QStringLiteral("Withdrawing")));
    else Refresh();
}

void TCmdQForm::Refresh()
{
    // The row in hand stays chosen when the list is read again.
    const QString chosen = Grid->currentRow() >= 0 && Grid->currentRow() < rows_.size() ? rows_.at(Grid->currentRow()).Number : QString();
    // The chosen job's number has to be taken before this line replaces rows_. The rows are in
    // place before the grid is touched, so a selection signal during filling already sees the new
    // list.
    rows_ = ReadCmdList(db_);
    const QList<TCmdListRow> &rows = rows_;
    Grid->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QString cells[] = {rows[r].Device, rows[r].Command, rows[r].Data, rows[r].Status};
        for (int c = 0; c < 4; ++c) Grid->setItem(r, c, new QTableWidgetItem(cells[c]));
        // Found by number, not by position: if the chosen job was in row 4 and two jobs above it
        // are gone, it is selected again in row 2.
        if (!chosen.isEmpty() && rows[r].Number == chosen) Grid->selectRow(r);
    }
    // The first row is chosen when none was.
    if (!rows.isEmpty() && !Grid->selectionModel()->hasSelection()) Grid->selectRow(0);
    // Called directly because the same row may stay selected without any signal while its job can
    // no longer be withdrawn.
    selectionChanged();
}

void TCmdQForm::ClearButtonClick()
{
    // Works on the database, not on the grid, so the list must be read again to show the result.
    ClearCompletedJobs(db_);
    Refresh();
}
