/*
 * Shows a transaction mask as a set of check boxes and turns the boxes back into a mask. The
 * caller sets ReaderTag or the text of Trans, then calls ShowValue, which loads the mask and picks
 * the buttons that fit the mode. In the reader modes Update writes the mask to the database;
 * otherwise OK only puts it into Trans for the caller to read.
 */
#include "readers/forms/RdrTransDlg.h"

#include "core/CmsgLayout.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

TRdrTransDlg::TRdrTransDlg(StationDb &db, QWidget *parent) : QDialog(parent), db_(db)
{
    setWindowTitle(InIntern(355, QStringLiteral("Reader Transactions")));
    setFixedSize(356, 330);
    const QStringList captions = MaskCaptions(IntlMode);
    for (int i = 0; i < TransMaskLength; ++i) {
        // Boxes run down two columns of fifteen: index 17 lands at x = 180 and y = 8 + 2 * 18 =
        // 44.
        Boxes[i] = new QCheckBox(captions[i], this);
        // Positions 1 to 15 on the left, 16 to 30 on the right.
        Boxes[i]->setGeometry(i < 15 ? 8 : 180, 8 + (i % 15) * 18, 168, 17);
    }
    // This edit is never shown; it only carries the mask text between the caller and the dialog.
    Trans = new QLineEdit(this);
    Trans->setVisible(false);
    SelectAllButton = new QPushButton(InIntern(320, QStringLiteral("Select All")), this);
    ClearButton = new QPushButton(InIntern(85, QStringLiteral("Clear")), this);
    UpdateButton = new QPushButton(InIntern(132, QStringLiteral("&Update")), this);
    CloseButton = new QPushButton(InIntern(41, QStringLiteral("&Close")), this);
    OKButton = new QPushButton(InIntern(54, QStringLiteral("OK")), this);
    // The four buttons land at x = 8, 94, 180 and 266. OK also sits at 266, the place of Close,
    // which works because ShowValue shows only one of the two.
    int left = 8;
    for (QPushButton *b : {SelectAllButton, ClearButton, UpdateButton, CloseButton}) {
        b->setGeometry(left, 290, 80, 25);
        left += 86;
    }
    OKButton->setGeometry(266, 290, 80, 25);
    PopupMenu = new QMenu(this);
    PopupMenu->addAction(InIntern(320, QStringLiteral("Select All")), this, [this] { SelectAll(true); });
    PopupMenu->addAction(QStringLiteral("Clear All"), this, [this] { SelectAll(false); });
    connect(SelectAllButton, &QPushButton::clicked, this, [this] { SelectAll(true); });
    connect(ClearButton, &QPushButton::clicked, this, [this] { SelectAll(false); });
    connect(UpdateButton, &QPushButton::clicked, this, &TRdrTransDlg::UpdateButtonClick);
    connect(OKButton, &QPushButton::clicked, this, &TRdrTransDlg::OKButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &TRdrTransDlg::CloseButtonClick);
    // Local tables: ticking "0 Valid Entry" puts the reader's row into editing.
    connect(Boxes[0], &QCheckBox::clicked, this, [this] {
        // The clicked signal comes from the user's own click and not from setChecked, so loading a
        // mask or using Select All does not start editing.
        if (IsReaderMaskMode(mode_) && DBType != QLatin1String("S")) setEditing(true);
    });
}

// Call this after ReaderTag or Trans is set and before the dialog is shown, since it reads them
// once. It also resets Saved and the editing flag, so the dialog can be reused for another mask.
void TRdrTransDlg::ShowValue(int mode)
{
    mode_ = mode;
    Saved = false;
    const bool readerMode = IsReaderMaskMode(mode);
    QString mask;
    if (readerMode) {
        // A reader that is not found is only logged; the boxes are then filled from whatever the
        // read left in the mask, which starts out empty.
        if (!ReadReaderMask(db_, mode, ReaderTag, mask)) DText(0, QStringLiteral("<RdrTrans> no reader ") + ReaderTag);
    } else {
        mask = Trans->text();
    }
    const TMaskBoxes boxes = MaskBoxes(mask, mode);
    for (int i = 0; i < TransMaskLength; ++i) Boxes[i]->setChecked(boxes[i]);
    if (mode == MaskLog || mode == MaskAlarm) setWindowTitle(MaskDialogCaption(mode, ReaderTag, IntlMode));
    // In the reader modes "U System User" sits outside the dialog: only Select All and
    // Clear change it there.
    if (readerMode) Boxes[TransMaskLength - 1]->move(400, Boxes[TransMaskLength - 1]->y());
    UpdateButton->setVisible(readerMode);
    UpdateButton->setEnabled(readerMode);
    CloseButton->setVisible(readerMode);
    CloseButton->setEnabled(readerMode);
    OKButton->setVisible(!readerMode);
    OKButton->setEnabled(!readerMode);
    editing_ = false;
}

void TRdrTransDlg::SelectAll(bool on)
{
    for (QCheckBox *b : Boxes) b->setChecked(on);
}

// A disabled box counts as not ticked, whatever its check mark shows.
TMaskBoxes TRdrTransDlg::ticks() const
{
    TMaskBoxes boxes{};
    for (int i = 0; i < TransMaskLength; ++i) boxes[i] = Boxes[i]->isEnabled() && Boxes[i]->isChecked();
    return boxes;
}

// While editing, the close button reads Cancel to show that leaving drops the change.
void TRdrTransDlg::setEditing(bool on)
{
    editing_ = on;
    UpdateButton->setEnabled(on);
    CloseButton->setText(on ? InIntern(14, QStringLiteral("&Cancel")) : InIntern(41, QStringLiteral("&Close")));
}

void TRdrTransDlg::UpdateButtonClick()
{
    // Saved turns true only after the write succeeded, so the caller can rely on it. A refused
    // write or an exception leaves the dialog open with the ticks as they were; the exception goes
    // to the log.
    try {
        const QString mask = MaskFromBoxes(ticks());
        if (!SaveReaderMask(db_, mode_, ReaderTag, mask)) {
            // The mask stays on view so it can be saved again.
            CMessageDlg(QStringLiteral("Reader ") + ReaderTag + QStringLiteral(" Not Updated."), CmsgOkOnly);
            return;
        }
        Saved = true;
        setEditing(false);
        accept();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RdrTrans.Update> ") + ExceptionText(e));
    }
}

void TRdrTransDlg::OKButtonClick()
{
    // The text must be set before accept, because the caller reads Trans once the dialog has
    // returned.
    Trans->setText(MaskFromBoxes(ticks()));
    accept();
}

void TRdrTransDlg::CloseButtonClick()
{
    editing_ = false;
    reject();
}

void TRdrTransDlg::PopupAt(const QPoint &globalPos) { PopupMenu->popup(globalPos + QPoint(0, 20)); }

void TRdrTransDlg::contextMenuEvent(QContextMenuEvent *event) { PopupAt(event->globalPos()); }
