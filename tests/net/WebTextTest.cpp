// The text helpers of the web pages, and the request fields.
#include "TestSupport.h"

#include "net/web/WebParams.h"
#include "net/web/WebText.h"

// A character that is not one of 0-9 or A-F counts as -1 in the sum 16 x high + low, so a bad pair
// can give a negative value instead of an error.
TEST(WebText, HexPairReadsUpperCaseDigitsOnly)
{
    // "ff" gives 16 x -1 - 1 = -17 and "G1" gives 16 x -1 + 1 = -15. A text shorter than two
    // characters gives 0, the same value as a valid "00".
    const struct {
        const char *text;
        int value;
    } cases[] = {{"41", 0x41}, {"FF", 255}, {"0A", 10}, {"ff", -17}, {"G1", -15}, {"1", 0}, {"", 0}};
    for (const auto &c : cases) EXPECT_EQ(HexPairToByte(QLatin1String(c.text)), c.value) << c.text;
}

TEST(WebText, PercentEscapesAreDecodedAndATrailingPercentDropped)
{
    EXPECT_EQ(DecodePercentHex(QStringLiteral("a%20b")), QStringLiteral("a b"));
    // With fewer than two characters after it, the percent sign alone is dropped and what follows
    // stays as plain text.
    EXPECT_EQ(DecodePercentHex(QStringLiteral("ab%4")), QStringLiteral("ab4"));
    EXPECT_EQ(DecodePercentHex(QStringLiteral("ab%")), QStringLiteral("ab"));
    EXPECT_EQ(DecodePercentHex(QStringLiteral("%5C")), QStringLiteral("\\"));
    // Lower-case digits are not hex digits: "%5c" gives 16 x 5 - 1, a byte but not a backslash.
    EXPECT_EQ(DecodePercentHex(QStringLiteral("%5c")), QString(QChar(ushort(79))));
    EXPECT_EQ(DecodePercentHex(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST(WebText, TimeAndDateTextsAreCheckedAndNormalised)
{
    // Hours and minutes need two digits each, with a colon or a point between them. An accepted
    // time loses its separator; a refused one must come back exactly as it went in.
    const struct {
        const char *in;
        bool ok;
        const char *out;
    } times[] = {{"12:30", true, "1230"}, {"07.05", true, "0705"}, {"24:00", false, "24:00"}, {"9:30", false, "9:30"},
                 {"123", false, "123"},   {"23:59", true, "2359"}};
    for (const auto &c : times) {
        // The check rewrites its argument in place, so each row needs its own copy and both the
        // result and the text are compared.
        QString t = QLatin1String(c.in);
        EXPECT_EQ(ValidateTimeText(t), c.ok) << c.in;
        EXPECT_EQ(t, QLatin1String(c.out)) << c.in;
    }
    // The order is day, month, year: "1/2/2024" is 1 February and becomes "20240201", padded with
    // zeros. Slashes may still be percent-escaped, and the day must exist in its month, so 30
    // February is refused.
    const struct {
        const char *in;
        bool ok;
        const char *out;
    } dates[] = {{"1/2/2024", true, "20240201"}, {"31%2F12%2F2023", true, "20231231"}, {"30/2/2024", false, "30/2/2024"},
                 {"2024-01-01", false, "2024-01-01"}, {"x/1/2024", false, "x/1/2024"}};
    for (const auto &c : dates) {
        QString d = QLatin1String(c.in);
        EXPECT_EQ(ValidateDateText(d), c.ok) << c.in;
        EXPECT_EQ(d, QLatin1String(c.out)) << c.in;
    }
    EXPECT_EQ(FormatYmdAsDmy(QStringLiteral("20240201")), QStringLiteral("01/02/2024"));
    // Seven characters are not a full yyyymmdd date, so the result is empty and not a partly
    // formatted date.
    EXPECT_EQ(FormatYmdAsDmy(QStringLiteral("2024020")), QString());
    EXPECT_EQ(FormatHhmmAsTime(QStringLiteral("0930")), QStringLiteral("09:30"));
}

TEST(WebText, TableKeyTakesTheLastTwoCharactersAsATableOfTheFixedList)
{
    QString key;
    // The last two characters, "01", choose table 1 and the text before them is the key.
    EXPECT_EQ(SplitTableKey(QStringLiteral("Free Acc01"), key), 1);
    EXPECT_EQ(key, QStringLiteral("Free Acc"));
    EXPECT_EQ(SplitTableKey(QStringLiteral("x08"), key), 8);
    // 0 means no table: "09" is numeric but not in the list, and the next text does not end in a
    // number at all.
    EXPECT_EQ(SplitTableKey(QStringLiteral("x09"), key), 0);
    EXPECT_EQ(SplitTableKey(QStringLiteral("x; drop table cards;--"), key), 0);
    // Here nothing would be left in front of the table number, so the result is 0 and the key
    // holds the whole text.
    EXPECT_EQ(SplitTableKey(QStringLiteral("07"), key), 0);
    EXPECT_EQ(key, QStringLiteral("07"));
}

TEST(WebText, HtmlEscapeCoversMarkupAndQuotes)
{
    // Each character is escaped once: the ampersands of the new entities must not be escaped
    // again, or "&lt;" would turn into "&amp;lt;".
    EXPECT_EQ(WebHtmlEscape(QStringLiteral("<b a=\"1\">&'")), QStringLiteral("&lt;b a=&quot;1&quot;&gt;&amp;&#39;"));
}

namespace {
// Token decoder for requests whose link token does not matter; it yields an empty text.
QString noToken(const QString &) { return QString(); }
}

TEST(WebParams, PostFieldsBecomeEntriesAndABodyWithoutFieldsTheFirstValue)
{
    TWebParamTable t;
    // Entries count from 1, and the first is the request itself: its method with two underscores
    // in front, and its path without the slash. The two fields follow, so Count is 3.
    ASSERT_TRUE(GetParams(QStringLiteral("POST /login HTTP/1.1\r\nHost: x\r\n\r\na=1&b=2+3"), t, noToken));
    ASSERT_EQ(t.Count, 3);
    EXPECT_EQ(t.At(1).Name, QStringLiteral("__POST"));
    EXPECT_EQ(t.At(1).Value, QStringLiteral("login"));
    EXPECT_EQ(t.At(2).Name, QStringLiteral("A"));
    EXPECT_EQ(t.At(2).Value, QStringLiteral("1"));
    EXPECT_EQ(t.At(3).Name, QStringLiteral("B"));
    EXPECT_EQ(t.At(3).Value, QStringLiteral("2 3"));

    // The same table is filled again, so the entries of the previous request must be gone. A body
    // without a name=value pair replaces the path "x" as the first value.
    ASSERT_TRUE(GetParams(QStringLiteral("POST /x HTTP/1.1\r\n\r\nnofields"), t, noToken));
    EXPECT_EQ(t.Count, 1);
    EXPECT_EQ(t.At(1).Value, QStringLiteral("nofields"));
    // A method that is not accepted also leaves the table empty, not with the last request's
    // entries.
    EXPECT_FALSE(GetParams(QStringLiteral("PUT / HTTP/1.1\r\n\r\n"), t, noToken));
    EXPECT_EQ(t.Count, 0);
}

TEST(WebParams, FieldsPastTheTableAreIgnored)
{
    QByteArray body;
    // The request takes entry 1, so field n lands in entry n + 1: f199 fills entry 200 and f200 is
    // the first one left out.
    for (int i = 1; i <= 250; ++i) body += (i > 1 ? "&" : "") + QByteArray("f") + QByteArray::number(i) + "=v" + QByteArray::number(i);
    TWebParamTable t;
    ASSERT_TRUE(GetParams(QStringLiteral("POST /x HTTP/1.1\r\n\r\n") + QString::fromLatin1(body), t, noToken));
    EXPECT_EQ(t.Count, TWebParamTable::Capacity);
    EXPECT_EQ(t.At(200).Name, QStringLiteral("F199"));
    EXPECT_EQ(t.At(200).Value, QStringLiteral("v199"));
    QString v, extra;
    EXPECT_FALSE(GetValue(t, QStringLiteral("f200"), v, extra, false));
}

TEST(WebParams, EachRequestCarriesOnlyItsOwnToken)
{
    TWebParamTable t;
    // Marks its input, so the checks show that the text after the question mark went through the
    // decoder.
    const auto decode = [](const QString &token) { return QStringLiteral("text of ") + token; };
    ASSERT_TRUE(GetParams(QStringLiteral("GET /live.xml?abc HTTP/1.1\r\n\r\n"), t, decode));
    EXPECT_EQ(t.At(1).Value, QStringLiteral("live.xml"));
    EXPECT_EQ(t.At(1).Extra, QStringLiteral("text of abc"));
    // Same table, now without a token: the decoded text of the request before must not remain, or
    // this request would pass for that session.
    ASSERT_TRUE(GetParams(QStringLiteral("GET /live.xml HTTP/1.1\r\n\r\n"), t, decode));
    EXPECT_EQ(t.At(1).Extra, QString());
}

TEST(WebParams, ValuesAreUpperCasedUnlessTheyHoldAnArgumentAndDecoded)
{
    TWebParamTable t;
    ASSERT_TRUE(GetParams(QStringLiteral("POST /x HTTP/1.1\r\n\r\nus=ovra&k=_[Door1]_a&n=Gr%C3%BCn"), t, noToken));
    QString v, extra = QStringLiteral("kept");
    // Names are found in either case, and the last argument asks for the value in upper case.
    ASSERT_TRUE(GetValue(t, QStringLiteral("US"), v, extra, true));
    EXPECT_EQ(v, QStringLiteral("OVRA"));
    // The bracketed argument keeps its case although upper case is asked for.
    ASSERT_TRUE(GetValue(t, QStringLiteral("k"), v, extra, true));
    EXPECT_EQ(v, QStringLiteral("_[Door1]_a"));
    ASSERT_TRUE(GetValue(t, QStringLiteral("n"), v, extra, false));
    EXPECT_EQ(v, QString::fromUtf8("Grün"));
    // A name that is not found leaves the caller's value as it was, so a default set beforehand
    // survives.
    v = QStringLiteral("same");
    EXPECT_FALSE(GetValue(t, QStringLiteral("none"), v, extra, false));
    EXPECT_EQ(v, QStringLiteral("same"));
}

// A field or link argument is read as the UTF-8 the pages declare; bytes that are not UTF-8
// (a page kept from an older station) are read one per character, never as U+FFFD.
TEST(WebParams, FieldsAreReadAsUtf8AndBytesThatAreNotAsSingleCharacters)
{
    // Fields are split before they are decoded, so an escaped ampersand stays inside its value.
    // The cut sequence holds three of the four bytes of the emoji two rows above it, and gives
    // three characters.
    const struct {
        const char *escaped;
        QString text;
    } cases[] = {
        {"%E5%BC%A0%E4%BC%9F%E6%98%8E", QStringLiteral("张伟明")},
        {"%D9%85%D8%AD%D9%85%D8%AF", QStringLiteral("محمد")},
        {"%E0%B8%AA%E0%B8%A1%E0%B8%8A%E0%B8%B2%E0%B8%A2", QStringLiteral("สมชาย")},
        {"Jos%C3%A9+M%C3%BCller", QStringLiteral("José Müller")},
        {"Zo%C3%AB+%F0%9F%98%80", QStringLiteral("Zoë 😀")},
        {"%22Q%22%2C+O%27Hara%3B+%26amp%3B", QStringLiteral("\"Q\", O'Hara; &amp;")},
        {"Jos%E9", QStringLiteral("José")},           // one byte of a single-byte code page
        {"%F0%9F%98", QStringLiteral("\u00F0\u009F\u0098")}, // a cut sequence is not UTF-8
        {"%26%2329579%3B", QStringLiteral("&#29579;")},      // kept as typed, not taken for markup
    };
    for (const auto &c : cases) {
        TWebParamTable t;
        ASSERT_TRUE(GetParams(QStringLiteral("POST /x HTTP/1.1\r\n\r\nnam=") + QLatin1String(c.escaped), t, noToken));
        QString v, extra;
        ASSERT_TRUE(GetValue(t, QStringLiteral("NAM"), v, extra, false)) << c.escaped;
        EXPECT_EQ(v, c.text) << c.escaped;
        // Link arguments must decode to the same text as form fields. The plus signs are turned
        // into spaces here, before decoding, because that is the form encoding of a space.
        EXPECT_EQ(WebArgumentText(QString(QLatin1String(c.escaped)).replace(QLatin1Char('+'), QLatin1Char(' '))), c.text) << c.escaped;
    }
    // The charset line every generated page carries.
    EXPECT_EQ(CharsetMetaTag(), QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"/>"));
}
