/*
 * Decides which picture a map point shows and which state code it carries. ActivateUnitImage gives
 * a point its first picture and code from its type and state; MapIconTag then takes the current
 * code and returns the next code and picture. Blinking comes from pairs of codes that lead to each
 * other, so the returned code has to be passed in on the following step. Both use the same lookups
 * for reader models and lock states, and neither keeps anything between calls.
 */
#include "console/map/MapIcons.h"

#include <array>

namespace map_icons {
// Indexed by the TMapPic value, so the names must stand in the enum's order; a picture added to
// one needs the same place in the other.
const std::array<const char *, size_t(TMapPic::Count)> kPictureNames{
    "", "ReaderImage", "ReaderAlarmImage", "RdrDownImg", "RdrLOImage", "RdrUOImage", "RdrUCImage", "RdrImageDisable",
    "HereImage", "RdrCCTVCamImg", "FrameImg", "RdrOV5500Img", "RdrOV5500LImg", "RdrOV58xxImg", "RdrOV486xImg",
    "RdrOV4800Img", "RdrOV8740Img", "RdrOV8000Img", "RdrOV870Img", "RdrOV860Img", "RdrOV4880Img", "RdrOV5300Img",
    "RdrPD4000Img", "RdrYBF8Img", "RdrJW764Img", "RdrYBF18Img", "RdrOV5806Img", "SensorImage", "SensorImage2",
    "SensorONImage", "SensorAlarmImage", "SensorAckImage", "SensorDisarmImage", "SensorArmImage", "OutputImage",
    "OutputImage2", "OutputOnImage", "OutputImage2ON", "UMZImg", "UMZDownImg", "MSvrImg", "MSvrDownImg", "DevUnKnownImg",
    "Thumbnail"};

enum class Test { Equals, Contains, StartsWith };
struct ModelRow {
    Test test;
    const char *text;
    TMapPic pic;
};
// Tested in this order: "OV5806" meets "OV58" before any row of its own.
const ModelRow kModelTable[] = {
    {Test::Equals, "OV5500", TMapPic::RdrOV5500Img},     {Test::Equals, "OV5500L", TMapPic::RdrOV5500LImg},
    {Test::Contains, "OV58", TMapPic::RdrOV58xxImg},     {Test::Contains, "OV486", TMapPic::RdrOV486xImg},
    {Test::Equals, "OV4800", TMapPic::RdrOV4800Img},     {Test::Equals, "OV8740", TMapPic::RdrOV8740Img},
    {Test::Equals, "OV8000", TMapPic::RdrOV8000Img},     {Test::Equals, "OV870", TMapPic::RdrOV870Img},
    {Test::Equals, "OV860", TMapPic::RdrOV860Img},       {Test::Equals, "OV4880", TMapPic::RdrOV4880Img},
    {Test::StartsWith, "OV5300", TMapPic::RdrOV5300Img}, {Test::StartsWith, "PD4000", TMapPic::RdrPD4000Img},
    {Test::Equals, "YBF7", TMapPic::RdrYBF8Img},         {Test::Equals, "JW764", TMapPic::RdrJW764Img},
    {Test::Equals, "YBF18", TMapPic::RdrYBF18Img},
};

bool isLift(const QString &type)
{
    // These types skip the lock pictures in MapIconTag, and of the three only "OV5500L" has a
    // picture of its own there.
    return type == QLatin1String("OV5500L") || type == QLatin1String("OV5500L7") || type == QLatin1String("OV50x0L");
}

TMapPic lockPicture(const QString &live)
{
    if (live == QLatin1String("LO")) return TMapPic::RdrLOImage;
    if (live == QLatin1String("UO")) return TMapPic::RdrUOImage;
    if (live == QLatin1String("UC")) return TMapPic::RdrUCImage;
    return TMapPic::None;
}

// The other code of a blinking sensor pair (11-12, 13-14, 15-16, 17-18); 10 stands alone.
bool samePair(int a, int b)
{
    // 10 needs its own test because integer division would put it with 11 and 12: (10 - 11) / 2 is
    // 0. Of the others, 13 and 14 both give 1, 15 and 16 both give 2.
    if (a == 10 || b == 10) return a == b;
    return (a - 11) / 2 == (b - 11) / 2;
}
} // namespace map_icons

using namespace map_icons;

const char *MapPictureName(TMapPic pic)
{
    const auto i = size_t(pic);
    return i < kPictureNames.size() ? kPictureNames[i] : "";
}

TMapPic ModelPicture(const QString &type)
{
    // The first row that fits wins, so a broad row hides narrower ones placed after it. StartsWith
    // compares exactly six characters, so a row using it needs a text of that length.
    for (const ModelRow &r : kModelTable) {
        const QString text = QLatin1String(r.text);
        const bool met = r.test == Test::Equals ? type == text : r.test == Test::Contains ? type.contains(text) : type.left(6) == text;
        if (met) return r.pic;
    }
    return TMapPic::None;
}

bool HasModelCode(TMapPic pic)
{
    // Relies on the reader model pictures standing together in the enum between these two; one
    // placed outside the range would not count.
    return (pic >= TMapPic::RdrOV5500Img && pic <= TMapPic::RdrOV5806Img) || pic == TMapPic::UMZImg || pic == TMapPic::MSvrImg;
}

TMapPic TMapLook::Reader(const QString &controllerType) const
{
    if (Plain) return TMapPic::ReaderImage;
    const TMapPic model = ModelPicture(controllerType);
    return model == TMapPic::None ? TMapPic::ReaderImage : model;
}

int SensorStateCode(const QString &text, QString *word)
{
    struct Row {
        const char *text, *word;
        int code;
    };
    static const Row rows[] = {{"Normal", "NORMAL", 10}, {"Alarm", "ALARM", 15}, {"Acknowledged", "ACK", 11},
                               {"Disarmed", "DISARM", 13}, {"Armed", "ARM", 17}};
    // Apart from 10, the codes are the odd, first halves of the blinking pairs. "Normal" and an
    // unknown text both give 10; only the word tells them apart, "NORMAL" against empty.
    for (const Row &r : rows)
        if (text == QLatin1String(r.text)) {
            if (word) *word = QLatin1String(r.word);
            return r.code;
        }
    if (word) word->clear();
    return 10;
}

int OutputStateCode(const QString &text) { return text == QLatin1String("On") ? 21 : 20; }

// Phase 1 swaps a blinking code for its partner, and phase 2 may then replace the picture from
// live data. With sensor state 15, code 15 becomes 16 and phase 2 shows the normal or "SO"
// picture; on the next step 16 becomes 15, which phase 2 has no case for, so the alarm picture
// stands. Codes without a case in either phase, such as 0 and 30, come back unchanged.
TIconStep MapIconTag(int code, const TIconLive &live, const TMapLook &look)
{
    TIconStep s;
    s.Code = code;
    const auto here = [&](TMapPic otherwise) { return live.Located ? TMapPic::HereImage : otherwise; };
    // Phase 1: by the code on entry.
    switch (code) {
    case 40: s.Picture = TMapPic::RdrImageDisable; break;
    case 60: s.Picture = TMapPic::DevUnKnownImg; break;
    case 1: s.Picture = look.Reader(live.ControllerType); s.Code = 2; break;
    case 2: s.Picture = here(TMapPic::ReaderAlarmImage); s.Code = 1; break;
    default: break;
    }
    if (code >= 10 && code <= 19) {
        // A code of the live state's own pair is kept, or the blink would start again on each
        // step. With state 15, code 16 stays 16; with state 10 it becomes 10 and the blink ends.
        if (!samePair(code, live.SensorState)) s.Code = live.SensorState;
        switch (s.Code) {
        case 11: s.Picture = look.NormalSensor(); s.Code = 12; break;
        case 12: s.Picture = here(TMapPic::SensorAckImage); s.Code = 11; break;
        case 13: s.Picture = look.NormalSensor(); s.Code = 14; break;
        case 14: s.Picture = here(TMapPic::SensorDisarmImage); s.Code = 13; break;
        case 15: s.Picture = look.NormalSensor(); s.Code = 16; break;
        case 16: s.Picture = here(TMapPic::SensorAlarmImage); s.Code = 15; break;
        case 17: s.Picture = look.NormalSensor(); s.Code = 18; break;
        case 18: s.Picture = here(TMapPic::SensorArmImage); s.Code = 17; break;
        default: s.Picture = here(look.NormalSensor()); s.Code = 10; break;
        }
    } else if (code >= 20 && code <= 22) {
        // 22 is the other half of 21's blink, so it is left alone while the state is 21; only
        // state 20 ends it.
        if ((code == 21 || code == 22) && live.OutputState == 20) s.Code = 20;
        else if (code == 20 && live.OutputState == 21) s.Code = 21;
        switch (s.Code) {
        case 21: s.Picture = look.OutputOff(); s.Code = 22; break;
        case 22: s.Picture = here(look.OutputOn()); s.Code = 21; break;
        default: s.Picture = here(look.OutputOff()); break;
        }
    }
    // Phase 2: by the code after phase 1.
    switch (s.Code) {
    case 2:
    case 3:
        if (isLift(live.ControllerType)) {
            s.Picture = here(live.ControllerType == QLatin1String("OV5500L") ? TMapPic::RdrOV5500LImg : TMapPic::ReaderImage);
        } else if (const TMapPic lock = lockPicture(live.LiveCode); lock != TMapPic::None) {
            // A lock code goes before both the located marker and the model picture.
            s.Picture = lock;
        } else {
            s.Picture = here(look.Reader(live.ControllerType));
        }
        break;
    case 10: case 12: case 14: case 16: case 18:
        s.Picture = live.LiveCode == QLatin1String("SO") ? TMapPic::SensorONImage : here(look.NormalSensor());
        break;
    case 20:
    case 22: {
        // Reached by a steady 20 and by a blink that has just gone from 21 to 22. The opposite
        // step, 22 to 21, has no case here and keeps its on picture.
        const bool on = live.LiveCode == QLatin1String("OO");
        s.SetOutputOn = on;
        s.Picture = here(on ? look.OutputOn() : look.OutputOff());
        break;
    }
    case 50: s.Picture = TMapPic::UMZImg; break;
    // 51 and 52 lead to each other and so alternate the normal and down pictures, while 50 is
    // steady; 70 to 72 work the same way.
    case 51: s.Picture = TMapPic::UMZImg; s.Code = 52; break;
    case 52: s.Picture = TMapPic::UMZDownImg; s.Code = 51; break;
    case 70: s.Picture = TMapPic::MSvrImg; break;
    case 71: s.Picture = TMapPic::MSvrImg; s.Code = 72; break;
    case 72: s.Picture = TMapPic::MSvrDownImg; s.Code = 71; break;
    default: break;
    }
    return s;
}

TIconPlace IconPlacement(int x, int y, bool thumbnail, bool iconNoModelCode)
{
    TIconPlace p;
    // The point is shifted up and left: (200, 300) puts an icon at (192, 292) and a thumbnail at
    // (100, 200). The label's offset counts from that shifted corner, not from the point.
    p.Icon = thumbnail ? QPoint(x - 100, y - 100) : QPoint(x - 8, y - 8);
    p.Label = QPoint(p.Icon.x(), p.Icon.y() + (iconNoModelCode ? 40 : 50));
    return p;
}

// The codes set here are the entry codes for MapIconTag, so a change to one function's codes must
// be matched in the other. Thumbnails, camera pictures and disabled readers are left without a
// label.
TIconShown ActivateUnitImage(const TIconSetup &s, const TMapLook &look)
{
    TIconShown r;
    r.Visible = true;
    r.Hint = s.PointTag;
    r.Labelled = true;
    const auto here = [&](TMapPic otherwise) { return s.Located ? TMapPic::HereImage : otherwise; };
    bool thumbnail = false;
    if (s.PointType == QLatin1String("Camera")) {
        r.Code = s.CCTVCam ? 30 : 0;
        thumbnail = s.ShowThumbNail;
        r.Picture = thumbnail ? TMapPic::Thumbnail : TMapPic::RdrCCTVCamImg;
        r.Labelled = false;
    } else if (s.PointType == QLatin1String("Reader")) {
        // The order of these tests matters: a CCTV camera is recognised before the active flag is
        // looked at, and an inactive reader is shown disabled before thumbnails or alarm states
        // are considered.
        if (s.CCTVCam && s.ControllerType == QLatin1String("CCTVCam")) {
            r.Code = 30;
            r.Picture = TMapPic::RdrCCTVCamImg;
            r.Labelled = false;
        } else if (!s.ReaderActive) {
            r.Code = 40;
            r.Picture = TMapPic::RdrImageDisable;
            r.Labelled = false;
        } else if (s.DefaultEdition && s.ShowThumbNail &&
                   (s.ControllerType == QLatin1String("OV8740") || s.ControllerType == QLatin1String("CCTVCam"))) {
            r.Code = 30;
            thumbnail = true;
            r.Picture = TMapPic::Thumbnail;
            r.Labelled = false;
        } else {
            // Code 1 starts the alarm blink in MapIconTag. Code 0 has no case there, so the down
            // picture stays, and 3 is worked out afresh on each step without blinking.
            if (s.State == QLatin1String("ALARM")) {
                r.Code = 1;
                r.Picture = TMapPic::ReaderAlarmImage;
            } else if (s.State == QLatin1String("DOWN")) {
                r.Code = 0;
                r.Picture = TMapPic::RdrDownImg;
            } else {
                r.Code = 3;
                const TMapPic lock = lockPicture(s.LiveCode);
                r.Picture = lock != TMapPic::None ? lock : look.Reader(s.ControllerType);
            }
            r.Picture = here(r.Picture);
        }
    } else if (s.PointType == QLatin1String("Sensor")) {
        r.Code = 10;
        if (s.ModuleDown) {
            // MapIconTag returns 60 as 60 with the same picture, so the icon stays steady and the
            // sensor's state is not consulted.
            r.Code = 60;
            r.Picture = TMapPic::DevUnKnownImg;
        } else {
            static const struct {
                const char *state;
                int code;
                TMapPic pic;
            } marked[] = {{"ACK", 11, TMapPic::SensorAckImage}, {"DISARM", 13, TMapPic::SensorDisarmImage},
                          {"ALARM", 15, TMapPic::SensorAlarmImage}, {"ARM", 17, TMapPic::SensorArmImage}};
            r.Picture = s.LiveCode == QLatin1String("SO") ? TMapPic::SensorONImage : look.NormalSensor();
            // The words and codes match those of SensorStateCode. A match replaces the "SO"
            // picture; with "ALARM" the alarm picture shows first, and the next step moves 15 to
            // 16 for the other half of the blink.
            for (const auto &m : marked)
                if (s.State == QLatin1String(m.state)) {
                    r.Code = m.code;
                    r.Picture = m.pic;
                }
            r.Picture = here(r.Picture);
        }
    } else if (s.PointType == QLatin1String("UMZ")) {
        const bool down = s.State == QLatin1String("DOWN");
        // A unit that is down starts on the half of the pair that belongs to the down picture, so
        // MapIconTag goes on from 52 to 51 and back.
        r.Code = down ? 52 : 50;
        r.Picture = down ? TMapPic::UMZDownImg : TMapPic::UMZImg;
    } else if (s.PointType == QLatin1String("MSvr")) {
        const bool down = s.State == QLatin1String("DOWN");
        r.Code = down ? 72 : 70;
        r.Picture = down ? TMapPic::MSvrDownImg : TMapPic::MSvrImg;
    } else {
        // Any point type not named above is handled as an output.
        r.Code = OutputStateCode(s.StateText);
        if (s.ModuleDown) {
            r.Code = 60;
            r.Picture = TMapPic::DevUnKnownImg;
        } else if (r.Code == 21) {
            // The state text "On" settles the picture by itself; the live code is asked only for
            // code 20, and SetOutputOn is set only there.
            r.Picture = here(look.OutputOn());
        } else {
            const bool on = s.LiveCode == QLatin1String("OO");
            r.SetOutputOn = on;
            r.Picture = here(on ? look.OutputOn() : look.OutputOff());
        }
    }
    r.Thumbnail = thumbnail;
    r.Pos = IconPlacement(s.X, s.Y, thumbnail, false).Icon;
    return r;
}
