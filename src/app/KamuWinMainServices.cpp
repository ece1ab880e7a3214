// The main form's services used by start-up and shared with the rest of the station.
#include "app/KamuWinMain.h"

#include "comm/trans/IORunList.h"
#include "comm/trans/TransDayTables.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "core/StationServices.h"
#include "platform/Clock.h"
#include "platform/Compat.h"

#include <QFileInfo>
#include <QProcess>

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
        // The companion views and the message channel the creation opened close.
        stopStage(TStopStage::Abandoned);
        delete IORunList;
        IORunList = nullptr;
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
        const QString name = TTransDayTables(db_).SetAsideTransTable(FormatDateTime(QStringLiteral("yymmdd"), Date()));
        if (!name.isEmpty()) err_log(QStringLiteral("Trans set aside as ") + name);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SetAside>") + QString::fromLocal8Bit(e.what()));
    }
}

