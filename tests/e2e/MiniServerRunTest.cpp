// The built program as a server station (the only role with mini servers) fetching the
// transactions of a simulated mini server on a pseudo-terminal, killed at random moments
// while the line loses acknowledgements and answers late: whatever the mini server was told
// "received" is stored, nothing is stored twice, and in the end every record is stored once.

#include "StationProcess.h"

#include "MsvSim.h"
#include "SimController.h"
#include "SimTransport.h"

#include "core/StationDb.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <csignal>
#include <random>

namespace {

const TMsvSim::TKey kKey{7, 0, 3, 250, 11, 5, 1, 9, 13};

class MiniServerRun : public StationProcessTest {
protected:
    void SetUp() override
    {
        onServer = true;
        if (PostgresConnInfo().isEmpty()) GTEST_SKIP() << "no PostgreSQL server configured";
        ASSERT_TRUE(pty.IsOpen());
        sim.Key = kKey;
    }

    // The settings, the reader R1 behind the mini server MS1 on COM7 (the pseudo-terminal),
    // the option and the key; texts of five records each wait at the mini server.
    void Prepare(int texts)
    {
        const QByteArray ini = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n"
                               "[Comm Ports]\r\nCOM7=" + pty.SlavePath().toLatin1() + "\r\n";
        server_ = std::make_unique<ScratchServerDb>(folder);
        folder.write("ZarvPro.ini", ini + "[Server]\r\nCSMode=S\r\n");
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(arguments())) << log();
        const QString ones(30, QLatin1Char('1'));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, "
                                                "log_trans, sbar_trans, photo_trans, alarm_trans, Location) "
                                                "values ('R1', '2', 'OV5500', :a, '010000000009', :m, :m, :m, :z, 'Hall')"),
                                 {{"a", true}, {"m", ones}, {"z", QString(30, QLatin1Char('0'))}}, false))
            << log();
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into MSvr (M_ID, M_IP, M_Port) values ('MS1', '7:115200', '4001')"), {}, false));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into MSvrDev (M_ID, DevName) values ('MS1', 'R1')"), {}, false));
        form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("MiniServer"), QStringLiteral("Enable"), QStringLiteral("1"));
        form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("MiniServer"), QStringLiteral("Key"), QStringLiteral("7,0,3,250,11,5,1,9,13"));
        // The server logs its operator in by itself.
        form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
        form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"), QString::fromLatin1(DefaultOperatorID));
        const QDateTime now = Now();
        for (int t = 0; t < texts; ++t) {
            QByteArray text = "TRN" + QByteArray("R1").leftJustified(12, ' ') + "002" + "NORMAL";
            QStringList rows;
            for (int r = 0; r < 5; ++r) {
                const QByteArray card = QByteArray::number(300000 + t * 10 + r);
                text += TSimController::MakeRecord(now, card, '0');
                rows << QStringLiteral("R1|") + QString::fromLatin1(card) + QStringLiteral("|0");
            }
            sim.Transactions << text;
            textRows << rows;
        }
    }
    void StartStationProgram() { StartProgram({QStringLiteral("/ZQP")}); }
    void Kill()
    {
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
    }
    // The rows of the reader (the mini server's own up and down events left out), read
    // through a station in this process.
    QStringList readerRows()
    {
        if (!form) {
            form = std::make_unique<TKamuWinMain>();
            if (!form->FormCreate(arguments())) return {};
        }
        QStringList rows = storedRows();
        rows.removeIf([](const QString &r) { return !r.startsWith(QLatin1String("R1|")); });
        return rows;
    }
    // The rows of the texts the mini server had acknowledged (it drops each on its ACK).
    QStringList acknowledgedRows() const
    {
        QStringList rows;
        for (int t = 0; t < sim.Acks; ++t) rows += textRows.at(t);
        rows.sort();
        return rows;
    }
    QStringList allRows() const
    {
        QStringList rows;
        for (const QStringList &t : textRows) rows += t;
        rows.sort();
        return rows;
    }

    TMsvSim sim;
    TSimPty pty{&sim};
    QList<QStringList> textRows;
};

// The rows beyond one of each record: whole texts sent again after their ACK went out
// (lost on the line, or a kill between the station's note of the ACK and its sending). The
// station, having acknowledged them, cannot tell them from new texts just like them, so
// stores them and says so. The number of such texts, or -1 when the rows are not that.
int TextsStoredAgain(QStringList extra, const QList<QStringList> &texts)
{
    int again = 0;
    for (const QStringList &t : texts) {
        while (!t.isEmpty() && extra.contains(t.first())) {
            for (const QString &r : t)
                if (!extra.removeOne(r)) return -1;
            ++again;
        }
    }
    return extra.isEmpty() ? again : -1;
}

// The text the mini server still holds (not acknowledged) may be stored in part when the
// station is killed: its records are stored one by one, and the next start stores the rest
// under the keys kept for them. Takes that part (a first run of the text's records one more
// time than the rest) out of rows.
void DropPartOfHeldText(QStringList &rows, const QStringList &text)
{
    QList<int> counts;
    for (const QString &r : text) counts << int(rows.count(r));
    const int low = *std::min_element(counts.begin(), counts.end());
    for (qsizetype i = 0; i < text.size() && counts[i] == low + 1; ++i) rows.removeOne(text[i]);
}

TEST_F(MiniServerRun, KilledAtRandomMomentsStoresEveryAcknowledgedText)
{
    Prepare(12);
    std::mt19937 rng(8223);
    // ACKs lost on the line, then replies that come after the station's wait.
    sim.LoseAcks = 3;
    const auto storedAgain = [this] { return int(folder.logLines().filter(QStringLiteral("stored as a new one")).size()); };
    for (int run = 0; run < 5 && !sim.Transactions.isEmpty(); ++run) {
        SCOPED_TRACE(run);
        if (run == 2) sim.LateReplies = 3;
        StartStationProgram();
        const int before = sim.Acks + sim.LostAcks;
        ASSERT_TRUE(PumpUntil([&] { return sim.Acks + sim.LostAcks > before || sim.Transactions.isEmpty(); }, 60000)) << log();
        PumpFor(int(rng() % 1500));
        Kill();
        PumpFor(200); // the last bytes the station wrote reach the mini server
        const QStringList rows = readerRows();
        form.reset();
        QStringList whole = rows;
        if (sim.Acks < textRows.size()) DropPartOfHeldText(whole, textRows.at(sim.Acks));
        QStringList extra = whole;
        for (const QString &r : QSet<QString>(whole.begin(), whole.end())) extra.removeOne(r);
        // A kill between the line and the text's store leaves it said and stored at the next start.
        const int again = TextsStoredAgain(extra, textRows);
        EXPECT_GE(again, 0) << rows.join(',').toStdString();
        EXPECT_LE(again, storedAgain()) << rows.join(',').toStdString();
        const QStringList all = allRows();
        for (const QString &r : rows) EXPECT_TRUE(all.contains(r)) << r.toStdString();
        for (const QString &r : acknowledgedRows()) EXPECT_TRUE(rows.contains(r)) << "acknowledged, not stored: " << r.toStdString();
    }
    StartStationProgram();
    EXPECT_TRUE(PumpUntil([&] { return sim.Transactions.isEmpty(); }, 120000)) << log();
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(60000)) << log();
    QStringList rows = readerRows();
    rows.sort();
    QStringList extra = rows;
    for (const QString &r : allRows()) EXPECT_TRUE(extra.removeOne(r)) << "lost: " << r.toStdString();
    const int again = TextsStoredAgain(extra, textRows);
    EXPECT_GE(again, 3) << log(); // the three lost ACKs at least
    EXPECT_LE(again, storedAgain()) << log();
    EXPECT_EQ(sim.LostAcks, 3);
    EXPECT_TRUE(logText().contains(QLatin1String("MS1: late reply dropped"))) << log();
}

// The milliseconds of the day a line of the program's log was written (its "hh:mm:ss zzz"
// stamp), -1 for a line without one.
int LogStampMs(const QString &line)
{
    static const QRegularExpression stamp(QStringLiteral("^\\S+ (\\d\\d):(\\d\\d):(\\d\\d) (\\d\\d\\d) "));
    const auto m = stamp.match(line);
    if (!m.hasMatch()) return -1;
    return ((m.captured(1).toInt() * 60 + m.captured(2).toInt()) * 60 + m.captured(3).toInt()) * 1000 + m.captured(4).toInt();
}

// A stop asked by the system while the station waits for a mini server that never answers
// (its reply, or the quiet after a reply that did not come): the stop wakes the wait, which
// ends there (the log says so once, after the signal and before the close begins: a wait
// dropped with the closing program says nothing), nothing more is asked of the line, and the
// program ends normally. The time
// from the signal to the end is only noted, a figure of the machine's load.
TEST_F(MiniServerRun, SigtermWhileTheStationWaitsForASilentMiniServerEndsAtOnce)
{
    Prepare(1);
    sim.Silent = true;
    StartStationProgram();
    // Two requests: the second waits for the quiet after the first went unanswered.
    ASSERT_TRUE(PumpUntil([&] { return sim.Requests.size() >= 2; }, 90000)) << log();
    const qsizetype asked = sim.Requests.size();
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(120000)) << log();
    EXPECT_EQ(child.exitCode(), 0) << log();
    PumpFor(200); // what the program wrote last reaches the mini server
    EXPECT_EQ(sim.Requests.size(), asked) << "the line was asked again after the stop";
    const QStringList lines = folder.logLines();
    int signalled = -1, ended = -1;
    int stopEndedTheWait = 0;
    bool closing = false;
    for (const QString &l : lines) {
        if (signalled < 0 && l.contains(QLatin1String("Stop signal 15 received."))) signalled = LogStampMs(l);
        closing |= l.contains(QLatin1String("Exit.001"));
        if (l.contains(QLatin1String("MS1: wait for the mini server ended, the program stops"))) {
            EXPECT_GE(signalled, 0) << "told before the stop\n" << log();
            EXPECT_FALSE(closing) << "told once the close had begun\n" << log();
            ++stopEndedTheWait;
        }
        if (l.contains(QLatin1String("FreeThem - End"))) ended = LogStampMs(l);
    }
    ASSERT_GE(signalled, 0) << log();
    ASSERT_GE(ended, 0) << log();
    EXPECT_EQ(stopEndedTheWait, 1) << log();
    RecordProperty("stop_to_end_ms", (ended - signalled + 86400000) % 86400000);
}

} // namespace
