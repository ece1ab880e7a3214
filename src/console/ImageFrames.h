#pragma once
// The image viewer's frame lists: the camera frames of "Images/" picked for one transaction
// (its picture and the ones before and after it), for one camera in a date range, or all.
// A frame file is named by a 14-digit key (yymmddhhnnss and two more digits), "_", the
// camera tag and ".jpg".

#include <QDate>
#include <QString>
#include <QStringList>

class StationDb;

struct TFrameRequest {
    QString DeviceTag;
    QString ImageRef; // three digits before, three after, then the key; "*" one loaded picture
    QDate From, To;
    bool CCTVCam = false; // the camera tag comes from MDevice.AttachDevice
};

struct TFrameListing {
    QString Caption;
    QString Pattern;    // the file pattern searched; empty when the ImgFrame row named the files
    QStringList Frames; // file names inside the images folder, sorted
};

QString ImageViewerCaption(const QString &deviceTag);
// "20yy/mm/dd hh:nn:ss  #kk" for a frame name; the name itself when it is too short.
QString FrameDisplayText(const QString &name);
// "Frame n: dd/mm/yy  hh:nn:ss".
QString FrameStatusText(int index, const QString &name);
// The files of the folder matching pattern whose first six characters lie between from
// and to as "yymmdd", sorted.
QStringList FramesInRange(const QString &folder, const QString &pattern, const QDate &from, const QDate &to);
// The listing of a request; folder is the images folder.
TFrameListing ListFrames(StationDb &db, const QString &folder, const TFrameRequest &req);
