#pragma once
// The dialer window ("Dialing Remote Controller"): the modem list of MODMAIN with its
// telephone number and readers, the Dial, Hang up, Close and Setup buttons and the status
// lines. A thin view over TDialer.

#include "devices/dialer/Dialer.h"

#include <QDialog>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class StationDb;
class TCommStation;

class TDialerForm : public QDialog {
    Q_OBJECT
    // Shared with a dial or hang-up of the operator's dialer running as a line job, which may
    // outlast the window.
    std::shared_ptr<TDialer> dialer_;

public:
    TDialerForm(StationDb &db, TCommStation &comm, const QString &targetModem, QWidget *parent = nullptr);
    ~TDialerForm() override;

    TDialer &Dialer;
    QComboBox *ModemBox = nullptr;
    QLineEdit *TelEdit = nullptr, *DescEdit = nullptr;
    QListWidget *ReaderList = nullptr;
    QLabel *StatusLine = nullptr, *StatusField = nullptr;
    QPushButton *DialButton = nullptr, *HangUpButton = nullptr, *CloseButton = nullptr, *SetupButton = nullptr;
    QTimer *Timer1 = nullptr, *Timer2 = nullptr;

    void SelectModem(const QString &tag);
    QString CurrentTag() const;

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    // A dial or hang-up of the operator's dialer, as a job on the controllers' line.
    void exchange(const QString &what, std::function<void(TDialer &)> step);
    void loadModems();
    void showModem();
    StationDb &db_;
    TCommStation &comm_;
    bool ended_ = false;
};

// The comm engine's dialer (one, hidden between uses): dials and hangs up a site for the
// automatic dialling, and tells whether it is showing.
void InstallDialer(StationDb &db, TCommStation &comm, QWidget *parent);
// The operator's dialer: a new window, modal, for the floor-plan window's Dialer button. It
// takes the controller port for its dial and hang-up only.
void OpenOperatorDialer(StationDb &db, TCommStation &comm, QWidget *parent);
