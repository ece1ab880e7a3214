// The translated file dialog's choice: the folder, "/" and the name as typed; the file
// list's mask follows the type, the name does not.

#include "TestSupport.h"

#include "reports/export/SaveChoice.h"

namespace {

class SaveChoice : public ProgramFolderTest {};

TEST_F(SaveChoice, TheProposedNameIsTheMaskAndOkReturnsFolderSlashName)
{
    folder.write("241231.ASC", "x");
    folder.write("241230.ASC", "x");
    folder.write("other.db", "x");
    TSaveChoice c;
    c.Show(folder.path(), "241231.ASC");
    EXPECT_EQ(c.Files(), QStringList{"241231.ASC"});
    EXPECT_EQ(c.Accept(), QDir::cleanPath(folder.path()) + "/241231.ASC");
    c.Name = "new file.asc";
    EXPECT_EQ(c.Accept(), QDir::cleanPath(folder.path()) + "/new file.asc");
}

TEST_F(SaveChoice, AnEmptyNameGivesTheFolderAndASlash)
{
    TSaveChoice c;
    c.Show(folder.path(), "");
    EXPECT_EQ(c.Accept(), QDir::cleanPath(folder.path()) + "/");
}

TEST_F(SaveChoice, ATypeChangeChangesTheMaskButNotTheName)
{
    folder.write("a.DAT", "x");
    folder.write("b.dat", "x");
    folder.write("c.ASC", "x");
    TSaveChoice c;
    c.Show(folder.path(), "c.ASC");
    c.SetFileType(3);
    EXPECT_EQ(c.Name, "c.ASC");
    EXPECT_EQ(c.Mask, "*.DAT");
    EXPECT_EQ(c.Files(), (QStringList{"a.DAT", "b.dat"}));
    c.SetFileType(9); // no such type: nothing changes
    EXPECT_EQ(c.Mask, "*.DAT");
    EXPECT_EQ(c.FileType, 3);
}

} // namespace
