// The controllers' message: framing, packets, reply codes, and a seeded fuzz of the reply
// reader.

#include "devices/fpctrl/FpCtrlMessage.h"

#include "SimFpCtrl.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {
// Checks the message layer for the controllers, from building a request to reading the answer.
// Requests are compared with frames worked out by hand, replies are turned into result numbers and
// records, and records are cut into packets. The reply reader holds state and needs its calls in
// order: Start gives it an address, Feed adds bytes in pieces of varying size, and Next hands out
// results until it returns 0. The seeded fuzz chains the reader with the result, record and packet
// functions.
TEST(FpCtrlMessage, EraseOfUnitThreeFramesAddressIdCheckAndCR)
{
    // Unit numbers wrap in groups of sixteen: 19 gives (19 - 1) % 16 + 1 = 3, while 16 stays 16
    // and 17 starts again at 1.
    const int unit = fpctrl::UnitOf(19);
    EXPECT_EQ(unit, 3);
    const QByteArray m = fpctrl::Build(unit, "EU", fpctrl::IdField(123456));
    // The address byte is 0xE0 + 3 - 1 = 0xE2. The check covers the twelve digits alone: 12 * 0x30
    // + 21 = 0x255, whose low byte gives 55. The first literal stands apart because the E of EU
    // would otherwise be read into the hex escape.
    EXPECT_EQ(m, QByteArray("\xE2") + "EU" + "000000123456" + "55" + "\r");
    EXPECT_EQ(quint8(fpctrl::AddressByte(1)), 0xE0);
    EXPECT_EQ(quint8(fpctrl::AddressByte(16)), 0xEF);
    EXPECT_EQ(fpctrl::UnitOf(16), 16);
    EXPECT_EQ(fpctrl::UnitOf(17), 1);
    // No data, no check.
    EXPECT_EQ(fpctrl::Build(2, "RP"), QByteArray("\xE1RP\r"));
}

TEST(FpCtrlMessage, ReplyCodes)
{
    const struct {
        const char *code;
        int result;
    } cases[] = {{"AK", 1}, {"EU", 1}, {"UE", -1}, {"BZ", -2}, {"NO", -3}, {"TE", -4},
                 {"LR", -5}, {"UN", -6}, {"NK", -7}, {"ZZ", -99}, {"RU", -99}};
    // A reply repeating the request's own code is success just like AK, so EU gives 1 here while
    // RU gives -99.
    for (const auto &c : cases) EXPECT_EQ(fpctrl::ReplyResult(QByteArray("\xE0") + c.code, "EU"), c.result) << c.code;
    EXPECT_EQ(fpctrl::ReplyResult("\xE0", "EU"), -99);
    EXPECT_EQ(fpctrl::ErrorCodeText(-6), "No Such ID");
    EXPECT_EQ(fpctrl::ErrorCodeText(-99), "? Error");
    EXPECT_EQ(fpctrl::ErrorCodeText(0), "? Error");
}

TEST(FpCtrlMessage, TwoFingersMakeThirteenPackets)
{
    const QByteArray record = SimFpCtrl::MakeRecord(42, 2);
    ASSERT_TRUE(fpctrl::RecordValid(record));
    const QList<QByteArray> p = fpctrl::TemplatePackets(record);
    // One header packet plus twelve of 128 characters, six for each finger. A packet opens with
    // the total and its index, two digits apiece.
    ASSERT_EQ(p.size(), 13);
    EXPECT_EQ(p[0], "1300" + record.left(32));
    EXPECT_TRUE(p[1].startsWith("1301"));
    EXPECT_EQ(p[1].mid(4), record.mid(32, 128));
    EXPECT_EQ(p[12], "1312" + record.right(128));
    // A card-only user: the header alone.
    EXPECT_EQ(fpctrl::TemplatePackets("000000000042" + QByteArray("90000000000000000000")),
              QList<QByteArray>{"0100000000000042" + QByteArray("90000000000000000000")});
}

TEST(FpCtrlMessage, RecordsOfTheWrongShapeAreRefused)
{
    QByteArray r = SimFpCtrl::MakeRecord(7, 1);
    EXPECT_FALSE(fpctrl::RecordValid(r.chopped(1)));
    EXPECT_FALSE(fpctrl::RecordValid(r.left(31)));
    QByteArray count = r;
    count[20] = 'x';
    EXPECT_FALSE(fpctrl::RecordValid(count));
    QByteArray lf = r;
    // Position 100 lies past the 32-character header, so the body is checked too. A refused record
    // gives no packets rather than some of them.
    lf[100] = '\n';
    EXPECT_FALSE(fpctrl::RecordValid(lf));
    EXPECT_TRUE(fpctrl::TemplatePackets(lf).isEmpty());
}

TEST(FpCtrlMessage, ReplyRecordChecksItsSum)
{
    const QByteArray record = SimFpCtrl::MakeRecord(9, 1);
    const QByteArray reply = QByteArray("\xE0RU") + record + fpctrl::HexSumCheck(record);
    EXPECT_EQ(fpctrl::ReplyRecord(reply), record);
    QByteArray bad = reply;
    bad[50] = char(bad[50] + 1);
    EXPECT_TRUE(fpctrl::ReplyRecord(bad).isEmpty());
    EXPECT_TRUE(fpctrl::ReplyRecord(QByteArray("\xE0RU") + QByteArray(31, '0') + "00").isEmpty());
    // A controller that sums the reply code with the record is read as well.
    const QByteArray du = QByteArray("\xE0") + "DU";
    EXPECT_EQ(fpctrl::ReplyRecord(du + record + fpctrl::HexSumCheck("DU" + record)), record);
    // Summing the address byte as well shifts the check by 0xE0, which matches neither accepted
    // form.
    EXPECT_TRUE(fpctrl::ReplyRecord(du + record + fpctrl::HexSumCheck(du + record)).isEmpty());
}

TEST(FpCtrlMessage, UserFieldDescription)
{
    EXPECT_EQ(fpctrl::DescribeUserField("D0000042" "02"), "FG Only  000042 FG=2");
    EXPECT_EQ(fpctrl::DescribeUserField("Q012345601"), "Undefined[Q]  123456 FG=1");
    EXPECT_EQ(fpctrl::DescribeUserField("short"), "");
}

TEST(FpCtrlReplyReader, SkipsNoiseSplitsRepliesAndCapsLength)
{
    TFpCtrlReplyReader r;
    r.Start('\xE2');
    // The CR within the noise ends nothing, as no address byte has come yet. The last byte opens a
    // reply that the next Feed completes.
    r.Feed(QByteArray("xx\rzz\xE2"));
    QByteArray reply;
    EXPECT_EQ(r.Next(reply), 0);
    r.Feed(QByteArray("AK\r\xE2UN\r"));
    EXPECT_EQ(r.Next(reply), 1);
    EXPECT_EQ(reply, QByteArray("\xE2" "AK"));
    EXPECT_EQ(r.Next(reply), 1);
    EXPECT_EQ(reply, QByteArray("\xE2" "UN"));
    r.Feed(QByteArray("\xE2") + QByteArray(fpctrl::MaxReply + 5, 'A') + "\r");
    // An over-long reply is reported once as -1, and its tail yields nothing more.
    EXPECT_EQ(r.Next(reply), -1);
    EXPECT_EQ(r.Next(reply), 0);
}

TEST(FpCtrlReplyReaderFuzz, WhateverArrivesRepliesStayCappedAndDecodeSafely)
{
    for (quint32 seed = 1; seed <= 300; ++seed) {
        QRandomGenerator g(seed);
        TFpCtrlReplyReader r;
        const char address = fpctrl::AddressByte(1 + int(g.bounded(16)));
        r.Start(address);
        QByteArray stream;
        const int pieces = 1 + int(g.bounded(20));
        static const char alphabet[] = "AKUEBZNOTELRUNNKRUDU0123456789\r\r";
        for (int i = 0; i < pieces; ++i) {
            if (g.bounded(3) == 0) stream += address;
            // About one piece in ten may run to nearly twice the cap, so that the -1 path is
            // reached as well.
            const int n = int(g.bounded(g.bounded(10) == 0 ? 2 * fpctrl::MaxReply : 900));
            for (int k = 0; k < n; ++k)
                stream += g.bounded(10) == 0 ? char(g.bounded(256)) : alphabet[g.bounded(int(sizeof(alphabet) - 1))];
        }
        for (qsizetype at = 0; at < stream.size();) {
            const qsizetype chunk = 1 + g.bounded(500);
            r.Feed(stream.mid(at, chunk));
            at += chunk;
            QByteArray reply;
            for (int n; (n = r.Next(reply)) != 0;) {
                if (n < 0) continue;
                ASSERT_FALSE(reply.isEmpty()) << seed;
                EXPECT_EQ(reply[0], address) << seed;
                EXPECT_LE(reply.size(), fpctrl::MaxReply) << seed;
                EXPECT_FALSE(reply.contains('\r')) << seed;
                const int result = fpctrl::ReplyResult(reply, "DU");
                EXPECT_TRUE(result == 1 || (result <= -1 && result >= -7) || result == -99) << seed;
                const QByteArray record = fpctrl::ReplyRecord(reply);
                if (!record.isEmpty()) {
                    // The five other characters are the address, the two-letter code and the two
                    // check digits.
                    EXPECT_EQ(record.size(), reply.size() - 5) << seed;
                }
                fpctrl::TemplatePackets(record);
            }
        }
    }
}
} // namespace
