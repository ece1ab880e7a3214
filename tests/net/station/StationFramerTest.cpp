// The station link's request framing, and a seeded fuzz of the framer, the mobile decoder
// and the dispatcher.
#include "StationLinkTestSupport.h"

#include "comm/commands/StationWithdraw.h"
#include "net/station/StationFramer.h"

#include <random>

namespace {
// Take empties the framer, so a second call gives only frames completed since the first. The
// Refused, Android and Silent marks are lost here; a test that needs them calls Take itself.
QList<QByteArray> plainFrames(TStationFramer &f)
{
    QList<QByteArray> out;
    for (const TStationFrame &frame : f.Take()) out << SP_Decrypt(frame.Scrambled);
    return out;
}
} // namespace

TEST(StationFramer, CollectsCommandKindsUntilTheirCarriageReturn)
{
    TStationFramer f;
    const QByteArray a = SP_Encrypt(DeviceRequest("D1", "PR"));
    const QByteArray b = SP_Encrypt("\x04" "record\r");
    // Five bytes hold no carriage return yet, so the request stays inside the framer and Take
    // gives nothing.
    EXPECT_EQ(f.Feed(a.left(5)), TStationFramer::Result::Ok);
    EXPECT_TRUE(f.Take().isEmpty());
    // One read ends the first request, holds the whole second and starts a third. Two frames come
    // out, and the 3 bytes of the third stay pending through Take.
    EXPECT_EQ(f.Feed(a.mid(5) + b + a.left(3)), TStationFramer::Result::Ok);
    EXPECT_EQ(plainFrames(f), (QList<QByteArray>{DeviceRequest("D1", "PR"), "\x04" "record\r"}));
    EXPECT_EQ(f.Pending(), 3);
    f.Feed(a.mid(3));
    EXPECT_EQ(plainFrames(f), QList<QByteArray>{DeviceRequest("D1", "PR")});
}

TEST(StationFramer, APollOrAnUnknownKindIsTheRestOfTheRead)
{
    TStationFramer f;
    // The carriage returns at the second byte and inside the key do not end a poll. Only the end
    // of the read does, so a poll has to reach Feed in one piece.
    const QByteArray poll = "\x01\r" "          D1" "key\rwith CR";
    f.Feed(SP_Encrypt(poll));
    EXPECT_EQ(plainFrames(f), QList<QByteArray>{poll});
    f.Feed(SP_Encrypt("zz"));
    EXPECT_EQ(plainFrames(f), QList<QByteArray>{"zz"});
    EXPECT_EQ(f.Pending(), 0);
}

TEST(StationFramer, AnEndlessRequestIsDroppedAndTheNextOneIsRead)
{
    TStationFramer f;
    // The first byte must be scrambled as position 0 for the framer to see a command kind and wait
    // for a carriage return. The filler has none, and with this byte the request is MaxBytes + 1
    // long, one over the bound.
    QByteArray endless(1, SP_EncryptByte('\x03', 0));
    endless += QByteArray(TStationFramer::MaxBytes, 'q');
    EXPECT_EQ(f.Feed(endless), TStationFramer::Result::Overflow);
    EXPECT_EQ(f.Pending(), 0);
    // In its place a frame that says it was refused, in the framing it came in.
    const QList<TStationFrame> refused = f.Take();
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused.at(0).Refused);
    EXPECT_FALSE(refused.at(0).Android);
    f.Feed(SP_Encrypt(DeviceRequest("D1", "PR")));
    EXPECT_EQ(plainFrames(f), QList<QByteArray>{DeviceRequest("D1", "PR")});
}

TEST(StationFramer, MobileRequestsAreDecodedAndMarked)
{
    TStationFramer on(true), off(false);
    const QByteArray cmd = "_*$" + AndroidEncode(SP_Encrypt(DeviceRequest("D1", "PR")));
    // The cut falls just after the marker and one more character, so the framer must keep a
    // half-read hex pair until the next read.
    on.Feed(cmd.left(4));
    EXPECT_TRUE(on.Take().isEmpty());
    on.Feed(cmd.mid(4) + cmd);
    const QList<TStationFrame> frames = on.Take();
    ASSERT_EQ(frames.size(), 2);
    for (const TStationFrame &fr : frames) {
        EXPECT_TRUE(fr.Android);
        EXPECT_FALSE(fr.Silent);
        // Scrambled already has the mobile encoding taken off, so both framings need only
        // SP_Decrypt from here on.
        EXPECT_EQ(SP_Decrypt(fr.Scrambled), DeviceRequest("D1", "PR"));
    }
    // Z is no hex digit, so the request is refused at once, without waiting for a carriage return,
    // and nothing of it stays pending.
    EXPECT_EQ(on.Feed("_*$4Z"), TStationFramer::Result::BadHex);
    EXPECT_EQ(on.Pending(), 0);
    const QList<TStationFrame> badHex = on.Take();
    ASSERT_EQ(badHex.size(), 1);
    EXPECT_TRUE(badHex.at(0).Refused && badHex.at(0).Android);
    // With mobile requests turned off the same bytes come out as one Silent frame, still encoded
    // and with their marker.
    off.Feed(cmd);
    const QList<TStationFrame> silent = off.Take();
    ASSERT_EQ(silent.size(), 1);
    EXPECT_TRUE(silent.at(0).Silent);
    EXPECT_EQ(silent.at(0).Scrambled, cmd);
}

TEST(StationFramer, RequestsFedAByteAtATimeComeOutAsWhenFedWhole)
{
    const auto mobile = [](const QByteArray &plain) { return "_*$" + AndroidEncode(SP_Encrypt(plain)); };
    const QByteArray longCommand = DeviceRequest("D1", "PR", QByteArray(7000, '7'));
    struct Case {
        const char *name;
        bool android;
        QByteArray stream;
        int requests;
    };
    // Polls and unknown kinds are left out: they end with the read, so fed bytewise they would
    // rightly come out in pieces.
    const Case cases[] = {
        {"mobile command", true, mobile(DeviceRequest("D1", "PR")), 1},
        {"two mobile commands", true, mobile(DeviceRequest("D1", "PR")) + mobile(DeviceRequest("D2", "VN")), 2},
        {"long mobile command", true, mobile(longCommand), 1},
        {"plain commands", false, SP_Encrypt(DeviceRequest("D1", "PR")) + SP_Encrypt(longCommand) + SP_Encrypt(ServiceRequest("SX")), 3},
    };
    for (const Case &c : cases) {
        TStationFramer whole(c.android), bytewise(c.android);
        ASSERT_EQ(whole.Feed(c.stream), TStationFramer::Result::Ok) << c.name;
        const QList<QByteArray> expected = plainFrames(whole);
        // The count is checked on its own because two framers that both lost a request would still
        // agree with each other.
        EXPECT_EQ(expected.size(), c.requests) << c.name;
        QList<QByteArray> got;
        for (const char byte : c.stream) {
            ASSERT_EQ(bytewise.Feed(QByteArray(1, byte)), TStationFramer::Result::Ok) << c.name;
            // Taking after every byte also shows that no frame comes out before its last byte.
            got += plainFrames(bytewise);
        }
        EXPECT_EQ(got, expected) << c.name;
        EXPECT_EQ(bytewise.Pending(), 0) << c.name;
    }
    // Bad hex after good pairs fed one by one is still found (refused in its place), and the
    // next request is read.
    TStationFramer f(true);
    for (const char byte : QByteArray("_*$0G") + mobile(DeviceRequest("D1", "VN"))) f.Feed(QByteArray(1, byte));
    const QList<TStationFrame> frames = f.Take();
    // The G ends the bad request with one refused frame, and the very next byte begins a new
    // request. The frames keep the order of arrival.
    ASSERT_EQ(frames.size(), 2);
    EXPECT_TRUE(frames.at(0).Refused);
    EXPECT_FALSE(frames.at(1).Refused);
    EXPECT_EQ(SP_Decrypt(frames.at(1).Scrambled), DeviceRequest("D1", "VN"));
}

TEST_F(StationLinkFixture, FuzzedStreamsNeitherCrashNorHangTheFramerDecoderOrDispatcher)
{
    start();
    // The fixed seed, and % in place of a standard distribution, give the same streams on every
    // run, so a failure can be repeated.
    std::mt19937 rnd(9011);
    const QList<QByteArray> pieces = {"\x01", "\x02", "\x03", "\x04", "\r", "0000", "00", "UT", "UX", "SX", "SY", "RR", "AK",
                                      "WA", "S1", "V2", "R1", "VN", "8Z", "RC", "GD", "PR", "SA", "J1", "J2", "J3", "J4", "$1",
                                      "_*ALL*_", "          D1", "_*$", "0D", "FF", "zz", QByteArray("\0", 1), "ID", "AC",
                                      "WD", "00WD", "\xc4\xb1", "\xff"};
    TStationClient who{"127.0.0.1", {}};
    int frames = 0;
    for (int round = 0; round < 400; ++round) {
        // Odd rounds turn mobile requests off, so mobile streams also meet a framer that does not
        // decode them.
        TStationFramer framer(round % 2 == 0);
        QByteArray plain;
        const int parts = int(rnd() % 16);
        for (int i = 0; i < parts; ++i) {
            if (rnd() % 4 == 0) {
                const int n = int(rnd() % 30);
                for (int k = 0; k < n; ++k) plain += char(rnd() % 256);
            } else {
                plain += pieces.at(int(rnd() % pieces.size()));
            }
        }
        QByteArray stream = rnd() % 3 == 0 ? "_*$" + AndroidEncode(SP_Encrypt(plain)) : SP_Encrypt(plain);
        while (!stream.isEmpty()) {
            // Each turn removes 1 to 40 bytes, or what is left, so the loop ends and requests are
            // split at arbitrary places.
            const int cut = 1 + int(rnd() % 40);
            framer.Feed(stream.left(cut));
            stream.remove(0, cut);
            for (const TStationFrame &fr : framer.Take()) {
                ++frames;
                const QByteArray text = SP_Decrypt(fr.Scrambled);
                // A withdrawal is read within its bound and gives a whole device and code.
                TWithdrawRequest withdraw;
                if (ParseStationWithdraw(text, withdraw)) {
                    EXPECT_LE(text.size(), MaxWithdrawBytes);
                    EXPECT_FALSE(withdraw.Device.isEmpty());
                    EXPECT_LE(withdraw.Device.size(), 12);
                    EXPECT_EQ(withdraw.Code.size(), 2);
                }
                // Refused and silent frames are dispatched too, for the sake of odd input. One
                // server serves all 400 rounds, so whatever a request leaves behind meets the next
                // one.
                const QByteArray reply = server->ReplyToClientQuery(text, who);
                EXPECT_FALSE(server->Commands().ClientCmdRunning);
                if (!reply.isEmpty() && reply.at(0) == '\x06') {
                    EXPECT_TRUE(reply.endsWith('\r'));
                }
            }
            ASSERT_LE(framer.Pending(), TStationFramer::MaxBytes);
        }
        // The pieces go in without being encoded, so the decoder mostly meets text that is not
        // hex. Its result is not checked, only that it returns.
        QByteArray decoded;
        AndroidDecode("_*$" + plain, decoded);
    }
    // Without this floor the checks inside the loop could pass simply because hardly any frame
    // came out.
    EXPECT_GT(frames, 200);
    ScanningOn = true;
}
