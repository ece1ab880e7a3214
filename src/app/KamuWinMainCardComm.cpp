// The main form's wiring of the card holder control: the reader menus open the dialog,
// whose work reaches the command layer, the scan list, the IP link, the install progress
// and the card holder side through the hooks set here.
#include "app/KamuWinMain.h"

#include "comm/poll/LineJobs.h"
#include "app/HookWiring.h"

#include "cards/DeviceFamilyLinks.h"
#include "cards/SqlCardHolders.h"
#include "cards/forms/CardDetailForms.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/CommandGlobals.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/LinkSocket.h"
#include "comm/wire/TcpLink.h"
#include "devices/enrol/EnrolInstall.h"
#include "core/Globals.h"
#include "core/StationSleep.h"
#include "platform/forms/ModalDialog.h"
#include "readers/CardVerifyDb.h"
#include "readers/ReaderMenus.h"
#include "readers/forms/CardCommForm.h"
#include "readers/forms/OptInsAllForm.h"
#include "readers/forms/ViewDataForm.h"
#include "readers/forms/ReaderTargetBox.h"

#include <QApplication>
#include <QStatusBar>

void TKamuWinMain::InstallCardCommForm()
{
    // The hook holds a pointer to this form, so RemoveCardCommForm has to clear it before the form
    // goes.
    ReaderMenuHooks().OpenCardCommForm = [this](const QString &readerTag, int mode) { OpenCardCommForm(readerTag, mode); };
}

void TKamuWinMain::CardDirectClick()
{
    // Polling stops while the dialog hands cards out directly; the line gets a moment to
    // finish the frame in flight.
    const bool scanning = ScanningOn;
    ScanningOn = false;
    // Twenty waits of 50 ms give the line about one second in all.
    for (int i = 0; i < 20; ++i) ZW_Sleep(50);
    // OpenCardCommForm reads this flag to place the dialog, so it is set before the call and
    // cleared once the dialog has closed.
    CardDirectMode = true;
    OpenCardCommForm(QString(), 2);
    CardDirectMode = false;
    // Polling returns to what it was before: if it was already off, it stays off.
    ScanningOn = scanning;
}

// The dialog lives on the stack and the hooks refer to it, so everything is wired before
// ShowModal, which holds this method until the dialog closes.
void TKamuWinMain::OpenCardCommForm(const QString &readerTag, int mode)
{
    TCardCommForm form(db_, this);
    // Any mode other than 1 gives tag 2.
    form.Tag = mode == 1 ? 1 : 2;
    if (!readerTag.isEmpty()) form.Target->SetReader(readerTag);
    // Each operation is a job on the line, taken in its turn.
    form.OnLine = [this](const QString &what, std::function<bool()> job) { comm_->LineJobs().Submit(what, std::move(job)); };
    TCardComm &c = form.Comm;
    NoteHooks(QStringLiteral("card holder control"), c.Hooks, &form);
    // The dialog gets the address of the card sender's own progress record, not a copy, so it sees
    // the counts as the sender changes them.
    c.Progress = &commands_->Cards().Progress;
    TCardCommHooks &h = c.Hooks;
    h.SendCommand = [this](quint8 code, const TReaderTarget &target, const TSendCommandArgs &args) {
        return commands_->Send_Command(code, target, args);
    };
    h.ReaderVersion = [this](const QString &r) { return comm_->CommDrv1().ScanList().GetVersion(r); };
    h.ReaderAddress = [this](const QString &r) { return comm_->CommDrv1().ScanList().GetAddress(r); };
    h.IsMaster8KS = [](const QString &r) { return IsMaster8KS(r); };
    h.UploadFilePath = [this] { return UploadFilePath(comm_->CommDrv1()); };
    h.QJ804KeepTemplates = [this](bool keep) {
        if (EnrolUnits()) EnrolUnits()->Units.KeepTemplates = keep;
    };
    // Only the first character of the operation is passed on. The empty test must stay ahead of
    // op[0], and without enrolment units the answer is false.
    h.QJ804Template = [this](const QString &op, const QString &reader, const QString &card) {
        return EnrolUnits() && !op.isEmpty() && EnrolUnits()->Units.AddDelTemplate(op[0], reader, card);
    };
    h.SetUserLabel = [this](const QString &text) {
        if (commands_->Hooks.SetUserLabel) commands_->Hooks.SetUserLabel(text);
    };
    h.StatusPanel2 = [this](const QString &text) { statusBar()->showMessage(text); };
    // The "_ALL_" marker is turned into an empty list so that it is not taken for the name of a
    // department.
    h.OperatorDepartments = [this] {
        QString departments, controllers;
        GetARDeptList(departments, controllers);
        return departments.trimmed() == QLatin1String("_ALL_") ? QStringList() : QuotedListValues(departments);
    };
    h.ProcessMessages = [] { QApplication::processEvents(); };
    h.Sleep = [](int ms) { ZW_Sleep(ms); };
    h.OpenIPLink = [](const QString &host, int port) {
        if (IPLink) IPLink->Open(host, quint16(port));
    };
    h.CloseIPLink = [] {
        if (IPLink) IPLink->Close();
    };
    // The codes are 1 for connected, 2 for active but not yet connected, 0 for idle and -1 for no
    // link or a failed one.
    h.IPLinkState = [] {
        if (!IPLink) return -1;
        if (IPLink->Connected()) return 1;
        const TLinkSocket *s = IPLink->IPSocket1();
        // A socket that has had no error reports UnknownSocketError, so that value is not counted
        // as a failure. After a refused connection the socket is unconnected with another error,
        // and -1 is answered even if the link still calls itself active.
        if (s && s->state() == QAbstractSocket::UnconnectedState && s->error() != QAbstractSocket::UnknownSocketError) return -1;
        return IPLink->Active() ? 2 : 0;
    };
    h.TurboIPComm = [this](const QString &listName, const QString &reader) { return TurboIPComm(listName, reader); };
    h.OpenVerifyView = [](const QString &reader, int count) { ::OpenVerifyView(reader, count); };
    h.OptInsAllSetDevice = [](const QString &reader) {
        if (TOptInsAllForm *f = OptInsAllForm()) f->SetDevice(reader);
    };
    // DBType "S" selects the SQL form, anything else the plain one. The unique_ptr deletes the
    // view when the hook returns, and Qt then takes it off its parent's list, so it is not deleted
    // twice.
    h.OpenCardDetail = [this, &form](const QString &card) {
        std::unique_ptr<TCardDetailView> view;
        if (DBType == QLatin1String("S")) view = std::make_unique<TSQL_CardDetailForm>(db_, &form);
        else view = std::make_unique<TCardDetailForm>(db_, &form);
        view->CardNumber = card;
        ShowModal(*view);
    };
    // Direct mode shifts the dialog 200 pixels right and 100 up: from (300, 250) it goes to (500,
    // 150).
    if (CardDirectMode) form.move(form.pos() + QPoint(200, -100));
    ShowModal(form);
}

void TKamuWinMain::RemoveCardCommForm() { ReaderMenuHooks().OpenCardCommForm = nullptr; }
