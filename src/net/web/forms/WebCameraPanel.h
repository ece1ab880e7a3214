#pragma once
// The web server window's camera panel: the last snapshot, the host panel of the capture
// window and its buttons. The capture window lives in a library above this one: the main
// form sets the hooks that open and close it.

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class TWebCamera;

struct TWebCameraHooks {
    std::function<void(QWidget *host)> OnVideo;
    std::function<void()> OffVideo;
    std::function<void()> VideoSource;
    std::function<void()> VideoFormat;
};

class TWebCameraPanel : public QWidget {
    Q_OBJECT
public:
    TWebCameraPanel(TWebCamera &camera, QWidget *parent = nullptr);
    ~TWebCameraPanel() override;

    static inline TWebCameraHooks Hooks;
    QLabel *Image1 = nullptr;
    QWidget *Panel4 = nullptr; // "Video": hosts the capture window
    QPushButton *Button7 = nullptr, *Button8 = nullptr, *Button9 = nullptr, *Button11 = nullptr, *Button12 = nullptr;

    void OnVideo();
    void OffVideo();
    void ShowFrame(const QImage &frame);

private:
    TWebCamera &camera_;
    bool videoOn_ = false;
};
