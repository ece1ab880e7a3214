// The wiring call: the card and door senders, the client's job results and the server's job
// service reach the enrolment units once the driver is made, and let go when it is freed.

#include "EnrolFixture.h"

#include "comm/commands/CardSender.h"
#include "comm/commands/ClientPoll.h"
#include "comm/commands/DoorSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "devices/enrol/EnrolInstall.h"

#include <gtest/gtest.h>

using EnrolInstall = EnrolKindTest;

TEST_P(EnrolInstall, TheHooksReachTheUnitsWhileTheDriverLives)
{
    QObject owner;
    TCommStation comm(db, nullptr, &owner);
    TUserCommands commands(comm.Engine(), &db);
    TClientPoll client(comm.Engine(), &db);
    QStringList others;
    client.Hooks.JobResult = [&others](const QString &code, const QString &result, const QString &) { others << code + result; };
    {
        std::unique_ptr<TEnrolDriver> driver = InstallEnrolUnits(db, comm, commands, client, folder.path());
        ASSERT_TRUE(driver);
        TEnrolUnits &u = driver->Units;
        // A client station's jobs go into the station's own command queue.
        EXPECT_EQ(u.Commands, &commands);
        ASSERT_TRUE(commands.Cards().Hooks.QJ804Template);
        ASSERT_TRUE(commands.Doors().Hooks.QJ804Template);
        ASSERT_TRUE(commands.Cards().Hooks.QJ804Busy);
        // The card command window's reload keeps the templates on the units.
        EXPECT_FALSE(commands.Cards().Hooks.QJ804Busy());
        u.KeepTemplates = true;
        EXPECT_TRUE(commands.Cards().Hooks.QJ804Busy());
        // A door without a QJDev row is no enrolment door: nothing is reported done.
        EXPECT_FALSE(commands.Cards().Hooks.QJ804Template(QStringLiteral("NOPE"), QStringLiteral("000123"), QStringLiteral("A")));
        EXPECT_FALSE(commands.Doors().Hooks.QJ804Template(QStringLiteral("NOPE"), QStringLiteral("R")));
        // A client station's results: this family's, and the others' as before.
        driver->UserId = QStringLiteral("000321");
        client.Hooks.JobResult(QStringLiteral("3N"), QStringLiteral("Done"), QString());
        EXPECT_EQ(u.TemplateList, QStringList{"000321"});
        EXPECT_TRUE(u.TemplatesChanged);
        u.TemplatesChanged = false;
        client.Hooks.JobResult(QStringLiteral("3N"), QStringLiteral("Failed"), QString());
        EXPECT_FALSE(u.TemplatesChanged);
        client.Hooks.JobResult(QStringLiteral("3S"), QStringLiteral("Done"), QString());
        EXPECT_TRUE(u.SpecialChanged);
        client.Hooks.JobResult(QStringLiteral("8U"), QStringLiteral("Done"), QString());
        EXPECT_EQ(others, QStringList{"8UDone"});
    }
    EXPECT_FALSE(commands.Cards().Hooks.QJ804Template);
    EXPECT_FALSE(commands.Doors().Hooks.QJ804Template);
    client.Hooks.JobResult(QStringLiteral("HU"), QStringLiteral("Done"), QString());
    EXPECT_EQ(others, (QStringList{"8UDone", "HUDone"}));
}

TEST_P(EnrolInstall, AClientStationQueuesItsDownloadsForTheServer)
{
    const QString role = StationRole;
    const bool net = NetEdition;
    NetEdition = true;
    StationRole = QStringLiteral("C");
    // The jobs go into the station's command queue, each as one queued record of the unit.
    QObject owner;
    TCommStation comm(db, nullptr, &owner);
    TUserCommands commands(comm.Engine(), &db);
    QStringList queued;
    bool accept = true;
    commands.Hooks.Queue_PutCommand = [&](const QByteArray &record) {
        EXPECT_EQ(record.mid(1, 12).trimmed(), QByteArray("QJ804"));
        queued << QString::fromLatin1(record.mid(23, 2) + record.mid(17, 6).trimmed());
        return accept;
    };
    units->Commands = &commands;
    units->TemplateList = {QStringLiteral("000001")};
    EXPECT_TRUE(units->DownloadOne(QStringLiteral("42")));
    EXPECT_TRUE(units->DownloadAll());
    EXPECT_TRUE(units->TemplateList.isEmpty());
    EXPECT_TRUE(units->DownloadSpecial());
    EXPECT_EQ(queued, (QStringList{"3N000042", "3U", "3S"}));
    EXPECT_TRUE(memoHas("<Download> 000042 is queued."));
    accept = false;
    EXPECT_FALSE(units->DownloadAll());
    EXPECT_TRUE(memoHas("<Download All> failed to queue."));
    // Without the command layer nothing is queued, and the window says so.
    units->Commands = nullptr;
    accept = true;
    EXPECT_FALSE(units->DownloadSpecial());
    EXPECT_TRUE(memoHas("<Download S.Card> failed to queue."));
    EXPECT_EQ(queued.size(), 4);
    // Nothing went to a unit.
    EXPECT_FALSE(units->SerialOpen());
    NetEdition = net;
    StationRole = role;
}

INSTANTIATE_TEST_SUITE_P(Kinds, EnrolInstall, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
