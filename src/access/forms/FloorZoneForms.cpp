/*
 * Edits floor zones, each a name with four from/to floor ranges, and offers a second window to
 * find one by name. The main form works on list_, a copy of the stored zones, with current_ as the
 * index of the one shown, or -1 when there is none. Adding sets inserting_ and keeps the proposed
 * zone in pending_ until it is stored or cancelled. After a successful store or delete the list is
 * read again and MoveTo shows a zone from it, while Protect2Fz sets which controls can be used.
 */
#include "access/forms/FloorZoneForms.h"

#include "comm/forms/WindowLineJob.h"

#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/ReportWindows.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "platform/forms/ModalDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include "core/StationRole.h"

namespace {
using station_role::serverKind;
} // namespace

TFlrZoneForm::TFlrZoneForm(StationDb &db, QWidget *parent) : QDialog(parent), db_(db), zones_(db, serverKind())
{
    setWindowTitle(InIntern(27, QStringLiteral("Floor Zone")));
    NameEdit = new QLineEdit(this);
    NameEdit->setMaxLength(12);
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(InIntern(164, QStringLiteral("Floor Zone Name:")), this), 0, 0);
    grid->addWidget(NameEdit, 0, 1, 1, 2);
    grid->addWidget(new QLabel(InIntern(174, QStringLiteral("Set#")), this), 1, 0);
    grid->addWidget(new QLabel(InIntern(175, QStringLiteral("From Floor#")), this), 1, 1);
    grid->addWidget(new QLabel(InIntern(176, QStringLiteral("To Floor#")), this), 1, 2);
    for (int set = 0; set < 4; ++set) {
        // Rows 0 and 1 hold the name and the headings, so set 0 starts at row 2. The captions use
        // the text numbers 177 to 180.
        grid->addWidget(new QLabel(InIntern(177 + set, QString::number(set + 1)), this), set + 2, 0);
        for (int side = 0; side < 2; ++side) {
            auto *e = new QLineEdit(this);
            // In a Qt mask "0" is a digit that may be left out, so a floor can stay blank, and
            // text() then returns it without the blank characters.
            e->setInputMask(QStringLiteral("00;_"));
            // From and to alternate in one array: the third set's "to" field is 2 * 2 + 1 = 5.
            // Shown and showZone rely on this order matching Ranges.
            RangeEdits[set * 2 + side] = e;
            grid->addWidget(e, set + 2, side + 1);
        }
    }
    auto button = [this](const QString &text) { return new QPushButton(text, this); };
    PriorButton = button(QStringLiteral("<"));
    NextButton = button(QStringLiteral(">"));
    AddButton = button(InIntern(63, QStringLiteral("&Add")));
    DelButton = button(InIntern(58, QStringLiteral("&Del")));
    UpdateButton = button(InIntern(132, QStringLiteral("&Update")));
    ReportButton = button(InIntern(5, QStringLiteral("Re&port")));
    CloseButton = button(InIntern(41, QStringLiteral("Clos&e")));
    BrowseButton = button(InIntern(181, QStringLiteral("Bro&wse..")));
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {PriorButton, NextButton, AddButton, DelButton, UpdateButton, ReportButton, CloseButton, BrowseButton})
        buttons->addWidget(b);
    auto *v = new QVBoxLayout(this);
    v->addLayout(grid);
    v->addLayout(buttons);
    // Prior and Next stand still while a zone is being added, as moving would overwrite the typed
    // draft. They stop at the ends of the list and do not wrap around.
    connect(PriorButton, &QPushButton::clicked, this, [this] {
        if (!inserting_ && current_ > 0) MoveTo(list_[current_ - 1].Name);
    });
    connect(NextButton, &QPushButton::clicked, this, [this] {
        if (!inserting_ && current_ + 1 < list_.size()) MoveTo(list_[current_ + 1].Name);
    });
    connect(AddButton, &QPushButton::clicked, this, &TFlrZoneForm::AddButtonClick);
    connect(DelButton, &QPushButton::clicked, this, &TFlrZoneForm::DelButtonClick);
    connect(UpdateButton, &QPushButton::clicked, this, &TFlrZoneForm::UpdateButtonClick);
    connect(ReportButton, &QPushButton::clicked, this, &TFlrZoneForm::ReportButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &TFlrZoneForm::CloseButtonClick);
    connect(BrowseButton, &QPushButton::clicked, this, &TFlrZoneForm::BrowseButtonClick);
    // Comes last because MoveTo fills the fields and sets the buttons created above.
    list_ = zones_.Zones();
    MoveTo(list_.isEmpty() ? QString() : list_.first().Name);
}

TFloorZone TFlrZoneForm::Shown() const
{
    // Starts from the whole stored or proposed zone, so that what has no field here, such as FzNo,
    // is kept; only the name and the ranges are then taken from the window.
    TFloorZone z = inserting_ ? pending_ : (current_ >= 0 ? list_[current_] : TFloorZone{});
    z.Name = NameEdit->text().trimmed();
    for (int i = 0; i < 8; ++i) z.Ranges[i] = RangeEdits[i]->text();
    return z;
}

void TFlrZoneForm::showZone(const TFloorZone &z)
{
    NameEdit->setText(z.Name);
    for (int i = 0; i < 8; ++i) RangeEdits[i]->setText(z.Ranges[i]);
}

// Finds the zone by name, ignoring case, because an index may no longer fit once the list has been
// read again. An unknown or empty name falls back to the first zone; an empty list leaves current_
// at -1 and the fields blank. The name of a stored zone is read-only.
void TFlrZoneForm::MoveTo(const QString &name)
{
    current_ = -1;
    for (int i = 0; i < list_.size(); ++i)
        if (list_[i].Name.compare(name, Qt::CaseInsensitive) == 0) current_ = i;
    if (current_ < 0 && !list_.isEmpty()) current_ = 0;
    showZone(current_ >= 0 ? list_[current_] : TFloorZone{});
    NameEdit->setReadOnly(true);
    Protect2Fz();
}

void TFlrZoneForm::Protect2Fz()
{
    // The tests before the call also guard the index: list_ is not touched while current_ is -1. A
    // draft is never locked, whatever zone was shown before it.
    const bool locked = !inserting_ && current_ >= 0 && TFloorZones::Protect2Fz(list_[current_].FzNo);
    DelButton->setEnabled(!locked && !inserting_ && current_ >= 0);
    UpdateButton->setEnabled(inserting_ || (!locked && current_ >= 0));
    NameEdit->setEnabled(!locked);
    for (QLineEdit *e : RangeEdits) e->setEnabled(!locked);
    AddButton->setEnabled(!inserting_);
    ReportButton->setEnabled(!inserting_);
    CloseButton->setText(inserting_ ? InIntern(14, QStringLiteral("Canc&el")) : InIntern(41, QStringLiteral("Clos&e")));
}

void TFlrZoneForm::setInserting(bool on)
{
    // Set first, since Protect2Fz reads the flag to choose the buttons and the Cancel or Close
    // caption.
    inserting_ = on;
    NameEdit->setReadOnly(!on);
    Protect2Fz();
}

void TFlrZoneForm::AddButtonClick()
{
    TFloorZone z;
    // Without a proposal the form stays as it was. current_ is left alone in either case, so that
    // Cancel can return to the zone shown before.
    if (!zones_.Propose(z)) return;
    pending_ = z;
    showZone(z);
    setInserting(true);
    NameEdit->setFocus();
}

void TFlrZoneForm::UpdateButtonClick()
{
    // Read from the fields once and captured by value, so the job stores what was shown at the
    // click even if the fields change before it runs.
    const TFloorZone z = Shown();
    // A new zone is held by no lift yet: only a stored zone's change is sent.
    if (inserting_) update(z, true);
    else work_.Run(Line, QStringLiteral("floor zone update ") + z.Name, [this, z] { update(z, false); });
}

void TFlrZoneForm::update(const TFloorZone &z, bool isNew)
{
    // On failure the fields and inserting_ stay as they are, so the user can correct the entry and
    // try again.
    if (!zones_.Update(z, isNew)) {
        if (isNew) NameEdit->setFocus();
        return;
    }
    // Cleared before MoveTo, whose call to Protect2Fz would otherwise still set the buttons for a
    // draft.
    inserting_ = false;
    list_ = zones_.Zones();
    MoveTo(z.Name);
}

void TFlrZoneForm::DelButtonClick()
{
    if (inserting_ || current_ < 0) return;
    if (!zones_.Delete(list_[current_].Name)) return;
    const int at = current_;
    list_ = zones_.Zones();
    // The zone that moved up into the deleted one's place is shown, or the new last one. With five
    // zones, deleting index 4 leaves four and shows qMin(4, 3) = 3; deleting index 1 shows index 1
    // again.
    MoveTo(list_.isEmpty() ? QString() : list_[qMin(at, int(list_.size()) - 1)].Name);
}

void TFlrZoneForm::CloseButtonClick()
{
    // While adding, this button is Cancel: it drops the draft and shows the former zone again.
    // Only a click outside adding closes the form.
    if (inserting_) {
        inserting_ = false;
        MoveTo(current_ >= 0 ? list_[current_].Name : QString());
        return;
    }
    accept();
}

void TFlrZoneForm::BrowseButtonClick()
{
    TLocateFzForm dlg(list_, NameEdit->text(), this);
    // The dialog hands back its choice in SearchEdit, so a typed name that matches no zone takes
    // MoveTo's fallback to the first one.
    if (ShowModal(dlg) == QDialog::Accepted) MoveTo(dlg.SearchEdit->text().trimmed());
}

void TFlrZoneForm::ReportButtonClick()
{
    if (IReportWindows *reports = Service<IReportWindows>()) reports->OpenReportSelection(InIntern(439, QStringLiteral("Floor Zone Report")), 7, QStringLiteral("Tag_Name"),
                                     serverKind() ? QStringLiteral("select * from flrzone order by tag_name") : QStringLiteral("flrzone"));
}

TLocateFzForm::TLocateFzForm(const QList<TFloorZone> &zones, const QString &name, QWidget *parent)
    : QDialog(parent), searchable_(!serverKind())
{
    setWindowTitle(InIntern(134, QStringLiteral("Locate Floor Zone")));
    // Column 0 is the name, 1 to 8 are the ranges and 9 is FzNo, so Ranges[5], the third "to",
    // stands in column 6.
    Grid = new QTableWidget(int(zones.size()), 10, this);
    QStringList titles{InIntern(164, QStringLiteral("Tag Name"))};
    for (int set = 1; set <= 4; ++set)
        titles << InIntern(175, QStringLiteral("From%1").arg(set)) << InIntern(176, QStringLiteral("To%1").arg(set));
    titles << InIntern(721, QStringLiteral("FzNo"));
    Grid->setHorizontalHeaderLabels(titles);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int r = 0; r < zones.size(); ++r) {
        Grid->setItem(r, 0, new QTableWidgetItem(zones[r].Name));
        for (int i = 0; i < 8; ++i) Grid->setItem(r, i + 1, new QTableWidgetItem(zones[r].Ranges[i]));
        Grid->setItem(r, 9, new QTableWidgetItem(zones[r].FzNo));
    }
    SearchEdit = new QLineEdit(name, this);
    OKButton = new QPushButton(InIntern(54, QStringLiteral("OK")), this);
    CancelButton = new QPushButton(InIntern(14, QStringLiteral("Cancel")), this);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(InIntern(134, QStringLiteral("Search for")), this));
    row->addWidget(SearchEdit, 1);
    row->addWidget(OKButton);
    row->addWidget(CancelButton);
    auto *v = new QVBoxLayout(this);
    v->addWidget(Grid, 1);
    v->addLayout(row);
    connect(OKButton, &QPushButton::clicked, this, &TLocateFzForm::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(Grid, &QTableWidget::cellDoubleClicked, this, &TLocateFzForm::OKButtonClick);
    // Local tables: typing moves to the nearest name at or after the text, moving in the
    // grid copies the name into the field.
    connect(SearchEdit, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (!searchable_) return;
        // Takes the first row not below the text, which relies on the zones being in ascending
        // name order: with Attic, Lobby and Roof, typing "k" goes to Lobby. When no name is that
        // high, the current row stays.
        for (int r = 0; r < Grid->rowCount(); ++r)
            if (Grid->item(r, 0)->text().compare(text, Qt::CaseInsensitive) >= 0) {
                // Makes the jump silent: no currentCellChanged reaches the handler below while the
                // user is typing.
                const QSignalBlocker block(Grid);
                Grid->setCurrentCell(r, 0);
                break;
            }
    });
    connect(Grid, &QTableWidget::currentCellChanged, this, [this](int row) {
        // Copies only when the user moves within the grid itself. setText does not emit
        // textEdited, so this cannot start the search above again.
        if (searchable_ && row >= 0 && Grid->hasFocus()) SearchEdit->setText(Grid->item(row, 0)->text());
    });
}

void TLocateFzForm::OKButtonClick()
{
    // A current row wins over the typed text, so "k" with Lobby selected returns Lobby. With no
    // row selected the text is returned as typed.
    if (Grid->currentRow() >= 0) SearchEdit->setText(Grid->item(Grid->currentRow(), 0)->text());
    accept();
}
