/*
 * Connects the desk reader to a plug context, setting it up with the context's database, comm and
 * parent and leaving its removal with that same context.
 */
#include "devices/plug/DeskReaderLinkPlug.h"

#include "cards/DeviceFamilyLinks.h"
#include "cards/OneCardSender.h"
#include "cards/forms/CardHolderDlg.h"
#include "cards/forms/SQLCardHolderDlg.h"
#include "comm/poll/CommStation.h"
#include "comm/wire/BusPorts.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationServices.h"
#include "core/StationSleep.h"
#include "devices/deskreader/forms/UX787Form.h"
#include "host/PlugContext.h"
#include "platform/MessageBox.h"
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

void InstallDeskReaderLink(TPlugContext &ctx)
{
    // The install runs first, so if it throws, no removal is registered. RemoveDeskReader is
    // handed over as a function, not called here.
    InstallDeskReader(ctx.Db, ctx.Comm, ctx.Parent);
    ctx.AtEnd(RemoveDeskReader);
}
