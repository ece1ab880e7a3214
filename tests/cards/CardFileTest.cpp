// The card holder file: golden lines of both fixed-width layouts and of the comma layouts,
// card number formats and refusals, cuts and apostrophes.

#include "TestSupport.h"
#include "cards/CardFile.h"

namespace {
const QString kStandard = QStringLiteral(
    "AS1001       012345John O'Hara           Sales                  Clerk                    note                1234Level 1     "
    "2026010120301231p1001.jpg    ");
const QString kFirstLast = QStringLiteral(
    "AS2002       000777Mary                Smith               Ops                      Lead                     u4                  "
    "9999Acc All     2026020120270201m.jpg        ");

TCardFileSettings settings(bool firstLast = false, bool tenDigit = false, bool sizeChanged = false, bool net = false)
{
    TCardFileSettings s;
    s.FirstLastNames = firstLast;
    s.TenDigitCard = tenDigit;
    s.FieldSizeChanged = sizeChanged;
    s.NetEdition = net;
    return s;
}

QStringList fields(const TImportedCard &c)
{
    return {c.Op, c.Staff, c.Card, c.Name, c.LastName, c.Dept, c.Position, c.User4, c.Pin, c.AccessLevel,
            c.StartDate, c.ExpiryDate, c.Photo, c.FloorAccess, c.UF1, c.UF2, c.UF3, c.UF4};
}
}

TEST(CardFile, GoldenLines)
{
    struct Case {
        const char *what;
        QString line;
        TCardFileSettings s;
        QStringList expected;
    } cases[] = {
        {"standard fixed width (154)", kStandard, settings(),
         {"A", "S1001       ", "012345", "John OHara         ", "", "Sales", "Clerk", "note                ", "1234", "Level 1     ",
          "20260101", "20301231", "p1001.jpg", "", "", "", "", ""}},
        {"first/last fixed width (174)", kFirstLast, settings(true),
         {"A", "S2002       ", "000777", "Mary                ", "Smith               ", "Ops", "Lead", "u4                  ", "9999",
          "Acc All     ", "20260201", "20270201", "m.jpg", "", "", "", "", ""}},
        {"short fixed-width line: empty trailing fields", QStringLiteral("AS3          123456Ann"), settings(),
         {"A", "S3          ", "123456", "Ann", "", "", "", "", "", "", "", "", "", "", "", "", "", ""}},
        {"standard comma, all seventeen fields",
         QStringLiteral("A,S4,42, Bob ,Dept,Pos,u4,1111,Lvl,20260101,20261231,b.jpg,Flr,x1,x2,x3,x4,ignored"), settings(),
         {"A", "S4", "000042", "Bob", "", "Dept", "Pos", "u4", "1111", "Lvl", "20260101", "20261231", "b.jpg", "Flr", "x1", "x2", "x3", "x4"}},
        {"first/last comma: the last name is neither trimmed nor cut",
         QStringLiteral("A,S5,7,Eve, Adams-Longer-Than-Twenty-Characters ,D,P,u,2222,L,20260101,20270101,e.jpg,F,beyond"), settings(true),
         {"A", "S5", "000007", "Eve", " Adams-Longer-Than-Twenty-Characters ", "D", "P", "u", "2222", "L", "20260101", "20270101",
          "e.jpg", "F", "", "", "", ""}},
        {"cuts to the field widths", QStringLiteral("A,S6,1,ABCDEFGHIJKLMNOPQRSTUVWXYZ,D,P,u,123456,LEVEL-ONE-TOO-LONG,2026010199,x,photo-name-long.jpg"),
         settings(),
         {"A", "S6", "000001", "ABCDEFGHIJKLMNOPQRST", "", "D", "P", "u", "1234", "LEVEL-ONE-TO", "20260101", "x", "photo-name-lo", "", "", "", "", ""}},
        {"networked edition: names of 50", QStringLiteral("A,S7,1,ABCDEFGHIJKLMNOPQRSTUVWXYZ,D,P"), settings(false, false, false, true),
         {"A", "S7", "000001", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "", "D", "P", "", "", "", "", "", "", "", "", "", "", ""}},
        {"FieldSizeChanged: nothing cut", QStringLiteral("A,S8,1, ABCDEFGHIJKLMNOPQRSTUVWXYZ ,D,P,u,123456"), settings(false, false, true),
         {"A", "S8", "000001", " ABCDEFGHIJKLMNOPQRSTUVWXYZ ", "", "D", "P", "u", "123456", "", "", "", "", "", "", "", "", ""}},
        {"apostrophes removed, staff number kept", QStringLiteral("A,O'Neil,9,D'Arcy,R&'D,Q'A,u'4,1'2,L'1,2026'0101,2027'0101,p'.jpg,F'1,a'b"),
         settings(false, false, true),
         {"A", "O'Neil", "000009", "DArcy", "", "R&D", "QA", "u4", "12", "L1", "20260101", "20270101", "p.jpg", "F1", "ab", "", "", ""}},
        {"exactly six fields", QStringLiteral("A,S9,5,Name,Dept,Pos"), settings(),
         {"A", "S9", "000005", "Name", "", "Dept", "Pos", "", "", "", "", "", "", "", "", "", "", ""}},
        {"an empty piece after the last comma does not count", QStringLiteral("A,S10,5,Name,Dept,Pos,"), settings(),
         {"A", "S10", "000005", "Name", "", "Dept", "Pos", "", "", "", "", "", "", "", "", "", "", ""}},
    };
    for (const Case &c : cases) {
        const TCardFileLine parsed = ParseCardFileLine(c.line, c.s);
        EXPECT_EQ(parsed.Result, TCardFileLine::Ok) << c.what;
        EXPECT_EQ(fields(parsed.Card), c.expected) << c.what;
    }
}

TEST(CardFile, CommaLineOrFixedWidth)
{
    // A comma anywhere (here in the name of a fixed-width line) makes a comma line.
    QString line = kStandard;
    line[25] = QLatin1Char(',');
    const TCardFileLine parsed = ParseCardFileLine(line, settings());
    EXPECT_TRUE(parsed.CommaLine);
    EXPECT_EQ(parsed.Result, TCardFileLine::TooFewFields);
    EXPECT_FALSE(ParseCardFileLine(kStandard, settings()).CommaLine);
    // Five fields, or six with first and last names, are too few.
    EXPECT_EQ(ParseCardFileLine(QStringLiteral("A,S,1,N,D"), settings()).Result, TCardFileLine::TooFewFields);
    EXPECT_EQ(ParseCardFileLine(QStringLiteral("A,S,1,F,L,D"), settings(true)).Result, TCardFileLine::TooFewFields);
    EXPECT_EQ(ParseCardFileLine(QStringLiteral("A,S,1,F,L,D,P"), settings(true)).Result, TCardFileLine::Ok);
}

TEST(CardFile, CardNumbers)
{
    struct Case {
        QString field;
        bool tenDigit;
        QString card; // empty: refused
    } cases[] = {
        {"12345", true, "0000012345"},  {"12345", false, "012345"},       {"4294967295", true, "4294967295"},
        {"4294967296", true, ""},       {"99999999999999999999999", true, ""}, {"999999", false, "999999"},
        {"1234567", false, ""},         {"0012345", false, "012345"},     {" 77 ", false, "000077"},
        {"12a", false, ""},             {"", false, ""},                  {"-5", false, ""},
        {"+5", false, ""},
    };
    for (const Case &c : cases) {
        const TCardFileLine parsed = ParseCardFileLine(QStringLiteral("A,S1,") + c.field + QStringLiteral(",N,D,P"), settings(false, c.tenDigit));
        if (c.card.isEmpty()) {
            EXPECT_EQ(parsed.Result, TCardFileLine::InvalidCard) << c.field.toStdString();
            EXPECT_EQ(parsed.CardField, c.field);
        } else {
            EXPECT_EQ(parsed.Result, TCardFileLine::Ok) << c.field.toStdString();
            EXPECT_EQ(parsed.Card.Card, c.card);
        }
    }
    // A fixed-width card must be six digits; a line that does nothing is not checked.
    QString bad = kStandard;
    bad.replace(13, 6, QStringLiteral("12 45X"));
    EXPECT_EQ(ParseCardFileLine(bad, settings()).Result, TCardFileLine::InvalidCard);
    EXPECT_EQ(ParseCardFileLine(bad, settings()).CardField, "12 45X");
    bad[0] = QLatin1Char('a');
    EXPECT_EQ(ParseCardFileLine(bad, settings()).Result, TCardFileLine::Ok);
    EXPECT_EQ(ParseCardFileLine(QString(), settings()).Result, TCardFileLine::Ok);
    // In ten-digit mode the fixed-width card stays the six characters given.
    EXPECT_EQ(ParseCardFileLine(kStandard, settings(false, true)).Card.Card, "012345");
}

TEST(CardFile, ExportLineReadsBackAsTheSameHolder)
{
    const TCardFileRow row{" S1 ", "000042", "Name ", " Dept", "Pos", "u4", "0000", "Acc All ", "20260101", "20760101", "p.jpg", "No Acc"};
    const QString line = CardFileExportLine(row);
    EXPECT_EQ(line, "A,S1,000042,Name,Dept,Pos,u4,0000,Acc All,20260101,20760101,p.jpg,No Acc");
    const TCardFileLine back = ParseCardFileLine(line, settings());
    ASSERT_EQ(back.Result, TCardFileLine::Ok);
    EXPECT_EQ(fields(back.Card), (QStringList{"A", "S1", "000042", "Name", "", "Dept", "Pos", "u4", "0000", "Acc All", "20260101",
                                              "20760101", "p.jpg", "No Acc", "", "", "", ""}));
}
