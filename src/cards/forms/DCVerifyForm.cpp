/*
 * Lists the controllers by name, runs a duplicate-card retrieve or rectify for the chosen one, and
 * shows the resulting comparison as a six-column grid. FormShow fills the controller box and
 * passes the choice to verify_, which holds the rows. Both buttons go through onLine, which hands
 * the work to work_ as a job and redraws the grid from verify_.Rows when the job has run. The grid
 * is a copy of those rows, so ShowRows must follow each change to them.
 */
#include "cards/forms/DCVerifyForm.h"

#include "comm/forms/WindowLineJob.h"
#include "core/Logger.h"
#include "platform/MessageBox.h"
#include "platform/Query.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TDCVerifyForm::TDCVerifyForm(StationDb &db, TUserCommands *commands, const QString &preselected, QWidget *parent)
    : TFormBase(parent), db_(db), verify_(db, commands), preselected_(preselected)
{
    setObjectName(QStringLiteral("DCVerifyForm"));
    setWindowTitle(QStringLiteral("MIFARE Dup.Card Verification"));
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Controller:"), this));
    ControllerBox = new QComboBox(this);
    top->addWidget(ControllerBox, 1);
    Button2 = new QPushButton(QStringLiteral("Retrieve"), this);
    Button1 = new QPushButton(QStringLiteral("Rectify"), this);
    top->addWidget(Button2);
    top->addWidget(Button1);
    layout->addLayout(top);
    Grid = new QTableWidget(0, 6, this);
    Grid->setHorizontalHeaderLabels({QStringLiteral("No."), QStringLiteral("Master.ID"), QStringLiteral("Master.Card"),
                                     QStringLiteral("Controller.ID"), QStringLiteral("Controller.Card"), QStringLiteral("Remark")});
    const int widths[] = {30, 80, 80, 80, 80, 120};
    for (int c = 0; c < 6; ++c) Grid->setColumnWidth(c, widths[c]);
    Grid->verticalHeader()->hide();
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(Grid);
    connect(Button2, &QPushButton::clicked, this, &TDCVerifyForm::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &TDCVerifyForm::Button1Click);
    // Keeps verify_ in step with the box, also for the changes FormShow makes while it refills the
    // list.
    connect(ControllerBox, &QComboBox::currentTextChanged, this, [this](const QString &t) { verify_.Controller = t; });
}

void TDCVerifyForm::FormShow()
{
    try {
        ControllerBox->clear();
        TQuery q(db_.Database1.DatabaseName);
        if (db_.RunSQL(q, QStringLiteral("select tag_name from rdrmain order by tag_name"), true))
            for (q.First(); !q.Eof(); q.Next()) ControllerBox->addItem(q.Fields(0).AsString().trimmed());
        const int at = ControllerBox->findText(preselected_);
        // A preselected name missing from the list gives -1 from findText and falls back to the
        // first controller; an empty list leaves nothing selected.
        ControllerBox->setCurrentIndex(at >= 0 ? at : (ControllerBox->count() > 0 ? 0 : -1));
        // Set by hand as well, because the box sends no signal when its text ends up the same as
        // before.
        verify_.Controller = ControllerBox->currentText();
        verify_.Show();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MDC.Show>") + QString::fromUtf8(e.what()));
    }
    // Outside the try block, so the grid is drawn even when the query or the comparison threw.
    ShowRows();
}

// The grid has as many entry rows as the comparison, however many that is.
void TDCVerifyForm::ShowRows()
{
    const QVector<TDupRow> &rows = verify_.Rows;
    Grid->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const TDupRow &d = rows[r];
        const QString cells[] = {d.no, d.masterId, d.masterCard, d.ctrlId, d.ctrlCard, d.remark};
        // The table owns its items and deletes the one it replaces, so redrawing leaks nothing.
        for (int c = 0; c < 6; ++c) Grid->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
}

void TDCVerifyForm::Button2Click() { onLine(QStringLiteral("MIFARE retrieve "), &TDupCardVerify::Retrieve); }

void TDCVerifyForm::Button1Click() { onLine(QStringLiteral("MIFARE rectify "), &TDupCardVerify::Rectify); }

void TDCVerifyForm::onLine(const QString &what, QString (TDupCardVerify::*run)())
{
    // The controller chosen when the button was clicked is the one the job asks.
    work_.Run(Line, what + verify_.Controller, [this, run, controller = verify_.Controller] {
        // The box may have changed verify_.Controller since the click, so the captured name is put
        // back before the run.
        verify_.Controller = controller;
        const QString message = (verify_.*run)();
        ShowRows();
        if (!message.isEmpty()) MsgBox::Inform(windowTitle(), message);
    });
}
