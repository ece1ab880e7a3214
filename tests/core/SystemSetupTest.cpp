/*
 * Checks the four-part security code and its file, the setup logic that saves this code together
 * with the API login, and the server settings that act through hooks passed in by the caller. The
 * fixture gives each test a local database with the station schema. Results are read back from
 * where the program keeps them: the globals, the files in the test folder and the database
 * entries. Because the globals outlive a test, they are put back at its end.
 */
#include "TestSupport.h"

#include "core/Globals.h"
#include "core/IPSecurityCode.h"
#include "core/IniSettings.h"
#include "core/Schema.h"
#include "core/StationDb.h"
#include "core/SystemSetup.h"

#include <QDir>
#include <QFile>
#include <QTimer>

namespace {

// Connects before creating the schema, which needs the open database. A failed assertion in SetUp
// keeps the test body from running, so no test works on a half-built database.
class SysSetupTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        DBType = QStringLiteral("P");
        DBFolder.clear();
        db.ConnectLocal();
        ASSERT_TRUE(CreateStationSchema(db));
    }
    void TearDown() override
    {
        IPSecurityCode = QStringLiteral("00000000");
        NetEdition = false;
    }
    QString entry(const QString &name) { return db.DBIni_Read(QStringLiteral("-"), QStringLiteral("ZEZUR"), name, QStringLiteral("<none>")); }
    StationDb db;
};

TEST_F(SysSetupTest, CodeWrittenAndReadBack)
{
    WriteIPSecurityCode(1, 2, 3, 4);
    // Each part takes two characters, so 1, 2, 3, 4 gives eight: 01020304.
    EXPECT_EQ(IPSecurityCode, QStringLiteral("01020304"));
    const QByteArray line = folder.read(QLatin1String(SecurityCodeFileName)).trimmed();
    // The file does not hold the eight characters alone but a line of 1024 hexadecimal ones, from
    // which the reader below must recover the four parts.
    ASSERT_EQ(line.size(), 1024);
    for (const char c : line) EXPECT_TRUE(QByteArray("0123456789ABCDEF").contains(c));
    std::array<quint8, 4> code{};
    ReadIPSecurityCode(code);
    EXPECT_EQ(code, (std::array<quint8, 4>{1, 2, 3, 4}));
    // Both ends of a byte's range, 255 and 0, survive the round trip, and the second write
    // replaces the first. The mask pads each part to three places with blanks, so 16 becomes "
    // 16".
    WriteIPSecurityCode(255, 0, 171, 16);
    ReadIPSecurityCode(code);
    EXPECT_EQ(code, (std::array<quint8, 4>{255, 0, 171, 16}));
    EXPECT_EQ(SecurityCodeMaskText(code), QStringLiteral("255-  0-171- 16"));
}

TEST_F(SysSetupTest, NetworkedEditionCopiesTheFileToTheServerFolder)
{
    QDir(folder.path()).mkdir(QStringLiteral("Server"));
    folder.write(QStringLiteral("Server/DiRod.Exe"), "x");
    // The copy is made inside WriteIPSecurityCode, so the edition and the server folder have to be
    // in place before the call.
    NetEdition = true;
    WriteIPSecurityCode(9, 8, 7, 6);
    EXPECT_EQ(folder.read(QStringLiteral("Server/") + QLatin1String(SecurityCodeFileName)), folder.read(QLatin1String(SecurityCodeFileName)));
}

TEST_F(SysSetupTest, OkChecksTheApiLoginAfterTheCode)
{
    TSysSetup setup(db);
    // Load comes before any click. With no login stored yet it shows a code of zeros and a default
    // ID, and sets the placeholder that stands for an unchanged password.
    setup.Load();
    EXPECT_EQ(setup.CodeText, QStringLiteral("  0-  0-  0-  0"));
    EXPECT_EQ(setup.ApiID, QStringLiteral("ZEZUR"));
    EXPECT_EQ(setup.Placeholder.size(), 5);

    // A short ID: the code is written, both entries stay as they were.
    EXPECT_EQ(setup.Button1Click(QStringLiteral("  1-  2-  3-  4"), QStringLiteral("abc"), QStringLiteral("password1")),
              QStringLiteral("Valid ID length: 4 to 15 characters."));
    EXPECT_EQ(IPSecurityCode, QStringLiteral("01020304"));
    EXPECT_EQ(entry(QStringLiteral("ID")), QStringLiteral("<none>"));
    EXPECT_EQ(entry(QStringLiteral("PW")), QStringLiteral("<none>"));
    // The ID passes this time, its seven characters lying within 4 to 15; the refusal comes from
    // the five-character password.
    EXPECT_EQ(setup.Button1Click(QStringLiteral("  1-  2-  3-  4"), QStringLiteral("apiuser"), QStringLiteral("short")),
              QStringLiteral("Valid Password length 8 to 15 characters."));

    // An empty result means accepted. The blanks around the ID are cut off before it is stored.
    EXPECT_EQ(setup.Button1Click(QStringLiteral("  1-  2-  3-  4"), QStringLiteral(" apiuser "), QStringLiteral("password1")), QString());
    EXPECT_EQ(entry(QStringLiteral("ID")), QStringLiteral("apiuser"));
    const QString digest = entry(QStringLiteral("PW"));
    // The password is stored as its digest, 32 characters in lower case, not as typed.
    EXPECT_EQ(digest, ApiPasswordDigest(QStringLiteral("password1")));
    EXPECT_EQ(digest.size(), 32);
    EXPECT_EQ(digest, digest.toLower());
    // The untouched placeholder keeps the stored password.
    EXPECT_EQ(setup.Button1Click(QStringLiteral("  1-  2-  3-  4"), QStringLiteral("apiuser2"), setup.Placeholder), QString());
    EXPECT_EQ(entry(QStringLiteral("ID")), QStringLiteral("apiuser2"));
    // The placeholder has five characters and would fail the minimum of eight, so its acceptance
    // shows that it is recognised before the length is checked.
    EXPECT_EQ(entry(QStringLiteral("PW")), digest);
}

TEST_F(SysSetupTest, BadCodePartsAreRefusedBeforeAnythingIsWritten)
{
    TSysSetup setup(db);
    setup.Load();
    // A letter, a number above 255 and a blank part. The login is valid each time, so only the
    // code can cause the refusal, and no file may be left behind.
    for (const char *mask : {"  1-  x-  3-  4", "256-  0-  0-  0", "   -  0-  0-  0"}) {
        EXPECT_FALSE(setup.Button1Click(QLatin1String(mask), QStringLiteral("apiuser"), QStringLiteral("password1")).isEmpty()) << mask;
        EXPECT_FALSE(QFile::exists(folder.file(QLatin1String(SecurityCodeFileName)))) << mask;
    }
}

TEST_F(SysSetupTest, ServerSettingsSwitchesAuditsAndWebStartFailure)
{
    // Both switches start off because a click acts only on a change of state.
    IniCfg.WebServer.WebEnabled = false;
    IniCfg.WebServer.WebControl = false;
    QStringList audit, ws;
    bool startOk = false, synced = false;
    // The first hook records each command and succeeds for 'E' only, as startOk stays false:
    // switching the web server on sends 'S' and fails.
    TQVSvrSettings s({[&](QChar c) { ws << QString(c); return c == QLatin1Char('E') || startOk; }, nullptr,
                      [&](const QString &to, const QString &subject, const QString &body, std::function<void(bool)> done) {
                          // Taken for any address; the outcome comes later, as the sender's does.
                          const bool ok = to == QLatin1String("a@b.c") && subject == QLatin1String("QuiVas Test") &&
                                          body.startsWith(QLatin1String("This is a test - "));
                          // False means the mail was not even taken. The callback is then never
                          // called, so the click itself has to report the failure.
                          if (to == QLatin1String("refused")) return false;
                          QTimer::singleShot(10, [done, ok] { done(ok); });
                          return true;
                      },
                      [&](const QString &a, const QString &t) { audit << a + QLatin1Char('|') + t; }, [&] { return synced; }});
    EXPECT_EQ(s.CheckBox1Click(true), QStringLiteral("Error starting Tiny Web Server."));
    // The failed start does not take the switch back: it stays on in memory and in the INI file,
    // and is audited below.
    EXPECT_TRUE(IniCfg.WebServer.WebEnabled);
    EXPECT_EQ(ReadFromZWINIni(QLatin1Char('S'), QStringLiteral("Web Server"), QStringLiteral("WebEnabled"), QString()), QStringLiteral("1"));
    EXPECT_EQ(s.CheckBox1Click(true), QString()); // no change, nothing done
    s.CheckBox2Click(true);
    s.CheckBox2Click(false);
    EXPECT_EQ(audit, (QStringList{QStringLiteral("Web Enable|Set to 1"), QStringLiteral("Web Control|Set to 1"),
                                  QStringLiteral("Web Control|Set to 0")}));
    EXPECT_EQ(ws, QStringList{QStringLiteral("S")});
    // The test mail's answer comes when the send has ended, not inside the click.
    QStringList shown;
    const auto show = [&shown](const QString &r) { shown << r; };
    s.Email_BtnClick(QStringLiteral(" a@b.c "), show);
    s.Email_BtnClick(QStringLiteral("x@y.z"), show);
    EXPECT_TRUE(shown.isEmpty());
    // The callbacks come from 10 ms timers and need a running event loop. Waiting for both also
    // keeps them from writing to shown after it has gone.
    ASSERT_TRUE(PumpUntil([&] { return shown.size() == 2; }));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Success!"), QStringLiteral("Failed!")}));
    s.Email_BtnClick(QStringLiteral("refused"), show);
    EXPECT_EQ(shown.last(), QStringLiteral("Failed!"));
    EXPECT_EQ(s.Sync_BtnClick(), QStringLiteral("Failed !"));
    synced = true;
    EXPECT_EQ(s.Sync_BtnClick(), QStringLiteral("Sync !"));
    IniCfg.WebServer.WebEnabled = false;
    IniCfg.WebServer.WebControl = false;
}

} // namespace
