// The main form's services used by start-up and shared with the rest of the station.
#include "app/KamuWinMain.h"

#include "comm/trans/IORunList.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/Paths.h"
#include "platform/SerialPortNames.h"
#include "platform/SharedMemoryView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>

bool TKamuWinMain::RunThis(const QString &fileName, const QString &parameters)
{
    try {
        // The original hands both texts over in 256-character buffers.
        const QString program = fileName.left(255);
        const QString params = parameters.left(255);
        qint64 pid = 0;
        const QStringList args = QProcess::splitCommand(params);
        if (!QProcess::startDetached(program, args, QString(), &pid)) {
            // 2 is the shell's "file not found"; any failure to start reads the same here.
            err_log(QStringLiteral("<RunThis>: Failed to run, error ") + QString::number(QFileInfo::exists(program) ? 5 : 2));
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RunThis>") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

void TKamuWinMain::AppException(const QObject *sender, const QString &message)
{
    const QString cls = sender ? QString::fromLatin1(sender->metaObject()->className()) : QStringLiteral("nil");
    try {
        err_log(QStringLiteral("<AppException>:") + message + QStringLiteral(" - Sender: ") + cls);
    } catch (const std::exception &) {
    }
}

void TKamuWinMain::CloseDown()
{
    try {
        attendMap_.reset();
        interfMap_.reset();
        interChange_.reset();
        delete IORunList;
        IORunList = nullptr;
        if (msgSock_) msgSock_->close();
        CloseDatabases();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Email.Cdown>") + QString::fromLocal8Bit(e.what()));
    }
}

void TKamuWinMain::SetAsideDamagedTransTable()
{
    // A day table that cannot be opened is kept under the first free name X + yymmdd + hex digit,
    // so the operator can recover its rows while the station starts with a fresh one.
    try {
        SetAsideTransTable(FormatDateTime(QStringLiteral("yymmdd"), Date()));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SetAside>") + QString::fromLocal8Bit(e.what()));
    }
}

void TKamuWinMain::GetPCCommList(QStringList &list) const { list << PresentComPortNames(); }

QString TKamuWinMain::EditionIniPath() const { return ZWIniFileName(); }

void TKamuWinMain::CreateSharedMemoryViews()
{
    if ((NetEdition && StationRole == QLatin1String("C")) || (StdEdition && IniCfg.Options.UseZwinDLL))
        StartMemMap();
    const auto &o = IniCfg.Options;
    const bool attendance = o.ZWTMS || o.Vandrel_Link || o.ZarvTime_Link || o.Sulcrin_Link || o.PZPSQL_Link;
    if (attendance) {
        attendMap_ = std::make_unique<SharedMemoryView>();
        if (!attendMap_->Create(QStringLiteral("PZ3MapFile"), 10000, IniCfg.System.CompanionGroup)) {
            // The object that could not be made, or the view that could not be had.
            err_log(attendMap_->failure() == SharedMemoryView::Failure::Object ? QStringLiteral("Failed to create Map2 File")
                                                                               : QStringLiteral("Nil AttendMapFilePointer"));
            DText(999, QStringLiteral("<MapFile> ") + attendMap_->errorText());
            attendMap_.reset();
        }
    }
    if (o.Interfacer) {
        interfMap_ = std::make_unique<SharedMemoryView>();
        if (!interfMap_->Create(QStringLiteral("ZWInterfaceMapFile"), 10000, IniCfg.System.CompanionGroup)) {
            err_log(interfMap_->failure() == SharedMemoryView::Failure::Object ? QStringLiteral("Failed to create Map3 File")
                                                                               : QStringLiteral("Nil InterfMapFilePointer"));
            DText(999, QStringLiteral("<MapFile> ") + interfMap_->errorText());
            interfMap_.reset();
        } else {
            DText(10, QStringLiteral("Inter.MM created."));
        }
    }
}

void TKamuWinMain::OpenStationMessageChannel()
{
    if (!NetEdition) return;
    if (StationRole == QLatin1String("C")) {
        if (OpenMessageListener()) DText(10, QStringLiteral("Cli.Msg.Channel - Ready"));
    } else {
        msgClient_.Host = DBIni_Read(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("IPAddress"), QStringLiteral("127.0.0.1"));
        msgClient_.Port = 9012;
    }
}
