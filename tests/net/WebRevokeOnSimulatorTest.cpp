// Taking access away from the browser reaches the controllers: a holder deleted, demoted or
// left without floors, a card's dates moved, a reader taken out of a level, a level's zone
// replaced, a zone or a timer narrowed, a lift taken out of a floor level or its floor zone
// replaced or narrowed. Each case first installs the card and its tables on a simulated door controller
// and a simulated lift through the station's own senders, then makes the change through the
// web server and reads what both finally hold; a change that keeps access keeps the card
// opening.

#include "../comm/PlainStation.h"
#include "WebPagesSupport.h"

#include "access/CardSteps.h"
#include "cards/OneCardSender.h"
#include "net/web/WebTables.h"
#include "platform/Clock.h"
#include "readers/ReaderCommand.h"

namespace {

struct RevokeCase {
    const char *Name;
    const char *Command; // a POST command, or empty for a GET of Path
    const char *Path;
    QByteArray Body;     // "%TODAY%" and "%TOMORROW%" become dates of the form
    bool Opens;          // the card still opens the door afterwards
    bool LiftOpens;      // and the lift lets it select a floor
};

QByteArray formDate(const QDate &d) { return d.toString(QStringLiteral("dd/MM/yyyy")).toLatin1(); }

const QByteArray Holder = "STF=S000101&CRD=000101&NAM=Ann&DPT=&POS=&";

const RevokeCase kCases[] = {
    {"HolderDeleted", "", "_[S000101]_CX01", {}, false, false},
    {"HolderDemoted", "UPDCARD", "", Holder + "ACC=No+Acc&FAC=No+Acc&SDT=01/01/2020&EDT=31/12/2099", false, false},
    {"HolderWithoutFloors", "UPDCARD", "", Holder + "ACC=Staff&FAC=No+Acc&SDT=01/01/2020&EDT=31/12/2099", true, false},
    {"ExpiryDay", "UPDCARD", "", Holder + "ACC=Staff&FAC=FStaff&SDT=01/01/2020&EDT=%TODAY%", false, false},
    {"StartInFuture", "UPDCARD", "", Holder + "ACC=Staff&FAC=FStaff&SDT=%TOMORROW%&EDT=31/12/2099", false, false},
    {"ReaderRemovedFromLevel", "", "_[Staff,R101]_AX01", {}, false, true},
    {"ZoneReplaced", "UPDAC", "", "HIDTAG=Staff&FLD1=Staff&FLD2=R1&FLD3=Closed", false, true},
    {"ZoneNarrowed", "UPDTZ", "", "HIDTAG=Day&FLD1=Day&FLD2=Shut&FLD3=Shut&FLD4=Shut&FLD5=Shut&FLD6=Shut&FLD7=Shut&FLD8=Shut&FLD9=Shut", false, false},
    {"TimerNarrowed", "UPDTM", "", "HIDTAG=Open&FLD1=Open&FLD2=00:00&FLD3=00:00&FLD4=00:00&FLD5=00:00", false, false},
    {"LiftRemovedFromFloorLevel", "", "_[FStaff,L107]_AX01", {}, true, false},
    {"FloorZoneReplacedByNoFloors", "UPDFA", "", "HIDTAG=FStaff&FLD1=FStaff&FLD2=L1&FLD3=Void", true, false},
    {"FloorZoneNarrowed", "UPDFZ", "", "HIDTAG=Lobby&FLD1=Lobby&FLD2=00&FLD3=00&FLD4=00&FLD5=00&FLD6=00&FLD7=00&FLD8=00&FLD9=00", true, false},
    // The other road: changes that keep access keep the card opening.
    {"HolderRenamed", "UPDCARD", "", Holder + "ACC=Staff&FAC=FStaff&SDT=01/01/2020&EDT=31/12/2099", true, true},
    {"ExpiryTomorrow", "UPDCARD", "", Holder + "ACC=Staff&FAC=FStaff&SDT=01/01/2020&EDT=%TOMORROW%", true, true},
    {"TimerWidened", "UPDTM", "", "HIDTAG=Open&FLD1=Open&FLD2=06:00&FLD3=22:00&FLD4=00:00&FLD5=00:00", true, true},
    {"FloorZoneReplacedByOtherFloors", "UPDFA", "", "HIDTAG=FStaff&FLD1=FStaff&FLD2=L1&FLD3=Top", true, true},
    {"FloorZoneMoved", "UPDFZ", "", "HIDTAG=Lobby&FLD1=Lobby&FLD2=07&FLD3=09&FLD4=00&FLD5=00&FLD6=00&FLD7=00&FLD8=00&FLD9=00", true, true},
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
        ASSERT_TRUE(f->ok());
        const auto time = [this](const char *hhmm) { return server() ? QString::fromLatin1(hhmm).remove(':') : QString::fromLatin1(hhmm); };
        for (const auto &[name, from, to] : {std::tuple{"Open", "08:00", "18:00"}, std::tuple{"Shut", "00:00", "00:00"}})
            f->exec(QStringLiteral("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values (:t, :a, :b, :c, :c)"),
                    {{QStringLiteral("t"), QLatin1String(name)}, {QStringLiteral("a"), time(from)}, {QStringLiteral("b"), time(to)},
                     {QStringLiteral("c"), time("00:00")}});
        for (const auto &[zone, timer] : {std::pair{"Day", "Open"}, std::pair{"Closed", "Shut"}})
            f->exec(QStringLiteral("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, "
                                   "Friday_Timer, Saturday_Timer, Holiday_Timer) values (:z, :t, :t, :t, :t, :t, :t, :t, :t)"),
                    {{QStringLiteral("z"), QLatin1String(zone)}, {QStringLiteral("t"), QLatin1String(timer)}});
        // R1 and the lift L1 on the line (units 1 and 3); R2 and L2, inactive, only keep the
        // levels in use when R1 or L1 leaves them.
        for (const char *tag : {"R1", "R2", "L1", "L2"}) {
            const bool lift = tag[0] == 'L';
            f->addReader(QLatin1String(tag), lift ? QStringLiteral("OV5500L") : QStringLiteral("OV5500"), QStringList(10, QStringLiteral("No Acc")));
            QString timers;
            for (int i = 0; i < 24; ++i) timers += QStringLiteral(", Timer%1='No Entry'").arg(i);
            f->exec(QStringLiteral("update rdrmain set Active=:a, Selected=:n, State='NORMAL', Auto_LR_TZ='No Acc', "
                                   "Auto_Pin_TZ='No Acc', Spare3='', Description=''") + timers + QStringLiteral(" where Tag_Name=:t"),
                    {{QStringLiteral("a"), ReaderYesNo(QLatin1String(tag).endsWith(QLatin1Char('1')))}, {QStringLiteral("n"), ReaderYesNo(false)},
                     {QStringLiteral("t"), QLatin1String(tag)}});
        }
        f->exec(QStringLiteral("update rdrmain set Acc_TZ0='Day', Timer0='Open' where Tag_Name in ('R1', 'L1')"));
        for (const char *tag : {"R1", "R2", "L1"})
            f->exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Staff', :r, 'Day')"), {{QStringLiteral("r"), QLatin1String(tag)}});
        f->exec(QStringLiteral("insert into flrzone (Tag_Name, From1, To1, From2, To2, From3, To3, From4, To4, FzNo) values "
                               "('Lobby', '01', '05', '00', '00', '00', '00', '00', '00', '03'), ('Top', '10', '12', '00', '00', '00', '00', '00', '00', '04'), "
                               "('Void', '00', '00', '00', '00', '00', '00', '00', '00', '05')"));
        f->exec(QStringLiteral("insert into faccmain (tag_name) values ('FStaff')"));
        f->exec(QStringLiteral("insert into facclvl (Facc_Tag, Reader_Tag, Flr_Zone, FzNo) values ('FStaff', 'L1', 'Lobby', '03'), "
                               "('FStaff', 'L2', 'Lobby', '03')"));
        f->addCard(QStringLiteral("000101"), QStringLiteral("Ann"), QStringLiteral("Staff"));
        f->exec(QStringLiteral("update cards set floor_access='FStaff'"));
        sim = f->controller(QStringLiteral("R1"));
        lift = f->controller(QStringLiteral("L1"));

        // The browser's table actions send through the command layer, as the station wires them.
        tables = std::make_unique<TWebTables>(*f->web.server);
        tables->Commands = &f->commands;
        InstallWebTables(*f->web.server, *tables);
        oneCard = std::make_unique<TOneCardSender>(f->commands, f->web.stationDb);
        CardSteps().DeleteSendOneCard = [this](bool install, const QString &card, const QString &reader, TCommandReport report) {
            return oneCard->DeleteSendOneCard(install, card, reader, report);
        };
        token = f->session(QStringLiteral("Bob"), QString(19, QLatin1Char('Y')));
    }
    void TearDown() override
    {
        CardSteps().DeleteSendOneCard = nullptr;
        oneCard.reset();
        tables.reset();
        f.reset();
        PlainStation();
    }
    // The reader's timers and zones, then the card, as a granted state to take away from.
    void grant()
    {
        for (const char *tag : {"R1", "L1"}) {
            TReaderTarget one = TReaderTarget::One(QLatin1String(tag));
            ASSERT_TRUE(f->commands.Send_Command(7, one));
            ASSERT_TRUE(f->commands.Send_Command(8, one));
        }
        TReaderTarget l1 = TReaderTarget::One(QStringLiteral("L1"));
        ASSERT_TRUE(f->commands.Send_Command(26, l1));
        ASSERT_TRUE(CallDeleteSendOneCard(true, QStringLiteral("000101"), QString()));
        ASSERT_EQ(sim->ZoneSlotOf("000101"), QByteArray("01"));
        ASSERT_TRUE(sim->Opens("000101"));
        ASSERT_EQ(lift->FloorZoneOf("000101"), QByteArray("03"));
        ASSERT_TRUE(lift->Opens("000101"));
    }

    std::unique_ptr<WebPagesFixture> f;
    std::unique_ptr<TWebTables> tables;
    std::unique_ptr<TOneCardSender> oneCard;
    TSimController *sim = nullptr;
    TSimController *lift = nullptr;
    QString token;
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
    EXPECT_EQ(lift->Opens("000101"), c.LiftOpens) << "card " << lift->Cards().value("000101").toStdString() << " floors "
                                                  << lift->SlotTables.value("FZ").value(lift->FloorZoneOf("000101")).toStdString();
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<DbKind, RevokeCase>> &info)
{
    return std::string(std::get<0>(info.param) == DbKind::Server ? "Server" : "Local") + std::get<1>(info.param).Name;
}

INSTANTIATE_TEST_SUITE_P(Cases, WebRevokeOnSimulator,
                         ::testing::Combine(::testing::Values(DbKind::Local, DbKind::Server), ::testing::ValuesIn(kCases)), caseName);

} // namespace
