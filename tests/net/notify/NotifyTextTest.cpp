// The parameter transforms of the e-mail and SMS requests, and a seeded fuzz of the decoder.
#include "net/notify/NotifyText.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace notify_text;

TEST(NotifyText, TelephoneDigitsAndBlanks)
{
    // The plus, brackets, blanks and dash all drop out, and the remaining digits keep their order.
    EXPECT_EQ(DigitsOnly(QStringLiteral("+44 (20) 555-1234")), QStringLiteral("44205551234"));
    EXPECT_EQ(DigitsOnly(QStringLiteral("no digits")), QString());
    EXPECT_EQ(DigitsOnly(QStringLiteral("٣12")), QStringLiteral("12")); // other scripts' digits are not ASCII digits
    // Blanks are not merged: the two before "open" become two "%20" in a row.
    EXPECT_EQ(BlanksToPercent20(QStringLiteral("Door 1  open")), QStringLiteral("Door%201%20%20open"));
    EXPECT_EQ(BlanksToPercent20(QString()), QString());
}

TEST(NotifyText, EncodingIsThreeDigitsABytesDiffersPerCallAndDecodesBack)
{
    // The last text is 300 times U+00FF, which takes two bytes in UTF-8: 600 bytes, so 1800
    // digits.
    const QStringList texts{QString(), QStringLiteral("a"), QStringLiteral("to@x.org|Alert ! |Door 1 forced|from@y.org"),
                            QStringLiteral("Zoë – 東京"), QString(300, QLatin1Char('\xff'))};
    for (const QString &t : texts) {
        const QString e = EncodeParam(t);
        // Counted in UTF-8 bytes, not characters: "Zoë – 東京" has 8 characters but 15 bytes, so 45
        // digits.
        EXPECT_EQ(e.size(), t.toUtf8().size() * 3) << t.toStdString();
        for (QChar c : e) EXPECT_TRUE(QStringLiteral("0123456789ABCDEF").contains(c));
        QByteArray plain;
        ASSERT_TRUE(DecodeParam(e.toLatin1(), plain)) << t.toStdString();
        EXPECT_EQ(QString::fromUtf8(plain), t);
    }
    // A random digit per byte: forty calls on one text do not all agree.
    const QString first = EncodeParam(QStringLiteral("same text"));
    bool differs = false;
    for (int i = 0; i < 40 && !differs; ++i) differs = EncodeParam(QStringLiteral("same text")) != first;
    EXPECT_TRUE(differs);
}

TEST(NotifyText, DecoderRefusesWhatIsNotAnEncodedText)
{
    // "12 " and "<ht" are three characters long, so they pass the length rule and fail on their
    // digits. The last case is a multiple of 3 in valid digits, so only the size limit can refuse
    // it.
    const struct {
        QByteArray in;
        const char *why;
    } cases[] = {
        {"A", "multiple of 3"},   {"ABCD", "multiple of 3"}, {"0G0", "hexadecimal"},
        {"12 ", "hexadecimal"},   {"<ht", "hexadecimal"},    {QByteArray(3 * (MaxParamBytes + 1), '0'), "too long"},
    };
    for (const auto &c : cases) {
        // Filled beforehand, so that the empty result below shows that a refusal clears the
        // output.
        QByteArray plain = "left over";
        QString why;
        EXPECT_FALSE(DecodeParam(c.in, plain, &why)) << c.in.left(20).toStdString();
        EXPECT_TRUE(plain.isEmpty());
        EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
    }
    QByteArray plain;
    EXPECT_TRUE(DecodeParam("abc", plain)); // lower case digits are read as well
    EXPECT_EQ(plain.size(), 1);
    QString why;
    // An empty text also encodes to an empty result, so the reason text is what tells a refusal
    // from it.
    EXPECT_TRUE(EncodeParam(QString(MaxParamBytes + 1, QLatin1Char('x')), &why).isEmpty());
    EXPECT_TRUE(why.contains(QLatin1String("too long")));
}

TEST(NotifyText, SeededFuzzOfTheDecoder)
{
    QRandomGenerator random(6109);
    const QByteArray alphabet = "0123456789ABCDEFabcdefXZ %|\r\n\x00\xff";
    for (int round = 0; round < 20000; ++round) {
        QByteArray in;
        if (round % 2) {
            // A valid encoding with a few bytes changed, cut or lengthened.
            in = EncodeParam(QString::number(random.generate())).toLatin1();
            // Zero to three changes, which may hit one place twice or put back the same character,
            // so the input can still be valid afterwards.
            for (int k = int(random.bounded(4)); k > 0 && !in.isEmpty(); --k)
                in[qsizetype(random.bounded(int(in.size())))] = alphabet.at(qsizetype(random.bounded(int(alphabet.size()))));
            if (random.bounded(3) == 0) in.chop(qsizetype(random.bounded(3)));
        } else {
            const int n = int(random.bounded(64));
            for (int i = 0; i < n; ++i) in += alphabet.at(qsizetype(random.bounded(int(alphabet.size()))));
        }
        QByteArray plain;
        // Either outcome is right for such input. What must hold is three digits for each decoded
        // byte, or an empty output on refusal.
        if (DecodeParam(in, plain)) EXPECT_EQ(plain.size() * 3, in.size());
        else EXPECT_TRUE(plain.isEmpty());
    }
}
