// Random and mutated byte streams through every receiver: nothing may crash, read or
// write outside the rings (the sanitizers watch), or keep a call busy past its limit.

#include "WireTestSupport.h"

#include <random>

namespace {
QByteArray validReply(std::mt19937 &rng, const QByteArray &cmd)
{
    QByteArray recs;
    const int n = int(rng() % 5);
    const int size = (cmd == "QT" || cmd == "QP") ? 22 : 15;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < size; ++k) recs.append(char('0' + rng() % 10));
    QByteArray head = Bytes({0xD6}) + cmd;
    if (cmd == "QA" || cmd == "QR") head += "3F";
    if (cmd == "QT" || cmd == "QP") head += "00000";
    return head + recs + DataChecksum(recs) + "\r";
}

QByteArray mutate(std::mt19937 &rng, QByteArray b)
{
    const int edits = 1 + int(rng() % 6);
    for (int i = 0; i < edits && !b.isEmpty(); ++i) {
        const int at = int(rng() % b.size());
        switch (rng() % 5) {
        case 0: b[at] = char(rng()); break;
        case 1: b.remove(at, 1 + int(rng() % 4)); break;
        case 2: b.insert(at, QByteArray(int(rng() % 40), '\0')); break;
        case 3: b.insert(at, Bytes({0xD6, 0x0D, 0x9A, 0xA0, 0x0A})); break;
        default: b.insert(at, b.mid(at, int(rng() % 30))); break;
        }
    }
    return b;
}
} // namespace

class WireFuzz : public WireFixture {};

TEST_F(WireFuzz, EveryReceiverSurvivesRandomInput)
{
    std::mt19937 rng(20240611);
    const QList<QByteArray> polls = {"DL", "DB", "QA", "QR", "QT", "QP"};
    const QList<int> userCodes = {0, 19, 46, 51, 5};
    for (int round = 0; round < 1500; ++round) {
        const QByteArray cmd = polls[round % polls.size()];
        QByteArray input;
        switch (round % 3) {
        case 0: input = validReply(rng, cmd); break;
        case 1: input = mutate(rng, validReply(rng, cmd)); break;
        default:
            for (int i = 0, n = int(rng() % 400); i < n; ++i) input.append(char(rng()));
        }
        wire.SpeedTransOn = (round % 4) == 0;
        TUserReply userReply;
        userReply.RecordSize = QList<int>{0, 15, 20, 26}[round % 4];
        wire.InjectRx(input);
        const int receiver = round % 4;
        if (receiver == 0) {
            wire.ResetPollReceive();
            wire.ExpectedHeader = wire.BuildFrame(7, cmd).left(10);
            int processed = 0, nulls = 0;
            for (int i = 0; i < 50 && wire.RxAvailable() && !wire.EndOfReply; ++i) {
                wire.ReceivePoll(device, processed, nulls);
                ASSERT_LE(processed + nulls, TWireProtocol::MaxBytesPerCall);
            }
            wire.VerifyPollChecksum(device);
        } else if (receiver == 1) {
            wire.ResetReceive();
            const quint8 code = quint8(userCodes[round % userCodes.size()]);
            wire.ExpectedHeader = wire.BuildFrame(7, TWireProtocol::CommandCode(code).toLatin1()).left(10);
            for (int i = 0; i < 50 && wire.RxAvailable() && !wire.EndOfReply; ++i) wire.Wait_User(device, userReply);
        } else if (receiver == 2) {
            wire.ResetPollReceive();
            wire.ExpectedEcho = wire.BuildFrame(7, "AD");
            wire.TimeOutCounter = 20;
            for (int i = 0; i < 50 && wire.RxAvailable() && !wire.EchoComplete && !wire.AckWaitOver; ++i)
                wire.WaitAckEcho(device);
        } else {
            wire.Communicator_Type = "OV65";
            wire.SwitchDone = wire.SwitchReplySeen = false;
            for (int i = 0; i < 50 && wire.RxAvailable() && !wire.SwitchDone; ++i) wire.WaitSwitchBus(device);
        }
        wire.ClearRx();
        wire.ClosePollFile();
        QByteArray line;
        while (wire.GetLine(line) == 0) {
        }
        if (round % 100 == 0) wire.TickTimeOut();
    }
    SUCCEED();
}

// Random streams with network controller replies' start and end bytes strewn among them,
// in random pieces, the controller's own query now reading and now not: every reply taken
// out is whole (neither its start byte nor a CR inside), within its limit, and no byte is
// both taken and left; a reply longer than the limit is cut to it and the rest counted.
TEST_F(WireFuzz, NetworkRepliesTakenOutOfTheLineStayWithinTheirLimit)
{
    std::mt19937 rng(20261216);
    QList<QByteArray> taken;
    wire.StrayNetworkReply = [&](const QByteArray &reply) { taken << reply; };
    for (int round = 0; round < 600; ++round) {
        QByteArray input;
        for (int i = 0, n = int(rng() % 300); i < n; ++i) {
            switch (rng() % 8) {
            case 0: input.append(char(0xD0)); break;
            case 1: input.append('\r'); break;
            case 2: input.append('\0'); break;
            default: input.append(char(rng()));
            }
        }
        // Its last CR ends any reply still open: none runs on into the next round.
        input.append('\r');
        taken.clear();
        wire.ClearRx();
        qsizetype at = 0;
        while (at < input.size()) {
            wire.NetworkQueryReads = rng() % 4 == 0;
            const qsizetype piece = 1 + qsizetype(rng() % 40);
            wire.InjectRx(input.mid(at, piece));
            at += piece;
        }
        qsizetype left = 0;
        while (wire.RxAvailable()) {
            wire.ReadRxByte();
            ++left;
        }
        qsizetype inReplies = 0;
        for (const QByteArray &r : std::as_const(taken)) {
            ASSERT_FALSE(r.contains(char(0xD0)));
            ASSERT_FALSE(r.contains('\r'));
            ASSERT_LE(r.size(), TWireProtocol::NetworkReplyLimit);
            inReplies += r.size() + 2; // with its start byte and its CR
        }
        ASSERT_LE(left + inReplies, input.size());
    }
    // One reply far longer than any controller's: kept up to the limit, the rest told.
    taken.clear();
    wire.NetworkQueryReads = false;
    wire.InjectRx(QByteArray(1, char(0xD0)) + "0001QA" + QByteArray(TWireProtocol::NetworkReplyLimit + 500, '7') + "\r");
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(taken.first().size(), TWireProtocol::NetworkReplyLimit);
    const QString log = folder.logLines().join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("<NetworkReply> reply too long, 506 characters lost"))) << log.toStdString();
    wire.StrayNetworkReply = nullptr;
}
