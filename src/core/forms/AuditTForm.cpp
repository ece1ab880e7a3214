/*
 * Shows one month of audit rows in a grid and prints the listing of them. Opening the window and
 * Refresh both go through readMonth, which has the view load its rows and then has fillGrid copy
 * them into cells, both reporting through one TLongWork. Events run between the steps, so buttons
 * can be pressed during a read; the running state and the disabled buttons keep a second read from
 * starting. BuildReport takes its rows from the view and not from the grid, so a stopped fill has
 * to cut both to the same length.
 */
#include "core/forms/AuditTForm.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/LongWork.h"
#include "platform/BandReport.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "platform/forms/ReportPreview.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TAuditTForm::TAuditTForm(StationDb &db, QWidget *parent) : TLongWorkDialog(parent), view_(db)
{
    setWindowTitle(InIntern(747, QStringLiteral("Audit Trail")));
    Grid = new QTableWidget(0, 5, this);
    const int widths[] = {75, 60, 130, 300, 80};
    const QStringList titles{InIntern(68, QStringLiteral("Date")), InIntern(69, QStringLiteral("Time")), InIntern(74, QStringLiteral("Event")),
                             InIntern(165, QStringLiteral("Description")), InIntern(12, QStringLiteral("UserID"))};
    Grid->setHorizontalHeaderLabels(titles);
    Grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    for (int i = 0; i < 5; ++i) Grid->setColumnWidth(i, widths[i]);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->verticalHeader()->hide();
    MonthCB = new QComboBox(this);
    YearCB = new QComboBox(this);
    UserCB = new QComboBox(this);
    SortCB = new QComboBox(this);
    // Key presses on these four lists reach eventFilter, which swallows them, Tab and the arrow
    // keys included.
    for (QComboBox *c : {MonthCB, YearCB, UserCB, SortCB}) c->installEventFilter(this);
    RefreshBtn = new QPushButton(InIntern(753, QStringLiteral("R&efresh")), this);
    ReportBtn = new QPushButton(InIntern(5, QStringLiteral("&Report")), this);
    CloseBtn = new QPushButton(InIntern(41, QStringLiteral("&Close")), this);
    auto *f = new QFormLayout;
    f->addRow(InIntern(184, QStringLiteral("Month")), MonthCB);
    f->addRow(InIntern(183, QStringLiteral("Year")), YearCB);
    f->addRow(InIntern(12, QStringLiteral("User ID")), UserCB);
    f->addRow(InIntern(80, QStringLiteral("Sorted By")), SortCB);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(RefreshBtn);
    buttons->addWidget(ReportBtn);
    buttons->addWidget(CloseBtn);
    auto *bottom = new QHBoxLayout;
    bottom->addLayout(f);
    bottom->addStretch();
    bottom->addLayout(buttons);
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    auto *l = new QVBoxLayout(this);
    l->addWidget(Grid);
    l->addWidget(StatusLabel);
    l->addLayout(bottom);
    resize(700, 500);
    connect(RefreshBtn, &QPushButton::clicked, this, [this] { RefreshClick(); });
    connect(ReportBtn, &QPushButton::clicked, this, [this] { ReportClick(); });
    // While a month is read, Close stops the read instead of closing the window.
    connect(CloseBtn, &QPushButton::clicked, this, [this] {
        // This click arrives from inside readMonth, which is still on the stack, so the window has
        // to stay until it returns. The request is picked up through CancelAsked.
        if (Running()) CancelRun();
        else accept();
    });
}

bool TAuditTForm::eventFilter(QObject *watched, QEvent *event)
{
    // The lists are picked from, never typed into.
    if (event->type() == QEvent::KeyPress && qobject_cast<QComboBox *>(watched)) return true;
    return QDialog::eventFilter(watched, event);
}

void TAuditTForm::FormShow()
{
    // The lists are emptied first so that showing the window again does not double their entries.
    MonthCB->clear();
    YearCB->clear();
    for (int m = 1; m <= 12; ++m) MonthCB->addItem(QString::number(m));
    for (int y = AuditFirstYear; y <= AuditLastYear; ++y) YearCB->addItem(QString::number(y));
    UserCB->clear();
    UserCB->addItems(view_.UserIDs());
    SortCB->clear();
    SortCB->addItems(AuditSortNames());
    const QDate today = Now().date();
    // The entries were made with QString::number, so the same form finds them: March is "3", not
    // "03".
    YearCB->setCurrentText(QString::number(today.year()));
    MonthCB->setCurrentText(QString::number(today.month()));
    QString message;
    // A month without rows opens empty, without a message.
    readMonth(today.year(), today.month(), QStringLiteral("ALL"), 0, message);
}

void TAuditTForm::RefreshClick()
{
    // Events run inside a read can lead back here; two reads would share view_ and Grid.
    if (Running()) return;
    QString message;
    // False with an empty message means Close stopped the read, which the status line already
    // says, so no box appears.
    if (!readMonth(YearCB->currentText().left(4).toInt(), MonthCB->currentText().toInt(), UserCB->currentText(), SortCB->currentIndex(), message)
        && !message.isEmpty())
        MsgBox::Inform(windowTitle(), message);
}

bool TAuditTForm::readMonth(int year, int month, const QString &user, int sortIndex, QString &message)
{
    // Set before the work starts, because Close looks at Running() to choose between stopping and
    // closing.
    SetRunning(true);
    RefreshBtn->setEnabled(false);
    ReportBtn->setEnabled(false);
    TLongWork work;
    QString doing = QStringLiteral("Reading : %1");
    // doing is captured by reference, so the text changes once the fill begins: step 300 of 1200
    // then reads "Showing : 300 / 1200". With a total of 0 only the count is shown.
    work.Progress = [this, &doing](qint64 done, qint64 total) {
        StatusLabel->setText(total > 0 ? doing.arg(done) + QStringLiteral(" / ") + QString::number(total) : doing.arg(done));
        LetStationRun();
    };
    work.Cancelled = [this] { return CancelAsked(); };
    bool ok = view_.Refresh(year, month, user, sortIndex, message, &work);
    // Taken before fillGrid can change ok. A stop during the load leaves the grid as it was, while
    // a stop during the fill leaves some new rows, and the status line words the two differently.
    const bool stopped = !ok && message.isEmpty();
    if (ok) {
        doing = QStringLiteral("Showing : %1");
        ok = fillGrid(work);
    }
    if (stopped) StatusLabel->setText(QStringLiteral("Cancelled."));
    else if (!ok && message.isEmpty())
        StatusLabel->setText(QStringLiteral("Cancelled: %1 rows shown.").arg(Grid->rowCount()));
    else StatusLabel->clear();
    RefreshBtn->setEnabled(true);
    ReportBtn->setEnabled(true);
    SetRunning(false);
    return ok;
}

bool TAuditTForm::fillGrid(TLongWork &work)
{
    const qsizetype total = view_.Rows.size();
    // Going through zero rows drops the old cells, so none of the earlier rows show while the new
    // ones are put in.
    Grid->setRowCount(0);
    Grid->setRowCount(int(total));
    bool whole = true;
    for (int r = 0; r < total && whole; ++r) {
        const TAuditRow &row = view_.Rows[r];
        const QStringList cells{AuditDateText(row.ADate, YmdDates), AuditTimeText(row.ATime), row.ACode, row.ADesc, row.AUser};
        for (int c = 0; c < 5; ++c) Grid->setItem(r, c, new QTableWidgetItem(cells[c]));
        // Row r is already complete here, so a stop at r = 41 keeps 42 rows in the grid and in the
        // view.
        if (!work.Step(r + 1, total)) {
            // What is in the grid is what the listing prints.
            Grid->setRowCount(r + 1);
            view_.Rows.resize(r + 1);
            whole = false;
        }
    }
    // A column is never narrower than its title or its widest entry (the date and time
    // in the font of the screen).
    for (int c = 0; c < 5; ++c) {
        // Fitting to the contents can also shrink a column, so the width it had is the lower
        // limit: 300 stays 300 when the contents need 180 and becomes 420 when they need 420.
        const int set = Grid->columnWidth(c);
        Grid->resizeColumnToContents(c);
        Grid->setColumnWidth(c, qMax(set, Grid->columnWidth(c)));
    }
    return whole;
}

void TAuditTForm::BuildReport(TBandReport &report) const
{
    // The view fills the report first, so the fields set below have the last word.
    view_.FillReport(report, YmdDates);
    report.ProductLabel = (NetEdition || StdEdition) ? EditionName : QStringLiteral("KamuWIN");
    if (IniCfg.Naro.Header) {
        report.Header = QStringLiteral("NARO TELVI INTERNAL USE ONLY <<RESTRICTED>>");
        report.HeaderShift = 60;
    }
    if (IntlMode && LangIDs.LanguageID == 4) report.FontFamily = QStringLiteral("MS Sans Serif");
}

void TAuditTForm::ReportClick()
{
    // ReportBtn is disabled during a read, so a click cannot list a month that is half loaded.
    TBandReport report;
    BuildReport(report);
    ShowReportPreview(report, this);
}

void ShowAuditTForm(QWidget *parent, StationDb &db)
{
    // The form keeps using db while it is open, so db has to outlive this call.
    TAuditTForm f(db, parent);
    ShowModal(f);
}
