#pragma once
// "Reader's Pin Codes": a reader's PIN codes with the time zone of each and the PIN
// length; TPinCodes does the work.

#include "readers/PinCodes.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class StationDb;

class TPinCodeDlg : public QDialog {
    Q_OBJECT
public:
    TPinCodeDlg(StationDb &db, const QString &tag, QWidget *parent = nullptr);

    QList<QLabel *> RowLabels;
    QList<QLineEdit *> CodeEdits;
    QList<QComboBox *> ZoneCombos;
    QLabel *LengthLabel;
    QPushButton *UpButton, *DownButton, *DetailButton, *UpdateButton, *CloseButton;

    TPinCodes &Data() { return data_; }
    // Refits every code edit to the length.
    void ShowLength();
    void SpinUpClick();
    void SpinDownClick();
    void UpdateButtonClick();
    void DetailButtonClick();

private:
    StationDb &db_;
    TPinCodes data_;
    int row_ = 0;
};
