#pragma once
// The small settings windows' logic: the main controller line (port, baud rate, bus
// interface type), the floor-plan pause of the map window and the camera controller's
// frame counts and intervals.

#include "comm/commands/UserCommands.h"

#include <QString>
#include <QStringList>
#include <functional>

// ---- communication setting ----
QStringList CommBaudRates();      // 1200 .. 38400
QStringList CommInterfaceTypes(); // OV83, OV60, OV64, OV65, OV68, OV62
// The port number in characters 4 and 5 of a port text ("COM12" gives 12, "COM3" 3); 0
// when there is none.
int PortNumberOf(const QString &portText);
// Takes the chosen port, baud rate and interface type (cut to 6 characters), corrects and
// applies them through SaveIniInfo, and, on a networked server whose networked settings
// file sits in the parent of the program folder, writes them there too. Answers the text
// of the map window's modem panel ("COM" + port + three blanks + baud rate). writeError says
// why the settings file could not be written (the settings apply all the same).
QString ApplyCommSetting(const QString &portText, const QString &baudText, const QString &interfaceType, QString *writeError = nullptr);

// ---- map panel setting ----
// A pause below 3 becomes 2.
int CorrectMapPause(int value);
// Writes [Map Setting] MaxMapPause into the running edition's settings file; false (logged,
// and the reason in error when given) when it could not be written.
bool SaveMapPause(int value, QString *error = nullptr);
// What the operator is told when a settings window's values apply but could not be written
// to the settings file (why: the writer's reason).
QString SettingsNotSavedText(const QString &why);

// ---- camera configuration ----
struct TCameraConfig {
    QString FramesBefore = QStringLiteral("3"), IntervalBefore = QStringLiteral("1");
    QString FramesAfter = QStringLiteral("3"), IntervalAfter = QStringLiteral("1");
};
// Frames before, frames after, interval before, interval after, three digits each. Throws
// std::invalid_argument for a text that is not a number from 0 to 999.
QString CameraConfigTextOf(const TCameraConfig &config);
// Sets CameraConfigText and sends command 45 to the camera controller; a bad number is
// logged ("<CamConf.Send>") and nothing is sent.
bool SendCameraConfig(const QString &controller, const TCameraConfig &config, TCommandSender *commands);
