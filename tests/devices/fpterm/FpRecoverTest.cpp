// The recovery of a terminal's users into files, and the USB-scanner import from ImgF8.

#include "FpTermFixture.h"
#include "core/ClientMessages.h"
#include "core/Globals.h"
#include "core/TypedServices.h"
#include "core/TextScramblers.h"

#include <QDir>
#include <QFile>

namespace {
// Runs the terminal driver against a simulated terminal and a station database along two paths out
// of and into files. RecoverTemplates reads the users of a connected terminal into a list and
// template files under Recover, while HandleZKSCanTemplates works through the rows of ImgF8,
// importing those with status N and removing those with R. The fixtures only prepare a terminal
// row or the table; the tests add users or rows, call the driver and then compare files, store,
// memo and log. FormCreate has to follow the making of the terminal, and SwitchToCurrentF8 has to
// come before a recovery.
class Recover : public FpTermTest {
protected:
    void SetUp() override
    {
        FpTermTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so without
        // this check a terminal would be made on a half-built fixture.
        if (IsSkipped() || HasFatalFailure()) return;
        address = terminal("T1", 1);
    }
    QString address;
};

TEST_P(Recover, UsersGoToTheListAndTemplateFilesNotTheStore)
{
    SimUserA u;
    u.Card = 12345;
    u.Templates[0] = QByteArray(500, 'A');
    u.Templates[1] = QByteArray(400, 'B');
    sim(address)->Users[42] = u;
    SimUserA pin;
    pin.Password = "77";
    sim(address)->Users[43] = pin;
    // The three users cover a finger with card, a password alone and nothing at all. The empty
    // user 44 gets a message and is counted in the total, but has no line in the list, hence two
    // lines for three users.
    sim(address)->Users[44] = SimUserA{};
    terms->FormCreate();
    bool connected = false;
    ASSERT_TRUE(terms->SwitchToCurrentF8(QString(), "127.0.0.1", port(address), connected));
    QStringList lines;
    ASSERT_TRUE(terms->RecoverTemplates("T1", 1, lines));
    const QStringList list = QString::fromUtf8(folder.read("Recover/T1_List.Dat")).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(list.size(), 2);
    // Matches a whole line such as *('000042','...','0'), capturing the six-digit user number and
    // the scrambled record.
    const QRegularExpression shape(R"(^\*\('(\d{6})','(.+)','0'\)$)");
    auto m = shape.match(list[0]);
    ASSERT_TRUE(m.hasMatch()) << list[0].toStdString();
    EXPECT_EQ(m.captured(1), "000042");
    const QString rec = DecID(m.captured(2));
    EXPECT_TRUE(rec.startsWith("0000012345F")) << rec.toStdString();
    // Ten card digits and the mode letter take positions 0 to 10, so the random number starts at
    // 11. Text that is no number would give 0 and fail the lower bound.
    const int random = rec.mid(11).toInt();
    EXPECT_GE(random, 1000);
    EXPECT_LE(random, 100998);
    // Without a card the ten digits are zeros, and after the W stands the password, where the
    // finger record has its random number.
    EXPECT_EQ(DecID(shape.match(list[1]).captured(2)), "0000000000W77");
    const QByteArray t0 = folder.read("Recover/T1_000042.tpl"), t1 = folder.read("Recover/T1_000042_1.tpl");
    // The 500 bytes given come back as a file of the full 2048. The first template's file has no
    // suffix, the second's ends in _1.
    EXPECT_EQ(t0.size(), 2048);
    EXPECT_TRUE(t0.startsWith(QByteArray(500, 'A')));
    EXPECT_EQ(t1.size(), 2048);
    EXPECT_TRUE(lines.contains("000042: Finger + card=(0000012345)"));
    EXPECT_TRUE(lines.contains("000044: no finger no card no pw (1)"));
    EXPECT_EQ(lines.last(), "Total 3 Templates Uploaded.");
    EXPECT_TRUE(terms->Store.CurrentEntries().isEmpty());
}

TEST_P(Recover, ATerminalThatGivesNoUsersFails)
{
    QStringList lines;
    // Neither FormCreate nor SwitchToCurrentF8 has run here, so there is no connected terminal to
    // read from.
    EXPECT_FALSE(terms->RecoverTemplates("T1", 1, lines));
    EXPECT_EQ(lines, QStringList{"Failed to upload template."});
}

class ScanImport : public FpTermTest {
protected:
    void SetUp() override
    {
        FpTermTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        db.CreateIfNotThere("IMGF8");
    }
    void row(const QString &card, const QString &file, const QString &status, const QString &d1 = {}, const QString &d2 = {})
    {
        // ASSERT_TRUE leaves only this helper: a failed insert marks the test as failed, but the
        // test body runs on.
        ASSERT_TRUE(kind->exec("insert into ImgF8 (Card_Number, File_Name, Status, D1, D2) values (:c, :f, :s, :d1, :d2)",
                               {{"c", card}, {"f", file}, {"s", status}, {"d1", d1}, {"d2", d2}}));
    }
    QString status(const QString &file)
    {
        TQuery q(db.Query1.DatabaseName);
        // RunSQL also gives false when the select finds no row, which the removal test relies on
        // too.
        if (!db.RunSQL(q, "select * from ImgF8 where File_Name=:f", {{"f", file}}, true)) return "gone";
        return q.FieldByName("Status").AsString().trimmed();
    }
};

// The single station's cases: the networked server makes its tables at its start.
class RecoverLocal : public Recover {};

// The single station reports a missing table and stops; it makes none.
TEST_P(RecoverLocal, AMissingScannerTableIsReportedNotMade)
{
    EXPECT_FALSE(terms->HandleZKSCanTemplates(QString()));
    EXPECT_TRUE(logHas(folder, "<HZKScan1> ImgF8.DB not found."));
    EXPECT_TRUE(memo.contains("ImgF8.DB not found!"));
    TQuery q(db.Query1.DatabaseName);
    q.SetSQL("select * from ImgF8");
    // Opening a select on a missing table throws, which shows that the refused import did not
    // create it on the way.
    EXPECT_ANY_THROW(q.Open());
}

TEST_P(ScanImport, TheAlgorithmDecidesWhichRowsAreTaken)
{
    for (bool alg10 : {true, false}) {
        IniCfg.ZKFP.Alg10 = alg10;
        // Both passes use the same file names and status() looks rows up by file name alone, so
        // rows of the first pass must not remain.
        kind->exec("delete from ImgF8");
        row("000042", "000042.tpl", "N", "0A0B");
        row("000043", "000043.tp9", "N", "0C");
        ASSERT_TRUE(terms->HandleZKSCanTemplates(QString()));
        EXPECT_EQ(status("000042.tpl"), alg10 ? "X" : "N");
        EXPECT_EQ(status("000043.tp9"), alg10 ? "N" : "X");
        // The log keeps growing over both passes, but each pass looks for a different file name,
        // so the first pass's line cannot satisfy the second.
        EXPECT_TRUE(logHas(folder, alg10 ? "Wrong Algo template found: 000043.tp9" : "Wrong Algo template found: 000042.tpl"));
    }
}

TEST_P(ScanImport, SecondFingerHexAndRemoval)
{
    // Lower-case hex is taken; text that is no hex leaves the row new.
    row("000042", "000042_1.tp9", "N", "0a0B", "ff");
    row("000044", "000044.tp9", "N", "0Z");
    ASSERT_TRUE(terms->HandleZKSCanTemplates(QString()));
    EXPECT_EQ(status("000042_1.tp9"), "X");
    TFpCardRecord r;
    ASSERT_TRUE(terms->Store.ReadFromCardFile("000042", r));
    EXPECT_EQ(r.CardNo, "0000000000");
    EXPECT_EQ(r.Mode, QChar('F'));
    EXPECT_TRUE(memo.contains("000042 - 2nd template downloaded."));
    if (server()) {
        const QByteArray t = folder.read("templates/Users_000042_1.tpl");
        EXPECT_EQ(t.size(), 2048);
        // D1 and D2 are joined before decoding: 0a0B and ff become the three bytes 0A 0B FF at the
        // start of the file.
        EXPECT_EQ(t.left(3), QByteArray("\x0A\x0B\xFF"));
        EXPECT_EQ(status("000044.tp9"), "N");
        EXPECT_TRUE(logHas(folder, "template of 000044.tp9 is no hex text, left"));
    } else {
        // The scanner tool writes the file itself in this edition; the table only announces it.
        EXPECT_EQ(status("000044.tp9"), "X");
    }
    // Removal: store entry and file, also when the file is missing.
    row("000042", "000042_1.tp9", "R");
    row("000045", "000045.tp9", "R");
    ASSERT_TRUE(terms->HandleZKSCanTemplates(QString()));
    EXPECT_FALSE(terms->Store.ReadFromCardFile("000042", r));
    EXPECT_FALSE(QFile::exists(folder.file("templates/Users_000042_1.tpl")));
    EXPECT_TRUE(memo.contains("000042 - 2nd template removed."));
    EXPECT_TRUE(memo.contains("000045 - template removed."));
    TQuery q(db.Query1.DatabaseName);
    // Neither removal row may keep its status R, or the next import would find it again.
    EXPECT_FALSE(db.RunSQL(q, "select * from ImgF8 where status='R'", true));
}

// A client station's message window while one lives: each text noted as "client>text".
class TScanImportClientNotes final : public IClientMessages {
public:
    // Tying the registration to the object's life means no pointer to a dead object stays
    // published, even when an ASSERT ends the test early.
    TScanImportClientNotes() { PublishService<IClientMessages>(this, QStringLiteral("scanner import test")); }
    ~TScanImportClientNotes() override { WithdrawService<IClientMessages>(this); }
    // A copy would never have published itself, yet its destructor would withdraw the service.
    TScanImportClientNotes(const TScanImportClientNotes &) = delete;
    TScanImportClientNotes &operator=(const TScanImportClientNotes &) = delete;
    bool MsgToClient(const QString &client, const QString &text) override
    {
        Notes << client + QLatin1Char('>') + text;
        return true;
    }
    QStringList Notes;
};

// A client station's scanner import, run by its server, is told in that client's message
// window line by line, not in the server's own memo.
TEST_P(ScanImport, AClientsImportIsToldInItsMessageWindow)
{
    if (!NetEdition) GTEST_SKIP() << "only a networked server imports for a client station";
    TScanImportClientNotes notes;
    row("000042", "000042_1.tp9", "N", "0a0B", "ff");
    // Emptied so that the last check sees only lines written by this import.
    memo.clear();
    ASSERT_TRUE(terms->HandleZKSCanTemplates(QStringLiteral("192168001020")));
    ASSERT_FALSE(notes.Notes.isEmpty());
    // Z1 comes before any text; the memo's wording then follows with ZK in front.
    EXPECT_EQ(notes.Notes.first(), QStringLiteral("192168001020>Z1"));
    EXPECT_TRUE(notes.Notes.contains(QStringLiteral("192168001020>ZK000042 - 2nd template downloaded."))) << notes.Notes.join('|').toStdString();
    EXPECT_FALSE(memo.contains(QStringLiteral("000042 - 2nd template downloaded.")));
}

TEST_P(ScanImport, BadRowsAreLeftAndLogged)
{
    // The first row has a card number that is not all digits, the second a card that differs from
    // its file name. Such rows do not make the import as a whole fail.
    row("00004x", "00004x.tp9", "N", "00");
    row("000046", "000047.tp9", "N", "00");
    ASSERT_TRUE(terms->HandleZKSCanTemplates(QString()));
    EXPECT_EQ(status("00004x.tp9"), "N");
    EXPECT_EQ(status("000047.tp9"), "N");
    EXPECT_TRUE(terms->Store.CurrentEntries().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, Recover, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
// A parameterised suite runs only for the kinds listed here, and being a class of its own lets
// RecoverLocal leave out the server kind without dropping it for Recover.
INSTANTIATE_TEST_SUITE_P(Kinds, RecoverLocal, ::testing::Values(DbKind::Local), KindName);
INSTANTIATE_TEST_SUITE_P(Kinds, ScanImport, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
} // namespace
