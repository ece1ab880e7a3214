/*
 * Builds a dialog that lists the points of three database tables, one grid per table, with one
 * grid shown at a time. The constructor fills the grids once, and the radio buttons then only
 * switch which is visible. A double click stores the row's tag in LocatePointTag and passes it to
 * the ShowFinger callback. A non-empty tag is what tells both ways of closing that HideFinger is
 * due.
 */
#include "console/map/forms/MapLocateForm.h"

#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/ReportWindows.h"
#include "core/StationDb.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "platform/Query.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace map_locate {
// Indexed by kind, in the same order as kGridNames, the radio button ids and Grids; a change of
// order in one must be made in all.
const char *const kTables[] = {"rdrmain", "input", "output"};
const char *const kGridNames[] = {"DBGrid1", "DBGrid2", "DBGrid3"};
} // namespace map_locate

using namespace map_locate;

TmaplstrdForm::TmaplstrdForm(StationDb &db, QWidget *parent) : QDialog(parent), db_(db)
{
    setObjectName(QStringLiteral("TmaplstrdForm"));
    setWindowTitle(InIntern(222, QStringLiteral("Locate Points")));
    // CustomizeWindowHint drops the default title bar controls, so with only the title asked for
    // there is no close button in the bar.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(476, 212);
    auto *outer = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    RadioGroup1 = new QButtonGroup(this);
    top->addWidget(new QLabel(InIntern(223, QStringLiteral(" Type of Point ")), this));
    const QString kinds[] = {InIntern(84, QStringLiteral("Readers")), InIntern(42, QStringLiteral("Sensors")), InIntern(43, QStringLiteral("Outputs"))};
    for (int i = 0; i < 3; ++i) {
        auto *b = new QRadioButton(kinds[i], this);
        // The id is the kind itself, so idClicked can feed ChooseKind directly and checkedId can
        // serve as Kind.
        RadioGroup1->addButton(b, i);
        top->addWidget(b);
    }
    AnchorCbox = new QCheckBox(InIntern(224, QStringLiteral("  Anchored")), this);
    AnchorCbox->setObjectName(QStringLiteral("AnchorCbox"));
    top->addWidget(AnchorCbox);
    outer->addLayout(top);
    const QStringList titles{InIntern(164, QStringLiteral("Tag Name")), InIntern(165, QStringLiteral("Description")),
                             InIntern(226, QStringLiteral("Logical Point")), InIntern(213, QStringLiteral("Floor Plan"))};
    for (int k = 0; k < 3; ++k) {
        auto *g = new QTableWidget(0, 4, this);
        g->setObjectName(QLatin1String(kGridNames[k]));
        g->setHorizontalHeaderLabels(titles);
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        g->setSelectionBehavior(QAbstractItemView::SelectRows);
        g->verticalHeader()->hide();
        // Each grid's connection captures its own k, since the signal carries only the row and
        // column.
        connect(g, &QTableWidget::cellDoubleClicked, this, [this, k](int row, int) { GridDblClick(k, row); });
        outer->addWidget(g);
        // Stored before the fill, which finds its grid through this array.
        Grids[size_t(k)] = g;
        fill(k);
    }
    auto *buttons = new QHBoxLayout;
    Button1 = new QPushButton(InIntern(5, QStringLiteral("Print")), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(InIntern(41, QStringLiteral("Close")), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    outer->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &TmaplstrdForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TmaplstrdForm::Button2Click);
    connect(RadioGroup1, &QButtonGroup::idClicked, this, &TmaplstrdForm::ChooseKind);
    // Comes last because it touches all three grids; setting the check from code does not emit
    // idClicked, so ChooseKind is not entered again.
    ChooseKind(0);
}

// Appends without clearing, so a second call for the same kind would double its rows. A failed
// query leaves the grid empty, and an exception is logged and keeps the rows added so far.
void TmaplstrdForm::fill(int kind)
{
    QTableWidget *g = Grids[size_t(kind)];
    try {
        TQuery q(db_.Query1.DatabaseName);
        // A table name cannot be a bound parameter, so it is joined in from kTables; kind must be
        // 0 to 2.
        if (!db_.RunSQL(q, QStringLiteral("select Tag_Name, Description, Logical_Point, Floor_Plan from ") + QLatin1String(kTables[kind])
                               + QStringLiteral(" order by tag_name"), {}, true))
            return;
        for (; !q.Eof(); q.Next()) {
            const int row = g->rowCount();
            g->insertRow(row);
            // The select's column order matches the header titles, and column 0 must stay the tag
            // because GridDblClick reads it there.
            for (int c = 0; c < 4; ++c) g->setItem(row, c, new QTableWidgetItem(q.Fields(c).AsString().trimmed()));
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MapLocate.Fill> ") + QString::fromLocal8Bit(e.what()));
    }
}

void TmaplstrdForm::ChooseKind(int kind)
{
    if (QAbstractButton *b = RadioGroup1->button(kind)) b->setChecked(true);
    // A kind outside 0 to 2 would hide all the grids.
    for (int k = 0; k < 3; ++k) Grids[size_t(k)]->setVisible(k == kind);
}

// With no button checked, checkedId is -1 and the result is 0, the readers.
int TmaplstrdForm::Kind() const { return qMax(0, RadioGroup1->checkedId()); }

void TmaplstrdForm::GridDblClick(int kind, int row)
{
    const QTableWidgetItem *item = Grids[size_t(kind)]->item(row, 0);
    if (!item) return;
    LocatePointTag = item->text();
    if (ShowFinger) ShowFinger(LocatePointTag);
    // Unless anchored, the dialog moves to a fixed position after each locate.
    if (!AnchorCbox->isChecked()) move(320, 350);
}

void TmaplstrdForm::Button1Click()
{
    // The listings are the report windows'.
    IReportWindows *reports = Service<IReportWindows>();
    if (!reports) return;
    switch (Kind()) {
    case 1: reports->OpenSensorReport(); break;
    case 2: reports->OpenOutputReport(); break;
    default: reports->OpenReaderSummaryReport(); break;
    }
}

void TmaplstrdForm::Button2Click()
{
    // HideFinger runs only if a row was chosen; clearing the tag afterwards keeps a later close
    // from ending the same locate twice.
    if (!LocatePointTag.isEmpty() && HideFinger) HideFinger();
    LocatePointTag.clear();
    accept();
}

void TmaplstrdForm::reject()
{
    // Escape ends a locate as Close does.
    if (!LocatePointTag.isEmpty() && HideFinger) HideFinger();
    LocatePointTag.clear();
    QDialog::reject();
}
