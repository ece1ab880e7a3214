#pragma once
// "Modem Setup": the modems of remote sites and the readers each one reaches.

#include "core/forms/FormBase.h"
#include "readers/ModemSetup.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TModemForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    TModemForm(StationDb &db, TDeviceScanList *scanList, QWidget *parent = nullptr);

    TModemSetup Setup;
    // The modem the opener hands over, and the current one when the window closes.
    QString ModemTag;
    // Reloads the auto-dial list of the engine (the main form's GetAutoDialList).
    std::function<void()> ReloadAutoDialList;

    QLineEdit *TagEdit, *TelEdit, *DescEdit;
    QCheckBox *AutoCheck;
    QSpinBox *IntervalSpin, *OnlineTimeSpin;
    QRadioButton *MinutesRadio, *UntilRadio;
    QPushButton *FirstButton, *PriorButton, *NextButton, *LastButton;
    QListWidget *ReaderGrid;
    QComboBox *ReaderBox;
    QPushButton *DetailButton, *AddReaderButton, *RemoveReaderButton;
    QPushButton *AddButton, *DeleteButton, *UpdateButton, *ReportButton, *CloseButton, *BrowseButton;

    bool Editing() const { return editing_; }
    void FormShow() override;
    void GoTo(int index);
    void AddButtonClick();
    void UpdateButtonClick();
    void CloseButtonClick();
    void DeleteButtonClick();
    void AddReaderButtonClick();    // "<<"
    void RemoveReaderButtonClick(); // ">>"
    void DetailButtonClick();
    void ReportButtonClick();
    void BrowseButtonClick();

private:
    void showRow();
    void showReaders();
    void setEditing(bool on, bool adding = false);
    StationDb &db_;
    QList<TModemRow> rows_;
    int current_ = -1;
    bool editing_ = false, adding_ = false, filling_ = false;
};
