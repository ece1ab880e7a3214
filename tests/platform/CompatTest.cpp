/*
 * Pins down the exact results of a set of text helpers: number and date formatting, one-based
 * substring calls, lenient integer parsing and the stored date forms. Nearly all are tables of
 * input and wanted output with no state between the tests. The date and clock helpers are instead
 * compared with Qt's own toString, which serves as the reference.
 */
#include "platform/Compat.h"

#include <gtest/gtest.h>

TEST(Format, WidthPadsWithBlanksPrecisionWithZeros)
{
    // A zero before the width does not ask for zero padding: "%03d" with 7 gives two blanks and
    // the 7. Only the precision adds zeros, and it counts digits without the sign, so "%.3d" with
    // -5 gives "-005". Hex digits come out in upper case even for "%x".
    struct Case { QString fmt; int v; QString want; } cases[] = {
        {"%03d", 7, "  7"}, {"%3d", 0, "  0"}, {"%2.2d", 7, "07"}, {"%-4d|", 5, "5   |"},
        {"%d", -12, "-12"}, {"%.3d", -5, "-005"}, {"%2.2X", 10, "0A"}, {"%x", 255, "FF"},
        {"%1d", 123, "123"},
    };
    for (const auto &c : cases) EXPECT_EQ(Format(c.fmt, c.v), c.want) << c.fmt.toStdString();
}

TEST(Format, TextsAndMixedArguments)
{
    EXPECT_EQ(Format("%5s|%-5s|", QString("ab"), QString("cd")), "   ab|cd   |");
    EXPECT_EQ(Format("%.2s", QString("abcdef")), "ab");
    EXPECT_EQ(Format("%2.2X%2.2X%2.2X%2.2X", 1, 0xAB, 0, 255), "01AB00FF");
    EXPECT_EQ(Format("%s=%d %%", QString("n"), 3), "n=3 %");
    // 2.25 is exact in binary, so this is a true tie and must round away from zero; rounding half
    // to even would give "2.2".
    EXPECT_EQ(Format("%.1f", 2.25), "2.3");
    // A missing argument leaves the directive empty rather than failing.
    EXPECT_EQ(Format("a%db"), "ab");
}

TEST(FormatDateTime, Tokens)
{
    // Month 3 and minute 5 differ on purpose, because "mm" means either one: after "hh" it is the
    // minute ("hh:mm" gives "14:05"), otherwise the month ("yymm" gives "0603").
    const QDateTime dt(QDate(2006, 3, 7), QTime(14, 5, 9, 42));
    struct Case { QString fmt; QString want; } cases[] = {
        {"dd/mm/yy hh:nn:ss", "07/03/06 14:05:09"}, {"yyyymmdd", "20060307"}, {"yymm", "0603"},
        {"zzz", "042"}, {"ddd mmm", "Tue Mar"}, {"hh:mm", "14:05"}, {"h:nn AM/PM", "2:05 PM"},
        {"'yy'yy", "yy06"}, {"\"dd\"-d-m", "dd-7-3"}, {"ddmmhhnn", "07031405"}, {"dddd mmmm", "Tuesday March"},
    };
    for (const auto &c : cases) EXPECT_EQ(FormatDateTime(c.fmt, dt), c.want) << c.fmt.toStdString();
}

TEST(Copy, OneBasedAndTolerant)
{
    EXPECT_EQ(Copy(QString("abcdef"), 3, 2), "cd");
    // Start 0 counts as start 1 and the count is not shortened, so two characters still come back.
    EXPECT_EQ(Copy(QString("abcdef"), 0, 2), "ab");
    EXPECT_EQ(Copy(QString("abcdef"), 5, 100), "ef");
    EXPECT_EQ(Copy(QString("abcdef"), 7, 1), "");
    EXPECT_EQ(Copy(QString("abcdef"), 2, -1), "");
    // The literal is split after \xD0, as the hex escape would otherwise take in the D and B that
    // follow.
    EXPECT_EQ(Copy(QByteArray("\xD0" "DB\r", 4), 1, 1), QByteArray("\xD0", 1));
    EXPECT_EQ(Pos(QString("cd"), QString("abcd")), 3);
    EXPECT_EQ(Pos(QString("x"), QString("abcd")), 0);
    EXPECT_EQ(ShortString("abcdef", 4), "abcd");
}

TEST(StrToIntDef, DecimalAndHex)
{
    struct Case { QString s; int want; } cases[] = {
        {"12", 12}, {"-3", -3}, {"$1F", 31}, {"0x10", 16}, {"True", 99}, {"", 99}, {" 5", 5}, {"5 ", 99}, {"99999999999", 99},
    };
    // 99 stands for "not a number". A leading blank is accepted, a trailing one is not, and a
    // value too large for int gives the default instead of wrapping.
    for (const auto &c : cases) EXPECT_EQ(StrToIntDef(c.s, 99), c.want) << c.s.toStdString();
}

// The hand-made forms read exactly as the general formatter writes them.
TEST(DateAndClockText, SameAsTheGeneralFormatter)
{
    for (const QDate &d : {QDate(2026, 12, 14), QDate(2000, 1, 1), QDate(2024, 2, 29), QDate(1, 1, 1), QDate(9999, 12, 31), QDate(10000, 1, 1),
                           QDate(-44, 3, 15), QDate()}) {
        EXPECT_EQ(DateText(d), d.toString(QStringLiteral("yyyy-MM-dd"))) << d.toString().toStdString();
        EXPECT_EQ(DateText(d, false), d.toString(QStringLiteral("yyyyMMdd"))) << d.toString().toStdString();
        // QString's == treats null and empty as equal, so the comparisons above cannot tell them
        // apart; null is reserved for an invalid date.
        EXPECT_EQ(DateText(d).isNull(), !d.isValid());
    }
    for (const QTime &t : {QTime(0, 0), QTime(9, 5, 7), QTime(23, 59, 59, 999), QTime(12, 0, 30), QTime()}) {
        EXPECT_EQ(ClockText(t), t.toString(QStringLiteral("HH:mm:ss"))) << t.toString().toStdString();
        EXPECT_EQ(ClockText(t, false), t.toString(QStringLiteral("HHmmss"))) << t.toString().toStdString();
        EXPECT_EQ(ClockText(t).isNull(), !t.isValid());
    }
}

TEST(ReadStoredDate, BothStoredFormsAndNothingElse)
{
    // A blank in front and a time behind the date are ignored, but both separators must be dashes,
    // month and day need two digits, and the day must exist: 20240230 gives an invalid date.
    struct Case { QString s; QDate want; } cases[] = {
        {"20240310", QDate(2024, 3, 10)},     {"2024-03-10", QDate(2024, 3, 10)}, {" 2024-03-10 00:00:00", QDate(2024, 3, 10)},
        {"20240310093000", QDate(2024, 3, 10)}, {"20241310", QDate()},             {"2024-03/10", QDate()},
        {"2024031", QDate()},                 {"2024-3-10", QDate()},             {"", QDate()},
        {"abcd0310", QDate()},                {"20240230", QDate()},
    };
    for (const auto &c : cases) EXPECT_EQ(ReadStoredDate(c.s), c.want) << c.s.toStdString();
}
