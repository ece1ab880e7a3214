/*
 * Lets the operator tick readers page by page with a single set of check boxes that is reused for
 * each page. The boxes hold the ticks of the page in view, and TReaderSelection holds the rest, so
 * the boxes must be handed over before they are refilled or saved. FormShow loads the selection
 * once, TabSet1Change swaps pages, and OKButtonClick alone writes to the database.
 */
#include "readers/forms/SelRdrDlg.h"

#include "core/CmsgLayout.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTabBar>

TSelRdrDlg::TSelRdrDlg(StationDb &db, QWidget *parent) : TFormBase(parent), db_(db)
{
    setWindowTitle(InIntern(363, QStringLiteral("Select Readers")));
    setFixedSize(520, 420);
    TabSet1 = new QTabBar(this);
    TabSet1->setGeometry(8, 8, 504, 24);
    // Text 363 is the window title and the page names follow it, so page 1 uses 364.
    for (int p = 1; p <= DesignPages; ++p) TabSet1->addTab(InIntern(363 + p, QStringLiteral("Page %1").arg(p)));
    for (int j = 0; j < ReadersPerPage; ++j) {
        Boxes[j] = new QCheckBox(QStringLiteral("Reader #%1").arg(j + 1), this);
        // Boxes run down columns of 16: j = 17 is column 1, row 1, at x 134 and y 60.
        Boxes[j]->setGeometry(8 + (j / 16) * 126, 40 + (j % 16) * 20, 122, 18);
    }
    AllButton = new QPushButton(QStringLiteral("All"), this);
    NoneButton = new QPushButton(QStringLiteral("None"), this);
    OKButton = new QPushButton(InIntern(54, QStringLiteral("&OK")), this);
    CancelButton = new QPushButton(InIntern(14, QStringLiteral("&Cancel")), this);
    int left = 8;
    for (QPushButton *b : {AllButton, NoneButton, OKButton, CancelButton}) {
        b->setGeometry(left, 380, 90, 25);
        left += 100;
    }
    connect(TabSet1, &QTabBar::currentChanged, this, &TSelRdrDlg::TabSet1Change);
    connect(AllButton, &QPushButton::clicked, this, &TSelRdrDlg::AllButtonClick);
    connect(NoneButton, &QPushButton::clicked, this, &TSelRdrDlg::NoneButtonClick);
    connect(OKButton, &QPushButton::clicked, this, &TSelRdrDlg::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TSelRdrDlg::CancelButtonClick);
}

TSelRdrDlg::~TSelRdrDlg() = default;

void TSelRdrDlg::FormShow()
{
    // Shown again after a hide: the selection made stays.
    if (shown_) return;
    // Set before the load, so a load that fails is not tried again at the next show.
    shown_ = true;
    try {
        sel_ = std::make_unique<TReaderSelection>(db_, Tag);
        // Changing the tabs in code can emit currentChanged. The flag keeps TabSet1Change from
        // storing the boxes' ticks before they show a real page.
        filling_ = true;
        TabSet1->setCurrentIndex(0);
        const bool sql = DBType == QLatin1String("S");
        if (!sel_->Load(sql, IniCfg.Controllers.SelectionSort))
            CMessageDlg(QStringLiteral("Readers could not be read."), CmsgOkOnly);
        const QStringList names = sel_->PageNames();
        // Adds tabs only for pages beyond those already there: with 4 tabs and 6 names, names[4]
        // and names[5] are added.
        for (int p = TabSet1->count(); p < names.size(); ++p) TabSet1->addTab(names[p]);
        filling_ = false;
        showPage(sel_->Page(0));
    } catch (const std::exception &e) {
        // Without this reset an exception would leave the tabs dead.
        filling_ = false;
        DText(999, QStringLiteral("<SelRdr.Show> ") + ExceptionText(e));
    }
}

std::array<bool, ReadersPerPage> TSelRdrDlg::ticks() const
{
    std::array<bool, ReadersPerPage> t{};
    for (int j = 0; j < ReadersPerPage; ++j) t[j] = Boxes[j]->isChecked();
    return t;
}

// A place with no reader is hidden and gets its numbered caption back, so no tag of an earlier
// page stays behind.
void TSelRdrDlg::showPage(const TSelectionPage &page)
{
    for (int j = 0; j < ReadersPerPage; ++j) {
        Boxes[j]->setVisible(page[j].Visible);
        Boxes[j]->setText(page[j].Visible ? page[j].Tag : QStringLiteral("Reader #%1").arg(j + 1));
        Boxes[j]->setChecked(page[j].Checked);
    }
}

// ticks() is read before showPage overwrites the boxes, so the page being left keeps its changes.
// Qt reports page -1 when no tab is current.
void TSelRdrDlg::TabSet1Change(int page)
{
    if (filling_ || !sel_ || page < 0) return;
    showPage(sel_->ChangePage(ticks(), page));
}

// The boxes cover the page in view, SetAll the readers on the other pages.
void TSelRdrDlg::AllButtonClick()
{
    for (QCheckBox *b : Boxes) b->setChecked(true);
    if (sel_) sel_->SetAll(true);
}

void TSelRdrDlg::NoneButtonClick()
{
    for (QCheckBox *b : Boxes) b->setChecked(false);
    if (sel_) sel_->SetAll(false);
}

// A failed write keeps the dialog open with its ticks, so the operator can try again or cancel.
void TSelRdrDlg::OKButtonClick()
{
    if (!sel_) return;
    if (!sel_->Write(ticks())) {
        CMessageDlg(QStringLiteral("Reader selection not saved."), CmsgOkOnly);
        return;
    }
    accept();
}

void TSelRdrDlg::CancelButtonClick() { reject(); }
