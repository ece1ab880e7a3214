// The card holder control against a simulated controller on both kinds: install all cards
// of a reader (clear, then the range), then upload them again and compare with the database.

#include "../comm/PlainStation.h"
#include "ReaderFixture.h"
#include "SimBus.h"
#include "SimController.h"
#include "SimulatedLine.h"

#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/AuditTrail.h"
#include "readers/CardComm.h"
#include "readers/CardVerifyDb.h"

namespace {

// Runs TCardComm over the real command sender, engine and driver, with only the far end of the
// line simulated, so both tested steps travel as frames to a controller that keeps its own cards.
// SetUp gives the database and that controller different cards. The test installs, makes the two
// sides differ again, then verifies and reads the result table through verifyRows. Both steps
// share the one open line, and the install must come first because the verify expectations build
// on what it left in the controller.
class CardCommOnSimulator : public ReaderKindTest {
protected:
    void SetUp() override
    {
        PlainStation();
        ReaderKindTest::SetUp();
        // After a failed or skipped base setup comm stays null and the line stays closed.
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(OpenSimulatedLine(drv, engine, cmds, pty, bus, folder.path() + "/"));
        cmds.Hooks.MessageBox = [](const QString &) {};
        reader("R1", "OV5500", 1);
        // Day sits in slot 0 and Night in slot 1, which the comparison shows as 01 and 02: the
        // Staff card ends with 01, the Late card with 02.
        ASSERT_TRUE(kind->exec("update rdrmain set Acc_TZ0='Day', Acc_TZ1='Night' where Tag_Name='R1'"));
        ASSERT_TRUE(kind->exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Staff', 'R1', 'Day')"));
        ASSERT_TRUE(kind->exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Late', 'R1', 'Night')"));
        ASSERT_TRUE(kind->exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Guest', 'R1', 'No Acc')"));
        drv.ScanList().AddDevice("R1", "OV5500", "", 1, 0, "", "", "", "");
        // Same model and number 1 as in the database and the scan list, so commands for R1 reach
        // this controller.
        sim = &bus.AddController(1, "OV5500");
        sim->InstallCard("777777", "777777            01");
        holder("S1", "000101", "Staff");
        holder("S2", "000202", "Late");
        holder("S3", "000303", "Guest");
        comm = std::make_unique<TCardComm>(db);
        comm->Commands = &cmds;
        comm->Wire = &drv;
        comm->Hooks.OpenVerifyView = [this](const QString &r, int n) { Views << r + ":" + QString::number(n); };
    }
    void TearDown() override
    {
        // comm holds pointers to cmds and drv, so it goes before the line closes.
        comm.reset();
        if (!IsSkipped()) {
            drv.Close();
            SetComPortPath(5, QString());
        }
        ReaderKindTest::TearDown();
        PlainStation();
    }
    void holder(const QString &staff, const QString &card, const QString &level)
    {
        ASSERT_TRUE(kind->exec("insert into cards (staff_number, card_number, name, access_level, pin, expiry_date) "
                               "values (:s, :c, :n, :l, '1234', :e)",
                               {{"s", staff}, {"c", card}, {"n", "Holder " + staff}, {"l", level},
                                {"e", QDate::currentDate().addYears(1)}}));
    }
    // Card number -> "name|TzInRdr|TzInKamuWin|error".
    QMap<QString, QString> verifyRows()
    {
        // A failed query gives an empty map, which the value checks in the test then report as
        // mismatches.
        QMap<QString, QString> out;
        TQuery q(db.Database1.DatabaseName);
        if (!db.RunSQL(q, QString("select * from ") + (server() ? "userview" : "\"USER\""), true)) return out;
        for (; !q.Eof(); q.Next())
            out[q.FieldByName("Cardno").AsString().trimmed()] =
                QStringList{q.FieldByName("Name").AsString().trimmed(), q.FieldByName("TzInRdr").AsString(),
                            q.FieldByName("TzInKamuWin").AsString(), q.FieldByName("Error").AsString()}
                    .join('|');
        return out;
    }

    // Declaration order matters: engine is built on drv, cmds on engine and pty on bus, and
    // destruction runs in reverse.
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    TUserCommands cmds{engine, &db};
    TSimBus bus;
    TSimPty pty{&bus};
    // Points into bus, which owns the controller.
    TSimController *sim = nullptr;
    std::unique_ptr<TCardComm> comm;
    QStringList Views;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Kinds, CardCommOnSimulator, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST_P(CardCommOnSimulator, InstallAllThenVerifyFindsWhatTheReaderHolds)
{
    TCardCommChoice c;
    c.Reader = "R1";
    ASSERT_EQ(comm->Install(c, true), TCardComm::TEnd::Done);
    // The old card went with the clear; only cards with access at the reader came back.
    EXPECT_EQ(sim->Cards().keys(), (QList<QByteArray>{"000101", "000202"}));
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('\n').toStdString();

    // The reader gains a card the database does not know; the database gains a card with
    // access that the reader never got.
    sim->InstallCard("888888", "888888            01");
    holder("S4", "000404", "Staff");
    QStringList labels;
    comm->Hooks.SetUserLabel = [&](const QString &t) { labels << t; };
    ASSERT_TRUE(comm->Verify("R1"));
    // The count is of uploaded cards: 000101, 000202 and 888888. 000404 gets a row below without
    // being counted.
    EXPECT_EQ(Views, QStringList{"R1:3"});
    EXPECT_TRUE(labels.contains("Processing 3 of 3")) << labels.join('|').toStdString();
    const auto rows = verifyRows();
    EXPECT_EQ(rows.value("000101"), "Holder S1|01|01|0");
    EXPECT_EQ(rows.value("000202"), "Holder S2|02|02|0");
    // Error 3 marks a card only the reader holds, with 00 as its database zone; error 4 is the
    // reverse, with 00 on the reader's side.
    EXPECT_EQ(rows.value("888888"), "Unknown|01|00|3");
    EXPECT_EQ(rows.value("000404"), "Holder S4|00|01|4");
    // No access and not in the reader: both sides agree, so there is no row.
    EXPECT_FALSE(rows.contains("000303"));
    EXPECT_FALSE(rows.contains("777777"));
}
