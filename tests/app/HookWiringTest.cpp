// Every hook of every hook struct is assigned on the real path: the real main form is made
// and started for each edition, with every device family and link switched on, and each
// struct its installers noted is checked member by member. A hook nothing assigned fails
// here unless the one list of hooks left empty on purpose names it for that edition. The
// census of the structs and their members is made from the headers at build time, so a hook
// or a struct added later is checked without this file changing.

#include "LoggedInForm.h"
#include "ScratchServerDb.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "app/HookWiring.h"
#include "app/KamuWinMain.h"
#include "comm/commands/ClientPoll.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "host/PlugContext.h"
#include "net/forms/StationLinkPanel.h"
#include "core/Globals.h"
#include "core/TypedServices.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QSet>
#include <cstring>

namespace {

class THookCensus {
public:
    void Member(const char *structName, const char *member, bool set, const char *)
    {
        const QString hook = QLatin1String(structName) + QStringLiteral("::") + QLatin1String(member);
        Structs.insert(QLatin1String(structName));
        if (!set) Empty.insert(hook);
    }
    QSet<QString> Structs;
    QSet<QString> Empty;
};

} // namespace

#include "HookCensus.inc"

namespace {

struct TEditionCase {
    const char *Name;
    THookEdition Edition;
    QStringList Args;
    QByteArray Role; // [Server] CSMode of a networked station
};

const TEditionCase kEditions[] = {
    {"single-station", heSingle, {}, {}},
    {"plain", hePlain, {QStringLiteral("/KMW")}, {}},
    {"networked server", heServer, {QStringLiteral("/ZQP")}, "S"},
    {"networked client", heClient, {QStringLiteral("/ZQP")}, "C"},
    {"communication station", heCommStation, {QStringLiteral("/CST")}, "S"},
};

// Every device family and link the settings can switch on.
QByteArray allOnSettings(const TEditionCase &c)
{
    QByteArray ini = "[Options]\r\nDebug=31\r\nZWTMS=1\r\nEnableAttendAgent=0\r\n"
                     "[Comm Setting]\r\nCommPort=1\r\nOnLine=0\r\n"
                     "[ZKFP]\r\nEnable=1\r\n[JWFP]\r\nEnable=1\r\n[OV8KS]\r\nEnable=1\r\n[QJ804]\r\nEnable=1\r\n"
                     "[Web Server]\r\nWebEnabled=1\r\nIPPort=0\r\nCameraOn=1\r\n"
                     "[CCTV]\r\nEnable=1\r\n[Notifications]\r\nEnable=1\r\n";
    if (!c.Role.isEmpty()) ini += "[Server]\r\nCSMode=" + c.Role + "\r\nServerPort=0\r\n";
    return ini;
}

// The hooks of one started edition that are empty and not named as empty on purpose for it
// (the installer registry's own check), and the structs that were noted.
QStringList unwiredHooks(const TKamuWinMain &form, THookEdition edition, QSet<QString> &structsSeen)
{
    for (const THookNote &noted : NotedHooks()) {
        THookCensus census;
        const std::any hooks = noted.Take();
        if (hooks.has_value() && HookCensusOfAny(hooks, census, "")) structsSeen += census.Structs;
    }
    return form.Installers().Unwired(HookCensusReader(), HooksLeftEmpty(), edition);
}

// The hook structs a window fills itself from its own members when it opens (no installer
// of the main form is involved); every other struct must be noted by its installer.
const char *const kFilledByTheirWindow[] = {
    "TRdrDBHooks",      // the reader table window
    "TBatchHooks",      // the batch card window
    "TBackupHooks",     // the table backup window
    "TSqlBackupHooks",  // the SQL backup window
    "TReindexHooks",    // the reindex window
    "TDeskReaderHooks", // the desk reader window
    "TDialerHooks",     // the dialer window
    "TUX8400Hooks",     // the UX8400 template upload window
    "TEnrolLineHooks",  // the enrolment units' line
    "TCardCommHooks",   // the card holder control dialog, noted while it is open
    "TLocateMapHooks",  // the locate window, noted while it is open
};

} // namespace

TEST(HookWiring, EveryEditionStartsWithEveryHookItUsesAssigned)
{
    QSet<QString> structsSeen;
    for (const TEditionCase &c : kEditions) {
        SCOPED_TRACE(c.Name);
        StationGlobalsGuard guard;
        TempProgramFolder folder;
        std::unique_ptr<ScratchServerDb> server;
        const bool net = !c.Role.isEmpty();
        if (net) server = std::make_unique<ScratchServerDb>(folder);
        folder.write(net ? "ZarvPro.ini" : "Zarvwin.ini", allOnSettings(c));
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
        auto form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate(QStringList{QStringLiteral("kamuwin")} + c.Args));
        if (net) {
            for (const char *section : {"MiniServer", "UMZ"})
                form->Db().DBIni_Write(QStringLiteral("-"), QLatin1String(section), QStringLiteral("Enable"), QStringLiteral("1"));
            form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
            form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"),
                                   QString::fromLatin1(DefaultOperatorID));
        }
        form->ShowStart();
        ASSERT_FALSE(form->ExitRequested());
        // The card holder editor of the edition's database, opened as the operator does.
        if (QAction *holders = form->findChild<QAction *>(QStringLiteral("Cardholders1")); holders && holders->isEnabled()) holders->trigger();
        ASSERT_EQ(CurrentHookEdition(), c.Edition);
        const QStringList unwired = unwiredHooks(*form, c.Edition, structsSeen);
        EXPECT_TRUE(unwired.isEmpty()) << unwired.size() << " hooks empty in the " << c.Name << " edition:\n  "
                                       << unwired.join(QStringLiteral("\n  ")).toStdString();
        // Every service interface a library asks for is published by another.
        const QStringList unpublished = UnpublishedServices();
        EXPECT_TRUE(unpublished.isEmpty()) << "services asked for that nobody publishes in the " << c.Name << " edition:\n  "
                                           << unpublished.join(QStringLiteral("\n  ")).toStdString();
        form->FreeThemUp();
        form.reset();
        // What the installers published they withdraw as the main window goes.
        EXPECT_TRUE(PublishedServices().isEmpty()) << PublishedServices().join(QStringLiteral(", ")).toStdString();
    }
    // Every hook struct of src/ is made and noted by its installer in some edition.
    QStringList unnoted;
    for (const char *s : kFilledByTheirWindow) structsSeen.insert(QLatin1String(s));
    for (const char *s : kHookStructs)
        if (!structsSeen.contains(QLatin1String(s))) unnoted << QLatin1String(s);
    unnoted.sort();
    EXPECT_TRUE(unnoted.isEmpty()) << "hook structs no installer noted:\n  " << unnoted.join(QStringLiteral("\n  ")).toStdString();
}

// The list of hooks left empty names real hooks, each for at least one edition, with a reason.
TEST(HookWiring, TheHooksLeftEmptyAreRealHooksWithAReason)
{
    QSet<QString> members;
    for (const char *m : kHookMembers) members.insert(QLatin1String(m));
    for (const THookLeftEmpty &e : HooksLeftEmpty()) {
        EXPECT_TRUE(members.contains(QLatin1String(e.Hook))) << e.Hook;
        EXPECT_NE(e.Editions & heAll, 0u) << e.Hook;
        EXPECT_GT(std::strlen(e.Why), 10u) << e.Hook;
    }
}

// The registry runs its installers with the context and names the hook one left empty, with
// the installer; one that fills every hook of its struct passes, one that does not serve the
// edition is not asked, and a hook its library lists as left empty for an edition passes there.
TEST(HookWiring, TheRegistryNamesTheHookAnInstallerLeftEmpty)
{
    StationGlobalsGuard guard;
    TempProgramFolder folder;
    QObject owner;
    StationDb db;
    TCommStation comm(db, nullptr, &owner);
    TUserCommands commands(comm.Engine(), &db);
    TClientPoll poll(comm.Engine(), &db);
    TPlugContext context(db, comm, commands, poll, nullptr);
    struct TPanelHolder : QObject {
        TStationPanelHooks Hooks;
    };
    auto fill = [](TStationPanelHooks &h) {
        h.ToggleTransactions = [] {};
        h.CloseMain = [] {};
        h.CommSetting = [] {};
        h.ShowMiniServer = [] {};
        h.ShowLoginList = [] {};
        h.ShowCommandLog = [] {};
        h.AuditTrail = [](const QString &, const QString &) {};
    };
    TPanelHolder complete, incomplete;
    ClearNotedHooks();
    TInstallerRegistry registry;
    registry.Add(QStringLiteral("complete part"), heAll, [&](TPlugContext &c) {
        NoteHooks(QStringLiteral("panel a"), complete.Hooks, &complete);
        fill(complete.Hooks);
        c.SetPart(&complete);
    });
    registry.Add(QStringLiteral("half-wired part"), heServer, [&](TPlugContext &) {
        NoteHooks(QStringLiteral("panel b"), incomplete.Hooks, &incomplete);
        fill(incomplete.Hooks);
        incomplete.Hooks.ShowLoginList = nullptr;
    });
    registry.RunAll(context, heServer);
    EXPECT_EQ(context.Part<TPanelHolder>(), &complete);
    const std::vector<THookLeftEmpty> none;
    EXPECT_EQ(registry.Unwired(HookCensusReader(), none, heServer),
              QStringList{QStringLiteral("TStationPanelHooks::ShowLoginList (half-wired part: panel b)")});
    EXPECT_TRUE(registry.Unwired(HookCensusReader(), none, heClient).isEmpty());
    EXPECT_EQ(registry.Unwired(HookCensusReader(), none, 0).size(), 1);
    const std::vector<THookLeftEmpty> listed = {{"TStationPanelHooks::ShowLoginList", heServer, "named for the check's own test"}};
    EXPECT_TRUE(registry.Unwired(HookCensusReader(), listed, heServer).isEmpty());
    // Before the edition is read, a hook listed for any edition passes.
    EXPECT_TRUE(registry.Unwired(HookCensusReader(), listed, 0).isEmpty());
    // A hook its part fills only while that part is on passes in any edition while it is off,
    // and only there; the start-up check asks the same with the edition the station runs as.
    const std::vector<THookLeftEmpty> whileOff = {{"TStationPanelHooks::ShowLoginList", heClient, "filled while the test's part is on", "test part"}};
    EXPECT_TRUE(registry.Unwired(HookCensusReader(), whileOff, heServer).isEmpty());
    SetHookFillerOn("test part", true);
    EXPECT_EQ(registry.Unwired(HookCensusReader(), whileOff, heServer).size(), 1);
    EXPECT_TRUE(registry.Unwired(HookCensusReader(), whileOff, 0).isEmpty());
    SetHookFillerOn("test part", false);
    EXPECT_TRUE(registry.Unwired(HookCensusReader(), whileOff, heServer).isEmpty());
    ClearNotedHooks();
}
