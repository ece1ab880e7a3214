/*
 * Publishes an ILanguageSwitch service whose one call runs the global SwitchLanguage with two
 * hooks: one re-captions the windows, the other reloads the floor plans. The hooks look up the
 * windows when they run, not at install, so a window that does not exist at that moment is passed
 * over.
 */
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
#include "core/LanguageSwitchService.h"
#include "core/TypedServices.h"
#include "host/PlugContext.h"

#include <QPointer>
#include <QWidget>
#include <memory>

namespace {
class TLanguageSwitchAnswer final : public ILanguageSwitch {
public:
    TLanguageSwitchAnswer(StationDb &db, TLanguageSwitchHooks hooks) : db_(db), hooks_(std::move(hooks)) {}
    bool SwitchLanguage(bool redrawMap) override { return ::SwitchLanguage(db_, redrawMap ? 1 : 0, hooks_); }

private:
    StationDb &db_;
    TLanguageSwitchHooks hooks_;
};
} // namespace

void InstallLanguageSwitch(TPlugContext &ctx)
{
    TLanguageSwitchHooks hooks;
    // Guarded, because the hook can outlive the main window; once that is gone, no captions are
    // applied.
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
            // The plans are loaded into the model first, as the redraw that follows shows what the
            // model holds.
            map->Model().LoadPlans();
            map->UpdateFloorPlan();
        }
    };
    NoteHooksMaker<TLanguageSwitchHooks>(QStringLiteral("language switch"), [hooks] { return hooks; });
    auto answer = std::make_shared<TLanguageSwitchAnswer>(ctx.Db, hooks);
    PublishService<ILanguageSwitch>(answer.get(), QStringLiteral("language switch"));
    // The service is published as a raw pointer; this lambda's copy of the shared pointer keeps
    // the object alive until it is withdrawn.
    ctx.AtEnd([answer] { WithdrawService<ILanguageSwitch>(answer.get()); });
}
