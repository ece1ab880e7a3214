#include "TestSupport.h"

#include "comm/wire/PollState.h"
#include "core/Globals.h"
#include "devices/dialer/Dialer.h"

#include <QRandomGenerator>
#include <algorithm>

namespace {

TEST(ModemResult, EachFirstCharacter)
{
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
    QRandomGenerator rng(7113);
    for (int i = 0; i < 5000; ++i) {
        QByteArray a;
        const int n = rng.bounded(0, 100);
        for (int k = 0; k < n; ++k) a += char(rng.bounded(256));
        const TModemResult r = ModemResultCode(a);
        if (r.Online) {
            EXPECT_TRUE(r.Connected);
        }
        EXPECT_LE(r.Shown.size(), 4 * 100);
    }
}

TEST(DialDigits, OnlyDigitsAndCommasInTheirOrder)
{
    EXPECT_EQ(DialDigits(QStringLiteral("9, (852) 2345-6789 x")), QStringLiteral("9,85223456789"));
    EXPECT_EQ(DialDigits(QString(200, QLatin1Char('5'))).size(), 80);
}

TEST(DialerIni, DefaultsBrokenFilesAndTheTwoCharacterCode)
{
    TempProgramFolder folder;
    EXPECT_EQ(LoadDialerIni(folder.file(QStringLiteral("none.ini"))).ModemInitString, QStringLiteral("ATQ0V0E0"));
    folder.write(QStringLiteral("a.ini"), "[Comm Setting]\nCommPort=4\n2400Code=#049##050#\nModemInitString=" + QByteArray(80, 'X') +
                                              "\nIgnoreReturnCode=1\n");
    const TDialerSettings s = LoadDialerIni(folder.file(QStringLiteral("a.ini")));
    EXPECT_EQ(s.CommPort, 4);
    EXPECT_EQ(s.Code2400, QStringLiteral("12"));
    EXPECT_EQ(s.ModemInitString.size(), 50);
    EXPECT_TRUE(s.IgnoreReturnCode);
    folder.write(QStringLiteral("b.ini"), "[Comm Setting]\n2400Code=#0a9##050#\n\x01\x02\xff[[[\nDialTimeOut=zz\n");
    QString error;
    const TDialerSettings b = LoadDialerIni(folder.file(QStringLiteral("b.ini")), &error);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(b.DialTimeOut, 20);
}

// A modem on a scripted line: answers the init string with "0", the dial command with
// dialAnswer, "ATH0" with "0"; every event-loop pass reads the answers and every tenth
// pass is one second.
class DialerLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ModemConnected = false;
        ModemReaderList.clear();
        make({});
    }
    void TearDown() override
    {
        ModemConnected = false;
        ModemReaderList.clear();
        ScanningOn = true;
    }
    void make(TDialerSettings s)
    {
        d = std::make_unique<TDialer>(s);
        TDialerHooks &h = d->Hooks;
        h.Write = [this](const QByteArray &t) {
            sent << t;
            if (t.startsWith("ATDT")) pending += dialAnswer;
            else if (t == "ATH0\r" || (t.startsWith("AT") && t.endsWith('\r') && t != "ATZ\r")) pending += initAnswer;
        };
        h.RxAvailable = [this] { return !rx.isEmpty(); };
        h.ReadRxByte = [this] {
            const quint8 b = quint8(rx.at(0));
            rx.remove(0, 1);
            return b;
        };
        h.ProcessMessages = [this] {
            rx += pending;
            pending.clear();
            d->Timer1Timer();
            if (++passes % 10 == 0) d->Timer2Timer();
            if (onPass) onPass(passes);
        };
        h.MovePort = [this](int port, bool dtr) { moves << QStringLiteral("%1%2").arg(port).arg(dtr ? "+" : "-"); };
        h.BusPort = [] { return 2; };
        h.StatusLine = [this](const QString &s) { statusLine = s; };
        h.StatusField = [this](const QString &s) { fields << s; };
        h.ModemReaders = [](const QString &) { return QStringList{"R1", "R2"}; };
        h.CloseForm = [this] { ++closed; };
        h.HideForm = [this] { ++hidden; };
    }
    std::unique_ptr<TDialer> d;
    QByteArray initAnswer = "0\r", dialAnswer, pending, rx;
    QList<QByteArray> sent;
    QStringList moves;
    QString statusLine;
    QStringList fields;
    int passes = 0, closed = 0, hidden = 0;
    std::function<void(int)> onPass;
};

TEST_F(DialerLine, TwelveConnectsAndHandsTheReadersOver)
{
    dialAnswer = "12\r";
    d->TakePort();
    EXPECT_EQ(moves, QStringList{"1+"});
    d->Dial(QStringLiteral("9-123 456"));
    EXPECT_EQ(sent.value(0), QByteArray("ATQ0V0E0\r"));
    EXPECT_EQ(sent.value(1), QByteArray("ATDT9123456\r"));
    EXPECT_TRUE(ModemConnected);
    ASSERT_EQ(ModemReaderList.size(), 2);
    EXPECT_EQ(ModemReaderList.at(0).Activity, 10);
    EXPECT_TRUE(fields.contains(QStringLiteral("CONNECT 9600")));
}

TEST_F(DialerLine, ThirteenEndsTheDialogueWithoutAConnection)
{
    dialAnswer = "13\r";
    d->Dial(QStringLiteral("1"));
    EXPECT_FALSE(ModemConnected);
    EXPECT_TRUE(d->Done());
    EXPECT_EQ(closed, 1); // the operator's dialer gives the port back and closes
    EXPECT_EQ(moves.last(), QStringLiteral("2-"));
}

TEST_F(DialerLine, NoAnswerIsNoReply)
{
    d->Dial(QStringLiteral("1"));
    EXPECT_EQ(statusLine, QStringLiteral("No Reply"));
    EXPECT_FALSE(ModemConnected);
    EXPECT_GE(passes, 20 * 10);
}

TEST_F(DialerLine, IgnoreReturnCodeConnectsOnTheFirstCharacterAfterDialling)
{
    TDialerSettings s;
    s.IgnoreReturnCode = true;
    s.Code2400 = QStringLiteral("XX");
    make(s);
    initAnswer = "Z"; // the answer to the init string alone does not connect
    dialAnswer = "?";
    bool before = true;
    onPass = [this, &before](int) {
        if (sent.size() == 1) before = before && !ModemConnected;
    };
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
    }
    EXPECT_TRUE(moves.isEmpty());
}

TEST_F(DialerLine, CancelDuringInitialisationResetsAndDialsNothing)
{
    onPass = [this](int) {
        if (d->CloseCaption == QLatin1String("&Cancel")) d->CloseButtonClick();
    };
    d->Dial(QStringLiteral("123"));
    EXPECT_EQ(sent, (QList<QByteArray>{"ATQ0V0E0\r", "ATZ\r"}));
    EXPECT_EQ(d->CloseCaption, QStringLiteral("&Close"));
    EXPECT_FALSE(ModemConnected);
}

TEST_F(DialerLine, HangUpSendsTheEscapeThenATH0AndGivesThePortBack)
{
    ModemConnected = true;
    d->TargetModem = QStringLiteral("M1");
    ScanningOn = false;
    d->HangUp();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0), QByteArray("+++"));
    EXPECT_EQ(sent.at(1), QByteArray("ATH0\r"));
    EXPECT_FALSE(ModemConnected);
    EXPECT_TRUE(ScanningOn);
    EXPECT_EQ(moves.last(), QStringLiteral("2-"));
    // Without an answer the port still goes back.
    ModemConnected = true;
    initAnswer.clear();
    moves.clear();
    d->HangUp();
    EXPECT_EQ(statusLine, QStringLiteral("No Reply"));
    EXPECT_FALSE(ModemConnected);
    EXPECT_EQ(moves, QStringList{"2-"});
}

TEST_F(DialerLine, NoiseFromTheModemIsShownNotTrusted)
{
    dialAnswer = QByteArray("\x00\x7f\xfe garbage", 11);
    d->Dial(QStringLiteral("1"));
    EXPECT_FALSE(ModemConnected);
    EXPECT_TRUE(std::any_of(fields.begin(), fields.end(), [](const QString &f) { return f.startsWith(QStringLiteral("<00>")); }));
}

} // namespace
