#pragma once
// The main window's backdrop panel ("NI_MapPanel") and, in the networked edition's new
// interface, the photo wall drawn on it: five department tiles, up to thirty photo tiles
// that are dragged onto a department or the waste bin, a pop-up menu per photo and the row
// of picture buttons. Without the photo wall a double click on the backdrop shows today's
// statistics at the mouse.

#include "console/PhotoWall.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>

class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class StationDb;
class TPopUpScreenForm;

struct TPhotoWallHooks {
    // Removes a card from every controller and, with install, installs it again.
    std::function<bool(bool install, const QString &card)> DeleteSendOneCard;
    // Opens the card holder window on a card (hiding the panel while it is open).
    std::function<void(const QString &card)> OpenCard;
    // A main window command by its menu item ("Ctrl_Controller", "TransactionPanel1", "Report1").
    std::function<void(const QString &item)> MainCommand;
    // The main window's refresh after the wall was built (docks or undocks the map).
    std::function<void()> RefreshMainScreen;
    // The main window's size, for the photo grid.
    std::function<QSize()> MainWindowSize;
};

class TPhotoWallPanel : public QWidget {
    Q_OBJECT
public:
    TPhotoWallPanel(StationDb &db, bool photoWallOn, QWidget *parent = nullptr);
    ~TPhotoWallPanel() override;

    TPhotoWallHooks Hooks;
    TPhotoWall &Wall() { return wall_; }

    // The backdrop picture ([Options] BackDropImageFile, or "QVMain" + n + ".jpg").
    bool LoadBackdrop(const QString &file);
    int BackdropIndex = 1;

    // The one-off start: built once, when the photo wall is on.
    QTimer *InitQV_Timer;
    void InitQV_TimerTimer();
    // Builds the wall once, or shows today's statistics when the photo wall is off.
    void InitQVNewUI();
    bool Built() const { return built_; }

    void WNU_RefreshDept(const QString &direction, QString &department, int &slot);
    void WNU_RefreshPhoto(const QString &department, int slot);
    void RecalcDeptCount();
    void DeptImgClick(int slot);
    void DeptImgDragDrop(int slot, const QString &card);
    void TrashImgDragDrop(const QString &card);
    void MenuAccessClick(const QString &caption);
    void Remove1Click();
    void Sna1Click();
    void RecentActivity1Click();
    void Properties1Click();
    void NewCrdImgClick();
    void WPaperImgClick();
    void ArrowClick(const QString &arrow); // "Up", "Down", "Left", "Right"

    int CurrentDeptSlot = 1;
    QString CurrentDeptName;
    int PhotoPage = 1;
    QString PhotoPageDir;
    int SelectedPhoto = 0;
    // The card of a photo tile (1 .. 30); empty for a tile not in use.
    QString TileCard(int tile) const;
    QString SlotCaption(int slot) const;
    bool TrashFull() const;
    TPopUpScreenForm *StatsPopUp();
    QMenu *PopupMenu() const { return popup_; }
    QPoint LastPress;

    // The tile's picture: the photo (or the default one) over the name, card and level.
    static QImage TilePicture(const QImage &photo, const QString &name, const QString &card, const QString &level);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class TWallTile;
    class TDropTarget;
    void createAccessSubMenu();
    void placeButtons();
    QImage photoOf(const TWallHolder &h);
    QString selectedCard() const;
    void refreshHolderDept(const QString &card);
    StationDb &db_;
    TPhotoWall wall_;
    bool photoWallOn_;
    bool built_ = false, timerRan_ = false;
    QPixmap backdrop_;
    std::array<TDropTarget *, 5> slotPics_{};
    std::array<QLabel *, 5> slotCaps_{};
    std::array<TWallTile *, TPhotoWall::MaxTiles> tiles_{};
    TDropTarget *trash_ = nullptr;
    QLabel *trashFull_ = nullptr;
    QList<QToolButton *> buttons_;
    QMenu *popup_ = nullptr, *accessMenu_ = nullptr;
    QPointer<TPopUpScreenForm> stats_;
};
