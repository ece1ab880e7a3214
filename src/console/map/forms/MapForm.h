#pragma once
// The floor-plan map window: a view over TMapModel. It shows the plan picture with the
// twenty device icons and their labels, the cycling buttons, the plan caption, the modem
// panel, the status bar and the movable panic button. The main window kicks it once a
// second (Timer1SKick) and its rights set the buttons' states by their names.

#include "console/map/MapModel.h"

#include <QPixmap>
#include <QWidget>
#include <array>
#include <functional>

class QLabel;
class QStatusBar;
class QToolButton;
class StationDb;

// The picture of a holder, from the window's resources; the model pictures with their code
// blanked when asked.
QPixmap MapPicture(TMapPic pic, bool blankModelCode = false);

class TMapForm : public QWidget {
    Q_OBJECT
public:
    TMapForm(StationDb &db, QWidget *parent = nullptr);

    TMapModel &Model() { return model_; }

    QWidget *ToolBar, *Panel2, *Panel4, *Panel5, *MapPanel, *TreeVPanel;
    QToolButton *MapPlayButton, *MapPauseButton, *MapBackwardButton, *MapForwardButton;
    QToolButton *Locate2Button, *List2Button, *SettingButton;
    QLabel *ModemPanel, *MapMessagePanel;
    QStatusBar *StatusBar1;
    QLabel *FloorPlanImage2;
    std::array<QLabel *, TMapModel::IconSlots> UnitImage{};
    std::array<QLabel *, TMapModel::IconSlots> DevTag{};
    QLabel *UnlockImg_Up, *UnlockImg_Down;

    // The main window's panic action ("Unlock" every door); unset: the button does nothing.
    std::function<void(const QString &mode)> PermanentAllDoors;

    // The one-second kick of the main window's system timer.
    void Timer1SKick();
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
    QPixmap thumbnail(const QString &tag) const;
    void unlockPressed(bool ctrl, const QPoint &at);
    void unlockReleased();
    StationDb &db_;
    TMapModel model_;
    bool unlockDragging_ = false;
    QPoint dragOffset_;
};
