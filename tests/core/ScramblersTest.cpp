/*
 * Checks the reversible text scramblers, the stream cipher and the login file. Each scrambler is
 * tested by a round trip, by the shape of its result and by what it does with malformed input. The
 * cipher is tested on buffers and then on whole files, where 'E' encrypts and 'D' decrypts. The
 * login file is written and read back, then tried missing, too short and filled with junk. Tests
 * that need files or the log run in a temporary program folder.
 */
#include "core/Conversions.h"
#include "core/DBLoginFile.h"
#include "core/StreamCipher.h"
#include "core/TextScramblers.h"

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Compat.h"

#include <QFile>

namespace {


// Texts of every printable ASCII character, lengths that hit the scramblers' key cycles,
// and texts outside ASCII.
QStringList sampleTexts()
{
    QString printable;
    for (int c = 32; c < 127; ++c) printable += QChar(c);
    return {
        QStringLiteral("A"),
        QStringLiteral("ADMIN"),
        QStringLiteral("pass word|with|bars"),
        printable,
        QString(191, QLatin1Char('z')),
        QString(400, QLatin1Char('q')),
        QStringLiteral("caf\u00e9 \u7ba1\u7406\u5458"),
    };
}

TEST(TextScramblers, EveryPairRestoresItsText)
{
    // Keys and filler lengths may differ from call to call, as the ranges in the next test show,
    // so one pass could miss a bad one.
    for (int round = 0; round < 20; ++round) {
        for (const QString &t : sampleTexts()) {
            EXPECT_EQ(DecID(EncID(t)), t) << qPrintable(t);
            EXPECT_EQ(UnScr(Scr(t)), t) << qPrintable(t);
            EXPECT_EQ(HexUnscramble(HexScramble(t)), t) << qPrintable(t);
        }
    }
}

TEST(TextScramblers, ResultsHaveTheDocumentedShape)
{
    const QString plain = QStringLiteral("OPERATOR7");
    const QString enc = EncID(plain);
    // Three digits for each character and five more: 9 characters give 32 digits.
    EXPECT_EQ(enc.size(), 3 * plain.size() + 5);
    for (const QChar c : enc) EXPECT_TRUE(c.isDigit());

    const QString scr = Scr(plain);
    // The first character carries the count of filler characters: 'V' is 0x56, less 0x4C gives 10,
    // and '_' gives 19. The result for 9 characters is therefore 2 + 10 + 18 = 30 to 39 long.
    const int count = scr[0].unicode() - 0x4C;
    EXPECT_GE(scr[0].unicode(), 'V');
    EXPECT_LE(scr[0].unicode(), '_');
    EXPECT_GE(scr[1].unicode(), 32);
    EXPECT_LE(scr[1].unicode(), 125);
    EXPECT_EQ(scr.size(), 2 + count + 2 * plain.size());
    // Each filler character less 0x41 stays below the text's length, so for 9 characters it lies
    // between 'A' and 'I'.
    for (const QChar c : scr.mid(2, count)) EXPECT_LT(c.unicode() - 0x41, plain.size());

    const QString hex = HexScramble(plain);
    // Two hex digits hold the key and two more hold each character, 20 in all here.
    EXPECT_EQ(hex.size(), 2 + 2 * plain.size());
    const int key = Hex2Byte(hex.left(2));
    EXPECT_GE(key, 32);
    EXPECT_LE(key, 231);
}

TEST(TextScramblers, EmptyAndShortTexts)
{
    EXPECT_EQ(Scr(QString()), QString());
    // A single digit is not even a whole key, so nothing can be read from it.
    EXPECT_EQ(HexUnscramble(QStringLiteral("A")), QString());
    EXPECT_EQ(HexUnscramble(QString()), QString());
    EXPECT_EQ(DecID(EncID(QString())), QString());
}

TEST(TextScramblers, ByteFormsKeepEveryByte)
{
    // All 256 values are used, zero included, so a byte form that stopped at a zero or converted
    // characters would fail.
    QByteArray all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(HexUnscramble(HexScramble(all)), all);
}

TEST(TextScramblers, HexPosUnscrambleReadsLowDigitFirstAndXorsThePairNumber)
{
    // "EI": 'E' = 0x45 XOR 1 = 0x44 -> "44"; 'I' = 0x49 XOR 2 = 0x4B -> low "B", high "4".
    EXPECT_EQ(HexPosUnscramble(QStringLiteral("44B4")), QStringLiteral("EI"));
    // A leftover single digit at the end is ignored.
    EXPECT_EQ(HexPosUnscramble(QStringLiteral("44B4F")), QStringLiteral("EI"));
    // Low digit first makes "0F" 0xF0, and as the first pair it is XORed with 1.
    EXPECT_EQ(HexPosUnscramble(QByteArray("0F")), QByteArray(1, static_cast<char>(0xF0 ^ 1)));
}

TEST_F(ProgramFolderTest, MalformedScrambledTextsAreLoggedAndGiveNothing)
{
    // This text has a fitting length, 3 + 5, but holds a letter; the next is shorter than the five
    // digits that even an empty text takes.
    EXPECT_EQ(DecID(QStringLiteral("12x45678")), QString());
    EXPECT_EQ(DecID(QStringLiteral("1234")), QString());
    EXPECT_TRUE(logHas(folder, QStringLiteral("<DecID>:")));
    // 'V' announces 10 filler characters but three follow. In the next text 'h' lies outside the
    // range 'V' to '_'.
    EXPECT_EQ(UnScr(QStringLiteral("V!ABC")), QString());
    EXPECT_EQ(UnScr(QStringLiteral("hello world")), QString());
    EXPECT_TRUE(logHas(folder, QStringLiteral("<UnScr>")));
}

// The /WEP launch token: "xxHJV" + ddmmhhnn + "|" + user + "|" + password + "|" + name,
// scrambled by the launching program and read back by the station's start.
TEST(TextScramblers, LaunchTokenReadsBackAtTheStart)
{
    // The fixed time makes the stamp 09070805: day, month, hour and minute, without the seconds.
    TestClock::Set(QDateTime(QDate(2024, 7, 9), QTime(8, 5, 30)));
    const QString stamp = FormatDateTime(QStringLiteral("ddmmhhnn"), Now());
    const QString token = QStringLiteral("xxHJV") + stamp + QStringLiteral("|OPER1|S3cr\u00e9t|site-a");
    for (int round = 0; round < 50; ++round) {
        const QString plain = UnScr(Scr(token));
        ASSERT_EQ(plain, token);
        // Copy counts from 1: the 11 characters from the third are HJV and the stamp, the 14th is
        // the bar, and the items start at the 15th.
        EXPECT_EQ(Copy(plain, 3, 11), QStringLiteral("HJV09070805"));
        QStringList items;
        EXPECT_EQ(GTK(Copy(plain, 15, plain.size()), &items, QLatin1Char('|')), 3);
        EXPECT_EQ(items, (QStringList{QStringLiteral("OPER1"), QStringLiteral("S3cr\u00e9t"), QStringLiteral("site-a")}));
    }
    TestClock::Release();
}

TEST(StreamCipher, EncryptThenDecryptRestoresTheBytes)
{
    QByteArray data;
    // 37 is odd, so the low byte runs through all 256 values before it repeats.
    for (int i = 0; i < 5000; ++i) data += static_cast<char>((i * 37) & 0xFF);
    const StreamCipherKey keys[] = {FileCipherKey, {257, 3, 1000}, {65535, 65535, 65535}};
    for (const StreamCipherKey &k : keys) {
        const QByteArray enc = StreamCipherBytes(data, k, true);
        EXPECT_NE(enc, data);
        EXPECT_EQ(StreamCipherBytes(enc, k, false), data);
    }
    // First byte: XOR with the start key's high byte (5281 = 0x14A1).
    EXPECT_EQ(static_cast<quint8>(StreamCipherBytes(QByteArray(1, '\0'), FileCipherKey, true)[0]), 0x14);
}

TEST(StreamCipher, DifferentLengthsAreRefusedUntouched)
{
    const quint8 in[4] = {1, 2, 3, 4};
    quint8 out[3] = {9, 9, 9};
    // The lengths are compared before anything is written, so the 9s in the output stay.
    EXPECT_FALSE(StreamCipherBuffer(in, 4, out, 3, FileCipherKey, true));
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[2], 9);
}

TEST_F(ProgramFolderTest, CipherFileRoundTripsAndRaisesOnMissingInput)
{
    QByteArray content;
    for (int i = 0; i < 3000; ++i) content += static_cast<char>(i * 7);
    folder.write(QStringLiteral("applet.bin"), content);
    ASSERT_TRUE(CipherFile(folder.file(QStringLiteral("applet.bin")), folder.file(QStringLiteral("_$JJJ$_")), QLatin1Char('E')));
    const QByteArray stored = folder.read(QStringLiteral("_$JJJ$_"));
    // Nothing is added to the data: the stored file is as long as its source.
    EXPECT_EQ(stored.size(), content.size());
    EXPECT_NE(stored, content);
    ASSERT_TRUE(CipherFile(folder.file(QStringLiteral("_$JJJ$_")), folder.file(QStringLiteral("_$KKK$_")), QLatin1Char('D')));
    EXPECT_EQ(folder.read(QStringLiteral("_$KKK$_")), content);
    // The missing input has to be noticed before the output is created, or an empty file would be
    // left behind.
    EXPECT_THROW(CipherFile(folder.file(QStringLiteral("missing")), folder.file(QStringLiteral("out")), QLatin1Char('E')),
                 std::runtime_error);
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("out"))));
}

TEST_F(ProgramFolderTest, LoginFileRoundTripAndItsFailures)
{
    QString user = QStringLiteral("u"), pass = QStringLiteral("p");
    EXPECT_FALSE(ReadDBLogin(user, pass, folder.file(QStringLiteral("ZarvPro.tab"))));
    // A missing file overwrites both values with the text NULL, unlike the damaged files at the
    // end, which leave them alone.
    EXPECT_EQ(user, QStringLiteral("NULL"));
    EXPECT_EQ(pass, QStringLiteral("NULL"));

    // 32 characters is the most a field takes; the 33 tried further down are refused. The file has
    // 1024 bytes whatever the lengths.
    const QString longest(32, QLatin1Char('x'));
    ASSERT_TRUE(WriteDBLogin(QStringLiteral("station"), longest, folder.file(QStringLiteral("ZarvPro.tab"))));
    EXPECT_EQ(folder.read(QStringLiteral("ZarvPro.tab")).size(), 1024);
    EXPECT_TRUE(ReadDBLogin(user, pass, folder.file(QStringLiteral("ZarvPro.tab"))));
    EXPECT_EQ(user, QStringLiteral("station"));
    EXPECT_EQ(pass, longest);

    // An empty stored password leaves the caller's password alone.
    ASSERT_TRUE(WriteDBLogin(QStringLiteral("sa"), QString(), folder.file(QStringLiteral("ZarvWin.tab"))));
    pass = QStringLiteral("NULL");
    EXPECT_TRUE(ReadDBLogin(user, pass, folder.file(QStringLiteral("ZarvWin.tab"))));
    EXPECT_EQ(user, QStringLiteral("sa"));
    EXPECT_EQ(pass, QStringLiteral("NULL"));

    EXPECT_FALSE(WriteDBLogin(QString(33, QLatin1Char('u')), QString(), folder.file(QStringLiteral("long.tab"))));

    // A truncated file and a block whose lengths are out of range are refused untouched.
    folder.write(QStringLiteral("short.tab"), QByteArray(100, 'a'));
    // This file has the right size, so it passes the length check and has to be refused for its
    // contents.
    folder.write(QStringLiteral("junk.tab"), QByteArray(1024, '\xFF'));
    for (const char *name : {"short.tab", "junk.tab"}) {
        user = QStringLiteral("keep");
        pass = QStringLiteral("keep");
        EXPECT_FALSE(ReadDBLogin(user, pass, folder.file(QString::fromLatin1(name)))) << name;
        EXPECT_EQ(user, QStringLiteral("keep"));
        EXPECT_EQ(pass, QStringLiteral("keep"));
    }
}

} // namespace
