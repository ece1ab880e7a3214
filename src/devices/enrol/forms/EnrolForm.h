#pragma once
// "Download Templates from QJ804": the operator's window over the enrolment units. Polling
// goes on while it is open: each of its operations is a job on the line, one link period of
// the units (the line taken from the engine, the unit put into the operation's mode, the
// operation's frames, the unit back in controller mode and the line back to the engine).
// Closing it offers to save the changed lists. A thin view over TEnrolUnits.
//
// The maintenance panel, hidden as the window opens, drives one unit by hand: its number,
// the mode chosen (module or enrolment unit), whose commands alone are enabled, the module
// commands (templates) and the unit commands (special cards).

#include "comm/forms/WindowLineJob.h"
#include "core/forms/FormBase.h"

#include <QDialog>
#include <functional>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class TEnrolDriver;

class TEnrolForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    explicit TEnrolForm(TEnrolDriver &driver, QWidget *parent = nullptr);
    ~TEnrolForm() override;

    void FormShow() override;
    void FormClose();
    // After the window's loop has ended: Escape ends it without a close event, so the close's
    // questions (save the lists read meanwhile) are asked here, once. An operation still going
    // on is ended where it stands first, as when the window is taken down.
    void LoopEnded();
    void DownloadOneClick();
    void DownloadAllClick();
    void DownloadSpecialClick();
    void RefreshLists();
    // The panel's mode chosen, 'F', 'I' or 'C': enables its commands of that mode.
    void UpdateScreen(QChar mode);
    // The line's job queue: each operation is a job, taken in its turn with the window's
    // controls off meanwhile (at once when unset).
    TLineJobs *Line = nullptr;
    void ModuleDownloadClick();
    void ModuleRemoveClick();
    void ModuleRemoveAllClick();
    void SpecialCardClick(QChar letter);
    void SpecialBatchClick();

    QPlainTextEdit *Memo1;
    QLabel *MasterLabel, *TempTotal_Pnl, *SCardTotal_Pnl;
    QLineEdit *UserIdEdit;
    QPushButton *DownOneBtn, *DownAllBtn, *DownSpecialBtn, *ClearBtn, *CloseBtn;
    QListWidget *TempList_LB, *SCardList_LB;

    // The maintenance panel.
    QGroupBox *MaintPanel;
    QComboBox *ComboBox1;
    QRadioButton *ModeFP_RB, *ModeQJ_RB, *ModeCtrl_RB;
    QPushButton *FPDownBtn, *FPRemoveBtn, *FPDownAllBtn, *FPRemoveAllBtn;
    QPushButton *QJResetBtn, *QJ11Btn, *QJ1NBtn, *QJUploadAllBtn, *QJRemoveAllBtn;
    QPushButton *SCAddBtn, *SCRemoveBtn, *SCDownAllBtn;
    QLineEdit *SpecialCardEdit;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The longest waits of an operation's end, in steps of 50 ms: one reply, a batch.
    static constexpr int ReplySteps = 120, BatchSteps = 1200;
    bool takeUserId(QString &id);
    // One operation as a job on the line: a link period of the units in mode, send giving
    // the operation's frames, ended telling its end, bound its longest wait in steps of 50 ms.
    void onUnits(const QString &what, QChar mode, std::function<bool()> send, std::function<bool()> ended, int bound);
    TEnrolDriver &driver_;
    bool closed_ = false;
    QButtonGroup *modeGroup_;
    // Last: taken down first, it ends an operation still going on before the parts it uses go.
    TWindowWork work_{this};
};
