/*
 * Takes the texts of the small settings windows into the running globals and the settings files,
 * and builds the data of the camera command. The communication and map functions change the value
 * in memory first and write the file afterwards, so a failed write leaves the new value in force
 * and only reports the reason. The camera functions check all four numbers before the global text
 * changes or a command goes out.
 */
#include "readers/StationSettings.h"

#include "comm/commands/CommandGlobals.h"
#include "core/EditionIni.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "platform/Compat.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

QStringList CommBaudRates()
{
    return {QStringLiteral("1200"), QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("19200"),
            QStringLiteral("38400")};
}

QStringList CommInterfaceTypes()
{
    return {QStringLiteral("OV83"), QStringLiteral("OV60"), QStringLiteral("OV64"), QStringLiteral("OV65"), QStringLiteral("OV68"),
            QStringLiteral("OV62")};
}

// Two characters are taken at most, so "COM123" gives 12.
int PortNumberOf(const QString &portText) { return StrToIntDef(Copy(portText, 4, 2).trimmed(), 0); }

QString ApplyCommSetting(const QString &portText, const QString &baudText, const QString &interfaceType, QString *writeError)
{
    // The globals are set first because SaveIniInfo is not handed the values. It may correct them,
    // so the networked file and the answered text below use the corrected ones.
    CommPortNo = PortNumberOf(portText);
    CommBaudRate = StrToIntDef(baudText.trimmed(), 0);
    CommInterfaceType = interfaceType.left(6);
    // Values outside the lists are corrected there, not refused.
    SaveIniInfo(true, writeError);
    if (NetEdition && StationRole == QLatin1String("S")) {
        // The parent of the program folder: an ExeDir of D:/Station/Prog looks in D:/Station. A
        // file that does not exist there is passed over without an error.
        const QString netIni = QFileInfo(QDir(ExeDir).absolutePath()).dir().filePath(NetEditionIniName());
        QString why;
        if (QFileInfo::exists(netIni) &&
            !(StoreSettingIn(netIni, CommPortNo, CommPortNo, &why) && StoreSettingIn(netIni, CommBaudRate, CommBaudRate, &why) &&
              StoreSettingIn(netIni, CommInterfaceType, CommInterfaceType, &why))) {
            DText(999, QStringLiteral("<CommSet>") + why);
            // A reason already reported for the station's own settings file is kept; this one only
            // fills an empty text.
            if (writeError && writeError->isEmpty()) *writeError = why;
        }
    }
    return QStringLiteral("COM") + QString::number(CommPortNo) + QStringLiteral("   ") + QString::number(CommBaudRate);
}

// The lowest result is 2: -5, 0 and 2 all give 2, while 3 stays 3.
int CorrectMapPause(int value) { return value < 3 ? 2 : value; }

bool SaveMapPause(int value, QString *error)
{
    IniCfg.MapSetting.MaxMapPause = CorrectMapPause(value);
    QString why;
    if (SaveSetting(IniCfg.MapSetting.MaxMapPause, &why)) return true;
    DText(999, QStringLiteral("<MapSet>") + why);
    if (error) *error = why;
    return false;
}

QString SettingsNotSavedText(const QString &why)
{
    return QStringLiteral("The settings apply now but were not saved: ") + why +
           QStringLiteral(". They are lost when the station stops unless they are saved again once the file can be written.");
}

QString CameraConfigTextOf(const TCameraConfig &config)
{
    QString text;
    // Both frame counts come before both intervals, unlike the order of the struct's fields. The
    // defaults give "003003001001".
    for (const QString &v : {config.FramesBefore, config.FramesAfter, config.IntervalBefore, config.IntervalAfter}) {
        bool ok = false;
        const int n = v.trimmed().toInt(&ok);
        // Each number has three places in the controller's data.
        if (!ok || n < 0 || n > 999)
            throw std::invalid_argument(("'" + v.trimmed() + "' is not a valid integer value").toStdString());
        text += Format(QStringLiteral("%3.3d"), n);
    }
    return text;
}

bool SendCameraConfig(const QString &controller, const TCameraConfig &config, TCommandSender *commands)
{
    try {
        const TReaderTarget target = TReaderTarget::One(controller);
        // Built in a local first, so a bad number throws before CameraConfigText is touched.
        // Send_Command is not passed the text, so the global has to be set before the call.
        const QString text = CameraConfigTextOf(config);
        CameraConfigText = text;
        TSendCommandArgs args;
        args.ReaderTable = QStringLiteral("rdrmain");
        return commands && commands->Send_Command(45, target, args);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CamConf.Send>") + ExceptionText(e));
        return false;
    }
}
