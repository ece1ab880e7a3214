/*
 * Shows the latest photo of up to four readers side by side, each frame bound to a reader tag
 * through its combo box. The constructor builds the frames and restores their tags from the
 * settings; AssignImage then puts each incoming picture into the frames whose tag matches the
 * device. Changing a tag empties the frame and stores the new choice. In zoom mode the first two
 * frames and the window position are also saved on destruction and restored at the next start.
 */
#include "console/forms/LatestPhotoDlg.h"

#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Query.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace latest_photo_dlg {
const char *const kNameLabels[] = {"Lp_ch_name", "lp_ch2_name", "lp_ch3_name", "lp_ch4_name"};
const char *const kDateLabels[] = {"lp_datetime", "lp_datetime2", "lp_datetime3", "lp_datetime4"};
const char *const kTransLabels[] = {"lp_trans", "lp_trans2", "lp_trans3", "lp_trans4"};

QLabel *frameLabel(QWidget *parent, const char *name, int width, QLayout *layout)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(Qt::AlignHCenter);
    // A line longer than the frame goes on below rather than being cut at the frame's edge.
    l->setWordWrap(true);
    l->setFixedWidth(width);
    layout->addWidget(l);
    return l;
}
} // namespace latest_photo_dlg

using namespace latest_photo_dlg;

TLatestPhotoDlg::TLatestPhotoDlg(StationDb &db, QWidget *parent) : QDialog(parent), db_(db)
{
    setObjectName(QStringLiteral("TLatestPhotoDlg"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    SwitchLang();
    auto *row = new QHBoxLayout(this);
    QStringList tags;
    bool read = false;
    try {
        TQuery q(db_.Query1.DatabaseName);
        read = db_.RunSQL(q, QStringLiteral("select tag_name from rdrmain order by tag_name"), true) || q.Active();
        // At most 10000 tags are taken, which bounds the loop and the length of the combo lists.
        // If the query throws, the dialog is still built with the tags read so far.
        for (q.First(); read && !q.Eof() && tags.size() < 10000; q.Next()) tags << q.Fields(0).AsString().trimmed();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<LatestPhoto.FCr>") + ExceptionText(e));
    }
    Layout = LatestPhotoLayout(IniCfg.Options.ZoomLatestPhoto, IniCfg.Options.ZoomFrame, int(tags.size()));
    const QSize picture = Layout.Picture;
    // The labels take the frame's width (less its margins), or in zoom mode the picture's.
    const int labelWidth = Layout.Zoom ? picture.width() : Layout.FrameWidth - 12;
    // All four frames are built whatever the layout, and those beyond Layout.Frames are only
    // hidden. The other methods can therefore go through all four without testing for null.
    for (int k = 0; k < 4; ++k) {
        Frame &f = Frames[size_t(k)];
        f.Box = new QWidget(this);
        auto *col = new QVBoxLayout(f.Box);
        col->setContentsMargins(2, 2, 2, 2);
        f.Combo = new QComboBox(f.Box);
        f.Combo->setObjectName(QStringLiteral("ComboBox%1").arg(k + 1));
        f.Combo->setEditable(true);
        f.Combo->addItems(tags);
        col->addWidget(f.Combo);
        f.Image = new QLabel(f.Box);
        f.Image->setObjectName(QStringLiteral("Image%1").arg(k + 1));
        f.Image->setFixedSize(picture);
        f.Image->setAlignment(Qt::AlignCenter);
        f.Image->setScaledContents(Layout.Zoom);
        f.Image->setFrameShape(QFrame::Box);
        col->addWidget(f.Image, 0, Qt::AlignHCenter);
        f.Name = frameLabel(f.Box, kNameLabels[k], labelWidth, col);
        f.DateTime = frameLabel(f.Box, kDateLabels[k], labelWidth, col);
        f.Trans = frameLabel(f.Box, kTransLabels[k], labelWidth, col);
        row->addWidget(f.Box);
        f.Box->setVisible(k < Layout.Frames);
        // The binding: the kept tag, else the k-th reader; fewer readers leave it unbound.
        if (f.Combo->count() > k) {
            // With five readers and no kept tag, frame k = 2 gets the third reader; with two
            // readers, frames 2 and 3 stay unbound. The combo is editable, so a kept tag that is
            // no longer in the list is still shown.
            const QString kept = IniKeyText(PhotoFrameKey(k));
            f.Combo->setCurrentText(kept.isEmpty() ? f.Combo->itemText(k) : kept);
        } else {
            f.Combo->setCurrentIndex(-1);
            f.Combo->setEditText(QString());
        }
        // Connected only after the binding, as comboChanged would otherwise write the starting
        // tags back to the settings.
        connect(f.Combo, &QComboBox::currentTextChanged, this, [this, k] { comboChanged(k); });
    }
    // Only two frames are restored because SaveZoomFrames keeps only two. This waits until the
    // loop is done, since the labels and pictures it fills are made there.
    if (Layout.Zoom) {
        const TZoomState kept = LoadZoomState();
        for (int k = 0; k < 2; ++k) {
            const TZoomFrame &z = kept.Frames[size_t(k)];
            Frame &f = Frames[size_t(k)];
            f.Name->setText(z.Texts.Name);
            f.DateTime->setText(z.Texts.Line2);
            f.Trans->setText(z.Texts.Line3);
            if (!z.Picture.isNull()) f.Image->setPixmap(QPixmap::fromImage(z.Picture));
        }
        move(kept.Left, kept.Top);
    }
    resize(Layout.Window);
}

// The child widgets still exist at this point, as the base class deletes them later, so their
// texts and pictures can be read. The exception is caught because one leaving a destructor would
// end the program.
TLatestPhotoDlg::~TLatestPhotoDlg()
{
    try {
        SaveZoomFrames();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<LatestPhoto.FDes>") + ExceptionText(e));
    }
}

void TLatestPhotoDlg::SaveZoomFrames()
{
    if (!Layout.Zoom) return;
    TZoomState s;
    for (int k = 0; k < 2; ++k) {
        const Frame &f = Frames[size_t(k)];
        s.Frames[size_t(k)].Texts = {f.Name->text(), f.DateTime->text(), f.Trans->text()};
        s.Frames[size_t(k)].Picture = f.Image->pixmap().toImage();
    }
    s.Top = y();
    s.Left = x();
    SaveZoomState(s);
}

// There is no early exit after a match, so every frame bound to the same device gets the picture.
// An empty device matches nothing, which keeps unbound frames blank.
void TLatestPhotoDlg::AssignImage(const QImage &picture, const QString &name, const QString &device, const QString &dateTime,
                                  const QString &text)
{
    for (int k = 0; k < 4; ++k) {
        Frame &f = Frames[size_t(k)];
        if (f.Combo->currentText() != device || device.isEmpty()) continue;
        // A null picture clears the frame, so that the old photo does not stand above the new
        // texts.
        f.Image->setPixmap(picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
        // The extra lookup runs only for extended frames. Frame numbers start at 1 here and in
        // FrameTexts, but at 0 in PhotoFrameKey.
        const QString posDepart = ExtendedFrame(k + 1, IniCfg.Options.ZoomFrame) ? GetPosDepart(db_, name) : QString();
        const TFrameTexts t = FrameTexts(k + 1, IniCfg.Options.ZoomFrame, name, posDepart, dateTime, text);
        f.Name->setText(t.Name);
        f.DateTime->setText(t.Line2);
        f.Trans->setText(t.Line3);
        // Paints at once, without waiting for control to return to the event loop.
        f.Image->repaint();
    }
}

void TLatestPhotoDlg::SwitchLang() { setWindowTitle(InIntern(199, QStringLiteral("Latest Photo Display"))); }

// Runs for each change of the text, including every character typed into the editable combo. The
// old photo and texts belong to the former reader and are cleared.
void TLatestPhotoDlg::comboChanged(int k)
{
    Frame &f = Frames[size_t(k)];
    f.Image->setPixmap(QPixmap());
    f.Name->clear();
    f.DateTime->clear();
    f.Trans->clear();
    // If the text is emptied, the next start treats the kept tag as missing and falls back to the
    // k-th reader.
    SetIniKey(PhotoFrameKey(k), f.Combo->currentText());
}
