#include "core/forms/AuditTForm.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "platform/BandReport.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/forms/ReportPreview.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TAuditTForm::TAuditTForm(StationDb &db, QWidget *parent) : TFormBase(parent), view_(db)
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
    auto *l = new QVBoxLayout(this);
    l->addWidget(Grid);
    l->addLayout(bottom);
    resize(700, 500);
    connect(RefreshBtn, &QPushButton::clicked, this, [this] { RefreshClick(); });
    connect(ReportBtn, &QPushButton::clicked, this, [this] { ReportClick(); });
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
}

bool TAuditTForm::eventFilter(QObject *watched, QEvent *event)
{
    // The lists are picked from, never typed into.
    if (event->type() == QEvent::KeyPress && qobject_cast<QComboBox *>(watched)) return true;
    return QDialog::eventFilter(watched, event);
}

void TAuditTForm::FormShow()
{
    MonthCB->clear();
    YearCB->clear();
    for (int m = 1; m <= 12; ++m) MonthCB->addItem(QString::number(m));
    for (int y = AuditFirstYear; y <= AuditLastYear; ++y) YearCB->addItem(QString::number(y));
    UserCB->clear();
    UserCB->addItems(view_.UserIDs());
    SortCB->clear();
    SortCB->addItems(AuditSortNames());
    const QDate today = Now().date();
    YearCB->setCurrentText(QString::number(today.year()));
    MonthCB->setCurrentText(QString::number(today.month()));
    QString message;
    // A month without rows opens empty, without a message.
    view_.Refresh(today.year(), today.month(), QStringLiteral("ALL"), 0, message);
    fillGrid();
}

void TAuditTForm::RefreshClick()
{
    QString message;
    if (!view_.Refresh(YearCB->currentText().left(4).toInt(), MonthCB->currentText().toInt(), UserCB->currentText(), SortCB->currentIndex(), message)) {
        MsgBox::Inform(windowTitle(), message);
        return;
    }
    fillGrid();
}

void TAuditTForm::fillGrid()
{
    Grid->setRowCount(int(view_.Rows.size()));
    for (int r = 0; r < view_.Rows.size(); ++r) {
        const TAuditRow &row = view_.Rows[r];
        const QStringList cells{AuditDateText(row.ADate, YmdDates), AuditTimeText(row.ATime), row.ACode, row.ADesc, row.AUser};
        for (int c = 0; c < 5; ++c) Grid->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    // A column is never narrower than its title or its widest entry (the date and time
    // in the font of the screen).
    for (int c = 0; c < 5; ++c) {
        const int set = Grid->columnWidth(c);
        Grid->resizeColumnToContents(c);
        Grid->setColumnWidth(c, qMax(set, Grid->columnWidth(c)));
    }
}

void TAuditTForm::BuildReport(TBandReport &report) const
{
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
    TBandReport report;
    BuildReport(report);
    ShowReportPreview(report, this);
}

void ShowAuditTForm(QWidget *parent, StationDb &db)
{
    TAuditTForm f(db, parent);
    f.exec();
}
