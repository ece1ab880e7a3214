#pragma once
// The latest-photo window: four frames, each bound to a device by its combo box, showing
// the photo, name and particulars of the newest photo-worthy transaction at that device.
// In zoom mode one or two enlarged frames whose contents are kept over a restart.

#include "console/LatestPhoto.h"

#include <QDialog>
#include <array>

class QComboBox;
class QLabel;
class StationDb;

class TLatestPhotoDlg : public QDialog {
    Q_OBJECT
public:
    explicit TLatestPhotoDlg(StationDb &db, QWidget *parent = nullptr);
    ~TLatestPhotoDlg() override;

    struct Frame {
        QLabel *Image = nullptr;
        QComboBox *Combo = nullptr;
        QLabel *Name = nullptr, *DateTime = nullptr, *Trans = nullptr;
        QWidget *Box = nullptr;
    };
    std::array<Frame, 4> Frames;
    TPhotoLayout Layout;

    // A transaction's photo for device: every frame bound to it shows it.
    void AssignImage(const QImage &picture, const QString &name, const QString &device, const QString &dateTime,
                     const QString &text);
    // Keeps the zoom mode's frames for the next start (also done when the window goes).
    void SaveZoomFrames();
    // The caption again from the text table, after a language switch.
    void SwitchLang();

private:
    void comboChanged(int frame);
    StationDb &db_;
};
