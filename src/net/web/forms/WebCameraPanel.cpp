/*
 * Builds the camera panel and passes its buttons on. Snap goes to the TWebCamera, which hands
 * frames back through its ShowFrame callback; the video buttons go through the static Hooks, and
 * an unset hook leaves its button without effect. videoOn_ keeps the closing hook from being
 * called when this panel has not asked for video.
 */
#include "net/web/forms/WebCameraPanel.h"

#include "net/web/WebCamera.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

TWebCameraPanel::TWebCameraPanel(TWebCamera &camera, QWidget *parent) : QWidget(parent), camera_(camera)
{
    setObjectName(QStringLiteral("CameraPanel"));
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(160, 120);
    // A frame of any size is stretched to the fixed 160 x 120.
    Image1->setScaledContents(true);
    Panel4 = new QLabel(QStringLiteral("Video"), this);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setFixedSize(160, 120);
    const auto button = [this](const char *text, const char *name) {
        auto *b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    Button7 = button("On Video", "Button7");
    Button8 = button("Off Video", "Button8");
    Button9 = button("Snap", "Button9");
    Button11 = button("Video Source", "Button11");
    Button12 = button("Video Format", "Button12");
    auto *grid = new QGridLayout(this);
    grid->addWidget(Image1, 0, 0, 1, 2);
    grid->addWidget(Panel4, 1, 0, 1, 2);
    grid->addWidget(Button7, 2, 0);
    grid->addWidget(Button8, 2, 1);
    grid->addWidget(Button9, 3, 0);
    grid->addWidget(Button11, 4, 0);
    grid->addWidget(Button12, 4, 1);
    connect(Button7, &QPushButton::clicked, this, &TWebCameraPanel::OnVideo);
    connect(Button8, &QPushButton::clicked, this, &TWebCameraPanel::OffVideo);
    connect(Button9, &QPushButton::clicked, this, [this] { camera_.SnapShot(); });
    connect(Button11, &QPushButton::clicked, this, [] {
        if (Hooks.VideoSource) Hooks.VideoSource();
    });
    connect(Button12, &QPushButton::clicked, this, [] {
        if (Hooks.VideoFormat) Hooks.VideoFormat();
    });
    // The callback holds this panel, so the destructor has to clear it. Assigning it replaces the
    // one set before.
    camera_.ShowFrame = [this](const QImage &frame) { ShowFrame(frame); };
}

TWebCameraPanel::~TWebCameraPanel()
{
    camera_.ShowFrame = nullptr;
    // The video is closed while Panel4, its host, still exists; the child widgets go later, in the
    // QWidget destructor.
    OffVideo();
}

void TWebCameraPanel::OnVideo()
{
    if (!Hooks.OnVideo) return;
    Hooks.OnVideo(Panel4);
    // The hook returns nothing, so the flag means that opening was asked for, not that it
    // succeeded.
    videoOn_ = true;
}

void TWebCameraPanel::OffVideo()
{
    if (!videoOn_ || !Hooks.OffVideo) return;
    Hooks.OffVideo();
    videoOn_ = false;
}

void TWebCameraPanel::ShowFrame(const QImage &frame) { Image1->setPixmap(QPixmap::fromImage(frame)); }
