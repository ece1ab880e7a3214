#pragma once
// "Send Reader Control Signal", "Erase Reader DB" and "Pulse Door Open": thin dialogs over
// TRdrControl, EraseReaderDB and PulseDoorOpen.

#include "comm/forms/WindowLineJob.h"
#include "core/forms/FormBase.h"
#include "readers/RdrControl.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QPushButton;
class StationDb;
class TLineJobs;
class TReaderTargetBox;

class TRdrControlForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    explicit TRdrControlForm(StationDb &db, QWidget *parent = nullptr);

    int Tag = 2;
    // The station's command layer the commands go out through (set by the opener).
    TCommandSender *Commands = nullptr;
    // The line's job queue: each command is a job there, in its turn (at once when unset).
    TLineJobs *Line = nullptr;
    std::function<QString()> CurrentDeviceVersion;

    TReaderTargetBox *Target;
    QGroupBox *LockReleaseGroup, *InhibitGroup, *PinModeGroup, *AntiPBGroup;
    // On is button 0, Off button 1; anti-passback 0 Off, 1 Reader, 2 Timer, 3 4-Readers.
    QButtonGroup *LockRelease, *Inhibit, *PinMode, *AntiPB;
    QPushButton *ResetButton, *SendButton, *CloseButton;

    void FormShow() override;
    // The radio groups from the reader shown.
    void ShowSettings();
    TDoorSettings Settings() const;
    void SendButtonClick();
    void ResetButtonClick();

    void done(int result) override;

private:
    void enableControls(bool on);
    StationDb &db_;
    TRdrControl ctl_;
};

class TRdrEraseForm : public QDialog {
    Q_OBJECT
public:
    explicit TRdrEraseForm(StationDb &db, QWidget *parent = nullptr);

    int Tag = 2;
    // The station's command layer the commands go out through (set by the opener).
    TCommandSender *Commands = nullptr;
    // The line's job queue: each command is a job there, in its turn (at once when unset).
    TLineJobs *Line = nullptr;

    TReaderTargetBox *Target;
    QGroupBox *EraseGroup;
    QCheckBox *TransactionsBox, *CardHolderBox;
    QPushButton *SendButton, *CloseButton;

    void SendButtonClick();

protected:
    void showEvent(QShowEvent *event) override;

public:
    // A close asked while an erase goes on is put off until it has ended.
    void done(int result) override
    {
        if (!work_.PutOffDone(result)) QDialog::done(result);
    }

private:
    void enableControls(bool on);
    StationDb &db_;
    // Last: taken down first, it ends an erase still going on before the parts it uses go.
    TWindowWork work_{this};
};

class TRdrPopenForm : public QDialog {
    Q_OBJECT
public:
    explicit TRdrPopenForm(StationDb &db, QWidget *parent = nullptr);

    int Tag = 2;
    // The station's command layer the commands go out through (set by the opener).
    TCommandSender *Commands = nullptr;
    // The line's job queue: each command is a job there, in its turn (at once when unset).
    TLineJobs *Line = nullptr;

    TReaderTargetBox *Target;
    QPushButton *SendButton, *CloseButton;

    void SendButtonClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    StationDb &db_;
};
