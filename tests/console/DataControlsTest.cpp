/*
 * Checks the lamp pictures, the lamp's blinking and the controls that follow a database field. The
 * blinking is tested first as the plain TLedState and then in the ThhALed widget, where ticks are
 * given by hand instead of waiting for its timer. For the field controls a TDataSource holds the
 * current record and passes each change on to what is linked to it, first to a bare TFieldLink,
 * then to the label, button and edit fed from a real query.
 */
#include "KindDb.h"

#include "platform/FieldLink.h"
#include "platform/LedPictures.h"
#include "platform/forms/DataControls.h"
#include "core/StationRole.h"

#include <QTimer>

namespace {

// The middle pixel stands for the lamp colour; in a 16 x 16 picture it is (8, 8).
QColor centre(const QImage &image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

TEST(LedPictures, EveryStyleHasItsSizeAndItsColours)
{
    // Sizes are width by height, so the vertical lamp is 16 wide and 22 high.
    const struct { TLEDStyle style; QSize size; } cases[] = {
        {TLEDStyle::LEDSmall, {16, 16}},   {TLEDStyle::LEDLarge, {22, 22}},    {TLEDStyle::LEDSqSmall, {16, 16}},
        {TLEDStyle::LEDSqLarge, {22, 22}}, {TLEDStyle::LEDVertical, {16, 22}}, {TLEDStyle::LEDHorizontal, {22, 16}},
    };
    for (const auto &c : cases)
        for (const bool bordered : {true, false}) {
            const QImage image = LedPicture(c.style, bordered, Qt::red, Qt::blue);
            // Checked first, since a missing resource would otherwise show up below only as a
            // wrong size or colour.
            ASSERT_FALSE(QImage(LedResource(c.style, bordered)).isNull()) << LedResource(c.style, bordered).toStdString();
            EXPECT_EQ(image.size(), c.size);
            EXPECT_EQ(LedSize(c.style), c.size);
            EXPECT_EQ(centre(image), QColor(Qt::red));
            // Only the borderless set takes the border colour, from the top-left corner.
            EXPECT_EQ(image.pixelColor(0, 0) == QColor(Qt::blue), !bordered) << LedResource(c.style, bordered).toStdString();
            // No lime is left over: the lamp area is one surface.
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) ASSERT_NE(image.pixelColor(x, y), QColor(0, 255, 0));
        }
}

TEST(LedPictures, FloodFillStopsAtOtherColours)
{
    QImage image(5, 5, QImage::Format_RGB32);
    image.fill(Qt::white);
    // A black column at x = 2 cuts the picture in two, so a fill from the left may reach (1, 4)
    // but not (3, 0).
    for (int y = 0; y < 5; ++y) image.setPixelColor(2, y, Qt::black);
    FloodFill(image, {0, 0}, Qt::green);
    EXPECT_EQ(image.pixelColor(1, 4), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(3, 0), QColor(Qt::white));
    FloodFill(image, {9, 9}, Qt::red); // outside: nothing
    EXPECT_EQ(image.pixelColor(4, 4), QColor(Qt::white));
}

TEST(LedState, BlinksOnlyWhileValueAndBlinkHold)
{
    TLedState s;
    EXPECT_FALSE(s.OnShowing());
    // SetValue returns whether the value changed. Blinking is on by default, so a true value
    // starts it at once, with the on picture first.
    EXPECT_TRUE(s.SetValue(true));
    EXPECT_TRUE(s.Blinking());
    EXPECT_TRUE(s.OnShowing());
    s.Tick();
    EXPECT_FALSE(s.OnShowing());
    s.Tick();
    EXPECT_TRUE(s.OnShowing());
    EXPECT_FALSE(s.SetValue(true)); // the same value does nothing
    EXPECT_TRUE(s.SetValue(false));
    EXPECT_FALSE(s.Blinking());
    EXPECT_FALSE(s.OnShowing());
}

TEST(Led, TicksAlternateThePicturesAndStoppingFreesTheTimer)
{
    ThhALed led;
    int ticks = 0;
    QObject::connect(&led, &ThhALed::OnTimer, [&] { ++ticks; });
    // Taken before the value is set, as the reference for the off picture in the checks below.
    const QImage off = led.Picture();
    led.SetValue(true);
    ASSERT_TRUE(led.BlinkTimerActive());
    const QImage on = led.Picture();
    EXPECT_EQ(centre(on), QColor(0, 255, 0));
    EXPECT_EQ(centre(off), QColor(192, 192, 192));
    // No event loop runs in this test, so the real timer cannot add ticks and the count below is
    // exact.
    led.BlinkTick();
    EXPECT_EQ(led.Picture(), off);
    led.BlinkTick();
    EXPECT_EQ(led.Picture(), on);
    EXPECT_EQ(ticks, 2);
    led.SetInterval(250);
    // The timer is looked up while the lamp blinks; findChild would return null if there were no
    // timer.
    EXPECT_EQ(led.findChild<QTimer *>()->interval(), 250);
    led.SetValue(false);
    EXPECT_FALSE(led.BlinkTimerActive());
    EXPECT_EQ(led.Picture(), off);
}

TEST(Led, SteadyWithoutBlinkThenBlinkStartsWithTheOffPicture)
{
    ThhALed led;
    led.SetBlink(false);
    led.SetValue(true);
    EXPECT_FALSE(led.BlinkTimerActive());
    EXPECT_EQ(centre(led.Picture()), QColor(0, 255, 0));
    // Blinking starts from the on picture already shown, so the first tick brings the off picture.
    led.SetBlink(true);
    EXPECT_TRUE(led.BlinkTimerActive());
    led.BlinkTick();
    EXPECT_EQ(centre(led.Picture()), QColor(192, 192, 192));
}

TEST(Led, StyleResizesAndANewColourKeepsItBlinking)
{
    ThhALed led;
    EXPECT_EQ(led.size(), QSize(16, 16));
    led.SetLEDStyle(TLEDStyle::LEDVertical);
    EXPECT_EQ(led.size(), QSize(16, 22));
    led.SetValue(true);
    // The new colour redraws the lamp in its on state without stopping the timer, and the next
    // tick still goes to the off colour.
    led.SetTrueColor(Qt::red);
    EXPECT_TRUE(led.BlinkTimerActive());
    EXPECT_EQ(centre(led.Picture()), QColor(Qt::red));
    led.BlinkTick();
    EXPECT_EQ(centre(led.Picture()), QColor(192, 192, 192));
    // The border colour shows only in the borderless picture, so the border is switched off before
    // it is checked.
    led.SetBordered(false);
    led.SetBorderColor(Qt::blue);
    EXPECT_EQ(led.Picture().pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_TRUE(led.BlinkTimerActive());
}

TEST(FieldLink, FollowsTheRecordAndForgetsAGoneSource)
{
    QStringList shown;
    TFieldLink link([&](const QString &t) { shown << t; });
    EXPECT_EQ(link.Text(), QString());
    {
        TDataSource source;
        link.SetDataSource(&source);
        link.SetDataField(QStringLiteral("Name"));
        // The field was linked as "Name" and the record has "NAME": the match ignores case.
        source.SetRecord({{QStringLiteral("NAME"), QStringLiteral("Ann")}});
        EXPECT_EQ(link.Text(), QStringLiteral("Ann"));
        // A record without the linked field clears the text instead of keeping "Ann".
        source.SetRecord({{QStringLiteral("other"), 1}});
        EXPECT_EQ(link.Text(), QString());
    }
    EXPECT_EQ(link.DataSource(), nullptr);
    // One call for each step: setting the source and setting the field give an empty text, the
    // first record "Ann", the second an empty text again. The end of the source adds no call.
    EXPECT_EQ(shown, (QStringList{QString(), QString(), QStringLiteral("Ann"), QString()}));
}

class DataControlsDbTest : public StationKindTest {};

TEST_P(DataControlsDbTest, ControlsFollowTheirFieldFromRowToRow)
{
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into rdrmain (Tag_Name, Description) values ('DOOR1', '')")));
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into rdrmain (Tag_Name, Description) values ('DOOR2', 'Back door')")));
    TQuery q(db.Query1.DatabaseName);
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("select * from rdrmain order by tag_name"), true));
    // Declared before the controls, so it is destroyed after them; they are linked to it by
    // pointer.
    TDataSource source;
    TDBLabel3D label;
    TDBBitBtn button;
    TDBMaskEdit edit;
    EXPECT_EQ(label.TextStyle(), TTextStyle::tsLowered);
    label.SetDataSource(&source);
    label.SetDataField(QStringLiteral("Description"));
    button.SetDataSource(&source);
    button.SetDataField(QStringLiteral("tag_name"));
    edit.SetDataSource(&source);
    edit.SetDataField(QStringLiteral("tag_name"));
    source.SetRecordFromQuery(q);
    EXPECT_EQ(label.text().trimmed(), QString()); // an empty field shows nothing
    EXPECT_EQ(button.text().trimmed(), QStringLiteral("DOOR1"));
    q.Next();
    // Moving the query does not move the controls. The row has to be handed to the source after
    // each Next().
    source.SetRecordFromQuery(q);
    EXPECT_EQ(label.text().trimmed(), QStringLiteral("Back door"));
    EXPECT_EQ(edit.text().trimmed(), QStringLiteral("DOOR2"));
    q.Next(); // past the end: no record
    source.SetRecordFromQuery(q);
    EXPECT_EQ(button.text(), QString());
    label.SetTextStyle(TTextStyle::tsRaised);
    label.resize(120, 20);
    // Grabbing the widget makes it paint, so the raised style is drawn even though the label is
    // not shown.
    EXPECT_FALSE(label.grab().isNull());
    EXPECT_GE(label.sizeHint().height(), label.fontMetrics().height());
}

// Runs the row test on both database kinds.
INSTANTIATE_TEST_SUITE_P(Kinds, DataControlsDbTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
