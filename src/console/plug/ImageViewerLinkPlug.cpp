/*
 * Sets up the picture-file viewer with the station's database and the main window as its parent,
 * and hands the viewer's removal to the context's AtEnd, so that setting up and taking down stay
 * paired here.
 */
#include "console/plug/ImageViewerLinkPlug.h"

#include "console/forms/ImgViewerForm.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationServices.h"
#include "host/PlugContext.h"
#include "platform/GuardedPath.h"
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

void InstallImageViewerLink(TPlugContext &ctx)
{
    InstallImageViewer(ctx.Db, ctx.Parent);
    ctx.AtEnd(RemoveImageViewer);
}
