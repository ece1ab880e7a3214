// The turbo list frames taken by a simulated controller: the bus measures list frames
// whose packed bytes include CR, stores the cards with their slots and uploads them again.

#include "SimBus.h"
#include "SimController.h"

#include "access/TurboFrames.h"
#include "readers/CardVerify.h"

#include <gtest/gtest.h>

TEST(TurboOnSimulator, ListFramesInstallTheCardsThatTheUploadThenVerifies)
{
    TSimBus bus;
    TSimController &c = bus.AddController(3, "OV4800");
    c.InstallCard("555555", "555555            01");
    QList<QByteArray> replies;
    bus.Write = [&](const QByteArray &r) { replies << r; };
    // Card 131313 packs to three CR bytes; slot "10" goes out as byte 16.
    QList<TurboCard> cards = {{"131313", "10", ""}, {"200000", "01", ""}};
    for (int i = 0; i < 99; ++i) cards << TurboCard{QString::asprintf("3%05d", i), "02", ""};
    const auto frames = BuildTurboFrames("CARDLIST", 3, false, cards);
    ASSERT_EQ(frames.size(), 4);
    QByteArray all;
    for (const QByteArray &f : frames) all += f;
    // Split mid-frame as a line would deliver it.
    bus.Feed(all.left(57));
    bus.Feed(all.mid(57));
    ASSERT_EQ(replies.size(), 4);
    TurboReplyReader reader('\xD2');
    QList<QByteArray> acks;
    for (const QByteArray &r : replies) acks += reader.Feed(r);
    ASSERT_EQ(acks.size(), 4);
    for (const QByteArray &a : acks) EXPECT_TRUE(TurboReplyReader::IsTurboAck(a)) << a.constData();
    EXPECT_EQ(c.Cards().size(), 101);
    EXPECT_FALSE(c.Cards().contains("555555")); // cleared first

    const QByteArray upload = c.Handle(QByteArray("\xD2" "RC\r"));
    QByteArray lines;
    for (qsizetype i = 3; i + 20 <= upload.size() - 1; i += 20) lines += upload.mid(i, 20) + "\r\n";
    const VerifyResult v = CompareUpload({{"131313", "Packed", "10", false}, {"200000", "Other", "03", false}}, lines,
                                         [](const QString &) { return std::optional<QString>(); }, {});
    EXPECT_EQ(v.compared, 101);
    EXPECT_EQ(v.rows.at(0).Error, "0");
    EXPECT_EQ(v.rows.at(1).Error, "1");
}

TEST(TurboOnSimulator, ABlockWithABadChecksumIsNotAcknowledged)
{
    TSimController c(1, "OV4800");
    QByteArray block = BuildTurboFrames("CPINLIST", 1, false, {{"123456", "01", "4321"}}).at(1);
    EXPECT_EQ(c.Handle(block), QByteArray("\xD0" "FL\r"));
    EXPECT_EQ(c.Cards().value("123456"), QByteArray("123456            014321"));
    block[block.size() - 2] = block[block.size() - 2] == 'A' ? 'B' : 'A';
    EXPECT_TRUE(c.Handle(block).isEmpty());
}
