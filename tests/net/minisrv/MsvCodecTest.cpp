// The mini-server wire without a line: substitution, receiver, TRN texts, request layouts,
// line settings and command names; a seeded fuzz of the receiver and the TRN parser.

#include "TestSupport.h"

#include "net/minisrv/MiniServerLink.h"
#include "net/minisrv/MsvCodec.h"

#include <QRandomGenerator>

namespace {

// Checks the codec, receiver, parser and request builders against literal expectations, with no
// device or event loop. The framing cases run a text through MsvEncode and feed it to a
// TMsvReceiver holding the same key, so encoder and receiver must agree; the parser cases start
// from plain text and need no key. The tests share only this constant. The fuzz keeps one receiver
// through all its rounds, so a frame may begin in one round and end in another.
const TMsvKey kKey{3, 250, 17, 0, 99, 128, 1, 255, 42};

TEST(MsvCodec, SubstitutionMovesEachPositionByItsStepAndBack)
{
    const QByteArray text("GETTR|\x01\xff z");
    const QByteArray enc = MsvEncode(text, kKey);
    ASSERT_EQ(enc.size(), text.size());
    // The first byte takes the second step, not the first: 'G' is 71, plus 250 gives 321, kept as
    // 65. The text has ten bytes, so its ninth wraps round to step 0.
    for (qsizetype i = 0; i < text.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char>(enc[i]), (static_cast<unsigned char>(text[i]) + kKey[size_t((i + 1) % 9)]) % 256) << i;
    EXPECT_EQ(MsvDecode(enc, kKey), text);
    TMsvKey parsed{};
    EXPECT_TRUE(ParseMsvKey(QStringLiteral("3,250,17,0,99,128,1,255,42"), parsed));
    EXPECT_EQ(parsed, kKey);
    // Too few numbers are refused; the next case has all nine fields, so there it is the last one,
    // not a number, that fails.
    EXPECT_FALSE(ParseMsvKey(QStringLiteral("1,2,3"), parsed));
    EXPECT_FALSE(ParseMsvKey(QStringLiteral("1,2,3,4,5,6,7,8,x"), parsed));
}

TEST(MsvReceiver, FramesNoiseRestartsAndZeros)
{
    // The encoded body must hold no 0x02, CR or zero, which the receiver would take as framing or
    // noise. With this key it is 78, 99, 78, 164, 194, 68.
    const QByteArray body = MsvEncode("TRNABC", kKey);
    struct Case {
        const char *name;
        QByteArray bytes;
        bool ready;
        QByteArray reply;
        int zeros;
    } cases[] = {
        {"noise STX text CR more", QByteArray("\x55\xaa") + '\x02' + body + '\r' + "junk", true, "TRNABC", 0},
        {"second STX restarts", QByteArray("\x02") + MsvEncode("OLD", kKey) + '\x02' + body + '\r', true, "TRNABC", 0},
        {"no STX", body + '\r', false, "", 0},
        {"no CR", QByteArray("\x02") + body, false, "", 0},
        {"eleven zeros", QByteArray(11, '\0') + '\x02' + body + '\r', true, "TRNABC", 11},
    };
    for (const Case &c : cases) {
        // A new receiver for each case, so that the frame left without a CR cannot run into the
        // next case's bytes.
        TMsvReceiver rx;
        rx.Key = kKey;
        rx.Feed(c.bytes);
        EXPECT_EQ(rx.ReplyReady, c.ready) << c.name;
        EXPECT_EQ(rx.Reply, c.reply) << c.name;
        EXPECT_EQ(rx.ZeroCount, c.zeros) << c.name;
    }
}

TEST(MsvReceiver, ZerosInsideAReplyAreCountedNotKept)
{
    TMsvReceiver rx;
    // The literal is split after \x02 because a hex escape takes every hex digit that follows, and
    // A and B are such digits. No Key is set, and the plain text comes back unchanged.
    rx.Feed(QByteArray("\x02" "AB") + QByteArray(3, '\0') + "CD\r");
    EXPECT_EQ(rx.Reply, "ABCD");
    EXPECT_EQ(rx.ZeroCount, 3);
}

TEST(MsvReceiver, AnOverlongReplyIsDroppedAndTheNextOneTaken)
{
    TMsvReceiver rx;
    // Ten bytes over the cap lose the whole reply, not just the excess, and count as one overlong
    // reply.
    rx.Feed('\x02' + QByteArray(TMsvReceiver::MaxReply + 10, 'A') + '\r');
    EXPECT_FALSE(rx.ReplyReady);
    EXPECT_EQ(rx.Overlong, 1);
    rx.Feed("\x02OK\r");
    EXPECT_TRUE(rx.ReplyReady);
    EXPECT_EQ(rx.Reply, "OK");
}

TEST(MsvTrn, FormsByLength)
{
    const QByteArray head = "TRN" + QByteArray("DOOR1").leftJustified(12, ' ') + "007" + "NORMAL";
    // 3 for TRN, 12 for the padded tag, 3 for the count and 6 for the status. The lengths in the
    // cases below rest on this sum.
    ASSERT_EQ(head.size(), 24);
    const QByteArray rec = "131214051234561";
    struct Case {
        const char *name;
        QByteArray text;
        TMsvTrn::Kind form;
        // Whole 15-byte records only: 24 + 15 + 15 + 2 is 56 bytes, and (56 - 24) / 15 gives 2,
        // the last two bytes left out.
        int records;
        // Does not depend on records being present: a bare 24-byte head is acknowledged too.
        bool ack;
    } cases[] = {
        {"24 chars", head, TMsvTrn::Transactions, 0, true},
        {"38 chars", head + rec.left(14), TMsvTrn::Transactions, 0, true},
        {"39 chars", head + rec, TMsvTrn::Transactions, 1, true},
        {"two and a bit", head + rec + rec + "12", TMsvTrn::Transactions, 2, true},
        {"20 chars", head.left(20), TMsvTrn::Short, 0, false},
        {"not TRN", "NOTRN0", TMsvTrn::NotTrn, 0, false},
        {"status message", "TRN_M_all outputs on", TMsvTrn::StatusMessage, 0, true},
    };
    for (const Case &c : cases) {
        const TMsvTrn t = ParseMsvTrn(c.text);
        EXPECT_EQ(t.Form, c.form) << c.name;
        EXPECT_EQ(t.Records.size(), c.records) << c.name;
        EXPECT_EQ(t.Acknowledge, c.ack) << c.name;
    }
    const TMsvTrn t = ParseMsvTrn(head + rec);
    EXPECT_EQ(t.Tag, "DOOR1");
    EXPECT_EQ(t.Number, 7);
    EXPECT_EQ(t.Status, "NORMAL");
    EXPECT_EQ(t.Records.value(0), rec);
    EXPECT_EQ(ParseMsvTrn("TRNDOOR1       x7zNORMAL").Number, 0); // a count that is not digits
    // This form moves the columns: after 6 + 24 bytes the tag starts at offset 30, the count at 42
    // and the record at 45.
    const TMsvTrn m = ParseMsvTrn("TRN_E_" + QByteArray(24, '1') + QByteArray("UMZ1").leftJustified(12, ' ') + "012" + rec);
    EXPECT_EQ(m.Form, TMsvTrn::ModuleStatus);
    EXPECT_EQ(m.Number, 12);
    EXPECT_EQ(m.Tag, "UMZ1");
    EXPECT_EQ(m.Records.value(0), rec);
}

TEST(MsvRequests, Layouts)
{
    using namespace msv_request;
    EXPECT_EQ(UsCmd("10.0.0.9", "3", "AC", "100001"), "USCMD|10.0.0.9|3|AC|100001");
    EXPECT_EQ(UsCmdNoData("10.0.0.9", "3", "SP"), "USCMD|10.0.0.9|3|SP");
    EXPECT_EQ(AllCd("1.2.3.4", "1", "1000010399"), "ALLCD|1.2.3.4|1|AC|1000010399");
    // Past the first bar, width alone separates the fields: 12, 5, 15, 5 and 25, right-justified,
    // then the last text. OutA below pads on the right instead, to 12, 12 and 5.
    EXPECT_EQ(SyncB("MS1", "4001", "10.0.0.1", 0, "melka", "ABCDEFGHIJKL"),
              "SYNCB|" + QByteArray("MS1").rightJustified(12, ' ') + " 4001" + QByteArray("10.0.0.1").rightJustified(15, ' ') + "    0" +
                  QByteArray("melka").rightJustified(25, ' ') + "ABCDEFGHIJKL");
    EXPECT_EQ(SyncA({}), "SYNCA|0|*");
    EXPECT_EQ(Version(2, 1), "_$MO_cver 2,1");
    EXPECT_EQ(CtrlD("R1"), "CTRLD|R1||");
    EXPECT_EQ(OutD("O1", "R1"), "OUT_D|O1|||R1");
    EXPECT_EQ(OutA("O1", "Day", "x", "2", "R1"), "OUT_A|O1          Day         x    ||2|R1");
    EXPECT_EQ(MsvReplyStatus("CHKRS|WT busy"), "WT");
    // The position counts from 1: "IDENT|" fills six places, so 7 is the R.
    EXPECT_EQ(MsvReplyFrom("IDENT|R00001", 7), "R00001");
}

TEST(MsvNames, CommandNamesAndLineSettings)
{
    EXPECT_EQ(MsvCommandName("PR"), "P.Open");
    EXPECT_EQ(MsvCommandName("LG"), "Pin Length");
    EXPECT_EQ(MsvCommandName("QQ"), "unknown: 81-81");
    struct Case {
        const char *mip;
        // Port and speed fall back separately: "17:9600" gets port 1 but keeps 9600, while "3"
        // keeps its port and gets 2400.
        int port, baud;
    } cases[] = {{"7:115200", 7, 115200}, {"x:300", 1, 2400}, {"16:4800", 16, 4800}, {"17:9600", 1, 9600}, {"1:9600", 1, 9600},
                 {"", 1, 2400},           {"3", 3, 2400}};
    for (const Case &c : cases) {
        const TMsvLineSetting s = MsvLineSetting(QString::fromLatin1(c.mip));
        EXPECT_EQ(s.Port, c.port) << c.mip;
        EXPECT_EQ(s.Baud, c.baud) << c.mip;
    }
}

// Random bytes, random splits: the receiver and the TRN parser never crash, a reply never
// exceeds its cap, and whatever the parser returns is consistent with the text.
TEST(MsvFuzz, ReceiverAndTrnParserTakeAnyBytes)
{
    // The fixed seed repeats the same bytes in each run, so a failing round can be reproduced.
    QRandomGenerator rng(6060);
    TMsvReceiver rx;
    rx.Key = kKey;
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes(int(rng.bounded(200)), '\0');
        for (char &b : bytes) {
            const quint32 r = rng.bounded(10);
            // STX, CR and zero each get one draw in ten; evenly drawn bytes would seldom open and
            // close a frame.
            b = r == 0 ? '\x02' : r == 1 ? '\r' : r == 2 ? '\0' : char(rng.bounded(256));
        }
        if (round % 50 == 0) bytes = '\x02' + QByteArray(int(rng.bounded(70000)), 'T');
        rx.Feed(bytes);
        ASSERT_LE(rx.Reply.size(), TMsvReceiver::MaxReply);
        QByteArray trn = "TRN" + bytes;
        if (round % 3 == 0) trn = "TRN_E_" + bytes;
        const TMsvTrn t = ParseMsvTrn(trn);
        for (const QByteArray &r : t.Records) ASSERT_EQ(r.size(), 15);
        ASSERT_GE(t.Number, 0);
        if (t.Form == TMsvTrn::Transactions) {
            // The length alone decides, whatever the bytes: 39 to 53 give one record, 54 gives
            // two.
            ASSERT_EQ(t.Records.size(), trn.size() >= 39 ? (trn.size() - 24) / 15 : 0);
        }
    }
}

} // namespace
