/*
 * Checks the texts that describe the computer: its name, system version, disk, memory and IPv4
 * address. Values that depend on the machine are tested by pattern or against what Qt reports,
 * while the two formatting functions get fixed sizes and exact results.
 */
#include "core/HostInfo.h"

#include "TestSupport.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSysInfo>

namespace {

TEST(HostInfo, ComputerNameFitsTheOldBuffer)
{
    const QString host = QSysInfo::machineHostName();
    // A name of 14 characters is returned whole; one of 15 gives an empty string, not a shortened
    // name.
    EXPECT_EQ(GetPCName(), host.size() <= 14 ? host : QString());
}

TEST(HostInfo, TextsHaveTheirLayout)
{
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\S+ \\d+\\.\\d+ \\(Build \\d+(: .+)?\\)$")).match(WindowsVersionText()).hasMatch())
        << qPrintable(WindowsVersionText());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+ GB  Free: \\d+ MB$")).match(DiskSizeText(QString())).hasMatch())
        << qPrintable(DiskSizeText(QString()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+ GB  Free: \\d+ MB$")).match(DiskSizeText(QStringLiteral("c"))).hasMatch());
    EXPECT_TRUE(MemorySizeText().endsWith(QLatin1String(" MB")));
    // The suffix alone is 3 characters, so at least one more must stand before it.
    EXPECT_GT(MemorySizeText().size(), 3);
}

// The station's own address: a name or a written address gives its IPv4 address; no name gives
// this computer's first address that is not the loopback one, the loopback one only when it
// has no other.
TEST(HostInfo, TheStationsOwnAddressIsAnIPv4Address)
{
    EXPECT_EQ(StationIPAddress(QStringLiteral("127.0.0.1")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(StationIPAddress(QStringLiteral("localhost")), QStringLiteral("127.0.0.1"));
    const QHostAddress own(StationIPAddress(QString()));
    ASSERT_EQ(own.protocol(), QAbstractSocket::IPv4Protocol);
    bool other = false;
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        other = other || (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback());
    // The loopback address is right exactly when the loop found no other IPv4 address.
    EXPECT_EQ(own.isLoopback(), !other) << qPrintable(own.toString());
}

TEST(HostInfo, DriveOutsideTheLettersGivesNothing)
{
    EXPECT_EQ(DiskSizeText(QStringLiteral("1")), QString());
    // The backslash lies between Z and a in ASCII, so it tests the gap between the two letter
    // ranges.
    EXPECT_EQ(DiskSizeText(QStringLiteral("\\")), QString());
}

TEST(HostInfo, SizesAreTruncatedToWholeUnits)
{
    const quint64 GiB = 1ULL << 30, MiB = 1ULL << 20;
    // Both sizes are one byte short of the next unit, 501 GB and 2049 MB, so rounding up would
    // show.
    EXPECT_EQ(FormatDiskSize(500 * GiB + GiB - 1, 2048 * MiB + MiB - 1), QStringLiteral("500 GB  Free: 2048 MB"));
    EXPECT_EQ(FormatDiskSize(0, 0), QStringLiteral("0 GB  Free: 0 MB"));
    EXPECT_EQ(FormatMemorySize(0), QStringLiteral(" MB"));
    EXPECT_EQ(FormatMemorySize(512), QStringLiteral("512 MB"));
    const QString big = FormatMemorySize(16384);
    // Two digits, one separator and the 6 characters of "384 MB" make 9, whatever the separator
    // is.
    EXPECT_TRUE(big.startsWith(QLatin1String("16")) && big.endsWith(QLatin1String("384 MB")) && big.size() == 9) << qPrintable(big);
}

} // namespace
