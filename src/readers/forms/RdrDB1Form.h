#pragma once
// "Reader Setting": the settings of one reader with the buttons of its dialogs. Its update
// sends nothing; TRdrSetting does the work.

#include "readers/ReaderSetting.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class StationDb;

class TRdrDB1Form : public QDialog {
    Q_OBJECT
public:
    TRdrDB1Form(StationDb &db, QWidget *parent = nullptr);
    ~TRdrDB1Form() override;

    // Positions the dialog on the reader; false when it is not there.
    bool Locate(const QString &tag);

    QLabel *TagLabel, *LogicalPointLabel, *TypeLabel, *DescriptionLabel, *LocationLabel;
    QLabel *PinOffsetLabel, *AutoLRLabel, *AutoPinLabel, *AntiPBDelayLabel, *ResetTimeLabel, *LockReleaseLabel, *SecondsLabel;
    QLineEdit *PinOffsetEdit, *AntiPBDelayEdit, *ResetTimeEdit, *LockReleaseEdit;
    QComboBox *AutoLRCombo, *AutoPinCombo;
    QPushButton *LRDetailsButton, *PinDetailsButton;
    QPushButton *PinButton, *LogButton, *AlarmButton, *FloorZoneButton, *TimeZoneButton, *TimerButton, *CarParkButton;
    QPushButton *UpdateButton, *CloseButton;

    TRdrSetting &Data() { return *data_; }
    // The row changed: panel and capability rules follow.
    void DataChange();
    void UpdateButtonClick();
    void CloseButtonClick();
    void DetailsClick(bool lockRelease);
    void PinButtonClick();
    bool Editing() const { return editing_; }
    void SetEditing(bool on);

private:
    StationDb &db_;
    std::unique_ptr<TRdrSetting> data_;
    bool sql_;
    bool editing_ = false;
    bool carPark_ = true;
};
