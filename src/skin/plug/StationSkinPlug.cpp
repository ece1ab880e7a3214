#include "skin/plug/StationSkinPlug.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "host/PlugContext.h"
#include "skin/data/SkinDescription.h"
#include "skin/painters/SkinStyle.h"
#include "skin/window/SkinDiscovery.h"
#include "skin/window/SkinMenuStyle.h"
#include "skin/window/WinSkinForm.h"

#include <QDir>
#include <QRandomGenerator>
#include <QStyle>
#include <QWidget>

namespace {

void chooseSkin(TStationSkin &skin)
{
    // Only the editions that wear a skin install this (the single station and a client).
    if (!IniCfg.Options.UseSkin) return;
    // An out-of-range number picks one skin for the whole run.
    if (IniCfg.Options.SkinNo < 1 || IniCfg.Options.SkinNo > 9) IniCfg.Options.SkinNo = QRandomGenerator::global()->bounded(1, 10);
    skin.Number = IniCfg.Options.SkinNo;
    // A skin that does not load leaves the program in the plain look, with the reason in
    // the log and no box: a station starting unattended must go on to poll.
    TSkinData &data = skin.Data;
    data.RefuseQuietly = true;
    if (!IniCfg.Options.SkinFile.isEmpty()) data.SetSkinFile(QDir(ExeDir).absoluteFilePath(IniCfg.Options.SkinFile));
    else data.LoadSkinFromStore(skin.Store, skin.Number - 1);
    if (data.Empty()) {
        TryErrLog(QStringLiteral("<Skin> the chosen skin could not be read, the plain look is used"));
        return;
    }
    data.SetActive(true);
    // The menu look sits beneath the control painters: one application style draws both.
    InstallSkinMenuStyle();
    InstallSkinStyle();
}

} // namespace

void PrepareSkinEngine(QWidget *mainWindow)
{
    SetSkinScrollArrowWidth(mainWindow->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // The skin manager is started by the skin component; it skins nothing until a skin is on.
    InstallSkinEngine();
    InstallSkinStyle();
}

void InstallStationSkin(TPlugContext &ctx)
{
    auto *skin = new TStationSkin;
    FillBuiltInSkins(skin->Store);
    // The component is stored switched off and without a skin; it is ready before the
    // creation step chooses a skin.
    skin->Data.SetSkin3rd(DefaultSkinClassMap());
    skin->Data.Loaded();
    ctx.SetPart(skin);
    // The creation chooses the skin the settings name, once they are read.
    ctx.OnStart([skin](const TStartStep &step) {
        if (step.Stage != TStartStage::CreatedSkin) return;
        chooseSkin(*skin);
        if (!skin->Data.Empty() && skin->Data.Active()) step.Did(QStringLiteral("skin worn"));
    });
    ctx.AtEnd([&ctx, skin] {
        ctx.SetPart<TStationSkin>(nullptr);
        delete skin;
    });
}
