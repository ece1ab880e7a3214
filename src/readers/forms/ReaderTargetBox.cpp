/*
 * Keeps the operator's choice of where a reader command goes and hands it out through Choice. The
 * text of ReaderLabel is the one record of the reader, even in mode 2 where the label is hidden
 * and the list stands in its place. Picks in the list, the two boxes and the selection dialog end
 * in TargetChanged, so an owner can follow them through that one signal. The ticks of single
 * readers are not kept here: TSelRdrDlg writes them to the database.
 */
#include "readers/forms/ReaderTargetBox.h"

#include "core/LocalText.h"
#include "core/StationDb.h"
#include "platform/Query.h"
#include "platform/forms/ModalDialog.h"
#include "readers/forms/SelRdrDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

TReaderTargetBox::TReaderTargetBox(StationDb &db, const QString &initialTag, bool offerAll, QWidget *parent)
    : QGroupBox(InIntern(108, QStringLiteral("Send to")), parent), db_(db), offerAll_(offerAll)
{
    setObjectName(QStringLiteral("SendToGroup"));
    ReaderNameCaption = new QLabel(InIntern(60, QStringLiteral("Reader Name")), this);
    ReaderNameCaption->setGeometry(8, 20, 90, 20);
    ReaderLabel = new QLabel(initialTag, this);
    ReaderLabel->setGeometry(104, 20, 150, 20);
    ReaderCombo = new QComboBox(this);
    ReaderCombo->setGeometry(104, 20, 150, 22);
    TQuery q(db_.Database1.DatabaseName);
    // A failed query leaves the list empty and the label as it was given. Tags are trimmed because
    // findText compares whole texts: a padded "R1  " would not be found as "R1".
    if (db_.RunSQL(q, QStringLiteral("select tag_name from rdrmain order by tag_name"), true))
        for (q.First(); !q.Eof(); q.Next()) ReaderCombo->addItem(q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed());
    if (ReaderCombo->count() > 0 && initialTag == QLatin1String("Unknown")) ReaderLabel->setText(ReaderCombo->itemText(0));
    AllBox = new QCheckBox(InIntern(109, QStringLiteral("All Readers")), this);
    AllBox->setGeometry(8, 48, 120, 20);
    SelectiveBox = new QCheckBox(InIntern(110, QStringLiteral("Selective Readers")), this);
    SelectiveBox->setGeometry(136, 48, 130, 20);
    SelectiveButton = new QPushButton(InIntern(110, QStringLiteral("Selective Readers")), this);
    SelectiveButton->setGeometry(136, 72, 130, 24);
    AllBox->setVisible(offerAll_);
    // activated comes from the user's pick only, so setCurrentIndex in SetReader does not lead
    // back here.
    connect(ReaderCombo, &QComboBox::activated, this, [this](int i) {
        if (mode_ == 2 && i >= 0) ReaderLabel->setText(ReaderCombo->itemText(i));
        Q_EMIT TargetChanged();
    });
    // clicked, unlike toggled, is not sent by setChecked. Clearing the other box therefore does
    // not run its handler, and one click gives one TargetChanged.
    connect(AllBox, &QCheckBox::clicked, this, [this](bool on) {
        if (on) SelectiveBox->setChecked(false);
        applyVisibility();
        Q_EMIT TargetChanged();
    });
    connect(SelectiveBox, &QCheckBox::clicked, this, [this](bool on) {
        if (on) AllBox->setChecked(false);
        applyVisibility();
        Q_EMIT TargetChanged();
    });
    connect(SelectiveButton, &QPushButton::clicked, this, &TReaderTargetBox::SelectiveButtonClick);
    applyVisibility();
}

// A mode other than 1 counts as 2, so a Tag of 0 also gives the list.
void TReaderTargetBox::ApplyMode(int mode)
{
    mode_ = mode == 1 ? 1 : 2;
    // In mode 2 the label follows the list: a tag the list does not hold gives way to its first.
    if (mode_ == 2) SetReader(ReaderCombo->findText(ReaderLabel->text()) < 0 && ReaderCombo->count() > 0 ? ReaderCombo->itemText(0)
                                                                                                         : ReaderLabel->text());
    applyVisibility();
}

// Mode 1 shows the label alone. Mode 2 shows the list until a box is ticked; then the list and its
// caption both go, since no single reader is meant.
void TReaderTargetBox::applyVisibility()
{
    const bool choose = mode_ == 2;
    const bool oneReader = !AllBox->isChecked() && !SelectiveBox->isChecked();
    AllBox->setVisible(choose && offerAll_);
    SelectiveBox->setVisible(choose);
    SelectiveButton->setVisible(choose);
    ReaderCombo->setVisible(choose && oneReader);
    ReaderLabel->setVisible(!choose);
    ReaderNameCaption->setVisible(oneReader);
}

// A tag missing from the list still shows in the label, and the list keeps its old entry.
// TargetChanged is not emitted, so a caller that needs it must act itself.
void TReaderTargetBox::SetReader(const QString &tag)
{
    ReaderLabel->setText(tag);
    const int i = ReaderCombo->findText(tag);
    if (i >= 0) ReaderCombo->setCurrentIndex(i);
}

QString TReaderTargetBox::Reader() const { return ReaderLabel->text(); }

// The boxes keep their ticks when mode 1 hides them, so the mode is tested as well: with "All
// Readers" ticked and mode 1, AllReaders is still false. Tag is filled in every case.
TTargetChoice TReaderTargetBox::Choice() const
{
    TTargetChoice c;
    c.Tag = ReaderLabel->text();
    c.AllReaders = offerAll_ && mode_ == 2 && AllBox->isChecked();
    c.SelectedOnly = mode_ == 2 && SelectiveBox->isChecked();
    return c;
}

void TReaderTargetBox::SelectiveButtonClick()
{
    QWidget *dialog = window();
    dialog->hide();
    TSelRdrDlg sel(db_, dialog);
    // Must be set before the dialog is shown, since its first FormShow builds the selection from
    // Tag.
    sel.Tag = SelSelected;
    ShowModal(sel);
    dialog->show();
    applyVisibility();
    // Sent after a cancel too, because the dialog's result is not looked at.
    Q_EMIT TargetChanged();
}
