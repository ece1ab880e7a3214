// Taking access away from the browser reaches the controller: a holder deleted or demoted, a
// card's dates moved, a reader taken out of a level, a level's zone replaced, a zone or a
// timer narrowed. Each case first installs the card and its tables on a simulated controller
// through the station's own senders, then makes the change through the web server and reads
// what the controller finally holds; a change that keeps access keeps the card opening.

#include "../comm/PlainStation.h"
#include "WebPagesSupport.h"
#include "SimBus.h"
#include "SimController.h"
#include "SimulatedLine.h"

#include "access/CardSteps.h"
#include "cards/OneCardSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "net/web/WebTables.h"
#include "platform/Clock.h"
#include "readers/ReaderCommand.h"

namespace {

struct RevokeCase {
    const char *Name;
    const char *Command; // a POST command, or empty for a GET of Path
    const char *Path;
    QByteArray Body;     // "%TODAY%" and "%TOMORROW%" become dates of the form
    bool Opens;          // the card still opens afterwards
};

QByteArray formDate(const QDate &d) { return d.toString(QStringLiteral("dd/MM/yyyy")).toLatin1(); }

const QByteArray Holder = "STF=S000101&CRD=000101&NAM=Ann&DPT=&POS=&FAC=No+Acc&";

const RevokeCase kCases[] = {
    {"HolderDeleted", "", "_[S000101]_CX01", {}, false},
    {"HolderDemoted", "UPDCARD", "", Holder + "ACC=No+Acc&SDT=01/01/2020&EDT=31/12/2099", false},
    {"ExpiryDay", "UPDCARD", "", Holder + "ACC=Staff&SDT=01/01/2020&EDT=%TODAY%", false},
    {"StartInFuture", "UPDCARD", "", Holder + "ACC=Staff&SDT=%TOMORROW%&EDT=31/12/2099", false},
    {"ReaderRemovedFromLevel", "", "_[Staff,R101]_AX01", {}, false},
    {"ZoneReplaced", "UPDAC", "", "HIDTAG=Staff&FLD1=Staff&FLD2=R1&FLD3=Closed", false},
    {"ZoneNarrowed", "UPDTZ", "", "HIDTAG=Day&FLD1=Day&FLD2=Shut&FLD3=Shut&FLD4=Shut&FLD5=Shut&FLD6=Shut&FLD7=Shut&FLD8=Shut&FLD9=Shut", false},
    {"TimerNarrowed", "UPDTM", "", "HIDTAG=Open&FLD1=Open&FLD2=00:00&FLD3=00:00&FLD4=00:00&FLD5=00:00", false},
    // The other road: changes that keep access keep the card opening.
    {"HolderRenamed", "UPDCARD", "", Holder + "ACC=Staff&SDT=01/01/2020&EDT=31/12/2099", true},
    {"ExpiryTomorrow", "UPDCARD", "", Holder + "ACC=Staff&SDT=01/01/2020&EDT=%TOMORROW%", true},
    {"TimerWidened", "UPDTM", "", "HIDTAG=Open&FLD1=Open&FLD2=06:00&FLD3=22:00&FLD4=00:00&FLD5=00:00", true},
};

class WebRevokeOnSimulator : public ::testing::TestWithParam<std::tuple<DbKind, RevokeCase>> {
protected:
    DbKind kind() const { return std::get<0>(GetParam()); }
    bool server() const { return kind() == DbKind::Server; }
    void SetUp() override
    {
        PlainStation();
        if (server()) SKIP_WITHOUT_POSTGRES();
        f = std::make_unique<WebPagesFixture>(kind());
        ASSERT_TRUE(f->web.dbOk());
        cmds = std::make_unique<TUserCommands>(engine, &f->web.stationDb);
        ASSERT_NO_FATAL_FAILURE(OpenSimulatedLine(drv, engine, *cmds, pty, f->web.folder.path() + "/"));
        opened = true;
        cmds->Hooks.MessageBox = [](const QString &) {};
        const auto time = [this](const char *hhmm) { return server() ? QString::fromLatin1(hhmm).remove(':') : QString::fromLatin1(hhmm); };
        for (const auto &[name, from, to] : {std::tuple{"Open", "08:00", "18:00"}, std::tuple{"Shut", "00:00", "00:00"}})
            f->exec(QStringLiteral("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values (:t, :a, :b, :c, :c)"),
                    {{QStringLiteral("t"), QLatin1String(name)}, {QStringLiteral("a"), time(from)}, {QStringLiteral("b"), time(to)},
                     {QStringLiteral("c"), time("00:00")}});
        for (const auto &[zone, timer] : {std::pair{"Day", "Open"}, std::pair{"Closed", "Shut"}})
            f->exec(QStringLiteral("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, "
                                   "Friday_Timer, Saturday_Timer, Holiday_Timer) values (:z, :t, :t, :t, :t, :t, :t, :t, :t)"),
                    {{QStringLiteral("z"), QLatin1String(zone)}, {QStringLiteral("t"), QLatin1String(timer)}});
        // R1 on the line; R2, inactive, only keeps the level in use when R1 leaves it.
        for (const char *tag : {"R1", "R2"}) {
            f->addReader(QLatin1String(tag), QStringLiteral("OV5500"), QStringList(10, QStringLiteral("No Acc")));
            QString timers;
            for (int i = 0; i < 24; ++i) timers += QStringLiteral(", Timer%1='No Entry'").arg(i);
            f->exec(QStringLiteral("update rdrmain set Logical_Point='1', Active=:a, Selected=:n, State='NORMAL', Auto_LR_TZ='No Acc', "
                                   "Auto_Pin_TZ='No Acc', Spare3='', Description=''") + timers + QStringLiteral(" where Tag_Name=:t"),
                    {{QStringLiteral("a"), ReaderYesNo(QLatin1String(tag) == QLatin1String("R1"))}, {QStringLiteral("n"), ReaderYesNo(false)},
                     {QStringLiteral("t"), QLatin1String(tag)}});
        }
        f->exec(QStringLiteral("update rdrmain set Acc_TZ0='Day', Timer0='Open' where Tag_Name='R1'"));
        f->exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Staff', 'R1', 'Day')"));
        f->exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Staff', 'R2', 'Day')"));
        f->addCard(QStringLiteral("000101"), QStringLiteral("Ann"), QStringLiteral("Staff"));
        drv.ScanList().AddDevice("R1", "OV5500", "", 1, 0, "", "", "", "");
        sim = &bus.AddController(1, "OV5500");

        // The browser's table actions send as the station wires them.
        tables = std::make_unique<TWebTables>(*f->web.server);
        tables->Hooks.Send_Command = [this](quint8 code, const TReaderTarget &t, const TSendCommandArgs &a) {
            return cmds->Send_Command(code, t, a);
        };
        InstallWebTables(*f->web.server, *tables);
        oneCard = std::make_unique<TOneCardSender>(*cmds, f->web.stationDb);
        CardSteps().DeleteSendOneCard = [this](bool install, const QString &card, const QString &reader) {
            return oneCard->DeleteSendOneCard(install, card, reader);
        };
        token = f->session(QStringLiteral("Bob"), QString(19, QLatin1Char('Y')));
    }
    void TearDown() override
    {
        CardSteps().DeleteSendOneCard = nullptr;
        if (opened) {
            drv.Close();
            SetComPortPath(5, QString());
        }
        oneCard.reset();
        tables.reset();
        cmds.reset();
        f.reset();
        PlainStation();
    }
    // The reader's timers and zones, then the card, as a granted state to take away from.
    void grant()
    {
        TReaderTarget r1;
        r1.FromReader = r1.ToReader = QStringLiteral("R1");
        ASSERT_TRUE(cmds->Send_Command(7, r1));
        ASSERT_TRUE(cmds->Send_Command(8, r1));
        ASSERT_TRUE(CallDeleteSendOneCard(true, QStringLiteral("000101"), QStringLiteral("R1")));
        ASSERT_EQ(sim->ZoneSlotOf("000101"), QByteArray("01"));
        ASSERT_TRUE(sim->Opens("000101"));
    }

    std::unique_ptr<WebPagesFixture> f;
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    std::unique_ptr<TUserCommands> cmds;
    std::unique_ptr<TWebTables> tables;
    std::unique_ptr<TOneCardSender> oneCard;
    TSimBus bus;
    TSimPty pty{&bus};
    TSimController *sim = nullptr;
    QString token;
    bool opened = false;
};

TEST_P(WebRevokeOnSimulator, TheControllerHoldsOnlyWhatIsStillAllowed)
{
    const RevokeCase &c = std::get<1>(GetParam());
    ASSERT_NO_FATAL_FAILURE(grant());
    QByteArray body = c.Body;
    body.replace("%TODAY%", formDate(Date())).replace("%TOMORROW%", formDate(Date().addDays(1)));
    const QString page = QLatin1String(c.Command).isEmpty() ? f->body(f->web.get(QLatin1String(c.Path) + token))
                                                            : f->body(f->web.post(QLatin1String(c.Command) + token, body));
    EXPECT_FALSE(page.contains(QStringLiteral("did not reach"))) << page.toStdString();
    EXPECT_EQ(sim->Opens("000101"), c.Opens) << "card " << sim->Cards().value("000101").toStdString()
                                             << " zones " << sim->SlotTables.value("AT").value("01").toStdString()
                                             << " timers " << sim->SlotTables.value("ST").value("01").toStdString();
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<DbKind, RevokeCase>> &info)
{
    return std::string(std::get<0>(info.param) == DbKind::Server ? "Server" : "Local") + std::get<1>(info.param).Name;
}

INSTANTIATE_TEST_SUITE_P(Cases, WebRevokeOnSimulator,
                         ::testing::Combine(::testing::Values(DbKind::Local, DbKind::Server), ::testing::ValuesIn(kCases)), caseName);

} // namespace
