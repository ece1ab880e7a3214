#include "platform/CodePage.h"

#include <gtest/gtest.h>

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
    EXPECT_TRUE(ok);
    // A double-byte character cut at the end.
    EXPECT_EQ(DecodeCodePage(QByteArray("ab\xC9"), "GBK", &ok), QStringLiteral("ab\uFFFD"));
}

TEST(CodePage, UnknownCodePageFallsBackToLatin1)
{
    bool ok = true;
    EXPECT_EQ(DecodeCodePage(QByteArray("caf\xE9"), "NO-SUCH-PAGE", &ok), QStringLiteral("café"));
    EXPECT_FALSE(ok);
}

} // namespace
