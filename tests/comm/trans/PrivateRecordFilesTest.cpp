// The files that carry card numbers, names and the controllers' records are this user's
// alone, whatever the umask, whether the station makes them or finds them wider.
#include "StationDbTest.h"
#include "WireTestSupport.h"

#include "comm/trans/RawExport.h"
#include "core/Logger.h"
#include "platform/Clock.h"
#include "platform/Compat.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

namespace private_record_files {

// Under umask 022 a file created with the usual 0666 comes out as 0644, so a writer that leaves
// its mode to the umask fails the test. The umask belongs to the whole process, so the destructor
// puts the old one back, also when an ASSERT leaves the test early.
struct Umask022 {
    mode_t saved = ::umask(022);
    ~Umask022() { ::umask(saved); }
};

// Gives the permission bits alone, without the file type. A failed stat gives mode_t(-1), which no
// masked mode can equal, so a missing file never passes as 0600.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return mode_t(-1);
    return st.st_mode & 0777;
}

// One way of producing a record file. The text in what labels failures and also supplies the
// test's name; write must give the same path when called again, because the test narrows and
// rechecks that one file.
struct RecordWriter {
    const char *what;
    // Writes once; gives the file written.
    std::function<QString(const QString &folder, CapturingWire &wire)> write;
};

class PrivateRecordFiles : public WireFixture, public ::testing::WithParamInterface<RecordWriter> {};

TEST_P(PrivateRecordFiles, AreMadeForTheOwnerAloneAndAWiderOneIsNarrowed)
{
    const Umask022 umask;
    DbTestGlobalsGuard guard;
    DebugLevel = 99;
    ResetRawtype();
    const QString made = GetParam().write(folder.path(), wire);
    ASSERT_TRUE(QFile::exists(made)) << made.toStdString();
    EXPECT_EQ(modeOf(made), mode_t(0600)) << GetParam().what;
    // A file left readable by everybody (an older station, a copy) is narrowed on the next write.
    ASSERT_EQ(::chmod(QFile::encodeName(made).constData(), 0644), 0);
    // The path has to match the first one; with a new file the mode check below would only prove
    // creation again, not the narrowing of the 0644 file.
    EXPECT_EQ(GetParam().write(folder.path(), wire), made);
    EXPECT_EQ(modeOf(made), mode_t(0600)) << GetParam().what;
    ResetRawtype();
}

const QDate recordDay(2024, 1, 31);

// Each lambda calls the real writer and then works out the path the writer should have used. Names
// are appended straight to folder, so that path has to end in a separator.
INSTANTIATE_TEST_SUITE_P(
    Writers, PrivateRecordFiles,
    ::testing::Values(
        RecordWriter{"month log",
                     [](const QString &folder, CapturingWire &) {
                         DText(0, QStringLiteral("card 000123 at DOOR1"));
                         return folder + LogFileName;
                     }},
        RecordWriter{"day raw file of the log",
                     [](const QString &folder, CapturingWire &) {
                         WriteRaw(QStringLiteral("000123 DOOR1"));
                         return folder + FormatDateTime(QStringLiteral("yymmdd"), Now()) + QStringLiteral(".raw");
                     }},
        RecordWriter{"raw export file",
                     [](const QString &, CapturingWire &) {
                         DumpToText(QStringLiteral("DOOR1"), QStringLiteral("S1"), QStringLiteral("000123"), QLatin1Char('0'), recordDay, QTime(8, 5), {});
                         return RawExportFileName(recordDay);
                     }},
        RecordWriter{"store interface file",
                     [](const QString &folder, CapturingWire &) {
                         IniCfg.Interface.OutFolder = folder;
                         // OutFolder and StoreCode are globals that decide where the file goes, so
                         // they are set before the call. mkpath also succeeds when the folder
                         // exists, which the second write relies on.
                         QDir().mkpath(folder + QStringLiteral("IN"));
                         StoreCode = QStringLiteral("S01");
                         ZantrelTr(TStoreTrans{QStringLiteral("DOOR1"), QStringLiteral("000123"), QStringLiteral("Ann Lee"), QStringLiteral("123"),
                                               QStringLiteral("Sales"), QStringLiteral("Floor 2"), QLatin1Char('9'), recordDay, QTime(8, 5), 4});
                         StoreCode.clear();
                         return folder + QStringLiteral("IN/TAS01240131.asc");
                     }},
        RecordWriter{"wire raw file",
                     [](const QString &folder, CapturingWire &wire) {
                         wire.ChgRAWFileNow();
                         wire.AppendRawLine("R7 000123");
                         return folder + wire.RawFileName;
                     }},
        RecordWriter{"poll file",
                     [](const QString &folder, CapturingWire &wire) {
                         wire.RewritePollFile();
                         // Closed before the path is returned, so the mode is read, and later
                         // changed, on a finished file.
                         wire.ClosePollFile();
                         return folder + wire.PollFileName;
                     }},
        RecordWriter{"user command file",
                     [](const QString &folder, CapturingWire &wire) {
                         wire.RewriteUserFile();
                         wire.CloseUserFile();
                         return folder + wire.UserCommFileName;
                     }}),
    [](const ::testing::TestParamInfo<RecordWriter> &info) {
        // Test names may hold only letters and digits here, so "month log" becomes "monthlog"; two
        // labels that differ only in blanks or punctuation would clash.
        std::string name;
        for (const char *c = info.param.what; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

} // namespace private_record_files
