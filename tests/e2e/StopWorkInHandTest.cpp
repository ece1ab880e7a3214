// The built program stops (SIGTERM) while a browser's card download holds its line and two
// browsers' door commands wait for it: on a networked server (PostgreSQL) and on a single
// station (its local data file), each polling in the plain and in the speed mode. The
// download ends with the card in hand and its browser is answered that it was not carried
// out, the waiting door commands are answered failed and never reach the controller, no
// card goes out after the signal, the database is not opened again, the engine comes to
// rest and the program ends in order. How long the end took is noted, not judged.

#include "TestPorts.h"
#include "StationProcess.h"

#include "CtrlSimProcess.h"
#include "BrowserStationRows.h"
#include "WebPeer.h"

#include "core/Conversions.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>
#include <csignal>
#include <iostream>
#include <memory>

namespace stop_work_in_hand_test {

constexpr int kUnit = 3;
// Far more cards than the download reaches before the stop, whatever the machine's pace.
constexpr int kCards = 3000;

struct StopCase {
    const char *name;
    bool server; // a networked server on PostgreSQL, else a single station on its data file
    bool speed;  // [Comm Setting] SpeedTrans
};

quint16 FreePortForTest() { return FreeTestPort(); }

// The milliseconds of the day a line of the log was written, -1 for a line without a stamp.
int StampOf(const QString &line)
{
    static const QRegularExpression stamp(QStringLiteral("^\\S+ (\\d\\d):(\\d\\d):(\\d\\d) (\\d\\d\\d) "));
    const auto m = stamp.match(line);
    if (!m.hasMatch()) return -1;
    return ((m.captured(1).toInt() * 60 + m.captured(2).toInt()) * 60 + m.captured(3).toInt()) * 1000 + m.captured(4).toInt();
}

// A station polling the simulated controller, with its web server, the download's cards and
// a web operator; the built program runs it.
class BrowserStation : public StationProcessTest {
protected:
    void TearDown() override
    {
        sim.Stop();
        StationProcessTest::TearDown();
    }
    void exec(const QString &sql, const QVariantMap &params = {})
    {
        ASSERT_TRUE(form->RunSQL(sql, params, false)) << sql.toStdString() << "\n" << log();
    }

    // The controller answers every frame a while after it came; the station's tables hold it,
    // the access level that opens it, the cards of the download and a web operator with a
    // password of his own and every web right; then the built program runs, polling it.
    // moreIni: lines after the settings' own; moreSql: statements on the station's tables
    // before the program starts.
    void Start(const StopCase &c, int cards = kCards, const QByteArray &moreIni = {}, const QStringList &moreSql = {})
    {
        cardCount = cards;
        ASSERT_TRUE(sim.Start(30, {QStringLiteral("%1:OV5500").arg(kUnit)}, 0, {QStringLiteral("--reply-delay"), QStringLiteral("150")}));
        webPort = FreePortForTest();
        const QByteArray ini = "[Options]\r\nDebug=31\r\nNewOnlineGrid=1\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\nCommTimeOut10ms=300\r\n" +
                               QByteArray(c.speed ? "SpeedTrans=1\r\n" : "") +
                               "[System Status]\r\nQuery=0\r\n[Web Server]\r\nWebEnabled=1\r\nWebControl=1\r\nIPPort=" + QByteArray::number(webPort) +
                               "\r\n" + moreIni;
        if (onServer) {
            server_ = std::make_unique<ScratchServerDb>(folder);
            folder.write("ZarvPro.ini", ini + "[Server]\r\nCSMode=S\r\nListenAddress=127.0.0.1\r\nServerPort=" +
                                            QByteArray::number(FreePortForTest()) + "\r\n");
        } else {
            folder.write("Zarvwin.ini", ini);
        }
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(arguments())) << log();
        exec(GateReaderInsert(), GateReaderValues(kUnit, sim.Address()));
        exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('LVL1', 'Gate3', 'TZ-A')"));
        const QString op = QString::fromLatin1(DefaultOperatorID);
        exec(QStringLiteral("update sysopr set Password=:p where UserID=:u"),
             {{"p", onServer ? EncID(QStringLiteral("web-pw7")) : QStringLiteral("web-pw7")}, {"u", op}});
        ASSERT_TRUE(GiveEveryWebRight(*form, op)) << log();
        if (onServer) {
            // Marked as already given to the controllers when they became valid: the start's
            // upkeep leaves them to the download.
            exec(QStringLiteral("insert into cards (staff_number, card_number, name, access_level, spare2) "
                                "select 'S' || g, g::text, 'Holder ' || g, 'LVL1', 'T' from generate_series(100000, %1) g")
                     .arg(100000 + cardCount - 1));
            for (const QString &sql : moreSql) exec(sql);
            form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
            form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"), op);
            StartProgram({QStringLiteral("/ZQP")});
        } else {
            form.reset();
            ASSERT_NO_FATAL_FAILURE(fillLocalCards(moreSql));
            StartProgram({HiddenLaunchToken(op)});
        }
        // Up once it polls the controller, or, at a start that carries out card jobs first
        // (they keep the line card after card), once the first of them went.
        ASSERT_TRUE(PumpUntil([this] { return sim.Acked.value(kUnit) > 0 || logText().contains(QLatin1String(": Installed.")); }, 90000))
            << log();
    }
    // The download's cards in the local data file, and the statements after them, in one
    // transaction.
    void fillLocalCards(const QStringList &moreSql)
    {
        const QString name = QStringLiteral("cards_") + QUuid::createUuid().toString(QUuid::Id128);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(folder.file("station.db"));
            ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
            ASSERT_TRUE(db.transaction());
            QSqlQuery q(db);
            ASSERT_TRUE(q.prepare(QStringLiteral("insert into cards (staff_number, card_number, name, access_level, spare2) values (?, ?, ?, 'LVL1', 'T')")))
                << q.lastError().text().toStdString();
            for (int i = 0; i < cardCount; ++i) {
                const QString card = QString::number(100000 + i);
                q.addBindValue(QStringLiteral("S") + card);
                q.addBindValue(card);
                q.addBindValue(QStringLiteral("Holder ") + card);
                ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
            }
            for (const QString &sql : moreSql) ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << q.lastError().text().toStdString();
            ASSERT_TRUE(db.commit());
        }
        QSqlDatabase::removeDatabase(name);
    }

    // The browser's operator logs in; the token of his session's links.
    void LogIn()
    {
        QByteArray refusal;
        token = WebLogIn(webPort, DefaultOperatorID, QStringLiteral("web-pw7"), &refusal);
        ASSERT_FALSE(token.isEmpty()) << refusal.toStdString() << log();
    }

    int framesOf(bool (*which)(const QString &), qsizetype from = 0) const
    {
        int n = 0;
        for (qsizetype i = from; i < sim.Frames.size(); ++i) n += which(sim.Frames[i].command);
        return n;
    }
    static bool isCard(const QString &cmd) { return cmd == QLatin1String("AC") || cmd == QLatin1String("DC"); }
    static bool isPulse(const QString &cmd) { return cmd == QLatin1String("PR"); }
    QString afterTheSignal() const
    {
        const QString text = logText();
        const qsizetype at = text.lastIndexOf(QLatin1String("Stop signal 15 received."));
        return at < 0 ? QString() : text.mid(at);
    }
    int stopMs() const
    {
        int signalled = -1, ended = -1;
        for (const QString &l : folder.logLines()) {
            if (signalled < 0 && l.contains(QLatin1String("Stop signal 15 received."))) signalled = StampOf(l);
            if (l.contains(QLatin1String("FreeThem - End"))) ended = StampOf(l);
        }
        if (signalled < 0 || ended < 0) return -1;
        return (ended - signalled + 86400000) % 86400000;
    }

    // SIGTERM while an import's card jobs install their holders: the program ends in order, the
    // jobs not reached left for the next start, no work in hand outlasting the stop, nothing
    // imported after the station took itself apart. stopping: the log from the signal on.
    void StopDuringCardJobs(QString &stopping)
    {
        ::kill(pid_t(child.processId()), SIGTERM);
        ASSERT_TRUE(PumpUntil([&] { return child.state() == QProcess::NotRunning; }, 120000)) << log();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << log();
        EXPECT_EQ(child.exitCode(), 0) << log();
        stopping = afterTheSignal();
        ASSERT_FALSE(stopping.isEmpty()) << log();
        EXPECT_TRUE(stopping.contains(QLatin1String("card jobs left for the next start"))) << stopping.toStdString();
        EXPECT_FALSE(stopping.contains(QLatin1String("the work in hand did not end"))) << stopping.toStdString();
        const qsizetype freed = stopping.indexOf(QLatin1String("FreeThem - End"));
        ASSERT_GE(freed, 0) << stopping.toStdString();
        EXPECT_FALSE(stopping.mid(freed).contains(QLatin1String("Imported"))) << stopping.mid(freed).toStdString();
    }

    // The download of every card, from a browser of its own.
    void StartDownload(WebPeer &upload)
    {
        ASSERT_TRUE(upload.Connected());
        upload.Send(PostTo("WC004?" + token, "CDB=1&CFR=100000&CTO=" + QByteArray::number(100000 + cardCount - 1) + "&cb1=Gate3&TCT=1"));
        ASSERT_TRUE(PumpUntil([&] { return framesOf(&isCard) >= 2; }, 60000)) << log();
    }

    TCtrlSimProcess sim;
    quint16 webPort = 0;
    QByteArray token;
    int cardCount = kCards;
};

class StopWorkInHand : public BrowserStation, public ::testing::WithParamInterface<StopCase> {
protected:
    void SetUp() override
    {
        onServer = GetParam().server;
        if (onServer) SKIP_WITHOUT_POSTGRES();
    }
};

TEST_P(StopWorkInHand, ASigtermDuringABrowsersDownloadEndsItWithTheCardInHandAndAnswersEveryWaitingCommand)
{
    ASSERT_NO_FATAL_FAILURE(Start(GetParam()));
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(LogIn());

    // The download runs on the line.
    WebPeer upload(webPort);
    ASSERT_NO_FATAL_FAILURE(StartDownload(upload));

    // Two browsers' pulse opens wait for it.
    const qsizetype waitingBefore = logText().count(QLatin1String("web command waits its turn"));
    std::vector<std::unique_ptr<WebPeer>> doors;
    for (int i = 0; i < 2; ++i) {
        doors.push_back(std::make_unique<WebPeer>(webPort));
        ASSERT_TRUE(doors.back()->Connected());
        doors.back()->Send(PostTo("WC001?" + token, "all1=Y&cb1=Gate3&TCT=1"));
    }
    ASSERT_TRUE(PumpUntil([&] { return logText().count(QLatin1String("web command waits its turn")) >= waitingBefore + 2; }, 60000)) << log();
    ASSERT_FALSE(upload.Answered()) << "the download ended before the stop";

    const qsizetype framesAtSignal = sim.Frames.size();
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(PumpUntil([&] { return child.state() == QProcess::NotRunning; }, 120000)) << log();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << log();
    EXPECT_EQ(child.exitCode(), 0) << log();
    EXPECT_TRUE(logText().contains(QLatin1String("Manager Ended."))) << log();

    // Every browser was answered before its connection closed: the download and the door
    // commands as not carried out.
    PumpUntil([&] { return upload.Answered(); }, 10000);
    EXPECT_TRUE(upload.page.contains("</html>")) << "the download's browser had no answer: " << upload.page.toStdString();
    EXPECT_FALSE(upload.page.contains("Success")) << upload.page.toStdString();
    for (const auto &door : doors) {
        PumpUntil([&] { return door->Answered(); }, 10000);
        EXPECT_TRUE(door->page.contains("Failed to execute.")) << door->page.toStdString();
    }
    // Nothing went to the controller after the signal but the card that was on its way, and
    // the door commands never reached it.
    EXPECT_LE(framesOf(&isCard, framesAtSignal), 1) << log();
    EXPECT_EQ(framesOf(&isPulse), 0) << log();

    const QString stopping = afterTheSignal();
    ASSERT_FALSE(stopping.isEmpty()) << log();
    EXPECT_FALSE(stopping.contains(QLatin1String("Reconnect SQL.DB"))) << stopping.toStdString();
    EXPECT_FALSE(stopping.contains(QLatin1String("did not reach idle"))) << stopping.toStdString();
    EXPECT_FALSE(stopping.contains(QLatin1String("the work in hand did not end"))) << stopping.toStdString();
    // Nothing ran after the station took itself apart.
    const qsizetype freed = stopping.indexOf(QLatin1String("FreeThem - End"));
    ASSERT_GE(freed, 0) << stopping.toStdString();
    EXPECT_FALSE(stopping.mid(freed).contains(QLatin1String("Install"), Qt::CaseInsensitive)) << stopping.mid(freed).toStdString();

    const int ms = stopMs();
    ASSERT_GE(ms, 0) << log();
    RecordProperty("stop_ms", ms);
    std::cout << GetParam().name << ": ended " << ms << " ms after the signal\n";
}

INSTANTIATE_TEST_SUITE_P(EditionsAndPollModes, StopWorkInHand,
                         ::testing::Values(StopCase{"server", true, false}, StopCase{"server_speed", true, true},
                                           StopCase{"single", false, false}, StopCase{"single_speed", false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace stop_work_in_hand_test

namespace stop_work_in_hand_test {

// A browser's door commands accepted into the line's queue keep their session's authority
// while they wait behind a download that outlasts the session's idle time several times over
// (every card's reply comes at least 150 ms after it went): the session is not ended
// meanwhile, and each command runs once in its turn and is answered. The download's own
// request keeps it too while it runs: its page is answered within the live session, its
// links carrying the session on. A command given once the operator's door right was
// withdrawn is refused as it comes, while the download still runs, not after a wait.
class QueuedWebCommand : public BrowserStation {
protected:
    void SetUp() override
    {
        onServer = true;
        SKIP_WITHOUT_POSTGRES();
    }
};

TEST_F(QueuedWebCommand, ACommandWaitingLongerThanItsSessionsIdleTimeRunsOnceInItsTurn)
{
    // 80 cards take at least 12 s; the session idles out after 3 s, swept every 5 s.
    ASSERT_NO_FATAL_FAILURE(Start(StopCase{"server", true, false}, 80, "WebExpiredSec=3\r\n"));
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(LogIn());
    WebPeer upload(webPort);
    ASSERT_NO_FATAL_FAILURE(StartDownload(upload));
    const qsizetype waitingBefore = logText().count(QLatin1String("web command waits its turn"));
    constexpr int kDoors = 3;
    std::vector<std::unique_ptr<WebPeer>> doors;
    for (int i = 0; i < kDoors; ++i) {
        doors.push_back(std::make_unique<WebPeer>(webPort));
        ASSERT_TRUE(doors.back()->Connected());
        doors.back()->Send(PostTo("WC001?" + token, "all1=Y&cb1=Gate3&TCT=1"));
    }
    ASSERT_TRUE(PumpUntil([&] { return logText().count(QLatin1String("web command waits its turn")) >= waitingBefore + kDoors; }, 60000)) << log();
    const qsizetype cardsAtQueue = framesOf(&isCard);

    // The operator's door right is withdrawn: his next pulse open is refused at once.
    server_->ExecInDatabase(QStringLiteral("update webacc set optionlist = overlay(optionlist placing 'N' from 9 for 1)"));
    WebPeer refused(webPort);
    ASSERT_TRUE(refused.Connected());
    refused.Send(PostTo("WC001?" + token, "all1=Y&cb1=Gate3&TCT=1"));
    ASSERT_TRUE(PumpUntil([&] { return refused.Answered(); }, 60000)) << log();
    EXPECT_TRUE(refused.page.contains("No right for this command !")) << refused.page.toStdString();
    EXPECT_FALSE(upload.Answered()) << "the download ended before the refusal";

    ASSERT_TRUE(PumpUntil([&] { return upload.Answered(); }, 300000)) << log();
    EXPECT_TRUE(upload.page.contains("(Install Card) - Success !")) << upload.page.toStdString();
    // Made as the download ended, with the session still there: its home link goes on in it.
    static const QRegularExpression liveHome(QStringLiteral("href=\"main\\?[0-9A-Za-z]{30,}\""));
    EXPECT_TRUE(liveHome.match(QString::fromLatin1(upload.page)).hasMatch()) << upload.page.toStdString();
    // The download outlasted the session's idle time (each card at least 150 ms).
    EXPECT_GE(framesOf(&isCard) - cardsAtQueue, 40) << log();
    for (const auto &door : doors) {
        ASSERT_TRUE(PumpUntil([&] { return door->Answered(); }, 60000)) << log();
        EXPECT_TRUE(door->page.contains("(Pulse Door Open) - Success !")) << door->page.right(300).toStdString();
        EXPECT_FALSE(door->page.contains("Session Expired")) << door->page.right(300).toStdString();
    }
    PumpFor(300);
    EXPECT_EQ(framesOf(&isPulse), kDoors) << log();
}

} // namespace stop_work_in_hand_test

namespace stop_work_in_hand_test {

// A networked server imports 5,000 holders from the outside system's import table on its
// schedule and is installing them at the controller one by one when SIGTERM comes: the import
// ends with the card in hand, the jobs not reached stay for the next start, nothing more goes
// to the controller, the database is not opened again and the server ends in order.
class StopDuringImport : public BrowserStation {
protected:
    void SetUp() override
    {
        onServer = true;
        SKIP_WITHOUT_POSTGRES();
    }
};

QString ImportRows()
{
    return QStringLiteral(
        "insert into int_card_import (operation_code, staff_number, card_number, name, department, job_title, misc, pin, access_level, "
        "starting_date, expiry_date) select 'A', 'I' || g, g::text, 'Imported ' || g, 'Sales', 'Clerk', '', '1234', 'LVL1', '20240101', "
        "'20991231' from generate_series(500000, 504999) g");
}

// In the plain and in the speed poll mode.
class StopDuringImportModes : public StopDuringImport, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopDuringImportModes, ASigtermDuringAScheduledImportEndsItWithTheCardInHandAndTheServerEnds)
{
    ASSERT_NO_FATAL_FAILURE(Start(GetParam(), 1, "[Cards]\r\nAutoSQLCardImportInterval=5\r\n", {ImportRows()}));
    if (IsSkipped()) return;
    // The import installs its holders, one after the other.
    ASSERT_TRUE(PumpUntil([&] { return logText().count(QLatin1String(": Installed.")) >= 2; }, 300000)) << log();
    const qsizetype framesAtSignal = sim.Frames.size();
    QString stopping;
    ASSERT_NO_FATAL_FAILURE(StopDuringCardJobs(stopping));
    EXPECT_TRUE(stopping.contains(QLatin1String("Manager Ended."))) << stopping.toStdString();
    EXPECT_FALSE(stopping.contains(QLatin1String("Reconnect SQL.DB"))) << stopping.toStdString();
    EXPECT_LE(framesOf(&isCard, framesAtSignal), 2) << log();
    const int ms = stopMs();
    ASSERT_GE(ms, 0) << log();
    RecordProperty("stop_ms", ms);
    std::cout << GetParam().name << " import: ended " << ms << " ms after the signal\n";
}

INSTANTIATE_TEST_SUITE_P(PollModes, StopDuringImportModes,
                         ::testing::Values(StopCase{"server", true, false}, StopCase{"server_speed", true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace stop_work_in_hand_test

namespace stop_work_in_hand_test {

// A browser's pulse open given while the scheduled import installs its 5,000 holders goes
// between two of them: it reaches the controller and is answered while the import runs, and
// the import goes on after it.
TEST_F(StopDuringImport, ABrowsersPulseOpenDuringAScheduledImportGoesBetweenTwoHolders)
{
    ASSERT_NO_FATAL_FAILURE(Start(StopCase{"server", true, false}, 1, "[Cards]\r\nAutoSQLCardImportInterval=5\r\n", {ImportRows()}));
    if (IsSkipped()) return;
    ASSERT_TRUE(PumpUntil([&] { return logText().count(QLatin1String(": Installed.")) >= 2; }, 300000)) << log();
    // Logged in once the import runs: a session left idle while a loaded machine installs the
    // first holders would have expired before its command was given.
    ASSERT_NO_FATAL_FAILURE(LogIn());
    WebPeer door(webPort);
    ASSERT_TRUE(door.Connected());
    door.Send(PostTo("WC001?" + token, "all1=Y&cb1=Gate3&TCT=1"));
    ASSERT_TRUE(PumpUntil([&] { return door.Answered(); }, 120000)) << log();
    EXPECT_TRUE(door.page.contains("(Pulse Door Open) - Success !")) << door.page.toStdString();
    EXPECT_EQ(framesOf(&isPulse), 1) << log();
    // The import goes on after it.
    const qsizetype installed = logText().count(QLatin1String(": Installed."));
    EXPECT_LT(installed, 5000);
    EXPECT_TRUE(PumpUntil([&] { return logText().count(QLatin1String(": Installed.")) > installed + 2; }, 300000)) << log();
}

} // namespace stop_work_in_hand_test


namespace stop_work_in_hand_test {

// A single station starts with the card jobs an import left when it last ended (installs of
// 150 holders) and carries them out at its start; SIGTERM comes once a few cards have gone.
// The run ends with the card in hand: nothing more goes to the controller, the jobs not done
// stay for the next start, and the program ends in order. Started again, it carries out the
// rest: every card is installed once, none that was done before the stop goes again.
class StopDuringStartJobs : public BrowserStation {};

TEST_F(StopDuringStartJobs, ASigtermDuringTheStartsCardJobsLeavesTheRestForTheNextStart)
{
    // Far more than go before the stop: each card's answer comes at least 150 ms after it went.
    constexpr int kJobs = 150;
    const QStringList jobs{QStringLiteral("insert into cardmgmt (card_number, act, spare1, spare2) select card_number, 'A', '', '' from cards")};
    ASSERT_NO_FATAL_FAILURE(Start(StopCase{"single", false, false}, kJobs, "[Options]\r\nAutoInsDelImportedCards=1\r\n", jobs));
    static const QRegularExpression installedLine(QStringLiteral("Imported (\\d+): Installed\\."));
    const auto installed = [this] {
        QStringList cards;
        for (const QString &l : folder.logLines())
            if (const auto m = installedLine.match(l); m.hasMatch()) cards << m.captured(1);
        return cards;
    };
    ASSERT_TRUE(PumpUntil([&] { return installed().size() >= 3; }, 120000)) << log();
    const qsizetype framesAtSignal = sim.Frames.size();
    QString stopping;
    ASSERT_NO_FATAL_FAILURE(StopDuringCardJobs(stopping));
    // At most the card on its way when the signal came.
    EXPECT_LE(framesOf(&isCard, framesAtSignal), 1) << log();
    const QStringList done = installed();
    ASSERT_LT(done.size(), kJobs) << "the jobs had ended before the stop";
    // The card in hand, if one was, failed and stays for the next start.
    const int inHand = int(stopping.count(QLatin1String(": Failed to install.")));
    EXPECT_LE(inHand, 1) << stopping.toStdString();

    // Started again, it carries out the jobs left, each once.
    StartProgram({HiddenLaunchToken(QString::fromLatin1(DefaultOperatorID))});
    ASSERT_TRUE(PumpUntil([&] { return installed().size() >= kJobs; }, 180000)) << log();
    const QStringList cards = installed();
    EXPECT_EQ(QSet<QString>(cards.begin(), cards.end()).size(), kJobs) << log();
    EXPECT_EQ(cards.size(), kJobs) << log();
    // Each card was installed once; the one in hand at the stop, whose answer never came,
    // perhaps twice.
    const auto isInstall = [](const QString &cmd) { return cmd == QLatin1String("AC"); };
    EXPECT_GE(framesOf(isInstall), kJobs) << log();
    EXPECT_LE(framesOf(isInstall), kJobs + inHand) << log();
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(PumpUntil([&] { return child.state() == QProcess::NotRunning; }, 120000)) << log();
    // No job is left.
    const QString name = QStringLiteral("jobs_") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(folder.file("station.db"));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from cardmgmt")) && q.next()) << q.lastError().text().toStdString();
        EXPECT_EQ(q.value(0).toInt(), 0);
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace stop_work_in_hand_test
