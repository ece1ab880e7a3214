#include "console/plug/LanguageSwitchPlug.h"

#include "console/LanguageSwitch.h"
#include "console/forms/ConsoleForms.h"
#include "console/forms/LatestPhotoDlg.h"
#include "console/forms/TransOnlineForm.h"
#include "console/map/MapModel.h"
#include "console/map/forms/MapForm.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/LocalText.h"
#include "core/StationServices.h"
#include "host/PlugContext.h"

#include <QPointer>
#include <QWidget>

void InstallLanguageSwitch(TPlugContext &ctx)
{
    TLanguageSwitchHooks hooks;
    const QPointer<QWidget> main = ctx.Parent;
    hooks.ApplyCaptions = [&ctx, main] {
        if (!IntlMode || !main) return;
        ApplyCaptionTable(main, MainCaptionTable(NetEdition), AltLangText);
        if (TTransOnlineForm *online = TransOnlineForm()) online->TR_SwitchLang();
        // Floating windows of their own: the main window's caption table does not reach them.
        if (TMapForm *map = ctx.Part<TMapForm>()) map->SwitchLang();
        if (TLatestPhotoDlg *photo = ctx.Part<TLatestPhotoDlg>()) photo->SwitchLang();
    };
    hooks.ReloadMap = [&ctx] {
        if (TMapForm *map = ctx.Part<TMapForm>()) {
            map->Model().LoadPlans();
            map->UpdateFloorPlan();
        }
    };
    NoteHooksMaker<TLanguageSwitchHooks>(QStringLiteral("language switch"), [hooks] { return hooks; });
    ctx.SetService(QStringLiteral("SwitchLanguage"), [&db = ctx.Db, hooks](const QStringList &args) {
        return QVariant(SwitchLanguage(db, args.value(0).toInt(), hooks));
    });
}
