#pragma once
// "Communication Setting", "Map Panel Setting" and "Camera Configuration": small modal
// windows over the settings logic.

#include "core/forms/FormBase.h"
#include "readers/StationSettings.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TLineJobs;

class TCommSettingForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    explicit TCommSettingForm(QWidget *parent = nullptr);

    QComboBox *PortBox, *BaudBox, *TypeBox;
    QPushButton *UpdateButton, *CancelButton;
    // The PC's serial ports (the main form's GetPCCommList).
    std::function<QStringList()> PCCommList;

    void FormShow() override;
    void UpdateButtonClick();
};

class TMapSettingForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    explicit TMapSettingForm(QWidget *parent = nullptr);

    QLineEdit *WidthEdit, *HeightEdit;
    QSpinBox *PauseSpin;
    QPushButton *CloseButton;

    void FormShow() override;
    void PauseChange(int value);
    void CloseButtonClick();
};

class TCamConfigForm : public QDialog {
    Q_OBJECT
public:
    explicit TCamConfigForm(QWidget *parent = nullptr);

    QLineEdit *ControllerEdit, *FramesBeforeEdit, *IntervalBeforeEdit, *FramesAfterEdit, *IntervalAfterEdit;
    QPushButton *SaveButton, *CancelButton, *SendButton;
    // The station's command layer the settings go out through, as a job on the line's queue
    // (at once when unset), all set by the opener.
    TCommandSender *Commands = nullptr;
    TLineJobs *Line = nullptr;

    void SendButtonClick();
};
