/*
 * Frames and sends polls, acknowledgements, user commands and bus switches, and takes the replies
 * apart. Arriving bytes enter a receive ring through InjectRx; each receiver reads a limited slice
 * per call, and poll and command data pass through a packet ring to be cut into records. An
 * exchange is one send, then repeated calls of its receiver until a flag such as EndOfReply or
 * TimedOut is set. The exchanges share flags and buffers, so they can't overlap, and a poll or
 * user command needs a reset first. In speed mode records reach the line queue only after
 * VerifyPollChecksum accepts the reply.
 */
#include "comm/wire/WireProtocol.h"

#include "comm/wire/BusPorts.h"
#include "comm/wire/TcpLink.h"
#include "comm/wire/UserCommandTable.h"
#include "comm/wire/WireText.h"
#include "core/Logger.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/Paths.h"
#include "platform/PrivateFile.h"

#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace {

bool isCommand(const QByteArray &cmd, const char *a, const char *b = nullptr)
{
    return cmd == a || (b && cmd == b);
}
} // namespace

TWireProtocol::TWireProtocol() : scanList_(std::make_unique<TDeviceScanList>()), rx_(RxRingSize, 0)
{
    ChgRAWFileNow();
}

TWireProtocol::~TWireProtocol()
{
    pollFile_.close();
    userFile_.close();
}

// ---------------------------------------------------------------- files

void TWireProtocol::ChgRAWFileNow()
{
    // The name holds the day of this call and stays until the next one, so lines written after
    // midnight go to the old day's file unless this is called again.
    RawFileName = FormatDateTime(QStringLiteral("yymmdd"), Now()) + QStringLiteral(".raw");
}

// Opens and closes the file for each line, so a change of RawFileName takes effect with the next
// line.
void TWireProtocol::AppendRawLine(const QByteArray &line)
{
    // A raw line is a trace copy; losing one is logged and must not stop the exchange.
    QFile f(FindFileNoCase(TmpPath + RawFileName));
    if (!OpenPrivateFile(f, QIODevice::WriteOnly | QIODevice::Append) || f.write(line + "\r\n") < 0)
        DText(999, QStringLiteral("<AppendRawLine>") + f.errorString());
}

void TWireProtocol::WriteRawLines(qsizetype from)
{
    for (qsizetype i = qMax<qsizetype>(from, 0); i < rawStaged_.size(); ++i)
        if (!rawStaged_[i].isEmpty()) AppendRawLine(rawStaged_[i]);
    rawStaged_.clear();
}

bool TWireProtocol::openWorkFile(QFile &file, const QString &name, QIODevice::OpenMode mode)
{
    // The same QFile object is used for reading and for rewriting, and it can't take a new name
    // while it is open.
    if (file.isOpen()) file.close();
    file.setFileName(FindFileNoCase(TmpPath + name));
    // The poll and command files hold the controllers' records and card lists.
    return OpenPrivateFile(file, mode);
}

// notAtEnd turns false only when a read finds nothing more, so it is still true after the last
// line was returned. Loop on the result, not on the flag alone.
static bool readLine(QFile &f, bool open, bool &notAtEnd, QByteArray &line)
{
    line.clear();
    if (!open || !f.isReadable() || f.atEnd()) {
        notAtEnd = false;
        return false;
    }
    line = f.readLine();
    // Takes off one LF and then one CR, so "AB\r\n" gives "AB", and a last line without either
    // stays whole.
    if (line.endsWith('\n')) line.chop(1);
    if (line.endsWith('\r')) line.chop(1);
    return true;
}

void TWireProtocol::OpenPollFile()
{
    PollFileOpen = openWorkFile(pollFile_, PollFileName, QIODevice::ReadOnly);
    PollNotAtEnd = PollFileOpen;
}

// Truncates the file, so the records of the poll before are gone from here on. PollFileError keeps
// the first failure; ResetReceive and SendPollCommand clear it.
void TWireProtocol::RewritePollFile()
{
    PollFileOpen = openWorkFile(pollFile_, PollFileName, QIODevice::WriteOnly | QIODevice::Truncate);
    PollFileCreated = PollFileOpen;
    if (!PollFileOpen && PollFileError.isEmpty()) PollFileError = pollFile_.errorString();
}

void TWireProtocol::ClosePollFile()
{
    // Writes are buffered, so a full disk may show only at the flush. It is checked before the
    // close, which would lose the error text.
    if (pollFile_.isOpen() && pollFile_.isWritable() && !pollFile_.flush() && PollFileError.isEmpty())
        PollFileError = pollFile_.errorString();
    if (pollFile_.isOpen()) pollFile_.close();
    PollFileOpen = false;
}

bool TWireProtocol::ReadPollLine(QByteArray &line)
{
    return readLine(pollFile_, PollFileOpen, PollNotAtEnd, line);
}

void TWireProtocol::OpenUserFile()
{
    UserFileOpen = openWorkFile(userFile_, UserCommFileName, QIODevice::ReadOnly);
    UserNotAtEnd = UserFileOpen;
}

void TWireProtocol::RewriteUserFile()
{
    UserFileOpen = openWorkFile(userFile_, UserCommFileName, QIODevice::WriteOnly | QIODevice::Truncate);
}

void TWireProtocol::CloseUserFile()
{
    if (userFile_.isOpen()) userFile_.close();
    UserFileOpen = false;
}

bool TWireProtocol::ReadUserLine(QByteArray &line)
{
    return readLine(userFile_, UserFileOpen, UserNotAtEnd, line);
}

// A line for a file that isn't open is dropped silently, and a failed write is only logged: the
// exchange with the controller goes on either way.
void TWireProtocol::writeFileLine(QFile &file, bool &open, const QByteArray &line, const char *tag)
{
    if (!open || !file.isWritable()) return;
    if (file.write(line + "\r\n") < 0) DText(999, QLatin1String(tag) + file.errorString());
}

// ---------------------------------------------------------------- framing and sending

QByteArray TWireProtocol::BuildFrame(int unit, const QByteArray &payload)
{
    // The receivers book a reply's status and resend flag to LastFrameUnit, so a frame built for
    // another unit before the reply is handled would book them to the wrong device.
    LastFrameUnit = unit;
    return FrameOf(unit, payload);
}

void TWireProtocol::SendCommand(const TAddressedDevice &to, const QByteArray &command, const QByteArray &data)
{
    SendFrame(to, BuildFrame(to.Unit, BuildPayload(command, data)));
}

// Picks the way out in a fixed order: the device's TCP link, the bus port, the serial port. A
// sender that can't take the frame throws; the frame then counts in FramesNotSent, and neither the
// traffic count nor rearm is reached. The caller gets no error back.
void TWireProtocol::SendFrame(const TAddressedDevice &to, const QByteArray &frame)
{
    frameDevice_ = to.Name;
    try {
        if (to.OnLink()) WriteLink(frame);
        else if (PerBusPortOn) WriteBusPort(frame);
        else WriteSerial(frame);
        traffic_.AddOut(frame);
        rearm();
        TimedOut = false;
    } catch (const std::exception &e) {
        // The state machines see the missing reply as a time-out.
        ++FramesNotSent;
        DText(999, QStringLiteral("<SendFrame>") + ExceptionText(e));
    }
}

void TWireProtocol::WriteSerial(const QByteArray &)
{
    throw std::runtime_error("no serial port");
}

void TWireProtocol::WriteLink(const QByteArray &frame)
{
    if (!link_) throw std::runtime_error("no TCP link");
    link_->SendIPString(frame);
}

void TWireProtocol::WriteBusPort(const QByteArray &frame)
{
    if (!busPorts_) throw std::runtime_error("no bus sender");
    busPorts_->SICS(frame);
}

QString TWireProtocol::CommandCode(int code) { return UserCommandCode(code); }
QString TWireProtocol::CommandName(int code) { return UserCommandName(code); }

// ---------------------------------------------------------------- receive ring

void TWireProtocol::logOnce(const QString &what)
{
    // ResetReceive clears the flag, so a ring that keeps overflowing gives one log line per
    // exchange instead of one per chunk.
    if (rxDropLogged_) return;
    rxDropLogged_ = true;
    DText(999, what);
}

// The bytes left for the line's readers once a network controller's replies are taken out.
QByteArray TWireProtocol::takeStrayNetworkReplies(const QByteArray &bytes, QList<QByteArray> &replies)
{
    // strayOn_ and stray_ live on between calls, because a reply can be split over chunks. A reply
    // runs from 0xD0 to CR; neither end byte is stored and NUL bytes are left out. So the bytes 41
    // D0 31 32 0D 42 (hex) leave 41 42 in rest and add "12" to replies.
    QByteArray rest;
    for (char c : bytes) {
        const quint8 b = static_cast<quint8>(c);
        if (!strayOn_) {
            // The query in its wait reads its replies itself.
            if (b == 0xD0 && !NetworkQueryReads) {
                strayOn_ = true;
                stray_.clear();
                strayDropped_ = 0;
            } else {
                rest.append(c);
            }
            continue;
        }
        if (b == 0xD0) {
            // No reply carries this byte but as its first: the one cut short is passed over.
            DText(999, QStringLiteral("<NetworkReply> reply cut short, passed over: ") + QString::fromLatin1(stray_.left(80)));
            stray_.clear();
            strayDropped_ = 0;
        } else if (b == quint8(WireCR)) {
            strayOn_ = false;
            if (strayDropped_ > 0)
                DText(999, QStringLiteral("<NetworkReply> reply too long, ") + QString::number(strayDropped_) +
                               QStringLiteral(" characters lost"));
            replies << std::exchange(stray_, QByteArray());
        } else if (b != 0) {
            // Characters past the limit are counted, not stored, so a reply whose CR is late or
            // lost can't grow the buffer without end.
            if (stray_.size() < NetworkReplyLimit) stray_.append(c);
            else ++strayDropped_;
        }
    }
    return rest;
}

// The ring is filled before the handlers run, so RxArrived finds the whole chunk ready to read.
// Bytes taken out as a network controller's reply reach neither the ring nor the search for a late
// answer.
void TWireProtocol::InjectRx(const QByteArray &input)
{
    traffic_.AddIn(input);
    QList<QByteArray> replies;
    const QByteArray bytes = StrayNetworkReply ? takeStrayNetworkReplies(input, replies) : input;
    qint64 dropped = 0;
    for (char c : bytes) {
        // One slot stays empty, so equal indexes can only mean an empty ring. With a ring size of
        // 8, a write index of 7 and a read index of 0, next is 0: the ring is full and the read
        // index moves on to 1.
        const int next = (rxWrite_ + 1) % RxRingSize;
        if (next == rxRead_) {
            // Full: the oldest unread byte gives way, so the newest reply stays whole.
            rxRead_ = (rxRead_ + 1) % RxRingSize;
            ++dropped;
        }
        rx_[rxWrite_] = static_cast<quint8>(c);
        rxWrite_ = next;
    }
    if (dropped) {
        rxDropped_ += dropped;
        logOnce(QStringLiteral("<RxRing> overflow, oldest bytes dropped: ") + QString::number(rxDropped_));
    }
    if (!lateHeader_.isEmpty()) lookForLateAnswer(bytes);
    // Handed on once the other bytes of this chunk are placed, in the order they came.
    for (const QByteArray &r : std::as_const(replies))
        if (StrayNetworkReply) StrayNetworkReply(r);
    if (RxArrived && !bytes.isEmpty()) RxArrived();
}

// Remembers one awaited answer at a time; a second call replaces the first. It serves the log
// only: the bytes still go to the ring and its readers.
void TWireProtocol::AwaitLateAnswer(const QByteArray &header, const QString &device, const QString &command)
{
    lateHeader_ = header;
    lateTail_.clear();
    lateDevice_ = device;
    lateCommand_ = command;
    lateClock_.start();
}

void TWireProtocol::lookForLateAnswer(const QByteArray &bytes)
{
    if (lateClock_.hasExpired(LateAnswerMs)) {
        lateHeader_.clear();
        return;
    }
    lateTail_ += bytes;
    if (lateTail_.contains(lateHeader_)) {
        DText(999, QStringLiteral("Late answer of ") + lateDevice_ + QStringLiteral(" to ") + lateCommand_ +
                       QStringLiteral(" after its wait: the command reached it"));
        lateHeader_.clear();
        lateTail_.clear();
        return;
    }
    // Keeps one byte less than the header, the most that can be the start of a header split
    // between chunks. For a 4-byte header 3 bytes stay, and the next chunk can complete it.
    lateTail_ = lateTail_.right(lateHeader_.size() - 1);
}

// An empty ring gives 0, which can't be told from a received NUL, so the receivers ask RxAvailable
// first.
quint8 TWireProtocol::ReadRxByte()
{
    if (!RxAvailable()) return 0;
    const quint8 b = rx_[rxRead_];
    rxRead_ = (rxRead_ + 1) % RxRingSize;
    return b;
}

// ---------------------------------------------------------------- packet ring

void TWireProtocol::putPacket(quint8 b)
{
    packet_[pkWrite_] = b;
    if (++pkWrite_ >= PacketRingSize) pkWrite_ = 0;
}

// Doesn't check for an empty ring: take no more bytes than putPacket has put in, or old contents
// come back as data and the indexes lose step.
quint8 TWireProtocol::takePacket()
{
    const quint8 b = packet_[pkRead_];
    if (++pkRead_ >= PacketRingSize) pkRead_ = 0;
    return b;
}

// Taking a record out is also what sums it, so bytes left in the packet ring, such as a poll
// reply's own checksum, stay out of RunningChecksum. The sum wraps at 256: 250 and a byte of 10
// give 4.
QByteArray TWireProtocol::takeRecord(int size, bool addToChecksum)
{
    QByteArray rec;
    rec.reserve(size);
    for (int i = 0; i < size; ++i) {
        const quint8 b = takePacket();
        rec.append(static_cast<char>(b));
        if (addToChecksum) RunningChecksum = (RunningChecksum + b) % 256;
    }
    return rec;
}

// ---------------------------------------------------------------- exchanges

void TWireProtocol::ResetReceive()
{
    pkWrite_ = pkRead_ = 0;
    EchoLength = 1;
    RunningChecksum = ByteCount = AckTimeOutCount = SwitchWaitCount = 0;
    EndOfReply = HeaderSeen = InData = AnyRecord = ChecksumBad = TimedOut = false;
    EchoComplete = AckWaitOver = EchoStarted = false;
    answerLetters_.clear();
    skipAnswer_ = false;
    CloseUserFile();
    rxDropLogged_ = false;
    lqFullLogged_ = false;
    speedStaged_.clear();
    rawStaged_.clear();
    PollRecords.clear();
    PollFileError.clear();
}

void TWireProtocol::ResetPollReceive()
{
    ResetReceive();
    HeaderCountdown = 2;
}

QByteArray TWireProtocol::PollCommand(const TAddressedDevice &of) const
{
    return PollCommandOf(of.Model, GetResendFlag(of.Address, of.Unit));
}

void TWireProtocol::AskAgainForLastBatches()
{
    TDeviceScanList &list = ScanList();
    // Slots count from 1. The flag is set only where the present options give the model an
    // ask-again command: with SpeedTransOn off an OV5500 yields "DB" and is passed over.
    for (int slot = 1; slot <= list.GetCount(); ++slot) {
        const QString model = list.GetControllerType(list.NameOf(slot));
        // Answered by the batch the controller still holds, or by none, which ends the asking
        // again.
        if (const QByteArray again = PollCommandOf(model, true); again == "QR" || again == "QP") list.SetResendFlag(slot, true);
    }
}

// The poll families: 1 the OV5500 kind ("DB", or "QA"/"QR" in speed mode), 2 the OV4500
// kind ("DL", or "QA"/"QR" with the QA-poll option), 3 the OV5200 ("QT"/"QP"), 0 the rest
// ("DL" only).
int TWireProtocol::PollFamilyOf(const QString &model)
{
    const QString &m = model;
    auto in = [&](std::initializer_list<const char *> list) {
        for (const char *s : list)
            if (m == QLatin1String(s)) return true;
        return false;
    };
    // The first family that fits wins. Names in braces must match whole, while contains and left
    // also take variants: a model "OV5300X" would fall in family 2.
    if (in({"OV5500", "PD4000", "PD8000", "OV5500L", "OV5500L7", "OV5506A", "OV5506B"}) || m.contains(QLatin1String("OV58")) ||
        m.contains(QLatin1String("OV486")))
        return 1;
    if (in({"OV4500", "OV4800", "OV8000", "OV8740", "OV870"}) || m.left(6) == QLatin1String("OV5300") ||
        m.left(6) == QLatin1String("OV860") || m.left(6) == QLatin1String("OV4880"))
        return 2;
    if (m == QLatin1String("OV5200")) return 3;
    return 0;
}

// resend asks for the last batch again instead of the next one. "DB" and "DL" have no such form,
// so the flag makes no difference to them.
QByteArray TWireProtocol::PollCommandOf(const QString &model, bool resend) const
{
    switch (PollFamilyOf(model)) {
    case 1: return SpeedTransOn ? (resend ? "QR" : "QA") : "DB";
    case 2: return QAPollOn ? (resend ? "QR" : "QA") : "DL";
    case 3: return resend ? "QP" : "QT";
    default: return "DL";
    }
}

// Unlike PollCommandOf this doesn't look at SpeedTransOn or QAPollOn. It gives an empty command
// for a family that has no ask-again form.
QByteArray TWireProtocol::AskAgainCommandOf(const QString &model)
{
    switch (PollFamilyOf(model)) {
    case 1:
    case 2: return "QR";
    case 3: return "QP";
    default: return {};
    }
}

void TWireProtocol::SendPoll(const TAddressedDevice &to) { SendPollCommand(to, PollCommand(to)); }

// Leaves HeaderSeen, InData and EndOfReply alone, so ResetPollReceive has to run before it: with
// EndOfReply still set, ReceivePoll would read nothing.
void TWireProtocol::SendPollCommand(const TAddressedDevice &to, const QByteArray &cmd)
{
    // Whatever came before the poll goes out cannot be its answer: a late answer to a frame
    // sent before is dropped here.
    ClearRx();
    answerLetters_.clear();
    skipAnswer_ = false;
    SendCommand(to, cmd, {});
    // ReceivePoll takes the address byte from position 0 and the command letters from positions 1
    // and 2.
    ExpectedHeader = BuildFrame(to.Unit, cmd).left(10);
    PollRecords.clear();
    rawStaged_.clear();
    PollFileError.clear();
}

// Gets the bytes after an address byte one per call and decides at the second letter. With "QA"
// awaited, 'D' gives false and a following 'B' gives true; skipAnswer_ then makes the receiver
// throw away the rest up to CR. Receivers must clear answerLetters_ at each address byte, because
// once two letters are held nothing more is judged.
bool TWireProtocol::foreignAnswer(const TAddressedDevice &from, quint8 b, const QByteArray &letters, bool cycleAnswersOnly)
{
    if (answerLetters_.size() >= 2 || b == WireCR) return false;
    answerLetters_.append(static_cast<char>(b));
    if (answerLetters_.size() < 2 || answerLetters_ == letters) return false;
    // With cycleAnswersOnly, letters outside this list are left to the caller's own header match.
    if (cycleAnswersOnly && !isCommand(answerLetters_, "QA", "QR") && !isCommand(answerLetters_, "QT", "QP") &&
        !isCommand(answerLetters_, "DB", "DL") && !isCommand(answerLetters_, "AD") && !isCommand(answerLetters_, "RS", "RI") &&
        !isCommand(answerLetters_, "VN"))
        return false;
    DText(20, QStringLiteral("<Receive> answer ") + QString::fromLatin1(answerLetters_) + QStringLiteral(" to another frame passed over, ") +
                  QString::fromLatin1(letters) + QStringLiteral(" awaited: ") + from.Name);
    answerLetters_.clear();
    skipAnswer_ = true;
    return true;
}

void TWireProtocol::finishPollRecord(const TAddressedDevice &from, const QByteArray &raw, int size)
{
    const QByteArray cmd = ExpectedHeader.mid(1, 2);
    FinishedRecord fr;
    if (size == 22) fr.record = FinishRecord22(raw);
    else fr = FinishRecord15(raw, cmd == "QR");
    const QByteArray prefix = UnitPrefix(LastFrameUnit);
    if (SpeedPoll()) {
        // Held back until the reply's checksum is known to be good.
        speedStaged_.append(prefix + fr.record + fr.extra);
        return;
    }
    // PollRecords and rawStaged_ each grow by one entry per record, so the same index means the
    // same record in both.
    PollRecords.append(fr.record);
    if (PollFileOpen && pollFile_.write(fr.record + "\r\n") < 0 && PollFileError.isEmpty()) PollFileError = pollFile_.errorString();
    // A 'Z' as the 15th character keeps the record out of the raw file; the empty entry holds its
    // place.
    if (fr.record.size() >= 15 && fr.record.at(14) == 'Z') {
        rawStaged_.append(QByteArray());
        return;
    }
    QByteArray line = prefix + fr.record;
    if (!from.Address.isEmpty()) line += ' ' + from.Address.toLatin1();
    rawStaged_.append(line + fr.extra);
}

// Reads what the ring holds now and returns; call it again until EndOfReply or TimedOut is set.
// processed also counts noise before the header, and nulls counts NUL bytes outside the data.
// Inside the data a NUL is a record byte like the others.
void TWireProtocol::ReceivePoll(const TAddressedDevice &from, int &processed, int &nulls)
{
    processed = 0;
    nulls = 0;
    try {
        if (ExpectedHeader.size() < 3) return;
        const char addr = ExpectedHeader.at(0);
        const QByteArray cmd = ExpectedHeader.mid(1, 2);
        const bool qCommand = cmd.startsWith('Q');
        const bool longRecords = isCommand(cmd, "QP", "QT");
        const int recordSize = longRecords ? 22 : 15;
        int taken = 0;
        // The limit keeps one call short; what is left stays in the ring for the next call.
        while (RxAvailable() && !EndOfReply && taken < MaxBytesPerCall) {
            const quint8 b = ReadRxByte();
            ++taken;
            if (skipAnswer_) {
                // The rest of an answer to another frame.
                if (b == WireCR) skipAnswer_ = false;
                continue;
            }
            if (b == 0 && !InData) {
                ++nulls;
                rearm();
                continue;
            }
            ++processed;
            if (!HeaderSeen) {
                if (b != static_cast<quint8>(addr)) continue; // noise before the reply
                HeaderSeen = true;
                answerLetters_.clear();
                if (qCommand) {
                    StatusChars.clear();
                    RunningChecksum = 0;
                    // The count includes the address byte. A short header is the address, two
                    // letters and two status characters, 5 in all, with the status taken at
                    // countdown 2 and 1. In the header of 8 the status is taken at 5 and 4, and
                    // the last three bytes are only counted off.
                    HeaderCountdown = longRecords ? 8 : 5;
                }
            } else if (!InData && foreignAnswer(from, b, cmd)) {
                // Not this poll's answer (the echo of an acknowledgement, the answer to a poll
                // that asked otherwise): the poll's own is still awaited.
                HeaderSeen = false;
                StatusChars.clear();
                RunningChecksum = 0;
                continue;
            }
            rearm();
            if (!InData) {
                if (qCommand && HeaderCountdown > 0) {
                    if (b == WireCR) {
                        EndOfReply = true; // a reply cut short inside its header
                        break;
                    }
                    const int cd = HeaderCountdown;
                    const bool statusByte = longRecords ? cd <= 5 : cd <= 2;
                    if (statusByte && StatusChars.size() < 2) {
                        StatusChars.append(static_cast<char>(b));
                        // The status characters belong to the sum for 15-byte records but not for
                        // 22-byte ones.
                        if (!longRecords) RunningChecksum = (RunningChecksum + b) % 256;
                    }
                    if (--HeaderCountdown == 0)
                        SetDeviceStatusByte(from.Address, LastFrameUnit, HexToByte(StatusChars));
                    continue;
                }
                if (!qCommand) {
                    if (b == WireCR) {
                        EndOfReply = true;
                        break;
                    }
                    if (b < '0' || b > '9') continue; // the echoed command letters
                    // The first digit opens the data and is itself the first byte of a record, so
                    // it goes on to putPacket below.
                    RunningChecksum = 0;
                }
                InData = true;
                // The old poll file is replaced only once data begins, so a poll that gets no
                // answer leaves it as it was. Speed mode holds its records in memory instead.
                if (!SpeedPoll() && !PollFileOpen) RewritePollFile();
            }
            if (b == WireCR) {
                ClosePollFile();
                EndOfReply = true;
                break;
            }
            putPacket(b);
            if (++ByteCount == recordSize) {
                // Whole records leave the packet ring at once, so at CR only the tail after the
                // last record is in it, and ByteCount is its length: 32 bytes of data make two
                // records of 15 and a tail of 2, the checksum.
                finishPollRecord(from, takeRecord(recordSize, true), recordSize);
                ByteCount = 0;
                AnyRecord = true;
            }
        }
        if (EndOfReply) TimeOutCounter.Rest();
        // Checked after the reading, so a reply that ended in this call isn't taken for a
        // time-out. The resend flag makes the next poll ask for the lost batch again where the
        // model can.
        if (TimeOutCounter == 0 && !EndOfReply) {
            TimedOut = true;
            SetResendFlag(from.Address, LastFrameUnit, true);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ReceivePoll>") + ExceptionText(e));
    }
}

// Call it once ReceivePoll has set EndOfReply, while the tail is still in the packet ring. The
// reply counts as bad until proven good; one without records leaves ChecksumBad true as well.
void TWireProtocol::VerifyPollChecksum(const TAddressedDevice &from)
{
    ChecksumBad = true;
    const QByteArray cmd = ExpectedHeader.mid(1, 2);
    if (AnyRecord) {
        ChecksumChars.clear();
        // Looks at the two checksum characters without taking them out. The index wraps on its
        // own, because the pair can lie across the end of the ring.
        int at = pkRead_;
        for (int i = 0; i < 2; ++i) {
            ChecksumChars.append(static_cast<char>(packet_[at]));
            if (++at >= PacketRingSize) at = 0;
        }
        ReceivedChecksum = HexToByte(ChecksumChars);
        // Only bytes that actually arrived after the last record can be a checksum.
        const bool present = ByteCount >= 2;
        if (present && ReceivedChecksum == RunningChecksum) {
            ChecksumBad = false;
            LastChecksumFailed = false;
            SetResendFlag(from.Address, LastFrameUnit, false);
            // The line queue gets the records of a whole, good reply only.
            for (const QByteArray &line : speedStaged_) {
                if (PutLine(line) && !lqFullLogged_) {
                    lqFullLogged_ = true;
                    DText(999, QStringLiteral("<ReceivePoll> line queue full, record refused: ") + QString::fromLatin1(line));
                }
            }
            speedStaged_.clear();
        } else {
            // The staged lines of a bad reply are thrown away below. The batch is to be asked for
            // again, and keeping them would put its records in the queue twice.
            SetResendFlag(from.Address, LastFrameUnit, true);
            LastChecksumFailed = true;
        }
    } else if (cmd == "QR" || cmd == "QP") {
        // The controller holds no batch to send again: the next poll asks for a new one. ("QP"
        // asked again for ever would never fetch the controller's next events.)
        SetResendFlag(from.Address, LastFrameUnit, false);
    }
    speedStaged_.clear();
}

// Resets only the echo's own state. ResetReceive here would wipe the poll's records and staged
// lines, and also AckTimeOutCount, which has to add up over repeated sends.
void TWireProtocol::SendAck(const TAddressedDevice &to)
{
    // Bytes that came before the acknowledgement goes out cannot be its echo.
    ClearRx();
    answerLetters_.clear();
    skipAnswer_ = false;
    SendCommand(to, "AD", {});
    ExpectedEcho = BuildFrame(to.Unit, "AD").left(20);
    EchoBuffer.clear();
    EchoLength = 1;
    EchoStarted = EchoComplete = AckWaitOver = false;
}

void TWireProtocol::WaitAckEcho(const TAddressedDevice &from)
{
    try {
        // The timer is looked at before the ring: once it has run out, bytes still waiting aren't
        // read and the echo counts as lost. The count goes up on each such call, so stop calling
        // when AckWaitOver is set.
        if (TimeOutCounter == 0) {
            ++AckTimeOutCount;
            AckWaitOver = true;
            return;
        }
        if (ExpectedEcho.isEmpty()) return;
        int taken = 0;
        while (RxAvailable() && !EchoComplete && !AckWaitOver && taken < MaxBytesPerCall) {
            const quint8 b = ReadRxByte();
            ++taken;
            if (skipAnswer_) {
                if (b == WireCR) skipAnswer_ = false;
                continue;
            }
            if (!EchoStarted) {
                if (b != static_cast<quint8>(ExpectedEcho.at(0))) continue;
                EchoStarted = true;
                EchoBuffer = QByteArray(1, static_cast<char>(b));
                answerLetters_.clear();
                rearm();
                continue;
            }
            if (b != 0 && foreignAnswer(from, b, ExpectedEcho.mid(1, 2))) {
                // A poll's answer that came late, not the echo: the echo is still awaited.
                EchoStarted = false;
                EchoBuffer.clear();
                continue;
            }
            rearm();
            if (b == 0) continue;
            EchoBuffer.append(static_cast<char>(b));
            EchoLength = int(EchoBuffer.size());
            if (b == WireCR) {
                EchoComplete = true;
            } else if (EchoBuffer.size() > ExpectedEcho.size()) {
                // A wrong echo counts like a lost one, so the four-send limit holds.
                AckWaitOver = true;
                ++AckTimeOutCount;
            }
        }
        // A line that ends in CR but differs from the echo doesn't count as lost: the wait goes on
        // for another one until the time runs out. Only a line longer than the echo ends the wait
        // early.
        if (EchoComplete && EchoBuffer != ExpectedEcho) {
            EchoComplete = false;
            EchoStarted = false;
            EchoBuffer.clear();
        }
        // The right echo, or a wrong one that counts as lost: this wait is over.
        if (EchoComplete || AckWaitOver) TimeOutCounter.Rest();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<WaitAckEcho>") + ExceptionText(e));
    }
}

// Unlike SendPollCommand this doesn't empty the receive ring, so bytes of an earlier exchange can
// still come first; Wait_User sorts them out. ResetReceive has to run before, as Wait_User reads
// only while EndOfReply is false.
void TWireProtocol::SendUserCommand(const TAddressedDevice &to, quint8 code, const QByteArray &data)
{
    const QByteArray cmd = CommandCode(code).toLatin1();
    answerLetters_.clear();
    skipAnswer_ = false;
    SendCommand(to, cmd, data);
    ExpectedHeader = BuildFrame(to.Unit, cmd).left(10);
}

// Fills reply over repeated calls: whole records go to the user file, and what remains at CR goes
// to reply.Text. reply.RecordSize must be set before the first call. NUL bytes are dropped inside
// the data too, unlike in ReceivePoll.
void TWireProtocol::Wait_User(const TAddressedDevice &from, TUserReply &reply)
{
    try {
        if (ExpectedHeader.isEmpty()) return;
        const char addr = ExpectedHeader.at(0);
        const QByteArray cmd = ExpectedHeader.mid(1, 2);
        int taken = 0;
        while (RxAvailable() && !EndOfReply && taken < MaxBytesPerCall) {
            const quint8 b = ReadRxByte();
            ++taken;
            if (skipAnswer_) {
                // The rest of a poll's answer or an acknowledgement's echo.
                if (b == WireCR) skipAnswer_ = false;
                continue;
            }
            if (b == 0) {
                rearm();
                continue;
            }
            if (!HeaderSeen) {
                RecordBuffer.clear();
                if (b == static_cast<quint8>(addr)) {
                    HeaderSeen = true;
                    RecordBuffer = QByteArray(1, static_cast<char>(b));
                    answerLetters_.clear();
                }
                continue;
            }
            if (!InData) {
                // The address byte starts the header again: what came before it was no reply
                // to this command (a stray byte, the rest of an earlier answer), and the reply
                // that follows is still read rather than the command timed out.
                if (b == static_cast<quint8>(addr)) {
                    RecordBuffer = QByteArray(1, static_cast<char>(b));
                    answerLetters_.clear();
                    continue;
                }
                // The late answer to a frame of a poll cycle (a poll, a status or version
                // query, whose wait ran out or which was given up for this command, or an
                // acknowledgement's echo): passed over whole. Read letter by letter into this
                // header, its records, status and checksum could spell the command's own
                // letters and have the real reply taken for data.
                if (foreignAnswer(from, b, cmd, true)) {
                    HeaderSeen = false;
                    RecordBuffer.clear();
                    continue;
                }
                // A byte that doesn't occur in the expected header is ignored. One that does, but
                // stands in the wrong place, starts the search for the address byte anew.
                if (b >= '0' && b <= 'z' && ExpectedHeader.contains(static_cast<char>(b))) {
                    RecordBuffer.append(static_cast<char>(b));
                    if (!ExpectedHeader.startsWith(RecordBuffer)) {
                        HeaderSeen = false;
                        RecordBuffer.clear();
                        continue;
                    }
                }
                // Data begins without waiting for the CR that closes ExpectedHeader: if that were
                // an address byte, "SC" and CR, the byte after 'C' would already be data.
                if (RecordBuffer + WireCR == ExpectedHeader) {
                    InData = true;
                    RunningChecksum = 0;
                    reply.Records = 0;
                    ByteCount = 0;
                    RecordBuffer.clear();
                }
                continue;
            }
            rearm();
            if (b == WireCR) {
                // For XE and GD a last record shorter than RecordSize is written as it came. It
                // doesn't count in reply.Records and leaves nothing for reply.Text.
                if (isCommand(cmd, "XE", "GD") && ByteCount != 0) {
                    if (!UserFileOpen) RewriteUserFile();
                    writeFileLine(userFile_, UserFileOpen, takeRecord(ByteCount, true), "<Wait_User>");
                    ByteCount = 0;
                }
                while (pkRead_ != pkWrite_) reply.Text.append(static_cast<char>(takePacket()));
                CloseUserFile();
                EndOfReply = true;
                break;
            }
            putPacket(b);
            // Without a record size the bytes are only summed and dropped, so nothing is added to
            // reply.Text at the end.
            if (reply.RecordSize <= 0) {
                takeRecord(1, true);
                continue;
            }
            if (++ByteCount == reply.RecordSize) {
                QByteArray rec = takeRecord(reply.RecordSize, true);
                if (!UserFileOpen) RewriteUserFile();
                // A 26-byte record is stored as 20 bytes: 0 to 17, then 22 and 23. Bytes 18 to 21
                // and the last two are left out.
                if (rec.size() == 26) rec = rec.left(18) + rec.mid(22, 2);
                writeFileLine(userFile_, UserFileOpen, rec, "<Wait_User>");
                ByteCount = 0;
                AnyRecord = true;
                ++reply.Records;
            }
        }
        if (EndOfReply) TimeOutCounter.Rest();
        if (TimeOutCounter == 0 && !EndOfReply) TimedOut = true;
    } catch (const std::exception &) {
        // The state machine sees the missing end as a time-out.
    }
}

// For types other than OV62 and OV65 the switch counts as done at once, and WaitSwitchBus then
// returns without reading. The switch frame doesn't pass through BuildFrame, so LastFrameUnit
// keeps its value.
void TWireProtocol::SendSwitchBus(const TAddressedDevice &to)
{
    BusSwitched = SwitchDone = SwitchTimedOut = SwitchReplySeen = false;
    SwitchWaitCount = 0;
    rearm();
    if (Communicator_Type == QLatin1String("OV62") || Communicator_Type == QLatin1String("OV65")) {
        const int bus = BusOfUnit(to.Unit);
        SendFrame(to, BusSwitchFrame(bus));
        LastSwitchedBus = bus;
    } else {
        BusSwitched = SwitchDone = true;
        CurrentBus = 0;
    }
}

// Works in two stages: the ring is read until 0x9A comes, then each further call only counts. Keep
// calling after the answer: with a MaxSwitchBusWaitCount of 3, the fourth call after it sets
// SwitchDone.
void TWireProtocol::WaitSwitchBus(const TAddressedDevice &to)
{
    try {
        if (SwitchDone) return;
        if (SwitchReplySeen) {
            if (++SwitchWaitCount > MaxSwitchBusWaitCount) SwitchDone = BusSwitched = true;
            return;
        }
        // The rest of the switcher's answer (bus digits, CR) is taken in the same call, so
        // it never reaches the receiver of the next exchange.
        int taken = 0;
        while (RxAvailable() && taken < MaxBytesPerCall) {
            const quint8 b = ReadRxByte();
            ++taken;
            if (b == 0) {
                rearm();
            } else if (b == 0x9A) {
                SwitchReplySeen = true;
                SwitchWaitCount = 0;
                CurrentBus = static_cast<quint32>(BusOfUnit(to.Unit));
            }
        }
        if (SwitchReplySeen) TimeOutCounter.Rest();
        if (TimeOutCounter == 0 && !SwitchReplySeen) SwitchTimedOut = true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<WaitSwitchBus>") + ExceptionText(e));
    }
}

// Returns 0 when no bus fits. Where ranges overlap the lowest bus number wins: with units 1 to 32
// on bus 1 and 30 to 60 on bus 2, unit 31 gives 1 and unit 40 gives 2.
int TWireProtocol::BusOfUnit(int unit) const
{
    if (unit == 0) return 0;
    for (int i = 1; i <= 40; ++i)
        if (busLow_[i] <= unit && unit <= busHigh_[i]) return i;
    return 0;
}

// A bus number outside 1 to 40 is ignored without notice. Both limits belong to the range.
void TWireProtocol::SetBusRange(int low, int high, int bus)
{
    if (bus < 1 || bus > 40) return;
    busLow_[bus] = low;
    busHigh_[bus] = high;
}

// ---------------------------------------------------------------- per-device values

void TWireProtocol::SetDeviceStatusByte(const QString &address, int unit, quint8 statusByte)
{
    // Slot 0 means the device isn't in the scan list; its status is then dropped.
    const int slot = ScanList().IndexOfUnitAddress(unit, address);
    if (slot) ScanList().MergeHeaderStatus(slot, statusByte);
}

void TWireProtocol::SetResendFlag(const QString &address, int unit, bool on)
{
    const int slot = ScanList().IndexOfUnitAddress(unit, address);
    if (slot) ScanList().SetResendFlag(slot, on);
}

// A device without a slot counts as flagged, so PollCommand uses the ask-again form for it where
// its model has one.
bool TWireProtocol::GetResendFlag(const QString &address, int unit) const
{
    const int slot = ScanList().IndexOfUnitAddress(unit, address);
    return slot ? ScanList().ResendFlag(slot) != 0 : true;
}

// ---------------------------------------------------------------- line queue

bool TWireProtocol::PutLine(const QByteArray &line)
{
    const int next = lqPut_ >= LineQueueSize ? 1 : lqPut_ + 1;
    if (next == lqTake_) return true; // full: never overwrite an unread line
    lineQueue_[lqPut_] = line;
    lqPut_ = next;
    return false;
}

// Returns 0 when a line was taken and 1 when the queue is empty, in which case line keeps its old
// contents.
int TWireProtocol::GetLine(QByteArray &line)
{
    if (lqPut_ == lqTake_) return 1;
    line = lineQueue_[lqTake_];
    lineQueue_[lqTake_].clear();
    lqTake_ = lqTake_ >= LineQueueSize ? 1 : lqTake_ + 1;
    return 0;
}
