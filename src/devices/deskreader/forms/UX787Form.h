#pragma once
// The desk MIFARE reader's window ("UX787 Reader"): the status line, the card number read,
// the trace memo and the two timers of the reader's poll. A thin view over TDeskReader.
//
// On a serial port of its own the reader talks on a line of its own. On the controllers' own
// port each of its exchanges (a read, the duplicate list's fetch, each entry of its restore)
// is a job on the controllers' line: the poll exchange under way ends, polling rests while the
// port is moved onto the reader for that one exchange, and the port goes back to the
// controllers' bus after it. The controllers are polled, and the line's other jobs run,
// between two exchanges; a reader silent for SilentTurnMs gives the line back at once. Each
// exchange is work on a stack of its own: a window or message box the operator opens while it
// waits for the reader runs beside it, and the exchange ends and gives the line back while
// that window stays open.

#include "devices/deskreader/DeskReader.h"

#include <QWidget>
#include <functional>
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

    // The reader's duplicate list fetched into the station's copy: on the controllers' port
    // within the job in hand (an editor's save), else as a job of its own (false: not yet).
    bool GetDupList();
    // The longest wait for the poll exchange under way to end, and then for the engine to
    // rest, before an exchange on the controllers' port; a line not at rest by then gives
    // this exchange up.
    static constexpr int LineRestWaitMs = 3000;
    // The longest a read on the controllers' port waits for the reader's first byte before
    // it gives the line back (a reader answers within a few character times).
    static constexpr int SilentTurnMs = 250;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One turn of Timer1 on the controllers' port: gives the next read to the line, unless
    // one waits or runs.
    void readOnLine();
    // Runs exchange with the controllers' port on the reader (see above); false when the
    // line did not come to rest, the port did not open or the window went meanwhile.
    bool onReaderPort(const std::function<void()> &exchange);
    // The stored duplicate list written back into the reader, its outcome told afterwards.
    void restoreDupList();
    // The next step of the reader's list work in hand (Reader.ListTurn) as a job of its own
    // on the controllers' line; the one after it goes once the controllers have been polled.
    void listOnLine();
    // The list work has ended: the restore's outcome told, a failed fetch's shown.
    void listEnded();

    TCommStation &comm_;
    // The reader's line when it is on a port of its own.
    std::unique_ptr<TOVRACommDrv> ownLine_;
    // A read given to the controllers' line has not ended yet.
    bool readGiven_ = false;
    // The list work in hand is the operator's restore, and a fetch asked for meanwhile.
    bool restoring_ = false;
    bool fetchAfter_ = false;
};

// Publishes the window for the card holder editors (IDeskReader, cards/DeviceFamilyLinks.h);
// RemoveDeskReader closes it and withdraws it.
void InstallDeskReader(StationDb &db, TCommStation &comm, QWidget *parent);
// The controllers' serial port moved onto the desk reader (its port and baud rate, after the
// switch delay), and back onto the controller bus; each throws when the port does not open.
void UX787_TakePortBack(TCommStation &comm);
void UX787_LendPortToBus(TCommStation &comm);
void RemoveDeskReader();
