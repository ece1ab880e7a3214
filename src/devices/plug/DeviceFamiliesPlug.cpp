#include "devices/plug/DeviceFamiliesPlug.h"

#include "core/ClientMessages.h"
#include "core/HookNotes.h"
#include "core/IniSettings.h"
#include "core/StationLinkService.h"
#include "core/StationRole.h"
#include "core/TypedServices.h"
#include "devices/plug/EnrolmentUnitsPlug.h"
#include "devices/plug/FingerprintWindowsPlug.h"
#include "devices/plug/IOModuleStationPlug.h"
#include "host/InstallerRegistry.h"
#include "host/PlugContext.h"

#include <QString>
#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// The installer of a family's windows and menus, run with the station's installers before
// the families are made; one that serves several families is named on each of their lines.
struct TFamilyInstaller {
    const char *Name;
    unsigned Editions;
    void (*Install)(TPlugContext &);
};

struct TDeviceFamilyLine {
    TDeviceFamily Id;
    const char *Section;   // its settings section
    const char *FormClass; // its window's class, as the log names the family
    unsigned Editions;     // the editions that drive it
    TFamilyInstaller Installer;
    bool (*On)(const TPlugContext &);
    void (*Make)(TPlugContext &, bool serverStation);
    bool (*Start)(TPlugContext &, bool serverStation); // once the engine runs; nullptr: nothing
    void (*End)(TPlugContext &);
    TStopStage EndAt;
    bool OneOfAKind;       // a station other than the server makes only the first of these on
    bool ServerAfterLogin; // a server makes it once its operator is in
    int ClientOrder;       // a client station's order among the one-of-a-kind families
};

constexpr unsigned kStations = heSingle | heServer | heClient | heCommStation;

constexpr TFamilyInstaller kEnrolWindows{"enrolment units", heAll, InstallEnrolmentUnits};
constexpr TFamilyInstaller kFingerprintWindows{"fingerprint windows", heAll, InstallFingerprintWindows};
constexpr TFamilyInstaller kIOModuleStation{"alarm I/O modules", heAll, InstallIOModuleStation};

// The families, in the order a server and the single station make them.
const TDeviceFamilyLine kFamilyTable[] = {
    {TDeviceFamily::EnrolUnits, "QJ804", "TQJ804Form", kStations, kEnrolWindows, [](const TPlugContext &) { return IniCfg.QJ804.Enable; },
     [](TPlugContext &c, bool) { MakeEnrolUnits(c); }, nullptr, EndEnrolUnits, TStopStage::Freeing, true, true, 0},
    {TDeviceFamily::FpTerminals, "ZKFP", "TZKF7Form", kStations, kFingerprintWindows, [](const TPlugContext &) { return IniCfg.ZKFP.Enable; },
     [](TPlugContext &c, bool) { MakeFpTerminals(c); }, nullptr, EndFpTerminals, TStopStage::Freeing, true, false, 1},
    {TDeviceFamily::JwTerminals, "JWFP", "TJWFPForm", kStations, kFingerprintWindows, [](const TPlugContext &) { return IniCfg.JWFP.Enable; },
     [](TPlugContext &c, bool) { MakeJwTerminals(c); }, nullptr, EndJwTerminals, TStopStage::Freeing, true, false, 3},
    {TDeviceFamily::IOModules, "UMZ", "TUMZForm", heServer | heClient | heCommStation, kIOModuleStation,
     [](const TPlugContext &c) { return c.Main.SettingsTableFlag && c.Main.SettingsTableFlag(DbIniKey::UMZEnable); },
     MakeIOModules, StartIOModules, EndIOModules, TStopStage::DevicesEnd, false, false, 0},
    {TDeviceFamily::FpControllers, "OV8KS", "TOV8KSForm", kStations, kFingerprintWindows, [](const TPlugContext &) { return IniCfg.OV8KS.Enable; },
     [](TPlugContext &c, bool) { MakeFpControllers(c); }, nullptr, EndFpControllers, TStopStage::Freeing, true, false, 2},
};

bool serverEdition(unsigned edition) { return (edition & (heServer | heCommStation)) != 0; }

void makeFamily(TPlugContext &ctx, const TDeviceFamilyLine &f, const TStartStep &step)
{
    f.Make(ctx, serverEdition(step.Edition));
    step.Did(QLatin1String(f.FormClass) + QStringLiteral(" made"));
}

// The first one-of-a-kind family that is on, in the order given.
const TDeviceFamilyLine *firstOn(const TPlugContext &ctx, unsigned edition, bool clientOrder)
{
    std::vector<const TDeviceFamilyLine *> order;
    for (const TDeviceFamilyLine &f : kFamilyTable)
        if (f.OneOfAKind && (f.Editions & edition)) order.push_back(&f);
    if (clientOrder)
        std::stable_sort(order.begin(), order.end(),
                         [](const TDeviceFamilyLine *a, const TDeviceFamilyLine *b) { return a->ClientOrder < b->ClientOrder; });
    for (const TDeviceFamilyLine *f : order)
        if (f->On(ctx)) return f;
    return nullptr;
}

void startFamilies(TPlugContext &ctx, const TStartStep &step)
{
    const unsigned edition = step.Edition;
    switch (step.Stage) {
    case TStartStage::ServerLinks:
    case TStartStage::ServerLoggedIn:
        for (const TDeviceFamilyLine &f : kFamilyTable)
            if ((f.Editions & edition) && f.ServerAfterLogin == (step.Stage == TStartStage::ServerLoggedIn) && f.On(ctx))
                makeFamily(ctx, f, step);
        break;
    case TStartStage::ServerPolling:
        for (const TDeviceFamilyLine &f : kFamilyTable)
            if ((f.Editions & edition) && f.Start && f.On(ctx)) {
                f.Start(ctx, true);
                step.Did(QLatin1String(f.FormClass) + QStringLiteral(" started"));
            }
        break;
    case TStartStage::StationScanned:
        if (edition != heClient) break;
        for (const TDeviceFamilyLine &f : kFamilyTable)
            if (!f.OneOfAKind && (f.Editions & edition) && f.On(ctx)) makeFamily(ctx, f, step);
        if (const TDeviceFamilyLine *f = firstOn(ctx, edition, true)) makeFamily(ctx, *f, step);
        break;
    case TStartStage::StationLoggedIn:
        if (edition != heSingle) break;
        if (const TDeviceFamilyLine *f = firstOn(ctx, edition, false)) makeFamily(ctx, *f, step);
        break;
    default:
        break;
    }
}

} // namespace

void AddDeviceFamilies(TInstallerRegistry &installers)
{
    std::vector<void (*)(TPlugContext &)> added;
    for (const TDeviceFamilyLine &f : kFamilyTable) {
        const TFamilyInstaller &i = f.Installer;
        if (!i.Install || std::find(added.begin(), added.end(), i.Install) != added.end()) continue;
        added.push_back(i.Install);
        installers.Add(QLatin1String(i.Name), i.Editions, i.Install);
    }
    installers.Add(QStringLiteral("device families"), kStations, InstallDeviceFamilies);
}

void InstallDeviceFamilies(TPlugContext &ctx)
{
    // The fingerprint and enrolment jobs file their answers for the client that asked, and
    // the first terminal family's scanner import tells that client in its message window.
    NeedService<IStationLink>(QStringLiteral("device families"));
    NeedService<IClientMessages>(QStringLiteral("device families"));
    // The table as a part: the families are installed (MakeDeviceFamily asks).
    ctx.SetPart(&kFamilyTable[0]);
    ctx.OnStart([&ctx](const TStartStep &step) { startFamilies(ctx, step); });
    // Each family ends at its stage, the last line first; a family never made has nothing to end.
    ctx.OnStop([&ctx](const TStopStep &step) {
        for (auto f = std::rbegin(kFamilyTable); f != std::rend(kFamilyTable); ++f) {
            if (f->EndAt != step.Stage) continue;
            f->End(ctx);
            if ((f->Editions & step.Edition) && f->On(ctx)) step.Did(QLatin1String(f->FormClass) + QStringLiteral(" ended"));
        }
    });
}

bool MakeDeviceFamily(TPlugContext &ctx, TDeviceFamily family)
{
    if (!ctx.Part<const TDeviceFamilyLine>()) return false;
    for (const TDeviceFamilyLine &f : kFamilyTable)
        if (f.Id == family) {
            if (!(f.Editions & CurrentHookEdition())) return false;
            f.Make(ctx, station_role::serverStation());
            return true;
        }
    return false;
}
