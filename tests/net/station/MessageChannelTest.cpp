// The station message channel: the frame splitter, the client's handling of each message
// code, and the server's sender talking to a client's listener over loopback.

#include "StationLinkTestSupport.h"

#include "net/station/CommandLog.h"
#include "comm/wire/OVRACommDrv.h"
#include "net/station/MessageChannel.h"
#include "net/station/MessageSender.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace message_channel_test {

// Follows a station message from the server's sender to what the client shows. On the wire a
// message is its text between \x04 and CR; the splitter cuts these out of reads of any size, and
// CheckMSDetails acts on the code at the start of the text: it sets the panel, adds log lines,
// calls hooks or writes USER.TMP. Splitter and message handling are tested alone first, then
// together over loopback. There the sender only takes messages in, and connecting, sending and
// handling happen while the test pumps events.
struct SplitCase {
    const char *name;
    QList<QByteArray> reads;
    QList<QByteArray> messages;
};

class SplitterTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitterTable, CutsReadsIntoMessages)
{
    TMessageFrameSplitter splitter;
    QList<QByteArray> got;
    // One splitter takes all reads of a case, since a message begun in one read has to be finished
    // by the next.
    for (const QByteArray &r : GetParam().reads) got += splitter.Feed(r);
    EXPECT_EQ(got, GetParam().messages);
}

// A CR directly after \x04 makes an empty message, while a CR outside a frame makes none. The case
// names become test names, which may not contain blanks.
INSTANTIATE_TEST_SUITE_P(
    Frames, SplitterTable,
    ::testing::Values(SplitCase{"one", {"\x04W2100\r"}, {"W2100"}},
                      SplitCase{"twoInOneRead", {"\x04MGa\r\x04MGb\r"}, {"MGa", "MGb"}},
                      SplitCase{"splitOverTwoReads", {"\x04MGhel", "lo\r"}, {"MGhello"}},
                      SplitCase{"bytesOutsideDropped", {"junk\r\x04OK\rmore"}, {"OK"}},
                      SplitCase{"withoutCr", {"\x04MGnever ends"}, {}},
                      SplitCase{"newStartDropsUnended", {"\x04MGlost\x04MGkept\r"}, {"MGkept"}},
                      SplitCase{"emptyMessage", {"\x04\r"}, {""}},
                      SplitCase{"crAlone", {"\r\r\r"}, {}}),
    [](const ::testing::TestParamInfo<SplitCase> &i) { return std::string(i.param.name); });

TEST(MessageFrameSplitter, SixtyFourKilobytesWithoutEndAreDropped)
{
    TMessageFrameSplitter splitter;
    // Feeding the start byte and 64 KB without a CR gives no message. The dropped bytes count as
    // one overflow, not one for each cap's worth.
    EXPECT_TRUE(splitter.Feed('\x04' + QByteArray(64 * 1024, 'x')).isEmpty());
    EXPECT_LE(splitter.Pending(), TMessageFrameSplitter::MaxBytes);
    EXPECT_EQ(splitter.Overflows(), 1);
    // The tail of the long message ends with its CR and is not taken for a message.
    EXPECT_EQ(splitter.Feed("tail\r\x04OK\r"), QList<QByteArray>{"OK"});
}

// Random bytes rich in frame bytes, cut at random places: never more than the cap held,
// and the messages do not depend on where the reads were cut.
TEST(MessageFrameSplitterFuzz, SeededRandomReads)
{
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator rng(59);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes;
        const int size = int(rng.bounded(1, 20000));
        for (int i = 0; i < size; ++i) {
            const quint32 r = rng.bounded(20);
            // One byte in twenty is a start and one in twenty a CR, and the rest may be any value,
            // these two included. Uniform bytes would seldom form a frame.
            bytes += r == 0 ? '\x04' : r == 1 ? '\r' : char(rng.bounded(256));
        }
        // The same bytes go to one splitter in a single read and to the other in pieces, so the
        // first gives the expected messages for the second.
        TMessageFrameSplitter whole, pieces;
        const QList<QByteArray> expected = whole.Feed(bytes);
        QList<QByteArray> got;
        for (qsizetype at = 0; at < bytes.size();) {
            const qsizetype n = qsizetype(rng.bounded(1, 700));
            got += pieces.Feed(bytes.mid(at, n));
            // May run past the end on the last piece; mid() then returns just the bytes that are
            // left.
            at += n;
            ASSERT_LE(pieces.Pending(), TMessageFrameSplitter::MaxBytes);
        }
        ASSERT_EQ(got, expected);
        for (const QByteArray &m : got) {
            ASSERT_FALSE(m.contains('\r'));
            ASSERT_FALSE(m.contains('\x04'));
        }
    }
}

class MessageDetails : public ::testing::Test {
protected:
    void SetUp() override
    {
        channel.Hooks.PutUMZStatus = [this](int module, const QString &status) { modules << QStringLiteral("%1=%2").arg(module).arg(status); };
        channel.Hooks.RefreshMap = [this] { ++mapRefreshes; };
        // Lines and clears go into the same list, so their order can be checked too.
        channel.Hooks.ZKInsertLine = [this](const QString &l) { zk << l; };
        channel.Hooks.ZKClear = [this] { zk << QStringLiteral("<cleared>"); };
    }
    TempProgramFolder folder;
    TCommandLog log;
    // Holds a pointer to log, so log has to be declared before it and is then also destroyed after
    // it.
    TMessageChannel channel{&log};
    QStringList modules, zk;
    int mapRefreshes = 0;
};

struct StatusCase {
    const char *message;
    const char *panel; // nullptr: the panel is left as it was
};

TEST_F(MessageDetails, ProgressCodesSetTheStatusPanel)
{
    // The card count is the number after "W2" divided by 20 without remainder: 100 gives 5 and 19
    // gives 0. A leading zero or blank is accepted, as in "050" and " 75", but letters, a missing
    // number or two numbers leave the panel alone.
    const StatusCase cases[] = {{"W2100", "Processing 5 Cards"}, {"W219", "Processing 0 Cards"},
                                {"W3050", "Removing Cards - 50 %"}, {"W4 75", "Installing - 75 %"},
                                {"WT45", "Installing 45 %"},       {"W2abc", nullptr},
                                {"W3", nullptr},                   {"W4 1 2", nullptr}};
    for (const StatusCase &c : cases) {
        // Set again for each case, so a panel that was not touched cannot be mistaken for the text
        // of the case before.
        log.ShowStatusBar(0, QStringLiteral("before"));
        channel.CheckMSDetails(QString::fromLatin1(c.message));
        EXPECT_EQ(log.Panel(0), c.panel ? QString::fromLatin1(c.panel) : QStringLiteral("before")) << c.message;
    }
    EXPECT_TRUE(logHas(folder, QStringLiteral("<ChkMS>")));
    EXPECT_TRUE(log.Lines().isEmpty());
}

TEST_F(MessageDetails, LinesClearsAndDone)
{
    log.ShowStatusBar(0, QStringLiteral("Installing - 3 %"));
    channel.CheckMSDetails(QStringLiteral("CS"));
    EXPECT_EQ(log.Panel(0), QString());
    log.ShowStatusBar(0, QStringLiteral("x"));
    // The text after "MG" is taken over unchanged, its "> " included. The "OK" that follows adds
    // the "> Done." line by itself, and the unknown code adds nothing.
    channel.CheckMSDetails(QStringLiteral("MG> R1: Ins 000101 - XX"));
    channel.CheckMSDetails(QStringLiteral("OK"));
    channel.CheckMSDetails(QStringLiteral("??unknown"));
    EXPECT_EQ(log.Panel(0), QString());
    EXPECT_EQ(log.Lines(), (QStringList{QStringLiteral("> R1: Ins 000101 - XX"), QStringLiteral("> Done.")}));
}

TEST_F(MessageDetails, ModuleStatusOnlyOfTheRightShape)
{
    // 8 letters and 16 digits make the 24 characters a module status must have. After "EF" and a
    // four-digit module number, 23 or 25 characters are refused.
    const QString status = QStringLiteral("ABCDEFGH") + QString(16, QLatin1Char('1'));
    channel.CheckMSDetails(QStringLiteral("EF0012") + status);
    channel.CheckMSDetails(QStringLiteral("EF0012") + status.left(23));
    channel.CheckMSDetails(QStringLiteral("EF0012") + status + QLatin1Char('9'));
    channel.CheckMSDetails(QStringLiteral("EF00x2") + status);
    channel.CheckMSDetails(QStringLiteral("EF"));
    EXPECT_EQ(modules, QStringList{QStringLiteral("12=") + status});
    // Only the accepted status refreshes the map; the four refused messages do not.
    EXPECT_EQ(mapRefreshes, 1);
}

TEST_F(MessageDetails, FingerprintWindowLines)
{
    // "ZK" is cut off and the rest becomes the line. "Z1" carries no text and clears the window.
    channel.CheckMSDetails(QStringLiteral("ZKUser 7 uploaded"));
    channel.CheckMSDetails(QStringLiteral("Z1"));
    EXPECT_EQ(zk, (QStringList{QStringLiteral("User 7 uploaded"), QStringLiteral("<cleared>")}));
}

TEST_F(MessageDetails, VerifyListKeepsPiecesThatStartWithSixDigits)
{
    // The controller's name is right-aligned in 12 characters after "RC", and the pieces behind it
    // end with a semicolon each. Those kept are written as lines ending in CR LF.
    channel.CheckMSDetails(QStringLiteral("RC") + QStringLiteral("%1").arg(QStringLiteral("DOOR1"), 12) +
                           QStringLiteral("000101 01;bad piece;123456 02;"));
    EXPECT_EQ(folder.read(QStringLiteral("USER.TMP")), QByteArray("000101 01\r\n123456 02\r\n"));
    EXPECT_EQ(channel.VerifyUploadTag, QStringLiteral("DOOR1"));
    // Taking the tag returns it and empties it, so it can be used once.
    EXPECT_EQ(channel.TakeVerifyUploadTag(), QStringLiteral("DOOR1"));
    EXPECT_TRUE(channel.VerifyUploadTag.isEmpty());
}

TEST_F(MessageDetails, ShortVerifyListNamesItsOwnController)
{
    const QString message = QStringLiteral("RC") + QStringLiteral("%1").arg(QStringLiteral("LOBBY"), 12) + QStringLiteral("123456");
    // 2 for the code, 12 for the name and 6 digits. A message this short is reported as having no
    // data; it writes no file but still leaves the controller's name as the tag.
    ASSERT_EQ(message.size(), 20);
    channel.CheckMSDetails(message);
    EXPECT_EQ(log.Lines(), QStringList{QStringLiteral("> LOBBY : Verify/Rectify - No Data")});
    EXPECT_EQ(channel.VerifyUploadTag, QStringLiteral("LOBBY"));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("USER.TMP"))));
}

TEST_F(MessageDetails, VerifyListThatCannotBeWrittenLeavesNoTag)
{
    // The driver's work files lie in a folder that is not there.
    TOVRACommDrv drv;
    drv.TmpPath = folder.file(QStringLiteral("no/such/folder")) + QLatin1Char('/');
    // With a driver set, the list goes to the driver's folder and not to the program folder. The
    // write fails there, and no tag may remain that would announce a list which was not saved.
    channel.Driver = &drv;
    channel.CheckMSDetails(QStringLiteral("RC") + QStringLiteral("%1").arg(QStringLiteral("DOOR1"), 12) + QStringLiteral("000101 01;000102 01;"));
    EXPECT_TRUE(channel.VerifyUploadTag.isEmpty());
    EXPECT_EQ(log.Lines(), QStringList{QStringLiteral("> DOOR1 : Verify/Rectify - list not saved")});
}

// A client station's listener on a loopback port and the server's sender pointed at it.
class MessageLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        DebugLevel = 100;
        // Reads the member at each call, so a test can name another server station after the
        // listener has started.
        channel.Hooks.ServerAddress = [this] { return serverAddress; };
        // Port 0 lets the system choose a free port. The real number is known only after
        // listening, so the sender gets it afterwards.
        ASSERT_TRUE(channel.Listen(0));
        sender.Port = channel.Port();
    }
    bool handled(int n)
    {
        // The counter runs on through the whole test, so n is the total so far and not the number
        // of new messages.
        return PumpUntil([this, n] { return channel.MessagesHandled() >= n; });
    }
    TempProgramFolder folder;
    TCommandLog log;
    TMessageChannel channel{&log};
    TMessageSender sender;
    QString serverAddress = QStringLiteral("127.0.0.1");
};

TEST_F(MessageLoopback, SenderReachesTheClientAndKeepsItsConnection)
{
    // True means that the message was accepted for sending. That it arrived shows only in
    // handled().
    ASSERT_TRUE(sender.MsgToClient(QStringLiteral("127.0.0.1"), QStringLiteral("W2100")));
    ASSERT_TRUE(handled(1));
    EXPECT_EQ(log.Panel(0), QStringLiteral("Processing 5 Cards"));
    // The job's 12-digit form of the address reaches the same client on the same connection.
    ASSERT_TRUE(sender.MsgToClient(QStringLiteral("127000000001"), QStringLiteral("MGsecond")));
    ASSERT_TRUE(handled(2));
    EXPECT_EQ(log.Lines(), QStringList{QStringLiteral("second")});
    EXPECT_EQ(sender.OpenConnections(), 1);
    EXPECT_EQ(channel.OpenConnections(), 1);
}

TEST_F(MessageLoopback, EveryLoggedInClient)
{
    // Both forms name the same client, and the message must reach it once, not twice.
    sender.Hooks.LoggedInClients = [] { return QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127000000001")}; };
    ASSERT_TRUE(sender.MsgToClient(QStringLiteral("*"), QStringLiteral("MGto all")));
    ASSERT_TRUE(handled(1));
    EXPECT_EQ(log.Lines(), QStringList{QStringLiteral("to all")});
    sender.Hooks.LoggedInClients = [] { return QStringList(); };
    // With nobody logged in there is no one to send to, and the call says so.
    EXPECT_FALSE(sender.MsgToClient(QStringLiteral("*"), QStringLiteral("MGnobody")));
}

TEST_F(MessageLoopback, SenderRefusesWhatWouldBreakTheFrame)
{
    // A CR inside the text would end the frame early, and the client would drop the rest as bytes
    // outside a frame.
    EXPECT_FALSE(sender.MsgToClient(QStringLiteral("127.0.0.1"), QStringLiteral("MGtwo\rlines")));
    EXPECT_FALSE(sender.MsgToClient(QStringLiteral(""), QStringLiteral("MGnobody")));
    // "MG" and MaxMessage characters are two over the limit.
    EXPECT_FALSE(sender.MsgToClient(QStringLiteral("127.0.0.1"), QStringLiteral("MG") + QString(TMessageSender::MaxMessage, QLatin1Char('x'))));
    EXPECT_EQ(channel.MessagesHandled(), 0);
}

TEST_F(MessageLoopback, NoListenerIsLoggedAndTheMessageDropped)
{
    TMessageSender elsewhere;
    // Nothing listens on this port, so the connection is refused.
    elsewhere.Port = FreeLoopbackPort();
    // Held for the connection being opened; its refusal drops it.
    EXPECT_TRUE(elsewhere.MsgToClient(QStringLiteral("127.0.0.1"), QStringLiteral("OK")));
    EXPECT_TRUE(PumpUntil([&] { return logHas(folder, QStringLiteral("MCli: Failed to connect - 127.0.0.1, 1 message dropped")); }));
    EXPECT_EQ(elsewhere.OpenConnections(), 0);
}

// The sender is called from the mini servers' tick and the terminal jobs: it runs no event
// inside its call. Messages given while the connection opens go out in order once it is open.
TEST_F(MessageLoopback, MessagesWaitForTheConnectionWithoutRunningEventsInTheCall)
{
    bool timerRan = false;
    // A timer of 0 ms fires as soon as events run, so it would reveal a call to MsgToClient that
    // ran the event loop.
    QTimer::singleShot(0, [&] { timerRan = true; });
    for (const char *m : {"MGone", "MGtwo", "MGthree"}) ASSERT_TRUE(sender.MsgToClient(QStringLiteral("127.0.0.1"), QLatin1String(m)));
    EXPECT_FALSE(timerRan);
    ASSERT_TRUE(handled(3));
    EXPECT_EQ(log.Lines(), (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    EXPECT_EQ(sender.OpenConnections(), 1);
}

// A client whose connection does not open (its queue of connections full, none taken):
// what was held for it is dropped at the connect's bound with a log line, and a message
// after that opens a new connection.
TEST_F(MessageLoopback, AConnectionThatDoesNotOpenDropsWhatItHeld)
{
    QTcpServer stuck;
    stuck.setListenBacklogSize(0);
    ASSERT_TRUE(stuck.listen(QHostAddress::LocalHost));
    // The listener stays open but takes no connections, so the system keeps those that arrive in
    // its own queue.
    stuck.pauseAccepting();
    // The one connection the queue has room for, never taken.
    QTcpSocket filler;
    filler.connectToHost(QHostAddress::LocalHost, stuck.serverPort());
    ASSERT_TRUE(PumpUntil([&] { return filler.state() == QAbstractSocket::ConnectedState; }));
    TMessageSender toStuck;
    toStuck.Port = stuck.serverPort();
    // A short bound on the connect, so that the test need not wait for the usual one.
    toStuck.ConnectWaitMs = 300;
    EXPECT_TRUE(toStuck.MsgToClient(QStringLiteral("127.0.0.1"), QStringLiteral("MGlost")));
    EXPECT_TRUE(toStuck.MsgToClient(QStringLiteral("127.0.0.1"), QStringLiteral("MGlost too")));
    // Both messages were held for the same connection, so one log line counts them together. The
    // longer limit leaves room for a slow connect failure.
    EXPECT_TRUE(PumpUntil([&] { return logHas(folder, QStringLiteral("MCli: Failed to connect - 127.0.0.1, 2 messages dropped")); }, 20000));
    EXPECT_EQ(toStuck.OpenConnections(), 0);
    // The client listens again: the next message reaches it.
    toStuck.Port = sender.Port;
    // The same sender is used again with the new port: a failed connection must not keep it from
    // opening another to that address.
    EXPECT_TRUE(toStuck.MsgToClient(QStringLiteral("127.0.0.1"), QStringLiteral("MGafter")));
    ASSERT_TRUE(handled(1));
    EXPECT_EQ(log.Lines(), QStringList{QStringLiteral("after")});
}

TEST_F(MessageLoopback, ReadsCutAnywhereAreHandledOnce)
{
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, channel.Port());
    ASSERT_TRUE(PumpUntil([&] { return raw.state() == QAbstractSocket::ConnectedState; }));
    // Bytes before the first \x04 are dropped, and the unfinished "MGtw" has to be kept until the
    // next read.
    raw.write("noise\x04MGone\r\x04MGtw");
    raw.flush();
    // Waiting here makes the two writes arrive as separate reads; sent together they might be read
    // as one.
    ASSERT_TRUE(handled(1));
    raw.write("o\r");
    raw.flush();
    ASSERT_TRUE(handled(2));
    EXPECT_EQ(log.Lines(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
}

TEST_F(MessageLoopback, OnlyTheServerStationMayConnect)
{
    // Changed after the listener started, so the loopback client is no longer the server station
    // when it connects.
    serverAddress = QStringLiteral("10.20.30.40");
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, channel.Port());
    // The listener accepts the connection at first and then refuses it, so the counter shows the
    // refusal and not a failed connect.
    ASSERT_TRUE(PumpUntil([&] { return channel.ConnectionsRefused() == 1; }));
    // A complete verify list, with the name padded to 12 characters. If it were handled it would
    // write USER.TMP, so the missing file shows that it was not.
    raw.write("\x04RC" "       DOOR1000101 01;000102 01;\r");
    raw.flush();
    // The checks wait until the refused connection is closed, after which no more of its bytes can
    // arrive.
    ASSERT_TRUE(PumpUntil([&] { return raw.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(channel.MessagesHandled(), 0);
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("USER.TMP"))));
    EXPECT_TRUE(logHas(folder, QStringLiteral("Cli.Msg.Channel: refused 127.0.0.1 - not the server station")));
}

} // namespace message_channel_test
