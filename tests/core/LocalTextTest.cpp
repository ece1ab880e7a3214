/*
 * Checks how a comma-separated language file is loaded into a numbered text table and how the
 * lookups built on that table answer. The tests write a file through the fixture's load() and then
 * read entries back directly, or through the helpers for optional texts, transaction codes and
 * command names. The table, the mode flags and the transaction code list are globals shared by all
 * tests, so the fixture resets them around each one.
 */
#include "core/LocalText.h"

#include "TestSupport.h"
#include "core/Globals.h"
#include "core/TranCodes.h"

namespace {

class LocalTextTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        IntlMode = false;
        AltLangText = false;
        TranCodes.clear();
    }
    void TearDown() override
    {
        IntlMode = false;
        AltLangText = false;
        TranCodes.clear();
        // Texts loaded by one test would otherwise still answer lookups in the next. The built
        // flag goes with them, because the command names are taken from these entries.
        for (ITextRec &e : ITextTable) e = ITextRec{};
        LocalCmdTableBuilt = false;
    }

    // Takes raw bytes, so a test controls the exact encoding on disk. The loader gets only the
    // bare file name, which also influences how the bytes are decoded.
    bool load(const QByteArray &content, const QString &name = QStringLiteral("lang.txt"))
    {
        folder.write(name, content);
        return LoadInternText(name);
    }

    bool logged(const QString &piece) const
    {
        for (const QString &l : folder.logLines())
            if (l.contains(piece)) return true;
        return false;
    }
};

TEST_F(LocalTextTest, LinesFillTheirNumberedEntries)
{
    // The columns are number, English text, local text and a remainder. Spaces around a text are
    // trimmed and whatever follows the third comma is dropped, but that comma must be there.
    ASSERT_TRUE(load("12, Close ,Tutup, a trailing remark\r\n"
                     "13,Open,Buka\r\n"              // only two commas: skipped
                     "   \r\n"
                     "0,Zero,Kosong,\r\n"            // below 1: skipped
                     "-4,Neg,Negatif,\r\n"
                     "1000,Last,Akhir,\n"
                     "14,First,Pertama,\n"
                     "14,Second,Kedua,\n"));         // a later line replaces an earlier one
    EXPECT_EQ(GetIText(12), QStringLiteral("Tutup"));
    EXPECT_EQ(GetIText(13), QString());
    EXPECT_EQ(GetIText(1000), QStringLiteral("Akhir"));
    EXPECT_EQ(GetIText(14), QStringLiteral("Kedua"));
    // Both columns stay in the table, so the flag switches the language of later lookups without a
    // reload.
    AltLangText = true;
    EXPECT_EQ(GetIText(12), QStringLiteral("Close"));
    EXPECT_EQ(GetIText(14), QStringLiteral("Second"));
    for (int id : {0, -1, 1001, 5000}) EXPECT_EQ(GetIText(id), QString()) << id;
}

TEST_F(LocalTextTest, NumbersAbove1000AreLoggedAndSkipped)
{
    // A number that is too high costs only its own line: the load goes on to entry 5 and still
    // succeeds.
    ASSERT_TRUE(load("1001,Too,Far,\n5,Five,Lima,\n"));
    EXPECT_TRUE(logged(QStringLiteral("MAX_ITEXT exceeded : 1001")));
    EXPECT_EQ(GetIText(5), QStringLiteral("Lima"));
}

TEST_F(LocalTextTest, ManyLinesBeyondTheTableDoNotHurt)
{
    QByteArray content;
    for (int i = 1; i <= 1500; ++i) content += QByteArray::number(i) + ",E" + QByteArray::number(i) + ",N" + QByteArray::number(i) + ",\n";
    ASSERT_TRUE(load(content));
    EXPECT_EQ(GetIText(1000), QStringLiteral("N1000"));
    EXPECT_EQ(GetIText(1), QStringLiteral("N1"));
    int exceeded = 0;
    for (const QString &l : folder.logLines()) exceeded += l.contains(QLatin1String("MAX_ITEXT exceeded : ")) ? 1 : 0;
    // Numbers 1001 to 1500 are refused with one log line each, which makes 500.
    EXPECT_EQ(exceeded, 500);
}

TEST_F(LocalTextTest, ABadNumberEndsTheLoadWithALogLine)
{
    // Unlike a number out of range, one that cannot be parsed stops the load. Entry 3 was stored
    // before it and stays; the line for entry 4 is never reached.
    EXPECT_FALSE(load("3,Three,Tiga,\nabc,Bad,Buruk,\n4,Four,Empat,\n"));
    EXPECT_TRUE(logged(QStringLiteral("<LoadInternText>:")));
    EXPECT_EQ(GetIText(3), QStringLiteral("Tiga"));
    EXPECT_EQ(GetIText(4), QString());
}

TEST_F(LocalTextTest, MissingFileClearsTheTable)
{
    ASSERT_TRUE(load("7,Seven,Tujuh,\n"));
    // A failed load must not leave the previous language behind, so entry 7 is emptied even though
    // there is nothing to replace it.
    EXPECT_FALSE(LoadInternText(QStringLiteral("nothere.txt")));
    EXPECT_EQ(GetIText(7), QString());
}

TEST_F(LocalTextTest, CodePagesOfTheLanguageFiles)
{
    // 删除 in GBK, 刪除 in Big5, and a Thai word in TIS-620.
    ASSERT_TRUE(load("58,Delete,\xC9\xBE\xB3\xFD,\n", QStringLiteral("chi_gb.txt")));
    EXPECT_EQ(GetIText(58), QStringLiteral("删除"));
    ASSERT_TRUE(load("58,Delete,\xA7\x52\xB0\xA3,\n", QStringLiteral("qv_chi_b5.txt")));
    EXPECT_EQ(GetIText(58), QStringLiteral("刪除"));
    ASSERT_TRUE(load("58,Delete,\xC5\xBA\xA2,\n", QStringLiteral("thai.txt")));
    EXPECT_EQ(GetIText(58), QStringLiteral("ลบข"));
    ASSERT_TRUE(load("58,Delete,Hapus \xE9,\n", QStringLiteral("malay.txt")));
    EXPECT_EQ(GetIText(58), QStringLiteral("Hapus é"));
    // The literal is split after the mark because a hex escape takes every hex digit that follows,
    // and would swallow the 58.
    ASSERT_TRUE(load("\xEF\xBB\xBF" "58,Delete,删除,\n", QStringLiteral("mine.txt")));
    EXPECT_EQ(GetIText(58), QStringLiteral("删除"));
    // Written by a Linux editor: UTF-8 without a mark, whatever the file's name says, and
    // a file name of its own that is not ASCII.
    ASSERT_TRUE(load("58,Delete,删除,\n59,Cafe,Café,\n", QStringLiteral("chi_gb.txt")));
    EXPECT_EQ(GetIText(58), QStringLiteral("删除"));
    EXPECT_EQ(GetIText(59), QStringLiteral("Café"));
    ASSERT_TRUE(load("59,Cafe,Café,\n", QStringLiteral("langué.txt")));
    EXPECT_EQ(GetIText(59), QStringLiteral("Café"));
}

TEST_F(LocalTextTest, InInternFollowsTheInternationalOption)
{
    ASSERT_TRUE(load("199,Latest Photo,Foto Terkini,\n"));
    // Entry 199 is loaded, yet the caller's own text wins while the option is off.
    EXPECT_EQ(InIntern(199, QStringLiteral("Latest Photo Display")), QStringLiteral("Latest Photo Display"));
    IntlMode = true;
    EXPECT_EQ(InIntern(199, QStringLiteral("Latest Photo Display")), QStringLiteral("Foto Terkini"));
}

TEST_F(LocalTextTest, TransactionCodeNames)
{
    QByteArray content;
    // Each text repeats its entry number, so an expected value such as T335 shows which entry a
    // code was mapped to.
    for (int n = 325; n <= 354; ++n) content += QByteArray::number(n) + ",E,T" + QByteArray::number(n) + ",\n";
    for (int n = 461; n <= 480; ++n) content += QByteArray::number(n) + ",E,T" + QByteArray::number(n) + ",\n";
    ASSERT_TRUE(load(content));
    IntlMode = true;
    struct Case {
        char code;
        const char *text;
    };
    // Digits start at 325 and A to Q at 335, so Q, 16 letters after A, is 351. Y, X and U follow
    // in that unusual order, and a to t run from 461 to 480. Other codes give the code itself plus
    // Unknown.
    const Case cases[] = {{'0', "T325"}, {'9', "T334"}, {'A', "T335"}, {'Q', "T351"}, {'Y', "T352"},
                          {'X', "T353"}, {'U', "T354"}, {'a', "T461"}, {'t', "T480"}, {'R', "R:Unknown"},
                          {'u', "u:Unknown"}};
    for (const Case &c : cases) EXPECT_EQ(GetTranStr(QLatin1Char(c.code)), QLatin1String(c.text)) << c.code;

    IntlMode = false;
    EXPECT_EQ(GetTranStr(QLatin1Char('A')), QStringLiteral("A:Unknown"));
    // With the option off, names come from these rows and not from the language file. A row
    // without a code is passed over, the first of two rows for A wins, and a row with an empty
    // name counts as unknown.
    TranCodes.entries[0] = {QChar(), QStringLiteral("row without code")};
    TranCodes.entries[1] = {QLatin1Char('A'), QStringLiteral("Access Granted")};
    TranCodes.entries[2] = {QLatin1Char('A'), QStringLiteral("second")};
    TranCodes.entries[3] = {QLatin1Char('B'), QString()};
    TranCodes.count = 4;
    EXPECT_EQ(GetTranStr(QLatin1Char('A')), QStringLiteral("Access Granted"));
    EXPECT_EQ(GetTranStr(QLatin1Char('B')), QStringLiteral("B:Unknown"));
}

TEST_F(LocalTextTest, CommandNamesInTheCurrentLanguage)
{
    // Asked before any text is loaded, the lookup logs and answers Unknown. That answer must not
    // stick: the same call succeeds after the load below.
    EXPECT_EQ(GetIProt(0), QStringLiteral("Unknown"));
    EXPECT_TRUE(logged(QStringLiteral("<GetIProt>:")));
    QByteArray longName(80, 'n');
    ASSERT_TRUE(load("114,Access,Akses,\n36,Hold,Tahan,\n603,Out,Keluar,\n303,Log,Rekod,\n27,Pc," + longName + ",\n"));
    EXPECT_EQ(GetIProt(0), QStringLiteral("Akses"));
    EXPECT_EQ(GetIProt(3), QStringLiteral("Tahan"));
    // Commands 3 and 4 share text entry 36.
    EXPECT_EQ(GetIProt(4), QStringLiteral("Tahan"));
    EXPECT_EQ(GetIProt(32), QStringLiteral("Keluar"));
    EXPECT_EQ(GetIProt(39), QStringLiteral("Rekod"));
    // The 80-character name is cut to 60.
    EXPECT_EQ(GetIProt(16), QString(60, QLatin1Char('n')));
    // Command 40 gives an empty name, whereas numbers from 41 on give Unknown.
    EXPECT_EQ(GetIProt(40), QString());
    for (int n : {41, 42, 43, 255}) EXPECT_EQ(GetIProt(n), QStringLiteral("Unknown")) << n;
    EXPECT_EQ(LocalCmdTable[7].Code, QStringLiteral("AT"));
    EXPECT_EQ(LocalCmdTable[28].Code, QString());
    // Row 42 has a code although its name lookup answers Unknown, so the two must not be taken as
    // equivalent.
    EXPECT_EQ(LocalCmdTable[42].Code, QStringLiteral("PE"));
}

} // namespace
