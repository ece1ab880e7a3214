/*
 * Shows card holders as photo tiles on a backdrop, beside a column of five drop targets: the first
 * for all holders, the other four for one page of departments. InitQVNewUI builds these widgets
 * once and then sets built_, which the refresh methods check. Dragging a tile carries its card
 * number to a department or the bin, while the menu commands use the tile last pressed. Changes go
 * through wall_; WNU_RefreshPhoto then reloads the tiles and RecalcDeptCount the captions. With
 * the wall switched off, InitQVNewUI opens the statistics pop-up instead.
 */
#include "console/forms/PhotoWallPanel.h"

#include "console/forms/StatsForms.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/SettingNames.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "cards/CardHolderDialogs.h"
#include "core/PictureBlobStore.h"
#include "core/TypedServices.h"
#include "platform/Clock.h"
#include "platform/GuardedPath.h"
#include "platform/MessageBox.h"
#include "platform/Sound.h"
#include "platform/forms/ModalDialog.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

namespace photo_wall_panel {

// The drag of a photo tile carries its card number under this type; any other drop is not
// a card holder.
const char *const kHolderMime = "application/x-station-holder-card";

// Returns the card number, cut to 20 characters and then trimmed; an empty result means the drop
// is not a card holder.
QString cardOfDrop(const QMimeData *mime)
{
    if (!mime || !mime->hasFormat(QLatin1String(kHolderMime))) return {};
    return QString::fromUtf8(mime->data(QLatin1String(kHolderMime))).left(20).trimmed();
}

// Joins the two strings directly, so ExeDir has to end with a separator. A missing or unreadable
// file gives a null pixmap, which the callers test for.
QPixmap pictureBeside(const QString &file)
{
    QImageReader reader(ExeDir + file);
    const QImage image = reader.read();
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

void tellWall(const QString &text) { MsgBox::Inform(EditionName, text); }

// A department tile's picture beside the program; without it a dark tile of the same size
// (lighter when highlighted), so the pale caption on it stays readable.
QPixmap deptTile(bool highlighted)
{
    QPixmap picture = pictureBeside(highlighted ? QStringLiteral("WCDeptH.bmp") : QStringLiteral("WCDeptB.bmp"));
    if (!picture.isNull()) return picture;
    picture = QPixmap(128, 128);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(highlighted ? QColor(255, 255, 180) : QColor(90, 90, 140), 2));
    p.setBrush(highlighted ? QColor(40, 70, 150) : QColor(20, 30, 80));
    p.drawRoundedRect(QRectF(4, 4, 120, 120), 10, 10);
    return picture;
}

// A department caption stands at the foot of its 128 px tile, inside its frame. A long name wraps onto a second
// line; where one word is still wider than the tile the caption is set smaller until it fits.
constexpr int TileSide = 128, CaptionInset = 6, CaptionWidth = TileSide - 2 * CaptionInset, CaptionTop = 82, CaptionHeight = 36;

// Tries sizes downwards from the inherited one and keeps the first whose wrapped text fits 116 by
// 36 pixels. The smallest size tried is 7, which is used even if the text still does not fit.
void fitCaption(QLabel *caption, const QString &text)
{
    caption->setText(text);
    // Starting from the parent's font lets a caption grow again: its own font may have been made
    // smaller for an earlier, longer text.
    QFont font = caption->parentWidget() ? caption->parentWidget()->font() : caption->font();
    for (int px = QFontInfo(font).pixelSize(); px > 6; --px) {
        font.setPixelSize(px);
        // The tall 1000 px rectangle leaves room for any wrapped lines, so the height needed is
        // measured and not cut off. A single word that is too wide shows up as a width above
        // CaptionWidth.
        const QRect need = QFontMetrics(font).boundingRect(QRect(0, 0, CaptionWidth, 1000), Qt::TextWordWrap | Qt::AlignHCenter, text);
        if (need.width() <= CaptionWidth && need.height() <= CaptionHeight) break;
    }
    caption->setFont(font);
}

// The largest pixel size up to 10 at which each of a photo tile's lines fits its width.
int tileTextSize(const QFont &base, const QStringList &lines, int room)
{
    QFont font = base;
    int px = 10;
    // Sizes 10, 9 and 8 are measured; 7 is the floor and is returned without a check.
    for (; px > 7; --px) {
        font.setPixelSize(px);
        const QFontMetrics fm(font);
        if (std::all_of(lines.begin(), lines.end(), [&](const QString &l) { return fm.horizontalAdvance(l) <= room; })) break;
    }
    return px;
}

} // namespace photo_wall_panel

using namespace photo_wall_panel;

// One photo tile. Its tag counts from 1, as SelectedPhoto and TileCard do, while tiles_ is indexed
// from 0.
class TPhotoWallPanel::TWallTile : public QLabel {
public:
    TWallTile(TPhotoWallPanel *panel, int tag) : QLabel(panel), panel_(panel), tag_(tag)
    {
        setObjectName(QStringLiteral("PhotoTile%1").arg(tag));
    }
    QString Card;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        panel_->SelectedPhoto = tag_;
        pressAt_ = event->position().toPoint();
        QLabel::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // The drag starts only once the pointer has moved the platform's drag distance with the
        // left button down, so a slightly unsteady click does not start one.
        if (!(event->buttons() & Qt::LeftButton) || (event->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance())
            return;
        auto *mime = new QMimeData;
        // The card number is copied into the drag data, so the drop does not depend on what the
        // tile shows by then.
        mime->setData(QLatin1String(kHolderMime), Card.toUtf8());
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        if (!pixmap().isNull()) drag->setPixmap(pixmap().scaledToHeight(80));
        drag->exec(Qt::MoveAction);
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        // Set here as well because a context menu can be opened from the keyboard, without a mouse
        // press on the tile.
        panel_->SelectedPhoto = tag_;
        if (panel_->PopupMenu()) panel_->PopupMenu()->popup(event->globalPos());
    }

private:
    TPhotoWallPanel *panel_;
    int tag_;
    QPoint pressAt_;
};

// A label that takes dropped tiles, used for the department pictures and the bin. Both callbacks
// are optional and are tested before they are called.
class TPhotoWallPanel::TDropTarget : public QLabel {
public:
    TDropTarget(QWidget *parent, const QString &name) : QLabel(parent)
    {
        setObjectName(name);
        setAcceptDrops(true);
    }
    std::function<void(const QString &card)> Dropped;
    std::function<void()> Clicked;

protected:
    // Any drag is accepted while it hovers; what it carries is examined in dropEvent, which turns
    // away anything without a card number.
    void dragEnterEvent(QDragEnterEvent *event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent *event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent *event) override
    {
        const QString card = cardOfDrop(event->mimeData());
        if (card.isEmpty()) {
            DText(10, QStringLiteral("<PhotoWall> dropped item is not a card holder"));
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        if (Dropped) Dropped(card);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QLabel::mouseReleaseEvent(event);
        if (Clicked && event->button() == Qt::LeftButton) Clicked();
    }
};

TPhotoWallPanel::TPhotoWallPanel(StationDb &db, bool photoWallOn, QWidget *parent)
    : QWidget(parent), db_(db), wall_(db), photoWallOn_(photoWallOn)
{
    setObjectName(QStringLiteral("NI_MapPanel"));
    setAcceptDrops(true);
    InitQV_Timer = new QTimer(this);
    InitQV_Timer->setObjectName(QStringLiteral("InitQV_Timer"));
    InitQV_Timer->setInterval(100);
    // A single shot of 100 ms. The constructor only prepares the timer and does not start it.
    InitQV_Timer->setSingleShot(true);
    connect(InitQV_Timer, &QTimer::timeout, this, &TPhotoWallPanel::InitQV_TimerTimer);
    // The index is held at 1 or above, whatever the setting contains.
    BackdropIndex = qMax(1, IniCfg.System.NewUIImageIdx);
}

TPhotoWallPanel::~TPhotoWallPanel() { delete stats_; }

// On failure the former backdrop stays in place and false is returned.
bool TPhotoWallPanel::LoadBackdrop(const QString &file)
{
    const QPixmap picture = pictureBeside(file);
    if (picture.isNull()) {
        DText(0, QStringLiteral("File not found: ") + ExeDir + file);
        return false;
    }
    backdrop_ = picture;
    update();
    return true;
}

void TPhotoWallPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (backdrop_.isNull()) p.fillRect(rect(), palette().window());
    else p.drawPixmap(rect(), backdrop_);
}

void TPhotoWallPanel::mousePressEvent(QMouseEvent *event)
{
    LastPress = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void TPhotoWallPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Must be set before InitQVNewUI, which opens the pop-up at this point when the wall is off.
    LastPress = event->position().toPoint();
    InitQVNewUI();
}

void TPhotoWallPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Before the build there are no slot widgets to move. The offsets must match those in
    // InitQVNewUI, or the column would jump at the first resize.
    if (built_) {
        for (int n = 0; n < 5; ++n) {
            slotPics_[size_t(n)]->move(width() - 150, n * 128 + 20);
            slotCaps_[size_t(n)]->move(width() - 150 + CaptionInset, n * 128 + 20 + CaptionTop);
        }
        placeButtons();
    }
}

TPopUpScreenForm *TPhotoWallPanel::StatsPopUp()
{
    // Made at the first request and kept for later ones.
    if (!stats_) stats_ = new TPopUpScreenForm(db_, window());
    return stats_;
}

void TPhotoWallPanel::InitQV_TimerTimer()
{
    InitQV_Timer->stop();
    // The automatic start happens once, and not at all while the wall is off, so the timer does
    // not bring up the pop-up.
    if (timerRan_ || !photoWallOn_) return;
    InitQVNewUI();
    if (Hooks.RefreshMainScreen) Hooks.RefreshMainScreen();
    timerRan_ = true;
}

// With the wall off this shows the pop-up at the last press. With it on, the first successful call
// builds all child widgets and later calls return at once, so a double click on a finished wall
// does nothing.
void TPhotoWallPanel::InitQVNewUI()
{
    if (!photoWallOn_) {
        TPopUpScreenForm *pop = StatsPopUp();
        const QPoint at = mapToGlobal(LastPress);
        pop->ShowAt(at.x(), at.y());
        return;
    }
    if (built_) return;
    try {
        wall_.LoadDepartments();
        const QString first = wall_.Departments().value(0);
        const QPixmap deptPicture = deptTile(false);
        // Slot n is kept at index n - 1 and stands 128 px below the one before. Slot 3 has its
        // picture at y = 2 * 128 + 20 = 276 and its caption at 276 + 82 = 358.
        for (int n = 1; n <= 5; ++n) {
            auto *pic = new TDropTarget(this, QStringLiteral("DeptImg%1").arg(n));
            pic->setGeometry(width() - 150, (n - 1) * 128 + 20, 128, 128);
            pic->setPixmap(deptPicture);
            pic->Dropped = [this, n](const QString &card) { DeptImgDragDrop(n, card); };
            pic->Clicked = [this, n] { DeptImgClick(n); };
            auto *cap = new QLabel(this);
            cap->setObjectName(QStringLiteral("DeptCap%1").arg(n));
            cap->setGeometry(width() - 150 + CaptionInset, (n - 1) * 128 + 20 + CaptionTop, CaptionWidth, CaptionHeight);
            cap->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
            cap->setWordWrap(true);
            cap->setStyleSheet(QStringLiteral("color: rgb(255, 255, 180); background: transparent;"));
            slotPics_[size_t(n - 1)] = pic;
            slotCaps_[size_t(n - 1)] = cap;
        }
        fitCaption(slotCaps_[0], wall_.EveryoneCaption());
        // Made after the panel was shown, the caption shows only when told to.
        slotCaps_[0]->show();
        const QStringList page = wall_.PageNames();
        for (int k = 0; k < 4; ++k) {
            const bool used = !page.value(k).isEmpty();
            // Entry k of the department page belongs to slot k + 2, which is index k + 1, because
            // slot 1 is taken by all holders. A negative count is shown as 0.
            fitCaption(slotCaps_[size_t(k + 1)], used ? DeptCaption(page.value(k), qMax(0, wall_.CountDepartment(page.value(k)))) : QString());
            slotPics_[size_t(k + 1)]->setVisible(used);
            slotCaps_[size_t(k + 1)]->setVisible(used);
        }
        // This also shows the pictures of unused slots, so the loop after it hides those again.
        for (QWidget *w : slotPics_) w->show();
        for (int k = 0; k < 4; ++k)
            if (page.value(k).isEmpty()) {
                slotPics_[size_t(k + 1)]->hide();
                slotCaps_[size_t(k + 1)]->hide();
            }
        popup_ = new QMenu(this);
        popup_->setObjectName(QStringLiteral("WNU_PopupMenu"));
        accessMenu_ = popup_->addMenu(QStringLiteral("Change Access"));
        accessMenu_->setObjectName(QStringLiteral("ChangeAccess1"));
        createAccessSubMenu();
        const struct {
            const char *name, *caption;
            void (TPhotoWallPanel::*run)();
        } items[] = {{"Remove1", "Remove", &TPhotoWallPanel::Remove1Click},
                     {"Sna1", "Snap a Photo", &TPhotoWallPanel::Sna1Click},
                     {"RecentActivity1", "Recent Activity", &TPhotoWallPanel::RecentActivity1Click},
                     {"Properties1", "Properties", &TPhotoWallPanel::Properties1Click}};
        for (const auto &i : items) {
            QAction *a = popup_->addAction(QLatin1String(i.caption));
            a->setObjectName(QLatin1String(i.name));
            connect(a, &QAction::triggered, this, i.run);
        }
        // All tiles are made in advance and hidden; WNU_RefreshPhoto fills and shows as many as it
        // needs.
        for (int t = 0; t < TPhotoWall::MaxTiles; ++t) {
            tiles_[size_t(t)] = new TWallTile(this, t + 1);
            tiles_[size_t(t)]->hide();
        }
        trash_ = new TDropTarget(this, QStringLiteral("TrashImg"));
        trash_->setText(QStringLiteral("Bin"));
        trash_->setFixedSize(80, 80);
        trash_->setAlignment(Qt::AlignCenter);
        trash_->Dropped = [this](const QString &card) { TrashImgDragDrop(card); };
        trashFull_ = new QLabel(QStringLiteral("Bin (full)"), this);
        trashFull_->setObjectName(QStringLiteral("TrashImg2"));
        trashFull_->setFixedSize(80, 80);
        trashFull_->setAlignment(Qt::AlignCenter);
        trashFull_->hide();
        const struct {
            const char *name, *caption;
            std::function<void()> run;
        } buttons[] = {{"NewCrdImg", "New Cards", [this] { NewCrdImgClick(); }},
                       {"WPaperImg", "Backdrop", [this] { WPaperImgClick(); }},
                       {"CtrlImg", "Controllers", [this] { if (Hooks.MainCommand) Hooks.MainCommand(QStringLiteral("Ctrl_Controller")); }},
                       {"OnlineImg", "Online", [this] { if (Hooks.MainCommand) Hooks.MainCommand(QStringLiteral("TransactionPanel1")); }},
                       {"ReportImg", "Report", [this] { if (Hooks.MainCommand) Hooks.MainCommand(QStringLiteral("Report1")); }},
                       {"ImgPlovexLeft", "<", [this] { ArrowClick(QStringLiteral("Left")); }},
                       {"ImgPlovexRight", ">", [this] { ArrowClick(QStringLiteral("Right")); }},
                       {"ImgPlovexUp", "^", [this] { ArrowClick(QStringLiteral("Up")); }},
                       {"ImgPlovexDown", "v", [this] { ArrowClick(QStringLiteral("Down")); }}};
        for (const auto &b : buttons) {
            auto *button = new QToolButton(this);
            button->setObjectName(QLatin1String(b.name));
            button->setText(QLatin1String(b.caption));
            button->setMinimumSize(64, 48);
            connect(button, &QToolButton::clicked, this, b.run);
            buttons_ << button;
        }
        // Must come before WNU_RefreshPhoto, which returns at once while built_ is false and would
        // leave the wall without photos.
        built_ = true;
        CurrentDeptSlot = 2;
        // The slot is worked out again from the name. Without any department the name is empty,
        // and that leads to slot 1, all holders.
        WNU_RefreshPhoto(first, 1);
        placeButtons();
        trash_->show();
        for (QToolButton *b : buttons_) b->show();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<InitQVNewUI>") + ExceptionText(e));
    }
}

void TPhotoWallPanel::placeButtons()
{
    const int top = height() - 100;
    trash_->move(20, top);
    trashFull_->move(20, top);
    // One left edge for each button, in the order of the table in InitQVNewUI; a button added
    // there needs an entry here and a higher limit in the loop.
    const int lefts[] = {114, 208, 302, 396, 490, 690, 760, 830, 900};
    for (int i = 0; i < buttons_.size() && i < 9; ++i) buttons_[i]->move(lefts[i], top);
}

void TPhotoWallPanel::createAccessSubMenu()
{
    // Clearing first lets the list be rebuilt without doubling its entries.
    accessMenu_->clear();
    int n = 1;
    for (const QString &level : wall_.AccessLevels()) {
        QAction *a = accessMenu_->addAction(level);
        a->setObjectName(QStringLiteral("AccessItem%1").arg(n++));
        connect(a, &QAction::triggered, this, [this, a] { MenuAccessClick(a->text()); });
    }
}

// Slots count from 1 to 5. Any other number, or a call before the build, gives an empty string.
QString TPhotoWallPanel::SlotCaption(int slot) const
{
    if (slot < 1 || slot > 5 || !slotCaps_[size_t(slot - 1)]) return {};
    return slotCaps_[size_t(slot - 1)]->text();
}

QString TPhotoWallPanel::TileCard(int tile) const
{
    // The test for a hidden tile matters: hiding does not clear Card, so an unused tile may still
    // hold the number from an earlier page.
    if (tile < 1 || tile > TPhotoWall::MaxTiles || !tiles_[size_t(tile - 1)] || tiles_[size_t(tile - 1)]->isHidden()) return {};
    return tiles_[size_t(tile - 1)]->Card;
}

// Asks isHidden and not isVisible, so the answer does not depend on whether the panel itself is on
// screen.
bool TPhotoWallPanel::TrashFull() const { return trashFull_ && !trashFull_->isHidden(); }

// With "N" or "P" this turns the department page and puts its first name into department; any
// other direction keeps the page and only highlights. Both references are also results: slot comes
// back as 1 for all holders, 2 to 5 for a department on the page, or 0 for one that is not.
void TPhotoWallPanel::WNU_RefreshDept(const QString &direction, QString &department, int &slot)
{
    if (!built_) return;
    try {
        if ((direction == QLatin1String("N") || direction == QLatin1String("P"))) {
            wall_.PageDepartments(direction);
            const QStringList page = wall_.PageNames();
            for (int k = 0; k < 4; ++k) {
                const bool used = !page.value(k).isEmpty();
                slotPics_[size_t(k + 1)]->setVisible(used);
                slotCaps_[size_t(k + 1)]->setVisible(used);
                fitCaption(slotCaps_[size_t(k + 1)], used ? DeptCaption(page.value(k), qMax(0, wall_.CountDepartment(page.value(k)))) : QString());
            }
            department = page.value(0);
        }
        const QPixmap normal = deptTile(false), high = deptTile(true);
        // All highlights are taken off first, so at most one slot is marked afterwards, and none
        // when slot is 0.
        for (TDropTarget *pic : slotPics_) {
            if (!pic->isHidden()) pic->setPixmap(normal);
            pic->setFrameShape(QFrame::NoFrame);
        }
        if (department.isEmpty()) {
            slot = 1;
            department = DeptOfCaption(SlotCaption(1));
        } else {
            // A department not on the page shown keeps its name: its photos are shown and no
            // tile is highlighted.
            slot = 0;
            // Names are compared through DeptOfCaption, since a caption also carries the count.
            // Hidden slots are left out.
            for (int n = 1; n <= 5; ++n)
                if (!slotPics_[size_t(n - 1)]->isHidden() && DeptOfCaption(SlotCaption(n)) == department) slot = n;
        }
        if (slot >= 1) {
            slotPics_[size_t(slot - 1)]->setPixmap(high);
            slotPics_[size_t(slot - 1)]->setFrameShape(QFrame::Box);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Dept.Paging>") + ExceptionText(e));
    }
}

QImage TPhotoWallPanel::TilePicture(const QImage &photo, const QString &name, const QString &card, const QString &level)
{
    // drawRect covers one pixel more than its width and height. The frame 100 wide therefore needs
    // 101 columns, and the lower one, starting at 119 and 46 high, ends on row 165, which makes
    // 166 rows.
    QImage tile(101, 166, QImage::Format_RGB32);
    tile.fill(Qt::white);
    QPainter p(&tile);
    if (!photo.isNull()) p.drawImage(QRect(0, 0, 100, 120), photo);
    p.setPen(QColor(0, 0, 128));
    p.drawRect(0, 0, 100, 120);
    p.drawRect(0, 119, 100, 46);
    // A long name is set smaller rather than run past the tile's edge.
    QFont f = p.font();
    // The text starts 8 px from the left and keeps 2 px free at the right, which leaves 90 of the
    // 100 px.
    f.setPixelSize(tileTextSize(f, {name, card, level}, 100 - 8 - 2));
    p.setFont(f);
    p.setPen(level == QLatin1String("No Acc") ? Qt::red : Qt::darkGreen);
    p.drawText(8, 122 + 10, name);
    p.drawText(8, 134 + 10, card);
    p.drawText(8, 146 + 10, level);
    return tile;
}

// Finds the holder's photo in the database or in the photo folder. With no photo name, no file or
// an unreadable one it returns a plain grey 100 by 120 picture, so the result is not null.
QImage TPhotoWallPanel::photoOf(const TWallHolder &h)
{
    QString file;
    if (!h.Photo.isEmpty()) {
        if (MapsInDB()) {
            // The last four characters of the photo name supply the extension: "anna.jpg" gives
            // "_PC$$$.jpg". Holders share this file name, so the picture has to be read before the
            // next holder's is written.
            const QString target = GuardedJoin(ExeDir, QStringLiteral("_PC$$$") + h.Photo.right(4));
            IPictureBlobs *blobs = target.isEmpty() ? nullptr : Service<IPictureBlobs>();
            // file is set only after a successful save; otherwise the picture left there by
            // another holder could be shown.
            if (blobs && blobs->SaveBlobToFile(QStringLiteral("C"), h.Staff, target)) file = target;
        } else {
            file = GuardedJoin(HolderPhotoFolder(), h.Photo);
            if (file.isEmpty()) DText(10, QStringLiteral("<WNU_RefPhoto> photo name refused: ") + h.Photo);
        }
    }
    QImage photo;
    if (!file.isEmpty() && QFile::exists(file)) photo = QImageReader(file).read();
    if (photo.isNull()) {
        photo = QImage(100, 120, QImage::Format_RGB32);
        photo.fill(QColor(200, 200, 200));
    }
    return photo;
}

// Resolves the department to a slot, hides all tiles, then fills them with the holders of that
// department or of all. PhotoPageDir asks for a page turn; without it the listing starts again at
// page 1.
void TPhotoWallPanel::WNU_RefreshPhoto(const QString &department, int slot)
{
    if (!built_) return;
    try {
        QString dept = department;
        int resolved = slot;
        // "I" is not a paging direction, so the department page stays and only the highlight is
        // set. The call may also change dept and resolved.
        WNU_RefreshDept(QStringLiteral("I"), dept, resolved);
        for (TWallTile *t : tiles_) t->hide();
        // The slot the name resolved to decides: slot 1 is every card holder.
        const bool everyone = resolved == 1 || dept.isEmpty();
        // Both stay empty unless a page turn sets them.
        QString first, last;
        if (PhotoPageDir == QLatin1String("N") || PhotoPageDir == QLatin1String("P")) {
            // The page size comes from the same window size as the columns further down, so a page
            // turn steps by the number of tiles the grid holds. At least one tile is assumed, even
            // for a tiny window.
            const TPhotoGrid grid = PhotoGridFor(Hooks.MainWindowSize ? Hooks.MainWindowSize().width() : window()->width(),
                                                 Hooks.MainWindowSize ? Hooks.MainWindowSize().height() : window()->height());
            const TNamePage range = CardPageNames(wall_.HolderNames(everyone ? QString() : dept), PhotoPageDir, PhotoPage, qMax(1, grid.Tiles()));
            // Used up here, so one arrow click turns one page and the next ordinary refresh does
            // not turn another.
            PhotoPageDir.clear();
            first = range.First;
            last = range.Last;
            if (everyone) dept.clear();
        } else {
            PhotoPage = 1;
        }
        // For all holders this is either the name from slot 1's caption or empty; both lead back
        // to slot 1 when ArrowClick passes the name in again.
        CurrentDeptName = everyone && dept.isEmpty() ? QString() : dept;
        const TPhotoGrid grid = PhotoGridFor(Hooks.MainWindowSize ? Hooks.MainWindowSize().width() : window()->width(),
                                             Hooks.MainWindowSize ? Hooks.MainWindowSize().height() : window()->height());
        // Keeps the division and remainder below from working with zero columns.
        const int columns = qMax(1, grid.Columns);
        const QList<TWallHolder> holders = wall_.Holders(everyone ? QString() : dept, first, last);
        for (int k = 0; k < holders.size() && k < TPhotoWall::MaxTiles; ++k) {
            TWallTile *tile = tiles_[size_t(k)];
            const TWallHolder &h = holders.at(k);
            tile->Card = h.Card;
            tile->setPixmap(QPixmap::fromImage(TilePicture(photoOf(h), h.Name, h.Card, h.AccessLevel)));
            // With 5 columns, tile k = 7 is in column 2 of row 1 and goes to x = 2 * 110 + 20 =
            // 240, y = 1 * 175 + 20 = 195. Pictures of 101 by 166 leave a gap of 9 px both ways.
            tile->move((k % columns) * 110 + 20, (k / columns) * 175 + 20);
            tile->adjustSize();
            tile->show();
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<WNU_RefPhoto>") + ExceptionText(e));
    }
}

// Counts again for the departments already on show, without turning the page or reloading photos.
void TPhotoWallPanel::RecalcDeptCount()
{
    if (!built_) return;
    fitCaption(slotCaps_[0], wall_.EveryoneCaption());
    for (int n = 2; n <= 5; ++n) {
        // The name is read back from the caption, so DeptCaption and DeptOfCaption must remain
        // each other's inverse. Empty slots are skipped.
        const QString name = DeptOfCaption(SlotCaption(n));
        if (!name.isEmpty()) fitCaption(slotCaps_[size_t(n - 1)], DeptCaption(name, qMax(0, wall_.CountDepartment(name))));
    }
}

void TPhotoWallPanel::DeptImgClick(int slot)
{
    WNU_RefreshPhoto(DeptOfCaption(SlotCaption(slot)), slot);
    // DeptImgDragDrop reads this to decide whether a move needs the photos reloaded.
    CurrentDeptSlot = slot;
    PhotoPage = 1;
}

QString TPhotoWallPanel::selectedCard() const { return TileCard(SelectedPhoto); }

// Slot 0 leaves the choice to the name; an empty name stands for all holders.
void TPhotoWallPanel::refreshHolderDept(const QString &department) { WNU_RefreshPhoto(department, department.isEmpty() ? 1 : 0); }

// The holder is looked up before the move because the old department is needed afterwards, to
// reload the photos the card has left.
void TPhotoWallPanel::DeptImgDragDrop(int slot, const QString &card)
{
    TWallHolder holder;
    if (!wall_.FindHolder(card, holder)) {
        DText(10, QStringLiteral("<PhotoWall> no card holder ") + card);
        return;
    }
    const QString target = DeptOfCaption(SlotCaption(slot));
    if (!wall_.MoveToDepartment(card, target)) return;
    // After a click on slot 1 the wall lists all holders, and a move between departments takes
    // none of them away, so only the counts are renewed.
    if (CurrentDeptSlot != 1) refreshHolderDept(holder.Department);
    RecalcDeptCount();
}

// Shows the full bin, deletes the holder and puts the empty bin back, at once on failure or after
// a second on success. The holder is read first because its department cannot be looked up once it
// is deleted.
void TPhotoWallPanel::TrashImgDragDrop(const QString &card)
{
    TWallHolder holder;
    if (!wall_.FindHolder(card, holder)) {
        DText(10, QStringLiteral("<PhotoWall> no card holder ") + card);
        return;
    }
    trash_->hide();
    trashFull_->show();
    // Draws the full bin now; otherwise it would wait until the sound call and the deletion have
    // returned to the event loop.
    repaint();
    Sound::PlayWave(ExeDir + QStringLiteral("splash.wav"));
    if (!wall_.DeleteHolder(card)) {
        trashFull_->hide();
        trash_->show();
        tellWall(QStringLiteral("Card ") + card + QStringLiteral(" not removed."));
        return;
    }
    refreshHolderDept(holder.Department);
    // The full bin stays a second; the event loop runs meanwhile.
    QTimer::singleShot(1000, this, [this] {
        trashFull_->hide();
        trash_->show();
        RecalcDeptCount();
    });
}

void TPhotoWallPanel::MenuAccessClick(const QString &caption)
{
    const QString card = selectedCard();
    TWallHolder holder;
    if (card.isEmpty() || !wall_.FindHolder(card, holder)) return;
    // Removes the & that marks an Alt letter, so the bare level name is passed on.
    const QString level = QString(caption).remove(QLatin1Char('&'));
    if (!wall_.ChangeAccess(card, level)) return;
    // The change is already saved at this point. A failed send is therefore only reported, and the
    // wall is still refreshed to show the new level.
    if (Hooks.DeleteSendOneCard && !Hooks.DeleteSendOneCard(true, card))
        tellWall(QStringLiteral("Card ") + card + QStringLiteral(" saved, but not installed on the controllers !"));
    refreshHolderDept(holder.Department);
}

void TPhotoWallPanel::Remove1Click()
{
    const QString card = selectedCard();
    TWallHolder holder;
    if (card.isEmpty() || !wall_.FindHolder(card, holder)) return;
    if (!MsgBox::AskYesNo(QString(), QStringLiteral("Remove ") + card + QStringLiteral(", Confirm ?"))) return;
    // The controllers come first, and a hook that is not set counts as a failure. The holder's
    // record is thus kept as long as the card could not be taken off them.
    if (!Hooks.DeleteSendOneCard || !Hooks.DeleteSendOneCard(false, card)) {
        tellWall(QStringLiteral("Failed to Remove from controllers !"));
        return;
    }
    if (!wall_.DeleteHolder(card)) return;
    refreshHolderDept(holder.Department);
    RecalcDeptCount();
}

void TPhotoWallPanel::Sna1Click()
{
    const QString card = selectedCard();
    TWallHolder holder;
    if (!wall_.FindHolder(card, holder)) {
        tellWall(QStringLiteral("Card ") + card + QStringLiteral(" Not Found !"));
        return;
    }
    ICardHolderDialogs *dialogs = Service<ICardHolderDialogs>();
    if (!dialogs || !dialogs->SnapShot(card)) return;
    // With pictures kept in the database, the file named after the card, such as "1234.jpg", is
    // stored under the same "C" and Staff key that photoOf reads.
    if (IPictureBlobs *blobs = MapsInDB() ? Service<IPictureBlobs>() : nullptr)
        blobs->LoadBlobFromFile(QStringLiteral("C"), holder.Staff, HolderPhotoFolder() + card + QStringLiteral(".jpg"));
    if (wall_.SetPhotoName(card)) refreshHolderDept(holder.Department);
}

void TPhotoWallPanel::RecentActivity1Click()
{
    const QString card = selectedCard();
    if (card.isEmpty()) return;
    // The form is a local object, so it is gone once ShowModal returns and is built afresh each
    // time.
    TStaffTransForm f(db_, card, this);
    f.Open();
    ShowModal(f);
}

void TPhotoWallPanel::Properties1Click()
{
    const QString card = selectedCard();
    if (!card.isEmpty() && Hooks.OpenCard) Hooks.OpenCard(card);
}

void TPhotoWallPanel::NewCrdImgClick()
{
    try {
        // Slot 2 is the first department on the page now shown, so the cards go there and not to
        // the department last clicked.
        const QString department = DeptOfCaption(SlotCaption(2));
        const int added = wall_.AddNewCards(department, Date());
        if (added == 0) {
            tellWall(QStringLiteral("No New Card Found !"));
            return;
        }
        if (added < 0) {
            tellWall(QStringLiteral("New cards not added."));
            return;
        }
        // The wall is refreshed before the message, so the new cards can already be seen behind
        // it.
        WNU_RefreshPhoto(department, 2);
        RecalcDeptCount();
        tellWall(QString::number(added) + QStringLiteral(" New Card Added !"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<NewCImg>") + ExceptionText(e));
    }
}

void TPhotoWallPanel::WPaperImgClick()
{
    // The index moves on by NextBackdrop, which is handed a test for whether a file exists beside
    // the program. The file name chosen is also saved as a setting.
    BackdropIndex = NextBackdrop(BackdropIndex, [](const QString &file) { return QFile::exists(ExeDir + file); });
    const QString file = BackdropFile(BackdropIndex);
    LoadBackdrop(file);
    IniCfg.Options.BackDropImageFile = file;
    SaveSetting(IniCfg.Options.BackDropImageFile);
}

// Up and Down turn the department page and start at its first department; Left and Right turn the
// photo page within the department on show.
void TPhotoWallPanel::ArrowClick(const QString &arrow)
{
    if (arrow == QLatin1String("Up") || arrow == QLatin1String("Down")) {
        PhotoPage = 1;
        // Passed in empty and filled by WNU_RefreshDept with the first name of the new page.
        QString department;
        int slot = 1;
        WNU_RefreshDept(arrow == QLatin1String("Up") ? QStringLiteral("P") : QStringLiteral("N"), department, slot);
        WNU_RefreshPhoto(department, slot);
        return;
    }
    // Only sets the direction; WNU_RefreshPhoto works out the page and clears it.
    PhotoPageDir = arrow == QLatin1String("Left") ? QStringLiteral("P") : QStringLiteral("N");
    WNU_RefreshPhoto(CurrentDeptName, CurrentDeptName.isEmpty() ? 1 : 0);
}
