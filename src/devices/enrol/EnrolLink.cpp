// The enrolment units' link: writing frames on the serial port or the socket, the receive
// ring and parser pass, the timers, and the link periods (taking the engine's line, the
// mode switch, and handing the line back).
#include "devices/enrol/EnrolUnits.h"

#include "comm/poll/CommEngine.h"
#include "comm/wire/ComPort.h"
#include "comm/wire/LinkSocket.h"
#include "comm/wire/TcpLink.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "core/StationRole.h"
#include "core/StationSleep.h"
#include "platform/SerialPortNames.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QTcpSocket>

namespace {
// Bytes handed to a link and not yet gone leave before it closes, within a bound: the frame
// that sends a unit back to controller mode is the last of a link period, and a period ended
// where it stands (its waits giving up at once) closes the link right after it. A write with
// its wait, running no events. False when some were left.
bool letPendingBytesGo(QIODevice &link)
{
    constexpr int boundMs = 500;
    const QDeadlineTimer bound(boundMs);
    // The deadline covers all passes together, 500 ms in total and not for each wait. A wait that
    // fails, for instance on a broken link, ends the loop early.
    while (link.bytesToWrite() > 0 && !bound.hasExpired())
        if (!link.waitForBytesWritten(int(qMax<qint64>(1, bound.remainingTime())))) break;
    return link.bytesToWrite() == 0;
}
} // namespace

namespace EnrolLinkText {
// An empty result means that nothing is shown: unitReply skips the message, so a removed card
// gives no line. Letters without a case read "Success".
QString replyText(QChar letter, const QString &card)
{
    switch (letter.toLatin1()) {
    case '+': return QStringLiteral("Special Card ") + card + QStringLiteral(" Added.");
    case '-': return QString();
    case 'A': return QStringLiteral("All Special Cards Cleared.");
    case 'U': return QStringLiteral("Special Cards Uploaded:");
    case 'F': return QStringLiteral("Module Mode Set.");
    case 'I': return QStringLiteral("QJ804 Mode Set.");
    case 'C': return QStringLiteral("Controller Mode Set.");
    case 'R': return QStringLiteral("QJ804 Reset.");
    case 'M': return QStringLiteral("1:1 Mode Set.");
    case 'N': return QStringLiteral("1:N Mode Set.");
    default: return QStringLiteral("Success");
    }
}
} // namespace EnrolLinkText

TEnrolUnits::TEnrolUnits(StationDb &db, const QString &exeDir) : db_(db), exeDir_(exeDir)
{
    Parser.UnitReply = [this](QChar letter, const QByteArray &frame) { unitReply(letter, frame); };
    Parser.ModuleReply = [this](int code, char state, quint8 status, int count) { moduleReply(code, state, status, count); };
    // Templates are filed under CurrentId as it stands when the data arrives, so it must already
    // name the user being read.
    Parser.ModuleData = [this](const QByteArray &data, int code, int length) {
        ProcessFPData(data, CurrentId, code, length);
        TemplatesChanged = true;
    };
}

TEnrolUnits::~TEnrolUnits() { CloseLinks(); }

void TEnrolUnits::CloseLinks()
{
    closeSocket();
    closeSerial();
}

// Replies reach the parser through the readyRead signals and Advance, so this sleep has to let
// them run; otherwise the waits for a reply would only run out.
void TEnrolUnits::sleep(int ms)
{
    if (Hooks.Sleep) Hooks.Sleep(ms);
    else ZW_Sleep(ms);
}

bool TEnrolUnits::wait(int times, int ms, const std::function<bool()> &done)
{
    // The condition is tested before each sleep and once after the last, so one already true costs
    // no delay and one met during the last sleep still counts. wait(30, 50, ...) gives up after
    // about 1.5 s.
    for (int i = 0; i < times; ++i) {
        if (done()) return true;
        sleep(ms);
    }
    return done();
}

// ---- writing ----

int TEnrolUnits::SelectUnitPort(int portNo) { return portNo >= 2 && portNo <= 32 ? portNo : 1; }

int TEnrolUnits::SelectUnitBaud(int baud)
{
    // Any rate not listed, 0 and 115200 included, becomes 2400.
    switch (baud) {
    case 1200:
    case 4800:
    case 9600:
    case 19200:
    case 38400: return baud;
    default: return 2400;
    }
}

bool TEnrolUnits::SerialOpen() const { return serial_ && serial_->isOpen(); }
bool TEnrolUnits::SocketConnected() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

bool TEnrolUnits::openSerial()
{
    // An open port is reused as it is, so a changed PortNo or Baud takes effect only after
    // closeSerial.
    if (SerialOpen()) return true;
    closeSerial();
    serial_ = new QSerialPort;
    // A PortNo that is not positive falls back to CommPortNo, and SelectUnitPort then keeps 2 to
    // 32 and turns anything else into 1.
    serial_->setPortName(ComPortPath(SelectUnitPort(PortNo > 0 ? PortNo : CommPortNo)));
    serial_->setReadBufferSize(64 * 1024);
    if (!serial_->open(QIODevice::ReadWrite)) {
        DText(10, QStringLiteral("<QJ.Open> ") + serial_->portName() + QStringLiteral(": ") + serial_->errorString());
        delete serial_;
        serial_ = nullptr;
        return false;
    }
    serial_->setBaudRate(SelectUnitBaud(Baud > 0 ? Baud : CommBaudRate));
    serial_->setDataBits(QSerialPort::Data8);
    serial_->setParity(QSerialPort::NoParity);
    serial_->setStopBits(QSerialPort::OneStop);
    serial_->setFlowControl(QSerialPort::NoFlowControl);
    QObject::connect(serial_, &QSerialPort::readyRead, serial_, [this] { onSerialData(); });
    return true;
}

void TEnrolUnits::closeSerial()
{
    if (!serial_) return;
    if (serial_->isOpen() && !letPendingBytesGo(*serial_)) DText(10, QStringLiteral("QJ.Close: bytes not sent before the close dropped"));
    serial_->close();
    delete serial_;
    serial_ = nullptr;
}

void TEnrolUnits::onSerialData()
{
    if (!serial_) return;
    // Read before the link is checked, so that bytes from the link not in use are dropped and
    // cannot turn up in a later period.
    const QByteArray chunk = serial_->readAll();
    // A chunk on the link not in use is not this period's reply.
    if (chunk.isEmpty() || LinkIsTcp()) return;
    // Bytes are only stored here; ProcessQJ804 hands them to the parser on a later pass.
    Ring.PutData(chunk);
}

void TEnrolUnits::onSocketData()
{
    if (!socket_) return;
    const QByteArray chunk = socket_->readAll();
    if (chunk.isEmpty() || !LinkIsTcp()) return;
    Ring.PutData(chunk);
}

bool TEnrolUnits::connectSocket()
{
    // A live connection is reused only for the same host. After a change of Address the old one is
    // closed first.
    if (SocketConnected() && socket_->peerName() == Address.trimmed()) return true;
    closeSocket();
    socket_ = new QTcpSocket;
    socket_->setReadBufferSize(64 * 1024);
    QTcpSocket *s = socket_;
    QObject::connect(s, &QTcpSocket::readyRead, s, [this] { onSocketData(); });
    // The handler aborts the socket but does not delete it, since it runs inside the socket's own
    // signal. The wait below then runs out and returns false, and the next connectSocket or
    // closeSocket disposes of the object.
    QObject::connect(s, &QTcpSocket::errorOccurred, s, [s](QAbstractSocket::SocketError code) {
        DText(999, QStringLiteral("QJ804: Client socket error managed: (") + QString::number(int(code)) + QLatin1Char(')'));
        s->abort();
    });
    const QString address = Address.trimmed();
    s->connectToHost(address, TcpPort);
    // At most 20 x 50 ms, one second. socket_ is tested on each pass because closeSocket may have
    // cleared it during a sleep.
    if (!wait(20, 50, [this] { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; })) return false;
    RedirMessage(QStringLiteral("Connected ") + address);
    DText(0, QStringLiteral("QJ804 Linked:") + address);
    return true;
}

void TEnrolUnits::closeSocket()
{
    if (!socket_) return;
    QTcpSocket *s = socket_;
    // The member is cleared and the handlers cut before the flush, so nothing reacts to this
    // socket while it closes. The disconnect() below is QObject's: it drops the signal
    // connections, not the network link, which is why pending bytes can still leave.
    socket_ = nullptr;
    s->disconnect();
    if (s->state() == QAbstractSocket::ConnectedState && !letPendingBytesGo(*s))
        DText(10, QStringLiteral("QJ.Close: bytes not sent before the close dropped"));
    s->abort();
    // Deleted later, so that a close reached from one of the socket's own signals does not destroy
    // it under the caller.
    s->deleteLater();
}

// Opens the link on demand. True means that the whole text was accepted for sending, not that the
// unit received or answered it; for that, callers watch Parser.ReplyFlag.
bool TEnrolUnits::QJ804SendString(const QByteArray &text)
{
    try {
        if (LinkIsTcp()) {
            if (!connectSocket()) {
                DText(0, QStringLiteral("Failed to connect to QJ804: ") + Address.trimmed());
                return false;
            }
            return socket_->write(text) == text.size();
        }
        if (!openSerial()) {
            RedirMessage(QStringLiteral("Failed to Open."));
            return false;
        }
        return serial_->write(text) == text.size();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SStr>") + ExceptionText(e));
        return false;
    }
}

bool TEnrolUnits::QJ804_Send(const QString &unit, QChar letter, const QString &card)
{
    try {
        // The unit, letter and card are noted before the write, so they are in place when the
        // answer comes. unitReply takes the card from lastCard_, not from the frame.
        Unit = unit;
        Parser.LastLetter = letter;
        if (letter == QLatin1Char('+') || letter == QLatin1Char('-')) lastCard_ = card;
        // A mode command blanks the known mode, so the old one is not taken for current while the
        // switch is unanswered.
        if (letter == QLatin1Char('I') || letter == QLatin1Char('F') || letter == QLatin1Char('C')) Parser.Mode = QChar();
        return QJ804SendString(EnrolUnitFrame(unit, letter, card));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QJ.Send>") + ExceptionText(e));
        return false;
    }
}

// ---- receiving ----

void TEnrolUnits::ProcessQJ804()
{
    // The receiving half of a handshake: ExitQJ804 raises StopFlag, and this pass confirms through
    // StoppedFlag that it feeds the parser no more.
    if (Parser.StopFlag) {
        Parser.StoppedFlag = true;
        return;
    }
    QByteArray chunk;
    if (!Ring.GetData(chunk)) return;
    Parser.Feed(chunk);
}

void TEnrolUnits::Advance(int ms)
{
    // The remainder is carried over, so 20 ms ticks fire every 15th call for a 300 ms period. A
    // step spanning several periods fires once: from 0, a step of 700 fires and leaves 100.
    const auto due = [ms](int &acc, int period) {
        acc += ms;
        if (acc < period) return false;
        acc %= period;
        return true;
    };
    for (int t = 0; t < ms; t += 20) {
        if (Timer5On) {
            // Off during the pass, so that a reply handler which sleeps and lets the tick run
            // again cannot start a second pass inside this one.
            Timer5On = false;
            ProcessQJ804();
            Timer5On = true;
        }
    }
    // Time is counted only while the timer is on and the rest is kept, so the first firing after
    // switching on may come sooner than 300 ms.
    if (Timer2On && due(tick2_, 300)) Timer2Timer();
    if (Timer3On && due(tick3_, 300)) Timer3Timer();
    if (Timer4On && due(tick4_, 300)) Timer4Timer();
}

void TEnrolUnits::unitReply(QChar letter, const QByteArray &frame)
{
    QString card = lastCard_;
    if (letter == QLatin1Char('+')) {
        // During a batch the reply only arms Timer4 and leaves SpecialList alone; a single added
        // card is put in the list here, once, and the list sorted.
        if (SpecialBatch) {
            Timer4On = true;
        } else if (!SpecialList.contains(card)) {
            SpecialList << card;
            SpecialList.sort();
        }
    }
    if (letter == QLatin1Char('C') || letter == QLatin1Char('F') || letter == QLatin1Char('I')) {
        if (Hooks.UpdateScreen) Hooks.UpdateScreen(letter);
    }
    const QString text = EnrolLinkText::replyText(letter, card);
    if (!text.isEmpty()) RedirMessage(QStringLiteral("> ") + text);
    if (letter == QLatin1Char('U')) SpecialListStep(frame);
}

void TEnrolUnits::moduleReply(int code, char state, quint8 status, int count)
{
    if (state == 'S') {
        if (code == EnrolCmd::RTP) RedirMessage(QStringLiteral("> Removed."));
        else if (code == EnrolCmd::DTP) {
            if (status != 'b') RedirMessage(QStringLiteral("> Uploaded."));
        } else if (code == EnrolCmd::UAP) {
            if (count == 0) RedirMessage(QStringLiteral("> No template Found."));
            // No user to read: the list is done with this answer.
            if (count == 0) ListDone = true;
        } else if (code != EnrolCmd::UTP) {
            RedirMessage(QStringLiteral("> Success."));
        }
        // Runs for status 'b' too, which holds back only the message. With three templates, an
        // UploadIndex of 2 arms Timer3 for another step, and 3 ends the upload.
        if (code == EnrolCmd::DTP) {
            if (UploadIndex < TemplateList.size()) Timer3On = true;
            else UploadIndex = Idle;
        }
    } else if (state == 'F') {
        RedirMessage(QStringLiteral("> Failed."));
        // A refused list brings no user to read.
        if (code == EnrolCmd::UAP) ListDone = true;
    }
}

// ---- the engine's line ----

bool TEnrolUnits::enginePortOpen() const { return EnginePort && EnginePort->Connected(); }

bool TEnrolUnits::reopenEnginePort()
{
    if (!EnginePort) return false;
    try {
        // A port that is already open counts as success, so calling this twice does no harm.
        if (!EnginePort->Connected()) EnginePort->Open();
        return EnginePort->Connected();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QJ.Exit> ") + ExceptionText(e));
        return false;
    }
}

bool TEnrolUnits::engineLanOpen() const { return Engine && Engine->Link() && Engine->Link()->Active(); }

void TEnrolUnits::closeEngineLan()
{
    TTcpLink *link = Engine ? Engine->Link() : nullptr;
    if (!link) return;
    // Host and port are noted before the close, because a closed socket no longer reports its
    // peer. Without a socket the port is 0, and reopenEngineLan then opens nothing.
    engineLanHost_ = link->RemoteHost();
    engineLanPort_ = link->IPSocket1() ? link->IPSocket1()->peerPort() : quint16(0);
    link->Close();
}

void TEnrolUnits::reopenEngineLan()
{
    TTcpLink *link = Engine ? Engine->Link() : nullptr;
    if (link && !engineLanHost_.isEmpty() && engineLanPort_) link->Open(engineLanHost_, engineLanPort_);
}

bool TEnrolUnits::engineLanConnected() const { return Engine && Engine->Link() && Engine->Link()->Connected(); }

// ---- link periods ----

void TEnrolUnits::PrepareQJ804(QChar mode, QChar how)
{
    // On a client station a 'U' call ends after loading the master: no line is taken and LineHeld
    // stays as it was.
    if (how == QLatin1Char('U')) {
        LoadMaster();
        if (station_role::clientStation()) return;
    }
    // The last ExitQJ804 may have left StopFlag set, and ProcessQJ804 would then ignore every
    // reply of this period.
    Parser.StopFlag = false;
    Parser.StoppedFlag = false;
    TemplatesChanged = false;
    // Set before the engine's link is closed and cleared by ExitQJ804 after the hand-back, so it
    // spans the whole period.
    LineHeld = true;
    try {
        if (LinkIsTcp()) {
            if (engineLanOpen()) {
                closeEngineLan();
                sleep(100);
            }
        } else {
            if (EnginePort) EnginePort->Close();
            // The engine's port may be the very one that openSerial needs, so its close is awaited
            // for up to 100 x 20 ms, two seconds. After that the open is tried anyway.
            if (!wait(100, 20, [this] { return !enginePortOpen(); }))
                DText(10, QStringLiteral("Failed to close N.Comm"));
            if (!openSerial()) RedirMessage(QStringLiteral("Failed to Open."));
        }
    } catch (const std::exception &e) {
        DText(10, QStringLiteral("<Prep804.2>") + ExceptionText(e));
    }
    // The result is not checked here. Callers wait for Parser.ReplyFlag and must clear it before
    // this call, or an older reply would pass for the answer.
    if (mode == QLatin1Char('F') || mode == QLatin1Char('I')) QJ804_Send(Unit, mode);
}

void TEnrolUnits::ExitQJ804(QChar kind)
{
    try {
        Parser.ReplyFlag = false;
        QJ804_Send(Unit, QLatin1Char('C'));
        bool replied = false;
        // The command goes out at most three times, once above and twice in here, with 1.5 s for
        // each answer. Silence is only logged, so a dead unit does not keep the engine from
        // getting its line back.
        for (int attempt = 0; attempt < 3 && !replied; ++attempt) {
            replied = wait(30, 50, [this] { return Parser.ReplyFlag; });
            if (!replied && attempt < 2) QJ804_Send(Unit, QLatin1Char('C'));
        }
        if (!replied) DText(10, QStringLiteral("ExitQJ.Set Controller mode Failed"));
        // Kind 'C' stops here: the unit is back in controller mode, but the link stays open and
        // LineHeld is untouched.
        if (kind == QLatin1Char('C')) return;
        Parser.StopFlag = true;
        if (LinkIsTcp()) {
            closeSocket();
            DText(20, QStringLiteral("QJ.LAN - Close"));
            if (Engine) {
                reopenEngineLan();
                // The result decides only the log line; the hold is released even if the engine
                // has not reconnected within two seconds.
                if (wait(40, 50, [this] { return engineLanConnected(); })) DText(20, QStringLiteral("IP.LAN - Open"));
            }
            // The serial port may still be held from an IN unit on the line.
            if (serial_) {
                closeSerial();
                if (!enginePortOpen()) reopenEnginePort();
            }
        } else {
            // Cleared after StopFlag is set, so a true value can only come from a pass that saw
            // the stop. The wait allows one second for it.
            Parser.StoppedFlag = false;
            if (!wait(50, 20, [this] { return Parser.StoppedFlag; })) DText(10, QStringLiteral("Failed to exit T5"));
            // Closed before the engine's port is reopened, since both may name the same serial
            // port and it cannot be opened twice.
            closeSerial();
            closeSocket();
            sleep(100);
            const bool reopened = reopenEnginePort();
            DText(10, reopened ? QStringLiteral("Comm resumed.") : QStringLiteral("Comm not resumed."));
        }
        LineHeld = false;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QJ.Exit>") + ExceptionText(e));
        sleep(200);
        // After an exception the serial port is still offered back and the hold released, so the
        // engine is not left waiting; a 'C' exit keeps both as they are.
        if (kind != QLatin1Char('C')) reopenEnginePort();
        if (kind != QLatin1Char('C')) LineHeld = false;
    }
}

// Runs one complete operation: take the line, switch mode, send, wait, hand back. The mode must be
// F or I, as PrepareQJ804 sends nothing for other letters and no reply would come. bound counts 50
// ms steps, so 200 allows ten seconds.
bool TEnrolUnits::LinkPeriod(QChar mode, const std::function<bool()> &send, const std::function<bool()> &ended, int bound)
{
    Parser.ReplyFlag = false;
    PrepareQJ804(mode, QLatin1Char('S'));
    bool ok = wait(40, 50, [this] { return Parser.ReplyFlag; });
    if (!ok) {
        DText(10, QStringLiteral("QJ804.Link: failed to mode switch."));
    } else {
        sleep(50);
        // Cleared again after the mode switch, so that ended can use the flag for the reply to
        // this operation. A send that fails skips the wait.
        Parser.ReplyFlag = false;
        ok = send() && wait(bound, 50, ended);
        if (!ok) DText(10, QStringLiteral("QJ804.Link: the operation did not end."));
    }
    // A batch left unfinished sends nothing more once the unit is back at its door.
    Timer2On = Timer3On = Timer4On = false;
    SpecialBatch = false;
    // Reached on failure too, so a line taken above does not stay with the units.
    ExitQJ804(QLatin1Char('N'));
    return ok;
}

bool TEnrolUnits::SetCtrlToProperMode(const QString &card, bool &special)
{
    special = IsSpecialCard(card);
    Parser.ReplyFlag = false;
    PrepareQJ804(special ? QLatin1Char('I') : QLatin1Char('F'), QLatin1Char('S'));
    const bool ok = wait(20, 50, [this] { return Parser.ReplyFlag; });
    if (!ok) DText(10, QStringLiteral("QJ804.SetCtrl: failed to mode switch."));
    sleep(50);
    return ok;
}
