/*
 * Exercises IniFile against real files in a temporary program folder, mostly by putting exact
 * bytes on the disk, calling the reader or writer, and comparing the bytes afterwards. The central
 * rule is that a write touches only the line it is for, and that a failed write leaves the file as
 * it was. Reads never fail; they fall back to the caller's default, while a failed write returns
 * false and leaves its reason in ErrorString. Encoding is tested last, because it depends on a
 * legacy code page set outside the IniFile object.
 */
#include "platform/IniFile.h"

#include "platform/CodePage.h"
#include "TestSupport.h"
#include "UnprivilegedRun.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Fixes one file name, so that the raw helpers and the IniFile under test work on the same path.
// Putting and reading bytes goes around IniFile, which lets a test see line ends and encodings
// that the class itself would hide.
class IniFileTest : public ProgramFolderTest {
protected:
    QString iniPath() const { return folder.file(QStringLiteral("Station.ini")); }
    void put(const QByteArray &bytes) const { folder.write(QStringLiteral("Station.ini"), bytes); }
    QByteArray bytes() const { return folder.read(QStringLiteral("Station.ini")); }
};

TEST_F(IniFileTest, MissingFileGivesEveryDefault)
{
    // No file is put first, so the object is made for a path that does not exist yet.
    IniFile ini(iniPath());
    EXPECT_EQ(ini.ReadString("Comm Setting", "InterfaceType", "OV60"), "OV60");
    EXPECT_EQ(ini.ReadInteger("Comm Setting", "BaudRate", 2400), 2400);
    EXPECT_TRUE(ini.ReadBool("System Status", "Query", true));
    EXPECT_FALSE(ini.ReadBool("Comm Setting", "OnLine", false));
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    EXPECT_TRUE(ini.ReadSection("Comm Setting").isEmpty());
    EXPECT_FALSE(QFile::exists(iniPath())) << "reading must not create the file";
}

TEST_F(IniFileTest, NamesMatchWithoutRegardToCaseAndBlanks)
{
    put("[Comm Setting]\r\n  BaudRate = 9600  \r\nInterfaceType=OV65\r\n[options]\r\nLanguageFile=\"chi_gb.txt\"\r\n"
        "TranStfFmt=' %-12s'\r\n");
    IniFile ini(iniPath());
    EXPECT_EQ(ini.ReadInteger("COMM SETTING", "baudrate", 0), 9600);
    EXPECT_EQ(ini.ReadString("comm setting", "INTERFACETYPE", ""), "OV65");
    EXPECT_EQ(ini.ReadString("Options", "languagefile", ""), "chi_gb.txt") << "quotes are not part of the value";
    // The quotes in the file protect the leading blank; without them it would be trimmed, as the
    // blanks around 9600 are.
    EXPECT_EQ(ini.ReadString("Options", "TranStfFmt", ""), " %-12s");
    EXPECT_EQ(ini.ReadString("Options", "Missing", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("No Such Section", "BaudRate", "x"), "x");
    EXPECT_TRUE(ini.SectionExists("OPTIONS"));
    EXPECT_TRUE(ini.ValueExists("comm setting", "interfacetype"));
}

TEST_F(IniFileTest, IntegersAndBooleans)
{
    struct Case {
        const char *text;
        // -7 appears in no row as a real value, so getting it back proves that the default was
        // used.
        int asInt;         // ReadInteger with default -7
        int boolDefFalse;  // ReadBool with default false
        int boolDefTrue;   // ReadBool with default true
    };
    // The whole value must be a number: "12abc" and a bare "0x" give the default, and so does a
    // number too large for int. Booleans follow the same parse, with any non-zero number true.
    // Words are not understood, so "False" read with default true gives true. For a real number
    // the two boolean columns agree; for anything else they follow their defaults.
    const Case cases[] = {
        {"12", 12, 1, 1},       {"-5", -5, 1, 1},      {"0", 0, 0, 0},       {"0x1F", 31, 1, 1},
        {"0X10", 16, 1, 1},     {"$1f", 31, 1, 1},     {"$0", 0, 0, 0},      {"True", -7, 0, 1},
        {"False", -7, 0, 1},    {"yes", -7, 0, 1},     {"", -7, 0, 1},       {"12abc", -7, 0, 1},
        {"0x", -7, 0, 1},       {"2", 2, 1, 1},        {"99999999999", -7, 0, 1},
    };
    QByteArray file = "[T]\r\n";
    // Each row gets its own key, K0, K1 and so on, so one file serves the whole table.
    for (int i = 0; i < int(std::size(cases)); ++i) file += "K" + QByteArray::number(i) + "=" + cases[i].text + "\r\n";
    put(file);
    IniFile ini(iniPath());
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const QString key = QStringLiteral("K%1").arg(i);
        SCOPED_TRACE(cases[i].text);
        EXPECT_EQ(ini.ReadInteger("T", key, -7), cases[i].asInt);
        EXPECT_EQ(ini.ReadBool("T", key, false), cases[i].boolDefFalse != 0);
        EXPECT_EQ(ini.ReadBool("T", key, true), cases[i].boolDefTrue != 0);
    }
}

TEST_F(IniFileTest, FirstWriteCreatesFileSectionAndKeyWithCrLf)
{
    IniFile ini(iniPath());
    ASSERT_TRUE(ini.WriteString("Comm Setting", "InterfaceType", "OV62")) << qPrintable(ini.ErrorString());
    ASSERT_TRUE(ini.WriteInteger("Comm Setting", "BaudRate", 9600));
    ASSERT_TRUE(ini.WriteBool("Comm Setting", "OnLine", true));
    ASSERT_TRUE(ini.WriteBool("System Status", "Query", false));
    // A blank line is put before a new section but not before the first one, and true is stored as
    // 1, the form ReadBool understands.
    EXPECT_EQ(bytes(), QByteArray("[Comm Setting]\r\nInterfaceType=OV62\r\nBaudRate=9600\r\nOnLine=1\r\n"
                                  "\r\n[System Status]\r\nQuery=0\r\n"));
    EXPECT_EQ(ini.ReadSections(), QStringList({"Comm Setting", "System Status"}));
    // Names come back as spelled in the file and in file order, although the lookup ignores case.
    EXPECT_EQ(ini.ReadSection("comm setting"), QStringList({"InterfaceType", "BaudRate", "OnLine"}));
}

TEST_F(IniFileTest, WriteChangesOnlyItsLineAndKeepsEverythingElseByteExact)
{
    // LF-only lines, a comment, 8-bit bytes, an unknown line and a second section: all kept.
    const QByteArray before = "; station settings\n[Comm Setting]\nCommPort=3\nBaudRate=2400\r\n\r\n"
                              "[Cards]\r\nGridBackColor=NAVY\r\nCaption=Caf\xE9 \xFC\xDF\r\njunk line\r\n";
    put(before);
    IniFile ini(iniPath());
    // The line ends in a bare LF, which has to survive the change of its value.
    ASSERT_TRUE(ini.WriteInteger("COMM SETTING", "commport", 5));
    QByteArray expected = before;
    expected.replace("CommPort=3", "CommPort=5"); // the file's spelling of the key stays
    EXPECT_EQ(bytes(), expected);

    // A new key lands at the end of its own section, not at the end of the file.
    ASSERT_TRUE(ini.WriteString("Comm Setting", "InterfaceType", "OV65"));
    // The key goes in after the last filled line of the section, ahead of the blank line that sets
    // it off from [Cards].
    expected.replace("BaudRate=2400\r\n\r\n", "BaudRate=2400\r\nInterfaceType=OV65\r\n\r\n");
    EXPECT_EQ(bytes(), expected);

    // 8-bit text reads as Latin-1 and written back gives the same bytes.
    const QString caption = ini.ReadString("Cards", "Caption", "");
    EXPECT_EQ(caption, QString::fromLatin1("Caf\xE9 \xFC\xDF"));
    ASSERT_TRUE(ini.WriteString("Cards", "Caption", caption));
    // The caption's bytes are not valid UTF-8, so they have to go back as single bytes; writing é
    // as C3 A9 would change the file.
    EXPECT_EQ(bytes(), expected);
}

TEST_F(IniFileTest, ValuesThatWouldNotReadBackAreKeptOrRefused)
{
    put("[A]\r\nKeep=1\r\n");
    IniFile ini(iniPath());
    // Blanks at the ends and enclosing quotes survive a round trip.
    for (const QString &v : {QStringLiteral("  padded "), QStringLiteral("\"quoted\""), QString()}) {
        ASSERT_TRUE(ini.WriteString("A", "V", v));
        // The default "x" shows that a stored empty value is read as empty, not taken for a
        // missing key.
        EXPECT_EQ(ini.ReadString("A", "V", "x"), v);
    }
    // Taken after the good writes, so each refusal below is compared with a file that already
    // holds V.
    const QByteArray good = bytes();
    struct Bad {
        QString section, key, value;
    };
    // Each row would read back as something else: a line break starts a new line, "K=V" would be
    // cut at its "=", a "]" ends the section name early, and a key like "[B]" would look like a
    // header. They must be refused before anything is written.
    const Bad bad[] = {
        {"A", "V", "two\r\nlines"}, {"A", "V", "x\ny"},
        {"A", "K=V", "1"},          {"A", "", "1"},              {"A]", "V", "1"},
        {"", "V", "1"},             {"A", "[B]", "1"},          {"A", "V", QString(QChar(0)) + "x"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(qPrintable(b.section + "/" + b.key + "/" + b.value));
        EXPECT_FALSE(ini.WriteString(b.section, b.key, b.value));
        EXPECT_TRUE(ini.ErrorString().contains(iniPath())) << qPrintable(ini.ErrorString());
        EXPECT_EQ(bytes(), good);
    }
}

TEST_F(IniFileTest, DamagedFileReadsWhatCanBeRead)
{
    // A truncated last line, a header cut before its "]", NUL bytes and binary junk.
    put(QByteArray("\xEF\xBB\xBF[Comm Setting]\r\nCommPort=4\r\n\x01\x02\xFF\xFE garbage\r\nBaudRate=96") +
        QByteArray("00\0\0\0\0", 6) + "\r\n[Options\r\nDebug=5\r\n" + QByteArray("\0\0\0\0", 4) +
        "\r\n[Server]\r\nCSMode=S\r\nStationID=A");
    IniFile ini(iniPath());
    EXPECT_EQ(ini.ReadInteger("Comm Setting", "CommPort", 1), 4);
    // The value is stored as 96, then 00, then four NUL bytes; the NULs are dropped and 9600
    // remains.
    EXPECT_EQ(ini.ReadInteger("Comm Setting", "BaudRate", 2400), 9600);
    // The line after a broken header still belongs to the section before it.
    EXPECT_EQ(ini.ReadInteger("Options", "Debug", 0), 0);
    EXPECT_EQ(ini.ReadString("Server", "CSMode", "C"), "S");
    EXPECT_EQ(ini.ReadString("Server", "StationID", ""), "A");

    // Writing into the truncated section finishes its last line first; nothing is lost.
    const QByteArray before = bytes();
    ASSERT_TRUE(ini.WriteString("Server", "MapPath", "/m/"));
    // The file ended in "StationID=A" without a line end. Without the added CRLF the new key would
    // run into that value and read as "AMapPath=/m/".
    EXPECT_EQ(bytes(), before + "\r\nMapPath=/m/\r\n");
    EXPECT_EQ(ini.ReadString("Server", "StationID", ""), "A");
    EXPECT_EQ(ini.ReadString("Server", "MapPath", ""), "/m/");
}

TEST_F(IniFileTest, EraseSectionAndDeleteKey)
{
    // [A] and [a] count as one section held in two blocks, with [B] between them.
    put("[A]\r\nX=1\r\nY=2\r\n\r\n[B]\r\nX=3\r\n\r\n[a]\r\nZ=4\r\n[C]\r\nX=5\r\n");
    IniFile ini(iniPath());
    EXPECT_EQ(ini.ReadSections(), QStringList({"A", "B", "C"}));
    EXPECT_EQ(ini.ReadSection("A"), QStringList({"X", "Y", "Z"})) << "sections of one name read as one";
    ASSERT_TRUE(ini.DeleteKey("a", "x"));
    EXPECT_EQ(bytes(), QByteArray("[A]\r\nY=2\r\n\r\n[B]\r\nX=3\r\n\r\n[a]\r\nZ=4\r\n[C]\r\nX=5\r\n"));
    // Deleting what is not there counts as success, since the wanted state already holds; the same
    // goes for a missing section below.
    ASSERT_TRUE(ini.DeleteKey("A", "NotThere"));
    ASSERT_TRUE(ini.EraseSection("A"));
    // Both blocks are gone along with the blank line that followed the first, while the blank line
    // after X=3 belongs to [B] and stays.
    EXPECT_EQ(bytes(), QByteArray("[B]\r\nX=3\r\n\r\n[C]\r\nX=5\r\n"));
    EXPECT_EQ(ini.ReadInteger("C", "X", 0), 5);
    ASSERT_TRUE(ini.EraseSection("Missing"));
    EXPECT_EQ(ini.ReadSections(), QStringList({"B", "C"}));
}

TEST_F(IniFileTest, ReadsSeeWritesOfOtherInstances)
{
    // The reader exists before the file does and is not renewed, so the values below show that it
    // picks up changes made after its construction.
    IniFile reader(iniPath());
    EXPECT_EQ(reader.ReadInteger("S", "K", 0), 0);
    IniFile writer(iniPath());
    ASSERT_TRUE(writer.WriteInteger("S", "K", 1));
    EXPECT_EQ(reader.ReadInteger("S", "K", 0), 1);
    ASSERT_TRUE(writer.WriteInteger("S", "K", 2));
    EXPECT_EQ(reader.ReadInteger("S", "K", 0), 2);
    // The second writer adds its key without losing the first writer's.
    ASSERT_TRUE(reader.WriteInteger("S", "L", 3));
    EXPECT_EQ(writer.ReadInteger("S", "K", 0), 2);
    // The writer last touched the file before L was added, yet it finds the key.
    EXPECT_EQ(writer.ReadInteger("S", "L", 0), 3);
}

TEST_F(IniFileTest, FolderThatCannotBeWrittenLeavesOldFileIntact)
{
    const QByteArray before = "[Comm Setting]\r\nCommPort=3\r\n";
    const QString dir = folder.file(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + QStringLiteral("/Station.ini");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    // The file stays readable for others, since the run below must still read the old value of 3.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
    // The folder loses its write bit, so no new file can be made in it, but keeps the execute bit
    // needed to reach the file inside.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther |
                                   QFile::ReadGroup | QFile::ExeGroup);
    OpenPathForOthers(dir);

    // Permission bits do not hold back root, so the check must run without those rights. Each
    // return number names the step that went wrong, and 0 means that all passed.
    const int rc = RunUnprivileged([&] {
        IniFile ini(path);
        if (ini.ReadInteger("Comm Setting", "CommPort", 0) != 3) return 1;
        if (ini.WriteInteger("Comm Setting", "CommPort", 7)) return 2;
        if (!ini.ErrorString().startsWith(QStringLiteral("Unable to write to ") + path)) return 3;
        if (ini.WriteString("New", "Key", "v")) return 4;
        return 0;
    });
    // The write bit comes back before any check can end the test, because the folder's contents
    // cannot be removed by an ordinary user without it.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(rc, 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // Hidden files are listed too, so a work copy with a leading dot would also be found.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList({"Station.ini"})) << "no temporary left";
}

// A disk that fills up while the settings are written (as at a stop): the write fails and
// says so, the file keeps every byte it had and no work copy is left beside it.
TEST_F(IniFileTest, AFullDiskLeavesTheFileWhole)
{
    QByteArray before = "[Server]\r\nProof=0123456789abcdef\r\n[Comm Setting]\r\n";
    // Padding grows the file to 910 bytes, enough for a write to stop partway through.
    for (int i = 0; before.size() < 900; ++i) before += "Reader" + QByteArray::number(i) + "=Some reader setting\r\n";
    put(before);
    const QString path = iniPath();
    // No room at all, room for a part, and one byte too little: the new Proof has the same length
    // as the old one, so the whole file needs 910 bytes and gets 909.
    for (const qint64 room : {qint64(0), qint64(100), qint64(before.size() - 1)}) {
        SCOPED_TRACE(room);
        const int rc = RunOnFullDisk(room, [&] {
            IniFile ini(path);
            if (ini.WriteString("Server", "Proof", "fedcba9876543210")) return 1;
            if (!ini.ErrorString().startsWith(QStringLiteral("Unable to write to ") + path)) return 2;
            // A new section is tried as well, since it makes the file longer instead of replacing
            // a value of equal length.
            if (ini.WriteString("New Section", "Key", "value")) return 3;
            return 0;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(bytes(), before);
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".new")));
    }
    // With room again the write goes through.
    IniFile ini(path);
    EXPECT_TRUE(ini.WriteString("Server", "Proof", "fedcba9876543210"));
    // A fresh object reads the value, so it comes from the disk and not from what the writer
    // holds.
    EXPECT_EQ(IniFile(path).ReadString("Server", "Proof", ""), "fedcba9876543210");
}

TEST_F(IniFileTest, PathsThatHoldNoSettingsFileAreClearErrors)
{
    // A missing folder, and a name taken by a folder: reads give defaults, writes fail.
    ASSERT_TRUE(QDir().mkpath(folder.file(QStringLiteral("taken.ini/inner"))));
    for (const QString &name : {QStringLiteral("no/such/folder/Station.ini"), QStringLiteral("taken.ini")}) {
        SCOPED_TRACE(qPrintable(name));
        IniFile ini(folder.file(name));
        EXPECT_EQ(ini.ReadInteger("A", "B", 9), 9);
        EXPECT_FALSE(ini.WriteInteger("A", "B", 1));
        EXPECT_TRUE(ini.ErrorString().startsWith(QStringLiteral("Unable to write to ") + ini.FileName()))
            << qPrintable(ini.ErrorString());
    }
    // The failed write must not have removed or replaced the folder that has the file's name.
    EXPECT_TRUE(QDir(folder.file(QStringLiteral("taken.ini/inner"))).exists());
}

TEST_F(IniFileTest, Utf8AndCodePageTextReadAsWrittenAndWriteBackByteForByte)
{
    // A file from a Linux editor: UTF-8.
    put("[Folders]\r\nDatabase=/srv/donn\xC3\xA9" "es\r\n[Options]\r\nLanguageFile=lang\xC3\xA9.txt\r\n");
    IniFile ini(iniPath());
    EXPECT_EQ(ini.ReadString("Folders", "Database", ""), QStringLiteral("/srv/données"));
    EXPECT_EQ(ini.ReadString("Options", "LanguageFile", ""), QStringLiteral("langé.txt"));
    const QByteArray utf8File = bytes();
    ASSERT_TRUE(ini.WriteString("Folders", "Database", ini.ReadString("Folders", "Database", "")));
    // The é has to go back as the two bytes C3 A9 it was read from, not as the single byte E9.
    EXPECT_EQ(bytes(), utf8File);
    ASSERT_TRUE(ini.WriteString("Options", "Caption", QStringLiteral("删除 é")));
    EXPECT_TRUE(bytes().contains(QByteArray("Caption=") + QStringLiteral("删除 é").toUtf8()));
    EXPECT_EQ(ini.ReadString("Options", "Caption", ""), QStringLiteral("删除 é"));

    // A file an older station wrote in its language's code page (GBK): read in it, and
    // written back in it where the text has a form there.
    struct CodePageGuard {
        // The code page outlives this test's objects, so it is reset in a destructor; a failing
        // ASSERT leaves the function early and would skip a plain call at the end.
        ~CodePageGuard() { SetLegacyCodePage(QString()); }
    } guard;
    SetLegacyCodePage("GBK");
    put("[Options]\r\nTitle=\xC9\xBE\xB3\xFD\r\n");
    IniFile gbk(iniPath());
    // C9 BE alone would pass as a UTF-8 pair, but the B3 after it cannot start a character, so the
    // value is not UTF-8 and the code page applies.
    EXPECT_EQ(gbk.ReadString("Options", "Title", ""), QStringLiteral("删除"));
    const QByteArray gbkFile = bytes();
    ASSERT_TRUE(gbk.WriteString("Options", "Title", gbk.ReadString("Options", "Title", "")));
    EXPECT_EQ(bytes(), gbkFile);
    ASSERT_TRUE(gbk.WriteString("Options", "Other", QStringLiteral("中")));
    EXPECT_TRUE(bytes().contains("Other=\xD6\xD0\r\n")) << bytes().toHex().constData();
    // The file now holds both encodings, GBK for Title and Other and UTF-8 for this value, since
    // the text would otherwise be lost.
    ASSERT_TRUE(gbk.WriteString("Options", "Thai", QStringLiteral("ลบ"))); // no form in GBK
    EXPECT_TRUE(bytes().contains(QByteArray("Thai=") + QStringLiteral("ลบ").toUtf8()));
    // All three must still read correctly side by side, so one encoding cannot be assumed for the
    // file as a whole.
    EXPECT_EQ(gbk.ReadString("Options", "Title", ""), QStringLiteral("删除"));
    EXPECT_EQ(gbk.ReadString("Options", "Other", ""), QStringLiteral("中"));
    EXPECT_EQ(gbk.ReadString("Options", "Thai", ""), QStringLiteral("ลบ"));
}

} // namespace
