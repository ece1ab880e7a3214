/*
 * Checks the dialer in two layers. Plain tests call the functions that decode a modem's answer,
 * filter a dial string and load the settings, with no port involved. The fixture tests run whole
 * dial and hang-up exchanges: a command goes through the comm driver and a pseudo-terminal to a
 * scripted modem, and the answer is picked up in the dialer's wait hook, which also steps its
 * clock. Modem state, the reader list and the bus port number are globals, so the fixture sets
 * them before each test and puts them back afterwards.
 */
#include "KindDb.h"
#include "SimLine.h"
#include "SimTransport.h"
#include "TestSupport.h"

#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/PollState.h"
#include "core/Globals.h"
#include "devices/dialer/Dialer.h"
#include "platform/SerialPortNames.h"

#include <QRandomGenerator>
#include <algorithm>

namespace {

TEST(ModemResult, EachFirstCharacter)
{
    // Connected and online differ: "4" connects without being online. A "1" needs a second
    // character that is known, so "12" gives CONNECT 9600, while "13" and a lone "1" show a bare
    // "CONNECT " and connect nothing. An unknown answer is shown as text, with the space and CR as
    // hex in angle brackets.
    struct Case {
        const char *answer, *shown;
        bool connected, online;
    };
    const Case cases[] = {{"0\r", "OK", false, false},          {"10\r", "CONNECT 2400", true, true},
                          {"12\r", "CONNECT 9600", true, true}, {"15\r", "CONNECT 1200 (US R)", true, true},
                          {"13\r", "CONNECT ", false, false},   {"1", "CONNECT ", false, false},
                          {"3\r", "NO CARRIER", false, false},  {"4\r", "CONNECT ...", true, false},
                          {"6\r", "NO DIALTONE", false, false}, {"7\r", "BUSY", false, false},
                          {"8\r", "NO ANSWER", false, false},   {"A \r", "A<20><0D>", false, false}};
    for (const Case &c : cases) {
        const TModemResult r = ModemResultCode(c.answer);
        EXPECT_EQ(r.Shown, QString::fromLatin1(c.shown)) << c.answer;
        EXPECT_EQ(r.Connected, c.connected) << c.answer;
        EXPECT_EQ(r.Online, c.online) << c.answer;
    }
    EXPECT_TRUE(ModemResultCode({}).Shown.isEmpty());
}

TEST(ModemResultFuzz, RandomAnswersNeverCrash)
{
    // The fixed seed repeats the same answers on every run, so a failure can be reproduced.
    QRandomGenerator rng(7113);
    for (int i = 0; i < 5000; ++i) {
        QByteArray a;
        const int n = rng.bounded(0, 100);
        for (int k = 0; k < n; ++k) a += char(rng.bounded(256));
        const TModemResult r = ModemResultCode(a);
        // One direction only: online implies connected, but an answer of "4" is connected and not
        // online.
        if (r.Online) {
            EXPECT_TRUE(r.Connected);
        }
        // A byte shown as hex, such as <0D>, takes four characters. The upper bound of bounded is
        // exclusive, so there are at most 99 bytes and 396 characters.
        EXPECT_LE(r.Shown.size(), 4 * 100);
    }
}

TEST(DialDigits, OnlyDigitsAndCommasInTheirOrder)
{
    EXPECT_EQ(DialDigits(QStringLiteral("9, (852) 2345-6789 x")), QStringLiteral("9,85223456789"));
    // A longer number is cut to 80 characters, not refused.
    EXPECT_EQ(DialDigits(QString(200, QLatin1Char('5'))).size(), 80);
}

TEST(DialerIni, DefaultsBrokenFilesAndTheTwoCharacterCode)
{
    TempProgramFolder folder;
    EXPECT_EQ(LoadDialerIni(folder.file(QStringLiteral("none.ini"))).ModemInitString, QStringLiteral("ATQ0V0E0"));
    // Each #nnn# group is a decimal character code: 49 is '1' and 50 is '2', so the setting loads
    // as "12". The init string is given 80 characters to show that it is cut to 50.
    folder.write(QStringLiteral("a.ini"), "[Comm Setting]\nCommPort=4\n2400Code=#049##050#\nModemInitString=" + QByteArray(80, 'X') +
                                              "\nIgnoreReturnCode=1\n");
    const TDialerSettings s = LoadDialerIni(folder.file(QStringLiteral("a.ini")));
    EXPECT_EQ(s.CommPort, 4);
    EXPECT_EQ(s.Code2400, QStringLiteral("12"));
    EXPECT_EQ(s.ModemInitString.size(), 50);
    EXPECT_TRUE(s.IgnoreReturnCode);
    // A malformed code group, stray bytes and a time-out that is not a number: loading reports an
    // error, yet still returns settings, with the time-out at 20.
    folder.write(QStringLiteral("b.ini"), "[Comm Setting]\n2400Code=#0a9##050#\n\x01\x02\xff[[[\nDialTimeOut=zz\n");
    QString error;
    const TDialerSettings b = LoadDialerIni(folder.file(QStringLiteral("b.ini")), &error);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(b.DialTimeOut, 20);
}

// A modem scripted per test at the far end of a pseudo-terminal: it keeps every command
// line with its CR (and "+++" alone), answers the dial command with DialAnswer and any
// other AT line but "ATZ" ("ATH0" too) with InitAnswer.
class DialerScriptLine : public TSimLine {
public:
    void Feed(const QByteArray &bytes) override
    {
        // Bytes may arrive in pieces, so the unfinished command stays in input_ between calls. The
        // escape has no CR and is recognised at its third plus sign.
        for (const char c : bytes) {
            input_ += c;
            if (input_.endsWith("+++")) {
                Sent << "+++";
                input_.clear();
            } else if (c == '\r') {
                const QByteArray line = input_;
                input_.clear();
                // Recorded before any answer is written, so a command counts as sent even when the
                // script stays silent.
                Sent << line;
                if (!Write) continue;
                // Tested before the general AT branch, which a dial command would also match.
                if (line.startsWith("ATDT")) Write(DialAnswer);
                else if (line.startsWith("AT") && line != "ATZ\r" && !InitAnswer.isEmpty()) Write(InitAnswer);
            }
        }
    }
    QByteArray InitAnswer = "0\r", DialAnswer;
    QList<QByteArray> Sent;

private:
    QByteArray input_;
};

// The dialer on the station's comm driver: the modem on COM1, the controllers' bus on COM2,
// each a pseudo-terminal with a scripted line at the far end. Every pass of the dialer's
// wait lets the line's bytes through and reads them; every tenth pass is one second.
class DialerLine : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(modemPty.IsOpen());
        ASSERT_TRUE(busPty.IsOpen());
        SetComPortPath(1, modemPty.SlavePath());
        SetComPortPath(2, busPty.SlavePath());
        CommPortNo = 2; // the controllers' bus
        // The bus end never answers; it only records what reaches it, so tests can prove that no
        // modem command went to the controllers.
        bus.InitAnswer.clear();
        ModemConnected = false;
        ModemReaderList.clear();
        // The readers behind each modem, in no order; another modem's are not polled.
        kind = std::make_unique<KindDb>(folder, DbKind::Local, db);
        ASSERT_TRUE(kind->ok());
        for (const auto &[modem, reader] : {std::pair{"M1", "R2"}, {"M1", "R1"}, {"M2", "R9"}})
            ASSERT_TRUE(kind->exec(QStringLiteral("insert into mod_rdr (modem_tag, reader_tag) values (:m, :r)"),
                                   {{QStringLiteral("m"), QString::fromLatin1(modem)}, {QStringLiteral("r"), QString::fromLatin1(reader)}}));
        make({});
    }
    void TearDown() override
    {
        drv.Close();
        ModemConnected = false;
        ModemReaderList.clear();
        ScanningOn = true;
        CommPortNo = busWas;
        d.reset();
        kind.reset();
    }
    QStringList modemReaders() const
    {
        QStringList names;
        for (const TModemReader &r : ModemReaderList) names << r.Name;
        return names;
    }
    // Replaces the current dialer, so a test needing other settings calls this again before
    // TakePort. The driver, engine and database are kept.
    void make(TDialerSettings s)
    {
        d = std::make_unique<TDialer>(s);
        d->Wire = &drv;
        d->Engine = &engine;
        d->Db = &db;
        d->ChosenModem = QStringLiteral("M1");
        TDialerHooks &h = d->Hooks;
        // Time is counted in passes, so a 20-second time-out runs out after about 200 of them. The
        // test's own callback comes last and sees the state after the answer has been read.
        h.ProcessMessages = [this] {
            PumpFor(2);
            d->Timer1Timer();
            if (++passes % 10 == 0) d->Timer2Timer();
            if (onPass) onPass(passes);
        };
        h.StatusLine = [this](const QString &s) { statusLine = s; };
        h.StatusField = [this](const QString &s) { fields << s; };
        h.CloseForm = [this] { ++closed; };
        h.HideForm = [this] { ++hidden; };
    }
    // The line's bytes written last have reached the far end.
    bool modemSaw(int commands) { return PumpUntil([&] { return modem.Sent.size() >= commands; }, 3000); }
    // Members are built in this order and destroyed in reverse: each scripted line must exist
    // before the pseudo-terminal given its address, and the driver before the engine.
    DialerScriptLine modem, bus;
    TSimPty modemPty{&modem}, busPty{&bus};
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    StationDb db;
    std::unique_ptr<KindDb> kind;
    // Read while the fixture is constructed, before SetUp changes the global.
    const int busWas = CommPortNo;
    std::unique_ptr<TDialer> d;
    QStringList fields;
    QString statusLine;
    int passes = 0, closed = 0, hidden = 0;
    std::function<void(int)> onPass;
};

TEST_F(DialerLine, TwelveConnectsAndHandsTheReadersOver)
{
    modem.DialAnswer = "12\r";
    d->TakePort();
    EXPECT_TRUE(drv.Connected());
    // The driver counts ports from zero: COM1 is 0 and the bus on COM2 is 1.
    EXPECT_EQ(drv.Port(), 0);
    // Raised beforehand so that the later check proves the connection cleared it.
    drv.SetAbortFlag(true);
    d->Dial(QStringLiteral("9-123 456"));
    EXPECT_EQ(modem.Sent.value(0), QByteArray("ATQ0V0E0\r"));
    EXPECT_EQ(modem.Sent.value(1), QByteArray("ATDT9123456\r"));
    EXPECT_TRUE(ModemConnected);
    EXPECT_EQ(modemReaders(), (QStringList{"R1", "R2"})) << "the chosen modem's readers, sorted";
    ASSERT_EQ(ModemReaderList.size(), 2);
    EXPECT_EQ(ModemReaderList.at(0).Activity, 10);
    EXPECT_TRUE(fields.contains(QStringLiteral("CONNECT 9600")));
    EXPECT_FALSE(drv.AbortFlag) << "the engine is not let poll the readers behind the modem";
    EXPECT_EQ(drv.Port(), 0) << "a connection keeps the port on the modem";
    EXPECT_TRUE(bus.Sent.isEmpty());
}

TEST_F(DialerLine, ThirteenEndsTheDialogueWithoutAConnection)
{
    modem.DialAnswer = "13\r";
    d->TakePort();
    d->Dial(QStringLiteral("1"));
    EXPECT_FALSE(ModemConnected);
    EXPECT_TRUE(d->Done());
    EXPECT_EQ(closed, 1); // the operator's dialer gives the port back and closes
    EXPECT_TRUE(drv.Connected());
    EXPECT_EQ(drv.Port(), 1);
}

TEST_F(DialerLine, NoAnswerIsNoReply)
{
    d->TakePort();
    d->Dial(QStringLiteral("1"));
    EXPECT_EQ(statusLine, QStringLiteral("No Reply"));
    EXPECT_FALSE(ModemConnected);
    // The init string is answered but the dial command is not, so the wait lasts the default 20
    // seconds at ten passes each.
    EXPECT_GE(passes, 20 * 10);
}

TEST_F(DialerLine, IgnoreReturnCodeConnectsOnTheFirstCharacterAfterDialling)
{
    TDialerSettings s;
    s.IgnoreReturnCode = true;
    // Neither this code nor the "?" answer is a valid connect result, so only the ignore setting
    // can make the connection.
    s.Code2400 = QStringLiteral("XX");
    make(s);
    modem.InitAnswer = "Z"; // the answer to the init string alone does not connect
    modem.DialAnswer = "?";
    bool before = true;
    onPass = [this, &before](int) {
        // While one command has been sent, only the init string is out. A single pass already
        // connected in that time leaves the flag false for good.
        if (modem.Sent.size() == 1) before = before && !ModemConnected;
    };
    d->TakePort();
    d->Dial(QStringLiteral("5"));
    EXPECT_TRUE(before);
    EXPECT_TRUE(ModemConnected);
}

TEST_F(DialerLine, APortOutsideOneToThirtyTwoStaysWhereItWas)
{
    for (int port : {0, 33, -4}) {
        TDialerSettings s;
        s.CommPort = port;
        make(s);
        d->TakePort();
        EXPECT_FALSE(d->PortTaken()) << port;
    }
    EXPECT_FALSE(drv.Connected());
}

TEST_F(DialerLine, CancelDuringInitialisationResetsAndDialsNothing)
{
    onPass = [this](int) {
        // The caption reads Cancel only while a dial can be cancelled; the click turns it back to
        // Close, so later passes do not click again.
        if (d->CloseCaption == QLatin1String("&Cancel")) d->CloseButtonClick();
    };
    d->TakePort();
    d->Dial(QStringLiteral("123"));
    ASSERT_TRUE(modemSaw(2));
    // Allows time for a dial command to arrive, if one had been sent after the reset.
    PumpFor(20);
    EXPECT_EQ(modem.Sent, (QList<QByteArray>{"ATQ0V0E0\r", "ATZ\r"}));
    EXPECT_EQ(d->CloseCaption, QStringLiteral("&Close"));
    EXPECT_FALSE(ModemConnected);
}

TEST_F(DialerLine, HangUpSendsTheEscapeThenATH0AndGivesThePortBack)
{
    d->TakePort();
    ModemConnected = true;
    d->TargetModem = QStringLiteral("M1");
    ScanningOn = false;
    d->HangUp();
    ASSERT_EQ(modem.Sent, (QList<QByteArray>{"+++", "ATH0\r"}));
    EXPECT_FALSE(ModemConnected);
    EXPECT_TRUE(ScanningOn);
    EXPECT_TRUE(drv.Connected());
    EXPECT_EQ(drv.Port(), 1);
    // Without an answer the port still goes back.
    ModemConnected = true;
    // Now ATH0 gets no answer either. The first hang-up gave the port away, so it has to be taken
    // again.
    modem.InitAnswer.clear();
    d->TakePort();
    EXPECT_EQ(drv.Port(), 0);
    d->HangUp();
    EXPECT_EQ(statusLine, QStringLiteral("No Reply"));
    EXPECT_FALSE(ModemConnected);
    EXPECT_EQ(drv.Port(), 1);
    ASSERT_TRUE(modemSaw(4));
    EXPECT_EQ(modem.Sent.mid(2), (QList<QByteArray>{"+++", "ATH0\r"}));
    EXPECT_TRUE(bus.Sent.isEmpty()) << "the modem's commands went to the controllers";
}

TEST_F(DialerLine, NoiseFromTheModemIsShownNotTrusted)
{
    // The length is given because the first byte is zero, where a plain string would end.
    modem.DialAnswer = QByteArray("\x00\x7f\xfe garbage", 11);
    d->TakePort();
    d->Dial(QStringLiteral("1"));
    EXPECT_FALSE(ModemConnected);
    EXPECT_TRUE(std::any_of(fields.begin(), fields.end(), [](const QString &f) { return f.startsWith(QStringLiteral("<00>")); }));
}

} // namespace
