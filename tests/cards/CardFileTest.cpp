// The card holder file: golden lines of both fixed-width layouts and of the comma layouts,
// card number formats and refusals, cuts and apostrophes.

#include "TestSupport.h"
#include "cards/CardFile.h"

#include <random>

namespace {
// The operation takes one character, the staff number twelve and the card six, so the card stands
// at offsets 13 to 18 and the name begins at 19. Tests below overwrite parts of this line by those
// offsets.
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

// Flattens a holder into eighteen strings so that one comparison covers the whole record. The
// expected lists follow this order, with LastName in fifth place even for layouts that have none;
// a field added here shifts them all.
QStringList fields(const TImportedCard &c)
{
    return {c.Op, c.Staff, c.Card, c.Name, c.LastName, c.Dept, c.Position, c.User4, c.Pin, c.AccessLevel,
            c.StartDate, c.ExpiryDate, c.Photo, c.FloorAccess, c.UF1, c.UF2, c.UF3, c.UF4};
}
}

TEST(CardFile, GoldenLines)
{
    // In the case of the cuts, card 1 is padded to 000001, the 26-letter name stops at its
    // twentieth letter T, PIN 123456 becomes 1234, the access level stops after twelve characters,
    // 2026010199 becomes 20260101 and the photo name stops after thirteen. NetEdition raises the
    // name limit, so the 26 letters survive there; with FieldSizeChanged even the PIN stays
    // 123456.
    struct Case {
        const char *what;
        QString line;
        TCardFileSettings s;
        // Pieces beyond the last known field are dropped. The standard comma line has seventeen,
        // so its eighteenth piece appears nowhere; the first/last line ends at the floor access,
        // so its fifteenth piece does not land in UF1.
        QStringList expected;
    } cases[] = {
        {"standard fixed width (154)", kStandard, settings(),
         {"A", "S1001", "012345", "John O'Hara", "", "Sales", "Clerk", "note", "1234", "Level 1     ",
          "20260101", "20301231", "p1001.jpg", "", "", "", "", ""}},
        {"first/last fixed width (174)", kFirstLast, settings(true),
         {"A", "S2002", "000777", "Mary", "Smith", "Ops", "Lead", "u4", "9999",
          "Acc All     ", "20260201", "20270201", "m.jpg", "", "", "", "", ""}},
        {"short fixed-width line: empty trailing fields", QStringLiteral("AS3          123456Ann"), settings(),
         {"A", "S3", "123456", "Ann", "", "", "", "", "", "", "", "", "", "", "", "", "", ""}},
        {"standard comma, all seventeen fields",
         QStringLiteral("A,S4,42, Bob ,Dept,Pos,u4,1111,Lvl,20260101,20261231,b.jpg,Flr,x1,x2,x3,x4,ignored"), settings(),
         {"A", "S4", "000042", "Bob", "", "Dept", "Pos", "u4", "1111", "Lvl", "20260101", "20261231", "b.jpg", "Flr", "x1", "x2", "x3", "x4"}},
        {"first/last comma: the last name is not cut, its padding blanks are no part of it",
         QStringLiteral("A,S5,7,Eve, Adams-Longer-Than-Twenty-Characters ,D,P,u,2222,L,20260101,20270101,e.jpg,F,beyond"), settings(true),
         {"A", "S5", "000007", "Eve", "Adams-Longer-Than-Twenty-Characters", "D", "P", "u", "2222", "L", "20260101", "20270101",
          "e.jpg", "F", "", "", "", ""}},
        {"cuts to the field widths", QStringLiteral("A,S6,1,ABCDEFGHIJKLMNOPQRSTUVWXYZ,D,P,u,123456,LEVEL-ONE-TOO-LONG,2026010199,x,photo-name-long.jpg"),
         settings(),
         {"A", "S6", "000001", "ABCDEFGHIJKLMNOPQRST", "", "D", "P", "u", "1234", "LEVEL-ONE-TO", "20260101", "x", "photo-name-lo", "", "", "", "", ""}},
        {"networked edition: names of 50", QStringLiteral("A,S7,1,ABCDEFGHIJKLMNOPQRSTUVWXYZ,D,P"), settings(false, false, false, true),
         {"A", "S7", "000001", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "", "D", "P", "", "", "", "", "", "", "", "", "", "", ""}},
        {"FieldSizeChanged: nothing cut, blanks around a text dropped", QStringLiteral("A,S8,1, ABCDEFGHIJKLMNOPQRSTUVWXYZ ,D,P,u,123456"), settings(false, false, true),
         {"A", "S8", "000001", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "", "D", "P", "u", "123456", "", "", "", "", "", "", "", "", ""}},
        {"apostrophes kept in texts, removed from codes", QStringLiteral("A,O'Neil,9,D'Arcy,R&'D,Q'A,u'4,1'2,L'1,2026'0101,2027'0101,p'.jpg,F'1,a'b"),
         settings(false, false, true),
         {"A", "O'Neil", "000009", "D'Arcy", "", "R&'D", "Q'A", "u'4", "12", "L1", "20260101", "20270101", "p.jpg", "F1", "a'b", "", "", ""}},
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
    // Offset 25 is the apostrophe of O'Hara. A comma in its place splits the line into two pieces,
    // fewer than the six needed, so the line fails although its columns are intact.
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

// A card is judged by its value and then padded to the length of the mode. 0012345 has seven
// digits but is worth 12345, so it fits as 012345, while 1234567 does not. In ten-digit mode the
// limit is 4294967295, the largest unsigned 32-bit number; the long row of nines must be refused,
// not wrapped around to a smaller value.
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
    // The replacement is six characters long like the card it covers, so the later columns stay in
    // place and the card is the sole fault.
    bad.replace(13, 6, QStringLiteral("12 45X"));
    EXPECT_EQ(ParseCardFileLine(bad, settings()).Result, TCardFileLine::InvalidCard);
    EXPECT_EQ(ParseCardFileLine(bad, settings()).CardField, "12 45X");
    // Lowercase a is not the operation A, so the same bad card now passes, as does the empty line
    // below.
    bad[0] = QLatin1Char('a');
    EXPECT_EQ(ParseCardFileLine(bad, settings()).Result, TCardFileLine::Ok);
    EXPECT_EQ(ParseCardFileLine(QString(), settings()).Result, TCardFileLine::Ok);
    // In ten-digit mode the fixed-width card stays the six characters given.
    EXPECT_EQ(ParseCardFileLine(kStandard, settings(false, true)).Card.Card, "012345");
}

// Export trims its values and writes A in front of the row's twelve, in the order of the standard
// comma layout, so default settings read them back. The row has no last name and no UF1 to UF4;
// these come back empty.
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

// A quote opens a quoted field just at the start of a piece. Inside, commas are text and a doubled
// quote stands for a single one. Text after the closing quote is joined to the field, which is how
// a quoted x followed by y gives xy.
TEST(CardFile, QuotedFieldsCarryCommasAndQuotes)
{
    const struct {
        QString line;
        QStringList fields; // empty with ok false: refused
        bool ok;
    } cases[] = {
        {"A,S1,1", {"A", "S1", "1"}, true},
        {"A,,1,", {"A", "", "1"}, true},                                   // an empty last piece is no field
        {"A,S1,,", {"A", "S1", ""}, true},                                 // one between two commas is
        {"A,\"Smith, John\",2", {"A", "Smith, John", "2"}, true},
        {"A,\"say \"\"hi\"\"\",3", {"A", "say \"hi\"", "3"}, true},
        {"A,\"\",4", {"A", "", "4"}, true},
        {"A,ab\"c,5", {"A", "ab\"c", "5"}, true},                          // a quote inside a plain field is text
        {"A,\"x\"y,6", {"A", "xy", "6"}, true},
        {"A,\"open, never closed", {}, false},
    };
    for (const auto &c : cases) {
        QStringList f;
        EXPECT_EQ(SplitCardFileFields(c.line, f), c.ok) << c.line.toStdString();
        if (c.ok) {
            EXPECT_EQ(f, c.fields) << c.line.toStdString();
        }
    }
    // The open quote swallows the rest of the line and leaves four pieces, too few for a holder.
    // The result must still be CutShort, which names the real cause, and not TooFewFields.
    EXPECT_EQ(ParseCardFileLine(QStringLiteral("A,S1,1,\"open,D,P"), settings()).Result, TCardFileLine::CutShort);
}

// Values holding a comma or a quote are wrapped in quotes and their inner quotes doubled; the
// others stay bare. Empty values keep their commas, without which the later ones would move up a
// field.
TEST(CardFile, ExportQuotesWhatHoldsASeparatorAndReadsItBack)
{
    const TCardFileRow row{"S1", "000042", "Smith, John", "R&D \"North\"", "Chef, Süd", "", "0000", "Acc All", "20260101",
                           "20760101", "", "No Acc"};
    const QString line = CardFileExportLine(row);
    EXPECT_EQ(line, QStringLiteral("A,S1,000042,\"Smith, John\",\"R&D \"\"North\"\"\",\"Chef, Süd\",,0000,Acc All,20260101,20760101,,No Acc"));
    const TCardFileLine back = ParseCardFileLine(line, settings(false, false, false, true));
    ASSERT_EQ(back.Result, TCardFileLine::Ok);
    EXPECT_EQ(back.Card.Name, "Smith, John");
    EXPECT_EQ(back.Card.Dept, "R&D \"North\"");
    EXPECT_EQ(back.Card.Position, QStringLiteral("Chef, Süd"));
    EXPECT_EQ(back.Card.FloorAccess, "No Acc");
}

TEST(CardFile, StaffAndCardNumbersAreTrimmedAndAnAddNeedsAStaffNumber)
{
    EXPECT_EQ(ParseCardFileLine(QStringLiteral("A, S1 ,1,N,D,P"), settings()).Card.Staff, "S1");
    EXPECT_EQ(ParseCardFileLine(kStandard, settings()).Card.Staff, "S1001");
    EXPECT_EQ(ParseCardFileLine(QStringLiteral("A, ,1,N,D,P"), settings()).Result, TCardFileLine::InvalidStaff);
    EXPECT_EQ(ParseCardFileLine("A" + QString(12, QLatin1Char(' ')) + "123456", settings()).Result, TCardFileLine::InvalidStaff);
    // A removal is found by its card alone.
    EXPECT_EQ(ParseCardFileLine("D" + QString(12, QLatin1Char(' ')) + "123456", settings()).Result, TCardFileLine::Ok);
    // Thirteen characters before the card and five digits make 18, one short of the 19 a
    // fixed-width line needs to hold its card. That counts as ShortLine, not as an invalid card.
    EXPECT_EQ(ParseCardFileLine(QStringLiteral("AS1          12345"), settings()).Result, TCardFileLine::ShortLine);
}

// The mutants start from valid lines instead of pure noise, so that they can get past the first
// checks and reach the later steps of the parser.
TEST(CardFile, RandomAndMutatedLinesNeverCrash)
{
    // The fixed seed and the plain modulo on the generator's output give the same lines on each
    // run, so a failure can be repeated. An extra draw inside the loops changes all lines that
    // follow.
    std::mt19937 rng(4242);
    const QString seeds[] = {kStandard, kFirstLast, QStringLiteral("A,S1,\"Smith, John\",1,D,P,u4,1234,L,20260101,20270101,p,F,1,2,3,4")};
    const QString alphabet = QStringLiteral(",\"' 0123456789AD\t\r\x00e9\x00c6");
    for (int i = 0; i < 20000; ++i) {
        QString line = seeds[rng() % 3];
        const int edits = 1 + int(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            // An earlier edit may have emptied the line, and a modulo by its size would then
            // divide by zero.
            const int at = line.isEmpty() ? 0 : int(rng() % line.size());
            switch (rng() % 4) {
            case 0: if (!line.isEmpty()) line[at] = alphabet[int(rng() % alphabet.size())]; break;
            case 1: line.remove(at, 1 + int(rng() % 20)); break;
            case 2: line.insert(at, alphabet[int(rng() % alphabet.size())]); break;
            default: line.truncate(at); break;
            }
        }
        for (bool firstLast : {false, true}) {
            const TCardFileLine parsed = ParseCardFileLine(line, settings(firstLast, rng() % 2 == 0));
            // Lines with another operation pass without a check of card or staff number, so
            // nothing can be expected of those fields.
            if (parsed.Result == TCardFileLine::Ok && (parsed.Card.Op == "A" || parsed.Card.Op == "D")) {
                // A card that reaches the jobs is all digits, six or ten of them.
                EXPECT_TRUE(parsed.Card.Card.size() == 6 || parsed.Card.Card.size() == 10) << line.toStdString();
                EXPECT_FALSE(parsed.Card.Staff.startsWith(QLatin1Char(' ')));
            }
        }
    }
}
