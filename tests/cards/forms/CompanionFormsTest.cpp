// The editors' small windows offscreen: the list dialog, the temporary card dialog, the
// picture picker and the snapshot with a fake camera.

#include "../CardFixture.h"
#include "cards/Photos.h"
#include "cards/forms/CardCompanionForms.h"
#include "platform/Paths.h"
#include "platform/VideoCapture.h"

#include <QDir>
#include <QImageReader>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

class CompanionFormsTest : public CardKindTest {
protected:
    void TearDown() override
    {
        // The frame source is shared by the whole program, so a fake camera left in place would
        // reach the next test.
        VideoCapture::FrameSource = nullptr;
        CardKindTest::TearDown();
    }
};
INSTANTIATE_TEST_SUITE_P(Kinds, CompanionFormsTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST_P(CompanionFormsTest, ListDialogAddsThroughItsButtons)
{
    TDeptForm f(db, "User2");
    // The first click only opens the entry box and disables the button; EButton stores the name
    // and returns the dialog to its resting state.
    f.AButton->click();
    EXPECT_FALSE(f.AButton->isEnabled());
    EXPECT_TRUE(f.Edit1->isVisibleTo(&f));
    f.Edit1->setText("Guard");
    f.EButton->click();
    EXPECT_TRUE(f.AButton->isEnabled());
    ASSERT_EQ(f.Grid->count(), 1);
    EXPECT_EQ(f.Grid->item(0)->text(), "Guard");
    EXPECT_EQ(count("select * from user2 where tag_name='Guard'"), 1);
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('\n').toStdString();
}

TEST_P(CompanionFormsTest, TempCardDialogShowsAnOpenLoanReadOnly)
{
    exec("insert into tempcard (staff_number, temp_card, name, original_card, status) values ('000001', '900001', 'Anne', '100001', :st)",
         {{"st", server() ? "I" : ""}});
    TTempCardForm f(db, "000001", "100001", "Sales", "Anne");
    EXPECT_FALSE(f.Button1->isEnabled());
    EXPECT_TRUE(f.Button2->isEnabled());
    EXPECT_TRUE(f.MaskEdit1->isReadOnly());
    EXPECT_EQ(f.MaskEdit1->text(), "900001");
    // Button2 takes the card back: the outcome and the stored status both become R.
    f.Button2->click();
    EXPECT_EQ(f.Loan.Outcome, QLatin1Char('R'));
    EXPECT_EQ(value("select status from tempcard"), "R");
}

// Cases of the local tables only.
class CompanionFormsTestOnLocal : public CompanionFormsTest {};
INSTANTIATE_TEST_SUITE_P(Local, CompanionFormsTestOnLocal, ::testing::Values(DbKind::Local), KindName);

TEST_P(CompanionFormsTestOnLocal, SnapShotStoresThePhotoOnlyWithACamera)
{
    QDir().mkpath(ExeDir + "photo");
    {
        // No frame source is set yet, so the button must report the missing camera and leave no
        // file behind. The message is taken off the list as it is checked.
        TSnapShotForm none;
        none.PhotoName = "100001";
        none.Button9->click();
        EXPECT_FALSE(none.Saved);
        EXPECT_EQ(Shown.takeLast(), "No camera");
        EXPECT_FALSE(QFile::exists(ExeDir + "photo/100001.jpg"));
    }
    VideoCapture::FrameSource = [] {
        QImage frame(320, 240, QImage::Format_RGB32);
        frame.fill(Qt::blue);
        return frame;
    };
    TSnapShotForm f;
    f.PhotoName = "100001";
    f.Button9->click();
    EXPECT_TRUE(f.Saved);
    // The 320 by 240 frame is stored at the fixed photo size of 100 by 120.
    EXPECT_EQ(QImageReader(ExeDir + "photo/100001.jpg").size(), QSize(100, 120));
}

TEST_P(CompanionFormsTestOnLocal, PicturePickerCopiesIntoThePhotoFolderAndReportsABadPicture)
{
    QDir().mkpath(ExeDir + "pics");
    QImage pic(40, 50, QImage::Format_RGB32);
    pic.fill(Qt::red);
    ASSERT_TRUE(pic.save(ExeDir + "pics/anne.jpg"));
    // The list goes by file name, so this unreadable file is counted beside the real picture and
    // fails only when it is loaded.
    folder.write("pics/broken.jpg", "not a picture");
    // The base folder is static and decides where the photo folder lies; it is cleared at the end
    // of the test.
    TLoadImageDlg::BaseFolder = ExeDir;
    TLoadImageDlg f;
    f.SetFolder(ExeDir + "pics");
    EXPECT_EQ(f.FileListBox1->count(), 2);
    f.Edit1->setText("anne.jpg");
    f.Button1Click();
    EXPECT_TRUE(QFile::exists(ExeDir + "photo/anne.jpg"));
    EXPECT_EQ(TLoadImageDlg::PickedPath, ExeDir + "photo/anne.jpg");
    // The editors, the camera and the delete find the picked picture in the same folder.
    EXPECT_EQ(HolderPhotoPath("anne.jpg"), TLoadImageDlg::PickedPath);
    EXPECT_EQ(f.Edit1->text(), "anne.jpg");
    // Edit2 shows the width of the 40 by 50 picture, and falls back to 0 below when the picture
    // cannot be read.
    EXPECT_EQ(f.Edit2->text(), "40");
    EXPECT_TRUE(Shown.isEmpty());

    f.Edit1->setText("broken.jpg");
    f.Button1Click();
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_TRUE(Shown.first().startsWith("Image Display Error : "));
    EXPECT_EQ(f.Edit2->text(), "0");
    TLoadImageDlg::BaseFolder.clear();
}

} // namespace
