#pragma once
// The "Send to" group of the reader command dialogs: the reader shown (a label, or a list
// to pick from), "All Readers" and "Selective Readers" (which exclude each other), and the
// button that opens the reader selection dialog.

#include "readers/ReaderCommand.h"

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class StationDb;

class TReaderTargetBox : public QGroupBox {
    Q_OBJECT
public:
    TReaderTargetBox(StationDb &db, const QString &initialTag, bool offerAll, QWidget *parent);

    QLabel *ReaderNameCaption, *ReaderLabel;
    QComboBox *ReaderCombo;
    QCheckBox *AllBox, *SelectiveBox;
    QPushButton *SelectiveButton;

    // Opening mode 1 (one fixed reader) or 2 (chosen in the dialog).
    void ApplyMode(int mode);
    // The reader shown; the list follows it in mode 2.
    void SetReader(const QString &tag);
    QString Reader() const;
    TTargetChoice Choice() const;
    void SelectiveButtonClick();

Q_SIGNALS:
    // The reader shown or a target box changed.
    void TargetChanged();

private:
    void applyVisibility();
    StationDb &db_;
    int mode_ = 2;
    bool offerAll_;
};
