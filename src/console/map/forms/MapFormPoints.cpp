// The map window's point commands: what a double click and a right click on a device icon
// do, the door commands of the icon's pop-up menu, the pictures of camera controllers and
// the exchange with the CCTV program.
#include "console/map/forms/MapForm.h"

#include "cards/forms/DCVerifyForm.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/WireProtocol.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationLinkService.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "console/ImageViewer.h"
#include "platform/Clock.h"
#include "platform/DurableFile.h"
#include "platform/GuardedPath.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Query.h"
#include "platform/forms/ModalDialog.h"
#include "readers/forms/RdrDB1Form.h"
#include "readers/forms/ReaderDetailForms.h"
#include "readers/forms/SettingForms.h"
#include "core/StationDb.h"
#include "comm/commands/CommandGlobals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace map_points {

// The user commands of the pop-up menus.
constexpr quint8 CmdSendDateTime = 5;
constexpr quint8 CmdSendAlrZone = 11;
constexpr quint8 CmdPulseDoor = 13;
constexpr quint8 CmdCameraPicture = 44;
constexpr quint8 CmdCameraFrames = 46;

// Runs a query whose one parameter :t is the tag and gives the named field of its row, trimmed.
// The result is empty when RunSQL answers false and also when the field itself is blank, so a
// caller that must tell the two apart asks rowExists as well, as UnitImage1MouseUp does.
QString rowField(StationDb &db, const QString &sql, const QString &tag, const QString &field)
{
    TQuery q(db.Query1.DatabaseName);
    if (!db.RunSQL(q, sql, {{QStringLiteral("t"), tag}}, true)) return {};
    return q.FieldByName(field).AsString().trimmed();
}

// RunSQL's own answer is taken as the answer here; no field is read, so a row with blank columns
// still counts.
bool rowExists(StationDb &db, const QString &sql, const QString &tag)
{
    TQuery q(db.Query1.DatabaseName);
    return db.RunSQL(q, sql, {{QStringLiteral("t"), tag}}, true);
}

// The object name is more than a label: UnitImage1MouseUp finds the ALR item again through
// findChild with "ChangeALRTimer1". Renaming an item here means renaming it there too.
QAction *menuItem(QMenu *menu, const char *name, const QString &text)
{
    QAction *a = menu->addAction(text);
    a->setObjectName(QLatin1String(name));
    return a;
}

// An item captioned from the text table, again after a language switch.
QAction *menuItem(QMenu *menu, const char *name, int textId, const char *english)
{
    // The other overload does the work; items made through it directly carry neither property and
    // keep the caption they were given.
    QAction *a = menuItem(menu, name, InIntern(textId, QLatin1String(english)));
    a->setProperty(kTextIdProperty, textId);
    a->setProperty(kEnglishProperty, QLatin1String(english));
    return a;
}

} // namespace map_points

using namespace map_points;

// Gives the icon slot whose label is the watched object, or -1 when it is none of them. The result
// has to be checked before it indexes UnitImage or the model's icons.
int TMapForm::slotOf(QObject *watched) const
{
    for (int i = 0; i < TMapModel::IconSlots; ++i)
        if (UnitImage[size_t(i)] == watched) return i;
    return -1;
}

// Builds the three icon menus once, owned by the window: PopupMenu2 for ordinary readers,
// PopupMenu1 for camera controllers and PopupMenu4 for CCTV cameras. The items carry no tag of
// their own; their handlers read SelectedPointTag when triggered, so it has to be set before a
// menu pops up.
void TMapForm::buildPopupMenus()
{
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    connect(menuItem(PopupMenu2, "PulseDoorOpen1", 312, "Pulse Door Open"), &QAction::triggered, this, [this] { DoorCommand(true); });
    connect(menuItem(PopupMenu2, "SendDateTime1", 792, "Send Date/Time"), &QAction::triggered, this, [this] { DoorCommand(false); });
    QAction *alr = menuItem(PopupMenu2, "ChangeALRTimer1", QStringLiteral("Change ALR Timers"));
    // Hidden from the start; UnitImage1MouseUp decides on each right click whether this item
    // shows.
    alr->setVisible(false);
    connect(alr, &QAction::triggered, this, &TMapForm::ChangeALRTimer1Click);
    QAction *verify = menuItem(PopupMenu2, "VerifyMIFARECards1", QStringLiteral("Verify MIFARE Cards"));
    connect(verify, &QAction::triggered, this, &TMapForm::VerifyMIFARECards1Click);
    // The setting is read each time the menu opens, so a change to it counts from the next right
    // click without building the menu again.
    connect(PopupMenu2, &QMenu::aboutToShow, verify, [verify] { verify->setVisible(IniCfg.Cards.MIFAREDupCardDB); });
    PopupMenu2->addSeparator();
    connect(menuItem(PopupMenu2, "Properties2", 535, "Properties"), &QAction::triggered, this, &TMapForm::PropertiesClick);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    connect(menuItem(PopupMenu1, "PulseDoorOpen2", QStringLiteral("Pulse Door Open")), &QAction::triggered, this, [this] { DoorCommand(true); });
    connect(menuItem(PopupMenu1, "SendDateTime2", QStringLiteral("Send Date/Time")), &QAction::triggered, this, [this] { DoorCommand(false); });
    PopupMenu1->addSeparator();
    connect(menuItem(PopupMenu1, "abc1", QStringLiteral("Retrieve Current Image")), &QAction::triggered, this, &TMapForm::RetrieveCurrentImageClick);
    connect(menuItem(PopupMenu1, "ViewImages1", QStringLiteral("View Images")), &QAction::triggered, this, &TMapForm::ViewImagesClick);
    connect(menuItem(PopupMenu1, "Configure1", QStringLiteral("Configure Camera")), &QAction::triggered, this, &TMapForm::ConfigureCameraClick);
    PopupMenu1->addSeparator();
    connect(menuItem(PopupMenu1, "Properties1", QStringLiteral("Properties")), &QAction::triggered, this, &TMapForm::PropertiesClick);

    PopupMenu4 = new QMenu(this);
    PopupMenu4->setObjectName(QStringLiteral("PopupMenu4"));
    connect(menuItem(PopupMenu4, "RetrieveCurrentImages1", QStringLiteral("Retrieve Current Image")), &QAction::triggered, this,
            &TMapForm::RetrieveCurrentImages1Click);
    QAction *configure = menuItem(PopupMenu4, "ConfigureCamera1", QStringLiteral("Configure Camera"));
    configure->setVisible(false);
    connect(configure, &QAction::triggered, this, &TMapForm::ConfigureCameraClick);
    connect(menuItem(PopupMenu4, "ViewImages2", QStringLiteral("View Archived Images")), &QAction::triggered, this, &TMapForm::ViewImagesClick);
    QAction *current = menuItem(PopupMenu4, "ViewCurrentImage1", QStringLiteral("View Current Image"));
    connect(current, &QAction::triggered, this, &TMapForm::ViewCurrentImage1Click);
    // The item shows the thumbnail file, which CCTVTimerTimer writes only while this same setting
    // is on.
    connect(PopupMenu4, &QMenu::aboutToShow, current, [current] { current->setVisible(IniCfg.CamReader.ShowThumbNail); });

    CCTVTimer = new QTimer(this);
    CCTVTimer->setObjectName(QStringLiteral("CCTVTimer"));
    // Polls the CCTV exchange once a second. The timer is not started here: CCTVRequestLatest
    // starts it after an accepted request, and CCTVTimerTimer stops it once the exchange no longer
    // waits.
    CCTVTimer->setInterval(1000);
    connect(CCTVTimer, &QTimer::timeout, this, &TMapForm::CCTVTimerTimer);
}

// The CCTV setting changes what a double click means: with it on, only the external viewer can
// open, and the reader and point windows are not reached from here. The slot indexes the icon
// array unchecked, so it must lie in 0 .. IconSlots - 1.
void TMapForm::UnitImage11DblClick(int slot)
{
    const TMapIcon &icon = model_.Icons()[size_t(slot)];
    if (IniCfg.CamReader.CCTVCam) {
        // A CCTV camera opens the DVR viewer; any other icon nothing.
        if (!rowExists(db_, QStringLiteral("select tag_name from mdevice where tag_name=:t"), icon.PointTag)) return;
        const QString viewer = ExeDir + QStringLiteral("DVR/Koltvar.Exe");
        if (!QFileInfo::exists(viewer)) {
            MsgBox::Inform(EditionName, QStringLiteral("Koltvar not installed !"), MsgBox::Warning);
            return;
        }
        if (Hooks.RunProgram) Hooks.RunProgram(viewer, {QStringLiteral("1")});
        return;
    }
    // A modal point window runs its own event loop, so another double click can arrive before the
    // first has ended; the flag drops it. ShowUnitImagePopUp catches standard exceptions itself,
    // so the flag is cleared after those as well.
    if (popUpBusy_) return;
    popUpBusy_ = true;
    ShowUnitImagePopUp(slot);
    popUpBusy_ = false;
}

// Picks the window from the icon's code and checks the operator's right for it. Codes below 10 and
// code 30 are readers, 10 to 19 sensors, 20 to 29 output points; higher codes open nothing. Code
// 14, for example, is a sensor and needs right 23, while code 24 is an output and needs right 24.
void TMapForm::ShowUnitImagePopUp(int slot)
{
    try {
        const TMapIcon &icon = model_.Icons()[size_t(slot)];
        if (!icon.Visible) return;
        // Copied because icon refers into the model, whose icons could change while a modal hook
        // is running.
        const QString tag = icon.PointTag;
        // An unset HasRight hook counts as no right, so nothing opens without it.
        const auto right = [this](int f) { return Hooks.HasRight && Hooks.HasRight(f); };
        const int code = icon.Code;
        if (code < 10 || code == 30) {
            if (!right(13) || (code == 30 && IniCfg.CamReader.CCTVCam)) return;
            // Polling goes on while the point's window is open: its commands are jobs on the line.
            if (Hooks.OpenReaderOperation) Hooks.OpenReaderOperation(tag);
        } else if (code < 30) {
            const bool sensor = code < 20;
            // The || belongs to the sensor branch alone: a sensor is refused without right 23 or
            // whenever AlarmZone is on, an output only without right 24.
            if (sensor ? !right(23) || IniCfg.Options.AlarmZone : !right(24)) return;
            if (Hooks.ShowPointControl) Hooks.ShowPointControl(tag, sensor);
        } else {
            return;
        }
        // Reached only when a reader or point passed its checks; a refusal or an unknown code
        // returns earlier and leaves the status line alone.
        if (Hooks.RestoreStatusLine) Hooks.RestoreStatusLine();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MForm.ShowUnitImagePopUp> ") + QString::fromLocal8Bit(e.what()));
    }
}

// Sets SelectedPointTag and pops up the menu that fits the point. The reader table is asked first,
// so a tag found there never gets the CCTV menu; a tag in neither table opens nothing and leaves
// the earlier selection in place.
void TMapForm::UnitImage1MouseUp(int slot)
{
    try {
        const TMapIcon &icon = model_.Icons()[size_t(slot)];
        const QString tag = icon.PointTag;
        const QPoint at = UnitImage[size_t(slot)]->mapToGlobal(QPoint(0, 0));
        const QString type = rowField(db_, QStringLiteral("select controller_type from rdrmain where tag_name=:t"), tag, QStringLiteral("controller_type"));
        // Existence is asked separately because an empty type may also mean a reader whose
        // controller_type is blank, and such a reader still gets PopupMenu2.
        if (rowExists(db_, QStringLiteral("select tag_name from rdrmain where tag_name=:t"), tag)) {
            // The lookups used the whole tag, but the menu commands get at most its first 20
            // characters.
            SelectedPointTag = tag.left(20);
            if (type == QLatin1String("OV8740")) {
                PopupMenu1->popup(at + QPoint(90, 0));
            } else if (Hooks.HasRight && Hooks.HasRight(13)) {
                // The pop-up menu is not modal: the line is taken only by its commands.
                if (QAction *alr = PopupMenu2->findChild<QAction *>(QStringLiteral("ChangeALRTimer1")))
                    alr->setVisible(NetEdition && IniCfg.Controllers.DirectALRTimer);
                PopupMenu2->popup(at + QPoint(32, 0));
            }
            return;
        }
        if (IniCfg.CamReader.CCTVCam && rowExists(db_, QStringLiteral("select tag_name from mdevice where tag_name=:t"), tag)) {
            SelectedPointTag = tag.left(20);
            PopupMenu4->popup(at + QPoint(32, 0));
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MForm.unit1ImageMUp> ") + QString::fromLocal8Bit(e.what()));
    }
}

// The job may run after the caller has returned, so callers capture the tag by value. Reading
// SelectedPointTag inside the job could name another icon that was right-clicked in the meantime.
void TMapForm::onLine(const QString &what, std::function<void()> job) { work_.Run(Line, what, std::move(job)); }

// False means either that there is no command layer, which is logged, or that Send_Command itself
// answered false. Polling is not touched here; a caller that needs it paused does so around the
// call, as DoorCommand does.
bool TMapForm::send(quint8 code, const QString &readerTag)
{
    if (!Commands) {
        DText(10, QStringLiteral("<MForm.Send> no command layer; command ") + QString::number(code) + QStringLiteral(" not sent to ") + readerTag);
        return false;
    }
    const TReaderTarget target = TReaderTarget::One(readerTag);
    TSendCommandArgs args;
    args.ReaderTable = QStringLiteral("rdrmain");
    return Commands->Send_Command(code, target, args);
}

// ScanningOn is saved before the pause is asked for, so that a refusal can put it back. There is
// only one SavedScanningOn, so a pause must be followed by its restoreScanning before the next
// pause, or the second save overwrites the first.
bool TMapForm::pauseScanning()
{
    if (!TimerWork) return false;
    SavedScanningOn = ScanningOn;
    if (TimerWork->PauseScanning()) return true;
    ScanningOn = SavedScanningOn;
    return false;
}

void TMapForm::restoreScanning()
{
    // Without the timer work pauseScanning saved nothing, and copying SavedScanningOn back would
    // put an old value into ScanningOn.
    if (!TimerWork) return;
    ScanningOn = SavedScanningOn;
    TimerWork->Engine.SetAbortFlag(false);
}

// Sends a door pulse or the date and time to the selected reader as a job on the line: pause
// polling, write the audit entry, send, give the line back, then tell the operator.
void TMapForm::DoorCommand(bool pulse)
{
    // Asked here as well as before PopupMenu2 opens, because PopupMenu1 also leads here and opens
    // without asking for right 13.
    if (!Hooks.HasRight || !Hooks.HasRight(13)) return;
    const QString tag = SelectedPointTag;
    // Polling is paused only once its turn comes: a command running before it keeps the line.
    onLine((pulse ? QStringLiteral("map pulse open ") : QStringLiteral("map date/time ")) + tag, [this, pulse, tag] {
        bool sent = false;
        if (pauseScanning()) {
            const QString action = pulse ? InIntern(330, QStringLiteral("Pulse Door Open")) : InIntern(792, QStringLiteral("Send Date/Time"));
            // The audit entry is written before sending, so a command that then fails is still on
            // record. When the pause is refused, nothing is audited or sent.
            if (Hooks.Audit) Hooks.Audit(action, QLatin1Char(' ') + InIntern(91, QStringLiteral("to")) + QLatin1Char(' ') + tag);
            sent = send(pulse ? CmdPulseDoor : CmdSendDateTime, tag);
        }
        // Also runs after a refused pause; ScanningOn then equals the saved value already, so only
        // the abort flag is cleared.
        restoreScanning();
        // The message is handed to AfterJob so that the job does not wait on the line for the
        // operator to close it. Only a sent command is reported; with MiniSvrOn the text says
        // queued instead of success.
        if (sent) TLineJobs::AfterJob([] {
            if (MiniSvrOn) MsgBox::Inform(EditionName, QStringLiteral("Queued."), MsgBox::Information);
            else MsgBox::Inform(EditionName, InIntern(359, QStringLiteral("Success !")), MsgBox::Information);
        });
    });
}

// Lets the operator edit the time zone named in the reader's Auto_LR_TZ and sends it to the reader
// only if it was changed. The dialog runs before the job is queued, so the line is not held while
// the operator edits.
void TMapForm::ChangeALRTimer1Click()
{
    const QString tag = SelectedPointTag;
    TTzDetailForm dlg(db_, this);
    dlg.setWindowTitle(QStringLiteral("ALR Time Zone for ") + tag);
    const QString zone = rowField(db_, QStringLiteral("select Auto_LR_TZ from rdrmain where tag_name=:t"), tag, QStringLiteral("Auto_LR_TZ"));
    // The empty test comes first, so Locate is never asked for a blank zone. Either case ends with
    // a message and without the dialog being shown.
    if (zone.isEmpty() || !dlg.Locate(zone)) {
        if (IntlMode) MsgBox::Inform(EditionName, GetIText(691) + QStringLiteral(" : ") + zone, MsgBox::Warning);
        else MsgBox::Inform(EditionName, QStringLiteral("Time Zone ") + zone + QStringLiteral(" Not Found in DB!"), MsgBox::Error);
        return;
    }
    ShowModal(dlg);
    if (!dlg.Changed) return;
    onLine(QStringLiteral("map ALR time zone ") + tag, [this, tag] {
        // The hold has to be granted before the command goes out. When it is refused, the job ends
        // here with neither the command nor the J2 message sent.
        if (!AskServerHold(QStringLiteral("J1"), [&tag] { return QStringList{tag}; })) return;
        const bool sent = send(CmdSendAlrZone, tag);
        // J2 goes out whether or not the command was sent, so a failed command does not leave the
        // J1 hold without its closing message.
        if (IStationLink *link = Service<IStationLink>()) link->SendToServer(QStringLiteral("J2"), QStringLiteral("XX"));
        // The reverse of DoorCommand: here only a failure is reported, and success stays silent.
        if (!sent) TLineJobs::AfterJob([] { MsgBox::Inform(EditionName, QStringLiteral("Failed to send ALR Time Zone !"), MsgBox::Warning); });
    });
}

void TMapForm::PropertiesClick()
{
    TRdrDB1Form dlg(db_, this);
    // If no reader matches the tag, for instance because it was deleted after the right click, no
    // window opens.
    if (!dlg.Locate(SelectedPointTag)) return;
    ShowModal(dlg);
}

void TMapForm::ConfigureCameraClick()
{
    TCamConfigForm dlg(this);
    // The tag, the command layer and the queue are all filled in before ShowModal, which returns
    // only once the dialog has been closed.
    dlg.ControllerEdit->setText(SelectedPointTag);
    // The settings go as a job on the line.
    dlg.Commands = Commands;
    dlg.Line = Line;
    ShowModal(dlg);
}

void TMapForm::VerifyMIFARECards1Click()
{
    TDCVerifyForm dlg(db_, UserCommands, SelectedPointTag, this);
    // Its retrieve and rectify are jobs on the line, taken in their turn.
    dlg.Line = Line;
    ShowModal(dlg);
}

void TMapForm::ViewImagesClick()
{
    // Today's archived pictures of this camera, in the image viewer.
    const QDate today = Now().date();
    // The same date is passed as first and last day. It is read from the clock once, so a call at
    // midnight cannot span two days.
    if (IImageViewer *viewer = Service<IImageViewer>()) viewer->ShowDevice(SelectedPointTag, today, today);
}

void TMapForm::ViewCurrentImage1Click()
{
    // The underscore name must match the one CCTVTimerTimer gives the thumbnail, or the viewer
    // would look for a file nobody writes.
    if (IImageViewer *viewer = Service<IImageViewer>())
        viewer->ShowPicture(GuardedJoin(ExeDir + QStringLiteral("Images/"), QStringLiteral("_") + SelectedPointTag + QStringLiteral(".jpg")));
}

void TMapForm::RetrieveCurrentImageClick()
{
    // The tag is fixed at the click, but ImgRefNo is set inside the job: while this one waits its
    // turn, another retrieval may store its own reference there.
    onLine(QStringLiteral("camera picture ") + SelectedPointTag, [this, tag = SelectedPointTag] {
        ImgRefNo = camimage::ManualRef;
        RetrieveLatestControllerImage(tag);
    });
}

void TMapForm::RetrieveCurrentImages1Click()
{
    // An empty reference marks a request by hand: CCTVTimerTimer then archives the picture under
    // ManualRef and marks no transaction.
    ImgRefNo.clear();
    CCTVRequestLatest();
}

// The path is looked up on each call, in RawDir or, when that is empty, in the program folder.
QString TMapForm::replyFile() const { return FindFileNoCase((RawDir.isEmpty() ? ExeDir : RawDir) + QStringLiteral("USER.TMP")); }

// Asks the controller for one picture and stores it from the reply file under ImgRefNo, which the
// caller must set first. Standard exceptions are caught and logged here, so in RetrieveFrames one
// failed picture does not stop the rest.
void TMapForm::RetrieveLatestControllerImage(const QString &readerTag)
{
    try {
        DText(0, QStringLiteral("Start of Retr.Img"));
        const bool sent = send(CmdCameraPicture, readerTag);
        DText(0, QStringLiteral("RetrImg: ImgRefNo=") + ImgRefNo + QStringLiteral(" from ") + readerTag);
        // A failed command leaves the pictures as they were.
        if (!sent) return;
        // The reply path is taken only after the command was sent, as the reply file belongs to
        // that command. It must be used before another command goes out on the line.
        camimage::TControllerPicture job{replyFile(), ExeDir, readerTag, ImgRefNo, Now(), {}};
        // Without a stored picture there is nothing new to show, so the plan is not refreshed.
        if (!camimage::StoreControllerPicture(job)) return;
        UpdateFloorPlan();
        DText(0, QStringLiteral("End of Retr.Img"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MForm.RetrieveLatestCtrlImg> ") + QString::fromLocal8Bit(e.what()));
    }
}

// Works in two steps: command 46 brings the list of frame names, then command 44 fetches the
// picture for each name. The transaction is marked once at the end.
void TMapForm::RetrieveFrames(const QString &readerTag)
{
    try {
        if (!send(CmdCameraFrames, readerTag)) {
            DText(0, QStringLiteral("Failed to retrieve frames."));
            return;
        }
        QFile f(replyFile());
        if (!f.exists()) {
            DText(999, QStringLiteral("File no found: ") + replyFile());
            return;
        }
        if (!f.open(QIODevice::ReadOnly)) return;
        // The longest reply names 19 frames.
        const QString text = QString::fromLatin1(f.read(4096)).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        DText(0, QStringLiteral("R.Frame - s2=") + text);
        // The whole list is parsed before the loop starts, because each picture fetched there is
        // answered through the same reply file.
        const camimage::TFrameReply frames = camimage::ParseFrameReply(text);
        // A problem is logged even when the reply is still usable; only Valid decides whether the
        // frames are fetched.
        if (!frames.Problem.isEmpty()) DText(999, QStringLiteral("<MForm.RetrieveFrames> ") + frames.Problem);
        if (!frames.Valid) return;
        // Each frame name becomes the reference its picture is stored under. After the loop
        // ImgRefNo still holds the last name.
        for (const QString &name : frames.FetchOrder()) {
            ImgRefNo = name;
            RetrieveLatestControllerImage(readerTag);
        }
        // Runs even when single pictures could not be fetched, since the retrieval returns no
        // result to test.
        UpdateImageTrans(readerTag, frames.TransText(), &frames);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MForm.RetrieveFrames> ") + QString::fromLocal8Bit(e.what()));
    }
}

// Records the picture reference for the last saved transaction and then marks it in the online
// window. frames is null for a CCTV picture, which has no frame list.
void TMapForm::UpdateImageTrans(const QString &device, const QString &transText, const camimage::TFrameReply *frames)
{
    if (!Hooks.LastTrans) return;
    const camimage::TImageTrans last = Hooks.LastTrans();
    // A record of fewer than 15 elements is taken as no transaction: 14 is logged and dropped, 15
    // goes on.
    if (last.Record.size() < 15) {
        DText(999, QStringLiteral("<UpdateImgTR> no transaction to mark"));
        return;
    }
    // The database comes first; if the record is not made there, the online window gets no mark,
    // so it does not announce a picture the database does not know.
    if (!camimage::RecordImageTrans(db_, last, transText, frames)) return;
    if (Hooks.ThisTranHasImage)
        Hooks.ThisTranHasImage(device, last.Date.toString(QStringLiteral("dd/MM/yyyy")), last.TimeText(), last.Card(), last.Code(), transText);
}

// Starts a CCTV exchange for the selected camera and returns at once; the picture is picked up
// later by CCTVTimerTimer.
void TMapForm::CCTVRequestLatest()
{
    try {
        TQuery q(db_.Query1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select Channel from MDevice where tag_name=:t"), {{QStringLiteral("t"), SelectedPointTag}}, true)) return;
        const int channel = q.Fields(0).AsInteger();
        const QString folder = camimage::CctvFolder(IniCfg.CamReader.CCTVFolder, ExeDir);
        // The exchange is replaced only when the configured folder has changed; otherwise the same
        // object, with its state, is used again.
        if (cctv_.Folder() != folder) cctv_ = camimage::TCctvExchange(folder);
        if (!cctv_.Request(channel)) return;
        // The tag is kept apart from SelectedPointTag, which another right click can change before
        // the picture arrives. It is set only after the request was accepted.
        cctvTag_ = SelectedPointTag;
        CCTVTimer->start();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MForm.CCTVRequest> ") + QString::fromLocal8Bit(e.what()));
    }
}

// Takes one step of the exchange per tick. While it waits the timer keeps running; any other
// outcome stops it, and only an arrived picture is stored, first as the thumbnail if wanted and
// then in the archive.
void TMapForm::CCTVTimerTimer()
{
    const camimage::TCctvExchange::Step step = cctv_.Poll();
    if (step == camimage::TCctvExchange::Step::Waiting) return;
    CCTVTimer->stop();
    if (step != camimage::TCctvExchange::Step::Arrived) return;
    const QString tag = cctvTag_;
    const QString images = ExeDir + QStringLiteral("Images/");
    QString why;
    if (!QDir().mkpath(images)) {
        DText(999, QStringLiteral("<MForm.CCTVTmr> no folder ") + images);
        return;
    }
    if (IniCfg.CamReader.ShowThumbNail) {
        const QString thumb = GuardedJoin(images, QStringLiteral("_") + tag + QStringLiteral(".jpg"));
        // An empty path means GuardedJoin refused the name, and the test order keeps
        // ReplaceDurably from being called with it. A failed thumbnail is only logged; the archive
        // copy is still tried.
        if (thumb.isEmpty() || !ReplaceDurably(thumb, cctv_.Jpeg, &why)) DText(999, QStringLiteral("<MForm.CCTVTmr> ") + thumb + QLatin1Char(' ') + why);
        else UpdateFloorPlan();
    }
    // mid(7) drops the first seven characters, the length of "Images/", because images already
    // ends with that folder and it would otherwise appear twice.
    const QString archive = GuardedJoin(images, camimage::ArchiveName(ImgRefNo.isEmpty() ? camimage::ManualRef : ImgRefNo, tag, Now()).mid(7));
    if (archive.isEmpty() || !ReplaceDurably(archive, cctv_.Jpeg, &why)) {
        DText(999, QStringLiteral("<MForm.CCTVTmr> ") + archive + QLatin1Char(' ') + why);
        return;
    }
    // Only a picture fetched for a reference is marked. Six zeros go in front of it, so a
    // reference "12" is passed as "00000012".
    if (!ImgRefNo.isEmpty() && Hooks.LastTrans) UpdateImageTrans(Hooks.LastTrans().Device, QStringLiteral("000000") + ImgRefNo, nullptr);
}
