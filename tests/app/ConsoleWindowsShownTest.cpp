// The console's windows as the operator meets them from the real main window: the latest
// photo's lines whole within their frame, the online window's seven columns all within its
// design size, the image viewer's first frame filling the picture as every later one, and
// today's statistics kept inside the main window wherever the backdrop is pressed.

#include "MainFormTest.h"

#include "comm/poll/CommStation.h"
#include "comm/trans/TransSaver.h"
#include "console/forms/ImgViewerForm.h"
#include "console/forms/LatestPhotoDlg.h"
#include "console/forms/MainMenus.h"
#include "console/forms/PhotoWallPanel.h"
#include "console/forms/StatsForms.h"
#include "console/forms/TransOnlineForm.h"
#include "core/IniSettings.h"
#include "core/StationServices.h"
#include "console/ImageViewer.h"
#include "core/TypedServices.h"
#include "host/PlugContext.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTableWidget>

namespace {

class ConsoleWindowsShown : public MainFormTest {};

// A label shows its whole text: every word fits its width and every wrapped line its height.
void expectWhole(const QLabel *label)
{
    const QFontMetrics fm(label->font());
    const int room = label->contentsRect().width();
    for (const QString &word : label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        EXPECT_LE(fm.horizontalAdvance(word), room) << label->objectName().toStdString() << ": " << word.toStdString();
    const QRect needed = fm.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap | Qt::AlignHCenter, label->text());
    EXPECT_LE(needed.height(), label->contentsRect().height()) << label->objectName().toStdString() << ": " << label->text().toStdString();
}

TEST_F(ConsoleWindowsShown, LatestPhotoLinesAreWholeWithinTheirFrame)
{
    ASSERT_TRUE(form->RunSQL("insert into cards(staff_number,card_number,name,user1,user2) "
                             "values('S1','000123','ALEXANDER TAN WEI','OPERATIONS','SUPERVISOR')",
                             {}, false));
    QImage photo(100, 120, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    ASSERT_TRUE(photo.save(folder.file(QStringLiteral("p1.jpg"))));
    QAction *show = FindControlAction(form.get(), QStringLiteral("ShowLatestPhoto1"));
    ASSERT_NE(show, nullptr);
    CurUserID = QStringLiteral("OVRA");
    form->RegisterUserLogin(QStringLiteral("All"));
    ASSERT_TRUE(show->isEnabled());
    show->trigger();
    TLatestPhotoDlg *dlg = form->Part<TLatestPhotoDlg>();
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(dlg->isVisible());
    // The operator binds frames 1 and 2 to the door.
    for (int k = 0; k < 2; ++k) dlg->Frames[size_t(k)].Combo->setCurrentText(QStringLiteral("DOOR1"));

    TSavedTrans t;
    t.device = QStringLiteral("DOOR1");
    t.name = QStringLiteral("ALEXANDER TAN WEI");
    t.dateText = QStringLiteral("05/03");
    t.timeText = QStringLiteral("08:00");
    t.transText = QStringLiteral("Valid Entry Access Granted");
    t.photoFile = folder.file(QStringLiteral("p1.jpg"));
    form->Comm().Saver().Hooks.showPhoto(t);
    QApplication::processEvents();
    const TLatestPhotoDlg::Frame &first = dlg->Frames[0];
    EXPECT_EQ(first.DateTime->text(), QStringLiteral("OPERATIONS  SUPERVISOR"));
    EXPECT_FALSE(first.Image->pixmap().isNull());
    for (int k = 0; k < 2; ++k)
        for (const QLabel *l : {dlg->Frames[size_t(k)].Name, dlg->Frames[size_t(k)].DateTime, dlg->Frames[size_t(k)].Trans}) {
            SCOPED_TRACE(k);
            expectWhole(l);
            // Within the frame's column, not past it into the next.
            EXPECT_LE(l->width(), dlg->Layout.FrameWidth);
        }
}

TEST_F(ConsoleWindowsShown, OnlineWindowShowsEveryColumnAtItsDesignSize)
{
    for (const bool tree : {false, true}) {
        SCOPED_TRACE(tree);
        IniCfg.Options.TreeView = tree;
        ShowTransOnline(true);
        TTransOnlineForm *online = form->findChild<TTransOnlineForm *>();
        ASSERT_NE(online, nullptr);
        online->resize(669, 530);
        QApplication::processEvents();
        QTableWidget *grid = online->OnlineGrid;
        const int room = grid->viewport()->width();
        int right = 0;
        const QFontMetrics fm(grid->horizontalHeader()->font());
        for (int c = 0; c < 7; ++c) {
            right = qMax(right, grid->horizontalHeader()->sectionViewportPosition(c) + grid->columnWidth(c));
            EXPECT_GE(grid->columnWidth(c), fm.horizontalAdvance(grid->horizontalHeaderItem(c)->text().trimmed()))
                << grid->horizontalHeaderItem(c)->text().toStdString();
        }
        EXPECT_LE(right, room) << "the Name and Transaction columns lie past the grid's right edge";
        // Made wide again, the columns take their set widths back.
        online->resize(1100, 530);
        QApplication::processEvents();
        EXPECT_EQ(grid->columnWidth(5), 200);
        EXPECT_EQ(grid->columnWidth(6), 150);
        online->hide();
    }
}

TEST_F(ConsoleWindowsShown, ImageViewerScalesTheFirstFrameAsTheNext)
{
    QDir().mkpath(folder.file(QStringLiteral("Images")));
    QImage big(1600, 1200, QImage::Format_RGB32), small(80, 60, QImage::Format_RGB32);
    big.fill(Qt::red);
    small.fill(Qt::blue);
    ASSERT_TRUE(big.save(folder.file(QStringLiteral("Images/big.jpg"))));
    ASSERT_TRUE(small.save(folder.file(QStringLiteral("Images/small.jpg"))));
    for (const char *name : {"Images/big.jpg", "Images/small.jpg"}) {
        SCOPED_TRACE(name);
        // The map's "View Images" of a picture file.
        Service<IImageViewer>()->ShowPicture(folder.file(QLatin1String(name)));
        TImgViewerForm *viewer = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *v = qobject_cast<TImgViewerForm *>(w); v && v->isVisible()) viewer = v;
        ASSERT_NE(viewer, nullptr);
        QApplication::processEvents();
        EXPECT_TRUE(viewer->Image1->isVisible());
        EXPECT_EQ(viewer->Image1->geometry(), viewer->Panel1->contentsRect());
        viewer->close();
    }
}

TEST_F(ConsoleWindowsShown, TodaysStatisticsStayInsideTheMainWindow)
{
    // Not shown: showing the main window would start the station and ask for a login.
    form->setGeometry(100, 100, 900, 600);
    TPhotoWallPanel *backdrop = form->Part<TPhotoWallPanel>();
    ASSERT_NE(backdrop, nullptr);
    const QRect inside = form->geometry();
    // Presses near each corner of the backdrop: the pop-up would run past the window's edges.
    for (const QPoint at : {QPoint(5, 5), QPoint(backdrop->width() - 5, 5), QPoint(5, backdrop->height() - 5),
                            QPoint(backdrop->width() - 5, backdrop->height() - 5)}) {
        SCOPED_TRACE(at.x() * 10000 + at.y());
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, backdrop->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(backdrop, &e);
        }
        TPopUpScreenForm *pop = backdrop->StatsPopUp();
        ASSERT_TRUE(pop->isVisible());
        EXPECT_TRUE(inside.contains(pop->frameGeometry())) << pop->frameGeometry().x() << "," << pop->frameGeometry().y();
        pop->hide();
    }
}

} // namespace
