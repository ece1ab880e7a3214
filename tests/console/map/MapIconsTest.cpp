/*
 * Checks the rules that decide which picture a map icon shows, without a window or a database. An
 * icon carries a code; MapIconTag takes it with the live state of the point and returns the next
 * code, the picture for now and, for outputs, perhaps a new on or off state for the list. Blinking
 * arises from two codes that lead to each other, so the caller has to feed the returned code into
 * the next step. ActivateUnitImage gives the code and picture an icon starts with, IconPlacement
 * its place and ModelPicture the picture for a controller type.
 */
#include "TestSupport.h"

#include "console/map/MapIcons.h"

namespace {

// One row of the step table: the code and live state that go in, and the code, picture and output
// state expected back.
struct StepCase {
    const char *what;
    int code;
    TIconLive live;
    int wantCode;
    TMapPic wantPicture;
    // Three cases: empty means the step leaves the output's state in the list alone, while true
    // and false are orders to set it. An empty value and false are therefore not the same.
    std::optional<bool> wantOutputOn;
};

// Sets only what a sensor step reads. The default code SX is the closed input; the table uses SO
// for an open one.
TIconLive sensor(int state, const char *live = "SX")
{
    TIconLive l;
    l.SensorState = state;
    l.LiveCode = QLatin1String(live);
    return l;
}
TIconLive output(int state, const char *live)
{
    TIconLive l;
    l.OutputState = state;
    l.LiveCode = QLatin1String(live);
    return l;
}
// The default LC is a door locked and closed, the state in which a reader shows its model rather
// than its lock.
TIconLive reader(const char *type, const char *live = "LC", bool located = false)
{
    TIconLive l;
    l.ControllerType = QLatin1String(type);
    l.LiveCode = QLatin1String(live);
    l.Located = located;
    return l;
}

// Covers single steps. The picture belongs to the step just taken and the code to the next one:
// from 15 in alarm comes the normal picture with code 16, and from 16 the alarm picture with code
// 15.
TEST(MapIconTag, OneStepByCodeAndLiveState)
{
    const StepCase cases[] = {
        {"sensor in alarm shows the normal picture", 15, sensor(15), 16, TMapPic::SensorImage2, {}},
        {"then the alarm picture", 16, sensor(15), 15, TMapPic::SensorAlarmImage, {}},
        {"acknowledged while at 15", 15, sensor(11), 12, TMapPic::SensorImage2, {}},
        {"acknowledged while at 16", 16, sensor(11), 12, TMapPic::SensorImage2, {}},
        {"acknowledged then shows its picture", 12, sensor(11), 11, TMapPic::SensorAckImage, {}},
        {"disarmed pair", 14, sensor(13), 13, TMapPic::SensorDisarmImage, {}},
        {"armed pair", 17, sensor(17), 18, TMapPic::SensorImage2, {}},
        {"normal sensor with an open input", 10, sensor(10, "SO"), 10, TMapPic::SensorONImage, {}},
        {"alarm cleared to normal", 16, sensor(10), 10, TMapPic::SensorImage2, {}},
        {"located normal sensor", 10, [] { auto l = sensor(10); l.Located = true; return l; }(), 10, TMapPic::HereImage, {}},
        {"reader down never changes", 0, reader("OV5500"), 0, TMapPic::None, {}},
        {"inactive reader keeps its picture", 40, reader("OV5500"), 40, TMapPic::RdrImageDisable, {}},
        {"unknown state keeps its picture", 60, TIconLive{}, 60, TMapPic::DevUnKnownImg, {}},
        {"reader alarm to reader picture", 1, reader("OV5500"), 2, TMapPic::RdrOV5500Img, {}},
        {"reader alarm to alarm picture", 2, reader("OV5500"), 1, TMapPic::ReaderAlarmImage, {}},
        {"lift in alarm alternates with the plain reader", 1, reader("OV5500L7", "UO"), 2, TMapPic::ReaderImage, {}},
        {"lift alarm picture", 2, reader("OV5500L7"), 1, TMapPic::ReaderAlarmImage, {}},
        {"reader up follows its lock", 3, reader("OV5500", "UO"), 3, TMapPic::RdrUOImage, {}},
        {"reader up locked and closed shows its model", 3, reader("OV4800", "LC"), 3, TMapPic::RdrOV4800Img, {}},
        {"located reader", 3, reader("OV4800", "LC", true), 3, TMapPic::HereImage, {}},
        // The off phase reads the device: on, the on picture stays.
        {"output on, device says on", 21, output(21, "OO"), 22, TMapPic::OutputImage2ON, true},
        {"output on, device says off", 21, output(21, "OX"), 22, TMapPic::OutputImage2, false},
        {"output on phase", 22, output(21, "OX"), 21, TMapPic::OutputImage2ON, {}},
        {"output turned off in the list", 22, output(20, "OX"), 20, TMapPic::OutputImage2, false},
        {"off output seen on by its device", 20, output(20, "OO"), 20, TMapPic::OutputImage2ON, true},
        {"module down shows down again", 52, TIconLive{}, 51, TMapPic::UMZDownImg, {}},
        {"then up", 51, TIconLive{}, 52, TMapPic::UMZImg, {}},
        {"module up", 50, TIconLive{}, 50, TMapPic::UMZImg, {}},
        {"mini server down", 72, TIconLive{}, 71, TMapPic::MSvrDownImg, {}},
        {"mini server up again", 71, TIconLive{}, 72, TMapPic::MSvrImg, {}},
    };
    for (const StepCase &c : cases) {
        // Adds the row's description to a failure, as all rows fail on the same lines.
        SCOPED_TRACE(c.what);
        const TIconStep s = MapIconTag(c.code, c.live, TMapLook{});
        EXPECT_EQ(s.Code, c.wantCode);
        EXPECT_EQ(s.Picture, c.wantPicture) << MapPictureName(s.Picture);
        // Compares the optional itself, so an order to set the state where none is expected fails
        // too.
        EXPECT_EQ(s.SetOutputOn, c.wantOutputOn);
    }
}

// Runs steps of one icon and lists the codes it passes through.
QList<int> run(int code, int steps, const std::function<TIconLive(int step)> &live)
{
    QList<int> codes;
    for (int i = 0; i < steps; ++i) {
        // The new code replaces the old one and is where the next step begins. The starting code
        // is not in the list, so a start at 15 gives 16 first.
        code = MapIconTag(code, live(i), TMapLook{}).Code;
        codes << code;
    }
    return codes;
}

TEST(MapIconTag, SequencesOfTheBlinkingStates)
{
    EXPECT_EQ(run(15, 4, [](int) { return sensor(15); }), (QList<int>{16, 15, 16, 15}));
    // Acknowledged at the second step.
    EXPECT_EQ(run(15, 4, [](int i) { return sensor(i == 0 ? 15 : 11); }), (QList<int>{16, 12, 11, 12}));
    EXPECT_EQ(run(52, 4, [](int) { return TIconLive{}; }), (QList<int>{51, 52, 51, 52}));
    // Codes 0 and 40 lead to themselves, so these icons stand still whatever the reader's type
    // says.
    EXPECT_EQ(run(0, 3, [](int) { return reader("OV5500"); }), (QList<int>{0, 0, 0}));
    EXPECT_EQ(run(40, 3, [](int) { return reader("OV5500"); }), (QList<int>{40, 40, 40}));
    // An output on in the list whose device reports off: the list is set off, it stops.
    int listState = 21;
    // The list's state is kept by the test here, because MapIconTag only returns the order to
    // change it and the caller has to carry it out.
    QList<int> codes;
    int code = 21;
    for (int i = 0; i < 4; ++i) {
        const TIconStep s = MapIconTag(code, output(listState, "OX"), TMapLook{});
        // Step one goes from 21 to 22 and orders off, so the state becomes 20. Step two sees 22
        // with state 20 and ends the blinking at 20, where it stays. If the order were ignored,
        // the icon would go on between 21 and 22.
        if (s.SetOutputOn) listState = *s.SetOutputOn ? 21 : 20;
        code = s.Code;
        codes << code;
    }
    EXPECT_EQ(codes, (QList<int>{22, 20, 20, 20}));
}

TEST(MapIconTag, PlainEditionUsesTheSmallPicturesAndNoModels)
{
    // The same codes and live states as in the step table, with the plain look as the only change,
    // so a different picture comes from the look alone.
    const TMapLook plain{true};
    EXPECT_EQ(MapIconTag(15, sensor(15), plain).Picture, TMapPic::SensorImage);
    EXPECT_EQ(MapIconTag(21, output(21, "OX"), plain).Picture, TMapPic::OutputImage);
    EXPECT_EQ(MapIconTag(22, output(21, "OX"), plain).Picture, TMapPic::OutputOnImage);
    // The type is known and has a picture of its own, but the plain look passes it over for the
    // general reader.
    EXPECT_EQ(MapIconTag(1, reader("OV5500"), plain).Picture, TMapPic::ReaderImage);
}

// The order of the tests matters because types contain one another: OV5500L must not end as
// OV5500, nor YBF18 as another YBF. Some names match within a longer text, such as XOV5801, while
// OV870 does not match OV8700.
TEST(ModelPicture, TestedInTableOrder)
{
    const struct {
        const char *type;
        TMapPic pic;
    } cases[] = {{"OV5806", TMapPic::RdrOV58xxImg},  {"XOV5801", TMapPic::RdrOV58xxImg}, {"OV5500", TMapPic::RdrOV5500Img},
                 {"OV5500L", TMapPic::RdrOV5500LImg}, {"OV4861", TMapPic::RdrOV486xImg}, {"OV5300A", TMapPic::RdrOV5300Img},
                 {"PD4000X", TMapPic::RdrPD4000Img}, {"YBF7", TMapPic::RdrYBF8Img},      {"YBF18", TMapPic::RdrYBF18Img},
                 {"OV870", TMapPic::RdrOV870Img},    {"OV8700", TMapPic::None},          {"", TMapPic::None},
                 {"ZZ99", TMapPic::None}};
    for (const auto &c : cases) EXPECT_EQ(ModelPicture(QLatin1String(c.type)), c.pic) << c.type;
    // ModelPicture answers None for an unknown type, and it is the look that turns this into the
    // general reader picture, so a reader is not left without one.
    EXPECT_EQ(TMapLook{}.Reader(QStringLiteral("ZZ99")), TMapPic::ReaderImage);
    EXPECT_EQ(TMapLook{}.Reader(QStringLiteral("OV5806")), TMapPic::RdrOV58xxImg);
}

// An icon lies 8 up and left of its point, so 100, 200 gives 92, 192. The label keeps that x and
// lies 32 or 42 below the point, depending on the last argument. A thumbnail is moved by 100 both
// ways, to 0, 100.
TEST(IconPlacement, IconLabelAndThumbnail)
{
    EXPECT_EQ(IconPlacement(100, 200, false, true).Icon, QPoint(92, 192));
    EXPECT_EQ(IconPlacement(100, 200, false, true).Label, QPoint(92, 232));
    EXPECT_EQ(IconPlacement(100, 200, false, false).Label, QPoint(92, 242));
    EXPECT_EQ(IconPlacement(100, 200, true, false).Icon, QPoint(0, 100));
}

TEST(ActivateUnitImage, StartingCodeAndPictureByTypeAndState)
{
    // Builds a setup at 50, 60 with the remaining fields at their defaults, so a test changes just
    // the field it is about.
    const auto make = [](const char *type, const char *state) {
        TIconSetup s;
        s.PointTag = QStringLiteral("P");
        s.PointType = QLatin1String(type);
        s.State = QLatin1String(state);
        s.X = 50;
        s.Y = 60;
        return s;
    };
    TIconShown r = ActivateUnitImage(make("Sensor", "ALARM"), TMapLook{});
    EXPECT_EQ(r.Code, 15);
    EXPECT_EQ(r.Picture, TMapPic::SensorAlarmImage);
    EXPECT_EQ(r.Pos, QPoint(42, 52));
    EXPECT_TRUE(r.Labelled);
    r = ActivateUnitImage(make("Reader", "DOWN"), TMapLook{});
    EXPECT_EQ(r.Code, 0);
    EXPECT_EQ(r.Picture, TMapPic::RdrDownImg);
    TIconSetup inactive = make("Reader", "NORMAL");
    // Being inactive outweighs the state NORMAL: the code is 40 and the label is dropped.
    inactive.ReaderActive = false;
    r = ActivateUnitImage(inactive, TMapLook{});
    EXPECT_EQ(r.Code, 40);
    EXPECT_FALSE(r.Labelled);
    r = ActivateUnitImage(make("UMZ", "DOWN"), TMapLook{});
    // Starts at 52 with the down picture already shown. The first step from 52 shows it again and
    // moves to 51, from where the blinking goes on.
    EXPECT_EQ(r.Code, 52);
    EXPECT_EQ(r.Picture, TMapPic::UMZDownImg);
    TIconSetup out = make("Output", "");
    out.LiveCode = QStringLiteral("OO");
    r = ActivateUnitImage(out, TMapLook{});
    // The list does not say on, so the code is that of an output that is off. The device reports
    // OO, though, which already brings the on picture and the order to correct the list.
    EXPECT_EQ(r.Code, 20);
    EXPECT_EQ(r.SetOutputOn, true);
    EXPECT_EQ(r.Picture, TMapPic::OutputImage2ON);
    out.StateText = QStringLiteral("On");
    // With On in the list as well, the icon starts at the blinking code 21.
    EXPECT_EQ(ActivateUnitImage(out, TMapLook{}).Code, 21);
    TIconSetup cam = make("Camera", "");
    cam.CCTVCam = true;
    cam.ShowThumbNail = true;
    r = ActivateUnitImage(cam, TMapLook{});
    EXPECT_EQ(r.Code, 30);
    EXPECT_TRUE(r.Thumbnail);
    // The thumbnail's offset of 100 may lead outside the plan: 50, 60 becomes -50, -40, and it is
    // not clipped to zero.
    EXPECT_EQ(r.Pos, QPoint(-50, -40));
    EXPECT_FALSE(r.Labelled);
    // A type nobody knows is shown as an output.
    EXPECT_EQ(ActivateUnitImage(make("Lamp", ""), TMapLook{}).Code, 20);
}

} // namespace
