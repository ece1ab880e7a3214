/*
 * Shows one card holder's details in a window that allows no changes. The constructor only builds
 * the widgets; the data is loaded by showEvent, so CardNumber has to be set before the window is
 * shown. LoadCardDetail fills Detail, RefreshRecordtoEdits copies it into the widgets, and the two
 * detail buttons later use the levels kept there. The four user rows take their captions from
 * Detail and disappear when a caption is empty.
 */
#include "cards/forms/CardDetailForms.h"

#include "access/AccessWindows.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Both an id and an English text are needed, as IntlMode decides at the time of the call which one
// is shown.
QString detailCaption(int id, const char *text) { return IntlMode ? GetIText(id) : QString::fromUtf8(text); }
} // namespace

TCardDetailView::TCardDetailView(StationDb &db, QChar kind, QWidget *parent) : QDialog(parent), db_(db), kind_(kind)
{
    setWindowTitle(detailCaption(23, "Card Holder"));
    auto edit = [this] {
        auto *e = new QLineEdit(this);
        e->setReadOnly(true);
        return e;
    };
    StaffEdit = edit();
    CardEdit = edit();
    NameEdit = edit();
    StartEdit = edit();
    ExpiryEdit = edit();
    DoorLevelEdit = edit();
    FloorLevelEdit = edit();
    User1Edit = edit();
    User2Edit = edit();
    User4Edit = edit();
    User3Box = new QComboBox(this);
    // Disabled because a combo box has no read-only mode like the edits; it stays so even when it
    // is made editable later.
    User3Box->setEnabled(false);
    DoorDetailButton = new QPushButton(detailCaption(62, "Detail ..."), this);
    FloorDetailButton = new QPushButton(detailCaption(62, "Detail ..."), this);
    CloseButton = new QPushButton(detailCaption(41, "&Close"), this);
    // These labels stay empty here, since their captions arrive with the loaded record.
    for (int i = 0; i < 4; ++i) UserLabel[i] = new QLabel(this);
    AreaLabel = new QLabel(this);
    TransLabel = new QLabel(this);
    Image1 = new QLabel(this);
    Image1->setFixedSize(100, 120);

    auto *grid = new QGridLayout;
    int row = 0;
    // Adds one row and moves on, so the order of the calls below is the order on screen: StaffEdit
    // lands in row 0, DoorLevelEdit in row 5 with its button in the third column, and User1Edit in
    // row 7.
    auto line = [&](QLabel *label, QWidget *w, QWidget *extra = nullptr) {
        grid->addWidget(label, row, 0);
        grid->addWidget(w, row, 1);
        if (extra) grid->addWidget(extra, row, 2);
        ++row;
    };
    line(new QLabel(detailCaption(71, "Staff #"), this), StaffEdit);
    line(new QLabel(detailCaption(70, "Card #"), this), CardEdit);
    line(new QLabel(detailCaption(75, "Name"), this), NameEdit);
    line(new QLabel(detailCaption(98, "Start"), this), StartEdit);
    line(new QLabel(detailCaption(126, "End"), this), ExpiryEdit);
    line(new QLabel(detailCaption(26, "Door Level"), this), DoorLevelEdit, DoorDetailButton);
    line(new QLabel(detailCaption(28, "Floor Level"), this), FloorLevelEdit, FloorDetailButton);
    line(UserLabel[0], User1Edit);
    line(UserLabel[1], User2Edit);
    line(UserLabel[2], User3Box);
    line(UserLabel[3], User4Edit);

    auto *location = new QGroupBox(detailCaption(127, "Location"), this);
    auto *locGrid = new QGridLayout(location);
    locGrid->addWidget(new QLabel(detailCaption(128, "Area"), location), 0, 0);
    locGrid->addWidget(AreaLabel, 0, 1);
    locGrid->addWidget(new QLabel(detailCaption(74, "Transaction"), location), 1, 0);
    locGrid->addWidget(TransLabel, 1, 1);

    auto *right = new QVBoxLayout;
    right->addWidget(Image1);
    right->addWidget(location);
    right->addStretch();
    right->addWidget(CloseButton);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(right);

    connect(CloseButton, &QPushButton::clicked, this, &TCardDetailView::CloseButtonClick);
    connect(DoorDetailButton, &QPushButton::clicked, this, [this] {
        // Detail is read at the click, so the level passed on is that of the latest load. Without
        // a published service the button does nothing.
        if (IAccessWindows *windows = Service<IAccessWindows>()) windows->OpenDoorLevels(Detail.DoorLevel);
    });
    connect(FloorDetailButton, &QPushButton::clicked, this,
            [this] {
                if (IAccessWindows *windows = Service<IAccessWindows>()) windows->OpenFloorLevels(Detail.FloorLevel);
            });
}

// Maps a caption index to its field, in the same order as UserLabel and Detail.Caption. Index 2 is
// a combo box, hence the QWidget return type, and the default branch serves index 3.
QWidget *TCardDetailView::userEdit(int i) const
{
    switch (i) {
    case 0: return User1Edit;
    case 1: return User2Edit;
    case 2: return User3Box;
    default: return User4Edit;
    }
}

void TCardDetailView::showEvent(QShowEvent *event)
{
    // Loading before the base handler means the record is read again on each show and old values
    // are replaced.
    RefreshRecordtoEdits();
    QDialog::showEvent(event);
}

void TCardDetailView::RefreshRecordtoEdits()
{
    Detail = LoadCardDetail(db_, CardNumber, kind_);
    StaffEdit->setText(Detail.Staff);
    CardEdit->setText(Detail.Card);
    NameEdit->setText(Detail.Name);
    StartEdit->setText(Detail.Start);
    ExpiryEdit->setText(Detail.Expiry);
    DoorLevelEdit->setText(Detail.DoorLevel);
    FloorLevelEdit->setText(Detail.FloorLevel);
    User1Edit->setText(Detail.Department);
    User2Edit->setText(Detail.Position);
    // Without the clear, each further load would append the same choices again.
    User3Box->clear();
    User3Box->addItems(Detail.User3List);
    User3Box->setCurrentText(Detail.User3);
    // A fixed list can only display its own entries. Made editable, the box also shows a stored
    // value that is missing from it: with the choices "A" and "B" and a value of "C", the text
    // reads "C".
    User3Box->setEditable(true);
    User3Box->setEditText(Detail.User3);
    User4Edit->setText(Detail.User4);
    for (int i = 0; i < 4; ++i) {
        // Label and field are hidden together, and set visible again if a later load brings a
        // caption.
        const bool shown = !Detail.Caption[i].isEmpty();
        UserLabel[i]->setText(Detail.Caption[i]);
        UserLabel[i]->setVisible(shown);
        userEdit(i)->setVisible(shown);
    }
    AreaLabel->setText(Detail.Area);
    TransLabel->setText(Detail.Transaction);
    // With no photo file an empty pixmap clears the picture of an earlier load. A photo of 400 x
    // 300 is fitted into the 100 x 120 label as 100 x 75.
    Image1->setPixmap(Detail.PhotoFile.isEmpty() ? QPixmap() : QPixmap(Detail.PhotoFile).scaled(Image1->size(), Qt::KeepAspectRatio));
}
