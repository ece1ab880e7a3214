#pragma once
// The batch windows: the chooser "Card Batch", "Card Batch Add" and "Card Batch Delete",
// thin views over TBatchCards.

#include "cards/BatchCards.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class StationDb;

class TBatchAddDlg : public QDialog {
    Q_OBJECT
public:
    TBatchAddDlg(StationDb &db, QWidget *parent = nullptr);
    void StartButtonClick();
    // Leaving the department or position picker with a text not in its list.
    bool UserFieldExit(QComboBox *field, const QString &table);
    bool CardsChanged() const { return batch_.CardsChanged; }
    TBatchCards &Batch() { return batch_; }

    QLineEdit *StartCardNo, *EndCardNo, *start_dt, *Expire_dt;
    QComboBox *AcclvlField, *FlrAccField, *User1Field, *User2Field;
    QLabel *MessagePanel;
    QProgressBar *Gauge1;
    QPushButton *StartButton, *CloseButton, *AcclvlButton;

private:
    StationDb &db_;
    TBatchCards batch_;
};

class TBatchDelDlg : public QDialog {
    Q_OBJECT
public:
    TBatchDelDlg(StationDb &db, QWidget *parent = nullptr);
    void StartButtonClick();
    bool CardsChanged() const { return batch_.CardsChanged; }
    TBatchCards &Batch() { return batch_; }

    QComboBox *StartStaff, *EndStaff, *StartCard, *EndCard;
    QComboBox *AcclvlField, *FlrAccField, *User1Field, *User2Field;
    QLabel *MessagePanel;
    QPushButton *StartButton, *CloseButton;

private:
    StationDb &db_;
    TBatchCards batch_;
};

class TBatchSelForm : public QDialog {
    Q_OBJECT
public:
    TBatchSelForm(StationDb &db, QWidget *parent = nullptr);
    void AddButtonClick();
    void DeleteButtonClick();
    bool CardsChanged = false;
    // The open card holder editor's list, refreshed after a batch changed the holders.
    std::function<void()> RefreshEditor;

    QPushButton *AddButton, *DeleteButton, *CancelButton;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Hides the choice while the batch window of the kind chosen is open.
    template <class TBatchDialog> void runBatchDialog();

    StationDb &db_;
};
