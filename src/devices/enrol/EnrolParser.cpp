/*
 * Buffers the chunks that come in from an enrolment unit and turns their bytes into replies for
 * the callbacks. Feed adds bytes to the trace, then routes them by Mode to the plain unit parser
 * or, two hex characters at a time, to the module parser. The unit parser switches Mode itself
 * when a matching reply confirms a mode letter, so the route can change in the middle of a chunk.
 * A module reply passes from moduleByte to headerEnd, which reports the header and either closes
 * the frame or leaves it open for data.
 */
#include "devices/enrol/EnrolParser.h"

#include "core/Logger.h"
#include "devices/enrol/EnrolFrames.h"

TEnrolRing::TEnrolRing() : slots_(Slots + 1) {}

// Equal indices mean empty, so one slot is kept free: the ring takes at most Slots - 1 chunks.
// Index 0 is not used, hence the extra element in the vector.
bool TEnrolRing::PutData(const QByteArray &chunk)
{
    const int next = write_ >= Slots ? 1 : write_ + 1;
    if (next == read_) {
        DText(999, QStringLiteral("<QJ.PutData> receive ring full, chunk of ") + QString::number(chunk.size()) +
                       QStringLiteral(" bytes refused"));
        return false;
    }
    slots_[size_t(write_)] = chunk;
    write_ = next;
    return true;
}

bool TEnrolRing::GetData(QByteArray &chunk)
{
    if (Empty()) return false;
    chunk = std::move(slots_[size_t(read_)]);
    slots_[size_t(read_)] = QByteArray();
    read_ = read_ >= Slots ? 1 : read_ + 1;
    return true;
}

void TEnrolRing::ClearData()
{
    for (auto &s : slots_) s = QByteArray();
    write_ = read_ = 1;
}

// After a wrap the count is the tail plus the head: read_ 8910 and write_ 2 give 8912 - 8910 + 2 =
// 4, for the slots 8910, 8911, 8912 and 1.
int TEnrolRing::Count() const { return write_ >= read_ ? write_ - read_ : Slots - read_ + write_; }

void TEnrolParser::StartModuleCommand(int code)
{
    EndRule = code;
    counter_ = 0;
    closeFrame();
}

void TEnrolParser::closeFrame()
{
    frameOpen_ = false;
    state_ = 'N';
    buf_.clear();
    received_ = 0;
}

void TEnrolParser::drop(const QString &why)
{
    if (Dropped) Dropped(why);
    DText(20, QStringLiteral("<Proc804> dropped: ") + why);
}

void TEnrolParser::Feed(const QByteArray &chunk)
{
    try {
        if (StopFlag) {
            StoppedFlag = true;
            return;
        }
        for (const char ch : chunk) {
            if (StopFlag) {
                StoppedFlag = true;
                return;
            }
            const quint8 b = quint8(ch);
            if (b < quint8('!')) Trace += QByteArrayLiteral("<") + QByteArray::number(b, 16).toUpper().rightJustified(2, '0') + '>';
            else Trace += ch;
            // Cutting to half the cap, not to the cap itself, keeps the copy from being made again
            // for each further byte.
            if (Trace.size() > MaxTrace) Trace = Trace.right(MaxTrace / 2);
            if (Mode == QLatin1Char('F')) {
                pair_ += ch;
                // pair_ outlives the call, so a hex pair split between two chunks is still joined.
                if (pair_.size() < 2) continue;
                const int v = HexPairToByte(pair_);
                pair_.clear();
                if (v < 0) {
                    // Odd hex: what is in hand cannot be read as sent, so it is given up.
                    if (frameOpen_) drop(QStringLiteral("no hex pair in a module frame"));
                    closeFrame();
                    continue;
                }
                moduleByte(quint8(v));
            } else {
                unitByte(b);
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Proc804>") + ExceptionText(e));
    }
}

void TEnrolParser::unitByte(quint8 b)
{
    // A lead byte restarts the frame even inside an open one, so a reply that was cut off does not
    // spoil the next.
    if (b == EnrolFrame::UnitLead1) {
        inUnitFrame_ = true;
        unitBuf_.clear();
    }
    if (!inUnitFrame_) return;
    if (b != EnrolFrame::CR) {
        if (unitBuf_.size() >= MaxUnitFrame) {
            drop(QStringLiteral("unit reply without CR"));
            inUnitFrame_ = false;
            unitBuf_.clear();
            return;
        }
        unitBuf_ += char(b);
        return;
    }
    inUnitFrame_ = false;
    // A frame that is too short or echoes another letter is ignored without a word, and ReplyFlag
    // stays as it was.
    if (unitBuf_.size() < 5 || QLatin1Char(unitBuf_[4]) != LastLetter) return;
    ReplyFlag = true;
    const QChar letter = LastLetter;
    if (letter == QLatin1Char('C') || letter == QLatin1Char('F') || letter == QLatin1Char('I')) {
        Mode = letter;
        if (letter == QLatin1Char('F')) pair_.clear();
    }
    const QByteArray frame = unitBuf_;
    unitBuf_.clear();
    if (UnitReply) UnitReply(letter, frame);
}

void TEnrolParser::moduleByte(quint8 b)
{
    if (!frameOpen_) {
        if (b == 0x40 || b == 0x41) {
            frameOpen_ = true;
            buf_.clear();
            state_ = 'N';
            counter_ = 1;
        }
        return;
    }
    if (state_ == 'S' || state_ == 'C') {
        // Data bytes are counted, not examined, so a 0x0A among them does not end the frame.
        buf_ += char(b);
        if (++received_ >= expected_) state_ = 'E';
        return;
    }
    ++counter_;
    // A reply header has the request's fixed layout of 15 bytes, the last one 0x0A: it ends
    // there and only there, so a unit number, a length or a check that happens to be 0x0A
    // never cuts it short. The data after it is framed by the length it announces. With no
    // command of its own in hand (the upload of every template) no reply is taken.
    bool ends = false;
    if (EndRule == EnrolCmd::None) {
        ends = false;
    } else if (state_ != 'E' && counter_ >= 15) {
        if (b != EnrolFrame::ModuleEnd) {
            drop(QStringLiteral("module frame without its end"));
            closeFrame();
            return;
        }
        ends = true;
    } else if (state_ == 'E') {
        ends = b == EnrolFrame::ModuleEnd;
    }
    if (!ends) {
        if (state_ != 'E' && buf_.size() >= MaxModuleHeader) {
            drop(QStringLiteral("module frame without its end"));
            closeFrame();
            return;
        }
        if (state_ == 'E') {
            // Data complete: only the frame end may follow; anything else is not this reply.
            drop(QStringLiteral("bytes after the announced data"));
            closeFrame();
            return;
        }
        buf_ += char(b);
        return;
    }
    if (state_ == 'E') {
        ReplyFlag = true;
        // Taken out before closeFrame clears buf_. The handler then finds the parser closed and
        // can start the next command.
        const QByteArray data = buf_;
        const int code = code_, length = expected_;
        closeFrame();
        if (ModuleData) ModuleData(data, code, length);
        return;
    }
    headerEnd();
}

void TEnrolParser::headerEnd()
{
    // Positions after the lead byte: 1 unit, 3 code, 4-5 count, 8-9 length, 12 status.
    if (buf_.size() < 13) {
        drop(QStringLiteral("module reply of ") + QString::number(buf_.size() + 1) + QStringLiteral(" bytes"));
        closeFrame();
        return;
    }
    ReplyFlag = true;
    // pos counts from 1 after the lead byte, which is not in buf_. The 13 bytes held here put the
    // status, position 12, at index 11, which is size - 2.
    const auto at = [this](int pos) { return int(quint8(buf_[pos - 1])); };
    code_ = at(3);
    int count = 0;
    if (code_ == EnrolCmd::UAP) count = at(4) | (at(5) << 8);
    // Low byte first: 0x2C at 8 and 0x01 at 9 announce 300 bytes.
    if (code_ == EnrolCmd::UTP || code_ == EnrolCmd::UAP) expected_ = at(8) | (at(9) << 8);
    else expected_ = 0;
    const quint8 status = quint8(buf_[buf_.size() - 2]);
    switch (status) {
    case 'a':
    case 'b':
    case 'r':
    case 0x86: state_ = 'S'; break;
    case 'i': state_ = 'F'; break;
    case 't': state_ = 'C'; break;
    default: state_ = 'N'; break;
    }
    // Copied because closeFrame below sets state_ back to 'N' before the handler is told.
    const int code = code_;
    const char state = state_;
    if ((state == 'S' || state == 'C') && (code == EnrolCmd::UTP || code == EnrolCmd::UAP)) {
        received_ = 0;
        buf_.clear();
        if (expected_ <= 0) state_ = 'E'; // nothing announced: the frame end follows at once
    } else {
        closeFrame();
    }
    if (ModuleReply) ModuleReply(code, state, status, count);
}
