// The card holder control's work on both database kinds, with a command sender that records
// what it is handed: installs per reader kind and send option, the server hold around them,
// the mini-server requests, deletes, removing cards without access, and the upload check.

#include "CommandSenderStandIn.h"
#include "LinkRecorders.h"
#include "ReaderFixture.h"
#include "SimulatedControllers.h"

#include "access/TurboDownload.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/TcpLink.h"
#include "comm/commands/CardProgress.h"
#include "core/AuditTrail.h"
#include "comm/commands/CommandGlobals.h"
#include "comm/wire/WireProtocol.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/StationServices.h"
#include "readers/CardComm.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSet>
#include <memory>

namespace {

class CardComm : public ReaderKindTest {
protected:
    void SetUp() override
    {
        ReaderKindTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        reader("R1", "OV5500", 1);
        reader("R2", "OV5500", 2);
        reader("F1", "YBF18", 3);
        reader("K1", "OV8000", 4);
        reader("Off", "OV5500", 5, {{"a", yes(false)}});
        for (const char *r : {"R1", "R2", "F1", "K1", "Off"})
            ASSERT_TRUE(kind->exec("update rdrmain set Acc_TZ0='Day' where Tag_Name=:t", {{"t", QString(r)}}));
        ASSERT_TRUE(kind->exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Staff', 'R1', 'Day')"));
        ASSERT_TRUE(kind->exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Staff', 'R2', 'Day')"));
        ASSERT_TRUE(kind->exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Guest', 'R1', 'No Acc')"));
        card("S1", "000101", "Staff", QDate::currentDate().addYears(1));
        card("S2", "000202", "Staff", QDate::currentDate().addDays(-3));
        card("S3", "000303", "Guest", QDate::currentDate().addYears(1));
        comm = std::make_unique<TCardComm>(db);
        comm->Progress = &progress;
        comm->Commands = &commands;
        // The station's wire: R1 on its scan list, its uploads in a folder of the test.
        wire.TmpPath = folder.path() + "/work/";
        wire.ScanList().AddDevice("R1", "OV5500", "", 1, 0, "", "", "", "");
        comm->Wire = &wire;
        commands.Send = [this](quint8 code, const TReaderTarget &t, const TSendCommandArgs &a) {
            const QString who = t.AllReaders ? "*" : t.SelectedOnly ? "?" : t.FromReader;
            QString line = QString::number(code) + ">" + who;
            if (a.AllCards) line += ":" + a.FromCard + "-" + a.ToCard;
            else if (!a.FromCard.isEmpty()) line += ":" + a.FromCard;
            if (SendingSecondCard) line += "(2)";
            if (ClientBatchHold) line += "[held]";
            Sent << line;
            if (OnSend) OnSend(code, t);
            return !FailAt.contains(QString::number(code) + ">" + who) && !FailCodes.contains(code);
        };
        comm->Hooks.EnableDialog = [this](bool on) { Enabled << on; };
    }
    void TearDown() override
    {
        comm.reset();
        listLine.reset();
        LanPort = 4001;
        NetEdition = savedNet_;
        StationRole = savedRole_;
        MiniSvrOn = false;
        SecondCardOn = false;
        TenDigitCard = false;
        MagicCardOn = false;
        DebugLevel = 0;
        ClientBatchHold = false;
        ShowSendFailures = true;
        ReaderKindTest::TearDown();
    }
    void card(const QString &staff, const QString &no, const QString &lvl, QDate expiry)
    {
        ASSERT_TRUE(kind->exec("insert into cards (staff_number, card_number, name, access_level, expiry_date, pin) "
                               "values (:s, :c, :n, :l, :e, '1234')",
                               {{"s", staff}, {"c", no}, {"n", "Holder " + staff}, {"l", lvl}, {"e", expiry}}));
    }
    QStringList services()
    {
        return link.Take();
    }
    // The card lists' download on the station's command layer, handed to the control as the
    // station's installer does, R1's controller behind a LAN converter on 127.0.0.1 that the
    // engine's own link reaches; the download's waits step the engine.
    struct TListLine {
        explicit TListLine(StationDb &db) : Line(db), Turbo(db, Line.Commands), Link(&Line.Drv) { Line.Engine.UseLink(&Link); }
        TSimulatedControllers Line;
        TTurboDownload Turbo;
        TSimBus LanBus;
        TSimTcp Converter{&LanBus};
        TTcpLink Link;
    };
    std::unique_ptr<TListLine> listLine;
    void openListLine()
    {
        listLine = std::make_unique<TListLine>(db);
        ASSERT_NO_FATAL_FAILURE(listLine->Line.Open(folder.path()));
        ASSERT_TRUE(listLine->Converter.IsListening());
        LanPort = listLine->Converter.Port();
        listLine->LanBus.AddController(1, "OV5500");
        const QString address = QStringLiteral("127000000001");
        ASSERT_TRUE(kind->exec("update rdrmain set Spare3=:a where Tag_Name='R1'", {{"a", address}}));
        for (TWireProtocol *w : {static_cast<TWireProtocol *>(&wire), static_cast<TWireProtocol *>(&listLine->Line.Drv)}) {
            w->ScanList().Clear();
            w->ScanList().AddDevice("R1", "OV5500", address, 1, 0, "", "", "", "");
        }
        ScanningOn = true;
        listLine->Turbo.Hooks.Sleep = [this](int ms) {
            listLine->Line.Engine.CommTimerTimer();
            PumpFor(qBound(1, ms, 5));
        };
        comm->Turbo = &listLine->Turbo;
        comm->Engine = &listLine->Line.Engine;
        // The control's waits for the link let its events in, as the station's wait does.
        comm->Hooks.Sleep = [](int ms) { PumpFor(qBound(1, ms, 20)); };
    }
    // The lists R1's controller was given, as "<list>>R1" for each block received.
    QStringList lists() const
    {
        QStringList out;
        for (const QByteArray &f : listLine->LanBus.Controller(1)->ReceivedFrames)
            if (f.mid(1, 2) == "FL") out << QString::fromLatin1(f.mid(11, 8)) + ">R1";
        return out;
    }
    QStringList auditRows()
    {
        const QString table = server() ? QStringLiteral("audit_trail") : AuditTableName(QDate::currentDate());
        QStringList rows;
        TQuery q(db.Database1.DatabaseName);
        if (db.RunSQL(q, "select * from " + table, true))
            for (q.First(); !q.Eof(); q.Next())
                rows << q.FieldByName("ACode").AsString().trimmed() + "|" + q.FieldByName("ADesc").AsString().trimmed();
        return rows;
    }
    TCardCommChoice one(const QString &reader, const QString &card = "000101")
    {
        TCardCommChoice c;
        c.Reader = reader;
        c.Card = card;
        return c;
    }
    // The mini-server link takes every job and records it.
    void miniServer(QStringList &jobs)
    {
        MiniSvrOn = true;
        link.Answer = [&jobs](const QString &code, const QString &data) {
            jobs << code + ":" + data;
            return true;
        };
    }

    // The station link and the Status window, in the order they were asked.
    QStringList Linked;
    TStationLinkRecorder link{&Linked};
    TStatusWindowRecorder status{&Linked};

    TCommandSenderStandIn commands;
    TWireProtocol wire;
    std::unique_ptr<TCardComm> comm;
    TCardProgress progress;
    QStringList Sent;
    QList<bool> Enabled;
    QSet<QString> FailAt;
    QSet<quint8> FailCodes;
    std::function<void(quint8, const TReaderTarget &)> OnSend;
    bool savedNet_ = NetEdition;
    QString savedRole_ = StationRole;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Kinds, CardComm, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST_P(CardComm, InstallAllToAListNamesTheReadersWhoseClearFailed)
{
    TCardCommChoice c = one("R1");
    c.AllReaders = true;
    FailAt = {"17>R2", "17>F1"};
    EXPECT_EQ(comm->Install(c, true), TCardComm::TEnd::Done);
    // Inactive readers are left out; the fingerprint terminal gets its cards anyway.
    EXPECT_EQ(Sent, (QStringList{"17>F1", "38>F1:000101-999999", "38>K1:000101-999999", "43>K1:000101-999999",
                                 "17>R1", "38>R1:000101-999999", "17>R2"}));
    EXPECT_EQ(comm->FailedReaders, QStringList{"R2"});
    EXPECT_EQ(Shown, QStringList{"Failed to Send:  R2"});
    EXPECT_EQ(auditRows(), (QStringList{"Install All Cards|F1", "Install All Cards|K1", "Install All Cards|R1",
                                        "Install All Cards|R2"}));
    EXPECT_TRUE(ShowSendFailures);
    EXPECT_EQ(Enabled, (QList<bool>{false, true}));
}

TEST_P(CardComm, SendOptionsChooseTheCodeAndNoneSendsNothing)
{
    struct Case {
        bool card, pin;
        QStringList sent;
    } cases[] = {
        {true, true, {"17>R1", "38>R1:000101-999999"}},
        {true, false, {"17>R1", "0>R1:000101-999999"}},
        // The PIN-only install goes out alone: no removal of the reader's cards.
        {false, true, {"2>R1:000101-999999"}},
        {false, false, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(QString("card %1 pin %2").arg(k.card).arg(k.pin).toStdString());
        Sent.clear();
        Shown.clear();
        TCardCommChoice c = one("R1");
        c.InstallCard = k.card;
        c.UpdatePin = k.pin;
        const auto end = comm->Install(c, true);
        EXPECT_EQ(Sent, k.sent);
        EXPECT_EQ(end, k.sent.isEmpty() ? TCardComm::TEnd::NothingSent : TCardComm::TEnd::Done);
        EXPECT_EQ(Shown, k.sent.isEmpty() ? QStringList{"Send Options not checked !"} : QStringList{});
        // The server stops polling for an install-all and always gets it back.
        const QStringList held = {"SendToServer(J1,XX)", "SendToServer(J2,XX)"};
        EXPECT_EQ(services(), server() ? held : QStringList{});
    }
}

TEST_P(CardComm, OneReaderWhoseClearFailsIsReportedAndGetsNothing)
{
    SecondCardOn = true;
    ASSERT_TRUE(kind->exec("insert into CardExt (staff_number, cp_card) values ('S1', '900101')"));
    FailAt = {"17>R2"};
    TCardCommChoice c = one("R2");
    c.IncludeSecond = true;
    comm->Install(c, true);
    EXPECT_EQ(Sent, QStringList{"17>R2"});
    EXPECT_EQ(Shown, QStringList{"Failed to Send: R2"});
    EXPECT_TRUE(comm->FailedReaders.isEmpty());

    // A reader that takes the clear gets its second cards after the range, marked as such.
    Sent.clear();
    comm->Install(one("R1"), true);
    EXPECT_EQ(Sent, (QStringList{"17>R1", "38>R1:000101-999999"}));
    Sent.clear();
    c.Reader = "R1";
    comm->Install(c, true);
    EXPECT_EQ(Sent, (QStringList{"17>R1", "38>R1:000101-999999", "1>R1:900101(2)", "38>R1:900101(2)"}));
    EXPECT_FALSE(SendingSecondCard);
    // One card: its removal, its install, then the holder's second card.
    Sent.clear();
    comm->Install(c, false);
    EXPECT_EQ(Sent, (QStringList{"1>R1:000101", "38>R1:000101", "1>R1:900101(2)", "38>R1:900101(2)"}));
    EXPECT_EQ(auditRows().last(), "Install One Card|000101 to R1");
}

TEST_P(CardComm, AClientHoldsTheServerForTheWholeInstallAndResumesIt)
{
    NetEdition = true;
    StationRole = "C";
    comm->Install(one("R1"), false);
    EXPECT_EQ(Sent, (QStringList{"1>R1:000101[held]", "38>R1:000101[held]"}));
    EXPECT_FALSE(ClientBatchHold);
    EXPECT_EQ(services(), QStringList{"SendScanOnRequest()"});
    // Also when nothing goes out.
    TCardCommChoice none = one("R1");
    none.InstallCard = none.UpdatePin = false;
    comm->Install(none, true);
    EXPECT_FALSE(ClientBatchHold);
    EXPECT_EQ(services(), (QStringList{"SendToServer(J1,XX)", "SendToServer(J2,XX)", "SendScanOnRequest()"}));
}

// The client's operator withdrew the server's hold while it waited behind the server's busy
// line: the install of every card (polling hold "J1") and the list download (release of the
// controller "J3") send nothing, open no link, give back no hold the server never took, and
// say what was not carried out. The install of one card asks for no hold at all.
TEST_P(CardComm, AHoldWithdrawnOnTheServerSendsNothing)
{
    NetEdition = true;
    StationRole = "C";
    IniCfg.CommSetting.LANCommand = true;
    ASSERT_NO_FATAL_FAILURE(openListLine());
    link.Answer = [](const QString &code, const QString &) { return code != QLatin1String("J1") && code != QLatin1String("J3"); };
    link.Withdrawn = true;
    const struct {
        const char *name;
        const char *version; // the reader's: a LAN-cipher model takes the list download
        const char *hold;
        TCardComm::TEnd end;
    } cases[] = {
        {"card by card", "OV5500 1.0", "SendToServer(J1,XX)", TCardComm::TEnd::NothingSent},
        {"list download", "OV4880 2.0 build", "SendToServer(J3,XX)", TCardComm::TEnd::HandedOver},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        wire.ScanList().SetVersion("R1", QString::fromLatin1(k.version));
        Sent.clear();
        Shown.clear();
        EXPECT_EQ(comm->Install(one("R1"), true), k.end);
        EXPECT_EQ(Shown, QStringList{"Withdrawn, not carried out: R1"});
        EXPECT_TRUE(Sent.isEmpty());
        EXPECT_TRUE(lists().isEmpty());
        EXPECT_EQ(listLine->Converter.Accepted(), 0);
        EXPECT_EQ(services(), QStringList{QLatin1String(k.hold)});
        EXPECT_FALSE(ClientBatchHold);
        EXPECT_TRUE(auditRows().isEmpty());
    }
    // Held as asked, the list goes and the controller is given back.
    link.Withdrawn = false;
    link.Answer = nullptr;
    Shown.clear();
    EXPECT_EQ(comm->Install(one("R1"), true), TCardComm::TEnd::HandedOver);
    EXPECT_EQ(lists(), QStringList{"CPINLIST>R1"});
    EXPECT_EQ(Shown, QStringList{"Success !"});
    EXPECT_EQ(services(), (QStringList{"SendToServer(J3,XX)", "SendToServer(J4,XX)"}));
}

// The list download gives back the loan its server made: the "J4" names the mark the "J3"
// answer carried, and says "XX" as before when the answer carried none (an older server) or
// something that is not a mark.
TEST_P(CardComm, TheListDownloadGivesBackTheLoanItWasGiven)
{
    NetEdition = true;
    StationRole = "C";
    IniCfg.CommSetting.LANCommand = true;
    ASSERT_NO_FATAL_FAILURE(openListLine());
    wire.ScanList().SetVersion("R1", "OV4880 2.0 build");
    const struct {
        const char *name;
        const char *answered; // after the "XX" of the J3 answer
        const char *named;    // the J4's device field
    } cases[] = {
        {"a loan's mark", "123456789", "123456789"},
        {"a mark with blanks about it", " 42 ", "42"},
        {"none (an older server)", "", "XX"},
        {"not a mark", "12AB", "XX"},
        {"longer than a mark", "1234567890", "XX"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        link.ReplyData = [&k](const QString &code) { return code == QLatin1String("J3") ? QString::fromLatin1(k.answered) : QString(); };
        Shown.clear();
        EXPECT_EQ(comm->Install(one("R1"), true), TCardComm::TEnd::HandedOver);
        EXPECT_EQ(Shown, QStringList{"Success !"});
        EXPECT_EQ(services(), (QStringList{"SendToServer(J3,XX)", "SendToServer(J4," + QString::fromLatin1(k.named) + ")"}));
    }
}

TEST_P(CardComm, SafeModeGoesCardByCard)
{
    IniCfg.Cards.InstallAllMode = 1;
    FailAt = {};
    OnSend = [this](quint8 code, const TReaderTarget &) {
        if (code == 1 && Sent.size() == 3) FailCodes = {1}; // the second card's removal fails
    };
    comm->Install(one("R1"), true);
    EXPECT_EQ(Sent, (QStringList{"1>R1:000101", "38>R1:000101", "1>R1:000202", "1>R1:000303"}));
}

TEST_P(CardComm, MiniServerTakesTheJobWithItsStatusLine)
{
    QStringList jobs;
    miniServer(jobs);
    struct Case {
        bool all, allReaders, selected;
        QString job, line;
    } cases[] = {
        {true, true, false, "$2:000101", "> Install 000101 to All Controllers (2)"},
        {false, true, false, "$2:000101", "> Install 000101 to All Controllers (2)"},
        {false, false, false, "$9:000101R2", "> Install 000101 to R2"},
        // "Install This Card" with "Selective Readers": the reader shown, not the selection.
        {false, false, true, "$9:000101R2", "> Install 000101 to R2"},
        {true, false, false, "$1:R2", "> Install All (2) Cards to R2"},
    };
    for (const Case &k : cases) {
        jobs.clear();
        TCardCommChoice c = one("R2");
        c.AllReaders = k.allReaders;
        c.SelectedOnly = k.selected;
        EXPECT_EQ(comm->Install(c, k.all), TCardComm::TEnd::HandedToServer);
        EXPECT_EQ(jobs, QStringList{k.job});
        EXPECT_EQ(services(), (QStringList{"SendToServer(" + QString(k.job).replace(QLatin1Char(':'), QLatin1Char(',')) + ")", "StatusLine(" + k.line + ")", "ShowStatus()"}));
    }
    EXPECT_TRUE(Sent.isEmpty());
    EXPECT_TRUE(auditRows().isEmpty());

    // Deleting one card goes the same way, after its audit row.
    jobs.clear();
    TCardCommChoice c = one("R2");
    c.AllReaders = true;
    EXPECT_EQ(comm->DeleteOneCard(c), TCardComm::TEnd::HandedToServer);
    c.AllReaders = false;
    EXPECT_EQ(comm->DeleteOneCard(c), TCardComm::TEnd::HandedToServer);
    EXPECT_EQ(jobs, (QStringList{"$3:000101", "$A:000101R2"}));
    EXPECT_EQ(services(), (QStringList{"SendToServer($3,000101)", "StatusLine(> Remove 000101 from All Controllers (2))", "ShowStatus()",
                                      "SendToServer($A,000101R2)", "StatusLine(> Remove 000101 from R2)", "ShowStatus()"}));
    EXPECT_EQ(auditRows(), (QStringList{"Delete One Card|000101 from ALL", "Delete One Card|000101 from R2"}));
    EXPECT_TRUE(Sent.isEmpty());
}

TEST_P(CardComm, WithoutTheMiniServerLinkNothingIsClaimed)
{
    MiniSvrOn = true;
    link.Answer = [](const QString &, const QString &) { return false; };
    EXPECT_EQ(comm->Install(one("R2"), true), TCardComm::TEnd::NothingSent);
    EXPECT_EQ(services(), QStringList{"SendToServer($1,R2)"});
    EXPECT_TRUE(Sent.isEmpty());
}

TEST_P(CardComm, DeleteOneCardAndItsSecondCard)
{
    SecondCardOn = true;
    ASSERT_TRUE(kind->exec("insert into CardExt (staff_number, cp_card) values ('S1', '900101')"));
    TCardCommChoice c = one("R1");
    c.IncludeSecond = true;
    Answers = {1}; // No
    EXPECT_EQ(comm->DeleteOneCard(c), TCardComm::TEnd::NothingSent);
    EXPECT_TRUE(Sent.isEmpty());
    EXPECT_EQ(comm->DeleteOneCard(c), TCardComm::TEnd::Done);
    EXPECT_EQ(Sent, (QStringList{"1>R1:000101", "1>R1:900101(2)"}));
    EXPECT_EQ(Shown, (QStringList{"Delete card 000101 from the Reader(s) ?", "Delete card 000101 from the Reader(s) ?"}));
    c.SelectedOnly = true;
    c.IncludeSecond = false;
    Sent.clear();
    comm->DeleteOneCard(c);
    EXPECT_EQ(Sent, QStringList{"1>?:000101"});
}

TEST_P(CardComm, DeleteAllClearsTheReaderOrRemovesTheExpiredCards)
{
    TCardCommChoice c = one("R1");
    EXPECT_EQ(comm->DeleteAll(c), TCardComm::TEnd::Done);
    EXPECT_EQ(Sent, QStringList{"17>R1"});
    EXPECT_EQ(Shown, (QStringList{"Delete ALL cards from the R1 ?", "Success !"}));
    Sent.clear();
    Shown.clear();
    FailCodes = {17};
    c.AllReaders = true;
    comm->DeleteAll(c);
    EXPECT_EQ(Sent, QStringList{"17>*"});
    EXPECT_EQ(Shown, QStringList{"Delete ALL cards from the Readers ?"});

    Sent.clear();
    Shown.clear();
    c.AllReaders = false;
    c.ExpiredOnly = true;
    comm->DeleteAll(c);
    EXPECT_EQ(Sent, QStringList{"1>R1:000202"});
    EXPECT_EQ(Shown, QStringList{"Delete ALL cards from the R1 ? (Expired Cards Only)"});

    // A fingerprint terminal takes no clear: each card is removed.
    Sent.clear();
    comm->DeleteAll(one("F1"));
    EXPECT_EQ(Sent, (QStringList{"1>F1:000101", "1>F1:000202", "1>F1:000303"}));
    EXPECT_EQ(auditRows(), (QStringList{"Delete All Cards|From R1", "Delete All Cards|From ALL",
                                        "Delete Expired Cards|from R1", "Delete All Cards|From F1"}));
}

TEST_P(CardComm, RemovingCardsWithoutAccessStopsOnRequestAndCountsWhatWent)
{
    for (int i = 0; i < 4; ++i) card(QString("G%1").arg(i), QString("00040%1").arg(i), "Guest", QDate::currentDate().addYears(1));
    QStringList panel;
    comm->Hooks.StatusPanel2 = [&](const QString &t) { panel << t; };
    OnSend = [this](quint8, const TReaderTarget &) {
        if (Sent.size() == 2) comm->RemoveStop = true;
    };
    EXPECT_EQ(comm->RemoveNoAccCards("R1"), 2);
    EXPECT_EQ(Sent, (QStringList{"1>R1:000303", "1>R1:000400"}));
    EXPECT_EQ(Shown, (QStringList{"Remove all 5 <No Acc> cards from R1 ?", "Total 2 cards removed."}));
    EXPECT_EQ(panel, (QStringList{"  20 %", "  40 %"}));

    Sent.clear();
    Shown.clear();
    OnSend = nullptr;
    FailAt = {"1>R1"};
    EXPECT_EQ(comm->RemoveNoAccCards("R1"), 0);
    EXPECT_EQ(Shown, (QStringList{"Remove all 5 <No Acc> cards from R1 ?", "Failed to remove card !"}));

    // Declined, nothing goes; a reader where every card has access has nothing to remove.
    FailAt.clear();
    Sent.clear();
    Shown.clear();
    Answers = {1};
    EXPECT_EQ(comm->RemoveNoAccCards("R1"), 0);
    EXPECT_TRUE(Sent.isEmpty());
    ASSERT_TRUE(kind->exec("update acclvl set reader_tag='R1', acc_Tz='Day' where acc_tag='Guest'"));
    ASSERT_TRUE(kind->exec("update cards set access_level='Staff' where access_level<>'Guest'"));
    Shown.clear();
    EXPECT_EQ(comm->RemoveNoAccCards("R1"), 0);
    EXPECT_EQ(Shown, (QStringList{"Remove all 0 <No Acc> cards from R1 ?", "No card to be removed."}));
}

TEST_P(CardComm, VerifyChecksTheUploadBeforeComparing)
{
    const QString dir = wire.TmpPath;
    QDir().mkpath(dir);
    const QString path = dir + "USER.TMP";
    QByteArray reply;
    OnSend = [&](quint8 code, const TReaderTarget &) {
        EXPECT_FALSE(QFile::exists(path)); // the old upload went first
        if (code != 19 || reply.isNull()) return;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reply);
    };
    QList<QPair<QString, int>> views;
    comm->Hooks.OpenVerifyView = [&](const QString &r, int n) { views << qMakePair(r, n); };
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray("000101            01\r\n"));
    old.close();

    struct Case {
        QByteArray upload;
        QStringList shown;
        int compared; // -1: no view
    } cases[] = {
        {QByteArray(), {"No Cards Uploaded From R1"}, -1},
        {QByteArray(16, 'x'), {"No Record Received !"}, -1},
        {"000101            01\r\n", {}, 1},
    };
    for (const Case &k : cases) {
        Shown.clear();
        views.clear();
        reply = k.upload;
        const bool ok = comm->Verify("R1");
        EXPECT_EQ(ok, k.compared >= 0);
        EXPECT_EQ(Shown, k.shown);
        EXPECT_EQ(views.size(), k.compared >= 0 ? 1 : 0);
        if (!views.isEmpty()) {
            EXPECT_EQ(views.first(), qMakePair(QString("R1"), k.compared));
        }
    }
    EXPECT_EQ(Sent, (QStringList{"19>R1", "19>R1", "19>R1"}));
    EXPECT_EQ(auditRows().size(), 3);
    // A failed upload command ends the step without a message.
    FailCodes = {19};
    Shown.clear();
    EXPECT_FALSE(comm->Verify("R1"));
    EXPECT_TRUE(Shown.isEmpty());
}

TEST_P(CardComm, TurboDownloadOnlyForSixDigitCards)
{
    IniCfg.CommSetting.LANCommand = true;
    ASSERT_NO_FATAL_FAILURE(openListLine());
    wire.ScanList().SetVersion("R1", "OV4880 2.0 build");
    EXPECT_EQ(comm->Install(one("R1"), true), TCardComm::TEnd::HandedOver);
    EXPECT_EQ(lists(), QStringList{"CPINLIST>R1"});
    // The controller holds the one card valid at R1 with a zone there; the list replaced the rest.
    EXPECT_EQ(listLine->LanBus.Controller(1)->Cards().keys(), QList<QByteArray>{"000101"});
    // The link the list took is let go of again.
    EXPECT_FALSE(server() && listLine->Link.Active());
    EXPECT_EQ(Shown, QStringList{"Success !"});
    EXPECT_TRUE(Sent.isEmpty());
    if (server()) {
        EXPECT_EQ(services(), (QStringList{"SendToServer(J3,XX)", "SendToServer(J4,XX)"}));
    }
    EXPECT_TRUE(auditRows().isEmpty());

    // Without the download nothing is claimed.
    comm->Turbo = nullptr;
    Shown.clear();
    comm->Install(one("R1"), true);
    EXPECT_EQ(Shown, QStringList{"Failed to send !"});

    // Ten-digit cards do not fit the list records: the ordinary install takes over.
    TenDigitCard = true;
    Shown.clear();
    services();
    comm->Install(one("R1"), true);
    EXPECT_EQ(Sent, (QStringList{"17>R1", "38>R1:000101-999999"}));
    EXPECT_TRUE(Shown.isEmpty());
}
