/*
 * Shows a floor plan with device icons and their tags, a tree panel, plan cycling buttons and a
 * status bar, and passes the operator's mouse actions on. The state of the map lives in model_:
 * its Changed callback runs Redraw, which copies the plan, the icons marked dirty and the play or
 * pause mode into the widgets. Button clicks go to the model or to Hooks, while clicks on pictures
 * and on the status bar arrive through eventFilter, as labels have no click signals. The
 * constructor creates the widgets before it sets the callback and loads the plans, because Redraw
 * touches them.
 */
#include "console/map/forms/MapForm.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/ReportWindows.h"
#include "core/StationDb.h"
#include "core/StationRole.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "platform/GuardedPath.h"
#include "platform/Query.h"
#include "readers/forms/SettingForms.h"

#include <QAction>
#include <QButtonGroup>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

// The resources of a static library are registered by hand, from the global namespace.
static bool registerMapResources()
{
    Q_INIT_RESOURCE(MapPictures);
    // The value only serves to let a static variable in MapPicture run the registration once.
    return true;
}

namespace map_form {
// The button belongs to its parent. Its object name matters, because the tool bar's buttons are
// later found by it.
QToolButton *toolButton(QWidget *parent, const char *name, const QString &text, QLayout *layout)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setAutoRaise(true);
    if (layout) layout->addWidget(b);
    return b;
}

QString hint(int id, const char *english) { return InIntern(id, QLatin1String(english)); }

// The tool bar's buttons with their hint texts.
const struct {
    // Object name of the button. The constructor and SwitchLang look it up with findChild, and the
    // name is also what Hooks.ToolButton receives, so it must match the list of names in the
    // constructor.
    const char *name;
    // Text number given to hint() together with the English text.
    int text;
    const char *english;
} kTools[] = {{"AckAlarmButton", 18, "Acknowledge Alarm"}, {"RdrExeButton", 19, "Controllers"}, {"ReportBut", 20, "Report"},
              {"LocatePersonButton", 21, "Locate Card Holder"}, {"ReaderBut", 22, "Readers"}, {"CardBut", 23, "Card Holders"},
              {"TimerBut", 24, "Timer"}, {"TimeZoneBut", 25, "Time Zone"}, {"AcclvlButton", 26, "Access Level"},
              {"FZoneBut", 27, "Floor Zone"}, {"FAcclvlBut", 28, "Floor Access"}, {"DialerButton", 29, "Dialer"},
              {"HoliBut", 36, "Holidays"}, {"ShwPhotobutton", 30, "Show Photo"}, {"Hidephotobutton", 31, "Hide Photo"},
              {"SensorButton", 32, "Sensors"}, {"OutputButton", 33, "Outputs"}, {"SysuserBut", 34, "System User"},
              {"ExitBut", 35, "Exit"}, {"HelpBut", 4, "Help"}};

// The status bar's eight panels and their widths.
constexpr int kStatusWidths[] = {70, 90, 70, 70, 100, 80, 60, 50};
} // namespace map_form

using namespace map_form;

// Pictures are loaded once and then served from the cache. A picture that could not be loaded is
// cached too, as a null pixmap, and is not tried again.
QPixmap MapPicture(TMapPic pic, bool blankModelCode)
{
    static const bool registered = registerMapResources();
    Q_UNUSED(registered);
    static QHash<int, QPixmap> cache;
    // Two keys for each picture, so the plain and the blanked form do not replace each other:
    // picture 5 uses 10 and 11.
    const int key = int(pic) * 2 + (blankModelCode ? 1 : 0);
    const auto it = cache.constFind(key);
    if (it != cache.constEnd()) return *it;
    QPixmap p(QStringLiteral(":/map/") + QLatin1String(MapPictureName(pic)));
    if (blankModelCode && HasModelCode(pic) && !p.isNull()) {
        // The block ends the painter before the pixmap is copied into the cache. Both corners
        // belong to the rectangle, so it covers 48 by 11 pixels, from row 37 to row 47.
        QPainter painter(&p);
        painter.fillRect(QRect(QPoint(0, 37), QPoint(47, 47)), Qt::white);
    }
    cache.insert(key, p);
    return p;
}

// The order counts here: widgets first, then panels and menus, then their texts, then the
// connections, and last the model's callback and the first load.
TMapForm::TMapForm(StationDb &db, QWidget *parent) : QWidget(parent), db_(db), model_(db)
{
    setObjectName(QStringLiteral("TMapForm"));
    setWindowTitle(QStringLiteral("Floor Plan"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The tool bar stays hidden: the main window presses its buttons from its own menus.
    ToolBar = new QWidget(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setFixedHeight(48);
    auto *bar = new QHBoxLayout(ToolBar);
    for (const auto &t : kTools) toolButton(ToolBar, t.name, QLatin1String(t.english), bar);
    // The Dialer button is offered only where dial-up sites are served (the networked
    // server shows it as it starts); the engine dials and skips modem-linked devices only then.
    if (auto *dialer = ToolBar->findChild<QToolButton *>(QStringLiteral("DialerButton"))) dialer->hide();
    ToolBar->hide();
    outer->addWidget(ToolBar);

    auto *middle = new QHBoxLayout;
    TreeVPanel = new QWidget(this);
    TreeVPanel->setObjectName(QStringLiteral("TreeVPanel"));
    // A saved width of 200 or less is not used: 180 gives 225, while 300 stays 300.
    TreeVPanel->setFixedWidth(IniCfg.Options.TVPanelWidth > 200 ? IniCfg.Options.TVPanelWidth : 225);
    TreeVPanel->hide();
    middle->addWidget(TreeVPanel);
    MapPanel = new QWidget(this);
    MapPanel->setObjectName(QStringLiteral("MapPanel"));
    MapPanel->setAutoFillBackground(true);
    QPalette pal = MapPanel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    MapPanel->setPalette(pal);
    MapPanel->setMinimumSize(200, 150);
    middle->addWidget(MapPanel, 1);
    outer->addLayout(middle, 1);

    FloorPlanImage2 = new QLabel(MapPanel);
    FloorPlanImage2->setObjectName(QStringLiteral("FloorPlanImage2"));
    FloorPlanImage2->move(0, 0);
    // The label has no double click signal of its own, so the form watches its events in
    // eventFilter.
    FloorPlanImage2->installEventFilter(this);
    // One index ties together UnitImage, DevTag and the model's Icons(). Only the object names
    // differ in their count: slot 0 is "UnitImage1" but "DevTag0_LB".
    for (int i = 0; i < TMapModel::IconSlots; ++i) {
        UnitImage[size_t(i)] = new QLabel(MapPanel);
        UnitImage[size_t(i)]->setObjectName(QStringLiteral("UnitImage%1").arg(i + 1));
        UnitImage[size_t(i)]->hide();
        UnitImage[size_t(i)]->installEventFilter(this);
        DevTag[size_t(i)] = new QLabel(MapPanel);
        DevTag[size_t(i)]->setObjectName(QStringLiteral("DevTag%1_LB").arg(i));
        DevTag[size_t(i)]->setFixedSize(100, 13);
        DevTag[size_t(i)]->hide();
    }
    UnlockImg_Up = new QLabel(MapPanel);
    UnlockImg_Up->setObjectName(QStringLiteral("UnlockImg_Up"));
    UnlockImg_Up->setPixmap(QPixmap(QStringLiteral(":/map/UnlockImg_Up")));
    UnlockImg_Up->setFixedSize(68, 79);
    UnlockImg_Up->installEventFilter(this);
    UnlockImg_Down = new QLabel(MapPanel);
    UnlockImg_Down->setObjectName(QStringLiteral("UnlockImg_Down"));
    UnlockImg_Down->setPixmap(QPixmap(QStringLiteral(":/map/UnlockImg_Down")));
    UnlockImg_Down->setFixedSize(68, 79);
    UnlockImg_Down->hide();
    UnlockImg_Up->setVisible(IniCfg.Options.UnlockAllButton);
    // Reads back the place that unlockReleased stores after a drag. Both pictures are moved, so
    // that the pressed one lies exactly over the other.
    if (StdEdition && IniCfg.Options.UnlockAllButton) {
        const int x = IniKeyNumber(IniKey::UnlockButtonX);
        const int y = IniKeyNumber(IniKey::UnlockButtonY);
        UnlockImg_Up->move(x, y);
        UnlockImg_Down->move(x, y);
    }

    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *bottom = new QHBoxLayout(Panel2);
    bottom->setContentsMargins(2, 2, 2, 2);
    Panel5 = new QWidget(Panel2);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    auto *cycle = new QHBoxLayout(Panel5);
    cycle->setContentsMargins(0, 0, 0, 0);
    MapPlayButton = toolButton(Panel5, "MapPlayButton", QStringLiteral("Play"), cycle);
    MapPauseButton = toolButton(Panel5, "MapPauseButton", QStringLiteral("Pause"), cycle);
    MapBackwardButton = toolButton(Panel5, "MapBackwardButton", QStringLiteral("<<"), cycle);
    MapForwardButton = toolButton(Panel5, "MapForwardButton", QStringLiteral(">>"), cycle);
    // Button group 1: one pressed at most, both up allowed.
    MapPlayButton->setCheckable(true);
    MapPauseButton->setCheckable(true);
    // Matches the look of a map at rest until the first Redraw sets both buttons from the model's
    // mode.
    MapPauseButton->setChecked(true);
    bottom->addWidget(Panel5);
    ModemPanel = new QLabel(Panel2);
    ModemPanel->setObjectName(QStringLiteral("ModemPanel"));
    bottom->addWidget(ModemPanel);
    MapMessagePanel = new QLabel(QStringLiteral("Map Desciption"), Panel2);
    MapMessagePanel->setObjectName(QStringLiteral("MapMessagePanel"));
    bottom->addWidget(MapMessagePanel, 1);
    Panel4 = new QWidget(Panel2);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    auto *p4 = new QHBoxLayout(Panel4);
    p4->setContentsMargins(0, 0, 0, 0);
    Locate2Button = toolButton(Panel4, "Locate2Button", QString(), p4);
    List2Button = toolButton(Panel4, "List2Button", QString(), p4);
    SettingButton = toolButton(Panel4, "SettingButton", QString(), p4);
    Locate2Button->hide();
    List2Button->hide();
    SettingButton->hide();
    bottom->addWidget(Panel4);
    StatusBar1 = new QStatusBar(Panel2);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->hide();
    // Eight panels: each at least its width, wider when its text needs it, except the scan
    // message and the last transaction's text, which share what an 800 pixel screen leaves
    // and are cut at their edge rather than push the clock off the window.
    for (int i = 0; i < 8; ++i) {
        auto *p = new QLabel(StatusBar1);
        p->setObjectName(QStringLiteral("MapStatusPanel%1").arg(i));
        p->setAlignment(Qt::AlignCenter);
        p->setMinimumWidth(kStatusWidths[i]);
        // The last panel shows the clock: room for the longest date and time.
        if (i == 7) p->setMinimumWidth(p->fontMetrics().horizontalAdvance(QStringLiteral("Wed  30/09/0000  00:00:00")) + 12);
        const bool shares = i == 5 || i == 6;
        // The Ignored policy disregards the width of the text, so a long message cannot widen the
        // panel. The minimum widths of 80 and 60 still hold, and the equal stretch of 1 shares the
        // spare room between the two.
        if (shares) p->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        StatusBar1->addPermanentWidget(p, shares ? 1 : 0);
        statusPanels_[size_t(i)] = p;
    }
    StatusBar1->installEventFilter(this);
    bottom->addWidget(StatusBar1);
    outer->addWidget(Panel2);

    // The networked edition has no plan cycling, modem or caption panels; it shows the status bar
    // and the tree in their place.
    if (NetEdition) {
        for (QWidget *w : {static_cast<QWidget *>(MapPlayButton), static_cast<QWidget *>(MapPauseButton),
                           static_cast<QWidget *>(MapBackwardButton), static_cast<QWidget *>(MapForwardButton),
                           static_cast<QWidget *>(ModemPanel), static_cast<QWidget *>(MapMessagePanel), Panel4, Panel5})
            w->hide();
        StatusBar1->show();
        TreeVPanel->show();
    }

    buildTreePanel();
    buildPopupMenus();
    // Goes through the form's buttons and child actions, so it has to follow the calls that build
    // the panel and the menus.
    SwitchLang();
    connect(Locate2Button, &QToolButton::clicked, this, &TMapForm::Locate2ButtonClick);
    connect(List2Button, &QToolButton::clicked, this, &TMapForm::List2ButtonClick);
    for (const char *name : {"AckAlarmButton", "RdrExeButton", "ReportBut", "LocatePersonButton", "ReaderBut", "CardBut", "TimerBut",
                             "TimeZoneBut", "AcclvlButton", "FZoneBut", "FAcclvlBut", "DialerButton", "HoliBut", "ShwPhotobutton",
                             "Hidephotobutton", "SensorButton", "OutputButton", "SysuserBut", "ExitBut", "HelpBut"})
        if (auto *b = ToolBar->findChild<QToolButton *>(QLatin1String(name)))
            connect(b, &QToolButton::clicked, this, [this, n = QString::fromLatin1(name)] {
                // The hook is looked up at the click, not when connecting, so the owner may set it
                // after the form is built; until then a click does nothing.
                if (Hooks.ToolButton) Hooks.ToolButton(n);
            });
    connect(MapPlayButton, &QToolButton::clicked, this, &TMapForm::MapPlayButtonClick);
    connect(MapPauseButton, &QToolButton::clicked, this, &TMapForm::MapPauseButtonClick);
    connect(MapForwardButton, &QToolButton::clicked, this, &TMapForm::MapForwardButtonClick);
    connect(MapBackwardButton, &QToolButton::clicked, this, &TMapForm::MapBackwardButtonClick);
    connect(SettingButton, &QToolButton::clicked, this, &TMapForm::SettingButtonClick);

    model_.Look.Plain = !StdEdition && !NetEdition;
    // Set after the widgets exist, as Redraw uses them, and before LoadPlans, so that changes
    // reported during the load are drawn.
    model_.Changed = [this] { Redraw(); };
    // A failure while loading is logged and goes no further, so the window still opens, if need be
    // without a plan.
    try {
        model_.LoadPlans();
        model_.UpdateFloorPlan();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MForm.FCr>") + ExceptionText(e));
    }
    DText(10, QStringLiteral("MapPanel.FCr.End"));
}

// Runs at each showing, so the tag background, the port text and the record counts are brought up
// to date whenever the window comes back.
void TMapForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    for (QLabel *l : DevTag) l->setAutoFillBackground(IniCfg.MapSetting.OpaqueDeviceTag);
    if (StdEdition) ModemPanel->setText(QStringLiteral("COM") + QString::number(CommPortNo) + QStringLiteral("   ") + QString::number(CommBaudRate));
    if (NetEdition && station_role::clientStation()) {
        // The three record counts; one whose statement fails keeps what the panel showed.
        const struct {
            // The status panel to fill, counted from 0, and the text number of its caption.
            int panel, text;
            const char *english, *sql;
        } counts[] = {{2, 909, "Card", "select count(*) from cards"},
                      {3, 84, "Door", "select count(*) from rdrmain"},
                      {4, 74, "Trans", "select count(*) from trans"}};
        for (const auto &c : counts) {
            // A new query for each count keeps one failed statement from affecting the next.
            TQuery q(db_.Query1.DatabaseName);
            if (db_.RunSQL(q, QLatin1String(c.sql), true))
                statusPanels_[size_t(c.panel)]->setText(InIntern(c.text, QLatin1String(c.english)) + QStringLiteral(": ") + q.Fields(0).AsString().trimmed());
        }
    }
    UpdateFloorPlan();
}

// Builds the icon from the latest camera picture of the device. For tag R1 the file is
// Images/_R1.jpg with the CCTV option and R1_cam1.jpg without it. If it cannot be read, the reason
// is logged and the result is a stock picture or, without the option, a null pixmap, which Redraw
// allows for.
QPixmap TMapForm::thumbnail(const QString &tag) const
{
    const QString file = IniCfg.CamReader.CCTVCam ? GuardedJoin(ExeDir + QStringLiteral("Images/"), QStringLiteral("_") + tag + QStringLiteral(".jpg"))
                                                  : GuardedJoin(ExeDir, tag + QStringLiteral("_cam1.jpg"));
    QString why;
    const QImage camera = ReadPictureFile(file, &why);
    if (camera.isNull()) {
        DText(999, QStringLiteral("<MForm.ShowLatestCtrlImg> ") + tag + QStringLiteral(" ") + why);
        return IniCfg.CamReader.CCTVCam ? MapPicture(TMapPic::RdrCCTVCamImg) : QPixmap();
    }
    // This is a copy; painting on it detaches it from the cached frame, which stays empty for the
    // next device.
    QPixmap frame = MapPicture(TMapPic::FrameImg);
    QPainter p(&frame);
    // The camera picture is scaled into the frame's opening, 115 by 78 pixels with both corners
    // included.
    p.drawImage(QRect(QPoint(21, 53), QPoint(135, 130)), camera);
    p.setPen(QColor(0, 255, 0));
    // drawText takes the baseline, so the font's ascent is added to put the top of the text at row
    // 20.
    p.drawText(QPoint(38, 20 + p.fontMetrics().ascent()), tag);
    return frame;
}

// Brings the widgets in line with the model. It is cheap to call often, since the plan is replaced
// only when it changed and icons that are not dirty are passed over.
void TMapForm::Redraw()
{
    if (model_.PictureChanged()) {
        const QImage plan = model_.Picture();
        FloorPlanImage2->setPixmap(plan.isNull() ? QPixmap() : QPixmap::fromImage(plan));
        FloorPlanImage2->resize(plan.isNull() ? QSize(0, 0) : plan.size());
        // The plan must lie under the icons and tags, which are children of the same panel.
        FloorPlanImage2->lower();
        model_.PictureDrawn();
    }
    const bool blank = IniCfg.MapSetting.IconNoModelCode;
    for (int i = 0; i < TMapModel::IconSlots; ++i) {
        TMapIcon &icon = model_.Icons()[size_t(i)];
        QLabel *image = UnitImage[size_t(i)];
        QLabel *label = DevTag[size_t(i)];
        if (!icon.Dirty) continue;
        // The flag is taken back before drawing, so a slot is handled once for each change, hidden
        // ones included.
        icon.Dirty = false;
        if (!icon.Visible) {
            image->hide();
            if (IniCfg.MapSetting.ShowDeviceTag) label->hide();
            continue;
        }
        // A thumbnail is read from its file each time its icon is dirty; the other pictures come
        // from the cache.
        const QPixmap pic = icon.Picture == TMapPic::Thumbnail ? thumbnail(icon.PointTag) : MapPicture(icon.Picture, blank);
        image->setPixmap(pic);
        // Without a picture the label still gets 32 by 32 pixels, so the slot keeps an area that
        // can be clicked.
        image->resize(pic.isNull() ? QSize(32, 32) : pic.size());
        image->move(icon.Pos);
        image->setToolTip(icon.Hint);
        image->show();
        image->raise();
        // Raised after the image, so the tag stays readable where the two overlap.
        if (IniCfg.MapSetting.ShowDeviceTag && icon.Labelled) {
            label->setText(icon.PointTag);
            label->move(icon.LabelPos);
            label->show();
            label->raise();
        }
    }
    MapMessagePanel->setText(model_.Caption());
    // In any other mode both buttons are up. setChecked does not emit clicked, so this cannot call
    // the click handlers again.
    MapPauseButton->setChecked(model_.Cycle.MapMode == QLatin1String("Pause"));
    MapPlayButton->setChecked(model_.Cycle.MapMode == QLatin1String("Play"));
    // The icons raised above would otherwise cover the unlock button.
    if (UnlockImg_Up->isVisible()) UnlockImg_Up->raise();
}

// May be called again after a change of language: the number and the English text of each menu
// item are kept as properties of its action, not taken from the text shown. Actions without a
// number read as 0 and keep their text.
void TMapForm::SwitchLang()
{
    for (const auto &t : kTools)
        if (auto *b = ToolBar->findChild<QToolButton *>(QLatin1String(t.name))) b->setToolTip(hint(t.text, t.english));
    MapPlayButton->setToolTip(hint(402, "Play"));
    MapPauseButton->setToolTip(hint(403, "Pause"));
    MapBackwardButton->setToolTip(hint(404, "Previous Floor Plan"));
    MapForwardButton->setToolTip(hint(405, "Next Floor Plan"));
    Locate2Button->setText(hint(15, "Locate"));
    List2Button->setText(hint(16, "Area Trace"));
    SettingButton->setText(hint(17, "Setting"));
    // The menu items that carry a text number.
    for (QAction *a : findChildren<QAction *>())
        if (const int id = a->property(kTextIdProperty).toInt(); id > 0)
            a->setText(InIntern(id, a->property(kEnglishProperty).toString()));
}

// Valid numbers are 0 to 7; any other gives a null pointer, which the caller has to check.
QLabel *TMapForm::StatusPanel(int n) const { return n >= 0 && n < int(statusPanels_.size()) ? statusPanels_[size_t(n)] : nullptr; }

// The clock in the last panel is written only on a client station, but the model gets its tick on
// every station.
void TMapForm::Timer1SKick()
{
    if (station_role::clientStation())
        statusPanels_[7]->setText(QDateTime::currentDateTime().toString(QStringLiteral("ddd  dd/MM/yyyy  hh:mm:ss")));
    model_.Timer1SKick();
}

void TMapForm::UpdateFloorPlan()
{
    // Once the program is closing, the model is no longer asked to update.
    if (ClosingFlag) return;
    model_.UpdateFloorPlan();
}

void TMapForm::Chg_Icon_Now() { model_.Chg_Icon_Now(); }

// Does not report whether the plan was found; FloorPlanImage2DblClick asks the model directly
// because it needs that answer.
void TMapForm::ShowRelatedMap(const QString &planTag) { model_.ShowRelatedMap(planTag); }

// With several plans the operator may pick one from the list; a closed list leaves the map
// where it was.
void TMapForm::FloorPlanImage2DblClick()
{
    // With one plan or none there is nothing to choose from.
    if (model_.Plans().size() <= 1) return;
    IReportWindows *reports = Service<IReportWindows>();
    // Without a registered report service the choice is empty, the same as when the list is closed
    // without a pick.
    const QString chosen = reports ? reports->ShowFloorPlanList() : QString();
    if (chosen.isEmpty()) return;
    if (!model_.ShowRelatedMap(chosen)) DText(999, QStringLiteral("<MForm.FPList> no plan ") + chosen);
}

bool TMapForm::QVRefreshAlarm(const QString &pointTag, const QString &code) { return model_.QVRefreshAlarm(pointTag, code); }

void TMapForm::MapPlayButtonClick()
{
    model_.Play();
    // The click has already flipped the checkable button, so a press on Play while playing would
    // leave it up. Redraw sets both buttons back to the model's mode.
    Redraw();
}

void TMapForm::MapPauseButtonClick()
{
    model_.Pause();
    Redraw();
}

// Neither of the two step buttons is checkable, so no Redraw is needed here to restore their look.
void TMapForm::MapForwardButtonClick() { model_.Forward(); }

void TMapForm::MapBackwardButtonClick() { model_.Backward(); }

void TMapForm::SettingButtonClick()
{
    TMapSettingForm dlg(this);
    // The size offered is that of the map area, not of the whole window, and it is filled in
    // before FormShow runs.
    dlg.WidthEdit->setText(QString::number(MapPanel->width()));
    dlg.HeightEdit->setText(QString::number(MapPanel->height()));
    dlg.FormShow();
    dlg.exec();
}

void TMapForm::SetModemPanel(const QString &text) { ModemPanel->setText(text); }

// The Ctrl key is looked at only here: it decides for the whole press whether the button is
// dragged or used. Letting go of the key during a drag does not turn it into an unlock.
void TMapForm::unlockPressed(bool ctrl, const QPoint &at)
{
    if (ctrl) {
        unlockDragging_ = true;
        // The point inside the button where it was gripped; the move handler subtracts it so that
        // the button does not jump to the pointer.
        dragOffset_ = at;
        return;
    }
    // The pressed look covers the button, which keeps the mouse until the release.
    UnlockImg_Down->move(UnlockImg_Up->pos());
    UnlockImg_Down->show();
    UnlockImg_Down->raise();
}

// Ends either kind of press. After a drag the new place is stored and the doors are left alone,
// even if the mouse did not move; otherwise the pressed picture goes away and the doors are
// unlocked through the callback, if one is set.
void TMapForm::unlockReleased()
{
    if (unlockDragging_) {
        unlockDragging_ = false;
        // Takes the hidden pressed picture along to the new place.
        UnlockImg_Down->move(UnlockImg_Up->pos());
        SetIniKey(IniKey::UnlockButtonX, QString::number(UnlockImg_Up->x()));
        SetIniKey(IniKey::UnlockButtonY, QString::number(UnlockImg_Up->y()));
        return;
    }
    UnlockImg_Down->hide();
    if (PermanentAllDoors) PermanentAllDoors(QStringLiteral("Unlock"));
}

// Handles the mouse for the widgets that the form watches. True means the event is used up and the
// widget does not see it; events not handled here go on to the widget or to the base class.
bool TMapForm::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == StatusBar1) {
        // A double click shows the online window to an operator who may see it; a right
        // click stops or resumes polling, unless polling goes by token.
        if (type == QEvent::MouseButtonDblClick && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // Without the hook or without right 17 nothing opens, but the double click is used up
            // all the same.
            if (Hooks.HasRight && Hooks.HasRight(17)) ShowTransOnline(true);
            return true;
        }
        if (type == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
            if (!TokenLogin) ScanningOn = !ScanningOn;
            return true;
        }
        return false;
    }
    if (watched == FloorPlanImage2 && type == QEvent::MouseButtonDblClick) {
        FloorPlanImage2DblClick();
        return true;
    }
    // slotOf gives a negative number for an object that is not one of the icons; otherwise it is
    // the index shared with the model's Icons(). Other events on an icon fall through to the base
    // class.
    if (const int slot = slotOf(watched); slot >= 0) {
        if (type == QEvent::MouseButtonDblClick) {
            UnitImage11DblClick(slot);
            return true;
        }
        if (type == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
            UnitImage1MouseUp(slot);
            return true;
        }
    }
    if (watched == UnlockImg_Up &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease)) {
        // Without the operator's right the button neither moves nor unlocks anything.
        if (!UnlockImg_Up->isEnabled()) return true;
        auto *m = static_cast<QMouseEvent *>(event);
        switch (type) {
        case QEvent::MouseButtonPress:
            unlockPressed(m->modifiers() & Qt::ControlModifier, m->position().toPoint());
            return true;
        case QEvent::MouseMove:
            // Moves during a plain press are used up without effect; only a drag started with Ctrl
            // shifts the button.
            if (unlockDragging_) {
                // With the button at (100, 50), gripped at (10, 5) and the pointer now at (30, 20)
                // inside it, the parent point is (130, 70) and the new corner (120, 65).
                const QPoint to = UnlockImg_Up->mapToParent(m->position().toPoint()) - dragOffset_;
                // Negative coordinates become 0, so the button cannot be lost beyond the left or
                // top edge.
                UnlockImg_Up->move(to.x() < 0 ? 0 : to.x(), to.y() < 0 ? 0 : to.y());
            }
            return true;
        case QEvent::MouseButtonRelease:
            unlockReleased();
            return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
