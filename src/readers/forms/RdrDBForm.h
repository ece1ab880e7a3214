#pragma once
// "Reader DB": the grid of all readers coloured by state, the settings panel of the
// current reader, the buttons of its dialogs and the update (TRdrDB does the work).

#include "access/forms/ProgressStatusForm.h"
#include "readers/ReaderDB.h"
#include "readers/ReaderRecord.h"

#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class StationDb;
class TCommEngine;
class TLineJobs;

class TRdrDBForm : public QWidget {
    Q_OBJECT
public:
    explicit TRdrDBForm(StationDb &db, QWidget *parent = nullptr);
    ~TRdrDBForm() override;

    // The station's command layer the zones' download goes out through, and the wire whose
    // abort flag the window's close clears (set by the opener).
    TCommandSender *Commands = nullptr;
    TCommEngine *Engine = nullptr;
    // The line's job queue: the zones' download after a save is a job there (at once when
    // unset).
    TLineJobs *Line = nullptr;

    QTableWidget *Grid;
    QLabel *CaptionPanel;
    QWidget *SettingsPanel;
    QLabel *TagLabel, *LogicalPointLabel, *TypeLabel, *DescriptionLabel, *LocationLabel;
    QLabel *PinOffsetLabel, *AutoLRLabel, *AutoPinLabel, *AntiPBDelayLabel, *ResetTimeLabel;
    QLabel *LockReleaseLabel, *SecondsLabel, *RetryLabel, *TimesLabel;
    QLineEdit *PinOffsetEdit, *AntiPBDelayEdit, *ResetTimeEdit, *LockReleaseEdit, *RetryEdit;
    QComboBox *AutoLRCombo, *AutoPinCombo;
    QPushButton *LRDetailsButton, *PinDetailsButton;
    QPushButton *PinButton, *LogButton, *AlarmButton, *FloorZoneButton, *TimeZoneButton, *TimerButton, *CarParkButton;
    QPushButton *PriorButton, *NextButton, *ReportButton, *UpdateButton, *CloseButton;
    TProgressStatusForm *ProgressForm;

    TRdrDB &Data() { return *data_; }
    // The current row changed: the panel, the capability rules and the caption follow.
    void DataChange();
    void SelectRow(int row);
    void GridDblClick();
    void TitleClick(int column);
    void UpdateButtonClick();
    // Details of the Auto Lock Release TZ (true) or Auto Pin Disabled TZ chooser.
    void DetailsClick(bool lockRelease);
    void LogButtonClick();
    void AlarmButtonClick();
    void PinButtonClick();
    void TimeZoneButtonClick();
    void TimerButtonClick();
    void FloorZoneButtonClick();
    void CarParkButtonClick();
    void ReportButtonClick();
    void CloseButtonClick();
    // Local tables: the row is being edited ("&Update" on, "Re&port" off, "&Cancel").
    bool Editing() const { return editing_; }
    void SetEditing(bool on);
    // The colours and texts a grid cell is drawn with.
    QColor CellBackground(int row) const;
    QString CellText(int row, int column) const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void fillGrid();
    void maskDialog(int mode);
    StationDb &db_;
    std::unique_ptr<TRdrDB> data_;
    bool sql_;
    bool closed_ = false;
    bool editing_ = false;
};

// Opens the window as the main window's database chooser does, the on-line window hidden
// while it is snapped. Polling goes on while it is open: its sends are jobs on the line.
TRdrDBForm *OpenRdrDBForm(StationDb &db, QWidget *parent);
