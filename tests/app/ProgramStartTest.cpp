/*
 * Checks how the station program starts: how its command line is read, what each stage of form
 * creation sets, logs and shows, and how a start that cannot go on ends. The command-line tests
 * call the parser with a fixed time. The form tests write settings files into a scratch program
 * folder, run FormCreate and then look at the global settings, the log, the collected message
 * boxes and the database. These globals, the test clock and the message list are shared by the
 * whole process, so a guard in the fixture puts them back after each form test. Files must be in
 * place before FormCreate runs, and some tests remove the log between runs because they find lines
 * by position or by count. One test starts the real executable, and those that need PostgreSQL are
 * skipped or cut short where no server is configured.
 */
#include "skin/plug/StationSkinPlug.h"
#include "ScratchServerDb.h"
#include "net/station/plug/MessageChannelPlug.h"
#include "TestSupport.h"

#include "core/CommandLine.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "app/KamuWinMain.h"
#include "host/InstallerRegistry.h"
#include "core/TextScramblers.h"
#include "core/TypedServices.h"
#include "comm/trans/TransLookup.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/MessageBox.h"
#include "platform/SingleInstance.h"

#include <QTcpServer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTcpServer>
#include <QUuid>

namespace {
// Fixed present for the parser and the test clock. Launch tokens made from it carry 12120941, and
// copies of damaged files carry 20261212-094130. Changing it means changing those literals too.
const QDateTime kNow(QDate(2026, 12, 12), QTime(9, 41, 30));

// Builds the value that follows /WEP: two leading characters, a mark, day, month, hour and minute,
// then the items, all scrambled. For kNow and "|anna|secret|Site2" the plain text is
// "xxHJV12120941|anna|secret|Site2". The stamp has no seconds, so a token is told apart by the
// minute only.
QString WepToken(const QDateTime &at, const QString &rest)
{
    return Scr(QStringLiteral("xxHJV") + FormatDateTime(QStringLiteral("ddmmhhnn"), at) + rest);
}

// Restores the start-up globals a creation run changes.
struct GlobalsGuard {
    // The initialisers copy the globals when the guard is constructed, so the guard has to exist
    // before FormCreate runs. IntlMode is not among them, and a test that turns it on has to turn
    // it off itself.
    bool std_ = StdEdition, net = NetEdition, cst = CommStationRole, hidden = HiddenLaunch, token = TokenLaunch;
    QString db = DBType, folder = DBFolder, user = CurUserID, role = StationRole, edition = EditionName;
    // Runs even when an ASSERT leaves the test early, so a failing start does not pass its edition
    // or user on to the next test.
    ~GlobalsGuard()
    {
        StdEdition = std_; NetEdition = net; CommStationRole = cst; HiddenLaunch = hidden; TokenLaunch = token;
        DBType = db; DBFolder = folder; CurUserID = user; StationRole = role; EditionName = edition;
        MsgBox::SetResponder(nullptr);
        // Taking the list also empties it. Messages nobody looked at would otherwise be counted by
        // the next test that expects exactly one.
        MsgBox::TakeShown();
        // Tests that set or advance the clock rely on this and do not release it themselves.
        TestClock::Release();
    }
};
}

// Each switch fixes three flags together, so every row checks all three. /cst brings the networked
// edition with it, and /KMW is neither the standard nor the networked edition.
TEST(CommandLine, EditionSwitches)
{
    // Switches are matched without regard to case, hence /cst beside /CST and the lower-case /zqp.
    // No switch and an unknown switch both end as the standard edition.
    struct Case { QStringList params; bool std_, net, cst; } cases[] = {
        {{}, true, false, false},           {{"/cst"}, false, true, true}, {{"/CST"}, false, true, true},
        {{"/ZQW"}, true, false, false},     {{"/zqp"}, false, true, false}, {{"/KMW"}, false, false, false},
        {{"/unknown"}, true, false, false},
    };
    for (const auto &c : cases) {
        const TLaunchOptions o = ParseCommandLine(c.params, kNow);
        EXPECT_EQ(o.StdEdition, c.std_) << c.params.join(' ').toStdString();
        EXPECT_EQ(o.NetEdition, c.net) << c.params.join(' ').toStdString();
        EXPECT_EQ(o.CommStationRole, c.cst) << c.params.join(' ').toStdString();
    }
}

TEST(CommandLine, LaunchTokens)
{
    // The items after the stamp are split at "|" into user, password and settings name, in that
    // order. A token launch leaves the edition at standard.
    TLaunchOptions o = ParseCommandLine({"/WEP", WepToken(kNow, "|anna|secret|Site2")}, kNow);
    EXPECT_TRUE(o.TokenLaunch);
    EXPECT_EQ(o.CurUserID, "anna");
    EXPECT_EQ(o.LaunchPassword, "secret");
    EXPECT_EQ(o.LaunchIniName, "Site2");
    EXPECT_TRUE(o.StdEdition);

    // Made a minute ago: ignored.
    o = ParseCommandLine({"/WEP", WepToken(kNow.addSecs(-60), "|anna|secret|Site2")}, kNow);
    EXPECT_FALSE(o.TokenLaunch);
    EXPECT_TRUE(o.CurUserID.isEmpty());

    // Two items only: a token launch that presets nothing.
    o = ParseCommandLine({"/WEP", WepToken(kNow, "|anna|secret")}, kNow);
    EXPECT_TRUE(o.TokenLaunch);
    EXPECT_TRUE(o.CurUserID.isEmpty());

    // Malformed tokens never break the start.
    for (const QString &bad : {QString(), QStringLiteral("zz"), QString(300, QLatin1Char('\xff')), QStringLiteral("%%%")}) {
        o = ParseCommandLine({"/WEP", bad}, kNow);
        EXPECT_FALSE(o.TokenLaunch);
        o = ParseCommandLine({bad}, kNow);
        EXPECT_FALSE(o.HiddenLaunch);
    }
    // The switch is the last parameter, so there is no value after it to read.
    o = ParseCommandLine({"/WEP"}, kNow);
    EXPECT_FALSE(o.TokenLaunch);

    // Hidden launch: "RKD" + ddmm at characters 3 to 9, the user at 11 to 22.
    o = ParseCommandLine({Scr(QStringLiteral("xxRKD1212-  operator7   "))}, kNow);
    EXPECT_TRUE(o.HiddenLaunch);
    EXPECT_EQ(o.CurUserID, "operator7");
    // 1112 is 11 December in day-month order, one day before kNow. At 09:41 yesterday's token is
    // no longer taken.
    o = ParseCommandLine({Scr(QStringLiteral("xxRKD1112-operator7"))}, kNow);
    EXPECT_FALSE(o.HiddenLaunch);
}

// A hidden-launch token names its day only: one made in the last seconds of a day is still
// taken just after midnight, and no other day's token ever is.
TEST(CommandLine, HiddenTokenAcrossMidnight)
{
    auto at = [](int y, int m, int d, int h, int n, int sec) { return QDateTime(QDate(y, m, d), QTime(h, n, sec)); };
    // The grace lasts for the first minute of the new day: 00:00:59 is still taken and 00:01:00 is
    // not. The other refusals are yesterday's token at noon, a token two days old and one dated
    // tomorrow. The row for 31 December checks that the step back by a day also crosses month and
    // year.
    struct Case { QDateTime made, presented; bool taken; } cases[] = {
        {at(2026, 12, 12, 23, 59, 55), at(2026, 12, 13, 0, 0, 3), true},
        {at(2026, 12, 12, 23, 59, 55), at(2026, 12, 13, 0, 0, 59), true},
        {at(2026, 12, 31, 23, 59, 58), at(2027, 1, 1, 0, 0, 2), true},
        {at(2026, 12, 12, 23, 59, 55), at(2026, 12, 13, 0, 1, 0), false},
        {at(2026, 12, 12, 10, 0, 0), at(2026, 12, 13, 12, 0, 0), false},
        {at(2026, 12, 11, 23, 59, 59), at(2026, 12, 13, 0, 0, 10), false},
        {at(2026, 12, 13, 0, 0, 1), at(2026, 12, 12, 23, 59, 59), false},
    };
    for (const auto &c : cases) {
        // Only day and month go into the token, so the time in c.made decides nothing beyond the
        // date. The user is not padded to 12 characters here, and a shorter tail has to be read as
        // well.
        const QString token = Scr("xxRKD" + FormatDateTime("ddmm", c.made) + "-operator7");
        const TLaunchOptions o = ParseCommandLine({token}, c.presented);
        const std::string what = (c.made.toString() + " at " + c.presented.toString()).toStdString();
        EXPECT_EQ(o.HiddenLaunch, c.taken) << what;
        // A refused token must not preset its user either, otherwise the login would start with a
        // name from a stale token.
        EXPECT_EQ(o.CurUserID, c.taken ? "operator7" : "") << what;
    }
}

// Adds the guard to the scratch program folder of the base class. As a member it is built before
// the test body, while the globals still have their earlier values, and restores them once the
// body is over.
class FormCreateTest : public ProgramFolderTest {
protected:
    GlobalsGuard guard;
};

TEST_F(FormCreateTest, SingleStationStartLines)
{
    TKamuWinMain form;
    // The first entry stands for the program name, as in argv. Switches and tokens start at the
    // second.
    ASSERT_TRUE(form.FormCreate({"kamuwin"}));
    EXPECT_EQ(EditionName, "Zarv.Win");
    // "P" is the single-station kind, logged as "Paradox Database". Its tables are in station.db,
    // which other tests here open with the SQLite driver.
    EXPECT_EQ(DBType, "P");
    EXPECT_EQ(form.HelpFile(), "ZarvWin.Hlp");
    EXPECT_EQ(form.ApplicationTitle(), "Zarv.Win Access Manager");
    const QStringList lines = folder.logLines();
    // The checks below index the first three lines, so a shorter log has to stop the test here.
    ASSERT_GE(lines.size(), 3);
    // An empty time-stamped line, then the start line.
    EXPECT_EQ(lines[0].size(), QStringLiteral("dd/mm/yy hh:mm:ss  ").size());
    EXPECT_TRUE(lines[0].endsWith("  "));
    EXPECT_TRUE(lines[1].endsWith("  Zarv.Win Manager 2.1.2.10 Started.")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith("  Paradox Database"));
}

TEST_F(FormCreateTest, NetworkedAndPlainEditions)
{
    {
        TKamuWinMain form;
        form.FormCreate({"kamuwin", "/ZQP"});
        EXPECT_EQ(DBType, "S");
        EXPECT_TRUE(folder.logLines()[1].endsWith("  QuiVas 2.1.2.10 Started."));
        EXPECT_TRUE(form.VisibleMenuItems().contains("Acknowledge Alarm"));
    }
    // The second start would add to the same log, and index 1 would still be the start line of the
    // first edition. The first form is already gone at this point because its block has ended.
    QFile::remove(folder.file(LogFileName));
    TKamuWinMain plain;
    plain.FormCreate({"kamuwin", "/KMW"});
    EXPECT_EQ(EditionName, "KamuWIN");
    EXPECT_EQ(plain.HelpFile(), "kamuwin.hlp");
    EXPECT_TRUE(folder.logLines()[1].endsWith("  KamuWIN Manager 2.1.2.10 Started."));
}

TEST_F(FormCreateTest, IniKeysBeforeTheDatabase)
{
    // The value SQL ends up as the one-letter kind "S", just as the value S does in the
    // launch-token test. The delay of -3 seconds must count as no delay, which is seen by its log
    // line being absent.
    folder.write("Zarvwin.ini", "[Database]\r\nDBType=SQL\r\nNetDir=/tmp/net\r\n[Folders]\r\nDatabase=/data/x\r\n"
                                "[Server]\r\nStartUpDelaySec=-3\r\n");
    // Stands in for the server connection: it counts the call and reports success, so the start
    // goes on with kind "S" without a server.
    struct SqlForm : TKamuWinMain {
        int connects = 0;
        bool SQLDB_Connect(bool) override { ++connects; return true; }
    } form;
    form.FormCreate({"kamuwin"});
    EXPECT_EQ(DBType, "S");
    EXPECT_EQ(NetFileDir, "/tmp/net");
    // The folder is written without a closing slash and gets one, because file names are appended
    // to DBFolder directly.
    EXPECT_EQ(DBFolder, "/data/x/");
    // One start must connect once. A second call would mean that a later step opens the server
    // again.
    EXPECT_EQ(form.connects, 1);
    for (const QString &l : folder.logLines()) EXPECT_FALSE(l.contains("StartUp Delay"));
}

TEST_F(FormCreateTest, FailingStepEndsTheProgramWithItsNumber)
{
    // Empties the list first, so that the single message counted below is known to come from this
    // start.
    MsgBox::TakeShown();
    // The exception is thrown in the middle of creation. FormCreate has to catch it, call
    // CloseDatabases and return false instead of letting it out to the caller.
    struct FailingForm : TKamuWinMain {
        bool closed = false;
        void BuildOutputPointList() override { throw StationError("output table damaged"); }
        void CloseDatabases() override { closed = true; }
    } form;
    EXPECT_FALSE(form.FormCreate({"kamuwin"}));
    // The step counter stays where the exception was thrown, and the same 28 appears in the
    // message and in the log. Adding or renumbering creation steps changes all three expectations.
    EXPECT_EQ(form.CreateStep(), 28);
    EXPECT_TRUE(form.closed);
    const QList<MsgBox::Request> shown = MsgBox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, "System Exception 28, Program Terminate. \routput table damaged");
    // The log text joins "System Exception" and the reason with nothing between them, while the
    // message box puts a carriage return there.
    EXPECT_TRUE(folder.logLines().last().endsWith("  Error 28 : System Exceptionoutput table damaged"));
}

TEST_F(FormCreateTest, PendingSoftwareUpdateHandsOver)
{
    // The update is looked for with AutoUpdate switched on and the marker file "_$SWU" in the
    // program folder. The marker's content plays no part here: it is empty.
    folder.write("Zarvwin.ini", "[System]\r\nAutoUpdate=1\r\n");
    folder.write("_$SWU", "");
    TKamuWinMain form;
    EXPECT_FALSE(form.FormCreate({"kamuwin"}));
    EXPECT_TRUE(form.ExitRequested());
    const QStringList lines = folder.logLines();
    // Exactly two lines: the start stops before it writes the empty line and the start line that
    // begin a normal log.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("  ** Software Update Found."));
    // Error 2 is the system's "file not found": the scratch folder holds no updater to run. The
    // program still asks to exit, so a failed hand-over does not turn into a normal start.
    EXPECT_TRUE(lines[1].endsWith("  <RunThis>: Failed to run, error 2"));
}

namespace {
// A service a library of the test asks for, which no installer of the station publishes.
struct IStartCheckProbe {
    // The message and the log are searched for this text, so the literal in the test has to change
    // along with it.
    static constexpr const char *ServiceName = "IStartCheckProbe";
    virtual ~IStartCheckProbe() = default;
};
} // namespace

// The creation stops, once the installers have installed, when a library asks for a service
// that nobody publishes: the message and the log name the interface and who asks for it. With
// a publisher the same station starts.
TEST_F(FormCreateTest, AServiceNobodyPublishesEndsTheCreationNamingIt)
{
    struct TProbeCase {
        const char *Name;
        bool Published;
    } const cases[] = {{"no publisher", false}, {"published", true}};
    for (const TProbeCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Needs and published services are kept outside the form, for the whole process. Clearing
        // them first makes each case depend only on what it registers itself.
        ClearTypedServices();
        // Has to come before FormCreate, since that is where needs are compared with what has been
        // published.
        NeedService<IStartCheckProbe>(QStringLiteral("a test library"));
        // Declared outside the form's block, because its address is published and the form must
        // not outlive it.
        struct TProbe : IStartCheckProbe {
        } probe;
        if (c.Published) PublishService<IStartCheckProbe>(&probe, QStringLiteral("the test"));
        MsgBox::TakeShown();
        QFile::remove(folder.file(LogFileName));
        {
            TKamuWinMain form;
            EXPECT_EQ(form.FormCreate({"kamuwin"}), c.Published);
            EXPECT_EQ(form.ExitRequested(), !c.Published);
            // A creation that ends closes through the libraries' stop what they opened.
            EXPECT_EQ(form.Installers().StepsTaken().contains(QStringLiteral("companion links: companion views freed")), !c.Published);
        }
        const QString named = QStringLiteral("IStartCheckProbe (asked by a test library)");
        bool told = false;
        // Looks for the name in any message instead of expecting exactly one, so the check rests
        // only on whether this service was reported.
        for (const MsgBox::Request &r : MsgBox::TakeShown()) told = told || r.text.contains(named);
        bool logged = false;
        for (const QString &l : folder.logLines()) logged = logged || l.contains(named);
        EXPECT_EQ(told, !c.Published);
        EXPECT_EQ(logged, !c.Published);
        // Without this the unmet need and the pointer to a probe that is about to go would reach
        // the next test's start.
        ClearTypedServices();
    }
}

namespace {
// A part a library of the test needs, which no installer of the station makes.
struct TStartCheckPart {
    int Unused = 0;
};
} // namespace

// The creation stops, once the installers have installed, when a part somebody needs was made
// by none of them: the message and the log name the part and who needs it, and what the
// creation opened is closed again. With the part made the same station starts, and the parts
// the station itself needs are all there.
TEST_F(FormCreateTest, APartNobodyMakesEndsTheCreationNamingIt)
{
    struct TPartCase {
        const char *Name;
        bool Made;
    } const cases[] = {{"nobody makes it", false}, {"made", true}};
    for (const TPartCase &c : cases) {
        SCOPED_TRACE(c.Name);
        MsgBox::TakeShown();
        QFile::remove(folder.file(LogFileName));
        // Declared before the form, so the part whose address is handed over lives longer than the
        // form that holds it.
        TStartCheckPart part;
        {
            TKamuWinMain form;
            // The need is registered on this form's own plug, before FormCreate checks it. Unlike
            // the typed services there is nothing to clear between the two cases.
            form.Plug().NeedPart<TStartCheckPart>(QStringLiteral("start check part"), QStringLiteral("a test library"));
            if (c.Made) form.Plug().SetPart(&part);
            EXPECT_EQ(form.FormCreate({"kamuwin"}), c.Made);
            EXPECT_EQ(form.ExitRequested(), !c.Made);
            EXPECT_EQ(form.Installers().StepsTaken().contains(QStringLiteral("companion links: companion views freed")), !c.Made);
            // One missing part in the first case is the test's own, which shows that the station's
            // own needs were met even though the start was refused. With the part made the list
            // must be empty.
            EXPECT_TRUE(form.Plug().MissingParts().size() == (c.Made ? 0 : 1)) << form.Plug().MissingParts().join(", ").toStdString();
        }
        const QString named = QStringLiteral("start check part (needed by a test library)");
        bool told = false;
        for (const MsgBox::Request &r : MsgBox::TakeShown()) told = told || r.text.contains(named);
        bool logged = false;
        for (const QString &l : folder.logLines()) logged = logged || l.contains(named);
        EXPECT_EQ(told, !c.Made);
        EXPECT_EQ(logged, !c.Made);
    }
}

TEST_F(FormCreateTest, RandomSkinWhenTheNumberIsOutOfRange)
{
    // The two numbers just outside the valid range of 1 to 9.
    for (const char *no : {"0", "10"}) {
        folder.write("Zarvwin.ini", QByteArray("[Options]\r\nUseSkin=1\r\nSkinNo=") + no + "\r\n");
        TKamuWinMain form;
        form.FormCreate({"kamuwin"});
        // The number is drawn at random, so only its range can be checked. What was loaded is then
        // compared with the store item for that number.
        EXPECT_GE(form.Part<TStationSkin>()->Number, 1);
        EXPECT_LE(form.Part<TStationSkin>()->Number, 9);
        EXPECT_FALSE(form.Part<TStationSkin>()->Data.Empty());
        EXPECT_FALSE(form.Part<TStationSkin>()->Data.SkinName.isEmpty());
        EXPECT_FALSE(form.Part<TStationSkin>()->Data.SkinStream().isEmpty());
        // Skin numbers count from 1 and store items from 0, so number 3 is Item(2).
        EXPECT_EQ(form.Part<TStationSkin>()->Data.SkinStream(), form.Part<TStationSkin>()->Store.Store().Item(form.Part<TStationSkin>()->Number - 1).Data());
        EXPECT_TRUE(form.Part<TStationSkin>()->Data.Active());
    }
}

// A skin file named in the settings is loaded in place of a built-in one; a file that is not
// there leaves the program unskinned, logged and without a message.
TEST_F(FormCreateTest, SkinFileFromTheSettings)
{
    TSkinStore store;
    FillBuiltInSkins(store);
    // Item(9) is the tenth built-in skin, which no number from 1 to 9 reaches. Finding its bytes
    // in the form therefore shows that they came from the file and not from SkinNo.
    folder.write("blue.skn", store.Store().Item(9).Data());
    {
        // SkinNo=3 is valid on its own and would give Item(2), so this also checks that the file
        // goes before the number.
        folder.write("Zarvwin.ini", "[Options]\r\nUseSkin=1\r\nSkinNo=3\r\nSkinFile=blue.skn\r\n");
        TKamuWinMain form;
        form.FormCreate({"kamuwin"});
        EXPECT_FALSE(form.Part<TStationSkin>()->Data.Empty());
        EXPECT_EQ(form.Part<TStationSkin>()->Data.SkinStream(), store.Store().Item(9).Data());
        EXPECT_TRUE(form.Part<TStationSkin>()->Data.Active());
    }
    {
        // The file is missing and no number is given. The start must neither fall back to a
        // built-in skin nor stop.
        folder.write("Zarvwin.ini", "[Options]\r\nUseSkin=1\r\nSkinFile=gone.skn\r\n");
        MsgBox::TakeShown();
        TKamuWinMain form;
        form.FormCreate({"kamuwin"});
        EXPECT_TRUE(form.Part<TStationSkin>()->Data.Empty());
        // Nothing to wear: the plain look, not a skin switched on with nothing in it.
        EXPECT_FALSE(form.Part<TStationSkin>()->Data.Active());
        EXPECT_TRUE(logHas(folder, "<SetSkinFile> no skin file"));
        EXPECT_TRUE(logHas(folder, "<Skin> the chosen skin could not be read, the plain look is used"));
        EXPECT_TRUE(MsgBox::TakeShown().isEmpty());
    }
}

// The real program, twice, in one program folder.
TEST_F(FormCreateTest, SecondCopyIsRefusedUnlessAllowed)
{
    // The child processes get the scratch folder as their program folder and a Qt platform that
    // needs no display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("STATION_HOME", folder.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // A new scope for each run keeps the lock apart from a station, or another run of this test,
    // on the same machine.
    const QString scope = QUuid::createUuid().toString(QUuid::Id128);
    env.insert("STATION_INSTANCE_SCOPE", scope);
    // The test process needs the scope too: it calls IsRunning itself and would otherwise look for
    // the lock under another name.
    qputenv("STATION_INSTANCE_SCOPE", scope.toLatin1());
    // Each copy that gets past the check writes its start line early in its creation.
    const auto created = [this] {
        int n = 0;
        for (const QString &l : folder.logLines()) n += l.endsWith(" Started.");
        return n;
    };

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(STATION_KAMUWIN_PATH, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // Waits for the lock and not just for the process, because a second copy started before the
    // first holds it would not be refused. The check that follows also relies on the start line
    // being in the log by the time the lock is seen.
    ASSERT_TRUE(PumpUntil([] { return SingleInstanceLock::IsRunning("TDummyDIRodForm"); }, 30000));
    ASSERT_EQ(created(), 1) << folder.logLines().join("\n").toStdString();

    QProcess second;
    second.setProcessEnvironment(env);
    // Started as another edition on purpose: the lock covers the program folder's station whatever
    // its switches are. The refusal is reported on standard error, and the exit status is still 0.
    second.start(STATION_KAMUWIN_PATH, {"/cst"});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("Application Already Running."));
    EXPECT_EQ(created(), 1); // refused before its creation

    // Either marker file alone lifts the refusal, so each is tried by itself and removed before
    // the next.
    for (const char *marker : {"_MULTI_", "_$$99_"}) {
        folder.write(marker, "");
        // The log keeps growing over the whole test, so each pass compares with its own count: 1
        // becomes 2 for the first marker and 2 becomes 3 for the second.
        const int before = created();
        QProcess third;
        third.setProcessEnvironment(env);
        third.start(STATION_KAMUWIN_PATH, {});
        ASSERT_TRUE(third.waitForStarted(10000));
        // It runs: its creation starts while the first copy still holds the lock.
        EXPECT_TRUE(PumpUntil([&] { return created() == before + 1 || third.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(created(), before + 1) << marker << " should let a second copy run";
        EXPECT_EQ(third.state(), QProcess::Running) << marker;
        EXPECT_FALSE(third.readAllStandardError().contains("Application Already Running."));
        // A copy that was let in runs on until it is stopped. It is ended here so that the next
        // pass again has only the first copy beside it.
        third.kill();
        third.waitForFinished(5000);
        QFile::remove(folder.file(marker));
    }
    first.kill();
    first.waitForFinished(5000);
    qunsetenv("STATION_INSTANCE_SCOPE");
}

TEST_F(FormCreateTest, StartUpServicesOnLocalTables)
{
    folder.write("Zarvwin.ini", "[Interface]\r\nStoreFolder=" + folder.path().toLatin1() + "\r\n");
    // Only the first line counts, with its blanks trimmed: "  ST042  " becomes "ST042" and
    // "second" is ignored.
    folder.write("Store.Dat", "  ST042  \r\nsecond\r\n");
    TKamuWinMain form;
    ASSERT_TRUE(form.FormCreate({"kamuwin"}));
    EXPECT_EQ(form.StoreCode, "ST042");
    // The lift-controller list is made once, from the readers whose type names a lift controller.
    EXPECT_TRUE(form.RunSQL("select * from faccrdr", {}, true) || form.Db().Query1.Active());
    // Inserted after the start, so the loaders have to be called again by hand. Of the three
    // entries only 1234 is taken, filled up to six digits as 001234. The exact 000000 and the
    // empty one are skipped.
    ASSERT_TRUE(form.RunSQL("insert into rdrmain (Tag_Name, Controller_Type, Pin_Entry0, Pin_Entry1, Pin_Entry2) "
                            "values ('Lift1', 'OV40L', '1234', '000000', '')",
                            {}, false));
    form.LoadPINEntry();
    EXPECT_EQ(PinEntryList, QStringList({"001234"}));
    form.CheckCardPIN();
    // There are no cards yet, so none has a PIN of its own and the flag comes on.
    EXPECT_TRUE(form.AllPinDefault);
    // The start was recorded in the month audit table.
    ASSERT_TRUE(form.RunSQL("select ACode, ADesc from AUD" + FormatDateTime("yymm", Now()), {}, true));
    EXPECT_EQ(form.Db().Query1.FieldByName("ACode").AsString(), "Manager Started");
    EXPECT_EQ(form.Db().Query1.FieldByName("ADesc").AsString(), "Ver 2.1.2.10");
}

TEST_F(FormCreateTest, FreshDatabasesOfBothKindsReachTheEndTwice)
{
    // The end marker is a level-10 trace.
    folder.write("Zarvwin.ini", "[Options]\r\nDebug=11\r\n");
    // The networked edition reads this file instead of Zarvwin.ini, so the trace level is set in
    // both.
    folder.write("ZarvPro.ini", "[Options]\r\nDebug=11\r\n");
    // Counts the rows of two tables that a first start fills. Equal counts after a second start
    // show that the starting rows were not inserted again.
    auto countRows = [](TKamuWinMain &f) {
        f.RunSQL("select count(*) from trcode", {}, true);
        const int codes = f.Db().Query1.Fields(0).AsInteger();
        f.RunSQL("select count(*) from sysopr", {}, true);
        return QPair<int, int>(codes, f.Db().Query1.Fields(0).AsInteger());
    };
    // One complete run: the form is destroyed on return, so the next call opens the database
    // afresh. The end marker must be the last log line, which shows that no step ended the
    // creation early.
    auto start = [&](const QStringList &args) {
        TKamuWinMain form;
        EXPECT_TRUE(form.FormCreate(args));
        EXPECT_TRUE(folder.logLines().last().endsWith("  KMain.FCr.End")) << folder.logLines().join("\n").toStdString();
        return countRows(form);
    };
    const auto localFirst = start({"kamuwin"});
    EXPECT_GT(localFirst.first, 0);
    EXPECT_EQ(localFirst.second, 1);
    // Same folder, same database: the pair must match the first start exactly, including the
    // single operator.
    EXPECT_EQ(start({"kamuwin"}), localFirst);

    // The single-station half has already run. Without a configured server the rest is skipped on
    // a developer's machine, but goes on where CI is set, so a missing server shows up there.
    if (PostgresConnInfo().isEmpty() && !qEnvironmentVariableIsSet("CI")) GTEST_SKIP() << "no PostgreSQL server configured";
    ScratchServerDb server(folder);
    const auto serverFirst = start({"kamuwin", "/ZQP"});
    EXPECT_GT(serverFirst.first, 0);
    EXPECT_EQ(serverFirst.second, 1);
    EXPECT_EQ(start({"kamuwin", "/ZQP"}), serverFirst);
}

TEST_F(FormCreateTest, ProgramFolderThatCannotBeWrittenEndsWithAClearMessage)
{
    MsgBox::TakeShown();
    // Two folder levels that do not exist, so nothing can be written where the program expects its
    // folder.
    qputenv("STATION_HOME", (folder.path() + "missing/deeper").toLocal8Bit());
    TKamuWinMain form;
    EXPECT_FALSE(form.FormCreate({"kamuwin"}));
    const QList<MsgBox::Request> shown = MsgBox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    // Step 0: the start fails before the first numbered step, and the text still has the form of
    // any other failing step.
    EXPECT_TRUE(shown[0].text.startsWith("System Exception 0, Program Terminate. \r")) << shown[0].text.toStdString();
    EXPECT_TRUE(shown[0].text.contains("missing/deeper")) << shown[0].text.toStdString();
}

// A file that is there but cannot be used is told apart from a first start: the start ends
// (and with it the program, with exit status 1), the message and the log name the file and
// what to do, a copy of an empty or damaged file is kept beside it under a dated name, and
// the file itself is left as it was found, never replaced by an empty store or defaults.
TEST_F(FormCreateTest, UnusableFilesAtStartEndItNamedWithACopyKept)
{
    // The name of a kept copy contains the date and time, so the clock has to stand still for it
    // to be predicted.
    TestClock::Set(kNow);
    {
        // A normal start makes a genuine station.db to damage later. The block closes it before
        // its bytes are read.
        TKamuWinMain form;
        ASSERT_TRUE(form.FormCreate({"kamuwin"}));
    }
    const QByteArray store = folder.read("station.db");
    // More than two pages of 4096 bytes, so there is something after the first page to overwrite.
    ASSERT_GT(store.size(), 8192);
    QByteArray noise;
    // A simple generator with a fixed seed, wrapping in 32 bits, so that every run uses the same
    // bytes and a failure can be repeated.
    quint32 x = 12345;
    for (int i = 0; i < 4000; ++i) {
        x = x * 1103515245u + 12345u;
        noise += char(x >> 16);
    }
    // The first page (the list of tables) whole, every other page overwritten.
    QByteArray brokenPages = store;
    // The file header stays whole, so the file is still recognised as a database and the damage
    // only shows when later pages are read. The 4000 bytes of noise repeat: offset 4096 takes
    // noise[96].
    for (qsizetype i = 4096; i < brokenPages.size(); ++i) brokenPages[i] = noise[i % noise.size()];
    struct Case {
        const char *what;
        const char *file;
        QByteArray bytes;
        bool readOnly;
        // An empty text means that the reason comes from the database itself. The test then looks
        // for "malformed" and skips the comparisons of file bytes.
        const char *said; // after "The <kind> <path> cannot be used: "
        bool kept;
    };
    // Only the read-only row keeps no copy: its content is good and only the access is wrong, so
    // the message asks for access rights and not for a backup.
    const Case cases[] = {
        {"empty data file", "station.db", QByteArray(), false, "it is empty (0 bytes).", true},
        {"data file of random bytes", "station.db", noise, false, "it is not a data file of the station.", true},
        {"data file with damaged pages", "station.db", brokenPages, false, "", true},
        {"read-only data file", "station.db", store, true, "it is read-only, so no transaction could be stored.", false},
        {"empty settings file", "Zarvwin.ini", QByteArray(), false, "it is empty (0 bytes).", true},
        {"settings file of random bytes", "Zarvwin.ini", noise, false, "it holds bytes that are not text.", true},
        {"settings file without a section", "Zarvwin.ini", "ScanningOn=1\r\nDebug=3\r\n", false, "it holds no section of settings.", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The patterns also catch kept copies and database side files of the case before. Write
        // permission is given back first, because a read-only file cannot be deleted on every
        // platform.
        for (const QString &f : QDir(folder.path()).entryList({"station.db*", "Zarvwin.ini*"}, QDir::Files)) {
            QFile::setPermissions(folder.file(f), QFile::ReadOwner | QFile::WriteOwner);
            QFile::remove(folder.file(f));
        }
        // The good store is put back before the case's own file is written over it or beside it.
        // In the settings cases the data file is therefore sound, and the settings file is the
        // only reason to stop.
        folder.write("station.db", store);
        folder.write(c.file, c.bytes);
        const QString path = folder.file(c.file);
        if (c.readOnly) QFile::setPermissions(path, QFile::ReadOwner);
        const bool settings = QString(c.file).endsWith(".ini");
        MsgBox::TakeShown();
        {
            TKamuWinMain form;
            EXPECT_FALSE(form.FormCreate({"kamuwin"}));
        }
        const QList<MsgBox::Request> shown = MsgBox::TakeShown();
        ASSERT_EQ(shown.size(), 1);
        const QString text = shown[0].text;
        const QString start = QString("The %1 %2 cannot be used: ").arg(settings ? "settings file" : "data file", path);
        EXPECT_TRUE(text.contains(start + c.said)) << text.toStdString();
        if (!*c.said) EXPECT_TRUE(text.contains("malformed")) << text.toStdString();
        // The advice must fit the cause: restore or remove for an empty or damaged file, access
        // rights for a read-only one.
        EXPECT_TRUE(text.contains(c.kept ? "Restore the file from a backup, or remove it to start with a new one" : "Give the station's account read and write access to it"))
            << text.toStdString();
        EXPECT_TRUE(folder.logLines().join('\n').contains(start)) << folder.logLines().join('\n').toStdString();
        const QString kept = path + ".damaged-20261212-094130";
        EXPECT_EQ(QFile::exists(kept), c.kept);
        if (c.kept) {
            EXPECT_TRUE(text.contains("A copy of it was kept as " + kept + ".")) << text.toStdString();
            // (A store found damaged once open may have been written to since.)
            if (*c.said) EXPECT_EQ(folder.read(QFileInfo(kept).fileName()), c.bytes);
            // A copy may hold the station's data, so group and others must not be able to read it.
            EXPECT_EQ(QFile::permissions(kept) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
        }
        if (*c.said) EXPECT_EQ(folder.read(c.file), c.bytes) << "the file is left as it was";
        // A second refused start keeps no second copy.
        if (c.kept && *c.said) {
            // One minute later a new copy would be named 20261212-094230 and show up as a second
            // file. Finding one file means that the earlier copy was recognised.
            TestClock::Advance(60000);
            TKamuWinMain again;
            EXPECT_FALSE(again.FormCreate({"kamuwin"}));
            MsgBox::TakeShown();
            EXPECT_EQ(QDir(folder.path()).entryList({QString(c.file) + ".damaged-*"}, QDir::Files).size(), 1);
            // The next case again expects a copy stamped 094130.
            TestClock::Set(kNow);
        }
    }
    // The way out the message names: without the file the start is a first one again.
    QFile::remove(folder.file("Zarvwin.ini"));
    folder.write("station.db", store);
    TKamuWinMain form;
    EXPECT_TRUE(form.FormCreate({"kamuwin"}));
}

TEST_F(FormCreateTest, DatabaseKindComesFromTheSingleStationFileEvenAfterALaunchToken)
{
    folder.write("Zarvwin.ini", "[Database]\r\nDBType=S\r\n");
    // Names the other database kind on purpose. If the kind were read from the file named in the
    // token, DBType would be "P".
    folder.write("Site2.ini", "[Database]\r\nDBType=P\r\n");
    struct SqlForm : TKamuWinMain {
        bool SQLDB_Connect(bool) override { return true; }
    } form;
    // FormCreate takes the time from the clock, so the clock must stand in the same minute as the
    // token.
    TestClock::Set(kNow);
    form.FormCreate({"kamuwin", "/WEP", WepToken(kNow, "|anna|secret|Site2")});
    EXPECT_TRUE(TokenLaunch);
    EXPECT_EQ(DBType, "S");
    // The settings name from the token is in use, as the title shows, although the database kind
    // came from Zarvwin.ini.
    EXPECT_EQ(form.windowTitle(), "Zarv.Win (Site2)");
}

// The companion program makes the token at 23:59:58; the station reads it after midnight.
TEST_F(FormCreateTest, HiddenLaunchMadeBeforeMidnightStartsAfterIt)
{
    TestClock::Set(QDateTime(QDate(2026, 12, 12), QTime(23, 59, 58)));
    // The user is filled up to the 12 characters of its place at 11 to 22, so the plain text is
    // "xxRKD1212-operator7   ".
    const QString token = Scr("xxRKD" + FormatDateTime("ddmm", Now()) + "-" + QString("operator7").leftJustified(12));
    // The clock counts in milliseconds: 5000 moves 23:59:58 to 00:00:03 on the 13th, inside the
    // first minute in which yesterday's token is taken.
    TestClock::Advance(5000);
    TKamuWinMain form;
    form.FormCreate({"kamuwin", token});
    EXPECT_TRUE(HiddenLaunch);
    EXPECT_EQ(CurUserID, "operator7");
}

TEST_F(FormCreateTest, ClosingDatesTheDayTableAndASameDayStartTakesItBack)
{
    // The day's table is named "TR" with year, month and day, TR261212 on 12 December 2026.
    const QString dated = "TR" + FormatDateTime("yymmdd", Date());
    // Looks into the file over a connection of its own, after the form has gone, so it sees what
    // was really stored.
    auto tables = [this] {
        QSqlDatabase probe = QSqlDatabase::addDatabase("QSQLITE", "probe");
        probe.setDatabaseName(folder.file("station.db"));
        probe.open();
        const QStringList names = probe.tables();
        probe.close();
        // Qt wants no QSqlDatabase object to refer to a connection when it is removed. Assigning
        // an empty one drops the last reference, and the name "probe" is free for the next call.
        probe = QSqlDatabase();
        QSqlDatabase::removeDatabase("probe");
        return names;
    };
    {
        TKamuWinMain form;
        ASSERT_TRUE(form.FormCreate({"kamuwin"}));
        ASSERT_TRUE(form.RunSQL("insert into \"Trans\" (SeqNo, \"Card No\") values (1, '000123')", {}, false));
        // Closing the form is what renames "Trans" to the dated name. Merely destroying it does
        // not, as the second block shows.
        form.close();
    }
    QStringList names = tables();
    EXPECT_TRUE(names.contains(dated)) << names.join(' ').toStdString();
    EXPECT_FALSE(names.contains("Trans"));
    {
        TKamuWinMain form;
        ASSERT_TRUE(form.FormCreate({"kamuwin"}));
        ASSERT_TRUE(form.RunSQL("select \"Card No\" from \"Trans\"", {}, true));
        EXPECT_EQ(form.Db().Query1.FieldByName("Card No").AsString(), "000123");
    }
    // The second form went without close(), so the table taken back at its start still has its
    // working name and the dated one is gone.
    names = tables();
    EXPECT_TRUE(names.contains("Trans"));
    EXPECT_FALSE(names.contains(dated));
}

TEST_F(FormCreateTest, MasterUnitListsOfTheFingerprintFamilies)
{
    folder.write("Zarvwin.ini", "[ZKFP]\r\nMasterF8=M0\r\nMasterF8List=A1, B2,,C3,\r\n[OV8KS]\r\nMaster=K0\r\nMaster8KSList= X , Y\r\n");
    TKamuWinMain form;
    ASSERT_TRUE(form.FormCreate({"kamuwin"}));
    // The two families split their lists differently. This one cuts at the commas only: the blank
    // in " B2" and the empty item between two commas stay, but the comma at the end adds no item.
    EXPECT_EQ(form.F8MasterList, QStringList({"A1", " B2", "", "C3"}));
    // Here the blanks around each item are trimmed: " X , Y" gives X and Y.
    EXPECT_EQ(form.OV8KSMasterList, QStringList({"X", "Y"}));
    // The single master keys end up empty although the file sets M0 and K0, so code that runs
    // later has to use the lists.
    EXPECT_TRUE(IniCfg.ZKFP.MasterF8.isEmpty());
    EXPECT_TRUE(IniCfg.OV8KS.Master.isEmpty());
}

TEST_F(FormCreateTest, NetworkedServerRunsItsCreationStepsInOrder)
{
    SKIP_WITHOUT_POSTGRES();
    ScratchServerDb server(folder);
    folder.write("ZarvPro.ini", "[Server]\r\nCSMode=S\r\n[Options]\r\nDebug=11\r\n");
    {
        // A first start makes the tables; the site then names its server address.
        TKamuWinMain first;
        ASSERT_TRUE(first.FormCreate({"kamuwin", "/ZQP"}));
        // The address is stored in the settings table and not in the file, so only the second
        // start can read it.
        ASSERT_TRUE(first.RunSQL("insert into zw_ini values ('-', 'Server', 'IPAddress', '10.1.2.3')", {}, false));
    }
    // Notes the name of each creation step as it is reached and, except in Queue_InitDone, calls
    // the base class so that the step still does its work. The number at the front of a note is
    // the creation step it belongs to.
    struct Recording : TKamuWinMain {
        // Has to be set before FormCreate, because Queue_InitDone reads the log through it.
        const TempProgramFolder *f = nullptr;
        QStringList steps;
        // Adds a mark to a step once the menus have the networked layout, so the recorded list
        // also shows between which steps that layout is applied.
        QString menus() const
        {
            return VisibleMenuItems().contains("Tree View Panel") && HiddenMenuItems().contains("Reindex") ? " (SQL menus)" : "";
        }
        void GetAutoDialList() override
        {
            steps << "12 auto-dial list" + menus();
            TKamuWinMain::GetAutoDialList();
        }
        void LoadPINEntry() override
        {
            steps << "14 PIN entries" + menus();
            TKamuWinMain::LoadPINEntry();
        }
        void LoadDBIni() override
        {
            steps << "15 settings table";
            TKamuWinMain::LoadDBIni();
        }
        void Queue_InitDone() override
        {
            // Also records whether the line naming the server role was already in the log when the
            // done list was reached.
            steps << "15 done list" + QString(f->logLines().filter("QuiVas Server").isEmpty() ? "" : " after the role line");
        }
        void CreateIORunList() override
        {
            steps << "31 point list";
            TKamuWinMain::CreateIORunList();
        }
        void BuildAlarmPointList() override
        {
            steps << "31 alarm points";
            TKamuWinMain::BuildAlarmPointList();
        }
        void BuildOutputPointList() override
        {
            steps << "31 output points";
            TKamuWinMain::BuildOutputPointList();
        }
        void CheckLiftController() override
        {
            steps << "31 lift controllers";
            TKamuWinMain::CheckLiftController();
        }
        bool Zantrel_GetStoreCode() override
        {
            // Captures title and message target at the moment of the call. The target must still
            // be empty here, because it is filled in the step after.
            steps << "34 store code, title " + ApplicationTitle() + ", message target '" + Part<TMessagePlug>()->ClientTarget.Host + "'";
            return TKamuWinMain::Zantrel_GetStoreCode();
        }
    } form;
    form.f = &folder;
    // The first start ran in the same role and logged it too. With that log left in place, "after
    // the role line" would hold whatever the order.
    QFile::remove(folder.file(LogFileName));
    ASSERT_TRUE(form.FormCreate({"kamuwin", "/ZQP"}));
    // The exact order is the point of this test, as later steps use what earlier ones load. The
    // menus change between 12 and 14, and the settings table is read before the lists are built.
    EXPECT_EQ(form.steps, QStringList({"12 auto-dial list", "14 PIN entries (SQL menus)", "15 settings table",
                                       "15 done list after the role line", "31 point list", "31 alarm points",
                                       "31 output points", "31 lift controllers",
                                       "34 store code, title QuiVas Server, message target ''"}));
    EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(form.ApplicationTitle(), "QuiVas Server");
    // 35: a server points the message channel at its own address without connecting.
    EXPECT_EQ(form.Part<TMessagePlug>()->ClientTarget.Host, "10.1.2.3");
    EXPECT_EQ(form.Part<TMessagePlug>()->ClientTarget.Port, 9012);
    // No listener exists: the target is only set, and the channel has not been opened.
    EXPECT_EQ(form.Part<TMessagePlug>()->Listener, nullptr);
    const QStringList lines = folder.logLines();
    EXPECT_FALSE(lines.filter("SQL Database").isEmpty());
    EXPECT_TRUE(lines.last().endsWith("  KMain.FCr.End")) << lines.join("\n").toStdString();
    // Every table the creation steps read is there.
    EXPECT_TRUE(lines.filter("<RunSQL>").isEmpty()) << lines.join("\n").toStdString();
}

TEST_F(FormCreateTest, ServerDatabaseWhereTheLoginMayNotMakeTables)
{
    SKIP_WITHOUT_POSTGRES();
    ScratchServerDb server(folder);
    folder.write("ZarvPro.ini", "[Server]\r\nCSMode=S\r\n[Options]\r\nDebug=11\r\n");
    {
        // The first start runs as the owner and makes the complete set of tables, from which one
        // table and one index are then taken away.
        TKamuWinMain owner;
        ASSERT_TRUE(owner.FormCreate({"kamuwin", "/ZQP"}));
    }
    // The administrator keeps the right to make tables and indexes; the station's login
    // may read and write rows only. One table the station would make is missing.
    const QString role = server.AddRole();
    // Every role belongs to "public", so the right has to be withdrawn there. Taking it from the
    // new role alone would change nothing.
    server.ExecInDatabase("revoke create on schema public from public");
    server.ExecInDatabase("drop table cond_crd");
    server.ExecInDatabase("drop index trans_card_key");
    // Covers only the tables that exist now, so it has to come after the owner's start and after
    // the drop.
    server.ExecInDatabase("grant select, insert, update, delete on all tables in schema public to " + role);
    // Further starts log in as the limited role through the lines added at the end of the
    // connection file.
    folder.write("ZarvPro.dbc", folder.read("ZarvPro.dbc") + "\nUser=" + role.toUtf8() + "\nPassword=pw\n");
    // The owner's start logged lines too, and the searches below must see only those of the
    // limited login.
    QFile::remove(folder.file(LogFileName));
    MsgBox::TakeShown();

    TKamuWinMain form;
    ASSERT_TRUE(form.FormCreate({"kamuwin", "/ZQP"}));
    EXPECT_TRUE(MsgBox::TakeShown().isEmpty());
    const QStringList lines = folder.logLines();
    EXPECT_TRUE(lines.last().endsWith("  KMain.FCr.End")) << lines.join("\n").toStdString();
    // What could not be made is logged; nothing that exists was asked for again.
    EXPECT_FALSE(lines.filter("tables not made: cond_crd").isEmpty()) << lines.join("\n").toStdString();
    EXPECT_FALSE(lines.filter("index trans_card_key not made").isEmpty()) << lines.join("\n").toStdString();
    // The pattern matches a create statement for an index with any other name than trans_card_key.
    // Existing indexes must therefore not have been asked for again, since each would have been
    // refused with "must be owner".
    EXPECT_TRUE(lines.filter("must be owner").filter(QRegularExpression("create index if not exists (?!trans_card_key)")).isEmpty())
        << lines.join("\n").toStdString();
    // The same for tables: cond_crd is the only one whose create statement may appear in the log.
    EXPECT_TRUE(lines.filter(QRegularExpression("create table if not exists (?!cond_crd)")).isEmpty()) << lines.join("\n").toStdString();
    // The station works with the tables there are, as that login.
    ASSERT_TRUE(form.RunSQL("select current_user as u", {}, true));
    EXPECT_EQ(form.Db().Query1.FieldByName("u").AsString(), role);
    EXPECT_TRUE(form.RunSQL("insert into cards (staff_number, card_number, name) values ('S1', '000001', 'Ann')", {}, false));
    EXPECT_TRUE(form.RunSQL("select name from cards where card_number='000001'", {}, true));
}

TEST_F(FormCreateTest, UnknownServerUserEndsTheStartWithTheMessageAndTheWayOut)
{
    SKIP_WITHOUT_POSTGRES();
    ScratchServerDb server(folder);
    // The server can be reached but does not know this user, so the failure is in the login and
    // not in the connection.
    folder.write("ZarvPro.dbc", folder.read("ZarvPro.dbc") + "\nUser=no_such_station_user\n");
    MsgBox::TakeShown();
    TKamuWinMain form;
    EXPECT_FALSE(form.FormCreate({"kamuwin", "/ZQP"}));
    const QList<MsgBox::Request> shown = MsgBox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    // The message has to name the lines and the file to correct, and it must be the only message
    // shown.
    EXPECT_TRUE(shown[0].text.contains("User= and Password= lines in ZarvPro.dbc")) << shown[0].text.toStdString();
    EXPECT_FALSE(folder.logLines().filter("login file ZarvPro.tab").isEmpty());
}

TEST_F(FormCreateTest, Utf8DataFolderAndLanguageFile)
{
    const QString data = folder.path() + QString::fromUtf8("données");
    ASSERT_TRUE(QDir().mkpath(data));
    // The settings file is written as UTF-8 bytes, with \xC3\xA9 for "é", while the language file
    // is created under its Unicode name. Both must lead to the same file.
    folder.write("Zarvwin.ini", "[Folders]\r\nDatabase=" + data.toUtf8() +
                                    "\r\n[Options]\r\nInternational=1\r\nLanguageFile=lang\xC3\xA9.txt\r\n");
    // Each line holds a text number, the original text and its translation.
    folder.write(QString::fromUtf8("langé.txt"), "53,Ver,Versión,\r\n374,Manager Started,Gestión iniciada,\r\n");
    TKamuWinMain form;
    ASSERT_TRUE(form.FormCreate({"kamuwin"}));
    EXPECT_EQ(DBFolder, data + "/");
    EXPECT_TRUE(QFile::exists(data + "/station.db"));
    EXPECT_TRUE(IntlMode);
    EXPECT_EQ(GetIText(374), QString::fromUtf8("Gestión iniciada"));
    ASSERT_TRUE(form.RunSQL("select ACode, ADesc from AUD" + FormatDateTime("yymm", Now()), {}, true));
    // Audit rows are written in the chosen language. The code is text 374, and the description
    // joins text 53, "Versión", with the version number.
    EXPECT_EQ(form.Db().Query1.FieldByName("ACode").AsString(), QString::fromUtf8("Gestión iniciada"));
    EXPECT_EQ(form.Db().Query1.FieldByName("ADesc").AsString(), QString::fromUtf8("Versión 2.1.2.10"));
    EXPECT_TRUE(folder.logLines().filter("<RunSQL>").isEmpty()) << folder.logLines().join("\n").toStdString();
    // The guard does not restore this flag, and later tests expect untranslated texts.
    IntlMode = false;
}

TEST_F(FormCreateTest, PinEntriesCardPinsAndLiftControllersAsTheStartLoadsThem)
{
    TKamuWinMain form;
    ASSERT_TRUE(form.FormCreate({"kamuwin"}));
    ASSERT_TRUE(form.RunSQL("insert into rdrmain (Tag_Name, Controller_Type, Pin_Entry0, Pin_Entry1, Pin_Entry2, Pin_Entry3) "
                            "values ('R1', 'OV4500', '000000', '0', ' 12 ', '')", {}, false));
    // The two types differ only in the case of the last letter. Only OV40L contains "0L", so Lift2
    // must not reach the list.
    ASSERT_TRUE(form.RunSQL("insert into rdrmain (Tag_Name, Controller_Type) values ('Lift1', 'OV40L'), ('Lift2', 'OV40l')", {}, false));
    form.LoadPINEntry();
    // Only the exact "000000" and empty entries are skipped; "0" is a code of its own.
    EXPECT_EQ(PinEntryList, QStringList({"000000", "000012"}));
    // An entry that is no number is skipped (logged); the entries after it still count.
    ASSERT_TRUE(form.RunSQL("insert into rdrmain (Tag_Name, Pin_Entry0, Pin_Entry1) values ('R3', '12a4', '77')", {}, false));
    form.LoadPINEntry();
    // A second load does not add the earlier codes again. 12a4 is left out, and 77 from the same
    // reader still arrives as 000077.
    EXPECT_EQ(PinEntryList, QStringList({"000000", "000012", "000077"}));
    EXPECT_FALSE(folder.logLines().filter("<LoadPINEntry>'12a4' is not a valid integer value").isEmpty());

    // Card PINs: counted as written; a count that cannot be had leaves the flag off.
    form.CheckCardPIN();
    EXPECT_TRUE(form.AllPinDefault);
    ASSERT_TRUE(form.RunSQL("insert into cards (staff_number, card_number, pin) values ('S1', '000001', '1234')", {}, false));
    form.CheckCardPIN();
    EXPECT_FALSE(form.AllPinDefault);
    ASSERT_TRUE(form.RunSQL("delete from cards", {}, false));
    // With the table under another name the count fails, which is the case to be checked. It gets
    // its name back below.
    ASSERT_TRUE(form.RunSQL("alter table cards rename to cards_away", {}, false));
    // Switched on by hand, so that finding it off shows that the failed count cleared it and not
    // that it was never set.
    form.AllPinDefault = true;
    form.CheckCardPIN();
    EXPECT_FALSE(form.AllPinDefault);
    ASSERT_TRUE(form.RunSQL("alter table cards_away rename to cards", {}, false));

    // The lift-controller list is made once, from the types that contain "0L".
    ASSERT_TRUE(form.RunSQL("drop table faccrdr", {}, false));
    form.CheckLiftController();
    ASSERT_TRUE(form.RunSQL("select Tag_name from faccrdr", {}, true));
    EXPECT_EQ(form.Db().Query1.RecordCount(), 1);
    EXPECT_EQ(form.Db().Query1.FieldByName("Tag_name").AsString(), "Lift1");
    // OV50L contains "0L" and would qualify, but the table exists by now, so the second call adds
    // nothing and the count stays 1.
    ASSERT_TRUE(form.RunSQL("insert into rdrmain (Tag_Name, Controller_Type) values ('Lift3', 'OV50L')", {}, false));
    form.CheckLiftController();
    ASSERT_TRUE(form.RunSQL("select count(*) from faccrdr", {}, true));
    EXPECT_EQ(form.Db().Query1.Fields(0).AsInteger(), 1);
}
