#pragma once
// "Reader's Command" (five dialogs for readers chosen in them) and "Reader Operation" (the
// actions on the one reader of a map icon), the floor-plan map's ways to the reader dialogs.

#include "core/forms/ClosingDialog.h"
#include "core/forms/FormBase.h"
#include "readers/ReaderMenus.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class StationDb;
class TLineJobs;
class TCommandSender;
class TCommEngine;

// What the reader dialogs need of the station, set by the opener.
struct TReaderDialogHooks {
    // The station's command layer the dialogs' commands go out through, and the line's engine
    // whose device exchange the reader operation window's close lets go on.
    TCommandSender *Commands = nullptr;
    TCommEngine *Engine = nullptr;
    // The line's job queue: each command is a job there, in its turn (at once when unset).
    TLineJobs *Line = nullptr;
    std::function<QString()> CurrentDeviceVersion;
    // The main window's communication and interface-type panels and the status-bar
    // message width (true: shown, 200; false: hidden, 340).
    std::function<void(bool)> ShowCommPanels;
};

class TReaderCommandForm : public QDialog {
    Q_OBJECT
public:
    explicit TReaderCommandForm(StationDb &db, QWidget *parent = nullptr);
    ~TReaderCommandForm() override;

    TReaderDialogHooks Hooks;
    QPushButton *PulseButton, *ControlButton, *ParamButton, *CardDBButton, *EraseButton, *CloseButton;

    void PulseButtonClick();
    void ControlButtonClick();
    void ParamButtonClick();
    void CardDBButtonClick();
    void EraseButtonClick();

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Shows a dialog in mode 2 in this window's place, then closes this window.
    void runDialog(QDialog &dialog);
    StationDb &db_;
    bool shown_ = false;
};

class TRdrOprForm : public TClosingDialog<> {
    Q_OBJECT
public:
    explicit TRdrOprForm(StationDb &db, QWidget *parent = nullptr);

    TReaderDialogHooks Hooks;
    QLabel *TagLabel, *DescriptionLabel, *LocationLabel;
    QPushButton *SettingButton, *PulseButton, *ControlButton, *CardReportButton, *CardDBButton, *ParamButton, *EraseButton,
        *TransReportButton, *CloseButton;

    // The reader of the map icon; reads its description and location.
    void SetReader(const QString &tag);
    void FormShow() override;
    void SettingButtonClick();
    void PulseButtonClick();
    void ControlButtonClick();
    void ParamButtonClick();
    void EraseButtonClick();
    void CardDBButtonClick();
    void TransReportButtonClick();
    void CardReportButtonClick();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void runDialog(QDialog &dialog);
    StationDb &db_;
    bool closed_ = false;
};

// Opens "Reader Operation" as the map does, shown without waiting. Polling goes on while it
// is open: each of its commands is a job on the line.
TRdrOprForm *OpenRdrOprForm(StationDb &db, const QString &tag, const TReaderDialogHooks &hooks, QWidget *parent = nullptr);
