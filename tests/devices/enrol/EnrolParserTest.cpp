// The receive ring and the two reply parsers: where frames end, what is dropped.

#include "EnrolSim.h"
#include "TestSupport.h"

#include "devices/enrol/EnrolParser.h"

#include <gtest/gtest.h>

namespace {
struct ParserProbe {
    TEnrolParser p;
    QList<QByteArray> units;
    QList<int> headers;
    QList<QByteArray> data;
    int dropped = 0;
    ParserProbe()
    {
        p.UnitReply = [this](QChar, const QByteArray &f) { units << f; };
        p.ModuleReply = [this](int code, char, quint8, int) { headers << code; };
        p.ModuleData = [this](const QByteArray &d, int, int) { data << d; };
        p.Dropped = [this](const QString &) { ++dropped; };
    }
};
} // namespace

TEST(EnrolRing, AFullRingRefusesAndNeverOverwritesUnreadChunks)
{
    TempProgramFolder folder;
    TEnrolRing ring;
    QByteArray c;
    EXPECT_FALSE(ring.GetData(c));
    int taken = 0;
    for (int i = 0; i < TEnrolRing::Slots + 5; ++i) taken += ring.PutData(QByteArray::number(i));
    EXPECT_EQ(taken, TEnrolRing::Slots - 1);
    EXPECT_TRUE(logHas(folder, QStringLiteral("receive ring full")));
    // The first chunk is still the first one read.
    ASSERT_TRUE(ring.GetData(c));
    EXPECT_EQ(c, QByteArray("0"));
    EXPECT_TRUE(ring.PutData("again"));
    int read = 1;
    QByteArray last;
    while (ring.GetData(c)) {
        ++read;
        last = c;
    }
    EXPECT_EQ(read, TEnrolRing::Slots);
    EXPECT_EQ(last, QByteArray("again"));
    ring.ClearData();
    EXPECT_TRUE(ring.Empty());
}

TEST(EnrolParser, UnitRepliesMatchTheLastLetterAndNoiseIsDropped)
{
    ParserProbe t;
    t.p.LastLetter = QLatin1Char('F');
    // Noise, a frame without CR cut off by a new lead, a reply to another letter.
    t.p.Feed(QByteArray("xx\x01\xFFzz", 6) + TEnrolSim::UnitReply(1, 'N').chopped(1) + TEnrolSim::UnitReply(1, 'C'));
    EXPECT_TRUE(t.units.isEmpty());
    EXPECT_FALSE(t.p.ReplyFlag);
    t.p.Feed(TEnrolSim::UnitReply(1, 'F'));
    ASSERT_EQ(t.units.size(), 1);
    EXPECT_TRUE(t.p.ReplyFlag);
    EXPECT_EQ(t.p.Mode, QLatin1Char('F'));
    // A unit reply never ended by CR is dropped at its cap.
    t.p.Mode = QChar();
    t.p.LastLetter = QLatin1Char('U');
    t.p.Feed(QByteArray("\xB5") + QByteArray(TEnrolParser::MaxUnitFrame + 10, 'A'));
    EXPECT_GE(t.dropped, 1);
    EXPECT_EQ(t.units.size(), 1);
}

TEST(EnrolParser, EndRulesOfTheModuleCommands)
{
    // A DTP reply whose 5th byte is 0x0A: the frame ends at the 15th byte only.
    {
        ParserProbe t;
        t.p.Mode = QLatin1Char('F');
        t.p.StartModuleCommand(EnrolCmd::DTP);
        t.p.Feed(TEnrolSim::ModuleReply(1, EnrolCmd::DTP, 0x0A, 0, 'a'));
        EXPECT_EQ(t.headers, QList<int>{EnrolCmd::DTP});
        EXPECT_EQ(t.p.ModuleState(), 'N');
    }
    // A 0x0A inside a header never cuts it: unit 10, a user ID byte, a length byte or a
    // check of 0x0A; the header ends at its 15th byte and the data by its length.
    {
        ParserProbe t;
        t.p.Mode = QLatin1Char('F');
        t.p.StartModuleCommand(EnrolCmd::UTP);
        t.p.Feed(TEnrolSim::ModuleReply(1, EnrolCmd::UTP, 0x0A, 0, 'i'));
        EXPECT_EQ(t.headers, QList<int>{EnrolCmd::UTP});
        EXPECT_EQ(t.dropped, 0);
        t.headers.clear();
        t.p.Feed(TEnrolSim::ModuleReply(10, EnrolCmd::UTP, 123456, 2, 'a') + "0A0A0A");
        EXPECT_EQ(t.headers, QList<int>{EnrolCmd::UTP});
        ASSERT_EQ(t.data.size(), 1);
        EXPECT_EQ(t.data[0], QByteArray("\x0A\x0A"));
        // An 84-byte template whose header check comes to 0x0A.
        quint32 id = 0;
        for (quint32 i = 1; i < 1000 && !id; ++i)
            if (QByteArray::fromHex(TEnrolSim::ModuleReply(1, EnrolCmd::UTP, i, 84, 'a')).at(13) == 0x0A) id = i;
        ASSERT_NE(id, 0u);
        t.headers.clear();
        t.data.clear();
        t.p.Feed(TEnrolSim::ModuleReply(1, EnrolCmd::UTP, id, 84, 'a') + BytesToHex(QByteArray(84, '\x0A')) + "0A");
        EXPECT_EQ(t.headers, QList<int>{EnrolCmd::UTP});
        ASSERT_EQ(t.data.size(), 1);
        EXPECT_EQ(t.data[0].size(), 84);
        t.headers.clear();
        t.data.clear();
        // A whole one with its data.
        t.p.Feed(TEnrolSim::ModuleReply(1, EnrolCmd::UTP, 0, 3, 'a') + "0A0B0C0A");
        EXPECT_EQ(t.headers, QList<int>{EnrolCmd::UTP});
        ASSERT_EQ(t.data.size(), 1);
        EXPECT_EQ(t.data[0], QByteArray("\x0A\x0B\x0C"));
    }
    // UAP: a 0x0A within the first seven bytes does not end it (ten templates counted).
    {
        ParserProbe t;
        t.p.Mode = QLatin1Char('F');
        t.p.StartModuleCommand(EnrolCmd::UAP);
        QByteArray ids;
        for (int i = 0; i < 10; ++i) ids += QByteArray("\x7B\x00\x00\x00", 4);
        t.p.Feed(TEnrolSim::ModuleReply(1, EnrolCmd::UAP, 10, quint32(ids.size()), 'a') + BytesToHex(ids) + "0A");
        EXPECT_EQ(t.headers, QList<int>{EnrolCmd::UAP});
        ASSERT_EQ(t.data.size(), 1);
        EXPECT_EQ(t.data[0], ids);
    }
    // RTP and RAP end at the 15th byte; "i" is a failure with no data phase.
    for (const int code : {EnrolCmd::RTP, EnrolCmd::RAP}) {
        ParserProbe t;
        t.p.Mode = QLatin1Char('F');
        t.p.StartModuleCommand(code);
        t.p.Feed(TEnrolSim::ModuleReply(1, code, 0, 0, 'i'));
        EXPECT_EQ(t.headers, QList<int>{code});
        EXPECT_FALSE(t.p.InModuleFrame());
    }
    // No end rule (the upload of every template): no frame ever ends, and none grows past its cap.
    {
        ParserProbe t;
        t.p.Mode = QLatin1Char('F');
        t.p.StartModuleCommand(EnrolCmd::None);
        for (int i = 0; i < 10; ++i) t.p.Feed(TEnrolSim::ModuleReply(1, EnrolCmd::DTP, 0, 0, 'a'));
        EXPECT_TRUE(t.headers.isEmpty());
        EXPECT_GE(t.dropped, 1);
    }
}

TEST(EnrolParser, OddHexAndBadLengthsAreDropped)
{
    ParserProbe t;
    t.p.Mode = QLatin1Char('F');
    t.p.StartModuleCommand(EnrolCmd::UTP);
    QByteArray reply = TEnrolSim::ModuleReply(1, EnrolCmd::UTP, 0, 2, 'a');
    reply[10] = 'G';
    t.p.Feed(reply + "01020A");
    EXPECT_TRUE(t.headers.isEmpty());
    EXPECT_TRUE(t.data.isEmpty());
    // Data longer than announced: what follows is not this reply.
    t.p.Feed(TEnrolSim::ModuleReply(1, EnrolCmd::UTP, 0, 2, 'a') + "0102030A");
    EXPECT_TRUE(t.data.isEmpty());
    // An announced length of zero ends at once.
    t.p.StartModuleCommand(EnrolCmd::UAP);
    t.p.Feed(TEnrolSim::ModuleReply(1, EnrolCmd::UAP, 0, 0, 'a') + "0A");
    ASSERT_EQ(t.data.size(), 1);
    EXPECT_TRUE(t.data[0].isEmpty());
}

TEST(EnrolParser, TheStopFlagStopsThePassAndIsAnswered)
{
    ParserProbe t;
    t.p.LastLetter = QLatin1Char('C');
    t.p.StopFlag = true;
    t.p.Feed(TEnrolSim::UnitReply(1, 'C'));
    EXPECT_TRUE(t.p.StoppedFlag);
    EXPECT_TRUE(t.units.isEmpty());
}
