/*
 * Shows camera frames from a folder, either as a list to step through, play and filter, or as one
 * single picture. The service object at the end sets the device, image reference and dates on the
 * form and then calls RefreshImage, which fills FrameList; DisplayImage and LoadFrame put one
 * entry on screen. FrameList and FrameIndex are shared by the buttons, the list box and both
 * timers, so a change to either has to leave the index fitting the list. An ImageRef of "*" marks
 * the single picture, an empty one a search by device and dates.
 */
#include "console/forms/ImgViewerForm.h"

#include "core/Globals.h"
#include "host/PlugContext.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/MapWindow.h"
#include "core/TypedServices.h"
#include "console/ImageViewer.h"
#include "platform/GuardedPath.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace img_viewer {
constexpr qint64 MaxFrameBytes = 32 * 1024 * 1024;

// Gives a null image for every failure: an empty path, a file over MaxFrameBytes, or one that is
// missing or cannot be decoded. A missing file has size 0, passes the size test and fails in
// read().
QImage readFrame(const QString &path)
{
    QImageReader reader(path);
    if (path.isEmpty() || QFileInfo(path).size() > MaxFrameBytes) return {};
    // The file size says little about the decoded size, so this second limit, in megabytes, covers
    // the pixels: 10000 x 10000 at 4 bytes each is about 381 MB and is refused. In Qt the setting
    // is static and holds for every reader in the process.
    reader.setAllocationLimit(256);
    return reader.read();
}
} // namespace img_viewer

TImgViewerForm::TImgViewerForm(StationDb &db, const QString &faceLibrary, QWidget *parent)
    : QWidget(parent, Qt::Window), db_(db), face_(faceLibrary)
{
    setObjectName(QStringLiteral("TImgViewerForm"));
    setWindowTitle(ImageViewerCaption({}));
    auto *outer = new QVBoxLayout(this);
    auto *middle = new QHBoxLayout;
    Panel1 = new QLabel(QStringLiteral("No Image"), this);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setMinimumSize(320, 240);
    Image1 = new QLabel(Panel1);
    Image1->setScaledContents(true);
    // The picture always fills the panel, the first frame as every later one, whatever its size.
    Image1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto *fill = new QVBoxLayout(Panel1);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(Image1);
    // Image1 lies over Panel1, so hiding it uncovers the "No Image" text of the panel. The other
    // methods use this whenever there is nothing to show.
    Image1->hide();
    middle->addWidget(Panel1, 1);
    Panel5 = new QWidget(this);
    auto *right = new QVBoxLayout(Panel5);
    ListBox1 = new QListWidget(Panel5);
    right->addWidget(ListBox1);
    middle->addWidget(Panel5);
    outer->addLayout(middle, 1);

    Panel2 = new QWidget(this);
    auto *bar = new QHBoxLayout(Panel2);
    const auto button = [this, bar](const char *text) {
        auto *b = new QPushButton(QString::fromLatin1(text), Panel2);
        bar->addWidget(b);
        return b;
    };
    Button1 = button("|<");
    Button2 = button("<");
    Button3 = button(">>");
    Button6 = button(">>>");
    Button4 = button(">");
    Button5 = button(">|");
    bar->addWidget(new QLabel(QStringLiteral("From:"), Panel2));
    FromDt_DTP = new QDateEdit(QDate::currentDate(), Panel2);
    bar->addWidget(FromDt_DTP);
    bar->addWidget(new QLabel(QStringLiteral("To:"), Panel2));
    ToDt_DTP = new QDateEdit(QDate::currentDate(), Panel2);
    bar->addWidget(ToDt_DTP);
    outer->addWidget(Panel2);

    Panel4 = new QWidget(this);
    auto *bar4 = new QHBoxLayout(Panel4);
    CheckBox1 = new QCheckBox(QStringLiteral("Face"), Panel4);
    CheckBox2 = new QCheckBox(QStringLiteral("Skin"), Panel4);
    CheckBox3 = new QCheckBox(QStringLiteral("All"), Panel4);
    CheckBox3->setChecked(true);
    ShowCurrent_CB = new QCheckBox(QStringLiteral("Show Current"), Panel4);
    ProgressBar1 = new QProgressBar(Panel4);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->hide();
    Button7 = new QPushButton(QStringLiteral("&Refresh"), Panel4);
    TranText_LB = new QLabel(Panel4);
    TranText_LB->setStyleSheet(QStringLiteral("color: red"));
    for (QWidget *w : std::initializer_list<QWidget *>{CheckBox1, CheckBox2, CheckBox3, ShowCurrent_CB, ProgressBar1, Button7, TranText_LB})
        bar4->addWidget(w);
    outer->addWidget(Panel4);
    auto *status = new QHBoxLayout;
    for (QLabel *&s : Status) {
        s = new QLabel(this);
        status->addWidget(s);
    }
    outer->addLayout(status);

    Timer1 = new QTimer(this);
    Timer2 = new QTimer(this);
    const int sec = IniCfg.CamReader.AutoLoadIntervalSec;
    // Values outside 1 to 300 fall back to one second: 30 gives 30000 ms, while 0 and 400 both
    // give 1000 ms.
    Timer2->setInterval((sec >= 1 && sec <= 300 ? sec : 1) * 1000);
    if (!face_.Loaded()) CheckBox1->hide();

    connect(Button1, &QPushButton::clicked, this, [this] {
        Status[2]->clear();
        DisplayImage(false);
    });
    connect(Button5, &QPushButton::clicked, this, [this] {
        Status[2]->clear();
        DisplayImage(true);
    });
    connect(Button2, &QPushButton::clicked, this, [this] { Step(-1); });
    connect(Button4, &QPushButton::clicked, this, [this] { Step(1); });
    connect(Button3, &QPushButton::clicked, this, [this] { Play(Button3, 1000); });
    connect(Button6, &QPushButton::clicked, this, [this] { Play(Button6, 100); });
    connect(Button7, &QPushButton::clicked, this, &TImgViewerForm::RefreshImage);
    connect(Timer1, &QTimer::timeout, this, &TImgViewerForm::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TImgViewerForm::Timer2Timer);
    // The list reports -1 when it loses its current entry, and the frame already on screen need
    // not be read again.
    connect(ListBox1, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < FrameList.size() && row != FrameIndex) LoadFrame(row);
    });
    // Clearing the two filter boxes sends their toggled signals with false, which their handlers
    // ignore, so the list is read only once here.
    connect(CheckBox3, &QCheckBox::toggled, this, [this](bool on) {
        if (!on) return;
        CheckBox1->setChecked(false);
        CheckBox2->setChecked(false);
        RefreshImage();
        DisplayImage(false);
    });
    connect(CheckBox2, &QCheckBox::toggled, this, [this](bool on) {
        if (on) FilterSkin();
    });
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) {
        if (on) FilterFace();
    });
    connect(ShowCurrent_CB, &QCheckBox::toggled, this, [this](bool on) {
        if (on) Timer2->start();
        else Timer2->stop();
    });
    resize(640, 480);
}

// The name is appended directly, so ExeDir has to end with a separator.
QString TImgViewerForm::folder() const { return ImagesFolder.isEmpty() ? ExeDir + QStringLiteral("Images/") : ImagesFolder; }

// For the single picture the list, the navigation bar and the filter bar are hidden. ImageRef must
// therefore be set before the window is shown.
void TImgViewerForm::showEvent(QShowEvent *event)
{
    const bool lists = ImageRef != QLatin1String("*");
    Panel2->setVisible(lists);
    Panel4->setVisible(lists);
    Panel5->setVisible(lists);
    QWidget::showEvent(event);
}

void TImgViewerForm::closeEvent(QCloseEvent *event)
{
    // Unticking the box stops Timer2 through its toggled handler. Closing normally just hides a
    // widget, so both timers would otherwise go on working for a window nobody sees.
    ShowCurrent_CB->setChecked(false);
    Timer1->stop();
    QWidget::closeEvent(event);
}

// Reads the listing anew for the current device, reference and dates, and ends on the last frame.
// With an image reference the frames are fixed by the transaction, so the date, filter and refresh
// controls give way to the caption text.
void TImgViewerForm::RefreshImage()
{
    TFrameRequest req{DeviceTag, ImageRef, FromDt_DTP->date(), ToDt_DTP->date(), IniCfg.CamReader.CCTVCam};
    const TFrameListing listing = ListFrames(db_, folder(), req);
    setWindowTitle(listing.Caption);
    const bool withRef = !ImageRef.isEmpty();
    for (QWidget *w : std::initializer_list<QWidget *>{FromDt_DTP, ToDt_DTP, Button7, CheckBox2, CheckBox3, ShowCurrent_CB})
        w->setVisible(!withRef);
    CheckBox1->setVisible(!withRef && face_.Loaded());
    TranText_LB->setVisible(withRef);
    FrameList = listing.Frames;
    // Comes before refillList, which selects the entry at FrameIndex and so needs the index
    // already set for the new list. Until then the list box still holds the old names.
    DisplayImage(true);
    refillList();
}

void TImgViewerForm::refillList()
{
    // Clearing and filling the list changes its current row, which would load frames through
    // currentRowChanged.
    const QSignalBlocker block(ListBox1);
    ListBox1->clear();
    for (const QString &name : FrameList) ListBox1->addItem(FrameDisplayText(name));
    // The entry of the frame shown is the list's current one: the list taking the focus
    // would otherwise make its first entry current and show that frame instead.
    if (FrameIndex < ListBox1->count()) ListBox1->setCurrentRow(FrameIndex);
}

// Undoes a filter left on from earlier use. Ticking the box runs its handler, which lists all
// frames again and goes to the first; if it is already ticked nothing happens.
void TImgViewerForm::ResetCBtoAll()
{
    if (!CheckBox3->isChecked()) CheckBox3->setChecked(true);
}

bool TImgViewerForm::LoadFrame(int index)
{
    if (index < 0 || index >= FrameList.size()) return false;
    // Set before the file is read, so an unreadable frame still becomes the current one. Stepping
    // and the slide show can then move past it and do not stick in front of it.
    FrameIndex = index;
    {
        const QSignalBlocker block(ListBox1);
        if (index < ListBox1->count()) ListBox1->setCurrentRow(index);
    }
    const QString name = FrameList.at(index);
    const QImage img = img_viewer::readFrame(GuardedJoin(folder(), name));
    Status[0]->setText(FrameStatusText(index, name));
    if (img.isNull()) {
        // A frame that went missing or is no picture: the place stays, the picture says so.
        Image1->hide();
        Panel1->setText(QStringLiteral("No Image"));
        DText(10, QStringLiteral("<ImgV> cannot read ") + name);
        return false;
    }
    Image1->setPixmap(QPixmap::fromImage(img));
    Image1->show();
    return true;
}

void TImgViewerForm::DisplayImage(bool last)
{
    Status[1]->setText(QString::number(FrameList.size()));
    FrameIndex = last ? int(FrameList.size()) - 1 : 0;
    if (FrameList.isEmpty()) {
        // For an empty list the line above gives -1 when the last frame is asked for; the index
        // goes back to 0.
        FrameIndex = 0;
        Image1->hide();
        return;
    }
    LoadFrame(FrameIndex);
}

void TImgViewerForm::Step(int delta)
{
    Status[2]->clear();
    // With five frames, a step forward from index 4 gives 5 and is refused with a beep and a
    // message; the frame shown and FrameIndex stay as they are.
    const int next = FrameIndex + delta;
    if (next < 0 || next >= FrameList.size()) {
        QApplication::beep();
        Status[2]->setText(delta < 0 ? QStringLiteral("First Frame !") : QStringLiteral("Last Frame !"));
        return;
    }
    LoadFrame(next);
}

// The caption is the state: "||" on a button means its slide show is running, and a second click
// stops it. Both speeds share Timer1, so starting one show replaces the other, whose button gets
// its arrows back.
void TImgViewerForm::Play(QPushButton *button, int intervalMs)
{
    QPushButton *other = button == Button3 ? Button6 : Button3;
    if (button->text() == QLatin1String("||")) {
        button->setText(button == Button3 ? QStringLiteral(">>") : QStringLiteral(">>>"));
        Timer1->stop();
        return;
    }
    button->setText(QStringLiteral("||"));
    other->setText(other == Button3 ? QStringLiteral(">>") : QStringLiteral(">>>"));
    FrameIndex = 0;
    Timer1->start(intervalMs);
}

void TImgViewerForm::Timer1Timer()
{
    if (FrameIndex + 1 >= FrameList.size()) {
        Timer1->stop();
        // Both captions are restored because the timer does not know which of the two buttons
        // started it.
        Button3->setText(QStringLiteral(">>"));
        Button6->setText(QStringLiteral(">>>"));
        return;
    }
    LoadFrame(FrameIndex + 1);
}

void TImgViewerForm::Timer2Timer()
{
    try {
        const bool playing = Timer1->isActive();
        // Both timers stand still while the list is replaced. Timer2 is started again only after
        // the work, so the interval counts from the end of a refresh and slow ones do not pile up.
        Timer1->stop();
        Timer2->stop();
        if (IMapWindow *map = Service<IMapWindow>()) map->RequestLatestPicture();
        RefreshImage();
        // start() without an argument keeps the interval Play set last, 1000 or 100 ms.
        if (playing) Timer1->start();
        if (ShowCurrent_CB->isChecked()) Timer2->start();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ImgV.T2>") + ExceptionText(e));
    }
}

void TImgViewerForm::filter(bool face)
{
    // Begins with the full listing again, so a filter never works on what another filter left
    // over.
    RefreshImage();
    // The boxes are changed below without their handlers running, as these could start another
    // listing or filter.
    const QSignalBlocker b1(CheckBox1), b2(CheckBox2), b3(CheckBox3);
    (face ? CheckBox2 : CheckBox1)->setChecked(false);
    CheckBox3->setChecked(false);
    ProgressBar1->show();
    QStringList kept;
    const int n = int(FrameList.size());
    for (int i = 0; i < n; ++i) {
        // With 8 frames the third one gives 3 * 100 / 8 = 37 percent. An empty list never enters
        // the loop, so there is no division by zero.
        if (!face) ProgressBar1->setValue((i + 1) * 100 / n);
        QImage img = img_viewer::readFrame(GuardedJoin(folder(), FrameList.at(i)));
        if (!img.isNull()) {
            // The skin value has to be above the threshold; one equal to it is dropped. Frames
            // that cannot be read are left out by either filter.
            const bool keep = face ? ContainFace(face_, img) : CheckSkin(img) > IniCfg.Imaging.SkinThreshold;
            if (keep) kept << FrameList.at(i);
        }
        if (face) ProgressBar1->setValue((i + 1) * 100 / n);
    }
    FrameList = kept;
    DisplayImage(false);
    ProgressBar1->hide();
    refillList();
}

void TImgViewerForm::FilterSkin() { filter(false); }
void TImgViewerForm::FilterFace() { filter(true); }

// Emptying FrameList leaves the step buttons and the slide show nothing to move to, so they cannot
// replace this picture with a frame from an earlier search.
void TImgViewerForm::ShowPicture(const QImage &picture)
{
    ImageRef = QStringLiteral("*");
    FrameList.clear();
    if (picture.isNull()) {
        Image1->hide();
        return;
    }
    Image1->setPixmap(QPixmap::fromImage(picture));
    Image1->show();
}

namespace {
// The viewer, made the first time it is asked for.
class TImageViewerAnswer final : public IImageViewer {
public:
    TImageViewerAnswer(StationDb &db, QWidget *parent) : db_(db), parent_(parent) {}
    // The pointer is already null if the window was destroyed by its parent, and deleting null
    // does nothing.
    ~TImageViewerAnswer() override { delete viewer_.data(); }
    void ShowTransaction(const QString &device, const QString &imageRef, const QString &caption) override
    {
        TImgViewerForm *f = form();
        f->DeviceTag = device;
        f->ImageRef = imageRef;
        f->TranText_LB->setText(caption);
        // RefreshImage reads the device and the reference from the form, so both are set before
        // it.
        f->RefreshImage();
        f->ResetCBtoAll();
        f->show();
    }
    void ShowDevice(const QString &device, const QDate &from, const QDate &to) override
    {
        TImgViewerForm *f = form();
        f->DeviceTag = device;
        // An empty reference makes the listing go by device and dates; one left from a transaction
        // would also hide the date fields.
        f->ImageRef.clear();
        f->FromDt_DTP->setDate(from);
        f->ToDt_DTP->setDate(to);
        f->RefreshImage();
        f->ResetCBtoAll();
        f->show();
    }
    void ShowPicture(const QString &file) override
    {
        TImgViewerForm *f = form();
        f->ShowPicture(img_viewer::readFrame(file));
        f->show();
    }

private:
    TImgViewerForm *form()
    {
        if (!viewer_) viewer_ = new TImgViewerForm(db_, IniCfg.Imaging.FaceLibrary, parent_);
        return viewer_.data();
    }
    StationDb &db_;
    QPointer<QWidget> parent_;
    QPointer<TImgViewerForm> viewer_;
};

std::unique_ptr<TImageViewerAnswer> &imageViewerAnswer()
{
    static std::unique_ptr<TImageViewerAnswer> answer;
    return answer;
}
} // namespace

void InstallImageViewer(StationDb &db, QWidget *parent)
{
    // An earlier viewer is withdrawn and freed first, so installing twice does not leave the
    // service pointing at a replaced object.
    RemoveImageViewer();
    imageViewerAnswer() = std::make_unique<TImageViewerAnswer>(db, parent);
    PublishService<IImageViewer>(imageViewerAnswer().get(), QStringLiteral("image viewer"));
}

void RemoveImageViewer()
{
    if (!imageViewerAnswer()) return;
    // Withdrawn before it is freed, so the service never hands out a dangling pointer. A second
    // call finds nothing and returns.
    WithdrawService<IImageViewer>(imageViewerAnswer().get());
    imageViewerAnswer().reset();
}
