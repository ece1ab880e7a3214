/*
 * Pins down how a controller's transaction record and the station's own event texts are decoded.
 * Wire bytes become text through TransRecordText, TTransRecord::Parse cuts that text into fields,
 * and the date functions turn the fields into a moment, judging the missing year from a date
 * passed in. Parsing and range checking are separate steps, so a record can parse and still have
 * no valid date. The last test feeds random bytes along the same path and into the event parsers,
 * where reaching the end is the result that counts.
 */
#include "TestSupport.h"

#include "comm/trans/TransCodes.h"
#include "comm/trans/TransRecord.h"

#include <QRandomGenerator>

namespace {

struct GoodTransCase {
    const char *date, *time;
    bool good;
};

// Each case of the suite below runs as its own test with a fresh folder.
class GoodTransTest : public ::testing::TestWithParam<GoodTransCase> {
protected:
    TempProgramFolder folder;
};

TEST_P(GoodTransTest, ChecksEachFieldRange)
{
    const GoodTransCase &c = GetParam();
    EXPECT_EQ(GoodTrans(QString::fromLatin1(c.date), QString::fromLatin1(c.time)), c.good)
        << c.date << " " << c.time;
}

// The cases sit on and just past the limits: day 1 to 31, month 1 to 12, hour 0 to 23, minute 0 to
// 59. " 1:30" is there because QString::toInt skips leading blanks and would read the hour as 1,
// so a range check on the number alone would let it through.
INSTANTIATE_TEST_SUITE_P(Records, GoodTransTest,
                         ::testing::Values(
                             // no check of the day against the month
                             GoodTransCase{"31/02", "10:30", true}, GoodTransCase{"01/01", "00:00", true},
                             GoodTransCase{"31/12", "23:59", true}, GoodTransCase{"32/01", "10:30", false},
                             GoodTransCase{"00/01", "10:30", false}, GoodTransCase{"01/13", "10:30", false},
                             GoodTransCase{"01/00", "10:30", false}, GoodTransCase{"01/01", "24:00", false},
                             GoodTransCase{"01/01", "10:60", false}, GoodTransCase{"01/0A", "10:30", false},
                             GoodTransCase{"0A/13", "10:30", false}, GoodTransCase{"01/01", " 1:30", false},
                             GoodTransCase{"01/01", "10:-1", false}, GoodTransCase{"99/99", "99:99", false},
                             // short or empty texts are refused, never taken as good
                             GoodTransCase{"", "", false}, GoodTransCase{"01/01", "", false},
                             GoodTransCase{"01", "10:30", false}, GoodTransCase{"01/01", "10", false}));

TEST(GoodTrans, ExtendedCharactersAreNoDigits)
{
    TempProgramFolder folder;
    // These Latin-1 bytes become superscript one and two. Like the Arabic-Indic digit below, which
    // QChar::isDigit accepts, they must not pass for ASCII 0 to 9.
    EXPECT_FALSE(GoodTrans(QString::fromLatin1("\xb9\xb2/01"), QStringLiteral("10:30")));
    EXPECT_FALSE(GoodTrans(QStringLiteral("0\u0661/01"), QStringLiteral("10:30"))); // Arabic-Indic one
}

TEST(IsAllDigits, Texts)
{
    // An empty text holds no character that fails, so the answer is true; a caller that needs at
    // least one digit must check the length itself.
    EXPECT_TRUE(IsAllDigits(QString()));
    EXPECT_TRUE(IsAllDigits(QStringLiteral("0123456789")));
    EXPECT_FALSE(IsAllDigits(QStringLiteral("12a")));
    EXPECT_FALSE(IsAllDigits(QStringLiteral(" 12")));
    EXPECT_FALSE(IsAllDigits(QStringLiteral("\u0661")));
}

TEST(TTransRecord, SplitsFifteenCharacters)
{
    TTransRecord r;
    // The layout is ddmm, hhnn, six card characters and one code: 3112, 2359, "12345 ", 0. The
    // blank belongs to the card and is not trimmed.
    ASSERT_TRUE(TTransRecord::Parse(QStringLiteral("3112235912345 0"), r));
    EXPECT_EQ(r.DateText(), QStringLiteral("31/12"));
    EXPECT_EQ(r.TimeText(), QStringLiteral("23:59"));
    EXPECT_EQ(r.Card, QStringLiteral("12345 "));
    EXPECT_EQ(r.Code, QLatin1Char('0'));

    // Lengths 0, 1, 14 and 16: one character too few or too many is refused rather than padded or
    // cut.
    for (const char *bad : {"", "X", "31122359123450", "3112235912345001"})
        EXPECT_FALSE(TTransRecord::Parse(QString::fromLatin1(bad), r)) << bad;
}

TEST(TTransRecord, WireBytesKeepTheirValue)
{
    // A packed card and an extended code byte stay the same values through the text form.
    const QByteArray wire("01021030\xa0\x01\xff" "123\x81", 15);
    TTransRecord r;
    ASSERT_TRUE(TTransRecord::Parse(TransRecordText(wire), r));
    // The card starts at offset 8, so its bytes are A0 01 FF and "123", and the code 81 is at
    // offset 14. One character per byte keeps these offsets true; decoding as UTF-8 would not.
    EXPECT_EQ(r.Card.at(0).unicode(), 0xA0);
    EXPECT_EQ(r.Card.at(2).unicode(), 0xFF);
    EXPECT_EQ(r.Code.unicode(), 0x81);
    EXPECT_EQ(MapExtendedTransCode(r.Code), QLatin1Char('m'));
    EXPECT_EQ(r.Card.toLatin1(), wire.mid(8, 6));
}

struct YearCase {
    const char *month;
    QDate today;
    int year;
};

TEST(TransRecordYear, DecemberHandledInJanuaryIsLastYear)
{
    // Only month 12 seen in January goes back a year: on 31 January 2024 it means 2023, on 1
    // February already 2024. November seen in January stays in the current year.
    const YearCase cases[] = {
        {"12", QDate(2024, 1, 1), 2023},  {"12", QDate(2024, 1, 31), 2023}, {"12", QDate(2024, 2, 1), 2024},
        {"12", QDate(2024, 12, 31), 2024}, {"01", QDate(2024, 1, 5), 2024},  {"11", QDate(2024, 1, 5), 2024},
        {"01", QDate(2024, 12, 31), 2024}, // a January record in December stays in this year
    };
    for (const YearCase &c : cases)
        EXPECT_EQ(TransRecordYear(QString::fromLatin1(c.month), c.today), c.year) << c.month << " " << c.today.toString().toStdString();
}

TEST(TransRecordDate, BuildsDateWithTheYearRule)
{
    EXPECT_EQ(TransRecordDate(QStringLiteral("31"), QStringLiteral("12"), QDate(2024, 1, 2)), QDate(2023, 12, 31));
    EXPECT_EQ(TransRecordDate(QStringLiteral("29"), QStringLiteral("02"), QDate(2024, 3, 1)), QDate(2024, 2, 29));
    // Days the month does not have pass the format check but give no date.
    EXPECT_FALSE(TransRecordDate(QStringLiteral("31"), QStringLiteral("02"), QDate(2024, 3, 1)).isValid());
    EXPECT_FALSE(TransRecordDate(QStringLiteral("29"), QStringLiteral("02"), QDate(2023, 3, 1)).isValid());
    EXPECT_FALSE(TransRecordDate(QStringLiteral("0A"), QStringLiteral("02"), QDate(2023, 3, 1)).isValid());

    TTransRecord r;
    ASSERT_TRUE(TTransRecord::Parse(QStringLiteral("311223591234560"), r));
    EXPECT_EQ(TransRecordDateTime(r, QDate(2025, 1, 1)), QDateTime(QDate(2024, 12, 31), QTime(23, 59)));
    // Hour 24 gets through Parse, but the result must be invalid. QDateTime replaces an invalid
    // time with midnight when the date is valid, so the time needs a check of its own.
    ASSERT_TRUE(TTransRecord::Parse(QStringLiteral("010124591234560"), r));
    EXPECT_FALSE(TransRecordDateTime(r, QDate(2025, 1, 1)).isValid());
}

TEST(StationEvents, DeviceOperatorAndPointTexts)
{
    EXPECT_TRUE(IsDeviceEventText(QStringLiteral("X")));
    EXPECT_TRUE(IsDeviceEventText(QStringLiteral("Y")));
    for (const char *t : {"", "Z", "x", "XY"}) EXPECT_FALSE(IsDeviceEventText(QString::fromLatin1(t))) << t;

    const QString op = MakeOperatorEvent(QStringLiteral("ADMIN"), QLatin1Char('a'));
    EXPECT_EQ(op, QStringLiteral("ADMIN                    a"));
    QString user;
    QChar code;
    ASSERT_TRUE(ParseOperatorEvent(op, user, code));
    // The user comes back with its padding to 25 characters, so a comparison with a plain ID needs
    // trimming first.
    EXPECT_EQ(user, QStringLiteral("ADMIN").leftJustified(25));
    EXPECT_EQ(code, QLatin1Char('a'));
    // An ID longer than 25 characters makes a text that is no operator event.
    EXPECT_FALSE(ParseOperatorEvent(MakeOperatorEvent(QString(26, QLatin1Char('u')), QLatin1Char('b')), user, code));
    // This text has the right length, 25 plus the code, and is still refused: length alone does
    // not make an operator event.
    EXPECT_FALSE(ParseOperatorEvent(QString(25, QLatin1Char(' ')) + QLatin1Char('e'), user, code));
    EXPECT_FALSE(ParseOperatorEvent(QString(), user, code));

    const QString pt = MakePointEvent(QStringLiteral("IN1"), QLatin1Char('g'));
    // The tag is padded to 12 characters and the code is the 13th, which is why the unpadded
    // "IN1g" is refused below.
    EXPECT_EQ(pt, QStringLiteral("IN1         g"));
    QString tag;
    ASSERT_TRUE(ParsePointEvent(pt, tag, code));
    EXPECT_EQ(tag, QStringLiteral("IN1         "));
    EXPECT_EQ(code, QLatin1Char('g'));
    EXPECT_FALSE(ParsePointEvent(QStringLiteral("IN1g"), tag, code));
}

// Random and mutated texts through every decoder: nothing may crash or read out of range.
TEST(TransDecodingFuzz, ArbitraryTextsNeverCrash)
{
    TempProgramFolder folder;
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator rng(20240611);
    for (int i = 0; i < 5000; ++i) {
        // Lengths run from 0 to 29, which takes in 13, 15 and 26, the lengths of point events,
        // records and operator events. About one round in thirty has 15 characters and can enter
        // the branch below.
        const int len = int(rng.bounded(30));
        QByteArray bytes(len, '\0');
        for (int k = 0; k < len; ++k) bytes[k] = char(rng.bounded(256));
        const QString text = TransRecordText(bytes);
        TTransRecord r;
        if (TTransRecord::Parse(text, r)) {
            GoodTrans(r.DateText(), r.TimeText());
            TransRecordDateTime(r, QDate(2024, 1, 15));
            IsCardTransaction(r.Card, r.Code, i % 2);
            SensorStateOfCode(MapExtendedTransCode(r.Code));
        }
        GoodTrans(text, text);
        GetTransIndex(text);
        // An empty text has no first character, and at(0) on it would itself be out of range, so a
        // null QChar stands in.
        MaskHasCode(text, text.isEmpty() ? QChar() : text.at(0));
        BuildTransFilter(TransCodeSet::StatusBarPrefix, text);
        QString s;
        QChar c;
        ParseOperatorEvent(text, s, c);
        ParsePointEvent(text, s, c);
    }
    SUCCEED();
}

} // namespace
