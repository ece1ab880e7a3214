#pragma once
// The floor-plan map window: a view over TMapModel. It shows the plan picture with the
// twenty device icons and their labels, the cycling buttons, the plan caption, the modem
// panel, the status bar and the movable panic button. The main window kicks it once a
// second (Timer1SKick) and its rights set the buttons' states by their names.

#include "comm/forms/WindowLineJob.h"
#include "console/map/CamImage.h"
#include "console/map/MapModel.h"

#include <QPixmap>
#include <QVariantMap>
#include <QWidget>
#include <array>
#include <functional>

class QLabel;
class TLineJobs;
class QMenu;
class QPlainTextEdit;
class QStatusBar;
class QTableWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class StationDb;
class TUserCommands;
class TCommandSender;
class TMainTimerWork;

// What the map window asks of the main window and the comm engine; each may be left empty,
// and then the step it serves does nothing.
struct TMapFormHooks {
    // The operator's right F1 .. F28.
    std::function<bool(int right)> HasRight;
    // "Reader Operation" on a reader, shown without waiting (it restores polling itself).
    std::function<void(const QString &readerTag)> OpenReaderOperation;
    // The sensor or output point control, modal.
    std::function<void(const QString &pointTag, bool sensor)> ShowPointControl;
    // The main window's status line back to the operator's user ID.
    std::function<void()> RestoreStatusLine;
    std::function<void(const QString &action, const QString &target)> Audit;
    // The last saved transaction, and the online window's mark of a transaction's picture.
    std::function<camimage::TImageTrans()> LastTrans;
    std::function<void(const QString &device, const QString &date, const QString &time, const QString &card,
                       const QString &code, const QString &imageKey)> ThisTranHasImage;
    // Starts a program; false when it could not be started.
    std::function<bool(const QString &program, const QStringList &args)> RunProgram;
    // A bus's COM port.
    std::function<int(int bus)> BusPort;
    // The operator's departments as a quoted list ("_ALL_" for all).
    std::function<QString()> Departments;
    // The tool-bar buttons the main window answers, by name ("CardBut", "ReaderBut", ...).
    std::function<void(const QString &button)> ToolButton;
};

// A menu item's text number and English text, kept on the item so a language switch can
// caption it again.
inline constexpr char kTextIdProperty[] = "textId";
inline constexpr char kEnglishProperty[] = "english";

// The picture of a holder, from the window's resources; the model pictures with their code
// blanked when asked.
QPixmap MapPicture(TMapPic pic, bool blankModelCode = false);

class TMapForm : public QWidget {
    Q_OBJECT
public:
    TMapForm(StationDb &db, QWidget *parent = nullptr);

    TMapModel &Model() { return model_; }

    QWidget *ToolBar = nullptr, *Panel2 = nullptr, *Panel4 = nullptr, *Panel5 = nullptr, *MapPanel = nullptr, *TreeVPanel = nullptr;
    QToolButton *MapPlayButton = nullptr, *MapPauseButton = nullptr, *MapBackwardButton = nullptr, *MapForwardButton = nullptr;
    QToolButton *Locate2Button = nullptr, *List2Button = nullptr, *SettingButton = nullptr;
    QLabel *ModemPanel = nullptr, *MapMessagePanel = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *FloorPlanImage2 = nullptr;
    std::array<QLabel *, TMapModel::IconSlots> UnitImage{};
    std::array<QLabel *, TMapModel::IconSlots> DevTag{};
    QLabel *UnlockImg_Up = nullptr, *UnlockImg_Down = nullptr;

    // The main window's panic action ("Unlock" every door); unset: the button does nothing.
    std::function<void(const QString &mode)> PermanentAllDoors;
    TMapFormHooks Hooks;
    // The station's command layer the map's commands go out through, and the timer work
    // whose polling a door command pauses (both set by the installer; unset, nothing is sent).
    TCommandSender *Commands = nullptr;
    TMainTimerWork *TimerWork = nullptr;
    // The same layer whole, for the duplicate card check, which also reads its wire's reply
    // file; unset, the check sends nothing and says it failed.
    TUserCommands *UserCommands = nullptr;
    // The line's job queue: a command of the pop-up menus is a job there, at once when the
    // line is free, else in its turn. Unset: at once.
    TLineJobs *Line = nullptr;

    // The installation tree, the memo and the staff grid of the tree panel.
    QTreeWidget *Sys_TV = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QTableWidget *StringGrid1 = nullptr;
    QMenu *PopupMenu1 = nullptr, *PopupMenu2 = nullptr, *PopupMenu3 = nullptr, *PopupMenu4 = nullptr;
    QTimer *CCTVTimer = nullptr;
    // The icon last right-clicked (or named by the action queue): the pop-up menus act on it.
    QString SelectedPointTag;
    // The reference of the picture being fetched (see camimage::ArchiveName).
    QString ImgRefNo;
    int SelectedStaffRow = 0;
    // Menu state the main window keeps: device labels, the tree panel.
    void SetTreePanelVisible(bool visible);

    // The tree and the staff grid.
    void RefreshTreeView();
    void UpdateCardDisplay(const QString &title, const QString &sql, const QVariantMap &params = {});
    void Sys_TVChange(QTreeWidgetItem *node);
    void ExpandAll(bool expand);
    // Locating a point on the plans; the "Locate Points" dialog.
    void Show_Finger(const QString &pointTag);
    void Hide_Finger();
    void Locate2ButtonClick();
    void List2ButtonClick();
    // A double click and a right click on icon slot i.
    void UnitImage11DblClick(int slot);
    void FloorPlanImage2DblClick();
    void UnitImage1MouseUp(int slot);
    void ShowUnitImagePopUp(int slot);
    // The pop-up menus' commands on SelectedPointTag.
    void DoorCommand(bool pulse);
    void ChangeALRTimer1Click();
    void PropertiesClick();
    void ConfigureCameraClick();
    void VerifyMIFARECards1Click();
    void ViewImagesClick();
    void ViewCurrentImage1Click();
    void RetrieveCurrentImageClick(); // a camera controller's
    void RetrieveCurrentImages1Click(); // a CCTV camera's
    // Camera controller pictures (commands 44 and 46) and the CCTV exchange.
    void RetrieveLatestControllerImage(const QString &readerTag);
    void RetrieveFrames(const QString &readerTag);
    void UpdateImageTrans(const QString &device, const QString &transText, const camimage::TFrameReply *frames);
    void CCTVRequestLatest();
    void CCTVTimerTimer();
    camimage::TCctvExchange &Cctv() { return cctv_; }

    // The one-second kick of the main window's system timer.
    void Timer1SKick();
    // The captions and hints again from the text table, after a language switch.
    void SwitchLang();
    // Status bar panel n (0 .. 7); null outside.
    QLabel *StatusPanel(int n) const;
    void UpdateFloorPlan();
    void Chg_Icon_Now();
    void ShowRelatedMap(const QString &planTag);
    QString CurrentPlanTag() const { return model_.CurrentPlanTag(); }
    // The map's refresh after a point changed state: shows the plan of a point in alarm.
    // True when the alarm sound is to start.
    bool QVRefreshAlarm(const QString &pointTag, const QString &code);
    void MapPlayButtonClick();
    void MapPauseButtonClick();
    void MapForwardButtonClick();
    void MapBackwardButtonClick();
    void SettingButtonClick();
    void SetModemPanel(const QString &text);
    // Redraws the picture and the icons that changed.
    void Redraw();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::array<QLabel *, 8> statusPanels_{};
    void buildTreePanel();
    void buildPopupMenus();
    QString replyFile() const;
    // A command of the pop-up menus as a job on the line, on a stack of its own; a map closed
    // before its turn drops it with a line in the log, and one closed while it goes on waits
    // for its end.
    void onLine(const QString &what, std::function<void()> job);
    // One user command to one reader through Commands.
    bool send(quint8 code, const QString &readerTag);
    // Takes the line: ScanningOn kept in SavedScanningOn, polling paused; false without the
    // timer work or when it refused (ScanningOn is then given back).
    bool pauseScanning();
    // Gives the line back: ScanningOn from SavedScanningOn, the wire's abort flag cleared.
    void restoreScanning();
    int slotOf(QObject *watched) const;
    bool popUpBusy_ = false;
    QString cctvTag_;
    camimage::TCctvExchange cctv_{QString()};
    QPixmap thumbnail(const QString &tag) const;
    void unlockPressed(bool ctrl, const QPoint &at);
    void unlockReleased();
    StationDb &db_;
    TMapModel model_;
    bool unlockDragging_ = false;
    QPoint dragOffset_;
    // Last: taken down first, it ends a command still going on before the parts it uses go.
    TWindowWork work_{this};
};
