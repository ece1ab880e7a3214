// The shared-view links against real POSIX shared memory, with a companion program's
// stand-in running as a process of its own where the exchange crosses processes.
#include "KindDb.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "comm/commands/UserCommands.h"
#include "comm/poll/LineJobs.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LoginGuard.h"
#include "core/StationDb.h"
#include "core/TextScramblers.h"
#include "net/attendance/ShiftGroups.h"
#include "net/shm/CompanionViews.h"
#include "net/shm/ShmLinks.h"
#include "platform/Clock.h"
#include "platform/SharedMemoryView.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <cstring>

namespace {
// The interfacer's scrambling: each byte XOR its 1-based position, as two hex digits, low
// digit first.
QByteArray HexPosScramble(const QByteArray &plain)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        // Worked for "EI": 'E' is 0x45, XOR 1 gives 0x44 and the digits "44"; 'I' is 0x49, XOR 2
        // gives 0x4B and, low digit first, "B4". The mask keeps the value to one byte once the
        // position passes 255.
        const int v = (static_cast<quint8>(plain[i]) ^ int(i + 1)) & 0xFF;
        out += digits[v & 15];
        out += digits[v >> 4];
    }
    return out;
}

// An interfacer request of the given fields.
QByteArray EiRequest(const QList<QByteArray> &fields)
{
    // The head is "EI", the field count and each field's length, two digits apiece; the fields
    // follow with nothing between them. ADMIN, pw12 and ONSCAN give "EI03050406ADMINpw12ONSCAN". A
    // field has to stay below 100 bytes, because rightJustified pads a longer number but does not
    // cut it, and a third digit would shift all that follows.
    QByteArray text = "EI" + QByteArray::number(fields.size()).rightJustified(2, '0');
    for (const QByteArray &f : fields) text += QByteArray::number(f.size()).rightJustified(2, '0');
    for (const QByteArray &f : fields) text += f;
    return text;
}

// A view of its own for each test, removed afterwards.
struct TestView {
    explicit TestView(const char *what)
    {
        // The counter gives views with the same label different names within one run, and the
        // process id keeps two runs at the same time apart.
        static int n = 0;
        name = QStringLiteral("stationtest.%1.%2.%3").arg(QCoreApplication::applicationPid()).arg(QLatin1String(what)).arg(++n);
        // Kept as a flag because a gtest ASSERT cannot be used in a constructor; the tests assert
        // on it before they touch the view.
        ok = view.Create(name, CompanionViewSize);
    }
    ~TestView() { UnlinkCompanionView(name.toLatin1().constData()); }
    void put(const QByteArray &text)
    {
        // The whole view is cleared first, so nothing of a longer earlier text follows the new
        // one. The text must be no longer than the view, and needs one byte less for an ending
        // zero to remain.
        std::memset(view.data(), 0, view.size());
        std::memcpy(view.data(), text.constData(), std::size_t(text.size()));
    }
    QByteArray text() const { return ReadViewText(&view); }
    QString name;
    SharedMemoryView view;
    bool ok = false;
};

// Runs the stand-in; returns once it has written its text.
struct Partner {
    Partner(const QString &view, const char *mode, const QByteArray &arg)
    {
        process.start(QStringLiteral(STATION_SHMPARTNER_PATH), {view, QLatin1String(mode), QString::fromLatin1(arg)});
        // The partner's first output is its sign that the view has been written or that it has
        // begun. If it cannot start, or stays silent for a minute, started remains false.
        started = process.waitForStarted() && process.waitForReadyRead(60000);
        firstLine = process.readLine().trimmed();
    }
    QByteArray answer()
    {
        // This blocks the test's own thread until the partner exits, so the station's poll that
        // produces the answer has to run before the call.
        process.waitForFinished(60000);
        return process.readAllStandardOutput().trimmed();
    }
    // QProcess kills a program that is still running when it is destroyed, so a test that stops at
    // a failed ASSERT leaves no partner behind.
    QProcess process;
    bool started = false;
    QByteArray firstLine;
};

// The command layer a companion program's controller command goes out through: each command
// is noted as its number and card, on the reader and tables a companion command names, and
// answered as the controller does.
class CompanionCommandSender final : public TCommandSender {
public:
    bool Send_Command(quint8 code, const TReaderTarget &target, const TSendCommandArgs &args) override
    {
        // A command counts as properly named when both ends of the reader range are CTRL001, both
        // ends of the card range are equal and both table names match. Otherwise "elsewhere" is
        // noted, which makes the caller's comparison fail with a readable text.
        const bool named = target.FromReader == QLatin1String("CTRL001") && target.ToReader == QLatin1String("CTRL001") &&
                           args.FromCard == args.ToCard && args.CardTable == QLatin1String("cards") && args.ReaderTable == QLatin1String("rdrmain");
        *Sent << (named ? QStringLiteral("%1:%2").arg(code).arg(args.FromCard) : QStringLiteral("elsewhere ") + target.FromReader);
        return *Answers;
    }
    // Both point at fields of the fixture, so a test can change the controller's answer between
    // two requests. SetUp sets them before a command can arrive, as Send_Command uses them
    // unchecked.
    QStringList *Sent = nullptr;
    const bool *Answers = nullptr;
};

class ShmLinksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        holder = std::make_unique<KindDb>(folder, DbKind::Local, db);
        ASSERT_TRUE(holder->ok());
        sender.Sent = &sent;
        sender.Answers = &controllerAnswers;
        links.Commands = &sender;
        links.Hooks.CardTableName = [] { return QStringLiteral("cards"); };
        links.Hooks.DeleteSendOneCard = [this](bool install, const QString &card, const QString &reader) {
            // An empty reader leaves the last part empty: installing 0000012345 without a reader
            // is noted as "install:0000012345:".
            sent << QStringLiteral("%1:%2:%3").arg(install ? "install" : "delete", card, reader);
            return true;
        };
        links.Hooks.ImportCard = [this](const QString &file) {
            sent << QStringLiteral("import:") + file;
            return true;
        };
        links.Hooks.WriteToAuditTrail = [this](const QString &a, const QString &t) { sent << a + QLatin1Char('/') + t; };
    }
    void addOperator(const QString &id, const QString &password)
    {
        ASSERT_TRUE(holder->exec(QStringLiteral("insert into sysopr(UserID, Password) values (:u, :p)"),
                                 {{QStringLiteral("u"), id}, {QStringLiteral("p"), password}}));
    }
    StationGlobalsGuard guard;
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> holder;
    CompanionCommandSender sender;
    TShmLinks links{db};
    QStringList sent;
    bool controllerAnswers = true;
};
} // namespace

TEST_F(ShmLinksTest, CompanionLibraryCommandsReachTheirCommandNumbers)
{
    TestView v("dll");
    ASSERT_TRUE(v.ok) << v.view.errorText().toStdString();
    links.InterChange = &v.view;
    // Each row gives the request code, the command number the sender must see, what the controller
    // replies and the head of the answer. DC is the row the controller refuses, so it covers
    // "_ZWXX".
    const struct {
        const char *code;
        int commandNo;
        bool controllerTakesIt;
        const char *answerHead;
    } cases[] = {{"PR", 13, true, "_ZWOK"}, {"SC", 5, true, "_ZWOK"}, {"AC", 0, true, "_ZWOK"},
                 {"DC", 1, false, "_ZWXX"}, {"CZ", 17, true, "_ZWOK"}};
    for (const auto &c : cases) {
        sent.clear();
        controllerAnswers = c.controllerTakesIt;
        // Characters 21 to 26 carry the card; the rest is the partner's own.
        const QByteArray request = QByteArray("abc") + c.code + "partner-own-txt" + "123456" + "tail";
        v.put(request);
        // True means that a request was found and answered, not that the controller took it: the
        // refused DC returns true as well.
        EXPECT_TRUE(links.PollInterChange()) << c.code;
        // Comparing the whole list also shows that the command went out exactly once.
        EXPECT_EQ(sent, QStringList{QStringLiteral("%1:123456").arg(c.commandNo)}) << c.code;
        // The answer's head covers the first five characters, that is "abc" and the code;
        // everything from the sixth on comes back unchanged, the card included.
        EXPECT_EQ(v.text(), QByteArray(c.answerHead) + request.mid(5)) << c.code;
    }
}

TEST_F(ShmLinksTest, AnAnsweredOrUnknownRequestIsNotRun)
{
    TestView v("dll");
    ASSERT_TRUE(v.ok);
    links.InterChange = &v.view;
    // Two earlier answers, an unknown code, a text too short to hold a code and an empty view.
    // None may be run or overwritten, since the view may still hold something its partner has yet
    // to read.
    for (const QByteArray &text : {QByteArray("_ZWOK-rest-of-an-earlier-answer-123456"), QByteArray("_ZWXXsomething"),
                                   QByteArray("abcQQxxxxxxxxxxxxxxx123456"), QByteArray("ab"), QByteArray()}) {
        v.put(text);
        EXPECT_FALSE(links.PollInterChange()) << text.toStdString();
        EXPECT_EQ(v.text(), text);
    }
    EXPECT_TRUE(sent.isEmpty()) << sent.join(',').toStdString();
}

TEST_F(ShmLinksTest, CZRequestOfAnotherProcessIsAnsweredInPlace)
{
    TestView v("dll");
    ASSERT_TRUE(v.ok);
    links.InterChange = &v.view;
    const QByteArray request = "001CZ...............004711...";
    Partner partner(v.name, "request", request);
    ASSERT_TRUE(partner.started);
    // "written" has to be seen before the poll, otherwise the station could look at a view that is
    // still empty.
    ASSERT_EQ(partner.firstLine, "written");
    EXPECT_TRUE(links.PollInterChange());
    EXPECT_EQ(partner.answer(), "_ZWOK" + request.mid(5));
    EXPECT_EQ(sent, QStringList{QStringLiteral("17:004711")});
    // The answer itself is not run again on the next tick.
    EXPECT_FALSE(links.PollInterChange());
}

// While the line is taken a request waits its turn: it is not read again meanwhile, nothing
// is sent and its view keeps the request; when its turn comes it runs once and is answered.
TEST_F(ShmLinksTest, ARequestThatWaitsForTheLineRunsOnceInItsTurn)
{
    TestView dll("dll"), intf("intf");
    ASSERT_TRUE(dll.ok && intf.ok);
    links.InterChange = &dll.view;
    links.Interfacer = &intf.view;
    addOperator(QStringLiteral("ADMIN"), QStringLiteral("pw12"));
    // The line stays taken until both requests wait for it.
    bool lineTaken = true;
    TLineJobs line;
    // The job queue asks this before it starts a job, so the local flag decides when the requests
    // get their turn.
    line.LineFree = [&] { return !lineTaken; };
    links.Line = &line;
    const QByteArray request = QByteArray("abcPR") + "partner-own-txt" + "123456" + "tail";
    dll.put(request);
    const QByteArray removal = HexPosScramble(EiRequest({"ADMIN", "pw12", "DELCRD", "0000012345", ""}));
    intf.put(removal);
    // Three ticks over the same two unanswered requests must queue each of them once, hence the
    // two waiting jobs below and not six.
    for (int tick = 0; tick < 3; ++tick) {
        links.PollInterChange();
        links.CheckInterfacer();
    }
    ASSERT_EQ(line.Waiting(), 2);
    EXPECT_TRUE(sent.isEmpty()) << sent.join(',').toStdString();
    EXPECT_EQ(dll.text(), request);
    EXPECT_EQ(intf.text(), removal);
    lineTaken = false;
    line.Kick();
    // An empty queue does not yet mean that the last job has finished, so the wait also asks that
    // none is running.
    ASSERT_TRUE(PumpUntil([&] { return line.Waiting() == 0 && !line.Running(); }));
    // The jobs run in the order the polls queued them: the companion library's request first, then
    // the interfacer's.
    EXPECT_EQ(sent, (QStringList{QStringLiteral("13:123456"), QStringLiteral("delete:0000012345:")}));
    EXPECT_EQ(dll.text(), "_ZWOK" + request.mid(5));
    EXPECT_EQ(intf.text(), "001");
    // Answered views are not run again.
    links.PollInterChange();
    links.CheckInterfacer();
    EXPECT_EQ(line.Waiting(), 0);
    EXPECT_EQ(sent.size(), 2);
}

TEST_F(ShmLinksTest, InterfacerProbeIsAnsweredWithoutAnyOperator)
{
    TestView v("intf");
    ASSERT_TRUE(v.ok);
    links.Interfacer = &v.view;
    // The probe goes in as plain text, not scrambled, and no operator has been added to the
    // database.
    Partner partner(v.name, "request", "_$AL$_");
    ASSERT_TRUE(partner.started);
    links.CheckInterfacer();
    EXPECT_EQ(partner.answer(), "_#OK#_");
}

TEST_F(ShmLinksTest, InterfacerInstallsACardOnAllReaders)
{
    TestView v("intf");
    ASSERT_TRUE(v.ok);
    links.Interfacer = &v.view;
    addOperator(QStringLiteral("ADMIN"), QStringLiteral("pw12"));
    // Field lengths 05, 04, 06, 10 and 00: an empty reader means every reader.
    const QByteArray request = EiRequest({"ADMIN", "pw12", "INSCRD", "0000012345", ""});
    // Checks the builder itself: the first 05 is the number of fields and the second is the length
    // of ADMIN.
    ASSERT_TRUE(request.startsWith("EI0505040610"));
    Partner partner(v.name, "request", HexPosScramble(request));
    ASSERT_TRUE(partner.started);
    EXPECT_TRUE(links.CheckInterfacer());
    EXPECT_EQ(partner.answer(), "001");
    EXPECT_EQ(sent, QStringList{QStringLiteral("install:0000012345:")});
}

TEST_F(ShmLinksTest, InterfacerRequestsThatFailAreAnsweredZero)
{
    TestView v("intf");
    ASSERT_TRUE(v.ok);
    links.Interfacer = &v.view;
    addOperator(QStringLiteral("ADMIN"), QStringLiteral("pw12"));
    // Apart from the broken heads and the import files, each request has one thing wrong. "PW12"
    // differs from the stored password only in case. In "EI03059906" the second length claims 99
    // bytes where 15 follow. Three of the rows are failed logins, fewer than the five that bring a
    // hold; with more of them, later rows could get their "000" for the wrong reason.
    const struct {
        const char *why;
        QByteArray request;
    } cases[] = {
        {"wrong password", EiRequest({"ADMIN", "PW12", "ONSCAN"})},
        {"unknown operator", EiRequest({"NOBODY", "pw12", "ONSCAN"})},
        {"operator text that would widen a built statement", EiRequest({"x' or '1'='1", "x' or '1'='1", "ONSCAN"})},
        {"unknown command", EiRequest({"ADMIN", "pw12", "FORMAT"})},
        {"length past the end", QByteArray("EI03059906ADMINpw12ONSCAN")},
        {"count without lengths", QByteArray("EI99")},
        {"lengths that are not digits", QByteArray("EI01x5ADMIN")},
        {"import file outside the program folder", EiRequest({"ADMIN", "pw12", "IMPCRD", "../../etc/passwd"})},
        {"import without a file", EiRequest({"ADMIN", "pw12", "IMPCRD", ""})},
    };
    for (const auto &c : cases) {
        sent.clear();
        v.put(HexPosScramble(c.request));
        // A refused request still counts as handled: it returns true and gets "000", so the
        // partner is not left waiting.
        EXPECT_TRUE(links.CheckInterfacer()) << c.why;
        EXPECT_EQ(v.text(), "000") << c.why;
        // The audit entry may be written before the file name is judged, so it is allowed here; an
        // "import:" entry would mean that the file was really handed over.
        EXPECT_TRUE(sent.isEmpty() || sent == QStringList{QStringLiteral("Interfacer/Auto Card Import")}) << c.why << ": " << sent.join(',').toStdString();
    }
}

// Every local program shares the interfacer's one way in: five wrong passwords through it
// hold the operator (and the way in), and the right one is answered as wrong until the hold ends.
TEST_F(ShmLinksTest, GuessingThroughTheInterfacerIsHeld)
{
    DebugLevel = 100;
    // The clock is set by hand, so the hold cannot run out while the test works and ends only
    // through the Advance below.
    TestClock::Set(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)));
    TestView v("intf");
    ASSERT_TRUE(v.ok);
    links.Interfacer = &v.view;
    addOperator(QStringLiteral("ADMIN"), QStringLiteral("pw12"));
    // Writes a fresh request over the previous answer and returns what the station put in its
    // place.
    const auto ask = [&](const char *password) {
        v.put(HexPosScramble(EiRequest({"ADMIN", password, "ONSCAN"})));
        links.CheckInterfacer();
        return v.text();
    };
    // Starts as off, so an ONSCAN that got through would show as true.
    ScanningOn = false;
    for (int i = 0; i < TLoginGuard::FreeFailures; ++i) EXPECT_EQ(ask("guess"), "000") << i;
    // The right password gets the same answer as a wrong one, so the caller cannot tell from it
    // that the guess was correct.
    EXPECT_EQ(ask("pw12"), "000");
    EXPECT_TRUE(sent.isEmpty()) << sent.join(',').toStdString();
    EXPECT_FALSE(ScanningOn);
    EXPECT_TRUE(logHas(folder, QStringLiteral("Login: operator ADMIN held 1 s after 5 wrong logins, the last from shared memory on interfacer")));
    TestClock::Advance(TLoginGuard::FirstHoldMs);
    EXPECT_EQ(ask("pw12"), "001");
    EXPECT_TRUE(ScanningOn);
    TestClock::Release();
}

TEST_F(ShmLinksTest, InterfacerCommandsThatSucceed)
{
    TestView v("intf");
    ASSERT_TRUE(v.ok);
    links.Interfacer = &v.view;
    addOperator(QStringLiteral("ADMIN"), QStringLiteral("pw12"));
    folder.write(QStringLiteral("cards.txt"), "x");
    // scanning: the station's polling after the request; a switch finds it the other way
    // round, any other request leaves it as it was.
    const struct {
        // The blanks around READER1 are dropped before the hook sees it, and the import hook
        // receives the file's full path in the program folder, after the audit entry.
        QByteArray request;
        QStringList steps;
        bool scanning;
    } cases[] = {
        {EiRequest({"ADMIN", "pw12", "OFSCAN"}), {}, false},
        {EiRequest({"ADMIN", "pw12", "ONSCAN"}), {}, true},
        {EiRequest({"ADMIN", "pw12", "DELCRD", "123456", " READER1 "}), {QStringLiteral("delete:123456:READER1")}, true},
        {EiRequest({"ADMIN", "pw12", "IMPCRD", "cards.txt"}),
         {QStringLiteral("Interfacer/Auto Card Import"), QStringLiteral("import:") + folder.file(QStringLiteral("cards.txt"))}, false},
    };
    for (const auto &c : cases) {
        sent.clear();
        ScanningOn = c.scanning;
        // Only OFSCAN and ONSCAN contain "SCAN". For them the state starts reversed: OFSCAN
        // expects false, so it starts at true, and a request that did nothing would fail the last
        // check.
        if (c.request.contains("SCAN")) ScanningOn = !c.scanning;
        v.put(HexPosScramble(c.request));
        EXPECT_TRUE(links.CheckInterfacer());
        EXPECT_EQ(v.text(), "001") << c.request.toStdString();
        EXPECT_EQ(sent, c.steps);
        EXPECT_EQ(ScanningOn, c.scanning) << c.request.toStdString();
    }
}

TEST_F(ShmLinksTest, NetworkedStationComparesTheDecodedPasswordInUpperCase)
{
    NetEdition = true;
    StdEdition = false;
    // The password is stored encoded here and in mixed case, and "SECRET" must match it. This
    // differs from the plainly stored passwords of the other tests, where "PW12" is refused for
    // "pw12". The fields go straight to ProcessInterfacer, without a view.
    addOperator(QStringLiteral("ADMIN"), EncID(QStringLiteral("Secret")));
    EXPECT_TRUE(links.ProcessInterfacer({QStringLiteral("ADMIN"), QStringLiteral("SECRET"), QStringLiteral("ONSCAN")}));
    EXPECT_FALSE(links.ProcessInterfacer({QStringLiteral("ADMIN"), QStringLiteral("other"), QStringLiteral("ONSCAN")}));
}

TEST(InterfacerFields, DecodesAtMostTenFields)
{
    QList<QByteArray> fields;
    for (int i = 0; i < 12; ++i) fields << QByteArray::number(i);
    // The head announces 12 fields, "0" to "11". The first ten are kept, so the last one is "9",
    // and the surplus does not make the request invalid.
    const std::optional<QStringList> decoded = DecodeInterfacerFields(EiRequest(fields));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), 10);
    EXPECT_EQ(decoded->last(), QStringLiteral("9"));
    EXPECT_FALSE(DecodeInterfacerFields("XX01" "02ab"));
    // A count of zero is a valid request with an empty list, which differs from the missing value
    // returned for a text without the "EI" head.
    EXPECT_EQ(DecodeInterfacerFields("EI00"), QStringList{});
}

// Seeded: a failure names its seed and repeats.
TEST(InterfacerFields, FuzzedRequestsNeverReadPastTheirText)
{
    for (quint32 seed = 1; seed <= 3000; ++seed) {
        QRandomGenerator rnd(seed);
        QByteArray text = "EI";
        const int len = int(rnd.bounded(80));
        // Two bytes in three are digits, so that counts and lengths often parse and the decoder
        // gets as far as cutting out fields; the others can be any byte.
        for (int i = 0; i < len; ++i) text += rnd.bounded(3) ? char('0' + rnd.bounded(10)) : char(rnd.bounded(256));
        const std::optional<QStringList> fields = DecodeInterfacerFields(text);
        if (!fields) continue;
        qsizetype total = 0;
        for (const QString &f : *fields) total += f.size(); // at most one character per byte
        // Fields that together hold more characters than the text has bytes would mean that
        // something beyond its end was read.
        EXPECT_LE(total, text.size()) << "seed " << seed;
        EXPECT_LE(fields->size(), 10) << "seed " << seed;
    }
}

TEST_F(ShmLinksTest, FuzzedViewTextsAreAnsweredOrLeftAlone)
{
    TestView v("fuzz");
    ASSERT_TRUE(v.ok);
    links.Interfacer = &v.view;
    links.InterChange = &v.view;
    addOperator(QStringLiteral("ADMIN"), QStringLiteral("pw12"));
    for (quint32 seed = 1; seed <= 400; ++seed) {
        QRandomGenerator rnd(seed);
        QByteArray plain = "EI";
        const int len = int(rnd.bounded(60));
        for (int i = 0; i < len; ++i) plain += rnd.bounded(2) ? char('0' + rnd.bounded(10)) : char(rnd.bounded(256));
        // Half the texts go in scrambled, so that they unscramble to an "EI" head, and half as
        // they are.
        v.put(rnd.bounded(2) ? HexPosScramble(plain) : plain);
        links.CheckInterfacer();
        const QByteArray after = v.text();
        // A request left alone is at most its scrambled form, two digits for each byte: 30 plain
        // bytes leave no more than 60 characters.
        EXPECT_TRUE(after == "000" || after == "001" || after.size() <= 2 * plain.size()) << "seed " << seed;
        // The same view as a companion library's request: never a crash.
        links.PollInterChange();
    }
    // A view filled to its last byte without an end.
    std::memset(v.view.data(), 'Z', v.view.size());
    // With no ending zero in the view, the length of the view itself has to stop the reading.
    EXPECT_EQ(v.text().size(), qsizetype(CompanionViewSize));
    EXPECT_FALSE(links.CheckInterfacer());
    EXPECT_FALSE(links.PollInterChange());
}

TEST_F(ShmLinksTest, APartnerWritingWhileTheStationPollsDoesNotUpsetIt)
{
    TestView v("flood");
    ASSERT_TRUE(v.ok);
    IniCfg.Options.Interfacer = true;
    IniCfg.Options.UseZwinDLL = true;
    IniCfg.Options.ZWTMS = true;
    StdEdition = true;
    // All three links share the one view the partner keeps writing to, so each poll may meet a
    // text that is meant for another link or is only half written.
    links.Interfacer = links.InterChange = links.Attendance = &v.view;
    Partner partner(v.name, "flood", "300");
    ASSERT_TRUE(partner.started);
    ASSERT_EQ(partner.firstLine, "started");
    // At most 300 records are put in, well below the 999 the buffer holds, so a full buffer plays
    // no part here.
    for (int i = 0; i < 300 && partner.process.state() == QProcess::Running; ++i) {
        links.AttendanceBuffer.Put(QStringLiteral("TRPT"));
        links.Poll();
    }
    partner.process.waitForFinished(60000);
    EXPECT_EQ(partner.process.exitCode(), 0);
}

TEST(AttendanceMapBuffer, HoldsNineHundredNinetyNineAndRefusesTheNext)
{
    TempProgramFolder folder;
    TAttendanceMapBuffer buffer;
    for (int i = 1; i <= 999; ++i) ASSERT_TRUE(buffer.Put(QString::number(i))) << i;
    EXPECT_FALSE(logHas(folder, QStringLiteral("<MMPutBuf> Buffer Overflow !")));
    // The buffer holds 999 records; the 1000th is turned away and logged, and the oldest one is
    // not dropped to make room.
    EXPECT_FALSE(buffer.Put(QStringLiteral("1000")));
    EXPECT_TRUE(logHas(folder, QStringLiteral("<MMPutBuf> Buffer Overflow !")));
    // Nothing waiting was overwritten: first in, first out, and room again after a take.
    EXPECT_EQ(buffer.Get(), QStringLiteral("1"));
    EXPECT_TRUE(buffer.Put(QStringLiteral("1001")));
    for (int i = 2; i <= 999; ++i) ASSERT_EQ(buffer.Get(), QString::number(i));
    // The record put in after the first take comes out last, behind 999, so the order holds when
    // freed room is used again.
    EXPECT_EQ(buffer.Get(), QStringLiteral("1001"));
    EXPECT_FALSE(buffer.Avail());
    // Taking from an empty buffer gives an empty text and does not fail; Avail tells whether a
    // record is waiting.
    EXPECT_EQ(buffer.Get(), QString());
}

// A request is handed over whole or not at all: one that fits the view with its ending zero
// to the last byte is written whole; one a byte longer, or a re-process request for a staff
// number of 12,000 characters, is refused with a log line and the view keeps what it held.
TEST_F(ShmLinksTest, ARequestTooLongForTheViewIsRefusedWholeNeverCut)
{
    TestView v("long");
    ASSERT_TRUE(v.ok);
    links.Attendance = &v.view;
    // The view has 10000 bytes, so the longest text is 9999 with the ending zero in the last byte.
    // Adding 'X' leaves no room for that zero.
    const QByteArray fits(qsizetype(CompanionViewSize) - 1, 'F');
    EXPECT_TRUE(WriteView(&v.view, fits));
    EXPECT_EQ(v.text(), fits);
    EXPECT_FALSE(WriteView(&v.view, fits + 'X'));
    EXPECT_EQ(v.text(), fits);
    EXPECT_TRUE(logHas(folder, QStringLiteral("<WriteView> a text of 10000 bytes does not fit a view of 10000 bytes; not written")));

    v.put("CRVTRP0");
    // The oversized record is refused on its way into the buffer, not when it is handed over, so
    // it cannot block the ones behind it: the next record goes in and is written on the following
    // poll.
    EXPECT_FALSE(links.AttendanceBuffer.Put(AttendanceMapRecord(QString(12000, QLatin1Char('7')), QStringLiteral("20261213"))));
    EXPECT_TRUE(logHas(folder, QStringLiteral("does not fit the view; refused")));
    EXPECT_TRUE(links.AttendanceBuffer.Put(QString::fromLatin1(fits)));
    EXPECT_TRUE(links.PollAttendance());
    EXPECT_EQ(v.text(), fits);
}

TEST(AttendanceView, WhenTheStationMayWrite)
{
    // An empty view and "CRVTRP0" are ready in both settings. "RFA" is ready only with pzpSql off,
    // with or without blanks around it. "TRPT2026" is a request nobody has read yet, so writing
    // over it would lose it.
    const struct {
        const char *view;
        bool pzpSql, ready;
    } cases[] = {{"", false, true},         {"", true, true},          {"CRVTRP0", false, true}, {"CRVTRP0", true, true},
                 {"RFA", false, true},      {"RFA", true, false},      {"  RFA ", false, true},  {"TRPT2026", false, false},
                 {"ZWX", false, false}};
    for (const auto &c : cases) EXPECT_EQ(TShmLinks::AttendanceReady(c.view, c.pzpSql), c.ready) << c.view << " " << c.pzpSql;
}

TEST_F(ShmLinksTest, ReprocessRequestsAreHandedOverOnePerReadyView)
{
    TestView v("att");
    ASSERT_TRUE(v.ok);
    links.Attendance = &v.view;
    IniCfg.Options.PZPSQL_Link = true;
    links.AttendanceBuffer.Put(AttendanceMapRecord(QStringLiteral(" S1 "), QStringLiteral("20261213")));
    links.AttendanceBuffer.Put(AttendanceMapRecord(QStringLiteral("S2"), QStringLiteral("20261213")));
    v.put("RFA");
    // With PZPSQL_Link on, "RFA" does not count as ready, so the poll writes nothing and the
    // record stays in the buffer.
    EXPECT_FALSE(links.PollAttendance());
    EXPECT_EQ(v.text(), "RFA");
    v.put("CRVTRP0");
    EXPECT_TRUE(links.PollAttendance());
    // The single date of the record appears twice after "TRPT", and the blanks around S1 are gone
    // from the statement.
    EXPECT_EQ(v.text(), "TRPT2026121320261213select * from cards c, pz_cdext x where c.staff_number=x.staff_number and c.staff_number='S1'");
    // The request is still unread: the next one waits.
    EXPECT_FALSE(links.PollAttendance());
    // With the option off, the same "RFA" that was refused above lets the next record through.
    IniCfg.Options.PZPSQL_Link = false;
    IniCfg.Options.ZarvTime_Link = true;
    v.put("RFA");
    EXPECT_TRUE(links.PollAttendance());
    // S2 arrives although two polls in between handed nothing over: a record leaves the buffer
    // only when it is written.
    EXPECT_TRUE(v.text().endsWith("c.staff_number='S2'"));
}
