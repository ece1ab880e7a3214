/*
 * Drives a modem on the controllers' serial wire with AT commands and turns its answers into a
 * connection state. Dial and HangUp send a command, then wait in a loop that pumps events through
 * Hooks.ProcessMessages; meanwhile Timer1Timer collects the answer in buffer_ and Timer2Timer
 * lowers countdown_. Loops and timers meet in waiting_, cancel_ and countdown_, and the outcome
 * lands in the global ModemConnected. The port must be on the modem before anything is sent,
 * through TakePort or portForExchange. CloseButtonClick then hands over the modem's readers or
 * gives the port back.
 */
#include "devices/dialer/Dialer.h"

#include "comm/wire/BusPorts.h"
#include "comm/wire/ComPort.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/PollState.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Query.h"
#include "platform/QueryFields.h"
#include "platform/IniFile.h"

#include <QFileInfo>
#include <QScopeGuard>

namespace modem_dialer {
const QString Section = QStringLiteral("Comm Setting");
constexpr qint64 MaxIniBytes = 64 * 1024;
constexpr int MaxInitString = 50;
constexpr int MaxCode = 12;

QString itext(int no, const char *def) { return IntlMode ? GetIText(no) : QString::fromLatin1(def); }
} // namespace modem_dialer

TDialerSettings LoadDialerIni(const QString &path, QString *error)
{
    using namespace modem_dialer;
    TDialerSettings s;
    // The settings are declared outside the try, so an exception halfway keeps the fields already
    // read and leaves the rest at their defaults.
    try {
        const QFileInfo fi(path);
        if (!fi.isFile() || fi.size() > MaxIniBytes) return s;
        const IniFile ini(path);
        s.CommPort = ini.ReadInteger(Section, QStringLiteral("CommPort"), 1);
        // Both waits are clamped to 0 to 3600 ticks of Timer2Timer: -5 becomes 0, 9999 becomes
        // 3600. With 0 here the wait after ATDT is not entered and the dial ends as No Reply.
        s.DialTimeOut = qBound(0, ini.ReadInteger(Section, QStringLiteral("DialTimeOut"), 20), 3600);
        s.HangUpWait = qBound(0, ini.ReadInteger(Section, QStringLiteral("HangUpWait"), 7), 3600);
        s.Code2400 = ini.ReadString(Section, QStringLiteral("2400Code"), QStringLiteral("10")).left(MaxCode);
        s.ModemInitString = ini.ReadString(Section, QStringLiteral("ModemInitString"), QStringLiteral("ATQ0V0E0")).left(MaxInitString);
        s.IgnoreReturnCode = ini.ReadBool(Section, QStringLiteral("IgnoreReturnCode"), false);
        s.NewReturnCode = ini.ReadBool(Section, QStringLiteral("NewReturnCode"), false);
        // Worked example: "<049><048>" gives a = 49 and b = 48, so the code becomes "10". The
        // characters around the numbers are not checked. The cut at MaxCode still leaves the ten
        // characters this form needs.
        if (s.Code2400.size() > 9) {
            bool ok1 = false, ok2 = false;
            const int a = s.Code2400.mid(1, 3).toInt(&ok1), b = s.Code2400.mid(6, 3).toInt(&ok2);
            // Each number must fit one byte, because Timer1Timer compares the code with received
            // bytes read as Latin-1. Text such as "-12" parses as a number but is refused here.
            if (ok1 && ok2 && a >= 0 && a < 256 && b >= 0 && b < 256) {
                s.Code2400 = QString(QChar(a)) + QChar(b);
            } else if (error) {
                *error = QStringLiteral("'") + s.Code2400 + QStringLiteral("' is not a valid 2400Code");
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Dialer.FCr>") + ExceptionText(e));
    }
    return s;
}

QString ModemVisible(const QByteArray &text)
{
    QString out;
    for (const char c : text) {
        // Unsigned, since a plain char may be negative above 0x7F and would then count as a
        // control character. "OK\r" comes out as "OK<0D>", and a space as "<20>".
        const auto u = quint8(c);
        if (u < quint8('!')) out += QStringLiteral("<%1>").arg(u, 2, 16, QLatin1Char('0')).toUpper();
        else out += QChar(u);
    }
    return out;
}

// Judges the answer by its first byte, plus the second after a '1': "12\r" shows CONNECT 9600 and
// sets both flags, "1\r" shows a bare CONNECT and sets neither. An empty answer gives empty text
// and no flags.
TModemResult ModemResultCode(const QByteArray &answer)
{
    TModemResult r;
    if (answer.isEmpty()) return r;
    switch (answer.at(0)) {
    case '0': r.Shown = QStringLiteral("OK"); break;
    case '1': {
        r.Shown = QStringLiteral("CONNECT ");
        const char speed = answer.size() > 1 ? answer.at(1) : '\0';
        static const struct {
            char Code;
            const char *Text;
        } speeds[] = {{'0', "2400"}, {'1', "4800"}, {'2', "9600"}, {'5', "1200 (US R)"}, {'6', "2400 (US R)"}};
        for (const auto &s : speeds)
            if (s.Code == speed) {
                r.Shown += QLatin1String(s.Text);
                r.Connected = r.Online = true;
            }
        break;
    }
    case '2': r.Shown = QStringLiteral("RING"); break;
    case '3': r.Shown = QStringLiteral("NO CARRIER"); break;
    case '4':
        r.Shown = QStringLiteral("CONNECT ...");
        r.Connected = true;
        break;
    case '5': r.Shown = QStringLiteral("CONNECT 1200"); break;
    case '6': r.Shown = QStringLiteral("NO DIALTONE"); break;
    case '7': r.Shown = QStringLiteral("BUSY"); break;
    case '8': r.Shown = QStringLiteral("NO ANSWER"); break;
    case '9': r.Shown = QStringLiteral("CONNECT 600"); break;
    default: r.Shown = ModemVisible(answer);
    }
    return r;
}

// Tries twice: first with the wanted line controls, then with both off. When dtrRts is false the
// second try repeats the same settings, so it is simply another attempt to open.
bool MoveModemPort(TComPort &port, int number, bool dtrRts)
{
    SetCommPort(port, number);
    port.Close();
    // Works on a copy of the port's current settings, so the flow control fields not named here
    // keep their values.
    TFlowControl f = port.FlowControl();
    f.ControlDtr = dtrRts ? dtrEnable : dtrDisable;
    f.ControlRts = dtrRts ? rtsEnable : rtsDisable;
    try {
        port.SetFlowControl(f);
        port.Open();
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Dialer.Port> COM") + QString::number(number) + QStringLiteral(" DTR/RTS: ") + ExceptionText(e));
    }
    // Without the line controls: a pseudo-terminal refuses them and works all the same.
    try {
        port.Close();
        f.ControlDtr = dtrDisable;
        f.ControlRts = rtsDisable;
        port.SetFlowControl(f);
        port.Open();
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Dialer.Port> COM") + QString::number(number) + QStringLiteral(" ") + ExceptionText(e));
        return false;
    }
}

QString DialDigits(const QString &telNo)
{
    QString out;
    for (const QChar c : telNo) {
        // The limit counts the characters kept, not those read: "0, (12) 34-5" becomes "0,12345",
        // seven characters. In a dial command a comma makes the modem pause.
        if (out.size() >= 80) break;
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char(',')) out += c;
    }
    return out;
}

TDialer::TDialer(TDialerSettings settings) : settings_(std::move(settings)) {}

void TDialer::status(const QString &s)
{
    // Remembered even when no hook shows it, because RestoreB decides by this text whether to
    // clear the line.
    statusLine_ = s;
    if (Hooks.StatusLine) Hooks.StatusLine(s);
}
void TDialer::field(const QString &s)
{
    if (Hooks.StatusField) Hooks.StatusField(s);
}
// Asked after each pass of the event loop in Dial and HangUp, which is where a cancel, a closed
// window or the program's end can take effect.
bool TDialer::stop() const { return cancel_ || abandoned_ || (Hooks.ProgramEnding && Hooks.ProgramEnding()); }

void TDialer::SendString(const QByteArray &text)
{
    if (Wire) Wire->WriteStr(text);
}

void TDialer::movePort(int number, bool dtrRts)
{
    if (Wire) MoveModemPort(*Wire, number, dtrRts);
}

bool TDialer::rxAvailable() const { return Wire && Wire->RxAvailable(); }

// Throws away bytes already received, so that they are not taken for the answer to the next
// command.
void TDialer::drainRx()
{
    while (rxAvailable()) Wire->ReadRxByte();
}

void TDialer::TakePort()
{
    done_ = false;
    // With a port number outside 1 to 32 the wire stays where it is and portTaken_ stays
    // unchanged, so no later step gives back a port that was not taken.
    if (settings_.CommPort < 1 || settings_.CommPort > 32) return;
    movePort(settings_.CommPort, true);
    portTaken_ = true;
    drainRx();
    TryErrLog(QStringLiteral("<Dialer.show> COM") + QString::number(settings_.CommPort) + QStringLiteral(" Open - OK"));
}

void TDialer::portToBus(const QString &logTag)
{
    const int port = CommPortNo;
    // Clamped to the range MoveModemPort works with, so a CommPortNo of 0 opens COM1. DTR and RTS
    // are off on the bus, unlike on the modem.
    movePort(qBound(1, port, 32), false);
    portTaken_ = false;
    TryErrLog(logTag + QString::number(port));
}

QStringList TDialer::ModemReaders(const QString &modem) const
{
    QStringList tags;
    if (!Db) return tags;
    TQuery q(Db->Database1.DatabaseName);
    if (Db->RunSQL(q, QStringLiteral("select * from Mod_Rdr where Modem_tag=:m"), {{QStringLiteral("m"), modem}}, true))
        for (q.First(); !q.Eof(); q.Next()) tags << query_fields::trimmedField(q, QStringLiteral("Reader_Tag"));
    tags.sort();
    return tags;
}

void TDialer::portForExchange()
{
    // A port still on the modem from an earlier connection is kept as it is: taking it again would
    // close and reopen the line that HangUp is about to use.
    if (PortForExchangeOnly && !portTaken_) TakePort();
}

void TDialer::RestoreB()
{
    timer1_ = false;
    if (Hooks.SetTimer1Enabled) Hooks.SetTimer1Enabled(false);
    if (Hooks.EnableButtons) Hooks.EnableButtons(true, true);
    CloseCaption = QStringLiteral("&Close");
    waiting_ = false;
    // Both this text and the one Dial sets come from the same lookup, so the comparison holds in
    // either language. A "No Reply" stays readable after the buttons are restored; other texts are
    // cleared.
    if (statusLine_ != modem_dialer::itext(552, "No Reply")) status({});
}

void TDialer::Dial(const QString &telNo)
{
    using namespace modem_dialer;
    try {
        TryErrLog(QStringLiteral("<Dialer - Dial launched>"));
        // Covers a dial that was queued and whose window closed before its turn: the port is not
        // touched.
        if (abandoned_) return;
        portForExchange();
        // A dial that left no connection up gives the operator's port back to the bus.
        const auto portBack = qScopeGuard([this] {
            // Runs on each way out, exceptions included. If CloseButtonClick has already moved the
            // port, portTaken_ is false and it is not moved a second time.
            if (PortForExchangeOnly && portTaken_ && !ModemConnected) portToBus(QStringLiteral("<Dialer.Dial> Switch back to COM"));
        });
        cancel_ = false;
        if (Hooks.EnableButtons) Hooks.EnableButtons(false, false);
        CloseCaption = QStringLiteral("&Cancel");
        status(itext(692, "Initializing Modem") + QStringLiteral(" ..."));
        timer1_ = true;
        if (Hooks.SetTimer1Enabled) Hooks.SetTimer1Enabled(true);
        field({});
        buffer_.clear();
        waiting_ = true;
        // Stays false until ATDT has been sent; otherwise IgnoreReturnCode would take the modem's
        // answer to the init string for a connection.
        dialling_ = false;
        SendString(settings_.ModemInitString.toLatin1() + '\r');
        // Waits out two ticks whether or not the modem has answered, as the loop does not look at
        // waiting_. The one-second timer runs freely, so this lasts between one and two seconds.
        countdown_ = 2;
        while (countdown_ > 0) {
            if (Hooks.ProcessMessages) Hooks.ProcessMessages();
            if (stop()) {
                RestoreB();
                return;
            }
        }
        const QString number = DialDigits(telNo);
        DText(10, QStringLiteral("Dialing ") + number + QStringLiteral(" ..."));
        status(itext(169, "Dialing") + QLatin1Char(' ') + number + QStringLiteral(" ..."));
        // Drops the answer to the init string. ModemResultCode looks at the first byte, so the
        // result of ATDT has to start an empty buffer.
        buffer_.clear();
        waiting_ = true;
        cancel_ = false;
        SendString("ATDT" + number.toLatin1() + '\r');
        dialling_ = true;
        countdown_ = settings_.DialTimeOut;
        // Ends early once Timer1Timer sees a carriage return or a connection and clears waiting_.
        while (countdown_ > 0 && waiting_) {
            if (Hooks.ProcessMessages) Hooks.ProcessMessages();
            field(itext(693, "Count Down") + QStringLiteral(" ... ") + QString::number(countdown_));
            // An automatic dial that connects also leaves here: CloseButtonClick, called from
            // Timer1Timer, has then set cancel_ after handing over the readers.
            if (stop()) {
                status({});
                RestoreB();
                return;
            }
        }
        status(waiting_ ? itext(552, "No Reply") : QString());
        RestoreB();
        done_ = true;
        // An automatic dial has no operator to press Close, so it finishes by itself and hides the
        // form.
        if (!TargetModem.isEmpty()) CloseButtonClick();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Dialer.Dial>") + ExceptionText(e));
    }
}

void TDialer::Timer1Timer()
{
    // busy_ keeps out a nested call: CloseButtonClick below may pump events, and the timer can
    // fire again while this one is still working.
    if (busy_ || !timer1_ || !rxAvailable()) return;
    busy_ = true;
    try {
        while (rxAvailable()) {
            const quint8 b = Wire->ReadRxByte();
            // Bytes past MaxBuffer are read and dropped, so the port still empties and a late
            // carriage return still ends the wait.
            if (buffer_.size() < MaxBuffer) buffer_ += char(b);
            if (b == '\r') waiting_ = false;
        }
        if (DebugLevel > 20)
            DText(999, QStringLiteral("<Dialer.T1> ModemNewCode=") + (settings_.NewReturnCode ? QStringLiteral("T") : QStringLiteral("F")) +
                           QStringLiteral("  24Code=") + settings_.Code2400 + QStringLiteral("  Rec=[") + ModemVisible(buffer_) + QLatin1Char(']'));
        // While hanging up an answer only ends the wait: the connection rules below would
        // take the still-set online flag for a new connection and cancel the hang-up.
        if (hangingUp_) {
            field(ModemResultCode(buffer_).Shown);
            busy_ = false;
            return;
        }
        // With the default code "10" an answer of "10\r" matches. Both sides need two characters,
        // so a lone first byte does not decide yet.
        if (settings_.NewReturnCode && buffer_.size() >= 2 && settings_.Code2400.size() >= 2 &&
            QString::fromLatin1(buffer_.left(2)) == settings_.Code2400.left(2))
            ModemConnected = true;
        // After ATDT the first byte of whatever the modem says counts as connected, even the "7"
        // of BUSY.
        if (settings_.IgnoreReturnCode && dialling_ && !buffer_.isEmpty()) {
            DText(20, QStringLiteral("IgnoreReturnCode: Connect."));
            ModemConnected = true;
        }
        const TModemResult r = ModemResultCode(buffer_);
        field(r.Shown);
        // Tested before Connected, because an Online result has both flags set.
        if (r.Online) {
            ModemConnected = true;
            status({});
        } else if (r.Connected) {
            ModemConnected = true;
            waiting_ = false;
            status({});
        }
        if (!waiting_) status({});
        const char first = buffer_.isEmpty() ? '\0' : buffer_.at(0);
        const bool codeFirst = !settings_.Code2400.isEmpty() && first != '\0' && QChar(quint8(first)) == settings_.Code2400.at(0);
        if (first == '1' || first == '4' || codeFirst || ModemConnected) {
            // These must be set before the call below. With the caption still "&Cancel",
            // CloseButtonClick would take this for a cancel and reset the modem with ATZ; without
            // done_ it would not hand over the readers.
            done_ = true;
            waiting_ = false;
            CloseCaption = QStringLiteral("&Close");
            CloseButtonClick();
            DText(20, QStringLiteral("<Dialer.T1> OK - Online Now"));
            if (r.Online && Hooks.CloseForm) Hooks.CloseForm();
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Dialer.T1>") + ExceptionText(e));
    }
    busy_ = false;
}

void TDialer::Timer2Timer()
{
    // Stops at zero, which HangUp relies on when it adds its second wait to what is left.
    if (countdown_ > 0) --countdown_;
}

// Serves the button, Esc, and the end of a dial alike. Depending on caption, TargetModem and
// ModemConnected it cancels a running exchange, completes a connection, or closes the window and
// returns the port.
void TDialer::CloseButtonClick()
{
    try {
        TryErrLog(QStringLiteral("<Dialer - Close launched>"));
        // For an automatic dialer the caption is forced to "&Close", so the ATZ branch below is
        // skipped and a running loop stops through cancel_.
        if (!TargetModem.isEmpty()) {
            cancel_ = true;
            CloseCaption = QStringLiteral("&Close");
            if (Hooks.ProcessMessages) Hooks.ProcessMessages();
        }
        // The caption doubles as state: "&Cancel" means an operator's exchange is running.
        // Translating or rewording it would disable this branch.
        if (CloseCaption == QLatin1String("&Cancel")) {
            cancel_ = true;
            RestoreB();
            dialling_ = false;
            SendString("ATZ\r");
            CloseCaption = QStringLiteral("&Close");
            return;
        }
        if (done_ && ModemConnected) {
            // The list is rebuilt before the abort flag is lifted, so the engine resumes with the
            // readers behind this modem and none from an earlier one.
            ModemReaderList.clear();
            const QStringList readers = ModemReaders(TargetModem.isEmpty() ? ChosenModem : TargetModem);
            for (const QString &r : readers) ModemReaderList.append({r, 10});
            if (Wire) Wire->ScanList().ResetDeviceClasses();
            if (Engine) Engine->SetAbortFlag(false);
            if (Hooks.ModemPanel) Hooks.ModemPanel(!TargetModem.isEmpty() ? QStringLiteral("Modem/Auto") : QStringLiteral("Modem/Manual"));
        }
        // Once the dialer is finished Timer1Timer must stop reading the wire, or it would swallow
        // bytes meant for polling.
        timer1_ = false;
        if (Hooks.SetTimer1Enabled) Hooks.SetTimer1Enabled(false);
        if (!TargetModem.isEmpty()) {
            if (Hooks.HideForm) Hooks.HideForm();
        } else if (!ModemConnected) {
            if (Hooks.ModemPanel) Hooks.ModemPanel({});
            // A dialer that takes the port per exchange may have returned it already; then the bus
            // port is not closed and reopened.
            if (!PortForExchangeOnly || portTaken_) portToBus(QStringLiteral("<Dialer.Close> Switch back to COM"));
            if (Hooks.CloseForm) Hooks.CloseForm();
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Dialer.Close>") + ExceptionText(e));
    }
}

void TDialer::HangUp()
{
    using namespace modem_dialer;
    try {
        TryErrLog(QStringLiteral("<Dialer Hangup launched>"));
        if (abandoned_) return;
        portForExchange();
        // A hang-up cut short still gives the operator's port back to the bus.
        const auto portBack = qScopeGuard([this] {
            if (PortForExchangeOnly && portTaken_ && !ModemConnected) portToBus(QStringLiteral("<Dialer.hangup> COM"));
        });
        // Set before the first command goes out, so no answer can be judged by the connection
        // rules.
        hangingUp_ = true;
        const auto endHangUp = qScopeGuard([this] { hangingUp_ = false; });
        status(itext(419, "Disconnecting Modem") + QStringLiteral(" ...") + TargetModem);
        cancel_ = false;
        if (Hooks.EnableButtons) Hooks.EnableButtons(false, false);
        if (TargetModem.isEmpty()) CloseCaption = QStringLiteral("&Cancel");
        buffer_.clear();
        field({});
        waiting_ = true;
        timer1_ = true;
        if (Hooks.SetTimer1Enabled) Hooks.SetTimer1Enabled(true);
        dialling_ = false;
        // The escape sequence goes out without a carriage return and needs silence after it, so
        // the loop below waits the full HangUpWait whatever comes in.
        SendString("+++");
        countdown_ = settings_.HangUpWait;
        while (countdown_ > 0) {
            if (Hooks.ProcessMessages) Hooks.ProcessMessages();
            // Shows the time left for both phases together: with 7 it runs from 14 to 8 here and
            // from 7 to 1 in the second loop.
            field(itext(693, "Count Down") + QStringLiteral(" ... ") + QString::number(countdown_ + settings_.HangUpWait));
            if (stop()) {
                // ModemConnected keeps its value on a cancel, so a link still marked as up keeps
                // the port on the modem.
                RestoreB();
                return;
            }
        }
        timer1_ = false;
        drainRx();
        timer1_ = true;
        // The answer to "+++" may have cleared this already. Without setting it again, the wait
        // for ATH0 would end at once.
        waiting_ = true;
        buffer_.clear();
        field({});
        SendString("ATH0\r");
        countdown_ += settings_.HangUpWait;
        while (countdown_ > 0 && waiting_) {
            if (Hooks.ProcessMessages) Hooks.ProcessMessages();
            field(itext(693, "Count Down") + QStringLiteral(" ... ") + QString::number(countdown_));
            if (stop()) {
                RestoreB();
                return;
            }
        }
        // A silent modem does not stop the hang-up: the link is marked down and the port goes back
        // to the bus all the same.
        if (waiting_) status(itext(552, "No Reply"));
        timer1_ = false;
        if (Hooks.SetTimer1Enabled) Hooks.SetTimer1Enabled(false);
        if (Hooks.EnableButtons) Hooks.EnableButtons(true, true);
        ModemConnected = false;
        portToBus(QStringLiteral("<Dialer.hangup> COM"));
        if (!TargetModem.isEmpty()) ScanningOn = true;
        if (Hooks.ModemPanel) Hooks.ModemPanel({});
        if (Hooks.CloseForm) Hooks.CloseForm();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Dialer.HangUp>") + ExceptionText(e));
    }
}
