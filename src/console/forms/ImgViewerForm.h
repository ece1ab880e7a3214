#pragma once
// The CCTV image viewer ("Zarv.Win Image Viewer"): the camera frames of "Images/" for one
// transaction, one camera in a date range or one picture, with stepping, the slide show,
// the newest picture of a camera and the skin and face filters. A thin view over
// console/ImageFrames and console/FaceCheck.

#include "console/FaceCheck.h"
#include "console/ImageFrames.h"

#include <QWidget>
#include <memory>

class QCheckBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class StationDb;

class TImgViewerForm : public QWidget {
    Q_OBJECT
public:
    TImgViewerForm(StationDb &db, const QString &faceLibrary, QWidget *parent = nullptr);

    QString DeviceTag;
    QString ImageRef;
    QStringList FrameList;
    int FrameIndex = 0;
    QString ImagesFolder; // the program folder's "Images/" when empty

    QLabel *Image1 = nullptr, *Panel1 = nullptr, *TranText_LB = nullptr;
    QListWidget *ListBox1 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr, *Button6 = nullptr, *Button4 = nullptr, *Button5 = nullptr,
                *Button7 = nullptr;
    QDateEdit *FromDt_DTP = nullptr, *ToDt_DTP = nullptr;
    QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr, *CheckBox3 = nullptr, *ShowCurrent_CB = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QLabel *Status[3] = {nullptr, nullptr, nullptr};
    QWidget *Panel2 = nullptr, *Panel4 = nullptr, *Panel5 = nullptr;
    QTimer *Timer1 = nullptr, *Timer2 = nullptr;

    bool FaceOffered() const { return face_.Loaded(); }
    void RefreshImage();
    void ResetCBtoAll();
    void DisplayImage(bool last);
    bool LoadFrame(int index);
    void Step(int delta); // "<" and ">"
    void Play(QPushButton *button, int intervalMs);
    void Timer1Timer();
    void Timer2Timer();
    void FilterSkin();
    void FilterFace();
    void ShowPicture(const QImage &picture); // one picture, no lists

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void filter(bool face);
    void refillList();
    QString folder() const;
    StationDb &db_;
    TFaceLibrary face_;
};

// Publishes the viewer (IImageViewer) for a transaction's frames, a camera's frames in a date
// range, or one picture file, which the online transaction window and the map open;
// RemoveImageViewer withdraws it and frees the window.
void InstallImageViewer(StationDb &db, QWidget *parent);
void RemoveImageViewer();
