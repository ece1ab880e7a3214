#pragma once
// "Card Holder Control": the pages Install, Delete and "Verify & Rectify" over the card
// holder control's work (TCardComm). Opened with Tag 1 for one fixed reader, Tag 2 to
// choose the reader here; in card-direct mode (CardDirectMode) the reader options are
// withdrawn on a server station.

#include "core/forms/FormBase.h"
#include "readers/CardComm.h"
#include "readers/ReaderCommand.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QWidget;
class StationDb;
class TLineJobs;
class TReaderTargetBox;

class TCardCommForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    explicit TCardCommForm(StationDb &db, QWidget *parent = nullptr);
    ~TCardCommForm() override;

    int Tag = 2;
    TCardComm Comm;

    TReaderTargetBox *Target;
    QTabWidget *PageControl;
    QWidget *InstallPage, *DeletePage, *VerifyPage;
    QPushButton *ReloadAllButton, *InstallOneCardButton, *DetailButton1;
    QCheckBox *InstallCardBox, *UpdatePinBox, *SecondCardBox, *ExpiredBox;
    QComboBox *InstallCardCombo, *DeleteCardCombo;
    QPushButton *DeleteAllButton, *DeleteOneCardButton, *DetailButton2, *RemNoAccButton;
    QPushButton *StartButton, *CloseButton;
    QLabel *ReaderLabel; // the reader the dialog works on (the target's label)

    void FormShow() override;
    void TabSet1Change(int page);
    void ReloadAllButtonClick();
    void InstallOneCardButtonClick();
    void DeleteAllButtonClick();
    void DeleteOneCardButtonClick();
    void RemNoAccButtonClick();
    void StartUploadButtonClick();
    void CancelButtonClick();
    void DetailClick(QComboBox *box);
    // The "Detail.." buttons follow their boxes on the local tables.
    void RefreshDetailButtons();
    // The controls' choices as the work reads them.
    TCardCommChoice Choice(QComboBox *cardBox) const;
    // The end of the last operation.
    TCardComm::TEnd LastEnd = TCardComm::TEnd::NothingSent;
    // The line's job queue: each operation is a job, run at once when the line is free, else
    // in its turn. Unset: at once.
    TLineJobs *Line = nullptr;
    // Operations given to the line that have not had their turn yet. Closing the dialog
    // withdraws them (the log says so).
    int Waiting() const { return waiting_; }
    // An operation of this window is going on (it may be waiting for its controller, with
    // the thread given back to the event loop). Closing the window hides it; the operation
    // goes on to its end.
    bool Working() const { return working_; }
    // The window's opener is done with it: it goes now, or once its operation has ended.
    void DeleteWhenIdle();

private:
    void onLine(const QString &what, std::function<void()> op);
    void install(bool all);
    void enableControls(bool on);
    bool serverStation() const;
    void applyReaderOptions();
    StationDb &db_;
    int savedPollDelay_;
    bool removing_ = false;
    int waiting_ = 0;
    bool working_ = false;
    bool deleteAfterWork_ = false;
    bool shownOnce_ = false;
    bool remNoAccOffered_ = false; // "Remove NoAcc Cards" stands where "Selective Readers" was
};
