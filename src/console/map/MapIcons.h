#pragma once
// What one device icon of the floor-plan map shows: the picture holders, the reader model
// pictures, the icon code (MapIconTag) set when the icon is placed, and the blink step that
// turns a code into the next code and picture. Everything here is a plain function of what
// the caller read (the point state list and the scan list, both in memory), so a blink step
// never touches the database.

#include <QPoint>
#include <QString>
#include <optional>

// The picture holders an icon copies from.
enum class TMapPic {
    None, // the picture stays as it is
    ReaderImage, ReaderAlarmImage, RdrDownImg, RdrLOImage, RdrUOImage, RdrUCImage, RdrImageDisable, HereImage,
    RdrCCTVCamImg, FrameImg,
    RdrOV5500Img, RdrOV5500LImg, RdrOV58xxImg, RdrOV486xImg, RdrOV4800Img, RdrOV8740Img, RdrOV8000Img, RdrOV870Img,
    RdrOV860Img, RdrOV4880Img, RdrOV5300Img, RdrPD4000Img, RdrYBF8Img, RdrJW764Img, RdrYBF18Img, RdrOV5806Img,
    SensorImage, SensorImage2, SensorONImage, SensorAlarmImage, SensorAckImage, SensorDisarmImage, SensorArmImage,
    OutputImage, OutputImage2, OutputOnImage, OutputImage2ON,
    UMZImg, UMZDownImg, MSvrImg, MSvrDownImg, DevUnKnownImg,
    Thumbnail, // a camera thumbnail drawn into the frame picture
    Count
};
// The holder's name ("ReaderImage", ...), which is also its resource name.
const char *MapPictureName(TMapPic pic);
// The model picture of a controller type, tested in table order; None when no test is met.
TMapPic ModelPicture(const QString &controllerType);
// The model pictures whose printed model code can be blanked.
bool HasModelCode(TMapPic pic);

// The edition's look: the plain edition uses the small pictures and no model pictures.
struct TMapLook {
    bool Plain = false;
    TMapPic NormalSensor() const { return Plain ? TMapPic::SensorImage : TMapPic::SensorImage2; }
    TMapPic OutputOff() const { return Plain ? TMapPic::OutputImage : TMapPic::OutputImage2; }
    TMapPic OutputOn() const { return Plain ? TMapPic::OutputOnImage : TMapPic::OutputImage2ON; }
    // ReaderImage, or outside the plain edition the model picture when there is one.
    TMapPic Reader(const QString &controllerType) const;
};

// What a blink step reads for one icon.
struct TIconLive {
    bool Located = false;        // the icon's slot is the located point's
    QString ControllerType;      // readers
    QString LiveCode;            // two characters: "LO"/"UO"/"UC".. readers, "SO" sensors, "OO" outputs
    int SensorState = 10;        // the point state list's code of a sensor (GetSensorState)
    int OutputState = 20;        // 21 on, 20 off in the point state list (GetOutputState)
};

struct TIconStep {
    int Code = 0;
    TMapPic Picture = TMapPic::None;
    std::optional<bool> SetOutputOn; // the point state list's entry is to be set on or off
};

// One blink step of an icon with code: the code after the step and the picture it shows.
TIconStep MapIconTag(int code, const TIconLive &live, const TMapLook &look);

// The point state list's text of a sensor as a code and state word ("Alarm" 15 "ALARM", ...).
int SensorStateCode(const QString &stateText, QString *word = nullptr);
int OutputStateCode(const QString &stateText);

// What an icon is set up with when its plan's rows are placed.
struct TIconSetup {
    QString PointTag, PointType, State; // the flrdet row
    int X = 0, Y = 0;
    bool Located = false;
    bool CCTVCam = false, ShowThumbNail = false, DefaultEdition = false;
    QString ControllerType;   // readers (the scan list)
    bool ReaderActive = true; // rdrmain.Active; a reader without a row is active
    bool ModuleDown = false;  // the I/O module link is on and the point's module is down
    QString LiveCode;
    QString StateText;        // the point state list's text (sensors: InputStateText, outputs: OutputStateText)
};

struct TIconShown {
    bool Visible = false;
    int Code = 0;
    TMapPic Picture = TMapPic::None;
    QPoint Pos;                  // top-left of the icon
    bool Thumbnail = false;      // a camera thumbnail, drawn by the window
    bool Labelled = false;       // the device label may show
    QString Hint;
    std::optional<bool> SetOutputOn;
};

TIconShown ActivateUnitImage(const TIconSetup &s, const TMapLook &look);

// Where an icon and its label go for a device at (x, y).
struct TIconPlace {
    QPoint Icon, Label;
};
TIconPlace IconPlacement(int x, int y, bool thumbnail, bool iconNoModelCode);
