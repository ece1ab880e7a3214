// The main form's card upkeep and imports: the start-up scan and the daily tasks of the
// card validity upkeep, the scheduled imports on their timers, the card file window's
// menu entries and the unattended file import.
#include "app/KamuWinMain.h"
#include "app/ConsoleLiveWiring.h"

#include "access/CardValidity.h"
#include "access/ScheduledImports.h"
#include "cards/CardImport.h"
#include "cards/forms/ImpCardForm.h"
#include "console/PictureBlobs.h"
#include "core/StationServices.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "core/IniSettings.h"
#include "console/forms/MainMenus.h"
#include "core/Logger.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMenu>

// Builds the import and validity objects on the form's database and hands each the form's services
// as callbacks, so neither has to know the main form. The timer work and the engine are then
// pointed at these objects. commands_ and comm_ are used unchecked and must exist by now, and the
// one-line forwarders below use validity_ and imports_ just as directly, so this has to run before
// them.
void TKamuWinMain::WireCardImports()
{
    imports_ = std::make_unique<TScheduledImports>(db_);
    validity_ = std::make_unique<TCardValidity>(db_);
    const auto audit = [this](const QString &action, const QString &target) { WriteToAuditTrail(action, target); };
    // The form's INT_ImportCard answers with a bool, so the finer outcome comes back through its
    // second argument and is what the scheduled import receives.
    imports_->Hooks.INT_ImportCard = [this](const QString &file) {
        TCardFileRun run = TCardFileRun::Missing;
        INT_ImportCard(file, &run);
        return run;
    };
    imports_->Hooks.WriteToAuditTrail = audit;
    imports_->Hooks.Queue_PutDone = [this](const QString &answer) { Queue_PutDone(answer); };
    imports_->Hooks.HideSCSCardForm = [this] { commands_->Cards().Progress.Show(false); };
    // The validity upkeep borrows the progress object owned on the commands_ side, the same one
    // HideSCSCardForm hides for the imports. It is a bare pointer, so commands_ must live as long
    // as validity_ reports through it.
    validity_->Progress = &commands_->Cards().Progress;
    validity_->Hooks.Send_Command = [this](quint8 code, const TReaderTarget &target, const TSendCommandArgs &args) {
        return commands_->Send_Command(code, target, args);
    };
    validity_->Hooks.WriteToAuditTrail = audit;
    validity_->Hooks.ClearNotice = [this] { NoticeLines.clear(); };
    validity_->Hooks.AddNotice = [this](const QString &line) { NoticeLines << line; };
    validity_->Hooks.ShowNotice = [this] { ShowNotice(); };
    TMainTimerHooks &timers = comm_->TimerWork().Hooks;
    timers.InsDelStartExpiryCards = [this] { InsDelStartExpiryCards(); };
    timers.DeleteInactiveCards = [this] { DeleteInactiveCards(); };
    timers.PendingCardImports = [this] { imports_->ActionTimerStep(); };
    // The state is kept in imports_ alone; the engine reads and changes it through this pair of
    // hooks.
    comm_->Engine().Hooks.CardImportState = [this] { return imports_->CardImportState; };
    comm_->Engine().Hooks.SetCardImportState = [this](int state) { imports_->CardImportState = state; };
    // The utilities menu's own items.
    for (const auto &[name, open] : {std::pair{"ImportCards1", &TKamuWinMain::ImportCards1Click}, std::pair{"Expo1", &TKamuWinMain::Expo1Click}})
        if (QAction *act = FindControlAction(this, QLatin1String(name))) connect(act, &QAction::triggered, this, open);

    auto *notices = new QAction(QStringLiteral("Notifications"), this);
    notices->setObjectName(QStringLiteral("Notifications1"));
    notices->setVisible(IniWindow.Notifications1Visible);
    connect(notices, &QAction::triggered, this, &TKamuWinMain::Notifications1Click);
    if (QMenu *view = findChild<QMenu *>(QStringLiteral("View1Menu"))) {
        view->addAction(notices);
        // [Notifications] Enable is read after the window is made.
        connect(view, &QMenu::aboutToShow, notices, [notices] { notices->setVisible(IniWindow.Notifications1Visible); });
    } else {
        // Without a View menu the action hangs on the window itself, and its visibility stays as
        // set above because no menu opening refreshes it.
        addAction(notices);
    }
}

void TKamuWinMain::DeleteExpiredCards() { validity_->DeleteExpiredCards(); }
void TKamuWinMain::InsDelStartExpiryCards() { validity_->InsDelStartExpiryCards(); }
void TKamuWinMain::DeleteInactiveCards() { validity_->DeleteInactiveCards(); }
void TKamuWinMain::PrepareInactiveCards() { validity_->PrepareInactiveCards(); }
bool TKamuWinMain::DeleteThisCard(const QString &card) { return validity_->DeleteThisCard(card); }
void TKamuWinMain::RetrieveNotice() { validity_->RetrieveNotice(); }
// The one-argument form leaves the second argument of the imports_ method at its default.
bool TKamuWinMain::InsDelImportedCards(bool automatic) { return imports_->InsDelImportedCards(automatic); }
void TKamuWinMain::StartCardImportTimers() { imports_->StartTimers(); }

bool TKamuWinMain::Zantrel_GetStoreCode()
{
    const bool ok = imports_->Zantrel_GetStoreCode();
    // Copied whether or not the call succeeded, so after a false result the form still mirrors
    // what imports_ holds.
    StoreCode = imports_->StoreCode;
    return ok;
}

// What a card import asks of the station: the audit trail, the queued card jobs, the map's
// holders and, with pictures kept in the database, the holder's photo stored there.
TCardImportHooks TKamuWinMain::CardImportHooks()
{
    TCardImportHooks h;
    h.WriteToAuditTrail = [this](const QString &action, const QString &target) { WriteToAuditTrail(action, target); };
    h.InsDelImportedCards = [this] { return InsDelImportedCards(true); };
    // Goes to imports_ directly because the form's own wrapper cannot pass the second argument,
    // which sets this job apart from the hook above.
    h.SendRevocations = [this] { return imports_->InsDelImportedCards(true, true); };
    h.RefreshMap = [] { CallService(QStringLiteral("MapRefreshCards")); };
    h.LoadCardPhoto = [this](const QString &staff, const QString &path) {
        // Without a picture store the answer is false and nothing is loaded.
        return blobs_ && blobs_->LoadBlobFromFile(QStringLiteral("C"), staff, path);
    };
    return h;
}

// Runs an import without showing its window: the form is built, given the file name in its edit
// field and told to import, then destroyed on return. The run argument may be null when the caller
// needs just the bool.
bool TKamuWinMain::INT_ImportCard(const QString &fileName, TCardFileRun *run)
{
    // Set first so that the early return for an absent file reports Missing along with false.
    if (run) *run = TCardFileRun::Missing;
    if (!QFile::exists(fileName)) return false;
    TImpCardForm form(db_, this);
    form.Run().Hooks = CardImportHooks();
    form.Edit1->setText(fileName);
    const bool result = form.ImportCards();
    // Read before the form goes out of scope, since the run's record belongs to it.
    if (run) *run = form.Run().LastRun.Run;
    return result;
}

void TKamuWinMain::ImportCards1Click()
{
    if (IniCfg.Interface.Code == QLatin1String("P001")) {
        // The store import runs at the card import timer's next tick once the command queue
        // has passed the request on.
        const bool queued = QueueDeviceCommand(QStringLiteral("_MISC_"), 1, QString(6, QLatin1Char(' ')), QStringLiteral("$A"), QString());
        DText(10, QStringLiteral("<ImportCards> $A ") + (queued ? QStringLiteral("queued") : QStringLiteral("not queued")));
        return;
    }
    TImpCardForm form(db_, this);
    // The same hooks as the unattended import, so both ways of importing reach the same audit,
    // queue, map and photo services.
    form.Run().Hooks = CardImportHooks();
    ShowModal(form);
}

void TKamuWinMain::Expo1Click()
{
    TImpCardForm form(db_, this);
    // The import form also serves as the export window; the mode has to be set before it is shown.
    form.SetExportMode();
    ShowModal(form);
}

bool TKamuWinMain::QueueDeviceCommand(const QString &device, int number, const QString &field, const QString &code, const QString &data)
{
    // The argument order changes here: callers pass device, number, field, code, data, while
    // commands_ takes device, code, data, field, number. Four of them are strings, so a swapped
    // pair would still compile.
    return commands_->QueueDeviceCommand(device, code, data, field, number);
}


void TKamuWinMain::ShowNotice() { ShowNoticeWindow(*this); }
// The menu click asks validity_ for the notice instead of opening the window itself; ShowNotice is
// the hook validity_ was given for showing it.
void TKamuWinMain::Notifications1Click() { RetrieveNotice(); }
