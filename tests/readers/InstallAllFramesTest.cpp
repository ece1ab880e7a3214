// The install-all frames over the direct TCP port and the reading of their echoes.

#include "core/Conversions.h"
#include "readers/InstallAllFrames.h"

#include <gtest/gtest.h>

TEST(InstallAllFrames, EntryAndFrame)
{
    const QString entry = InstallAllEntry("123456", 7, "99", "4321");
    EXPECT_EQ(entry, "12345607994321");
    const QByteArray data = "123456            07";
    EXPECT_EQ(InstallAllFrame(entry), QByteArray("\xD0" "AC") + data + SumHex(data).toLatin1() + "\r");
    EXPECT_EQ(InstallAllResultLine(3, entry, true), "0003 : 123456 installed");
    EXPECT_EQ(InstallAllResultLine(12, entry, false), "0012 : 123456 XX");
}

TEST(InstallAllFrames, ABadFirstReplyDoesNotStopLaterAcknowledgements)
{
    InstallAllReplyReader reader;
    EXPECT_EQ(reader.Feed("\xD0" "NAK\r"), 0);
    EXPECT_EQ(reader.Feed("\xD0" "AC12"), 0);
    EXPECT_EQ(reader.Feed("3456\r\xD5" "AC\r"), 2);
    EXPECT_EQ(reader.Feed("AC\r"), 0); // no start byte, no reply
}
