/*
 * Plays the controller's side of the line: replies are injected into the receive ring, and the
 * tests check the frames sent, the flags left and the records that reach the files or the line
 * queue. A poll runs in a fixed order: ResetPollReceive, SendPoll, which also sets the header to
 * expect, ReceivePoll until the reply ends or times out, then VerifyPollChecksum. After that the
 * device's resend flag tells whether its batch is still wanted. Acknowledgements, user commands
 * and bus switching are likewise sent, answered by injection and waited for. Time passes through
 * TickTimeOut or repeated wait calls, so no test sleeps.
 */
#include "WireTestSupport.h"

#include <QFile>

namespace {
// A record has 15 characters: eight leading digits, six card digits and one last character, here
// 01020304, 123456 and 0.
const QByteArray Rec1 = "010203041234560";
const QByteArray Rec2 = "010203059876549";
const QByteArray StatusRec = "01020306000000Z";
} // namespace

class PollReceive : public WireFixture {};

TEST_F(PollReceive, QAReplyStoresStatusBeforeRecordsAndCountsItInTheChecksum)
{
    wire.SpeedTransOn = false;
    wire.QAPollOn = true;
    device.Model = "OV4800";
    wire.ResetPollReceive();
    wire.SendPoll(device);
    ASSERT_EQ(wire.Sent.value(0), Bytes({0xD6}) + "QA\r");
    // The reply comes in two pieces, so that the status can be checked before a record has
    // arrived.
    wire.InjectRx(Bytes({0xD6}) + "QA60");
    receivePoll();
    // The status byte is merged as soon as the header is complete.
    EXPECT_EQ(wire.ScanList().StatusOf(slot()), "000101");
    EXPECT_EQ(wire.ScanList().HeaderStatusByte(slot()), 0x60);
    // The two status characters belong to the sum: 0x66 for "60", 0x2EF for Rec1 and 0x30B for
    // Rec2 make 0x660, whose low byte is sent as "60".
    wire.InjectRx(Rec1 + Rec2 + ChecksumOf("60" + Rec1 + Rec2) + "\r");
    receivePoll();
    ASSERT_TRUE(wire.EndOfReply);
    wire.VerifyPollChecksum(device);
    EXPECT_FALSE(wire.ChecksumBad);
    EXPECT_FALSE(wire.GetResendFlag("", 7));
    EXPECT_EQ(folder.read("POLL.TMP"), Rec1 + "\r\n" + Rec2 + "\r\n");
    // The raw file gets the batch once it is taken, without the records taken before.
    EXPECT_TRUE(rawFile().isEmpty());
    // The argument is the number of leading records to leave out: with 1, Rec1 is skipped and Rec2
    // is written behind the unit number, padded to three places.
    wire.WriteRawLines(1);
    EXPECT_EQ(rawFile(), "  7" + Rec2 + "\r\n");
}

TEST_F(PollReceive, BadChecksumLeavesResendFlagSet)
{
    wire.ResetPollReceive();
    wire.SendPoll(device); // DB for the OV5500 without the speed flag
    // Rec1 sums to 0x2EF, so the right checksum is "EF" and the reply carries "F0". The resend
    // flag must survive this, or the batch would count as received.
    wire.InjectRx(Bytes({0xD6}) + "DB" + Rec1 + ByteToHex(HexToByte(ChecksumOf(Rec1)) + 1) + "\r");
    receivePoll();
    wire.VerifyPollChecksum(device);
    EXPECT_TRUE(wire.ChecksumBad);
    EXPECT_TRUE(wire.LastChecksumFailed);
    EXPECT_TRUE(wire.GetResendFlag("", 7));
}

// One wire serves a line's devices in turn and keeps none of them: each poll goes on the way
// to the device it is given, and the resend flag and raw line of its reply are that device's,
// whichever device the wire served before (a serial device polled after a converter's is not
// sent down the converter's link).
TEST_F(PollReceive, EachPollIsTheGivenDevicesWhicheverCameBefore)
{
    wire.ScanList().AddDevice("N3", "OV4800", "192168001010", 3, 0, "", "", "", "");
    const TAddressedDevice lan{.Name = QStringLiteral("N3"), .Model = QStringLiteral("OV4800"), .Unit = 3,
                               .Address = QStringLiteral("192168001010")};
    QList<QByteArray> viaLink;
    // Frames for a device with an address go to this callback, the others to wire.Sent. Catching
    // them apart shows which way each poll took.
    wire.SendIPString = [&](const QByteArray &f) { viaLink.append(f); };
    const int lanSlot = wire.ScanList().IndexOf("N3");
    struct Turn {
        const TAddressedDevice *to;
        QByteArray reply; // answered in full, else silent
        QByteArray rawLine;
    };
    const QByteArray lanReply = Bytes({0xD2}) + "DL" + Rec1 + ChecksumOf(Rec1) + "\r";
    const QByteArray serialReply = Bytes({0xD6}) + "DB" + Rec2 + ChecksumOf(Rec2) + "\r";
    // Both devices answer first, then both stay silent, so each kind of turn follows one for the
    // other device.
    for (const Turn &t : {Turn{&lan, lanReply, "  3" + Rec1 + " 192168001010"}, Turn{&device, serialReply, "  7" + Rec2},
                          Turn{&lan, {}, {}}, Turn{&device, {}, {}}}) {
        const bool silent = t.reply.isEmpty();
        SCOPED_TRACE(t.to->Name.toStdString() + (silent ? " silent" : " answers"));
        const bool onLink = t.to == &lan;
        const int polled = onLink ? lanSlot : slot(), other = onLink ? slot() : lanSlot;
        wire.Sent.clear();
        viaLink.clear();
        QFile::remove(folder.file(wire.RawFileName));
        // Both flags start as the reply would not leave the polled device's: that one changes,
        // the other device's must not.
        wire.ScanList().SetResendFlag(polled, !silent);
        wire.ScanList().SetResendFlag(other, !silent);
        wire.ResetPollReceive();
        wire.SendPoll(*t.to);
        const QByteArray poll = onLink ? Bytes({0xD2}) + "DL\r" : Bytes({0xD6}) + "DB\r";
        EXPECT_EQ(viaLink, onLink ? QList<QByteArray>{poll} : QList<QByteArray>{});
        EXPECT_EQ(wire.Sent, onLink ? QList<QByteArray>{} : QList<QByteArray>{poll});
        wire.InjectRx(t.reply);
        int processed = 0, nulls = 0;
        // A silent turn ticks once per pass and should time out within the reload count. Twice
        // that count is a margin that ends the loop even if neither flag is ever set.
        for (int i = 0; i < 2 * wire.TimeOutReload && !wire.EndOfReply && !wire.TimedOut; ++i) {
            if (silent) wire.TickTimeOut();
            wire.ReceivePoll(*t.to, processed, nulls);
        }
        // The other device's flag must still hold the value it was given before the poll.
        EXPECT_EQ(bool(wire.ScanList().ResendFlag(other)), !silent);
        if (silent) {
            // Silence asks the polled device for its batch again.
            EXPECT_TRUE(wire.TimedOut);
            EXPECT_TRUE(wire.ScanList().ResendFlag(polled));
            continue;
        }
        ASSERT_TRUE(wire.EndOfReply);
        wire.VerifyPollChecksum(*t.to);
        EXPECT_FALSE(wire.ChecksumBad);
        EXPECT_FALSE(wire.ScanList().ResendFlag(polled));
        wire.WriteRawLines();
        EXPECT_EQ(rawFile(), t.rawLine + "\r\n");
    }
}

TEST_F(PollReceive, RecordsWithoutChecksumCharactersAreNotAccepted)
{
    // Stale bytes of an earlier reply in the packet ring must not pass as a checksum.
    wire.ResetPollReceive();
    wire.SendPoll(device);
    wire.InjectRx(Bytes({0xD6}) + "DB" + Rec1 + ChecksumOf(Rec1) + "\r");
    receivePoll();
    wire.ResetPollReceive();
    wire.SendPoll(device);
    // The record is the same as before, so the old checksum would fit it exactly. Only noticing
    // that this reply brought no checksum characters can make it fail.
    wire.InjectRx(Bytes({0xD6}) + "DB" + Rec1 + "\r");
    receivePoll();
    wire.VerifyPollChecksum(device);
    EXPECT_TRUE(wire.ChecksumBad);
}

TEST_F(PollReceive, LongRecordsAreReorderedDayBeforeMonth)
{
    device.Model = "OV5200";
    // With the flag set the poll would be "QP" instead of "QT".
    wire.ScanList().SetResendFlag(slot(), false);
    wire.ResetPollReceive();
    wire.SendPoll(device);
    ASSERT_EQ(wire.Sent.value(0).mid(1), QByteArray("QT\r"));
    const QByteArray rec22 = "2420061514301234564512";
    // Five status characters follow "QT" and, unlike the two after "QA", stay out of the checksum.
    // In the record 06 15 is turned into 15 06, and 1430 and 123456 follow it.
    wire.InjectRx(Bytes({0xD6}) + "QT" + "00000" + rec22 + ChecksumOf(rec22) + "\r");
    receivePoll();
    wire.VerifyPollChecksum(device);
    EXPECT_FALSE(wire.ChecksumBad);
    EXPECT_EQ(folder.read("POLL.TMP"), QByteArray("150614301234562\r\n"));
    // The raw file gets the batch once the engine has taken it.
    EXPECT_TRUE(rawFile().isEmpty());
    wire.WriteRawLines();
    EXPECT_EQ(rawFile(), QByteArray("  7150614301234562\r\n"));
}

TEST_F(PollReceive, PackedRecordsStatusRecordsAndAddresses)
{
    wire.ScanList().AddDevice("N1", "OV5500", "192168001010", 3, 0, "", "", "", "");
    device.Unit = 3;
    device.Address = "192168001010";
    wire.SendIPString = [this](const QByteArray &f) { wire.Sent.append(f); };
    wire.ResetPollReceive();
    wire.SendPoll(device);
    // Six bytes stand where the card digits would be, so the packed record is 15 bytes long too.
    // 0x12 0x34 0x56 unpack to 123456, while 0x9A and 0xC1 go into the extra text.
    const QByteArray packed = QByteArray("01020304") + Bytes({0xA0, 0x9A, 0xC1, 0x12, 0x34, 0x56}) + "0";
    // The checksum is taken over the bytes as sent, before the card is unpacked.
    wire.InjectRx(Bytes({0xD2}) + "DB" + packed + StatusRec + ChecksumOf(packed + StatusRec) + "\r");
    receivePoll();
    EXPECT_EQ(folder.read("POLL.TMP"), QByteArray("010203041234560\r\n") + StatusRec + "\r\n");
    // Status records stay out of the raw file; the address goes before the extra text.
    wire.WriteRawLines();
    EXPECT_EQ(rawFile(), QByteArray("  3010203041234560 192168001010 ") + Bytes({0x9A, 0xC1}) + " Reset\r\n");
}

TEST_F(PollReceive, SpeedFlagQueuesLinesAndWritesNoFiles)
{
    wire.SpeedTransOn = true;
    wire.ScanList().SetResendFlag(slot(), true);
    wire.ResetPollReceive();
    wire.SendPoll(device);
    ASSERT_EQ(wire.Sent.value(0).mid(1), QByteArray("QR\r"));
    wire.InjectRx(Bytes({0xD6}) + "QR00" + Rec1 + ChecksumOf("00" + Rec1) + "\r");
    receivePoll();
    wire.VerifyPollChecksum(device);
    EXPECT_FALSE(wire.ChecksumBad);
    EXPECT_FALSE(QFile::exists(folder.file("POLL.TMP")));
    EXPECT_FALSE(QFile::exists(folder.file(wire.RawFileName)));
    QByteArray line;
    ASSERT_EQ(wire.GetLine(line), 0);
    // The " R" marks a record that came in answer to a repeat request.
    EXPECT_EQ(line, "  7" + Rec1 + " R");
    // GetLine returns 0 when it hands out a line and 1 when the queue is empty.
    EXPECT_EQ(wire.GetLine(line), 1);
}

TEST_F(PollReceive, EmptyRepliesAndBytesAfterTheEnd)
{
    folder.write("POLL.TMP", "old\r\n");
    wire.ResetPollReceive();
    wire.SendPoll(device);
    // A "DB" reply without records leaves the earlier POLL.TMP as it was. Reading stops at the CR,
    // so the five characters of "after" stay in the ring.
    wire.InjectRx(Bytes({0xD6}) + "DB\r" + "after");
    receivePoll();
    EXPECT_TRUE(wire.EndOfReply);
    EXPECT_FALSE(wire.AnyRecord);
    EXPECT_EQ(folder.read("POLL.TMP"), QByteArray("old\r\n"));
    EXPECT_EQ(wire.RxUnread(), 5); // left for the next exchange

    wire.ClearRx();
    wire.SpeedTransOn = true;
    wire.ScanList().SetResendFlag(slot(), true);
    wire.SpeedTransOn = false;
    wire.QAPollOn = true;
    device.Model = "OV4500";
    wire.ResetPollReceive();
    wire.SendPoll(device);
    ASSERT_EQ(wire.Sent.last().mid(1), QByteArray("QR\r"));
    // An empty "QR" reply behaves differently: POLL.TMP is emptied, and the resend flag is cleared
    // although no checksum was sent, since there is no record left to ask for.
    wire.InjectRx(Bytes({0xD6}) + "QR00\r");
    receivePoll();
    wire.VerifyPollChecksum(device);
    EXPECT_TRUE(wire.EndOfReply);
    EXPECT_TRUE(QFile::exists(folder.file("POLL.TMP")));
    EXPECT_EQ(folder.read("POLL.TMP"), QByteArray());
    EXPECT_FALSE(wire.GetResendFlag("", 7));
}

TEST_F(PollReceive, SilenceTimesOutAndAsksForTheBatchAgain)
{
    wire.ScanList().SetResendFlag(slot(), false);
    wire.ResetPollReceive();
    wire.SendPoll(device);
    EXPECT_EQ(wire.TimeOutCounter, 20);
    wire.InjectRx(QByteArray(3, '\0'));
    int processed = 0, nulls = 0;
    wire.ReceivePoll(device, processed, nulls);
    // Null bytes are counted apart and do not pass for received data.
    EXPECT_EQ(nulls, 3);
    EXPECT_EQ(processed, 0);
    // SendPoll set the counter to 20, so twenty ticks use it up. The flag is checked after one
    // more ReceivePoll call.
    for (int i = 0; i < 20; ++i) wire.TickTimeOut();
    wire.ReceivePoll(device, processed, nulls);
    EXPECT_TRUE(wire.TimedOut);
    EXPECT_TRUE(wire.GetResendFlag("", 7));
}

TEST_F(PollReceive, EachCallTakesAtMostAHundredBytes)
{
    wire.ResetPollReceive();
    wire.SendPoll(device);
    QByteArray recs;
    for (int i = 0; i < 20; ++i) recs += Rec1;
    wire.InjectRx(Bytes({0xD6}) + "DB" + recs + ChecksumOf(recs) + "\r");
    int processed = 0, nulls = 0;
    // The reply has 306 bytes: 3 of header, 300 of records, 2 of checksum and the CR. The first
    // call stops after 97 record characters, six whole records and seven characters of the next,
    // so a cut record has to be kept between calls.
    wire.ReceivePoll(device, processed, nulls);
    EXPECT_EQ(processed, 100);
    EXPECT_FALSE(wire.EndOfReply);
    receivePoll();
    wire.VerifyPollChecksum(device);
    EXPECT_FALSE(wire.ChecksumBad);
}

class Acknowledge : public WireFixture {};

TEST_F(Acknowledge, EchoCompletesOrTimesOut)
{
    wire.SendAck(device);
    ASSERT_EQ(wire.Sent.value(0), Bytes({0xD6}) + "AD\r");
    // Characters before the address byte and a null inside the echo must not spoil the match.
    wire.InjectRx("xx" + Bytes({0xD6, 0}) + "AD\r");
    wire.WaitAckEcho(device);
    EXPECT_TRUE(wire.EchoComplete);
    EXPECT_FALSE(wire.AckWaitOver);

    wire.SendAck(device);
    // A wrong echo does not end the wait by itself: the time-out does, and it is counted in
    // AckTimeOutCount.
    wire.InjectRx(Bytes({0xD6}) + "AX\r");
    wire.WaitAckEcho(device);
    EXPECT_FALSE(wire.EchoComplete);
    for (int i = 0; i < 20; ++i) wire.TickTimeOut();
    wire.WaitAckEcho(device);
    EXPECT_TRUE(wire.AckWaitOver);
    EXPECT_EQ(wire.AckTimeOutCount, 1);
}

TEST_F(Acknowledge, OverlongEchoCountsTowardsTheResendLimit)
{
    wire.SendAck(device);
    // More characters than the expected echo holds end the wait at once, without a single tick,
    // and count like a time-out.
    wire.InjectRx(Bytes({0xD6}) + "ADADADAD\r");
    wire.WaitAckEcho(device);
    EXPECT_TRUE(wire.AckWaitOver);
    EXPECT_FALSE(wire.EchoComplete);
    EXPECT_EQ(wire.AckTimeOutCount, 1);
}

class UserReply : public WireFixture {
protected:
    // Starts a fresh exchange. Text is emptied here so that a second command in the same test does
    // not show the first one's answer.
    void send(int code, const QByteArray &data)
    {
        wire.ResetReceive();
        userReply.Text.clear();
        wire.SendUserCommand(device, quint8(code), data);
    }
};

TEST_F(UserReply, WholeRecordsToTheFileAndTheRestToTheReply)
{
    send(19, "00019999");
    // Code 19 goes out as "RC". Its data sums to 0x1A5, so "A5" is appended.
    ASSERT_EQ(wire.Sent.value(0), Bytes({0xD6}) + "RC00019999" + ChecksumOf("00019999") + "\r");
    QByteArray recs;
    for (int i = 0; i < 3; ++i) recs += QByteArray("1234560000000000000").append(char('0' + i));
    // Each record is 19 fixed characters and a running digit. After the 60 characters of three
    // records, "OK" is too short for a fourth and goes to Text.
    wire.InjectRx(Bytes({0xD6}) + "RC" + recs + "OK\r");
    receiveUser();
    ASSERT_TRUE(wire.EndOfReply);
    EXPECT_EQ(userReply.Records, 3);
    EXPECT_EQ(userReply.Text, QByteArray("OK"));
    EXPECT_EQ(folder.read("USER.TMP"), recs.mid(0, 20) + "\r\n" + recs.mid(20, 20) + "\r\n" + recs.mid(40, 20) + "\r\n");
}

TEST_F(UserReply, LongRecordsAreCutAndShortLastLinesKept)
{
    userReply.RecordSize = 26;
    send(19, "00019999");
    const QByteArray rec26 = "ABCDEFGHIJKLMNOPQRstuvWXyz";
    // Of the 26 characters the first 18 are kept, then "WX" from places 23 and 24, which makes the
    // usual 20. The lower case letters mark what is dropped.
    wire.InjectRx(Bytes({0xD6}) + "RC" + rec26 + "\r");
    receiveUser();
    EXPECT_EQ(folder.read("USER.TMP"), QByteArray("ABCDEFGHIJKLMNOPQRWX\r\n"));

    userReply.RecordSize = 20;
    send(51, "");
    // Code 51 goes out as "GD". Its short last line is written to the file, where "RC" would put
    // it in Text, and the file no longer holds the previous command's record.
    wire.InjectRx(Bytes({0xD6}) + "GD" + "12345\r");
    receiveUser();
    EXPECT_EQ(folder.read("USER.TMP"), QByteArray("12345\r\n"));
    EXPECT_EQ(userReply.Text, QByteArray());
}

TEST_F(UserReply, HeaderMismatchEndsInTimeOut)
{
    send(0, "123456            01");
    // The CR alone does not end the reply: without the expected header the receiver goes on
    // waiting until the ticks run out.
    wire.InjectRx(Bytes({0xD6}) + "XYXYXYXYXYXYXY\r");
    receiveUser();
    EXPECT_FALSE(wire.EndOfReply);
    for (int i = 0; i < 20; ++i) wire.TickTimeOut();
    wire.Wait_User(device, userReply);
    EXPECT_TRUE(wire.TimedOut);
}

// The rest of an earlier answer before the reply (a cut header, the address byte alone, a
// header of another command) never times the command out at once: the reply that follows
// is read whole.
TEST_F(UserReply, BytesOfAnEarlierAnswerBeforeTheReplyAreSkipped)
{
    const QByteArray addr = Bytes({0xD6});
    for (const QByteArray &stale : {addr + "R", addr, addr + "CR", addr + "PR000", QByteArray("RC") + addr + "R"}) {
        SCOPED_TRACE(stale.toHex().constData());
        send(19, "00019999");
        const QByteArray rec = "12345600000000000000";
        // With a stale address byte and "R", the next address byte arrives where "C" is expected.
        // It has to start a new match there; if it were thrown away with the failed one, the real
        // header would be missed.
        wire.InjectRx(stale + addr + "RC" + rec + "OK\r");
        receiveUser();
        ASSERT_TRUE(wire.EndOfReply);
        EXPECT_FALSE(wire.TimedOut);
        EXPECT_EQ(userReply.Records, 1);
        EXPECT_EQ(userReply.Text, QByteArray("OK"));
    }
}

class BusSwitch : public WireFixture {};

TEST_F(BusSwitch, SwitcherFrameAndSettleTicks)
{
    wire.Communicator_Type = "OV62";
    // Bus 1 serves units 1 to 16, bus 2 units 17 to 32 and so on, so unit 20 needs bus 2 and the
    // frame says "02".
    for (int b = 1; b <= 4; ++b) wire.SetBusRange((b - 1) * 16 + 1, b * 16, b);
    device.Unit = 20;
    wire.SendSwitchBus(device);
    ASSERT_EQ(wire.Sent.value(0), Bytes({0x9A}) + "02\r");
    wire.InjectRx(Bytes({0, 0x9A}) + "02\r");
    wire.WaitSwitchBus(device);
    EXPECT_EQ(wire.CurrentBus, 2u);
    EXPECT_FALSE(wire.BusSwitched);
    // The answer sets CurrentBus at once, but BusSwitched has to wait for the line to settle. The
    // call that read the answer does not count: MaxSwitchBusWaitCount further calls still leave it
    // false, and the next one sets it.
    for (int i = 0; i < wire.MaxSwitchBusWaitCount; ++i) wire.WaitSwitchBus(device);
    EXPECT_FALSE(wire.BusSwitched);
    wire.WaitSwitchBus(device);
    EXPECT_TRUE(wire.BusSwitched);

    wire.Communicator_Type = "OV60";
    wire.Sent.clear();
    // An OV60 needs no switching: nothing is sent and the bus counts as switched without settle
    // calls.
    wire.SendSwitchBus(device);
    EXPECT_TRUE(wire.Sent.isEmpty());
    EXPECT_TRUE(wire.BusSwitched);
    device.Unit = 0;
    EXPECT_EQ(wire.BusOfUnit(device.Unit), 0);
}

class Rings : public WireFixture {};

TEST_F(Rings, FullReceiveRingDropsTheOldestBytes)
{
    // The ring holds one byte less than its size, so this chunk fills it without loss.
    QByteArray chunk(TWireProtocol::RxRingSize - 1, 'a');
    wire.InjectRx(chunk);
    EXPECT_EQ(wire.RxUnread(), TWireProtocol::RxRingSize - 1);
    EXPECT_EQ(wire.RxDroppedBytes(), 0);
    wire.InjectRx("XYZ");
    EXPECT_EQ(wire.RxUnread(), TWireProtocol::RxRingSize - 1);
    EXPECT_EQ(wire.RxDroppedBytes(), 3);
    // Three of the "a" bytes made room for "XYZ", which leaves RxRingSize - 4 of them to read
    // first.
    for (int i = 0; i < TWireProtocol::RxRingSize - 4; ++i) wire.ReadRxByte();
    EXPECT_EQ(wire.ReadRxByte(), 'X');
    EXPECT_EQ(wire.ReadRxByte(), 'Y');
    EXPECT_EQ(wire.ReadRxByte(), 'Z');
    EXPECT_FALSE(wire.RxAvailable());
    // An empty ring reads as 0, the same as a received null byte, so RxAvailable must be asked to
    // tell them apart.
    EXPECT_EQ(wire.ReadRxByte(), 0);
    wire.InjectRx(chunk + "more");
    int logged = 0;
    for (const QString &l : folder.logLines()) logged += l.contains("<RxRing>");
    EXPECT_EQ(logged, 1); // once per exchange
}

TEST_F(Rings, FullLineQueueRefusesNewLinesAndKeepsTheQueuedOnes)
{
    // PutLine returns true when it refuses a line. Unlike the receive ring, which gives up its
    // oldest bytes, the queue keeps what it has.
    for (int i = 0; i < TWireProtocol::LineQueueSize - 1; ++i) ASSERT_FALSE(wire.PutLine(QByteArray::number(i)));
    EXPECT_TRUE(wire.PutLine("overflow"));
    EXPECT_EQ(wire.QueuedLines(), TWireProtocol::LineQueueSize - 1);
    QByteArray line;
    ASSERT_EQ(wire.GetLine(line), 0);
    EXPECT_EQ(line, "0");
    // Taking "0" freed one place. The new line must come out after all the older ones.
    EXPECT_FALSE(wire.PutLine("next"));
    for (int i = 1; i < TWireProtocol::LineQueueSize - 1; ++i) {
        ASSERT_EQ(wire.GetLine(line), 0);
        ASSERT_EQ(line, QByteArray::number(i));
    }
    ASSERT_EQ(wire.GetLine(line), 0);
    EXPECT_EQ(line, "next");
    EXPECT_EQ(wire.GetLine(line), 1);
}

class PollCommand : public WireFixture {};

TEST_F(PollCommand, ChosenByModelOptionsAndResendFlag)
{
    // The resend flag turns "QA" into "QR" and "QT" into "QP", while "DB" and "DL" stay the same.
    // The speed flag matters for the OV55 and OV58 models and QAPollOn for the OV48 ones; an
    // OV5200 ignores both. Letters before or after the model number do not hinder the match.
    struct Case {
        const char *model;
        bool speed, qaPoll, resend;
        const char *command;
    } cases[] = {
        {"OV5500", false, false, false, "DB"},   {"OV5500L7", true, false, false, "QA"},
        {"OV5506B", true, false, true, "QR"},    {"XOV5810", true, false, false, "QA"},
        {"OV4866", false, false, true, "DB"},    {"PD8000", false, true, true, "DB"},
        {"OV4500", false, false, true, "DL"},    {"OV4800", false, true, false, "QA"},
        {"OV8740", false, true, true, "QR"},     {"OV5300B2", false, true, false, "QA"},
        {"OV4880A", false, true, false, "QA"},   {"OV860", false, true, true, "QR"},
        {"OV5200", false, false, false, "QT"},
        {"OV5200", true, true, true, "QP"},      {"OV60", true, true, true, "DL"},
        {"OV4500", true, false, true, "DL"},
    };
    for (const Case &c : cases) {
        wire.Sent.clear();
        device.Model = c.model;
        wire.SpeedTransOn = c.speed;
        wire.QAPollOn = c.qaPoll;
        wire.ScanList().SetResendFlag(slot(), c.resend);
        wire.SendPoll(device);
        EXPECT_EQ(wire.Sent.value(0), Bytes({0xD6}) + c.command + "\r") << c.model;
        // The header to expect is the whole frame with its CR, although a reply may carry status
        // or records in place of the CR.
        EXPECT_EQ(wire.ExpectedHeader, Bytes({0xD6}) + c.command + "\r") << c.model;
    }
    // A device missing from the scan list counts as one whose batch is to be sent again.
    device.Model = "OV4800";
    wire.QAPollOn = true;
    device.Unit = 9;
    wire.Sent.clear();
    wire.SendPoll(device);
    EXPECT_EQ(wire.Sent.value(0), Bytes({0xD8}) + "QR\r");
}

// At a start a controller polled with "QA" or "QT" is first asked for its last batch again
// ("QR", "QP"): one it sent before the stop, that the station never kept, would otherwise be
// acknowledged unseen. Its answer without a record ends the asking again. A controller
// acknowledged by "AD" alone is polled as before.
TEST_F(PollCommand, AStartsFirstPollAsksAgainWhereThePollWouldAcknowledge)
{
    struct Case {
        const char *model;
        bool speed, qaPoll;
        const char *first, *then;
    } cases[] = {
        {"OV5500", true, false, "QR", "QA"}, {"OV4800", false, true, "QR", "QA"}, {"OV5200", false, false, "QP", "QT"},
        {"OV5200", false, true, "QP", "QT"}, {"OV5500", false, false, "DB", "DB"}, {"OV4800", false, false, "DL", "DL"},
        {"OV60", true, true, "DL", "DL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        TDeviceScanList &list = wire.ScanList();
        // The list is built anew for each case, so that no resend flag of the case before remains
        // and the entry has the same model and unit as the polled device.
        list.Clear();
        list.AddDevice("R7", c.model, "", 7, 0, "", "", "", "");
        device.Model = c.model;
        wire.SpeedTransOn = c.speed;
        wire.QAPollOn = c.qaPoll;
        wire.AskAgainForLastBatches();
        EXPECT_EQ(wire.PollCommand(device), c.first);
        // Where both commands are the same there is no repeat request to end.
        if (QByteArray(c.first) == c.then) continue;
        wire.ClearRx();
        wire.ResetPollReceive();
        wire.SendPoll(device);
        // The header's status: two characters after "QR", five after "QP".
        wire.InjectRx(Bytes({0xD6}) + c.first + (QByteArray(c.first) == "QP" ? "00000" : "00") + "\r");
        receivePoll();
        wire.VerifyPollChecksum(device);
        // The empty answer has cleared the resend flag, so the next poll is the ordinary one.
        EXPECT_EQ(wire.PollCommand(device), c.then);
    }
}

TEST_F(BusSwitch, TheWholeSwitcherAnswerIsTakenAtOnce)
{
    wire.Communicator_Type = "OV65";
    wire.SetBusRange(1, 16, 1);
    device.Unit = 7;
    wire.SendSwitchBus(device);
    ASSERT_EQ(wire.Sent.value(0), Bytes({0x9A}) + "01\r");
    // One call must take all four bytes up to the CR. Bytes left behind would stand in front of
    // the next reply in the ring.
    wire.InjectRx(Bytes({0x9A}) + "01\r");
    wire.WaitSwitchBus(device);
    EXPECT_TRUE(wire.SwitchReplySeen);
    EXPECT_EQ(wire.RxUnread(), 0);
    EXPECT_FALSE(wire.SwitchTimedOut);
}
