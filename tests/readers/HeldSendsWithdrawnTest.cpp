// The sends a client station makes while its server holds polling for them (a changed timer,
// a changed time zone, a reader's automatic zones, the map's lock-release zone), each through
// the window's own save against a simulated controller. When the operator withdrew the hold
// while it waited on the server nothing reaches the controller, no hold is given back, the
// operator is told which readers were not reached, and what he saved stays saved; held as
// asked, the same save reaches the controller.

#include "LinkRecorders.h"
#include "SimulatedControllers.h"
#include "../access/AccessFixture.h"

#include "access/LevelSlots.h"
#include "access/SysTimers.h"
#include "access/SysTzones.h"
#include "access/TimeModel.h"
#include "console/map/forms/MapForm.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "readers/ReaderDB.h"
#include "readers/forms/ReaderDetailForms.h"

#include <functional>

namespace {

class HeldSendsWithdrawn : public AccessKindTest {
protected:
    void SetUp() override
    {
        AccessKindTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        InstallSlotCompiler(db);
        line.Commands.Hooks.MessageBox = [this](const QString &t) { Shown << t; };
        ASSERT_NO_FATAL_FAILURE(line.Open(folder.path()));
        model.Commands = &line.Commands;
        timer("T1");
        timer("T2", "0900", "1700");
        zone("Z1", {"T1"});
        zone("Z2", {"T2"});
        reader("R1", "OV4800", {{"Acc_TZ0", "Z1"}, {"Auto_LR_TZ", "Z1"}, {"Timer0", "T1"}, {"Logical_Point", "2"}, {"Active", "Y"}});
        line.Add("R1", "OV4800", 2);
    }
    void TearDown() override
    {
        SetModalRunner(nullptr);
        SlotRoutines() = TSlotRoutines{};
        AccessKindTest::TearDown();
    }
    QString stored(const QString &sql)
    {
        TQuery q(db.Database1.DatabaseName);
        return db.RunSQL(q, sql, true) ? q.Fields(0).AsString().trimmed() : QStringLiteral("(not read)");
    }

    TSlotCompiler compiler{db};
    TSimulatedControllers line{db};
    TTimeModel model{db, compiler};
    TStationLinkRecorder link;
};

// One sender: its save as the operator gives it (rounds 0 and 1 save different values), the
// value each round stores, and the commands the controller receives when it goes.
struct TSenderCase {
    const char *name;
    std::function<void(int round)> save;
    const char *storedSql;
    QString stored[2];
    QList<QByteArray> sent;
};

TEST_P(HeldSendsWithdrawn, AWithdrawnHoldSendsNothingAndAnAnsweredOneSends)
{
    const TSenderCase cases[] = {
        {"timer download",
         [this](int round) {
             EXPECT_EQ(TSysTimers(model).Save({"T1", round ? "0700" : "0600", "1800", "0000", "0000"}, false), TEditResult::Saved);
         },
         "select StartTimer1 from timers where tag_name='T1'",
         {"0600", "0700"},
         {"ST"}},
        {"time zone download",
         [this](int round) {
             EXPECT_EQ(TSysTzones(model).Save({"Z1", {"T1", "T1", "T1", "T1", "T1", "T1", "T1", round ? "T1" : "Free"}}, false),
                       TEditResult::Saved);
         },
         "select Holiday_Timer from tzones where tag_name='Z1'",
         {"Free", "T1"},
         {"AT", "SD", "ST"}},
        {"reader settings",
         [this](int round) {
             TRdrDB data(db, true);
             ASSERT_TRUE(data.Open());
             ASSERT_TRUE(data.Locate("R1"));
             data.Commands = &line.Commands;
             TRdrPanel edits = data.Panel();
             edits.AutoLRTZ = round ? "Z1" : "Z2";
             EXPECT_EQ(data.Update(edits, false), TRdrUpdate::Saved);
         },
         "select Auto_LR_TZ from rdrmain where tag_name='R1'",
         {"Z2", "Z1"},
         {"SD", "ST"}},
        {"map lock-release zone",
         [this](int) {
             TMapForm form(db);
             form.Commands = &line.Commands;
             form.SelectedPointTag = "R1";
             // The operator changes the zone's timers in its window and closes it.
             SetModalRunner([](QDialog &d) {
                 if (auto *zoneWindow = qobject_cast<TTzDetailForm *>(&d)) zoneWindow->Changed = true;
                 return int(QDialog::Accepted);
             });
             form.ChangeALRTimer1Click();
             SetModalRunner(nullptr);
         },
         "select Auto_LR_TZ from rdrmain where tag_name='R1'",
         {"Z1", "Z1"},
         {"SD"}},
    };
    for (const TSenderCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Withdrawn while the hold waited on the server: the server took no hold and drops it.
        link.Take();
        line.Bus.Controller(2)->ReceivedFrames.clear();
        link.Withdrawn = true;
        link.Answer = [](const QString &code, const QString &) { return code != QLatin1String("J1"); };
        Shown.clear();
        c.save(0);
        EXPECT_TRUE(line.Received(2).isEmpty()) << "a withdrawn send reached the controller";
        EXPECT_EQ(Shown, QStringList{"Withdrawn, not carried out: R1"});
        EXPECT_EQ(link.Take(), QStringList{"SendToServer(J1,XX)"});
        EXPECT_EQ(stored(c.storedSql), c.stored[0]) << "the save was lost";

        // Held as asked: the same save reaches the controller and the hold is given back.
        link.Withdrawn = false;
        link.Answer = nullptr;
        Shown.clear();
        c.save(1);
        EXPECT_EQ(line.Received(2), c.sent);
        EXPECT_TRUE(Shown.filter("Withdrawn").isEmpty()) << Shown.join('|').toStdString();
        EXPECT_EQ(link.Take(), (QStringList{"SendToServer(J1,XX)", "SendToServer(J2,XX)"}));
        EXPECT_EQ(stored(c.storedSql), c.stored[1]);
    }
}

// A server's hold is asked for on the SQL database only.
INSTANTIATE_TEST_SUITE_P(Kinds, HeldSendsWithdrawn, ::testing::Values(DbKind::Server), KindName);

} // namespace
