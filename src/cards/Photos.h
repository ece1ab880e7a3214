#pragma once
// Card holder photos: the snapshot cut of a camera frame and the copy of a picked picture
// into the program's photo folder. No windows here; the dialogs only call these.

#include <QImage>
#include <QString>

// The middle of a camera frame as a photo: columns 60 to 259 and rows 0 to 239 are kept and
// halved to 100 x 120 by taking every second pixel (no averaging). A null frame gives a
// null image; parts of the cut that lie outside a smaller frame stay black.
QImage SnapShotCut(const QImage &frame);

// Cuts the frame and stores it as folder + name + ".jpg" (JPEG quality 90), replacing an
// older file. False, with nothing written, when there is no frame (no camera) or the file
// cannot be written; the reason is logged.
bool SaveSnapShot(const QImage &frame, const QString &photoFolder, const QString &photoName);

// The largest picture file copied into the photo folder.
inline constexpr qint64 kMaxPictureBytes = 32 * 1024 * 1024;

// A holder's photo file (its spare1 name) in the photo folder; empty when there is no name
// or the name could lead outside the folder. Every use of a stored photo name goes
// through it.
QString HolderPhotoPath(const QString &photoName);
// A picked photo name the photo folder can hold; otherwise "Invalid photo file name: " +
// the name is shown and the answer is false.
bool PhotoNameAccepted(const QString &photoName);
// Removes a holder's photo file. True when there is none now (also for no name); false,
// logged, for a refused name or a file that stays.
bool RemoveHolderPhoto(const QString &photoName);

// The source path of a picked file: folder + "/" + file name, without doubling the
// separator when the folder is the root folder.
QString PickedSourcePath(const QString &folder, const QString &fileName);

// Copies folder/fileName into baseFolder + subFolder + "/" + fileName, replacing a file of
// that name in one step (a failed copy keeps it). A file name that could lead outside the
// target folder is refused. The target is returned through pickedPath even when the copy fails, which is
// logged as "Failed to save map : " + the target.
bool PutIntoDir(const QString &baseFolder, const QString &subFolder, const QString &folder, const QString &fileName,
                QString &pickedPath);
