#include "readers/forms/CmdQForm.h"

#include "readers/CmdList.h"

#include <QHBoxLayout>
#include <QHeaderView>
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
    for (int i = 0; i < 4; ++i) Grid->setColumnWidth(i, widths[i]);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ClearButton = new QPushButton(QStringLiteral("Clear Completed Jobs"), this);
    CloseButton = new QPushButton(QStringLiteral("&Close"), this);
    RefreshButton = new QPushButton(QStringLiteral("Refresh"), this);
    RefreshButton->setVisible(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ClearButton);
    buttons->addStretch();
    buttons->addWidget(RefreshButton);
    buttons->addWidget(CloseButton);
    auto *top = new QVBoxLayout(this);
    top->addWidget(Grid);
    top->addLayout(buttons);
    resize(470, 320);
    connect(ClearButton, &QPushButton::clicked, this, &TCmdQForm::ClearButtonClick);
    connect(RefreshButton, &QPushButton::clicked, this, &TCmdQForm::Refresh);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::close);
}

void TCmdQForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    Refresh();
}

void TCmdQForm::Refresh()
{
    const QList<TCmdListRow> rows = ReadCmdList(db_);
    Grid->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QString cells[] = {rows[r].Device, rows[r].Command, rows[r].Data, rows[r].Status};
        for (int c = 0; c < 4; ++c) Grid->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
}

void TCmdQForm::ClearButtonClick()
{
    ClearCompletedJobs(db_);
    Refresh();
}
