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
    InstallDeskReader(ctx.Db, ctx.Comm, ctx.Parent);
    // The desk reader holds the main port while a card holder editor is open: a card send
    // borrows it for the controller bus and gives it back.
    if (TOneCardSender *sender = ctx.Part<TOneCardSender>()) {
        TCommStation &comm = ctx.Comm;
        sender->Hooks.LendPortToBus = [&comm] { UX787_LendPortToBus(comm); };
        sender->Hooks.GivePortToDeskReader = [&comm] { UX787_TakePortBack(comm); };
        sender->Hooks.ShowDeskReader = [] { UX787_Show(); };
    }
    ctx.AtEnd(RemoveDeskReader);
}
