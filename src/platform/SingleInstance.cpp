#include "platform/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QCryptographicHash>
#include <QSysInfo>
#include <cerrno>
#include <csignal>
#include <unistd.h>

SingleInstanceLock::SingleInstanceLock(const QString &className, QObject *parent)
    : QObject(parent), className_(className)
{
}

SingleInstanceLock::~SingleInstanceLock() = default;

QString SingleInstanceLock::ServerName(const QString &className)
{
    // Per user, like a window class on one desktop; STATION_INSTANCE_SCOPE lets parallel
    // test runs keep apart.
    QString scope = qEnvironmentVariable("STATION_INSTANCE_SCOPE");
    const QString name = className + QLatin1Char('-') + QString::number(getuid()) + (scope.isEmpty() ? QString() : QLatin1Char('-') + scope);
    // The user's own runtime folder keeps the socket away from other accounts; without one
    // Qt puts it in the shared temporary folder.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isWritable())
        return QDir(runtime).filePath(name);
    return name;
}

bool SingleInstanceLock::IsRunning(const QString &className)
{
    QLocalSocket s;
    s.connectToServer(ServerName(className));
    const bool up = s.waitForConnected(500);
    s.abort();
    return up;
}

bool SingleInstanceLock::Claim()
{
    if (server_) return true;
    auto *srv = new QLocalServer(this);
    srv->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = ServerName(className_);
    if (!srv->listen(name)) {
        // A name left behind by a crashed copy: nobody answers on it, so it can be taken over.
        if (IsRunning(className_) || !QLocalServer::removeServer(name) || !srv->listen(name)) {
            delete srv;
            return false;
        }
    }
    connect(srv, &QLocalServer::newConnection, srv, [srv] {
        while (QLocalSocket *c = srv->nextPendingConnection()) c->deleteLater();
    });
    server_ = srv;
    return true;
}

bool ProcessRunning(qint64 pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

QString ThisComputerKey()
{
    QByteArray id = QSysInfo::machineUniqueId();
    if (id.isEmpty()) id = QSysInfo::machineHostName().toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha1).toHex().left(12));
}
