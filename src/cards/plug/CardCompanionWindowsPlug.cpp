/*
 * Installs the card companion forms on the context's database and parent, and hands their removal
 * to the context's end.
 */
#include "cards/plug/CardCompanionWindowsPlug.h"

#include "cards/Photos.h"
#include "cards/forms/CardCompanionForms.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/StationDb.h"
#include "host/PlugContext.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Query.h"
#include "platform/VideoCapture.h"
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

void InstallCardCompanionWindows(TPlugContext &ctx)
{
    InstallCardCompanionForms(ctx.Db, ctx.Parent);
    // Registered after the install call, so an install that throws leaves no removal behind.
    ctx.AtEnd(RemoveCardCompanionForms);
}
