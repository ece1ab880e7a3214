#pragma once
// The desk MIFARE reader's window ("UX787 Reader"): the status line, the card number read,
// the trace memo and the two timers of the reader's poll. A thin view over TDeskReader.

#include "devices/deskreader/DeskReader.h"

#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;
class StationDb;
class TCommStation;
class TOVRACommDrv;

class TUX787Form : public QWidget {
    Q_OBJECT
public:
    TUX787Form(StationDb &db, TCommStation &comm, QWidget *parent = nullptr);
    ~TUX787Form() override;

    TDupCardStore Store;
    TDeskReader Reader;
    QLabel *StatusPanel = nullptr;
    QLineEdit *CardRead = nullptr; // "Card Number Read:"
    QPlainTextEdit *Memo1 = nullptr;
    QTimer *Timer1 = nullptr, *Timer2 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TCommStation &comm_;
    // The reader's line when it is on a port of its own.
    std::unique_ptr<TOVRACommDrv> ownLine_;
};

// Publishes the window for the card holder editors (IDeskReader, cards/DeviceFamilyLinks.h);
// RemoveDeskReader closes it and withdraws it.
void InstallDeskReader(StationDb &db, TCommStation &comm, QWidget *parent);
// The main serial port lent to the controller bus for a card send (its port and baud rate),
// and taken back by the desk reader after the switch delay; each throws when the port does
// not open. The desk reader window shown again.
void UX787_LendPortToBus(TCommStation &comm);
void UX787_TakePortBack(TCommStation &comm);
void UX787_Show();
void RemoveDeskReader();
