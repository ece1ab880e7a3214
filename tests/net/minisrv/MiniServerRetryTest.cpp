// A mini server that answers badly on its serial line (a pseudo-terminal): noise that is
// never a frame, the head of a frame and no end, nothing at all, or a line that goes away.
// Over a window of scheduler ticks the station asks it, or tries to open its line, only a
// few times once it is reported down (after a pause that doubles), the log holds few lines
// of it, and once a well mini server answers on its line its texts are taken and
// acknowledged and it is polled at every turn again.

#include "MiniServerStore.h"
#include "KindDb.h"
#include "MsvSim.h"
#include "SimTransport.h"

#include "net/minisrv/MiniServer.h"
#include "platform/SerialPortNames.h"

#include <QElapsedTimer>

namespace mini_server_retry_test {

const TMsvKey kSimKey{5, 7, 11, 13, 17, 19, 23, 29, 31};

enum class Misbehaviour { Garbage, HalfFrame, Silence, Drop };
struct MisbehaviourCase {
    const char *name;
    Misbehaviour what;
};

// The bad mini server: every request (STX ... CR) is answered by the misbehaviour; healed,
// the line is handed to a well simulated mini server.
class BadMsvLine : public TSimLine {
public:
    explicit BadMsvLine(Misbehaviour what) : what_(what) { Good.Key = {5, 7, 11, 13, 17, 19, 23, 29, 31}; }
    void Feed(const QByteArray &bytes) override
    {
        if (healed_) {
            Good.Feed(bytes);
            return;
        }
        const int requests = int(bytes.count('\r'));
        Requests += requests;
        for (int i = 0; i < requests && Write; ++i) {
            if (what_ == Misbehaviour::Garbage) Write(QByteArray(12, '\0') + "\x7f noise \x15\x0d\x11");
            else if (what_ == Misbehaviour::HalfFrame) Write("\x02" "TRN R1   ");
        }
    }
    void Heal()
    {
        healed_ = true;
        Good.Write = Write;
    }
    TMsvSim Good;
    int Requests = 0;

private:
    Misbehaviour what_;
    bool healed_ = false;
};

// The station's serial line, with the attempts to open it while closed counted.
class CountingLine : public ILine {
public:
    CountingLine(const TMsvLineSetting &setting, int &opens) : inner_(setting), opens_(opens)
    {
        inner_.Received = [this](const QByteArray &b) {
            if (Received) Received(b);
        };
        inner_.Moved = [this] {
            if (Moved) Moved();
        };
    }
    bool Open() override
    {
        if (!inner_.IsOpen()) ++opens_;
        return inner_.Open();
    }
    bool IsOpen() const override { return inner_.IsOpen(); }
    void Close() override { inner_.Close(); }
    bool Write(const QByteArray &bytes) override { return inner_.Write(bytes); }
    qint64 Pending() const override { return inner_.Pending(); }
    bool Flush(int ms) override { return inner_.Flush(ms); }

private:
    TSerialMsvLine inner_;
    int &opens_;
};

class MiniServerRetry : public ::testing::TestWithParam<MisbehaviourCase> {
protected:
    void SetUp() override
    {
        kind = std::make_unique<KindDb>(folder, DbKind::Local, db);
        ASSERT_TRUE(kind->ok());
        DebugLevel = 100;
        SetMsvKey(kSimKey);
        ASSERT_TRUE(pty->IsOpen());
        SetComPortPath(7, pty->SlavePath());
        id = QStringLiteral("MSBAD") + QString::fromLatin1(GetParam().name).left(6).toUpper();
        ASSERT_TRUE(kind->exec(QStringLiteral("create table trans (SeqNo text, Time text, Card_No text, Date text, Device_Name text, "
                                              "Location text, Name text, Staff_No text, User1 text, User2 text, User3 text, "
                                              "User4 text, Trans_Code text, Trans_Text text, Type text)")));
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into MSvr (M_ID, M_IP, M_Port) values (:id, '7:115200', '4001')"), {{"id", id}}));
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into MSvrDev (M_ID, DevName) values (:id, 'R1')"), {{"id", id}}));
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into rdrmain (Tag_Name, Spare3, Logical_Point, Controller_Type) values ('R1','010000000009','2','OV5500')")));
        ms = std::make_unique<TMiniServer>(db);
        ms->Hooks.Pause = [](int) { PumpFor(1); };
        ms->Hooks.Folder = [this] { return folder.path(); };
        ms->Hooks.MakeLine = [this](const TMsvLineSetting &s) { return std::make_unique<CountingLine>(s, opens); };
        ms->Engine = &store;
        ms->Start();
        ASSERT_NE(ms->Link(1), nullptr);
        // A fifth of a second for a reply: without a pause the station would ask a silent
        // mini server three times a second, and try a line that will not open ten times.
        ms->Link(1)->ReplyWaitMs = 200;
        ms->Link(1)->QuietMs = 100;
        ms->Link(1)->MaxQuietWaitMs = 300;
    }
    void TearDown() override
    {
        ms.reset();
        SetComPortPath(7, QString());
        SetMsvKey(TMsvKey{});
    }
    // The mini server's up ("Y") or down ("X") rows.
    int codeRows(const char *code)
    {
        TQuery q(db.Query1.DatabaseName);
        if (!db.RunSQL(q, QStringLiteral("select * from trans where Trans_Code=:c"), {{QStringLiteral("c"), QLatin1String(code)}}, true)) return 0;
        return q.RecordCount();
    }
    // The scheduler's 100 ms tick for ms milliseconds.
    void tickFor(int ms_)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms_) {
            ms->Timer1Timer();
            PumpFor(100);
        }
    }

    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
    BadMsvLine bad{GetParam().what};
    std::unique_ptr<TSimPty> pty = std::make_unique<TSimPty>(&bad);
    TMsvSim good; // the well mini server that takes the place of a line gone away
    std::unique_ptr<TSimPty> goodPty;
    TMiniServerStoreEngine store;
    std::unique_ptr<TMiniServer> ms;
    QString id;
    QStringList &saved = store.Saved;
    int opens = 0;
};

TEST_P(MiniServerRetry, AskedAfterAGrowingPauseOnceDownWithFewLogLinesThenServedWhenWell)
{
    const bool drop = GetParam().what == Misbehaviour::Drop;
    // The line goes away: the pseudo-terminal the station opened is closed for good, and its
    // port names a device that is not there (never a terminal number another may be given).
    if (drop) {
        pty.reset();
        SetComPortPath(7, folder.file(QStringLiteral("COM7-gone")));
    }
    const int opensBefore = opens;
    const int linesBefore = int(folder.logLines().size());
    tickFor(12000);
    const QStringList lines = folder.logLines().mid(linesBefore);
    const std::string shown = lines.join('\n').toStdString();
    // Two polls report it down; then pauses of 1, 2, 4 and 8 s: a handful of tries in twelve
    // seconds, where without them there would be dozens.
    if (drop) {
        EXPECT_LE(opens - opensBefore, 8) << shown;
        EXPECT_GE(opens - opensBefore, 2) << "the line was not tried again\n" << shown;
    } else {
        EXPECT_LE(bad.Requests, 8) << shown;
        EXPECT_GE(bad.Requests, 3) << "not asked again\n" << shown;
        EXPECT_EQ(opens, opensBefore) << "an open line was opened again";
    }
    EXPECT_LE(lines.size(), 40) << shown;
    EXPECT_EQ(ms->Link(1)->Health, 0);
    EXPECT_EQ(codeRows("X"), 1) << "reported down once";
    EXPECT_TRUE(logHas(folder, QStringLiteral("MSvr ") + id + QStringLiteral(": no answer "))) << shown;

    // Well again, with a text waiting: it is taken and acknowledged once the pause is over,
    // and the mini server is then polled at every turn.
    TMsvSim *well = &bad.Good;
    if (drop) {
        good.Key = bad.Good.Key;
        goodPty = std::make_unique<TSimPty>(&good);
        ASSERT_TRUE(goodPty->IsOpen());
        SetComPortPath(7, goodPty->SlavePath());
        well = &good;
    } else {
        bad.Heal();
    }
    const QByteArray rec = "131214051234561";
    well->Transactions << "TRN" + QByteArray("R1").leftJustified(12, ' ') + "002" + "NORMAL" + rec;
    ASSERT_TRUE(PumpUntil([&] {
        ms->Timer1Timer();
        PumpFor(50);
        return well->Acks >= 1;
    }, 60000)) << folder.logLines().mid(linesBefore).join('\n').toStdString();
    EXPECT_EQ(saved, QStringList{QStringLiteral("K1=") + QString::fromLatin1(rec)});
    EXPECT_EQ(ms->Link(1)->Health, 30);
    EXPECT_EQ(codeRows("Y"), 1) << "reported up once";
    const qsizetype asked = well->Requests.size();
    for (int i = 0; i < 10; ++i) {
        ms->Timer1Timer();
        // The tick goes on from the event loop until the mini server's reply is taken.
        ASSERT_TRUE(PumpUntil([&] { return !ms->TickBusy(); }, 10000));
        PumpFor(20);
    }
    EXPECT_GE(well->Requests.size(), asked + 8) << "not polled at every turn once well";
}

INSTANTIATE_TEST_SUITE_P(MiniServer, MiniServerRetry,
                         ::testing::Values(MisbehaviourCase{"garbage", Misbehaviour::Garbage}, MisbehaviourCase{"half_frame", Misbehaviour::HalfFrame},
                                           MisbehaviourCase{"silence", Misbehaviour::Silence}, MisbehaviourCase{"drop", Misbehaviour::Drop}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace mini_server_retry_test
