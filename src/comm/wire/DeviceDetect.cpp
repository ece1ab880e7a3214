/*
 * Asks a controller for its kind and its state and files the answers in the driver's scan list.
 * Detection is a small state machine: Start sends a frame, and repeated Step calls read what has
 * arrived until the reply is complete or the wait ends. A status query takes its command from the
 * class detection left in the slot, and ReceiveStatus then collects and decodes the reply. Both
 * kinds of exchange gather their reply in the one file-wide st, so they must run one after
 * another.
 */
#include "comm/wire/DeviceDetect.h"

#include "comm/wire/WireProtocol.h"
#include "comm/wire/WireText.h"
#include "core/StationSleep.h"
#include "core/Logger.h"
#include "platform/Compat.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace {

// The exchange of one status query, shared by the query and its receiver.
struct StatusExchange {
    // Detection gathers its version reply here too, so sendQuery clears it only after any
    // detection has finished.
    QByteArray reply;
    bool inReply = false;
    QByteArray command;
    quint8 statusByte = 0;
    int slot = 0;
    int unitInBus = 1;
    bool shortForm = false;
} st;

// A controller that never stops talking would otherwise hold a wait forever: the time-out
// only measures silence.
constexpr qint64 WaitCapMs = 30000;

// The wait begun at clock has run past its cap: said once, with the wait's tag.
bool waitCut(const QElapsedTimer &clock, const char *tag)
{
    if (clock.elapsed() < WaitCapMs) return false;
    DText(999, QLatin1String(tag) + QStringLiteral(" reply never ended, wait cut"));
    return true;
}

class Wait {
public:
    Wait(const char *tag) : tag_(tag) { clock_.start(); }
    // Lets the port, socket and timers run. With nothing to read it blocks until something
    // arrives (a byte, the time-out timer's tick) rather than polling every millisecond.
    void pump(const TWireProtocol &drv)
    {
        if (drv.RxAvailable()) QCoreApplication::processEvents();
        else WaitForEvents(10);
    }
    bool overrun() { return waitCut(clock_, tag_); }

private:
    const char *tag_;
    QElapsedTimer clock_;
};

// Units are numbered through all buses, sixteen to a bus. Unit 18 is unit 2 of bus 2 and answers
// to address byte D1; unit 16 is the last of bus 1, with DF.
quint8 addressOf(int unitInBus) { return quint8(0xD0 + unitInBus - 1); }
int unitInBusOf(int unit) { return (unit - 1) % 16 + 1; }

bool in(const QByteArray &v, std::initializer_list<const char *> list)
{
    for (const char *s : list)
        if (v == s) return true;
    return false;
}

int findStatusSlot(const TDeviceScanList &list, int unit, const QString &address)
{
    // The whole address with its port: converters on one host differ only by the port,
    // and a dotted address is longer than twelve characters.
    return list.IndexOfUnitAddress(unit, address);
}

} // namespace

// The model is looked for right after the two letters "VN", but the contains tests match anywhere
// in the reply. They come first, so a reply with "OV55" further on is class 2 whatever model it
// starts with.
QChar ClassOfVersionReply(const QByteArray &reply)
{
    const QByteArray model6 = reply.mid(2, 6), model5 = reply.mid(2, 5);
    if (in(model6, {"OV5500", "OV5506", "OV5803"}) || reply.contains("OV58") || reply.contains("OV486") ||
        reply.contains("OV55"))
        return QLatin1Char('2');
    if (in(model6, {"OV4500", "JV4500"})) return QLatin1Char('1');
    if (in(model6, {"OV4800", "OV8000", "OV4880", "OV5300"}) || in(model5, {"OV870", "OV860"})) return QLatin1Char('3');
    return {};
}

TDetectExchange::Result TDetectExchange::Start(TWireProtocol &drv, const TAddressedDevice &to, int slot)
{
    phase_ = Idle;
    try {
        slot_ = slot;
        unit_ = drv.ScanList().UnitOf(slot);
        // UnitOf gives 0 for a slot that does not exist, so nothing is sent for it.
        if (unit_ <= 0) return Done;
        if (drv.Communicator_Type == QLatin1String("OV62") || drv.Communicator_Type == QLatin1String("OV65")) {
            // The same switch frame as the poll's, the bus in two hexadecimal digits: a digit
            // counted up from "1" would leave the digits after bus 9 and name bus 10 to 15 for
            // buses 17 to 22, so a unit there would be asked, and its slot given, another
            // bus's device.
            drv.SendFrame(to, BusSwitchFrame((unit_ - 1) / 16 + 1));
            drv.TimeOutCounter = drv.TimeOutReload;
            switchSeen_ = false;
            clock_.start();
            phase_ = AwaitSwitch;
            return Pending;
        }
        return askVersion(drv, to);
    } catch (const std::exception &e) {
        return failOn(e);
    }
}

TDetectExchange::Result TDetectExchange::askVersion(TWireProtocol &drv, const TAddressedDevice &to)
{
    drv.SendFrame(to, QByteArray(1, char(addressOf(unitInBusOf(unit_)))) + "VN" + WireCR);
    TDeviceScanList &list = drv.ScanList();
    const QChar cls = list.GetDeviceClass(slot_);
    // The attempt is counted before the answer is known: A, @, ?, then > after three questions,
    // and learn overwrites the class when a known model answers. Codes 1 to 3 lie below > and stay
    // as they are. A send that throws skips the count.
    if (cls.unicode() > ushort(DeviceClassGaveUp)) list.SetDeviceClass(slot_, QChar(cls.unicode() - 1));
    drv.TimeOutCounter = drv.TimeOutReload;
    st.reply.clear();
    replyStarted_ = false;
    clock_.start();
    phase_ = AwaitVersion;
    return Pending;
}

bool TDetectExchange::overrun(const char *tag) { return waitCut(clock_, tag); }

// Uses up the bytes that have already arrived and returns without blocking. Pending means call
// again after the event loop has run; Done means the exchange is over, whether or not anything was
// learnt.
TDetectExchange::Result TDetectExchange::Step(TWireProtocol &drv, const TAddressedDevice &to)
{
    try {
        switch (phase_) {
        case Idle: return Done;
        case AwaitSwitch:
            while (drv.TimeOutCounter > 0 && !drv.AbortFlag && drv.RxAvailable()) {
                const quint8 b = drv.ReadRxByte();
                if (b == 0x9A) {
                    switchSeen_ = true;
                } else if (switchSeen_ && b == quint8(WireCR)) {
                    // The switcher answered: the bus settles 50 ms before it is asked.
                    drv.TimeOutCounter.Rest();
                    // From here the clock measures the settling time instead of the wait's cap.
                    // askVersion starts it again for the version reply.
                    clock_.start();
                    phase_ = SwitchSettle;
                    return Pending;
                }
            }
            // Without an answer from the switcher the exchange ends here and the version question
            // is not sent.
            if (drv.TimeOutCounter > 0 && !drv.AbortFlag && !overrun("<DetectDevice>")) return Pending;
            phase_ = Idle;
            return Done;
        case SwitchSettle:
            if (!clock_.hasExpired(50)) return Pending;
            return askVersion(drv, to);
        case AwaitVersion:
            while (drv.TimeOutCounter > 0 && !drv.AbortFlag && drv.RxAvailable()) {
                const quint8 b = drv.ReadRxByte();
                if (!replyStarted_) {
                    // Bytes before the unit's own address byte are skipped. The address byte
                    // itself is not stored, so the reply starts at "VN".
                    replyStarted_ = b == addressOf(unitInBusOf(unit_));
                } else if (b == quint8(WireCR)) {
                    drv.TimeOutCounter.Rest();
                    phase_ = Idle;
                    if (st.reply.left(2) == "VN") learn(drv);
                    return Done;
                } else if (st.reply.size() < 250) {
                    // Past 250 bytes the rest is dropped, but the CR still ends the reply.
                    st.reply.append(char(b));
                }
            }
            if (drv.TimeOutCounter > 0 && !drv.AbortFlag && !overrun("<WaitVersionReply>")) return Pending;
            phase_ = Idle;
            return Done;
        }
    } catch (const std::exception &e) {
        return failOn(e);
    }
    return Done;
}

void TDetectExchange::learn(TWireProtocol &drv)
{
    TDeviceScanList &list = drv.ScanList();
    // At most 15 characters after "VN" are taken and the last two of those cut off: 12 characters
    // there leave a version of 10, and 20 leave 13. The class is judged from the whole reply
    // instead.
    QByteArray version = st.reply.mid(2, 15);
    version.chop(2);
    list.SetVersionOf(slot_, QString::fromLatin1(version));
    const QChar found = ClassOfVersionReply(st.reply);
    // An unknown model keeps the class askVersion counted down, so it is asked again until the
    // attempts run out.
    if (!found.isNull()) list.SetDeviceClass(slot_, found);
}

// Ends the exchange as Done after logging, so an exception from the driver does not reach the code
// that is stepping it.
TDetectExchange::Result TDetectExchange::failOn(const std::exception &e)
{
    phase_ = Idle;
    DText(999, QStringLiteral("<DetectDevice>") + QString::fromLocal8Bit(e.what()));
    return Done;
}

void DetectDevice(TWireProtocol &drv, const TAddressedDevice &to, int slot)
{
    TDetectExchange detect;
    // Handlers run inside this wait while st holds the exchange, so none of them may start another
    // detection or status query.
    Wait wait("<DetectDevice>");
    // What has come is read before each wait, so an aborted or answered wait lets no time pass.
    TDetectExchange::Result r = detect.Start(drv, to, slot);
    while (r == TDetectExchange::Pending && (r = detect.Step(drv, to)) == TDetectExchange::Pending) wait.pump(drv);
}

int SlotToDetect(TWireProtocol &drv, const TAddressedDevice &device)
{
    const int slot = findStatusSlot(drv.ScanList(), device.Unit, device.Address);
    // Only the codes above > (?, @ and A) still call for detection. A known class, or one that
    // gave up, gives 0.
    return slot && drv.ScanList().GetDeviceClass(slot).unicode() > ushort(DeviceClassGaveUp) ? slot : 0;
}

namespace {
bool sendQuery(TWireProtocol &drv, const TAddressedDevice &to, bool detect)
{
    try {
        st.shortForm = false;
        TDeviceScanList &list = drv.ScanList();
        const int slot = findStatusSlot(list, to.Unit, to.Address);
        if (!slot) return false;
        if (detect && list.GetDeviceClass(slot).unicode() > ushort(DeviceClassGaveUp)) DetectDevice(drv, to, slot);
        // The class is read again because the detection above may just have changed it. One that
        // is still unknown has no command, and the query is refused.
        const QChar cls = list.GetDeviceClass(slot);
        if (cls == QLatin1Char('2')) st.command = "RS";
        else if (cls == QLatin1Char('1')) st.command = "RI";
        else if (cls == QLatin1Char('3')) {
            st.command = "RI";
            st.shortForm = true;
        } else {
            return false;
        }
        // The header byte comes from the poll, so with the poll off a zero is merged in its place.
        st.statusByte = drv.QAPollOn ? quint8(list.HeaderStatusByte(slot)) : 0;
        st.unitInBus = unitInBusOf(to.Unit);
        drv.SendFrame(to, QByteArray(1, char(addressOf(st.unitInBus))) + st.command + WireCR);
        drv.TimeOutCounter = drv.TimeOutReload;
        st.reply.clear();
        st.inReply = false;
        st.slot = slot;
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SendStatusQuery>") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}
} // namespace

bool SendStatusQuery(TWireProtocol &drv, int portIndex, const TAddressedDevice &to, QString &unused)
{
    Q_UNUSED(portIndex);
    Q_UNUSED(unused);
    return sendQuery(drv, to, true);
}

bool SendDetectedStatusQuery(TWireProtocol &drv, const TAddressedDevice &to) { return sendQuery(drv, to, false); }

// Builds three bytes in the layout the scan list reads, merging the reply's bits with the header
// byte s. Long form "RI010001" with s = 65 gives a = 1 and c = 1, hence 05, 05, 03 and the text
// "050503". Short form "RI0003" with s = 0 has c = 3, which sets bits 2 and 1 of the third byte:
// "000006".
QString DecodeRIStatus(const QByteArray &reply, bool shortForm, quint8 s)
{
    quint8 a = 0, c = 0, outputs = 0;
    if (shortForm) {
        c = HexToByte(reply.mid(4, 2));
        if (c & 0x02) outputs = 4;
    } else {
        a = HexToByte(reply.mid(2, 2));
        c = HexToByte(reply.mid(6, 2));
    }
    const quint8 b1 = s & 0x1F;
    const quint8 b2 = quint8(((a & 1) << 2) | ((s >> 6) & 1));
    const quint8 b3 = quint8(outputs | ((c & 1) << 1) | ((s >> 5) & 1));
    return QString::fromLatin1(ByteToHex(b1) + ByteToHex(b2) + ByteToHex(b3));
}

int ReceiveStatus(TWireProtocol &drv, QString &status)
{
    try {
        while (drv.TimeOutCounter > 0 && drv.RxAvailable()) {
            const quint8 b = drv.ReadRxByte();
            // Each byte restarts the time-out, so only silence can run it down.
            drv.TimeOutCounter = drv.TimeOutReload;
            // An abort returns 0, just as waiting does, so a caller has to look at the flag itself
            // to tell them apart.
            if (drv.AbortFlag) return 0;
            if (!st.inReply) {
                if (b == addressOf(st.unitInBus)) st.inReply = true;
                continue;
            }
            if (b == quint8(WireCR)) {
                st.inReply = false;
                if (st.reply.left(2) != st.command) continue;
                // Only an "RI" reply is decoded. For "RS" the result is 1 as well, but status and
                // the scan list are left as they were.
                if (st.command == "RI") {
                    status = DecodeRIStatus(st.reply, st.shortForm, st.statusByte);
                    drv.ScanList().SetStatusOf(st.slot, status);
                }
                drv.TimeOutCounter.Rest();
                return 1;
            }
            if (b != 0 && st.reply.size() < 250) st.reply.append(char(b));
        }
        return drv.TimeOutCounter == 0 ? -1 : 0;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ReceiveStatus>") + QString::fromLocal8Bit(e.what()));
        return 0;
    }
}
