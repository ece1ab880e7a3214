// Every built-in skin, worn by the real main window, looked at as a person would: a ticked
// check box shows a tick, the selected menu item reads well, scroll arrows point where they
// scroll, and a fixed-size form keeps its client area under the skin's frame.
#include "skin/plug/StationSkinPlug.h"
#include "core/Globals.h"
#include "LoggedInForm.h"
#include "StationGuard.h"
#include "TestSupport.h"
#include "app/KamuWinMain.h"
#include "comm/poll/CommStation.h"
#include "comm/trans/TransSaver.h"
#include "core/Globals.h"
#include "core/OperatorLogin.h"
#include "core/forms/CmsgForm.h"
#include "core/forms/LoginScr.h"
#include "core/forms/ChgPwordForm.h"
#include "core/forms/PreferForm.h"
#include "core/forms/SettingsForms.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "readers/forms/RdrControlForm.h"
#include "readers/forms/RdrTransDlg.h"
#include "readers/forms/ReaderMenuForms.h"
#include "readers/forms/SelRdrDlg.h"
#include "skin/container/SkinStore.h"
#include "skin/manager/SkinManage.h"
#include "skin/window/WinSkinForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QMenu>
#include <QPushButton>
#include <QStyleOption>
#include <QStatusBar>
#include <QScrollBar>
#include <QSet>
#include <QTableWidget>
#include <QStyle>
#include <QStyleFactory>
#include <QScopeGuard>
#include <QTimer>
#include <QDateTime>
#include <QDir>
#include <cmath>
#include <iostream>
#include <functional>
#include <memory>
#include <gtest/gtest.h>

namespace BuiltInSkinLook {

double Luminance(QRgb c)
{
    const auto lin = [](int v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

double Contrast(QRgb a, QRgb b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

int Distance(QRgb a, QRgb b) { return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)); }

// The colour most pixels of the rectangle have.
QRgb Dominant(const QImage &img, const QRect &r)
{
    QHash<QRgb, int> count;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ++count[img.pixel(x, y) & 0xFFFFFF];
    QRgb best = 0;
    int most = -1;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > most) most = it.value(), best = it.key();
    return best | 0xFF000000;
}

// Which way a triangular glyph of colour `ink` in the square points: toward the end where
// its pixel mass thins out (the mass leans to the base). Along x for a horizontal bar's
// arrows, along y for a vertical one's; a glyph whose mass does not lean clearly points
// nowhere.
enum class TPoints { Unclear, Start, End };
TPoints GlyphPoints(const QImage &img, const QRect &square, QRgb ink, bool alongY)
{
    const QRect inner = square.adjusted(2, 2, -2, -2);
    double sum = 0, weighted = 0;
    int first = -1, last = -1;
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x)
            if (Distance(img.pixel(x, y), ink) < 60) {
                const int at = alongY ? y : x;
                sum += 1, weighted += at;
                if (first < 0 || at < first) first = at;
                last = std::max(last, at);
            }
    if (sum < 4 || last - first < 2) return TPoints::Unclear;
    const double lean = (weighted / sum - (first + last) / 2.0) / (last - first);
    if (std::abs(lean) < 0.1) return TPoints::Unclear;
    return lean > 0 ? TPoints::Start : TPoints::End;
}

// The pixels of the rectangle within reach of the colour.
int Inked(const QImage &img, const QRect &r, QRgb ink, int reach = 60)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += Distance(img.pixel(x, y), ink) < reach;
    return n;
}

// The columns of the rectangle holding ink, from the first to the last; 0 without ink.
int InkSpan(const QImage &img, const QRect &r, QRgb ink)
{
    int first = -1, last = -1;
    for (int x = std::max(r.left(), 0); x <= std::min(r.right(), img.width() - 1); ++x)
        if (Inked(img, QRect(x, r.top(), 1, r.height()), ink, 40) > 0) {
            if (first < 0) first = x;
            last = x;
        }
    return first < 0 ? 0 : last - first;
}

// The ink span of the whole text drawn in the font and colour on the face: a caption showing
// the whole text holds as much ink (to a few pixels of anti-aliasing), one cut short by an
// ellipsis less.
int WholeTextSpan(const QFont &font, const QString &text, QRgb face, QRgb ink, int height)
{
    QImage whole(QSize(QFontMetrics(font).horizontalAdvance(text) + 40, height), QImage::Format_RGB32);
    whole.fill(face);
    {
        QPainter p(&whole);
        p.setFont(font);
        p.setPen(QColor::fromRgb(ink));
        p.drawText(whole.rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    return InkSpan(whole, whole.rect(), ink);
}

// The pixels of the image in the skins' see-through key colour, which must never be shown.
int KeyColoured(const QImage &img)
{
    int n = 0;
    const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) n += (rgb.pixel(x, y) & 0xFFFFFF) == 0xFF00FF;
    return n;
}

class BuiltInSkinLookTest : public ProgramFolderTest {
protected:
    StationGlobalsGuard guard;
    QString styleName;
    void SetUp() override
    {
        DropSkinManager();
        styleName = QApplication::style()->name();
    }
    void TearDown() override
    {
        DropSkinManager();
        QApplication::setStyle(QStyleFactory::create(styleName));
    }
    static void Activate(QWidget *w) { ActivateWindow(w); }
    // The settings that make the main window wear built-in skin `index` (0 to 9): by number
    // (1 to 9 name the first nine), the last as a skin file taken out of the built-in store.
    void ChooseSkin(int index)
    {
        if (index < 9) {
            folder.write("Zarvwin.ini", QStringLiteral("[Options]\r\nUseSkin=1\r\nSkinNo=%1\r\n").arg(index + 1).toUtf8());
            return;
        }
        TSkinStore store;
        FillBuiltInSkins(store);
        ASSERT_GT(store.Store().Count(), index);
        folder.write("builtin.skn", store.Store().Item(index).Data());
        folder.write("Zarvwin.ini", "[Options]\r\nUseSkin=1\r\nSkinNo=1\r\nSkinFile=builtin.skn\r\n");
    }
    // The real main window made on built-in skin `index`, shown at the size and active; null
    // (with the failure told) when it does not wear the skin.
    std::unique_ptr<TKamuWinMain> MainWindowInSkin(int index, const QSize &size)
    {
        DropSkinManager();
        ChooseSkin(index);
        auto form = std::make_unique<TKamuWinMain>();
        form->FormCreate({"kamuwin"});
        if (!form->Part<TStationSkin>()->Data.Active()) {
            ADD_FAILURE() << "the main window does not wear built-in skin " << index;
            return nullptr;
        }
        form->resize(size);
        Activate(form.get());
        return form;
    }
};

} // namespace BuiltInSkinLook

using namespace BuiltInSkinLook;

TEST_F(BuiltInSkinLookTest, EverySkinShowsTicksReadableMenusAndArrowsPointingWhereTheyScroll)
{
    for (int index = 0; index <= 9; ++index) {
        SCOPED_TRACE(QStringLiteral("built-in skin %1").arg(index).toStdString());
        DropSkinManager();
        ChooseSkin(index);
        TKamuWinMain form;
        form.FormCreate({"kamuwin"});
        ASSERT_TRUE(form.Part<TStationSkin>()->Data.Active());
        const TSkinData &skin = form.Part<TStationSkin>()->Data;
        form.resize(640, 480);
        Activate(&form);
        ASSERT_NE(SkinManage()->FindSkinForm(&form), nullptr);

        // A status panel in a colour of its own (the last transaction's navy) reads on the
        // skinned bar.
        auto *last = new QLabel(QStringLiteral("Operator Login"));
        last->setStyleSheet(QStringLiteral("color: #000080;"));
        form.statusBar()->addPermanentWidget(last, 1);
        QCoreApplication::processEvents();
        const QImage status = form.statusBar()->grab().toImage();
        EXPECT_GE(Contrast(Dominant(status, last->geometry()), qRgb(0, 0, 128)), 4.5);

        // An MDI child's minimize button shows its glyph (in the caption text's colour), in a
        // window of MDI children shown beside the main window.
        QMainWindow children;
        auto *area = new QMdiArea;
        children.setCentralWidget(area);
        children.resize(500, 400);
        children.show();
        Activate(&children);
        QMdiSubWindow *child = area->addSubWindow(new QWidget);
        child->setWindowTitle(QStringLiteral("Access Reports"));
        child->resize(300, 200);
        child->show();
        QCoreApplication::processEvents();
        ASSERT_NE(SkinManage()->FindSkinForm(child), nullptr);
        QStyleOptionTitleBar bar;
        bar.initFrom(child);
        bar.titleBarFlags = child->windowFlags();
        bar.subControls = QStyle::SC_All;
        bar.rect = QRect(0, 0, child->width(), child->style()->pixelMetric(QStyle::PM_TitleBarHeight, &bar, child));
        const QRect minimize = child->style()->subControlRect(QStyle::CC_TitleBar, &bar, QStyle::SC_TitleBarMinButton, child);
        const QRgb captionInk = SkinColourToRgb(skin.ColourTitleTextActive) | 0xFF000000;
        EXPECT_GT(Inked(child->grab().toImage(), minimize, captionInk, 40), 4);
        // The child as the area shows it, its round caption corners included, and the
        // windows normal and maximized: the key colour is left out everywhere.
        EXPECT_EQ(KeyColoured(area->viewport()->grab(child->geometry()).toImage()), 0) << "MDI child";
        EXPECT_EQ(KeyColoured(form.grab().toImage()), 0) << "main window";
        // Minimized, the child is its title band, which the skin draws as in the normal
        // state: most of the band is in the colours of the skin's caption picture.
        QSet<QRgb> captionColours;
        const QImage top = skin.BorderTop.Image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < top.height(); ++y)
            for (int x = 0; x < top.width(); ++x) captionColours.insert(top.pixel(x, y) | 0xFF000000);
        child->showMinimized();
        ASSERT_TRUE(PumpUntil([&] { return child->isMinimized(); }));
        QCoreApplication::processEvents();
        {
            const QImage mini = child->grab().toImage();
            const int band = std::min(mini.height(), child->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, child));
            int inCaption = 0;
            for (int y = 0; y < band; ++y)
                for (int x = 0; x < mini.width(); ++x) inCaption += captionColours.contains(mini.pixel(x, y) | 0xFF000000);
            EXPECT_GT(inCaption * 2, band * mini.width()) << "the minimized child's title band is not the skin's";
        }
        child->showNormal();
        children.showMaximized();
        ASSERT_TRUE(PumpUntil([&] { return children.isMaximized(); }));
        EXPECT_EQ(KeyColoured(children.grab().toImage()), 0) << "maximized window";
        children.close();

        QDialog dialog(&form);
        auto *ticked = new QCheckBox(QStringLiteral("Buzzer on Alarm"), &dialog);
        auto *clear = new QCheckBox(QStringLiteral("Buzzer on Alarm"), &dialog);
        auto *horz = new QScrollBar(Qt::Horizontal, &dialog);
        auto *vert = new QScrollBar(Qt::Vertical, &dialog);
        // A grid with a selected row, as the card holder window's.
        auto *grid = new QTableWidget(3, 2, &dialog);
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 2; ++col) grid->setItem(row, col, new QTableWidgetItem(QStringLiteral("00100%1").arg(row)));
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->setGeometry(10, 100, 200, 110);
        grid->selectRow(1);
        ticked->setChecked(true);
        ticked->setGeometry(10, 10, 160, 21);
        clear->setGeometry(10, 40, 160, 21);
        horz->setGeometry(10, 80, 200, 16);
        vert->setGeometry(220, 10, 16, 200);
        for (QScrollBar *bar : {horz, vert}) bar->setRange(0, 100);
        dialog.resize(260, 230);
        dialog.show();
        Activate(&dialog);
        ASSERT_NE(SkinManage()->FindSkinForm(&dialog), nullptr);

        // The grid's selected row is in the skin's highlight, its text in the highlight's text.
        {
            const QImage rows = grid->viewport()->grab().toImage();
            const QRect cell = grid->visualRect(grid->model()->index(1, 0));
            EXPECT_EQ(Dominant(rows, cell), SkinColourToRgb(skin.ColourHilight) | 0xFF000000) << "selected row";
            EXPECT_GT(Inked(rows, cell, SkinColourToRgb(skin.ColourHilightText) | 0xFF000000, 40), 4) << "selected row's text";
        }
        // A ticked box shows a tick in the text colour; a clear one none.
        const QRgb ink = SkinColourToRgb(skin.ColourWindowText) | 0xFF000000;
        const QImage on = ticked->grab().toImage(), off = clear->grab().toImage();
        const int box = skin.Buttons.CheckImage.width() / std::max(skin.Buttons.CheckFrames, 1);
        ASSERT_GT(box, 0);
        const QRect boxArea(0, 0, box, on.height());
        EXPECT_GE(Inked(on, boxArea, ink), 8);
        EXPECT_EQ(Inked(off, boxArea, ink), 0);

        // Both arrows of each bar point where they scroll.
        const QImage h = horz->grab().toImage(), v = vert->grab().toImage();
        const int hs = h.height(), vs = v.width();
        EXPECT_EQ(GlyphPoints(h, QRect(0, 0, hs, hs), ink, false), TPoints::Start) << "left arrow";
        EXPECT_EQ(GlyphPoints(h, QRect(h.width() - hs, 0, hs, hs), ink, false), TPoints::End) << "right arrow";
        EXPECT_EQ(GlyphPoints(v, QRect(0, 0, vs, vs), ink, true), TPoints::Start) << "up arrow";
        EXPECT_EQ(GlyphPoints(v, QRect(0, v.height() - vs, vs, vs), ink, true), TPoints::End) << "down arrow";

        // The selected menu item stands out and its text reads on its face.
        QMenu menu(&form);
        QAction *selected = menu.addAction(QStringLiteral("Preferences"));
        QAction *normal = menu.addAction(QStringLiteral("Access Reports"));
        menu.popup(form.mapToGlobal(QPoint(40, 40)));
        ASSERT_TRUE(PumpUntil([&] { return menu.isVisible(); }));
        menu.setActiveAction(selected);
        const QImage m = menu.grab().toImage();
        const QRect sr = menu.actionGeometry(selected), nr = menu.actionGeometry(normal);
        const QRgb selectedFace = Dominant(m, sr), normalFace = Dominant(m, nr);
        EXPECT_NE(selectedFace, normalFace);
        const QRgb selectedText = SkinColourToRgb(skin.ColourHilightText) | 0xFF000000;
        const QRgb normalText = SkinColourToRgb(skin.ColourMenuText) | 0xFF000000;
        EXPECT_GE(Contrast(selectedFace, selectedText), 4.5);
        EXPECT_GE(Contrast(normalFace, normalText), 4.5);
        // The text is really drawn in that colour on the selected item.
        EXPECT_GT(Inked(m, sr, selectedText, 40), 10);
        menu.close();
        dialog.close();
    }
}

// The last transaction's line as a person sees it on a started station, in every built-in
// skin and in the plain look: an operator's login (navy) and an alarm (red) read at 4.5:1 or
// better on the row they are shown on, measured on the row's picture; where the colour reads
// as it is it is shown as it is.
TEST_F(BuiltInSkinLookTest, TheLastTransactionLineReadsInEverySkin)
{
    for (int index = -1; index <= 9; ++index) {
        const std::string look = index < 0 ? std::string("plain") : "built-in skin " + std::to_string(index);
        SCOPED_TRACE(look);
        DropSkinManager();
        if (index < 0) folder.write("Zarvwin.ini", "[Options]\r\nUseSkin=0\r\n");
        else ChooseSkin(index);
        QFile ini(folder.file(QStringLiteral("Zarvwin.ini")));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write("[Comm Setting]\r\nCommPort=1\r\nOnLine=0\r\n");
        ini.close();
        LoggedInForm form;
        ASSERT_TRUE(form.FormCreate({"kamuwin"}));
        // A reader whose every code is shown on the line and raises an alarm (the program
        // folder, and its tables, stay from one look to the next).
        form.RunSQL(QStringLiteral("delete from rdrmain where Tag_Name='DOOR1'"), {}, false);
        ASSERT_TRUE(form.RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, log_trans, sbar_trans, "
                                               "photo_trans, alarm_trans, Location) values ('DOOR1', '1', 'OV5500', :a, '', :m, :m, :m, :m, 'Hall')"),
                                {{"a", true}, {"m", QString(30, QLatin1Char('1'))}}, false));
        form.show();
        form.ShowStart();
        ASSERT_FALSE(form.ExitRequested());
        form.resize(800, 600);
        Activate(&form);
        if (index >= 0) ASSERT_NE(SkinManage()->FindSkinForm(&form), nullptr);
        auto *line = form.findChild<QLabel *>(QStringLiteral("LastMsg"));
        ASSERT_NE(line, nullptr);
        // The row's picture: its most common colour is the background, the text's core the
        // pixel that stands furthest from it.
        const auto measure = [&](QRgb &ink) {
            QWidget *row = line->parentWidget();
            const QImage shot = row->grab().toImage();
            const QRect r = line->geometry();
            const QRgb back = Dominant(shot, r);
            double best = 1;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (const double c = Contrast(shot.pixel(x, y), back); c > best) best = c, ink = shot.pixel(x, y) | 0xFF000000;
            return best;
        };
        RecordOperatorEvent(CurUserID, 1, false);
        ASSERT_TRUE(PumpUntil([line] { return line->text().endsWith(QStringLiteral("Operator Login")); }, 10000)) << line->text().toStdString();
        QRgb ink = 0;
        const double login = measure(ink);
        EXPECT_GE(login, 4.5) << "login line";
        // Navy reads on every light face as it is.
        if (Contrast(qRgb(0, 0, 128), Dominant(line->parentWidget()->grab().toImage(), line->geometry())) >= 4.5)
            EXPECT_EQ(ink, qRgb(0, 0, 128));
        EXPECT_GT(qBlue(ink), qRed(ink)) << "the login line keeps its blue";
        const QString record = QDateTime::currentDateTime().toString(QStringLiteral("ddMMhhmm")) + QStringLiteral("1234561");
        ASSERT_EQ(form.Comm().Saver().SaveTrans(1, QStringLiteral("DOOR1"), record, false, 0), SaveOutcome::Stored);
        ASSERT_TRUE(PumpUntil([line] { return line->text().contains(QStringLiteral("DOOR1")); }, 10000)) << line->text().toStdString();
        const double alarm = measure(ink);
        EXPECT_GE(alarm, 4.5) << "alarm line";
        EXPECT_GT(qRed(ink), qBlue(ink)) << "the alarm line keeps its red";
        std::cout << look << ": login line " << login << ":1, alarm line " << alarm << ":1\n";
        // With STATION_SKIN_SHOTS set, the window as shown is kept to be looked at.
        if (qEnvironmentVariableIsSet("STATION_SKIN_SHOTS")) {
            QDir().mkpath(QStringLiteral("skin-shots"));
            form.grab().save(QStringLiteral("skin-shots/%1.png").arg(QString::fromStdString(look).replace(QLatin1Char(' '), QLatin1Char('-'))));
        }
        form.FreeThemUp();
    }
}

// The station's fixed-size forms, opened on the skinned main window, keep the client area
// they have without a skin.
TEST_F(BuiltInSkinLookTest, FixedSizeFormsKeepTheirClientAreaUnderTheFrame)
{
    ChooseSkin(3);
    TKamuWinMain form;
    form.FormCreate({"kamuwin"});
    ASSERT_TRUE(form.Part<TStationSkin>()->Data.Active());
    form.resize(640, 480);
    Activate(&form);
    ASSERT_NE(SkinManage()->FindSkinForm(&form), nullptr);
    const std::vector<std::pair<const char *, std::function<QWidget *()>>> forms = {
        {"reader control", [&] { return new TRdrControlForm(form.Db(), &form); }},
        {"reader selection", [&] { return new TSelRdrDlg(form.Db(), &form); }},
        {"transaction masks", [&] { return new TRdrTransDlg(form.Db(), &form); }},
        {"message", [&] { return new TCmsgForm(&form); }},
    };
    for (const auto &[name, make] : forms) {
        SCOPED_TRACE(name);
        QWidget *w = make();
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->setWindowFlag(Qt::Window);
        // The size the form gives itself once shown (a message form fits its text then),
        // before the skin comes at its activation.
        w->show();
        ASSERT_EQ(SkinManage()->FindSkinForm(w), nullptr);
        const QSize plain = w->size();
        ASSERT_EQ(w->minimumSize(), w->maximumSize());
        Activate(w);
        auto *skinned = dynamic_cast<TWinSkinForm *>(SkinManage()->FindSkinForm(w));
        ASSERT_NE(skinned, nullptr);
        ASSERT_TRUE(skinned->FrameSkinned());
        EXPECT_GT(w->width(), plain.width());
        EXPECT_EQ(w->contentsRect().size(), plain);
        // Unskinned it is exactly as it was.
        skinned->Unskin();
        EXPECT_EQ(w->size(), plain);
        EXPECT_EQ(w->minimumSize(), plain);
        EXPECT_EQ(w->maximumSize(), plain);
        w->close();
        QCoreApplication::processEvents();
    }
}

// "Reader's Command" (a small fixed-size window) and "Send Reader Control Signal" behind it,
// reached from the skinned main window as a person reaches them (Control, Controllers, Send
// Control Signal), show their whole captions in the caption's colour in every built-in skin.
TEST_F(BuiltInSkinLookTest, ReaderWindowsShowTheirWholeCaptions)
{
    for (int index = 0; index <= 9; ++index) {
        SCOPED_TRACE(QStringLiteral("built-in skin %1").arg(index).toStdString());
        const std::unique_ptr<TKamuWinMain> main = MainWindowInSkin(index, QSize(800, 600));
        ASSERT_NE(main, nullptr);
        TKamuWinMain &form = *main;
        CurUserID = QStringLiteral("OVRA");
        form.RegisterUserLogin(QStringLiteral("All"));
        QStringList messages;
        MsgBox::SetResponder([&](const MsgBox::Request &r) {
            messages << r.text;
            return 0;
        });
        QAction *controllers = form.findChild<QAction *>(QStringLiteral("Ctrl_Controller"));
        ASSERT_NE(controllers, nullptr);
        // Active and inactive alike: the whole caption in its colour, readable on the band.
        const auto expectWholeCaption = [&](QDialog &d, const QString &title) {
            SCOPED_TRACE(title.toStdString());
            auto *skinned = dynamic_cast<TWinSkinForm *>(SkinManage()->FindSkinForm(&d));
            ASSERT_NE(skinned, nullptr);
            ASSERT_TRUE(skinned->FrameSkinned());
            EXPECT_EQ(d.windowTitle(), title);
            for (const bool active : {true, false}) {
                SCOPED_TRACE(active ? "active" : "inactive");
                QEvent change(active ? QEvent::WindowActivate : QEvent::WindowDeactivate);
                QCoreApplication::sendEvent(&d, &change);
                const QImage shot = d.grab().toImage();
                const QRect text = skinned->CaptionTextRect();
                const QRgb ink = SkinColourToRgb(active ? form.Part<TStationSkin>()->Data.ColourTitleTextActive : form.Part<TStationSkin>()->Data.ColourTitleTextNoActive) | 0xFF000000;
                const QRgb face = Dominant(shot, text);
                const int wholeSpan = WholeTextSpan(skinned->CaptionFont(), title, face, ink, text.height());
                ASSERT_GT(wholeSpan, 20);
                EXPECT_GE(InkSpan(shot, text, ink), wholeSpan - 5);
                EXPECT_GE(Contrast(Dominant(shot, text), ink), 4.5);
            }
        };
        QStringList opened;
        SetModalRunner([&](QDialog &d) {
            opened << QString::fromLatin1(d.metaObject()->className());
            Activate(&d);
            if (auto *command = qobject_cast<TReaderCommandForm *>(&d)) {
                expectWholeCaption(d, QStringLiteral("Reader's Command"));
                command->ControlButton->click();
                return 0;
            }
            if (qobject_cast<TRdrControlForm *>(&d)) expectWholeCaption(d, QStringLiteral("Send Reader Control Signal"));
            return 0;
        });
        controllers->trigger();
        SetModalRunner(nullptr);
        MsgBox::SetResponder(nullptr);
        EXPECT_EQ(opened, QStringList({QStringLiteral("TReaderCommandForm"), QStringLiteral("TRdrControlForm")}))
            << messages.join(QLatin1Char('|')).toStdString();
    }
}

// The login dialog the station shows at start has no title: in every built-in skin its
// caption band shows the program's name, as the platform's own frame would, not an empty band.
TEST_F(BuiltInSkinLookTest, LoginDialogWithoutTitleShowsTheProgramsName)
{
    const QString testName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("KamuWIN Access Control Manager"));
    const auto restore = qScopeGuard([&] { QCoreApplication::setApplicationName(testName); });
    for (int index = 0; index <= 9; ++index) {
        SCOPED_TRACE(QStringLiteral("built-in skin %1").arg(index).toStdString());
        const std::unique_ptr<TKamuWinMain> main = MainWindowInSkin(index, QSize(640, 480));
        ASSERT_NE(main, nullptr);
        TKamuWinMain &form = *main;
        bool looked = false;
        QTimer look;
        look.setInterval(10);
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto *dlg = qobject_cast<TLoginScr *>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible() || looked) return;
            looked = true;
            Activate(dlg);
            auto *skinned = dynamic_cast<TWinSkinForm *>(SkinManage()->FindSkinForm(dlg));
            if (skinned && skinned->FrameSkinned()) {
                EXPECT_TRUE(dlg->windowTitle().isEmpty());
                const QImage shot = dlg->grab().toImage();
                const QRect text = skinned->CaptionTextRect();
                const QRgb ink = SkinColourToRgb(form.Part<TStationSkin>()->Data.ColourTitleTextActive) | 0xFF000000;
                const int wholeSpan = WholeTextSpan(skinned->CaptionFont(), QCoreApplication::applicationName(), Dominant(shot, text),
                                                    ink, text.height());
                EXPECT_GT(wholeSpan, 20);
                EXPECT_GE(InkSpan(shot, text, ink), wholeSpan - 5) << "an empty caption band";
            } else {
                ADD_FAILURE() << "the login dialog's frame is not skinned";
            }
            dlg->CancelButtonClick();
        });
        look.start();
        QString priority;
        EXPECT_FALSE(form.ShowLogin(1, QString(), priority));
        look.stop();
        EXPECT_TRUE(looked);
    }
}


// Many windows opened at once on the skinned main window, each wrapped in the skin's frame as
// it comes up, some with texts given as they show (as the station's windows fill themselves
// when shown): in every built-in skin each ends at least as large as its layout asks, with
// the frame around it, and its texts whole.
TEST_F(BuiltInSkinLookTest, WindowsOpenedQuicklyAreAtLeastTheSizeTheirLayoutAsks)
{
    for (int index = 0; index <= 9; ++index) {
        SCOPED_TRACE(QStringLiteral("built-in skin %1").arg(index).toStdString());
        const std::unique_ptr<TKamuWinMain> main = MainWindowInSkin(index, QSize(640, 480));
        ASSERT_NE(main, nullptr);
        TKamuWinMain &form = *main;
        std::vector<std::pair<const char *, QPointer<QWidget>>> windows;
        const auto add = [&windows](const char *name, QWidget *w) {
            w->setAttribute(Qt::WA_DeleteOnClose);
            windows.emplace_back(name, w);
        };
        add("preferences", new TPreferForm(form.Db(), TPreferHooks{}, &form));
        add("login", new TLoginScr(form.Db(), &form));
        add("change password", new TChgPwordForm(form.Db(), QStringLiteral("OVRA"), &form));
        add("system setup", new TSysSetupForm(form.Db(), &form));
        // A window whose text comes as it shows, after its layout sized it.
        auto *late = new QDialog(&form);
        auto *lateText = new QLabel(QStringLiteral("Login"), late);
        (new QVBoxLayout(late))->addWidget(lateText);
        add("late text", late);
        // All shown and activated in one go, as a busy station brings them up; the late text
        // comes with the show.
        for (auto &[name, w] : windows) {
            w->show();
            ActivateWindow(w);
        }
        lateText->setText(QStringLiteral("KamuWIN Access Control Manager - Operator Login"));
        QCoreApplication::processEvents();
        PumpFor(50);
        for (auto &[name, w] : windows) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(w);
            auto *skinned = dynamic_cast<TWinSkinForm *>(SkinManage()->FindSkinForm(w));
            ASSERT_NE(skinned, nullptr);
            EXPECT_TRUE(skinned->FrameSkinned());
            QLayout *l = w->layout();
            ASSERT_NE(l, nullptr);
            const QSize least = l->totalMinimumSize();
            EXPECT_GE(w->width(), least.width()) << "layout asks " << least.width() << " px";
            EXPECT_GE(w->height(), least.height()) << "layout asks " << least.height() << " px";
            const QMargins frame = w->contentsMargins();
            EXPECT_GT(frame.top(), 0) << "the skin's caption band";
            // The client area holds the layout's own minimum inside the frame.
            EXPECT_GE(w->contentsRect().width() + frame.left() + frame.right(), least.width());
            for (QLabel *label : w->findChildren<QLabel *>())
                if (label->isVisible() && !label->wordWrap() && !label->text().isEmpty() && label->textFormat() != Qt::RichText &&
                    !label->text().contains(QLatin1Char('<')))
                    EXPECT_GE(label->width(), label->minimumSizeHint().width()) << label->text().toStdString();
        }
        for (auto &[name, w] : windows)
            if (w) w->close();
        QCoreApplication::processEvents();
        form.FreeThemUp();
    }
}
