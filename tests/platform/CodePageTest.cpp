/*
 * Checks how raw bytes become text, through DecodeCodePage with a named code page and through
 * DecodeTextFile, which has to work out the encoding from the bytes alone. Both sets compare
 * against literal expected text, so broken input counts as well: bad bytes turn into U+FFFD and
 * the rest is kept. A last run feeds random bytes and asks only that the call returns.
 */
#include "platform/CodePage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <random>

namespace {

TEST(CodePage, DecodesTheOldCodePages)
{
    struct Case {
        const char *codePage;
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {"GBK", QByteArray("\xC9\xBE\xB3\xFD\xB4\xCB\xBC\xC7\xC2\xBC\x20\xA3\xBF"), QStringLiteral("删除此记录 ？")},
        {"BIG5", QByteArray("\xA7\x52\xB0\xA3"), QStringLiteral("刪除")},
        {"TIS-620", QByteArray("\xC5\xBA"), QStringLiteral("ลบ")},
        {"CP1252", QByteArray("caf\xE9 \x80"), QStringLiteral("café €")},
        {"UTF-8", QByteArray("caf\xC3\xA9"), QStringLiteral("café")},
    };
    for (const Case &c : cases) {
        // Starts false, so the check below passes only if the call sets it.
        bool ok = false;
        EXPECT_EQ(DecodeCodePage(c.bytes, c.codePage, &ok), c.text) << c.codePage;
        EXPECT_TRUE(ok) << c.codePage;
    }
}

TEST(CodePage, InvalidBytesAreMarkedAndTheRestKept)
{
    bool ok = false;
    // 0xFF is not a GBK lead byte; the text around it survives.
    EXPECT_EQ(DecodeCodePage(QByteArray("a\xFF" "b\xC9\xBE"), "GBK", &ok), QStringLiteral("a\uFFFDb删"));
    // A bad byte does not clear ok; it tells whether the code page was known, not whether every
    // byte could be decoded.
    EXPECT_TRUE(ok);
    // A double-byte character cut at the end.
    EXPECT_EQ(DecodeCodePage(QByteArray("ab\xC9"), "GBK", &ok), QStringLiteral("ab\uFFFD"));
}

TEST(CodePage, UnknownCodePageFallsBackToLatin1)
{
    // Starts true here, since the call must clear it for an unknown name.
    bool ok = true;
    EXPECT_EQ(DecodeCodePage(QByteArray("caf\xE9"), "NO-SUCH-PAGE", &ok), QStringLiteral("café"));
    EXPECT_FALSE(ok);
}

} // namespace

TEST(TextFiles, MarksUtf16AndCodePagesAreRecognised)
{
    const QString text = QStringLiteral("A,S1,1,Zoë,Dépt\r\n");
    const QByteArray le = Utf16Bytes(text, false), be = Utf16Bytes(text, true);
    const struct {
        const char *what;
        QByteArray bytes;
        QString expected;
    } cases[] = {
        {"UTF-8", text.toUtf8(), text},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + text.toUtf8(), text},
        {"UTF-16 LE with mark", "\xFF\xFE" + le, text},
        {"UTF-16 BE with mark", "\xFE\xFF" + be, text},
        {"UTF-16 LE without mark", le, text},
        {"UTF-16 BE without mark", be, text},
        {"code page", QByteArray("Jos\xE9"), QStringLiteral("José")},
        {"empty", QByteArray(), QString()},
        {"odd UTF-16 tail", "\xFF\xFE" + le + "A", text + QChar(0xFFFD)},
    };
    for (const auto &c : cases) EXPECT_EQ(DecodeTextFile(c.bytes), c.expected) << c.what;
}

TEST(TextFiles, RandomBytesNeverCrash)
{
    // The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
    std::mt19937 rng(1701);
    for (int i = 0; i < 5000; ++i) {
        QByteArray b(int(rng() % 64), '\0');
        // Extra zero bytes make many inputs resemble UTF-16 without a mark.
        for (char &ch : b) ch = char(rng() % 4 == 0 ? 0 : rng());
        if (rng() % 3 == 0) b.prepend(rng() % 2 ? "\xFF\xFE" : "\xFE\xFF");
        (void)DecodeTextFile(b);
    }
}
