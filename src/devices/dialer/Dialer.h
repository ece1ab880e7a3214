#pragma once
// The modem dialer: moves the station's controller port onto a modem, initialises it with
// an AT string, dials a site, reads the modem's numeric result codes, and hands the readers
// behind the modem to the comm engine once connected; hanging up gives the port back to
// the bus.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class StationDb;
class TComPort;
class TCommEngine;
class TOVRACommDrv;

// [Comm Setting] of "ZWdialer.ini".
struct TDialerSettings {
    int CommPort = 1;
    int DialTimeOut = 20;
    int HangUpWait = 7;
    QString Code2400 = QStringLiteral("10");
    QString ModemInitString = QStringLiteral("ATQ0V0E0");
    bool IgnoreReturnCode = false;
    bool NewReturnCode = false;
};
// Reads the file; a missing or broken file gives the defaults. A 2400Code longer than 9
// characters is read as two decimal character codes (characters 2-4 and 7-9); when they
// are not numbers, error says so and the code stays as written.
TDialerSettings LoadDialerIni(const QString &path, QString *error = nullptr);

// What a modem answer shows and does.
struct TModemResult {
    QString Shown;
    bool Connected = false; // the link is up
    bool Online = false;    // "1" with a connecting speed: the form closes
};
TModemResult ModemResultCode(const QByteArray &answer);
// Characters below "!" written as "<%02X>".
QString ModemVisible(const QByteArray &text);
// Puts the controller port on COM n (1 to 32) and opens it with DTR and RTS control on or
// off. A line that refuses the DTR and RTS calls (a pseudo-terminal) is logged and used
// without them. False when the port cannot be opened.
bool MoveModemPort(TComPort &port, int number, bool dtrRts);
// The digits and commas of a telephone number, at most 80.
QString DialDigits(const QString &telNo);

struct TDialerHooks {
    std::function<void()> ProcessMessages; // one pass of the event loop
    std::function<bool()> ProgramEnding;
    std::function<void(const QString &)> StatusLine;
    std::function<void(const QString &)> StatusField;
    std::function<void(bool dial, bool hangUp)> EnableButtons;
    std::function<void(const QString &)> ModemPanel;
    std::function<void()> CloseForm;
    std::function<void()> HideForm;
    std::function<void(bool)> SetTimer1Enabled;
};

class TDialer {
public:
    static constexpr int MaxBuffer = 80;
    explicit TDialer(TDialerSettings settings);

    TDialerHooks Hooks;
    // The station's controller wire the dialer moves onto the modem: it talks to the modem
    // through it and gives it back to the bus. Null: nothing is sent or read.
    TOVRACommDrv *Wire = nullptr;
    // The line's engine, whose device exchanges are let go on once the modem's readers are
    // handed over. Null: nothing to tell.
    TCommEngine *Engine = nullptr;
    QString TargetModem; // set by the comm engine's automatic dialling and hang-up
    // The modem the operator chose in the window; the readers behind it (or behind
    // TargetModem) are polled once connected.
    QString ChosenModem;
    // The station's database, whose Mod_Rdr rows name the readers behind each modem (null:
    // no reader is known).
    StationDb *Db = nullptr;
    // The tags of the readers behind a modem, sorted; none when they cannot be read.
    QStringList ModemReaders(const QString &modem) const;
    // The operator's dialer takes the controller port only for a dial or a hang-up, not when
    // its window shows: the port goes back to the bus after an exchange that left no
    // connection up, so the controllers are polled while the window merely stands open.
    bool PortForExchangeOnly = false;
    bool PortTaken() const { return portTaken_; }
    QString CloseCaption = QStringLiteral("&Close");

    const TDialerSettings &Settings() const { return settings_; }
    QByteArray Buffer() const { return buffer_; }
    bool Waiting() const { return waiting_; }
    bool Done() const { return done_; }
    int Countdown() const { return countdown_; }

    void TakePort(); // the form's show step
    void Dial(const QString &telNo);
    void HangUp();
    void Timer1Timer();
    void Timer2Timer();
    void CloseButtonClick();
    void RestoreB();
    // The window went away: a dial or hang-up still running ends at its next step.
    void Abandon() { abandoned_ = true; }
    void SendString(const QByteArray &text);

private:
    void status(const QString &s);
    void field(const QString &s);
    bool stop() const;
    void portToBus(const QString &logTag);
    // The port of an exchange of the operator's dialer: taken for it when not on the modem.
    void portForExchange();
    // The wire's port on COM n, opened with DTR and RTS control on (true) or off (false).
    void movePort(int number, bool dtrRts);
    bool rxAvailable() const;
    void drainRx();

    TDialerSettings settings_;
    QByteArray buffer_;
    QString statusLine_;
    bool waiting_ = false, dialling_ = false, cancel_ = false, done_ = false, busy_ = false, hangingUp_ = false;
    bool timer1_ = false;
    bool portTaken_ = false; // the controller port is on the modem
    bool abandoned_ = false; // its window went away
    int countdown_ = 0;
};
