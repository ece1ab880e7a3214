// The client station's file of card sends its server never had: kept across a restart, each
// card once, only the cards the server had leave it, and its reader takes card numbers only,
// within its caps, whatever the file holds.

#include "TestSupport.h"

#include "cards/ClientCardSends.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

TEST(ClientCardSends, KeptCardsSurviveARestartAndLeaveOnlyOnceTheServerHadThem)
{
    TempProgramFolder folder;
    const QString path = folder.file("ClientCardSends.lst");
    {
        TClientCardSends sends(path);
        EXPECT_TRUE(sends.Empty());
        EXPECT_TRUE(sends.Keep(QStringLiteral("000101")));
        EXPECT_TRUE(sends.Keep(QStringLiteral(" 000102 ")));
        EXPECT_TRUE(sends.Keep(QStringLiteral("000101")));
        EXPECT_TRUE(sends.Keep(QStringLiteral("4294967295")));
        EXPECT_FALSE(sends.Keep(QStringLiteral("12ab")));
        EXPECT_FALSE(sends.Keep(QString()));
    }
    // Holder and card data: the file is the station's own.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);

    TClientCardSends again(path);
    ASSERT_EQ(again.Cards(), (QStringList{"000101", "000102", "4294967295"}));
    // The server had the first and the last; the second met no server again.
    QStringList tried;
    EXPECT_EQ(again.SendKept([&](const QString &card) {
        tried << card;
        return card != QLatin1String("000102");
    }),
              2);
    EXPECT_EQ(tried, (QStringList{"000101", "000102", "4294967295"}));
    EXPECT_EQ(again.Cards(), QStringList{"000102"});
    EXPECT_EQ(TClientCardSends(path).Cards(), QStringList{"000102"});
}

TEST(ClientCardSends, AnAnswerOfTheServerSendsTheKeptCardsOnceWhileASendRuns)
{
    TempProgramFolder folder;
    TClientCardSends sends(folder.file("ClientCardSends.lst"));
    int sendsRun = 0;
    sends.ServerAnswered(); // nothing kept, no send given: nothing happens
    sends.Send = [&](const QString &) {
        ++sendsRun;
        // The server answers again while the send runs: no second run starts.
        sends.ServerAnswered();
        return true;
    };
    sends.ServerAnswered();
    EXPECT_EQ(sendsRun, 0);
    sends.Keep(QStringLiteral("000101"));
    sends.Keep(QStringLiteral("000102"));
    sends.ServerAnswered();
    EXPECT_EQ(sendsRun, 2);
    EXPECT_TRUE(sends.Empty());
}

TEST(ClientCardSends, TheReaderTakesCardNumbersOnlyWithinItsCaps)
{
    struct Case {
        const char *Name;
        QByteArray Text;
        QStringList Cards;
    };
    const Case cases[] = {
        {"lines of digits, blanks and CR around", "000101\r\n 000102\n\n", {"000101", "000102"}},
        {"a card twice", "000101\n000101\n", {"000101"}},
        {"letters, signs and overlong numbers", "12a\n-1\n12345678901\n0001 01\n000103", {"000103"}},
        {"bytes outside ASCII and a NUL", QByteArray("\xff\xfe\x00\n000104\n\x00" "000105\n", 19), {"000104"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TClientCardSends::Parse(c.Text), c.Cards);
    }
    // A file past its cap is read only up to it.
    QByteArray many;
    for (int i = 0; i < TClientCardSends::MaxCards + 10; ++i) many += QByteArray::number(1000000 + i) + '\n';
    const QStringList capped = TClientCardSends::Parse(many);
    EXPECT_EQ(capped.size(), TClientCardSends::MaxCards);
    EXPECT_TRUE(TClientCardSends::Parse(QByteArray(TClientCardSends::MaxFileBytes + 100, '1') + "\n000105\n").isEmpty());

    // Seeded random bytes, and random damage to a good file: only card numbers come out.
    QRandomGenerator rnd(20261216);
    const QByteArray good = "000101\n000102\n000103\n";
    for (int round = 0; round < 2000; ++round) {
        QByteArray text;
        if (round % 2 == 0) {
            text.resize(int(rnd.bounded(200)));
            for (char &b : text) b = char(rnd.bounded(256));
        } else {
            text = good;
            for (int k = 0; k < 3; ++k) text[int(rnd.bounded(int(text.size())))] = char(rnd.bounded(256));
        }
        for (const QString &card : TClientCardSends::Parse(text)) {
            ASSERT_FALSE(card.isEmpty());
            ASSERT_LE(card.size(), TClientCardSends::MaxCardChars);
            for (const QChar ch : card) ASSERT_TRUE(ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) << card.toStdString();
        }
    }
}

} // namespace
